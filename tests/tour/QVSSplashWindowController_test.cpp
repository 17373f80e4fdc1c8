#include "tour/QVSSplashWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "app/delegates/QVSSplashWindowDelegate.h"
#include "platform/ui/animation_group.h"
#include "platform/ui/snapshot_view.h"
#include "tour/QVSAboutWindow.h"
#include "tour/QVSSplashDetailViewController.h"
#include "tour/QVSSplashFirstViewController.h"
#include "tour/QVSSplashLastViewController.h"
#include "tour/QVSSplashSecondViewController.h"
#include "tour/QVSZoomingTransition.h"

namespace {

using platform::ui::AnimationGroup;

// Stands in for the application: drops the tour when it reports its end.
class Owner : public QVSSplashWindowDelegate {
 public:
  bool implementsSplashWindowClosedDown() const override { return true; }
  void splashWindowClosedDown() override {
    ++closedReports;
    if (ctr) ctr->deleteLater();
    ctr = nullptr;
  }
  QVSSplashWindowController* show() {
    if (!ctr) {
      ctr = new QVSSplashWindowController;
      ctr->setDelegate(this);
    }
    ctr->window()->show();
    ctr->window()->raise();
    return ctr;
  }
  QPointer<QVSSplashWindowController> ctr;
  int closedReports = 0;
};

class TourTest : public ::testing::Test {
 protected:
  void SetUp() override { QVSSplashKeyDownViewController::setAnimationSpeedForTesting(0.02); }
  void TearDown() override {
    if (owner.ctr) {
      owner.ctr->setDelegate(nullptr);
      delete owner.ctr.data();
    }
    QVSSplashKeyDownViewController::setAnimationSpeedForTesting(1.0);
  }
  // Waits until the slide in progress has ended.
  void settle() { ASSERT_TRUE(testenv::waitUntil([&] { return !owner.ctr->isAnimating(); })); }
  QVSSplashDetailViewController* detailPage() {
    return qobject_cast<QVSSplashDetailViewController*>(owner.ctr->currentViewController());
  }
  Owner owner;
};

TEST_F(TourTest, PagesArrowsAndTheSlideGuard) {
  QVSSplashWindowController* tour = owner.show();
  enum Move { Right, Left };
  struct Step {
    Move move;
    bool pressAgainDuringSlide;
    int page;
    bool left;
    bool right;
  };
  const Step steps[] = {
      {Right, true, 2, true, true},    // the second press during the slide is ignored
      {Right, false, 3, true, true},
      {Right, true, 4, true, false},   // right arrow hides on the last page
      {Right, false, 4, true, false},  // no page after the last: nothing slides
      {Left, false, 3, true, true},
      {Left, true, 2, true, true},
      {Left, false, 1, false, true},   // left arrow hides on the first page
      {Left, false, 1, false, true},
  };
  ASSERT_EQ(tour->currentPage(), 1);
  EXPECT_FALSE(tour->isLeftArrowShown());
  EXPECT_TRUE(tour->isRightArrowShown());
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    const int before = tour->currentPage();
    s.move == Right ? tour->goRight() : tour->goLeft();
    const bool slides = tour->isAnimating();
    EXPECT_EQ(slides, s.page != before);
    if (s.pressAgainDuringSlide) s.move == Right ? tour->goRight() : tour->goLeft();
    settle();
    EXPECT_EQ(tour->currentPage(), s.page);
    EXPECT_EQ(tour->isLeftArrowShown(), s.left);
    EXPECT_EQ(tour->isRightArrowShown(), s.right);
    // Only the page on show stays in the container once the slide is over.
    auto pages = [&] {
      int n = 0;
      for (QObject* c : tour->containerView()->children())
        if (c->isWidgetType() && c->objectName().startsWith(QLatin1String("tourPage"))) ++n;
      return n;
    };
    EXPECT_TRUE(testenv::waitUntil([&] { return pages() == 1; })) << pages() << " pages";
  }
  // Hidden arrow areas end up taking no presses.
  ASSERT_TRUE(testenv::waitUntil([&] { return !tour->goLeftContainerView()->isVisible(); }));
}

