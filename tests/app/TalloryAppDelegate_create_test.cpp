// The Create command from the real controller: its checks and alerts, runs
// through the real rendering service (or its scripted build) with the
// accessory, cancel, failures of the service, and the result window's
// figures checked against ffprobe.
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <csignal>

#include "platform/files/folder_claim.h"
#include "app/QVSCreationProgressCancelViewController.h"
#include "app/QVSOpenPanel.h"
#include "app/QVSShareWindowController.h"
#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"
#include "platform/runloop/run_loop.h"
#include "tests/app/app_waits.h"
#include "tests/app/create_support.h"
#include "tests/support/movie_probe.h"

namespace {

using namespace createtest;

auto& defaults() { return platform::UserDefaults::standard(); }

class CreateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    resetCreateSettings();
    defaults().setValue("showSplash", false);
    save = QVSTalloryCommons::customSaveDirectory();
  }
  void TearDown() override {
    // Nothing of a run may outlive a test.
    if (d) EXPECT_TRUE(apptest::waitUntil([&] { return !d->_isCreating(); }));
  }
  void makeDelegate() {
    d = std::make_unique<TalloryAppDelegate>();
    d->window()->show();
  }
  bool waitUntilNotBusy(int ms = 120000) {
    return testenv::waitUntil([&] { return !d->_isCreating(); }, ms);
  }
  QStringList movies() const { return QDir(save).entryList({"*.mov"}, QDir::Files); }

  QString save;
  std::unique_ptr<TalloryAppDelegate> d;
};

TEST_F(CreateCommand, MakesTheMovieWithTheRealServiceAndShowsItsFigures) {
  useService(realService());
  struct Case {
    QVariant desiredCodec;
    const char* codecName;  // as ffprobe names it
  };
  const Case cases[] = {{1, "h264"}, {0, "mjpeg"}, {QVariant(), "mjpeg"}};
  const QString soundtrack = makeSoundtrack(8.0);
  makeDelegate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codecName);
    if (c.desiredCodec.isValid())
      defaults().setValue("desiredCodec", c.desiredCodec);
    else
      defaults().removeValue("desiredCodec");
    auto document = makeProject(8, 1.0, {soundtrack});
    const QString package = testenv::makeTempDir("projects") + "/Trip.vimmerly";
    platform::Error error;
    ASSERT_TRUE(document->saveAtURL(package, &error)) << error.text().toStdString();
    document->setFileURL(package);
    const QStringList before = movies();

    d->createVideo();
    // The accessory is up once the song's length is measured: the
    // application is busy.
    ASSERT_TRUE(apptest::waitUntil([&] { return d->_isCreating(); }));
    ASSERT_NE(accessory(*d), nullptr);
    ASSERT_TRUE(waitUntilNotBusy());
    ASSERT_NE(d->shareCtr(), nullptr) << (openAlert(*d) ? openAlert(*d)->informativeText().toStdString() : "");
    QVSShareWindowController* result = d->shareCtr();

    // A movie named after the project, new in the save folder.
    const QString movie = result->videoURL();
    EXPECT_EQ(QFileInfo(movie).absolutePath(), save);
    EXPECT_TRUE(QFileInfo(movie).completeBaseName().startsWith("Trip")) << movie.toStdString();
    EXPECT_EQ(QFileInfo(movie).suffix(), "mov");
    EXPECT_FALSE(before.contains(QFileInfo(movie).fileName()));

    // The figures are ffprobe's.
    if (!result->movieInfo()) ASSERT_TRUE(QSignalSpy(result, &QVSShareWindowController::movieInfoLoaded).wait(20000));
    const QJsonObject probed = testenv::ffprobe(movie);
    const QList<QJsonObject> video = testenv::probeStreams(probed, "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0].value("codec_name").toString(), c.codecName);
    EXPECT_EQ(testenv::probeStreams(probed, "audio").size(), 1);
    const QJsonObject format = probed.value("format").toObject();
    const qint64 size = format.value("size").toString().toLongLong();
    const double duration = testenv::probeNumber(format, "duration");
    EXPECT_NEAR(duration, 8.0, 0.2);
    EXPECT_EQ(result->titleField()->text(), QFileInfo(movie).fileName());
    EXPECT_EQ(result->resolutionField()->text(),
              QString("%1 x %2").arg(video[0].value("width").toInt()).arg(video[0].value("height").toInt()));
    EXPECT_EQ(result->sizeField()->text(), QVSShareWindowController::byteCountText(size));
    EXPECT_EQ(result->datarateField()->text(), QVSShareWindowController::dataRateText(size, duration));
    EXPECT_EQ(result->durationField()->text(), QVSShareWindowController::durationText(duration));
    EXPECT_FALSE(openAlert(*d));
  }
}

