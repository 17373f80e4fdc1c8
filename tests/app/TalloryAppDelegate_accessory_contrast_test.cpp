// The accessories at the top of the main window are readable: every text and
// the cancel buttons reach the WCAG AA contrast of 4.5:1 against what they are
// drawn on, measured on the rendered window, with the desktop's light and dark
// themes and with a dark and a light bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "app/QVSCreationProgressTitlebarAccessoryViewController.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSProgressTitlebarAccessoryViewController.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/accessory_strip.h"
#include "tests/app/app_waits.h"
#include "tests/app/desktop_look.h"

namespace {

// Maps the part's top-left corner into window coordinates and keeps its size, so the rectangle
// lands on the same pixels in the image grabbed from the whole window, however deeply the part is
// nested.
QRect areaOf(QWidget* part, QWidget* window) { return QRect(part->mapTo(window, QPoint(0, 0)), part->size()); }

}  // namespace

TEST(AccessoryContrast, EveryAccessoryIsReadableInBothThemesOnBothBars) {
  TalloryAppDelegate::registerDefaults();
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  // Kept so the palette set per theme below can be put back at the end, leaving later tests on the
  // original palette.
  const QPalette original = QApplication::palette();
  struct Theme {
    const char* name;
    QPalette palette;
  };
  const Theme themes[] = {{"light desktop", apptest::lightDesktop()}, {"dark desktop", apptest::darkDesktop()}};
  for (const Theme& theme : themes) {
    QApplication::setPalette(theme.palette);
    // Each of the two themes runs with both bar shades, so four windows are built and measured in
    // all.
    for (bool darkBar : {true, false}) {
      SCOPED_TRACE(std::string(theme.name) + (darkBar ? ", dark bar" : ", light bar"));
      // A fresh delegate and window for each pass, so nothing from one theme or bar carries into
      // the next.
      TalloryAppDelegate app;
      app.applicationDidFinishLaunching();
      app.window()->resize(900, 500);
      app.window()->_setToolbarDark(darkBar);
      // Both controllers are created with new and deleted by hand once the pass is done, after
      // they have been removed from the window.
      auto* import = new QVSProgressTitlebarAccessoryViewController;
      import->setImportingURL({}, QStringLiteral("Importing “IMG_2041.jpg”…"), {}, 3, 10, false);
      auto* creation = new QVSCreationProgressTitlebarAccessoryViewController;
      creation->updateWithTitle(QStringLiteral("Making the movie"), QPixmap(), true, 1, 2, 30);
      app.window()->addTitlebarAccessoryViewController(import);
      app.window()->addTitlebarAccessoryViewController(creation);
      app.window()->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window(), apptest::kEventWait));
      QApplication::processEvents();
      // Converted to one fixed pixel format, so the measurement reads every grab the same way
      // whatever format the window's image comes in.
      const QImage shot = app.window()->grab().toImage().convertToFormat(QImage::Format_RGB32);

      struct Part {
        const char* name;
        QWidget* widget;
      };
      std::vector<Part> parts{{"import text", import->importTextField()}, {"import cancel", import->cancelButton()}};
      // Labels with no text are skipped; they draw nothing whose contrast could be measured.
      for (QLabel* label : creation->findChildren<QLabel*>())
        if (!label->text().isEmpty()) parts.push_back({"creation text", label});
      for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        // Asserted first, so a hidden part is never measured against the window's background
        // alone.
        ASSERT_TRUE(part.widget->isVisible());
        EXPECT_GE(apptest::lookOf(shot, areaOf(part.widget, app.window())).text, 4.5);
      }
      app.window()->removeTitlebarAccessoryViewController(import);
      app.window()->removeTitlebarAccessoryViewController(creation);
      delete import;
      delete creation;
    }
  }
  // Restores the palette saved before the loops.
  QApplication::setPalette(original);
}
