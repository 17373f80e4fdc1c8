// The rendering service as a separate process: every way a run ends, with the
// reply it sends and what it leaves on disk; cancels before and during a run;
// a service killed mid-run; the connection closed mid-run; the movie's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>

#include "platform/bookmark/bookmark.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/drawn_photos.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/service_connection.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

using namespace servicetest;
namespace ipc = platform::ipc;

namespace {

class ServiceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    saveFolder = testenv::makeTempDir(QStringLiteral("save"));
    temporaryFolder = QDir(saveFolder).filePath(QStringLiteral(".QVSVimmerlyTemporaryFiles"));
    QDir().mkpath(temporaryFolder);
    const QString media = testenv::makeTempDir(QStringLiteral("media"));
    photo = QDir(media).filePath(QStringLiteral("a.png"));
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(photo));
    sound = QDir(media).filePath(QStringLiteral("song.m4a"));
    QFile s(sound);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("not really audio; the stages are scripted");
    s.close();
    document = QDir(media).filePath(QStringLiteral("Trip.vimmerly"));
    QDir().mkpath(document);
    logs = testenv::makeTempDir(QStringLiteral("logs"));
  }

  ServiceRunScript makeRun(const QString& stages, bool withSoundtrack, bool withDocument = true) {
    ServiceRunScript run;
    run.stages = stages;
    run.stageLog = QDir(logs).filePath(QStringLiteral("stages.log"));
    run.serviceLog = QDir(logs).filePath(QStringLiteral("service.log"));
    ipc::CreateRequest& r = run.request;
    r.photos = {photoObject(photo), photoObject(photo), photoObject(photo)};
    if (withSoundtrack) r.soundtracks = {soundtrackObject(sound)};
    r.totalVideoDuration = 3;
    r.totalSoundtrackDuration = withSoundtrack ? 2.5 : 0;
    r.durationPerPhoto = 1;
    r.desiredCodec = QStringLiteral("jpeg");
    r.documentURL = withDocument ? platform::createBookmark(document) : QByteArray();
    r.saveURL = platform::createBookmark(saveFolder);
    r.temporaryURL = platform::createBookmark(temporaryFolder);
    return run;
  }

  // A run as makeRun makes it whose soundtrack is song, a real sound of
  // three seconds (realSong), for stages that read it for real.
  ServiceRunScript makeRunWithSong(const QString& stages, const QString& song) {
    ServiceRunScript run = makeRun(stages, true);
    run.request.soundtracks = {soundtrackObject(song)};
    run.request.totalSoundtrackDuration = 3;
    return run;
  }
  // A real tone of three seconds, or "" when none could be made.
  static QString realSong() {
    const QString path = QDir(testenv::makeTempDir(QStringLiteral("sound"))).filePath(QStringLiteral("tone.m4a"));
    return testenv::makeTone(path, 3, 440, -6) ? path : QString();
  }

  QStringList stagesRun() const {
    QStringList out;
    for (const QString& l : readLines(QDir(logs).filePath(QStringLiteral("stages.log"))))
      if (l.startsWith(QLatin1String("stage "))) out << l.mid(6);
    return out;
  }
  QStringList moviesInSaveFolder() const {
    return QDir(saveFolder).entryList({QStringLiteral("*.mov")}, QDir::Files);
  }
  QString serviceLog() const {
    return readLines(QDir(logs).filePath(QStringLiteral("service.log"))).join(QLatin1Char('\n'));
  }

  QString saveFolder, temporaryFolder, photo, sound, document, logs;
};

enum class Act { None, CancelWithCreate, CancelOnTitle };

struct Row {
  const char* name;
  const char* stages;
  bool soundtrack;
  Act act;
  const char* cancelTitle;  // for CancelOnTitle
  // Expected reply.
  bool movie;
  const char* error;  // part of the error text; nullptr: no error
  bool cancelled;
  // Expected afterwards.
  QStringList stagesRun;
  QStringList temporaryFilesLeft;  // file names left below the temporary folder
  QStringList moviesLeft;          // files in the save folder
};

const char* kRendering = "VideoCreationTitleRenderingVideo";
const char* kAssembling = "VideoCreationTitleConvertingAndTrimmingAssets";
const char* kCompositing = "VideoCreationCompositingVideoAndSoundtrack";