TEST_F(CreateCommand, FewPhotosAlertOffersPhotosOrSettings) {
  useService(scriptedService());
  makeDelegate();
  QSignalSpy settingsClicked(d->settingsButton(), &QPushButton::clicked);
  struct Case {
    int photos;
    double seconds;
    bool alert;
  };
  // 5 x 1.2 s = 6 s passes; 6 x 0.99999 s = 5.99994 s does not.
  for (const Case& c : {Case{5, 1.0, true}, Case{6, 0.99999, true}}) {
    makeProject(c.photos, c.seconds);
    d->createVideo();
    platform::ui::Alert* alert = waitForAlert(*d);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->objectName(), "AlertFewPhotosTitle");
    EXPECT_FALSE(d->_isCreating());
    answer(alert, "AlertFewPhotosSettingsButton");
    ASSERT_TRUE(apptest::waitUntil([&] { return !settingsClicked.isEmpty(); }));
    settingsClicked.clear();
  }
  makeProject(5, 1.0);
  d->createVideo();
  platform::ui::Alert* alert = waitForAlert(*d);
  ASSERT_NE(alert, nullptr);
  answer(alert, "AlertFewPhotosOKButton");
  // "Add photos" opens the photo open panel on the main window.
  QVSOpenPanel* panel = nullptr;
  ASSERT_TRUE(apptest::waitUntil([&] {
        for (auto* p : d->window()->findChildren<QVSOpenPanel*>())
          if (p->isVisible()) panel = p;
        return panel != nullptr;
      }));
  panel->reject();
  EXPECT_TRUE(settingsClicked.isEmpty());
  EXPECT_FALSE(d->_isCreating());

  // Enough picture time runs (no soundtrack warning asked for here).
  defaults().setValue("showNoSoundtrackWarning", false);
  makeProject(5, 1.2);
  d->createVideo();
  EXPECT_TRUE(d->_isCreating());
  EXPECT_TRUE(waitUntilNotBusy());
}

TEST_F(CreateCommand, NoSoundtrackAlertCanBeTurnedOffEvenWhenCancelled) {
  useService(scriptedService());
  makeDelegate();
  makeProject(8, 1.0);
  d->createVideo();
  platform::ui::Alert* alert = waitForAlert(*d);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->objectName(), "AlertNoSoundtrackTitle");
  ASSERT_NE(alert->checkBox(), nullptr);
  alert->checkBox()->setChecked(true);
  answer(alert, "AlertNoSoundtrackCancelButton");
  ASSERT_TRUE(apptest::waitUntil([&] { return !defaults().boolValue("showNoSoundtrackWarning"); }));
  ASSERT_TRUE(waitPastAlertFollowUp());  // nothing may follow the Cancel
  EXPECT_FALSE(d->_isCreating());

  // The next Create runs at once.
  d->createVideo();
  EXPECT_EQ(openAlert(*d), nullptr);
  EXPECT_TRUE(d->_isCreating());
  ASSERT_TRUE(waitUntilNotBusy());
  EXPECT_NE(d->shareCtr(), nullptr);
}

