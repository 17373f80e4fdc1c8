// The creation progress accessory: the time text, the bar for each kind of
// report, and the cancel popover's confirm and dismiss routes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "app/QVSCreationProgressCancelViewController.h"
#include "app/QVSCreationProgressTitlebarAccessoryViewController.h"
#include "app/QVSStillMotionVideoCreationController.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/animated_progress_bar.h"
#include "tests/app/app_waits.h"

namespace {

using Accessory = QVSCreationProgressTitlebarAccessoryViewController;

TEST(CreationProgressAccessory, TimeText) {
  struct Case {
    double reported;  // as the service sends it
    QString shown;    // the accessory's text
  };
  const QString calculating = platform::localizedString("VideoCreationTimeCalculating");
  const auto remaining = [](const char* duration) {
    return platform::localizedFormat("VideoCreationTimeRemaining", {QString::fromUtf8(duration)});
  };
  const Case cases[] = {
      {-1.0, calculating},
      {-2.0, ""},
      {-0.5, ""},  // becomes 0.5 s: below a second says nothing
      {0.5, remaining("2 seconds")},  // shown a second more: 1.5 s, to the nearest second
      {3724.0, remaining("1 hour, 2 minutes, 5 seconds")},
      {41.3, remaining("42 seconds")},
      {59.0, remaining("1 minute")},
      {std::nan(""), ""},
      {INFINITY, ""},
      {-INFINITY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    const double shown = QVSStillMotionVideoCreationController::shownTimeInterval(c.reported);
    EXPECT_EQ(Accessory::timeRemainingText(shown), c.shown);
  }
  // The accessory's own rule, on the values it is given.
  EXPECT_EQ(Accessory::timeRemainingText(-1.0), calculating);
  EXPECT_EQ(Accessory::timeRemainingText(-2.0), "");
  EXPECT_EQ(Accessory::timeRemainingText(0.5), "");
  EXPECT_EQ(Accessory::timeRemainingText(3725.0), remaining("1 hour, 2 minutes, 5 seconds"));
}

TEST(CreationProgressAccessory, BarFollowsTheReports) {
  Accessory accessory;
  struct Case {
    bool determinate;
    double progress, total;
    bool indeterminate;
    double fraction;  // of the bar's range
  };
  const Case cases[] = {
      {false, 0, 0, true, -1},
      {true, 3, 12, false, 0.25},
      {true, 12, 12, false, 1.0},
      {true, 5, 0, false, 0.0},  // a total of 0 divides nothing
      {true, std::nan(""), 10, false, 0.0},
      {true, 20, 10, false, 1.0},  // never past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.progress << "/" << c.total);
    accessory.updateWithTitle("Title", QPixmap(), c.determinate, c.progress, c.total, -2.0);
    EXPECT_EQ(accessory.progInd()->isIndeterminate(), c.indeterminate);
    if (c.fraction >= 0) {
      const double range = accessory.progInd()->doubleMaximum() - accessory.progInd()->doubleMinimum();
      ASSERT_GT(range, 0);
      EXPECT_NEAR(accessory.progInd()->doubleValue() / range, c.fraction, 1e-9);
      EXPECT_TRUE(std::isfinite(accessory.progInd()->doubleValue()));
    }
    EXPECT_EQ(accessory.titleField()->text(), "Title");
  }
}

// Each stage is told where the keyboard is (Stop's description). Once the
// user stopped the run, the strip says so at once and keeps saying it, also
// while a service that no longer answers left its last report standing.
TEST(CreationProgressAccessory, TellsTheStageAndShowsAtOnceThatTheRunIsStopping) {
  Accessory accessory;
  accessory.updateWithTitle("Rendering the movie…", QPixmap(), true, 9, 10, 1.0);
  EXPECT_EQ(accessory.cancelButton()->accessibleDescription(), "Rendering the movie…");
  EXPECT_FALSE(accessory.estimatedDurationField()->text().isEmpty());
  accessory.setCancelled(true);
  const QString stopping = platform::localizedString(QStringLiteral("VideoCreationStopping"));
  auto showsStopping = [&] {
    EXPECT_EQ(accessory.titleField()->text(), stopping);
    EXPECT_EQ(accessory.cancelButton()->accessibleDescription(), stopping);
    EXPECT_TRUE(accessory.estimatedDurationField()->text().isEmpty());
    EXPECT_TRUE(accessory.progInd()->isIndeterminate());
  };
  showsStopping();
  accessory.updateWithTitle("Writing the movie…", QPixmap(), true, 10, 10, 1.0);
  showsStopping();
}

TEST(CreationProgressAccessory, CancelPopoverConfirmsOrGoesAway) {
  QWidget window;
  window.resize(600, 200);
  auto* accessory = new Accessory(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, apptest::kEventWait));
  QSignalSpy cancelled(accessory, &Accessory::cancelledChanged);

  // The cancel button opens the popover; a second click closes it rather
  // than opening another; never two at once.
  QTest::mouseClick(accessory->cancelButton(), Qt::LeftButton);
  platform::ui::Popover* first = accessory->pop();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isShown());
  QTest::mouseClick(accessory->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(accessory->pop(), nullptr);
  // A click in a later event pass opens it again.
  ASSERT_TRUE(apptest::waitUntil([&] {
    QTest::mouseClick(accessory->cancelButton(), Qt::LeftButton);
    return accessory->pop() != nullptr;
  }));
  accessory->showCancelPopup();  // already shown: nothing new
  platform::ui::Popover* shown = accessory->pop();
  EXPECT_TRUE(shown->isShown());

  // Closed by the user (elsewhere): forgotten, nothing cancelled.
  shown->performClose();
  EXPECT_EQ(accessory->pop(), nullptr);
  EXPECT_FALSE(accessory->cancelled());

  // Confirmed: closed and cancelled, once.
  accessory->showCancelPopup();
  ASSERT_NE(accessory->pop(), nullptr);
  auto* content = qobject_cast<QVSCreationProgressCancelViewController*>(accessory->pop()->contentWidget());
  ASSERT_NE(content, nullptr);
  QTest::mouseClick(content->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(apptest::waitUntil([&] { return accessory->cancelled(); }));
  EXPECT_EQ(accessory->pop(), nullptr);
  EXPECT_EQ(cancelled.count(), 1);

  // closeDown takes the popover away without cancelling anything more.
  accessory->setCancelled(false);
  accessory->showCancelPopup();
  accessory->closeDown();
  EXPECT_EQ(accessory->pop(), nullptr);
  EXPECT_FALSE(accessory->cancelled());
}

TEST(CreationProgressAccessory, CancelButtonTitleOfTheImportAccessory) {
  QWidget window;
  Accessory accessory;
  QVSCreationProgressCancelViewController own(&accessory, QString());
  QVSCreationProgressCancelViewController titled(&accessory, "Stop Importing");
  own.show();
  titled.show();
  EXPECT_EQ(own.cancelButton()->text(), platform::localizedString("CreationProgressCancelButtonTitle"));
  EXPECT_EQ(titled.cancelButton()->text(), "Stop Importing");
  // A controller without the confirmation method is simply not called.
  QVSCreationProgressCancelViewController orphan(&window, QString());
  orphan.cancelCreation();
  QCoreApplication::sendPostedEvents();  // where a queued call would run
}

}  // namespace