const Row kRows[] = {
    {"success with a soundtrack", "", true, Act::None, nullptr, true, nullptr, false,
     {"soundtrack", "video", "combine"}, {"videoWithoutSound.mov", "vimmerlyFinishedAudio.m4a"}, {"Trip.mov"}},
    {"success without soundtrack moves the soundless movie", "", false, Act::None, nullptr, true, nullptr,
     false, {"video"}, {}, {"Trip.mov"}},
    {"cancelled before the first stage", "", true, Act::CancelWithCreate, nullptr, false, nullptr, true, {},
     {}, {}},
    {"soundtrack assembly fails", "soundtrack=fail", true, Act::None, nullptr, false, "fake soundtrack failure",
     false, {"soundtrack"}, {}, {}},
    {"soundtrack assembly gives nothing, no error", "soundtrack=nothing", true, Act::None, nullptr, false,
     "soundtrack assembly stopped without a result", false, {"soundtrack"}, {}, {}},
    {"cancelled after the soundtrack", "soundtrack=late", true, Act::CancelOnTitle, kAssembling, false, nullptr,
     true, {"soundtrack"}, {}, {}},
    {"movie writer fails", "video=fail", true, Act::None, nullptr, false, "fake video failure", false,
     {"soundtrack", "video"}, {}, {}},
    {"movie writer stops by itself: its error, not cancelled", "video=abort", true, Act::None, nullptr, false,
     "fake video ended without completing", false, {"soundtrack", "video"}, {}, {}},
    {"cancelled while writing", "video=wait", true, Act::CancelOnTitle, kRendering, false, nullptr, true,
     {"soundtrack", "video"}, {}, {}},
    {"cancelled while writing, no soundtrack", "video=wait", false, Act::CancelOnTitle, kRendering, false,
     nullptr, true, {"video"}, {}, {}},
    {"cancelled after the final step", "combine=late", true, Act::CancelOnTitle, kCompositing, false, nullptr,
     true, {"soundtrack", "video", "combine"}, {}, {"Trip.mov"}},
    {"no final movie", "combine=fail", true, Act::None, nullptr, false, "fake combine failure", false,
     {"soundtrack", "video", "combine"}, {}, {}},
    {"no final movie, no error", "combine=nothing", true, Act::None, nullptr, false,
     "final combination stopped without a result", false, {"soundtrack", "video", "combine"}, {}, {}},
};

TEST_F(ServiceRun, EveryWayOutRepliesOnceAndCleansUp) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    SetUp();
    ServiceRunScript run = makeRun(QString::fromUtf8(row.stages), row.soundtrack);
    bool cancelSent = false;
    if (row.act == Act::CancelWithCreate)
      run.afterStart = [](ipc::VideoCreationClient& c) { c.cancelCreation(); };
    if (row.act == Act::CancelOnTitle)
      run.onProgress = [&](ipc::VideoCreationClient& c, const ipc::ProgressCall& call) {
        if (!cancelSent && call.title == QLatin1String(row.cancelTitle)) {
          cancelSent = true;
          c.cancelCreation();
        }
      };
    ipc::VideoCreationClient client;
    RunResult result = run.go(client);
    ASSERT_FALSE(result.timedOut);
    ASSERT_FALSE(result.interrupted) << result.interrupted->text().toStdString();
    ASSERT_TRUE(result.reply);
    EXPECT_EQ(!result.reply->resultBookmark.isEmpty(), row.movie);
    if (row.error) {
      ASSERT_TRUE(result.reply->error);
      EXPECT_TRUE(result.reply->error->text().contains(QLatin1String(row.error)))
          << result.reply->error->text().toStdString();
    } else {
      EXPECT_FALSE(result.reply->error) << result.reply->error->text().toStdString();
    }
    EXPECT_EQ(result.reply->cancelled, row.cancelled);
    if (row.movie) {
      EXPECT_EQ(result.movie, QDir(saveFolder).filePath(QStringLiteral("Trip.mov")));
    }

    // The service exits once the run has replied and the connection closed.
    EXPECT_TRUE(client.waitForServiceExit(10000));
    EXPECT_EQ(client.serviceExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.serviceExitCode(), 0);

    EXPECT_EQ(stagesRun(), row.stagesRun) << stagesRun().join(QLatin1Char(' ')).toStdString();
    QStringList left;
    for (const QString& f : filesBelow(temporaryFolder)) left << QFileInfo(f).fileName();
    left.sort();
    EXPECT_EQ(left, row.temporaryFilesLeft) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(moviesInSaveFolder(), row.moviesLeft) << moviesInSaveFolder().join(QLatin1Char(' ')).toStdString();
  }
}