TEST_F(CreateCommand, ShortSoundtrackAlertUnlessTheLengthFollowsTheSoundtrack) {
  useService(scriptedService());
  makeDelegate();
  const QString tenSeconds = makeSoundtrack(10.0);
  struct Case {
    int photos;
    double seconds;
    bool basedOnSoundtrack;
    bool loop;
    bool alert;
  };
  const Case cases[] = {
      {20, 0.75, false, false, false},  // 15 s of photos, 5 s more than the sound: fine
      {31, 0.5, false, false, true},    // 15.5 s
      {31, 0.5, true, false, false},
      // A looped soundtrack plays to the last photo: nothing to warn about
      // (the alert would advise turning looping on).
      {31, 0.5, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.photos << " x " << c.seconds << " loop " << c.loop);
    auto document = makeProject(c.photos, c.seconds, {tenSeconds});
    document->setDurationBasedOnSoundtrack(c.basedOnSoundtrack);
    document->setShouldLoopSoundtrack(c.loop);
    d->createVideo();
    if (c.alert) {
      platform::ui::Alert* alert = waitForAlert(*d);
      ASSERT_NE(alert, nullptr);
      EXPECT_EQ(alert->objectName(), "AlertShortSoundtrackTitle");
      ASSERT_NE(alert->checkBox(), nullptr);
      answer(alert, "AlertShortSoundtrackIgnoreButton");
      ASSERT_TRUE(apptest::waitUntil([&] { return d->_isCreating(); }));
      EXPECT_TRUE(defaults().boolValue("showSoundtrackShortWarning"));
    } else {
      // The run starts once the song's length is measured, with no alert.
      ASSERT_TRUE(apptest::waitUntil([&] { return d->_isCreating() || openAlert(*d); }));
      EXPECT_EQ(openAlert(*d), nullptr);
      EXPECT_TRUE(d->_isCreating());
    }
    ASSERT_TRUE(waitUntilNotBusy());
  }
}

// Escape and the window's close button answer each Create alert with its
// cancelling button: nothing starts, nothing opens, and the keyboard is back
// on the grid.
TEST_F(CreateCommand, EscapeAndCloseAnswerEachAlertWithItsCancelButton) {
  useService(scriptedService());
  defaults().setValue("showNoSoundtrackWarning", true);
  defaults().setValue("showSoundtrackShortWarning", true);
  makeDelegate();
  const QString tenSeconds = makeSoundtrack(10.0);
  struct Case {
    const char* alert;
    const char* cancelKey;
    int photos;
    double seconds;
    bool soundtrack;
  };
  const Case cases[] = {
      {"AlertFewPhotosTitle", "AlertFewPhotosCancelButton", 2, 1.0, true},
      {"AlertNoSoundtrackTitle", "AlertNoSoundtrackCancelButton", 8, 1.0, false},
      {"AlertShortSoundtrackTitle", "AlertShortSoundtrackCancelButton", 31, 0.5, true},
  };
  for (const bool byClose : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.alert << (byClose ? " closed" : " escaped"));
      makeProject(c.photos, c.seconds, c.soundtrack ? QStringList{tenSeconds} : QStringList{});
      d->activateOrHideInterfaceElements();
      d->browserView()->setFocus();
      // The button is pressed with the mouse, as the user did.
      QTest::mouseClick(d->createButton(), Qt::LeftButton);
      platform::ui::Alert* alert = waitForAlert(*d);
      ASSERT_NE(alert, nullptr);
      EXPECT_EQ(alert->objectName(), c.alert);
      EXPECT_EQ(alert->buttonKey(alert->cancelButtonIndex()), c.cancelKey);
      QPointer<platform::ui::Alert> guard(alert);
      if (byClose)
        alert->close();
      else
        QTest::keyClick(alert, Qt::Key_Escape);
      ASSERT_TRUE(apptest::waitUntil([&] { return guard.isNull(); })) << "the alert stayed open";
      ASSERT_TRUE(waitPastAlertFollowUp());  // nothing may follow
      EXPECT_FALSE(d->_isCreating());
      EXPECT_EQ(openAlert(*d), nullptr);
      EXPECT_EQ(d->openPanel(), nullptr);
      EXPECT_EQ(d->vsettingsPopover(), nullptr);
      EXPECT_EQ(d->soundtrackPopover(), nullptr);
      EXPECT_EQ(d->window()->focusWidget(), d->browserView()) << "the keyboard did not come back to the grid";
    }
  }
}

