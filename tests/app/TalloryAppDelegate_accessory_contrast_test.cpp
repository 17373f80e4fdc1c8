// The accessories at the top of the main window are readable: every text and
// the cancel buttons reach the WCAG AA contrast of 4.5:1 against what they are
// drawn on, measured on the rendered window, with the desktop's light and dark
// themes and with a dark and a light bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include "app/QVSCreationProgressTitlebarAccessoryViewController.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSProgressTitlebarAccessoryViewController.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/accessory_strip.h"
#include "tests/app/app_waits.h"

namespace {

QPalette darkDesktop() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x30, 0x30, 0x33));
  p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  p.setColor(QPalette::Base, QColor(0x25, 0x25, 0x28));
  p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
  p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
  return p;
}

// What a part of the window looks like: its most common colour (what it is
// drawn on) and, of its other colours, the one that stands out most (its
// text or its glyph).
double renderedContrast(const QImage& window, const QRect& area) {
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[window.pixel(x, y) | 0xff000000u];
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it.value() > most) most = it.value(), background = it.key();
  double best = 1.0;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    best = std::max(best, platform::ui::AccessoryStrip::contrastRatio(QColor(background), QColor(it.key())));
  return best;
}

QRect areaOf(QWidget* part, QWidget* window) { return QRect(part->mapTo(window, QPoint(0, 0)), part->size()); }

}  // namespace

TEST(AccessoryContrast, EveryAccessoryIsReadableInBothThemesOnBothBars) {
  TalloryAppDelegate::registerDefaults();
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  const QPalette original = QApplication::palette();
  struct Theme {
    const char* name;
    QPalette palette;
  };
  const QPalette light = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
  for (const Theme& theme : {Theme{"light desktop", light}, Theme{"dark desktop", darkDesktop()}}) {
    QApplication::setPalette(theme.palette);
    for (bool darkBar : {true, false}) {
      SCOPED_TRACE(std::string(theme.name) + (darkBar ? ", dark bar" : ", light bar"));
      TalloryAppDelegate app;
      app.applicationDidFinishLaunching();
      app.window()->resize(900, 500);
      app.window()->_setToolbarDark(darkBar);
      auto* import = new QVSProgressTitlebarAccessoryViewController;
      import->setImportingURL({}, QStringLiteral("Importing “IMG_2041.jpg”…"), {}, 3, 10, false);
      auto* creation = new QVSCreationProgressTitlebarAccessoryViewController;
      creation->updateWithTitle(QStringLiteral("Making the movie"), QPixmap(), true, 1, 2, 30);
      app.window()->addTitlebarAccessoryViewController(import);
      app.window()->addTitlebarAccessoryViewController(creation);
      app.window()->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window(), apptest::kEventWait));
      QApplication::processEvents();
      const QImage shot = app.window()->grab().toImage().convertToFormat(QImage::Format_RGB32);

      struct Part {
        const char* name;
        QWidget* widget;
      };
      std::vector<Part> parts{{"import text", import->importTextField()}, {"import cancel", import->cancelButton()}};
      for (QLabel* label : creation->findChildren<QLabel*>())
        if (!label->text().isEmpty()) parts.push_back({"creation text", label});
      for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        ASSERT_TRUE(part.widget->isVisible());
        EXPECT_GE(renderedContrast(shot, areaOf(part.widget, app.window())), 4.5);
      }
      app.window()->removeTitlebarAccessoryViewController(import);
      app.window()->removeTitlebarAccessoryViewController(creation);
      delete import;
      delete creation;
    }
  }
  QApplication::setPalette(original);
}
