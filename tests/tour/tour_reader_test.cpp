// What a screen reader gets of the first-run tour: each page's text when the
// page shows (the window's description, one change event per page or detail
// view, naming what shows), named pictures, and the last page's links in
// the tour's hue at 4.5:1 on its white.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "platform/strings/localized_strings.h"
#include "platform/ui/accessory_strip.h"
#include "tests/support/accessible_events.h"
#include "tests/support/event_wait.h"
#include "tour/QVSKeyDownWindow.h"
#include "tour/QVSSplashDetailViewController.h"
#include "tour/QVSSplashLastViewController.h"
#include "tour/QVSSplashWindowController.h"
#include "tour/QVSTourTint.h"

namespace {

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

class TourReader : public ::testing::Test {
 protected:
  void SetUp() override {
    QCoreApplication::setApplicationName(QStringLiteral("Vimmerly"));
    QVSSplashKeyDownViewController::setAnimationSpeedForTesting(0.02);
    tour = new QVSSplashWindowController;
    window = static_cast<QVSKeyDownWindow*>(tour->window());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, testenv::kEventWait));
  }
  void TearDown() override {
    delete tour;
    QVSSplashKeyDownViewController::setAnimationSpeedForTesting(1.0);
  }
  // Waits until neither the tour nor its page is moving, and the page may
  // take its own right move.
  void settle() {
    ASSERT_TRUE(testenv::waitUntil([&] {
      auto* page = qobject_cast<QVSSplashDetailViewController*>(tour->currentViewController());
      return !tour->isAnimating() && (!page || (!page->isAnimating() && page->internalCanRight()));
    }));
    QApplication::processEvents();
  }
  // The pictures of the window that show and have no name.
  QStringList unnamedPictures() const {
    QStringList out;
    for (QLabel* label : window->findChildren<QLabel*>()) {
      if (!label->isVisible() || label->pixmap().isNull()) continue;
      if (QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name).trimmed().isEmpty())
        out << label->objectName() + QStringLiteral(" on page ") + QString::number(tour->currentPage());
    }
    return out;
  }
  QVSSplashWindowController* tour = nullptr;
  QVSKeyDownWindow* window = nullptr;
};

TEST_F(TourReader, EachPageAndDetailIsToldOnceAsItShows) {
  settle();
  const QString page1 = window->accessibleDescription();
  for (const char* key : {"TourPage1Header", "TourPage1Footer", "TourPage1More"})
    EXPECT_TRUE(page1.contains(text(key))) << key << " is not in '" << page1.toStdString() << "'";
  EXPECT_TRUE(unnamedPictures().isEmpty()) << unnamedPictures().join(", ").toStdString();

  struct Step {
    Qt::Key key;
    int page;
    QStringList heard;  // what the one description change must hold
  };
  const QStringList page2{text("TourPage2Header"), text("TourPage2Line1"), text("TourPage2Line2"),
                          text("TourPage2Line3")};
  const Step steps[] = {
      {Qt::Key_Right, 2, page2 + QStringList{text("TourPage2Detail1")}},
      {Qt::Key_Right, 2, {text("TourPage2Header"), text("TourPage2Detail2")}},
      {Qt::Key_Right, 2, {text("TourPage2Detail3")}},
      {Qt::Key_Right, 2, {text("TourPage2Detail4")}},
      {Qt::Key_Left, 2, {text("TourPage2Detail3")}},
      {Qt::Key_Right, 2, {text("TourPage2Detail4")}},
      {Qt::Key_Right, 3, {text("TourPage3Header"), text("TourPage3Detail1")}},
      {Qt::Key_Right, 3, {text("TourPage3Detail2")}},
      {Qt::Key_Right, 3, {text("TourPage3Detail3")}},
      {Qt::Key_Right, 4, {QStringLiteral("Vimmerly"), text("TourPage4Tag")}},
      {Qt::Key_Left, 3, {text("TourPage3Header"), text("TourPage3Detail1")}},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(QStringLiteral("step %1 (page %2)").arg(++n).arg(step.page).toStdString());
    testenv::AccessibleEventLog log;
    QTest::keyClick(window, step.key);
    settle();
    ASSERT_EQ(tour->currentPage(), step.page);
    QList<testenv::AccessibleEventRecord> told;
    for (const testenv::AccessibleEventRecord& e : log.of(QAccessible::DescriptionChanged))
      if (e.object == window) told << e;
    ASSERT_EQ(told.size(), 1) << "the window's description changed " << told.size() << " times:\n"
                              << log.transcript().toStdString();
    EXPECT_EQ(told[0].role, QAccessible::Dialog);
    for (const QString& line : step.heard)
      EXPECT_TRUE(told[0].description.contains(line))
          << "'" << line.toStdString() << "' is not in '" << told[0].description.toStdString() << "'";
    // Nothing of the page is hidden from the reader's text: the old detail
    // view's caption is gone from it.
    EXPECT_EQ(told[0].description, window->accessibleDescription());
    EXPECT_TRUE(unnamedPictures().isEmpty()) << unnamedPictures().join(", ").toStdString();
  }
}