// Ctrl+Return on the focused Create button, pressed and let go as a user
// does (the Return key goes up on the button while Ctrl is still held): one
// command, one alert, and the keyboard in it. Under desktops whose key scheme
// has Return press buttons (GNOME's, Qt's GTK 3 theme) a button still held
// down by the shortcut's click took the key's release as a second click.
TEST_F(CreateCommand, CtrlReturnOnTheFocusedCreateButtonCreatesOnce) {
  useService(scriptedService());
  makeDelegate();
  d->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(d->window()));
  QSignalSpy clicked(d->createButton(), &QPushButton::clicked);
  makeProject(2, 1.0);
  d->activateOrHideInterfaceElements();
  d->createButton()->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), d->createButton());
  QTest::keyPress(d->createButton(), Qt::Key_Return, Qt::ControlModifier);
  // Nothing holds the button down for the key's release to click.
  EXPECT_FALSE(d->createButton()->isDown());
  QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
  platform::ui::Alert* alert = waitForAlert(*d);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->objectName(), "AlertFewPhotosTitle");
  ASSERT_TRUE(waitPastAlertFollowUp());  // a second click would have come by now
  EXPECT_EQ(clicked.size(), 1);
  int shown = 0;
  for (auto* a : d->window()->findChildren<platform::ui::Alert*>()) shown += a->isVisible();
  EXPECT_EQ(shown, 1);
  // The keyboard is in the alert: Escape there cancels it.
  ASSERT_TRUE(apptest::waitUntil([&] { return QApplication::activeWindow() == alert; }));
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->window(), alert);
  QPointer<platform::ui::Alert> guard(alert);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(apptest::waitUntil([&] { return guard.isNull(); })) << "Escape left the alert open";
  ASSERT_TRUE(waitPastAlertFollowUp());
  EXPECT_EQ(openAlert(*d), nullptr);
  EXPECT_FALSE(d->_isCreating());
}

TEST_F(CreateCommand, UnreadableSoundtrackIsRefusedByName) {
  useService(scriptedService());
  makeDelegate();
  const QString broken = testenv::makeTempDir("sound") + "/Broken Song.mp3";
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("no sound in here");
  f.close();
  makeProject(8, 1.0, {broken});
  d->createVideo();
  platform::ui::Alert* alert = waitForAlert(*d);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->objectName(), "AlertUnreadableSoundtrackTitle");
  EXPECT_TRUE(alert->informativeText().contains("Broken Song.mp3")) << alert->informativeText().toStdString();
  EXPECT_FALSE(d->_isCreating());
  alert->endSheet(platform::ui::Alert::kFirstButtonResponse);
}