TEST_F(TourTest, BackToPageOneShowsItsFinalLookAtOnce) {
  QVSSplashWindowController* tour = owner.show();
  tour->goRight();
  settle();
  tour->goLeft();
  auto* first = qobject_cast<QVSSplashFirstViewController*>(
      tour->findChildren<QVSSplashFirstViewController*>().last());
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->stopAnimation());
  EXPECT_EQ(AnimationGroup::alpha(first->moreInfoContView()), 1.0);
  EXPECT_GE(first->headerField()->x(), 20);
  settle();
  EXPECT_EQ(tour->currentViewController(), first);
}

TEST_F(TourTest, ArrowKeysStepThroughDetailViewsOneZoomAtATime) {
  QVSSplashWindowController* tour = owner.show();
  auto* window = static_cast<QVSKeyDownWindow*>(tour->window());
  window->moveRight();
  settle();
  ASSERT_EQ(tour->currentPage(), 2);
  // The page goes once the tour moves on to page 3.
  QPointer<QVSSplashDetailViewController> page = detailPage();
  ASSERT_EQ(page->detailViewCount(), 4);

  // Before its opening timeline has ended, the page takes no right move itself.
  EXPECT_FALSE(page->canGoRight());
  ASSERT_TRUE(testenv::waitUntil([&] { return page->internalCanRight(); }));

  QWidget* firstDetail = page->detailView(0);
  QWidget* holder = firstDetail->parentWidget();
  const QList<QWidget*> windowsBefore = QApplication::topLevelWidgets();
  for (int press = 0; press < 4; ++press) window->moveRight();
  EXPECT_EQ(page->currentDetailView(), 1);  // one step per zoom
  EXPECT_TRUE(page->isAnimating());
  EXPECT_FALSE(firstDetail->isWindow());
  EXPECT_EQ(firstDetail->parentWidget(), holder);
  ASSERT_TRUE(testenv::waitUntil([&] { return !page->isAnimating(); }));
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore.size());
  EXPECT_FALSE(firstDetail->isVisible());
  EXPECT_TRUE(page->detailView(1)->isVisible());
  EXPECT_EQ(AnimationGroup::alpha(page->detailView(1)), 1.0);
  EXPECT_TRUE(holder->findChildren<platform::ui::SnapshotView*>().isEmpty());

  struct Expect {
    bool right;
    int detail;
    int page;
  };
  const Expect walk[] = {
      {true, 2, 2}, {true, 3, 2}, {false, 2, 2}, {true, 3, 2},
      {true, 3, 3},  // no detail view left: on to page 3
  };
  for (const Expect& e : walk) {
    e.right ? window->moveRight() : window->moveLeft();
    ASSERT_TRUE(testenv::waitUntil([&] { return (!page || !page->isAnimating()) && !tour->isAnimating(); }));
    EXPECT_EQ(tour->currentPage(), e.page);
    if (e.page == 2) EXPECT_EQ(page->currentDetailView(), e.detail);
  }
  // Buttons: next hidden at the last detail view, previous shown.
  EXPECT_EQ(tour->currentPage(), 3);
}

TEST_F(TourTest, ZoomEndsWithItsLaterPhaseAndHandlesMissingViews) {
  int calls = 0;
  QVSZoomingTransition::transition(nullptr, nullptr, QVSZoomingTransitionIn, 0.25, [&] { ++calls; });
  EXPECT_EQ(calls, 1);

  QWidget parent;
  parent.resize(200, 100);
  auto* from = new QWidget(&parent);
  from->setGeometry(10, 10, 180, 80);
  auto* to = new QWidget(&parent);
  to->hide();
  parent.show();
  bool done = false;
  QElapsedTimer clock;
  clock.start();
  const double d = 0.1;
  QVSZoomingTransition::transition(from, to, QVSZoomingTransitionOut, d, [&] { done = true; });
  ASSERT_TRUE(testenv::waitUntil([&] { return done; }));
  // The second phase starts d/5 after the first and lasts d: the end comes
  // clearly after the first phase's (timers may fire a little early).
  EXPECT_GE(clock.elapsed(), qint64(d * 1.08 * 1000));
  EXPECT_EQ(to->geometry(), QRect(10, 10, 180, 80));
  EXPECT_TRUE(to->isVisible());
  EXPECT_FALSE(from->isVisible());
  EXPECT_FALSE(from->isWindow());
}