// Left from a link of the last page: the link goes with its page, and the
// keyboard comes to the window (the page coming in has no control of its
// own), which is heard once, with the new page's text.
TEST_F(TourReader, LeftFromALinkOfTheLastPageGivesTheKeyboardToTheWindowHeardWithTheNewPage) {
  for (int i = 0; i < 3; ++i) {
    tour->goRight();
    settle();
  }
  auto* page = qobject_cast<QVSSplashLastViewController*>(tour->currentViewController());
  ASSERT_TRUE(page);
  auto* link = page->linksView()->findChild<QPushButton*>(QStringLiteral("socialButton0"));
  ASSERT_TRUE(link);
  link->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(testenv::waitUntil([&] { return link->hasFocus(); }));

  testenv::AccessibleEventLog log;
  QTest::keyClick(link, Qt::Key_Left);
  settle();
  ASSERT_EQ(tour->currentPage(), 3);
  EXPECT_EQ(QApplication::focusWidget(), window);
  QList<testenv::AccessibleEventRecord> heard;
  for (const testenv::AccessibleEventRecord& e : log.of(QAccessible::Focus))
    if (e.object == window) heard << e;
  ASSERT_EQ(heard.size(), 1) << log.transcript().toStdString();
  EXPECT_EQ(heard[0].role, QAccessible::Dialog);
  EXPECT_TRUE(heard[0].description.contains(text("TourPage3Header"))) << heard[0].description.toStdString();
  EXPECT_TRUE(heard[0].description.contains(text("TourPage3Detail1"))) << heard[0].description.toStdString();
}

// The links of the last page: the tour's hue (the tint's), dark enough to
// read on white at 4.5:1, as drawn.
TEST_F(TourReader, LastPageLinksReadAtFourAndAHalfToOne) {
  for (int i = 0; i < 3; ++i) {
    tour->goRight();
    settle();
  }
  auto* page = qobject_cast<QVSSplashLastViewController*>(tour->currentViewController());
  ASSERT_TRUE(page);
  const QList<QPushButton*> links = page->linksView()->findChildren<QPushButton*>();
  ASSERT_EQ(links.size(), 3);
  const QColor white = window->palette().color(QPalette::Window);
  ASSERT_EQ(white, QColor(Qt::white));
  for (QPushButton* link : links) {
    const QImage shot = link->grab().toImage();
    // The text's own colour: its darkest pixel (edges blend into the white).
    QColor ink = white;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (platform::ui::AccessoryStrip::contrastRatio(c, white) > platform::ui::AccessoryStrip::contrastRatio(ink, white))
          ink = c;
      }
    const double contrast = platform::ui::AccessoryStrip::contrastRatio(ink, white);
    EXPECT_GE(contrast, 4.5) << link->text().toStdString() << " in " << ink.name().toStdString();
    EXPECT_NEAR(ink.hsvHueF() * 360, QVSTourTintColor().hsvHueF() * 360, 1.0)
        << link->text().toStdString() << " in " << ink.name().toStdString();
  }
}

}  // namespace