TEST_F(ServiceRun, EmptyPhotoListRepliesAtOnceWithoutTakingTheSleepLock) {
  ServiceRunScript run = makeRun(QString(), true);
  run.request.photos.clear();
  ipc::VideoCreationClient client;
  RunResult result = run.go(client);
  ASSERT_TRUE(result.reply);
  EXPECT_TRUE(result.reply->resultBookmark.isEmpty());
  EXPECT_FALSE(result.reply->error);
  EXPECT_FALSE(result.reply->cancelled);
  EXPECT_TRUE(stagesRun().isEmpty());
  EXPECT_TRUE(client.waitForServiceExit(10000));
  EXPECT_FALSE(serviceLog().contains(QLatin1String("idle sleep")));
}

TEST_F(ServiceRun, CancelSentBeforeCreateStopsTheRunBeforeAnyStage) {
  ServiceRunScript run = makeRun(QString(), true);
  ipc::VideoCreationClient client;
  // The cancel rides in the same write as the create; a stage must not run.
  run.afterStart = [](ipc::VideoCreationClient& c) { c.cancelCreation(); };
  RunResult result = run.go(client);
  ASSERT_TRUE(result.reply);
  EXPECT_TRUE(result.reply->cancelled);
  EXPECT_TRUE(stagesRun().isEmpty());
  // The lock was taken (logged as a no-op without a bus) and given back.
  EXPECT_TRUE(serviceLog().contains(QLatin1String("idle sleep is not inhibited")));
}