// The UI thread opens no song. A Create whose songs' lengths are not measured
// yet has them measured off it, then goes on to what the lengths call for: the
// run, or the one alert (a second click meanwhile makes nothing twice).
TEST_F(CreateCommand, SongsNotMeasuredYetAreMeasuredOffTheUIThreadThenCreateGoesOn) {
  useService(scriptedService());
  makeDelegate();
  struct Case {
    const char* name;
    int photos;
    double secondsPerPhoto;
    double songSeconds;  // 0: a file that holds no sound
    bool fitted;
    const char* alert;  // null: the run starts
  };
  const Case cases[] = {
      {"as long as the photos", 8, 1.0, 8.0, false, nullptr},
      {"10 s of song for 15.5 s of photos", 31, 0.5, 10.0, false, "AlertShortSoundtrackTitle"},
      {"fitted to 4 s of song", 8, 1.0, 4.0, true, "AlertFewPhotosTitle"},
      {"fitted to 8 s of song", 4, 1.0, 8.0, true, nullptr},
      {"no sound in the song", 8, 1.0, 0.0, false, "AlertUnreadableSoundtrackTitle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A song of its own: its length is not measured yet.
    QString song = testenv::makeTempDir("sound") + "/Broken Song.mp3";
    if (c.songSeconds > 0) {
      song = makeSoundtrack(c.songSeconds);
    } else {
      QFile f(song);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("no sound in here");
    }
    auto document = makeProject(c.photos, c.secondsPerPhoto, {song});
    document->setDurationBasedOnSoundtrack(c.fitted);
    ASSERT_FALSE(document->soundtracks().first()->knownDuration().has_value());
    {
      // Nothing on this thread, from the click to what it leads to, may
      // measure a song (which opens its file).
      const QVSSoundtrack::MeasuredLengthsOnly measuredOnly;
      d->createVideo();
      d->createVideo();  // clicked again while the length is measured
      ASSERT_TRUE(apptest::waitUntil([&] { return d->_isCreating() || openAlert(*d); }));
      // A second Create that went on as well would have by now.
      ASSERT_TRUE(apptest::waitPastCallsPutOff(0));
      EXPECT_FALSE(measuredOnly.missed()) << "a song was measured on the UI thread";
    }
    int shown = 0;
    for (auto* a : d->window()->findChildren<platform::ui::Alert*>()) shown += a->isVisible();
    if (!c.alert) {
      EXPECT_EQ(shown, 0);
      ASSERT_TRUE(waitUntilNotBusy());
      EXPECT_NE(d->shareCtr(), nullptr);
      ASSERT_TRUE(waitPastAlertFollowUp());
      EXPECT_FALSE(d->_isCreating()) << "a second run started";
      continue;
    }
    EXPECT_EQ(shown, 1);
    QPointer<platform::ui::Alert> alert = openAlert(*d);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->objectName(), c.alert);
    EXPECT_FALSE(d->_isCreating());
    alert->close();
    ASSERT_TRUE(apptest::waitUntil([&] { return alert.isNull(); }));
    ASSERT_TRUE(waitPastAlertFollowUp());
    EXPECT_FALSE(d->_isCreating());
  }
}

