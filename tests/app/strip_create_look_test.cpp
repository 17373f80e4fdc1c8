// The strip's Create, the one coloured button of the main window, reads well
// (its title at 4.5:1 at least on its colour) and looks off when the command
// is off: measured on the rendered button, with the desktop's light and dark
// themes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/TalloryAppDelegate.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/accessory_strip.h"
#include "platform/ui/touch_bar_strip.h"
#include "tests/app/app_waits.h"
#include "tests/app/create_support.h"
#include "tests/app/desktop_look.h"

namespace {

// The button inside its frame.
apptest::Look lookOf(QWidget* button) {
  const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
  return apptest::lookOf(image, image.rect().adjusted(4, 4, -4, -4));
}

}  // namespace

TEST(StripCreate, ReadableAndVisiblyOffWhenDisabled) {
  TalloryAppDelegate::registerDefaults();
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  const QPalette original = QApplication::palette();
  QPalette dark = apptest::darkDesktop();
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  for (const auto& [name, palette] :
       {std::pair{"light desktop", apptest::lightDesktop()}, std::pair{"dark desktop", dark}}) {
    SCOPED_TRACE(name);
    QApplication::setPalette(palette);
    TalloryAppDelegate app;
    app.applicationDidFinishLaunching();
    app.window()->resize(1100, 600);
    app.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window(), apptest::kEventWait));
    auto* create = qobject_cast<QPushButton*>(
        app.touchBarStrip()->controlForIdentifier(QStringLiteral("Quorvale.Vimmerly.mainwindow.create")));
    ASSERT_TRUE(create);

    ASSERT_FALSE(create->isEnabled());  // nothing to make a movie of
    const apptest::Look off = lookOf(create);
    createtest::makeProject(8, 1.0);
    app.activateOrHideInterfaceElements();
    ASSERT_TRUE(apptest::waitUntil([&] { return create->isEnabled(); }));
    const apptest::Look on = lookOf(create);

    EXPECT_GE(on.text, 4.5) << "title on " << on.face.name().toStdString();
    // Off is another colour, plainly: not the same face a shade apart.
    const int apart = std::abs(on.face.red() - off.face.red()) + std::abs(on.face.green() - off.face.green()) +
                      std::abs(on.face.blue() - off.face.blue());
    EXPECT_GE(apart, 90) << on.face.name().toStdString() << " and " << off.face.name().toStdString();
  }
  QApplication::setPalette(original);
}