TEST_F(ServiceRun, ProgressCallsArriveWithTheirImagesAndTimes) {
  // A stalled stage keeps reporting, so its report is sure to get through
  // (reports overtaken by newer ones are dropped on purpose).
  struct Case {
    const char* stages;
    const char* title;
    std::function<void(const ipc::ProgressCall&)> check;
  };
  const Case cases[] = {
      {"soundtrack=wait", kAssembling,
       [](const ipc::ProgressCall& c) {
         EXPECT_EQ(c.imageFileType, QStringLiteral("m4a"));
         EXPECT_TRUE(c.imagePng.isEmpty());
         EXPECT_FALSE(c.determinate);
         EXPECT_DOUBLE_EQ(c.timeInterval, ipc::kTimeIntervalNone);
       }},
      {"video=wait", kRendering,
       [](const ipc::ProgressCall& c) {
         EXPECT_TRUE(c.imageFileType.isEmpty());
         EXPECT_EQ(QImage::fromData(c.imagePng, "PNG").size(), QSize(53, 53));
         EXPECT_TRUE(c.determinate);
         EXPECT_DOUBLE_EQ(c.progress, 1);
         EXPECT_DOUBLE_EQ(c.total, 3);
         EXPECT_DOUBLE_EQ(c.timeInterval, 41.3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stages);
    ServiceRunScript run = makeRun(QString::fromUtf8(c.stages), true);
    int seen = 0;
    run.onProgress = [&](ipc::VideoCreationClient& client, const ipc::ProgressCall& call) {
      if (call.title != QLatin1String(c.title)) return;
      c.check(call);
      if (seen++ == 0) client.cancelCreation();
    };
    ipc::VideoCreationClient client;
    RunResult result = run.go(client);
    ASSERT_TRUE(result.reply);
    EXPECT_TRUE(result.reply->cancelled);
    EXPECT_GE(seen, 1);
  }
}

TEST_F(ServiceRun, OvertakenProgressIsDroppedAndTheRestArrivesInOrder) {
  ServiceRunScript run = makeRun(QStringLiteral("video=flood"), false);
  ipc::VideoCreationClient client;
  RunResult result = run.go(client);
  ASSERT_TRUE(result.reply);
  QList<double> seen;
  for (const ipc::ProgressCall& c : result.progress)
    if (c.title == QLatin1String(kRendering) && c.total == 19999) seen << c.progress;  // the flood's own
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_LT(seen.size(), 20000);  // a fast stage never queues up calls
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // none twice
  // Nothing overtakes the stage's last report, not even the next step's
  // first one right behind it: it always arrives, and fills the bar.
  EXPECT_DOUBLE_EQ(seen.last(), 19999);
  EXPECT_TRUE(std::any_of(result.progress.begin(), result.progress.end(),
                          [](const ipc::ProgressCall& c) { return c.title == QLatin1String("FakeStageNextStep"); }));
}

TEST_F(ServiceRun, ServiceKilledMidRunEndsTheRunWithAnError) {
  ServiceRunScript run = makeRun(QStringLiteral("video=wait"), true);
  ipc::VideoCreationClient client;
  bool killed = false;
  run.onProgress = [&](ipc::VideoCreationClient& c, const ipc::ProgressCall& call) {
    if (!killed && call.title == QLatin1String(kRendering)) {
      killed = true;
      ::kill(pid_t(c.servicePid()), SIGKILL);
    }
  };
  RunResult result = run.go(client);
  ASSERT_FALSE(result.timedOut);
  EXPECT_FALSE(result.reply);
  ASSERT_TRUE(result.interrupted);
  EXPECT_FALSE(result.interrupted->text().isEmpty());
  // Nothing is left busy: the client has ended its run and the process is gone.
  EXPECT_FALSE(client.isRunning());
  EXPECT_TRUE(client.waitForServiceExit(5000));
  EXPECT_EQ(client.serviceExitStatus(), QProcess::CrashExit);
  EXPECT_TRUE(moviesInSaveFolder().isEmpty());
}

TEST_F(ServiceRun, ServiceDeafToTheCancelIsEndedAfterTheGracePeriod) {
  ServiceRunScript run = makeRun(QStringLiteral("video=hang"), false);
  ipc::VideoCreationClient client;
  client.setCancelGracePeriod(300);
  run.onProgress = [&](ipc::VideoCreationClient& c, const ipc::ProgressCall& call) {
    if (call.title == QLatin1String(kRendering)) c.cancelCreation();
  };
  run.timeoutMs = 10000;
  RunResult result = run.go(client);
  ASSERT_FALSE(result.timedOut);
  EXPECT_FALSE(result.reply);
  ASSERT_TRUE(result.interrupted);
  EXPECT_TRUE(result.interrupted->text().contains(QLatin1String("did not answer")));
  EXPECT_FALSE(client.isRunning());
  EXPECT_TRUE(client.waitForServiceExit(5000));
  EXPECT_EQ(client.serviceExitStatus(), QProcess::CrashExit);
}

TEST_F(ServiceRun, ConnectionClosedMidRunCancelsCleansUpAndExits) {
  ServiceRunScript run = makeRun(QStringLiteral("video=wait"), true);
  ipc::VideoCreationClient client;
  bool closed = false;
  run.onProgress = [&](ipc::VideoCreationClient& c, const ipc::ProgressCall& call) {
    if (!closed && call.title == QLatin1String(kRendering)) {
      closed = true;
      c.closeConnection();
    }
  };
  // go() returns as soon as the client has closed its end (no reply comes
  // then), however long the service takes to reach the writing stage.
  const RunResult result = run.go(client);
  ASSERT_FALSE(result.timedOut);
  ASSERT_TRUE(closed) << (result.interrupted ? result.interrupted->text().toStdString() : std::string())
                      << (result.reply && result.reply->error ? result.reply->error->text().toStdString()
                                                              : std::string());
  EXPECT_FALSE(result.reply);
  ASSERT_TRUE(client.waitForServiceExit(30000));
  EXPECT_EQ(client.serviceExitStatus(), QProcess::NormalExit);
  EXPECT_EQ(client.serviceExitCode(), 0);
  EXPECT_TRUE(filesBelow(temporaryFolder).isEmpty()) << filesBelow(temporaryFolder).join(' ').toStdString();
  EXPECT_TRUE(moviesInSaveFolder().isEmpty());
  EXPECT_TRUE(serviceLog().contains(QLatin1String("connection closed during a run")));
}

TEST_F(ServiceRun, IntermediateFilesOutsideTheTemporaryFolderAreKept) {
  struct Case {
    const char* stages;
    QString kept;  // a file that must survive the failed run
  };
  for (const Case& c : {Case{"soundtrack=outside;video=fail",
                             temporaryFolder + "Sibling/vimmerlyFinishedAudio.m4a"},
                        Case{"soundtrack=link;video=fail",
                             QDir(saveFolder).filePath("linked-vimmerlyFinishedAudio.m4a")}}) {
    SCOPED_TRACE(c.stages);
    ServiceRunScript run = makeRun(QString::fromUtf8(c.stages), true);
    ipc::VideoCreationClient client;
    RunResult result = run.go(client);
    ASSERT_TRUE(result.reply);
    EXPECT_TRUE(result.reply->error);
    EXPECT_TRUE(QFileInfo::exists(c.kept));
  }
}

TEST_F(ServiceRun, MovieIsNamedAfterTheProjectAndNeverReplacesAFile) {
  struct Case {
    const char* name;
    bool document;
    QStringList present;  // files already in the save folder
    QString expected;
  };
  const QString untitled = QStringLiteral("Untitled Movie.mov");
  const Case cases[] = {
      {"first movie", true, {}, "Trip.mov"},
      {"second", true, {"Trip.mov"}, "Trip-2.mov"},
      {"third", true, {"Trip.mov", "Trip-2.mov"}, "Trip-3.mov"},
      {"untitled", false, {}, untitled},
      {"untitled taken", false, {untitled}, "Untitled Movie-2.mov"},
  };
  for (const Case& c : cases) {
    for (bool withSoundtrack : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (withSoundtrack ? " (combined)" : " (moved)"));
      SetUp();
      for (const QString& p : c.present) {
        QFile f(QDir(saveFolder).filePath(p));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
      }
      ServiceRunScript run = makeRun(QString(), withSoundtrack, c.document);
      ipc::VideoCreationClient client;
      RunResult result = run.go(client);
      ASSERT_TRUE(result.reply);
      ASSERT_FALSE(result.reply->error) << result.reply->error->text().toStdString();
      EXPECT_EQ(QFileInfo(result.movie).fileName(), c.expected);
      for (const QString& p : c.present) {
        QFile f(QDir(saveFolder).filePath(p));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("the user's own file"));
      }
    }
  }
}