TEST_F(TourTest, ClosedTourRunsNoStagesAndReportsAQuarterSecondLater) {
  QVSSplashWindowController* tour = owner.show();
  tour->goRight();
  settle();
  QVSSplashDetailViewController* page = detailPage();
  ASSERT_NE(page, nullptr);
  QElapsedTimer clock;
  clock.start();
  tour->window()->close();
  EXPECT_EQ(owner.closedReports, 0);
  // The page's stages were dropped: a view put back by hand stays as it is
  // for longer than the whole opening timeline would take.
  AnimationGroup::setAlpha(page->moreInfoContView(), 0.0);
  QTest::qWait(200);
  EXPECT_EQ(AnimationGroup::alpha(page->moreInfoContView()), 0.0);
  ASSERT_TRUE(testenv::waitUntil([&] { return owner.closedReports == 1; }));
  EXPECT_GE(clock.elapsed(), 240);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(owner.ctr.isNull());

  // Asked again: a new window at page 1.
  QVSSplashWindowController* again = owner.show();
  EXPECT_EQ(again->currentPage(), 1);
}

TEST_F(TourTest, RequestWhileOpenKeepsThePage) {
  QVSSplashWindowController* tour = owner.show();
  tour->goRight();
  settle();
  QWidget* w = tour->window();
  EXPECT_EQ(owner.show(), tour);
  EXPECT_EQ(tour->window(), w);
  EXPECT_EQ(tour->currentPage(), 2);
}

TEST_F(TourTest, LastPageLinks) {
  QList<QUrl> opened;
  QVSAboutWindow::setUrlOpener([&](const QUrl& u) {
    opened << u;
    return true;
  });
  QVSSplashLastViewController page;
  page.view();
  const struct {
    int tag;
    QUrl url;
  } cases[] = {{0, QVSAboutWindow::twitterUrl()}, {1, QVSAboutWindow::facebookUrl()},
               {2, QVSAboutWindow::blogUrl()}, {3, QUrl()}, {-1, QUrl()}};
  for (const auto& c : cases) {
    opened.clear();
    page.socialButtonPressed(c.tag);
    if (c.url.isEmpty()) EXPECT_TRUE(opened.isEmpty());
    else EXPECT_EQ(opened, QList<QUrl>{c.url});
  }
  QVSAboutWindow::setUrlOpener({});
}

// Run under Xvfb with VIMMERLY_SCREENSHOT_DIR set to keep the pictures.
TEST_F(TourTest, EveryPagePaintsItsContent) {
  QVSSplashWindowController* tour = owner.show();
  const QString dir = qEnvironmentVariable("VIMMERLY_SCREENSHOT_DIR");
  for (int page = 1; page <= 4; ++page) {
    if (page > 1) {
      tour->goRight();
      settle();
    }
    auto inked = [&] {
      const QImage area = tour->containerView()->grab().toImage();
      int n = 0;
      for (int y = 0; y < area.height(); y += 4)
        for (int x = 0; x < area.width(); x += 4)
          if (qGray(area.pixel(x, y)) < 200) ++n;
      return n;
    };
    // The content comes in with the page's (sped-up) opening timeline.
    EXPECT_TRUE(testenv::waitUntil([&] { return inked() > 50; })) << "page " << page << ": " << inked();
    const QImage shot = tour->window()->grab().toImage();
    if (!dir.isEmpty()) shot.save(QDir(dir).filePath(QStringLiteral("tour-page-%1.png").arg(page)));
  }
}

}  // namespace