// The ways a run can end without a movie, each leaving the application free.
TEST_F(CreateCommand, FailedRunsEndWithAnAlertAndLeaveNothingBusy) {
  defaults().setValue("showNoSoundtrackWarning", false);
  makeDelegate();
  struct Case {
    const char* name;
    QString service;
    const char* stages;
    bool killMidRun;
    const char* alertText;  // in the alert's informative text
  };
  const Case cases[] = {
      {"stage fails", scriptedService(), "video=fail", false, "fake video failure"},
      {"no service there", "/nonexistent/vimmerly-video-creator", "", false, "/nonexistent/vimmerly-video-creator"},
      {"service killed", scriptedService(), "video=wait", true, "ended unexpectedly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useService(c.service, QString::fromUtf8(c.stages));
    makeProject(8, 1.0);
    platform::LogCapture log;
    d->createVideo();
    ASSERT_TRUE(d->_isCreating());
    if (c.killMidRun) {
      // Once the writer reports, the service is mid-run.
      ASSERT_TRUE(apptest::waitUntil([&] {
        return accessory(*d) &&
               accessory(*d)->titleField()->text() != platform::localizedString("VideoCreationTitleInitializing");
      }));
      const QList<qint64> services = serviceChildren();
      ASSERT_EQ(services.size(), 1);
      ::kill(pid_t(services.first()), SIGKILL);
    }
    ASSERT_TRUE(waitUntilNotBusy());
    platform::ui::Alert* alert = waitForAlert(*d);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->objectName(), "AlertCreationFailedTitle");
    EXPECT_TRUE(alert->informativeText().contains(QString::fromUtf8(c.alertText)))
        << alert->informativeText().toStdString();
    EXPECT_EQ(d->shareCtr(), nullptr);
    EXPECT_EQ(accessory(*d), nullptr);
    // The failure is written down once.
    QStringList about;
    for (const QString& line : log.lines())
      if (line.contains("service") || line.contains("got error") || line.contains("VideoCreator")) about << line;
    EXPECT_EQ(about.size(), 1) << about.join('\n').toStdString();
    alert->endSheet(platform::ui::Alert::kFirstButtonResponse);
    ASSERT_TRUE(apptest::waitUntil([&] { return openAlert(*d) == nullptr; }));
  }

  // Create and Quit work again.
  useService(scriptedService());
  makeProject(8, 1.0);
  d->createVideo();
  ASSERT_TRUE(waitUntilNotBusy());
  EXPECT_NE(d->shareCtr(), nullptr);
  EXPECT_NE(d->applicationShouldTerminate(), TalloryAppDelegate::TerminateCancel);
}

TEST_F(CreateCommand, CancelLeavesNoMovieAndNoIntermediateFiles) {
  defaults().setValue("showNoSoundtrackWarning", false);
  // The real writer, slowed down so the cancel lands in the middle of it.
  useService(scriptedService(), "video=slow");
  makeDelegate();
  makeProject(40, 0.5);
  const QStringList before = movies();
  d->createVideo();
  ASSERT_TRUE(apptest::waitUntil([&] {
        return accessory(*d) &&
               accessory(*d)->titleField()->text() == platform::localizedString("VideoCreationTitleRenderingVideo");
      }));
  // The cancel button, then the popover's confirmation.
  QTest::mouseClick(accessory(*d)->cancelButton(), Qt::LeftButton);
  ASSERT_NE(accessory(*d)->pop(), nullptr);
  auto* confirm =
      qobject_cast<QVSCreationProgressCancelViewController*>(accessory(*d)->pop()->contentWidget());
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntilNotBusy());
  EXPECT_EQ(accessory(*d), nullptr);
  EXPECT_EQ(d->shareCtr(), nullptr);
  EXPECT_EQ(openAlert(*d), nullptr) << "a cancel is no failure";
  EXPECT_EQ(movies(), before);
  // Only the running instance's claim on the folder stays.
  QStringList left = filesBelow(QVSTalloryCommons::temporarySaveDirectory());
  left.removeIf([](const QString& f) { return f.endsWith(QLatin1Char('/') + platform::kFolderClaimFileName); });
  EXPECT_EQ(left, QStringList());
}

TEST_F(CreateCommand, ResultWindowsAreReleasedByIdentity) {
  defaults().setValue("showNoSoundtrackWarning", false);
  useService(scriptedService());
  makeDelegate();
  makeProject(8, 1.0);
  d->createVideo();
  ASSERT_TRUE(waitUntilNotBusy());
  QPointer<QVSShareWindowController> first = d->shareCtr();
  ASSERT_TRUE(first);
  d->createVideo();
  ASSERT_TRUE(waitUntilNotBusy());
  QPointer<QVSShareWindowController> second = d->shareCtr();
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  // The replaced window closes: the held one stays held.
  first->close();
  ASSERT_TRUE(apptest::waitUntil([&] { return first.isNull(); }));
  EXPECT_EQ(d->shareCtr(), second.data());
  second->close();
  ASSERT_TRUE(apptest::waitUntil([&] { return second.isNull(); }));
  EXPECT_EQ(d->shareCtr(), nullptr);
}

}  // namespace