TEST_F(ServiceRun, ASaveFolderThatIsAFileIsToldBeforeTheRender) {
  // The "save folder" is a file: the movie cannot be moved there.
  const QString notAFolder = QDir(saveFolder).filePath(QStringLiteral("plain-file"));
  QFile f(notAFolder);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  ServiceRunScript run = makeRun(QString(), false);
  run.request.saveURL = platform::createBookmark(notAFolder);
  ipc::VideoCreationClient client;
  RunResult result = run.go(client);
  ASSERT_TRUE(result.reply);
  EXPECT_TRUE(result.reply->resultBookmark.isEmpty());
  ASSERT_TRUE(result.reply->error);
  // What is the matter, in the user's words, before anything is rendered.
  EXPECT_EQ(result.reply->error->text(),
            platform::localizedFormat(QStringLiteral("CreateFailureFolderIsAFile"), {notAFolder}));
  for (const ipc::ProgressCall& call : result.progress)
    EXPECT_NE(call.title, QStringLiteral("VideoCreationTitleRenderingVideo"));
  EXPECT_FALSE(result.reply->cancelled);
  EXPECT_TRUE(filesBelow(temporaryFolder).isEmpty());
}

TEST_F(ServiceRun, UnresolvableSaveFolderFallsBackToTheDefaultFolder) {
  ServiceRunScript run = makeRun(QString(), false);
  run.request.saveURL = QByteArray("no bookmark at all");
  ipc::VideoCreationClient client;
  RunResult result = run.go(client);
  ASSERT_TRUE(result.reply);
  ASSERT_FALSE(result.reply->error) << result.reply->error->text().toStdString();
  const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  EXPECT_EQ(QFileInfo(result.movie).absolutePath(), QDir(movies).filePath(QStringLiteral("Vimmerly")));
}

