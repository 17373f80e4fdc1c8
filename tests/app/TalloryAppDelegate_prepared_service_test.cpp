// The rendering service started while the user decides: a create sheet that
// opens starts it, Ignore hands it to the run (the same process makes the
// movie), any other answer lets it go, and one that died meanwhile is
// replaced without the user hearing of it. With the real service.
#include <QPointer>
#include <csignal>

#include "app/QVSShareWindowController.h"
#include "app/QVSStillMotionVideoCreationController.h"
#include "platform/ipc/video_creation_client.h"
#include "tests/app/create_support.h"

namespace {

using namespace createtest;

auto& defaults() { return platform::UserDefaults::standard(); }

class PreparedServiceAtCreate : public ::testing::Test {
 protected:
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    defaults().setValue("showSplash", false);
    defaults().setValue("showNoSoundtrackWarning", true);
    useService(realService());
    d = std::make_unique<TalloryAppDelegate>();
    d->window()->show();
  }
  void TearDown() override {
    if (d) EXPECT_TRUE(testenv::waitUntil([&] { return !d->_isCreating(); }));
  }
  // The sheet asking about the missing soundtrack, and the service it started.
  platform::ui::Alert* openSheet(qint64* pid) {
    makeProject(8, 1.0);
    d->createVideo();
    platform::ui::Alert* alert = waitForAlert(*d);
    EXPECT_NE(alert, nullptr);
    if (!alert) return nullptr;
    EXPECT_EQ(alert->objectName(), "AlertNoSoundtrackTitle");
    EXPECT_FALSE(d->_isCreating());
    platform::ipc::VideoCreationClient* prepared = QVSStillMotionVideoCreationController::preparedService();
    EXPECT_NE(prepared, nullptr);
    EXPECT_TRUE(prepared && prepared->hasPreparedService());
    *pid = prepared ? prepared->servicePid() : 0;
    EXPECT_GT(*pid, 0);
    return alert;
  }
  static bool gone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0; }

  std::unique_ptr<TalloryAppDelegate> d;
};

TEST_F(PreparedServiceAtCreate, TheSheetStartsItAndIgnoreHandsItToTheRun) {
  qint64 pid = 0;
  platform::ui::Alert* alert = openSheet(&pid);
  ASSERT_NE(alert, nullptr);
  QPointer<platform::ipc::VideoCreationClient> prepared = QVSStillMotionVideoCreationController::preparedService();
  answer(alert, "AlertNoSoundtrackIgnoreButton");
  ASSERT_TRUE(testenv::waitUntil([&] { return d->_isCreating(); }));
  // The run holds the very connection and process that waited.
  EXPECT_EQ(QVSStillMotionVideoCreationController::preparedService(), nullptr);
  ASSERT_TRUE(prepared);
  // Once the request is made, the run goes to that same process.
  ASSERT_TRUE(testenv::waitUntil([&] { return !prepared || prepared->isRunning(); }));
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->servicePid(), pid);
  ASSERT_TRUE(testenv::waitUntil([&] { return !d->_isCreating(); }, 120000));
  ASSERT_NE(d->shareCtr(), nullptr) << (openAlert(*d) ? openAlert(*d)->informativeText().toStdString() : "");
  EXPECT_TRUE(QFileInfo::exists(d->shareCtr()->videoURL()));
  EXPECT_TRUE(testenv::waitUntil([&] { return gone(pid); }));
}

TEST_F(PreparedServiceAtCreate, CancelLetsItGo) {
  qint64 pid = 0;
  platform::ui::Alert* alert = openSheet(&pid);
  ASSERT_NE(alert, nullptr);
  const QStringList moviesBefore = QDir(QVSTalloryCommons::customSaveDirectory()).entryList({"*.mov"});
  answer(alert, "AlertNoSoundtrackCancelButton");
  ASSERT_TRUE(testenv::waitUntil([&] { return gone(pid); }));
  EXPECT_EQ(QVSStillMotionVideoCreationController::preparedService(), nullptr);
  EXPECT_FALSE(d->_isCreating());
  EXPECT_EQ(QDir(QVSTalloryCommons::customSaveDirectory()).entryList({"*.mov"}), moviesBefore);
}

TEST_F(PreparedServiceAtCreate, OneThatDiedWhileTheSheetWasOpenIsReplacedUnnoticed) {
  qint64 pid = 0;
  platform::ui::Alert* alert = openSheet(&pid);
  ASSERT_NE(alert, nullptr);
  // Never pid 0 or below: that would kill this test's whole process group.
  ASSERT_GT(pid, 0);
  ::kill(pid_t(pid), SIGKILL);
  answer(alert, "AlertNoSoundtrackIgnoreButton");
  ASSERT_TRUE(testenv::waitUntil([&] { return d->_isCreating(); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return !d->_isCreating(); }, 120000));
  EXPECT_EQ(openAlert(*d), nullptr) << (openAlert(*d) ? openAlert(*d)->informativeText().toStdString() : "");
  ASSERT_NE(d->shareCtr(), nullptr);
  EXPECT_TRUE(QFileInfo::exists(d->shareCtr()->videoURL()));
}

TEST_F(PreparedServiceAtCreate, ASheetLeftOpenWhenTheApplicationGoesLetsItGo) {
  qint64 pid = 0;
  ASSERT_NE(openSheet(&pid), nullptr);
  d.reset();
  EXPECT_EQ(QVSStillMotionVideoCreationController::preparedService(), nullptr);
  EXPECT_TRUE(testenv::waitUntil([&] { return gone(pid); }));
}

}  // namespace
