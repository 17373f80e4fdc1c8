// The strip's Create, the one coloured button of the main window, reads well
// (its title at 4.5:1 at least on its colour) and looks off when the command
// is off: measured on the rendered button, with the desktop's light and dark
// themes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHash>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "app/TalloryAppDelegate.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/accessory_strip.h"
#include "platform/ui/touch_bar_strip.h"
#include "tests/app/app_waits.h"
#include "tests/app/create_support.h"

namespace {

QPalette darkDesktop() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x30, 0x30, 0x33));
  p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  p.setColor(QPalette::Base, QColor(0x25, 0x25, 0x28));
  p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
  p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  return p;
}

struct Look {
  QColor face;        // the most common colour inside the button's frame
  double text = 1.0;  // the strongest contrast of any other colour on it
};

Look lookOf(QWidget* button) {
  const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect inside = image.rect().adjusted(4, 4, -4, -4);
  QHash<QRgb, int> counts;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
  Look look;
  int most = -1;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it.value() > most) most = it.value(), look.face = QColor(it.key());
  for (auto it = counts.begin(); it != counts.end(); ++it)
    look.text = std::max(look.text, platform::ui::AccessoryStrip::contrastRatio(look.face, QColor(it.key())));
  return look;
}

}  // namespace

TEST(StripCreate, ReadableAndVisiblyOffWhenDisabled) {
  TalloryAppDelegate::registerDefaults();
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  const QPalette original = QApplication::palette();
  const QPalette light = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
  for (const auto& [name, palette] : {std::pair{"light desktop", light}, std::pair{"dark desktop", darkDesktop()}}) {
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
    const Look off = lookOf(create);
    createtest::makeProject(8, 1.0);
    app.activateOrHideInterfaceElements();
    ASSERT_TRUE(apptest::waitUntil([&] { return create->isEnabled(); }));
    const Look on = lookOf(create);

    EXPECT_GE(on.text, 4.5) << "title on " << on.face.name().toStdString();
    // Off is another colour, plainly: not the same face a shade apart.
    const int apart = std::abs(on.face.red() - off.face.red()) + std::abs(on.face.green() - off.face.green()) +
                      std::abs(on.face.blue() - off.face.blue());
    EXPECT_GE(apart, 90) << on.face.name().toStdString() << " and " << off.face.name().toStdString();
  }
  QApplication::setPalette(original);
}