TEST_F(ServiceRun, CancelDuringTheConversionOfAnHourOfSoundtrackEndsTheRunAtOnce) {
  // An hour of sound under an hour-long movie: its conversion alone takes
  // the better part of a minute, so the cancel lands in the middle of it.
  const QString hour = testenv::cachedLongTone(3600, QStringLiteral("m4a"));
  ASSERT_FALSE(hour.isEmpty());
  ServiceRunScript run = makeRun(QString(), true);
  run.service = realService();
  run.request.photos = {photoObject(photo)};
  run.request.soundtracks = {soundtrackObject(hour)};
  run.request.totalVideoDuration = 3600;
  run.request.totalSoundtrackDuration = 3600;
  run.request.durationPerPhoto = 3600;
  run.timeoutMs = 120000;
  ipc::VideoCreationClient client;
  QElapsedTimer sinceCancel;
  run.onProgress = [&](ipc::VideoCreationClient& c, const ipc::ProgressCall& call) {
    if (!sinceCancel.isValid() && call.title == QLatin1String(kAssembling)) {
      sinceCancel.start();
      c.cancelCreation();
    }
  };
  RunResult result = run.go(client);
  const qint64 replyAfter = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
  RecordProperty("cancel_to_reply_ms", std::to_string(replyAfter));
  ASSERT_FALSE(result.timedOut);
  ASSERT_TRUE(sinceCancel.isValid());
  ASSERT_TRUE(result.reply);
  EXPECT_TRUE(result.reply->cancelled);
  EXPECT_FALSE(result.reply->error);
  // A generous bound for a loaded machine: the whole conversion takes far
  // longer than this.
  EXPECT_LT(replyAfter, 10000);
  std::cout << "cancel during the conversion answered after " << replyAfter << " ms\n";
  EXPECT_TRUE(filesBelow(temporaryFolder).isEmpty()) << filesBelow(temporaryFolder).join(' ').toStdString();
  EXPECT_TRUE(filesBelow(saveFolder).isEmpty()) << filesBelow(saveFolder).join(' ').toStdString();
}

TEST_F(ServiceRun, ServiceKilledDuringTheFinalStepLeavesNothingUnderTheMoviesName) {
  const QString song = realSong();
  ASSERT_FALSE(song.isEmpty());
  ServiceRunScript run = makeRunWithSong(QStringLiteral("soundtrack=real;video=real;combine=killed"), song);
  ipc::VideoCreationClient client;
  RunResult result = run.go(client);
  ASSERT_FALSE(result.timedOut);
  EXPECT_FALSE(result.reply);
  ASSERT_TRUE(result.interrupted);
  EXPECT_TRUE(stagesRun().contains(QStringLiteral("combine")));
  // Nothing visible in the save folder: no movie that no player can read.
  EXPECT_TRUE(QDir(saveFolder).entryList(QDir::Files).isEmpty())
      << QDir(saveFolder).entryList(QDir::Files).join(' ').toStdString();

  // The next run's movie takes the project's name itself.
  ServiceRunScript next = makeRunWithSong(QStringLiteral("soundtrack=real;video=real;combine=real"), song);
  ipc::VideoCreationClient nextClient;
  RunResult second = next.go(nextClient);
  ASSERT_TRUE(second.reply);
  ASSERT_FALSE(second.reply->error) << second.reply->error->text().toStdString();
  EXPECT_EQ(QFileInfo(second.movie).fileName(), QStringLiteral("Trip.mov"));
  EXPECT_EQ(testenv::probeStreams(testenv::ffprobe(second.movie), QStringLiteral("audio")).size(), 1);
}

// Every hidden partial movie in dir (".NAME.mov.ID.partial" and the like).
QStringList partialMovies(const QString& dir) {
  return QDir(dir).entryList({QStringLiteral(".*.partial")}, QDir::Files | QDir::Hidden | QDir::System);
}

// The real final step's process dies (SIGKILL) while it writes the movie into
// the save folder: the client that started the run removes the hidden
// partial movie once the service has ended, before it reports the end.
TEST_F(ServiceRun, ServiceKilledWhileItWritesTheMovieLeavesNoPartialMovie) {
  const QString song = realSong();
  ASSERT_FALSE(song.isEmpty());
  ServiceRunScript run = makeRunWithSong(QStringLiteral("soundtrack=real;video=real;combine=killed"), song);
  // The partial movie is there while the movie is written.
  bool partialSeen = false;
  run.onProgress = [&](ipc::VideoCreationClient&, const ipc::ProgressCall& call) {
    if (call.title == QLatin1String("VideoCreationWritingFinalVideo")) partialSeen |= !partialMovies(saveFolder).isEmpty();
  };
  ipc::VideoCreationClient client;
  RunResult result = run.go(client);
  ASSERT_FALSE(result.timedOut);
  ASSERT_TRUE(result.interrupted);
  EXPECT_TRUE(partialSeen);
  EXPECT_EQ(client.serviceExitStatus(), QProcess::CrashExit);
  EXPECT_TRUE(partialMovies(saveFolder).isEmpty()) << partialMovies(saveFolder).join(' ').toStdString();
  EXPECT_TRUE(moviesInSaveFolder().isEmpty());
}

// A partial movie left by a run whose client died with it (a crash of the
// whole session) is removed by the next run into that folder; only names of
// exactly that shape go, and the next movie is made as ever.
TEST_F(ServiceRun, APartialMovieLeftByADeadRunIsRemovedByTheNextRunAndNothingElse) {
  const QStringList leftOver{QStringLiteral(".Trip.mov.5e7774d825c2.partial"),
                             QStringLiteral(".Summer \"best\" trip.mov.0123456789ab.partial")};
  const QStringList others{QStringLiteral(".Trip.mov.partial"),                 // no ID
                           QStringLiteral("Trip.mov.5e7774d825c2.partial"),     // not hidden
                           QStringLiteral(".Trip.mov.5E7774D825C2.partial"),    // not our ID's digits
                           QStringLiteral(".Trip.mov.5e7774d825c.partial"),     // an ID too short
                           QStringLiteral(".Trip.mov.5e7774d825c2.partial.txt"),
                           QStringLiteral("notes.txt")};
  for (const QString& name : leftOver + others) {
    QFile f(QDir(saveFolder).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'm'));
  }
  // A folder of that shape is no partial movie either.
  ASSERT_TRUE(QDir(saveFolder).mkdir(QStringLiteral(".Folder.mov.aaaaaaaaaaaa.partial")));

  ServiceRunScript run = makeRun(QString(), false);
  run.service = realService();
  ipc::VideoCreationClient client;
  RunResult result = run.go(client);
  ASSERT_TRUE(result.reply);
  ASSERT_FALSE(result.reply->error) << result.reply->error->text().toStdString();
  for (const QString& name : leftOver) EXPECT_FALSE(QFileInfo::exists(QDir(saveFolder).filePath(name))) << name.toStdString();
  for (const QString& name : others) EXPECT_TRUE(QFileInfo::exists(QDir(saveFolder).filePath(name))) << name.toStdString();
  EXPECT_TRUE(QFileInfo(QDir(saveFolder).filePath(QStringLiteral(".Folder.mov.aaaaaaaaaaaa.partial"))).isDir());
  EXPECT_EQ(QFileInfo(result.movie).fileName(), QStringLiteral("Trip.mov"));
}

// A PNG whose header reads but whose picture data is damaged: the header
// check passes, the decode fails.
QString damagedPng(const QString& path) {
  QImage image(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
  if (!image.save(path)) return {};
  QFile f(path);
  if (!f.open(QIODevice::ReadWrite)) return {};
  QByteArray bytes = f.readAll();
  const qsizetype data = bytes.indexOf("IDAT");
  if (data < 0) return {};
  for (qsizetype i = data + 20; i < std::min(bytes.size() - 16, data + 200); ++i) bytes[i] = char(~bytes[i]);
  f.seek(0);
  f.write(bytes);
  return path;
}

TEST_F(ServiceRun, PhotosOfWhichNoneDecodesEndWithAnErrorNotABlackMovie) {
  const QString media = testenv::makeTempDir(QStringLiteral("damaged"));
  const QString broken = damagedPng(QDir(media).filePath(QStringLiteral("broken.png")));
  ASSERT_FALSE(broken.isEmpty());
  ASSERT_FALSE(QImageReader(broken).size().isEmpty());  // the header reads
  ASSERT_TRUE(QImage(broken).isNull());                 // the picture does not
  struct Case {
    const char* name;
    QStringList photos;  // "" stands for a photo whose file was gone before the run
    bool movie;
    const char* named;   // what the error names
  };
  const Case cases[] = {
      {"none decodes", {broken, broken, broken}, false, "broken.png"},
      {"one decodes among damaged ones", {broken, photo, broken}, true, ""},
      {"the files are gone", {"", ""}, false, "gone.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ServiceRunScript run = makeRun(QString(), false);
    run.service = realService();
    run.request.photos.clear();
    for (const QString& p : c.photos)
      run.request.photos << (p.isEmpty() ? platform::ArchiveValue(platform::ArchiveObject{
                                               QStringLiteral("QVSPhoto"), {{QStringLiteral("title"), QStringLiteral("gone.jpg")}}})
                                         : photoObject(p));
    ipc::VideoCreationClient client;
    RunResult result = run.go(client);
    ASSERT_TRUE(result.reply);
    EXPECT_FALSE(result.reply->cancelled);
    if (c.movie) {
      ASSERT_FALSE(result.reply->error) << result.reply->error->text().toStdString();
      EXPECT_EQ(QFileInfo(result.movie).fileName(), QStringLiteral("Trip.mov"));
    } else {
      EXPECT_TRUE(result.reply->resultBookmark.isEmpty());
      ASSERT_TRUE(result.reply->error);
      EXPECT_TRUE(result.reply->error->text().contains(QLatin1String("None of the photos can be decoded")))
          << result.reply->error->text().toStdString();
      EXPECT_TRUE(result.reply->error->text().contains(QLatin1String(c.named)))
          << result.reply->error->text().toStdString();
      EXPECT_TRUE(moviesInSaveFolder().isEmpty());
    }
    EXPECT_TRUE(filesBelow(temporaryFolder).isEmpty()) << filesBelow(temporaryFolder).join(' ').toStdString();
  }
}

// JPEGs whose data ends early, among photos that decode: one broken off at
// 40 % of its bytes and one of which 2000 bytes came. The movie leaves both
// out, as it does a damaged PNG, and the reply names them in movie order;
// the others fill the movie, a photo's time each.
TEST_F(ServiceRun, JpegsCutShortAreLeftOutAndNamed) {
  const QString media = testenv::makeTempDir(QStringLiteral("cut"));
  const QString whole = QDir(media).filePath(QStringLiteral("whole.jpg"));
  ASSERT_TRUE(testenv::writeJpegOfKind(whole, testenv::drawnPhoto({800, 600}), testenv::JpegKind::Chroma420));
  const qint64 size = QFileInfo(whole).size();
  const QString cut40 = QDir(media).filePath(QStringLiteral("cut40.jpg"));
  const QString cut2000 = QDir(media).filePath(QStringLiteral("cut2000.jpg"));
  ASSERT_TRUE(testenv::writeCutCopy(whole, cut40, size * 2 / 5));
  ASSERT_TRUE(testenv::writeCutCopy(whole, cut2000, 2000));

  ServiceRunScript run = makeRun(QString(), false);
  run.service = realService();
  run.request.photos = {photoObject(whole), photoObject(cut40), photoObject(photo), photoObject(cut2000),
                        photoObject(whole)};
  run.request.totalVideoDuration = 5;
  ipc::VideoCreationClient client;
  RunResult result = run.go(client);
  ASSERT_TRUE(result.reply);
  ASSERT_FALSE(result.reply->error) << result.reply->error->text().toStdString();
  ASSERT_EQ(result.reply->photosNotShown.size(), 2);
  EXPECT_EQ(result.reply->photosNotShown[0].path, cut40);
  EXPECT_EQ(result.reply->photosNotShown[1].path, cut2000);
  for (const ipc::PhotoLeftOut& photo : result.reply->photosNotShown)
    EXPECT_EQ(photo.reason, ipc::PhotoLeftOut::Reason::Damaged) << photo.path.toStdString();
  ASSERT_TRUE(QFileInfo::exists(result.movie));
  const QJsonObject probed = testenv::ffprobe(result.movie, {"-show_format"});
  EXPECT_NEAR(testenv::probeNumber(probed.value("format").toObject(), "duration"), 3.0, 0.05);
  EXPECT_TRUE(serviceLog().contains(QLatin1String("data ends early"))) << serviceLog().toStdString();
}

}  // namespace
