// vimmerly-render with the real rendering service and its real stages:
// photos and a soundtrack the test writes itself become a movie that ffprobe
// reads back; an interrupted run leaves no movie and no intermediate file.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <unistd.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

// Path of the vimmerly-render binary the tests start.
QString tool() { return testenv::binaryPath(QStringLiteral("tools/render/vimmerly-render")); }

// What one run of the tool left: status is its exit code after a normal exit and -1 after a crash
// or signal; out holds stdout's non-empty lines, the last of which is the movie's path; err is all
// of stderr.
struct Outcome {
  int status = -1;
  QStringList out;
  QString err;
};

// The streams of a movie as ffprobe sees them: codec type -> stream.
QMap<QString, QJsonObject> probe(const QString& movie, double* duration) {
  const QJsonObject root = testenv::ffprobe(movie);
  QMap<QString, QJsonObject> streams;
  for (const QJsonValue& s : root.value(QStringLiteral("streams")).toArray())
    streams.insert(s.toObject().value(QStringLiteral("codec_type")).toString(), s.toObject());
  *duration = testenv::probeNumber(root.value(QStringLiteral("format")).toObject(), QStringLiteral("duration"));
  return streams;
}

class RenderEndToEnd : public ::testing::Test {
 protected:
  // Each test gets fresh media and save folders and a 3 s AAC tone; the soundtrack cases below
  // rely on that 3 s length.
  void SetUp() override {
    media = testenv::makeTempDir(QStringLiteral("media"));
    save = testenv::makeTempDir(QStringLiteral("save"));
    sound = QDir(media).filePath(QStringLiteral("tone.m4a"));
    ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "aac", sound}));
  }

  // Widths cycle through 160, 168 and 176 (for i % 3 = 0, 1, 2) at height 120, so the photos
  // differ in size. A failed write only marks the test failed, and its path is still returned.
  QStringList writePhotos(int count) {
    QStringList photos;
    for (int i = 0; i < count; ++i) {
      const QString p = QDir(media).filePath(QStringLiteral("photo%1.jpg").arg(i));
      EXPECT_TRUE(testenv::writeJpeg(p, testenv::cornerMarkedImage(160 + 8 * (i % 3), 120)));
      photos << p;
    }
    return photos;
  }

  // Runs the tool to its end with --save-folder always appended, so every movie and temporary file
  // lands in save. whileRunning, if given, runs between the start and the wait.
  Outcome render(const QStringList& args, const std::function<void(QProcess&)>& whileRunning = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this variable the tool uses the real rendering service.
    env.remove(QStringLiteral("VIMMERLY_VIDEO_CREATOR"));  // the real service beside the tool
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    p.setProcessEnvironment(env);
    // The tool starts its own process group, so a signal sent to that group reaches the tool and
    // the processes it starts, but not the test runner.
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start(tool(), args + QStringList{QStringLiteral("--save-folder"), save});
    EXPECT_TRUE(p.waitForStarted());
    if (whileRunning) whileRunning(p);
    // A whileRunning that already waited the process out leaves nothing to wait for.
    EXPECT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(240000));
    Outcome o;
    o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
  }

  // Paths only, hidden ones included, so a leftover temporary folder under save shows up.
  QStringList filesBelow(const QString& dir) const {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
  }

  QString media, save, sound;
};

TEST_F(RenderEndToEnd, MakesMoviesThatFfprobeReads) {
  struct Case {
    const char* name;
    QStringList extra;
    bool audio;
    // Three photos at 0.5 s make 1.5 s; the fitted case's range 0.5-2.6 makes 2.1 s.
    double seconds;  // the movie's length
  };
  const Case cases[] = {
      {"picture only", {"--seconds-per-photo", "0.5"}, false, 1.5},
      {"with a soundtrack", {"--seconds-per-photo", "0.5", "--soundtrack", "SOUND"}, true, 1.5},
      {"fitted to a soundtrack range", {"--fit-to-soundtrack", "--soundtrack", "SOUND@0.5-2.6", "--codec", "h264"},
       true, 2.1},
  };
  const QStringList photos = writePhotos(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList extra = c.extra;
    extra.replaceInStrings(QStringLiteral("SOUND"), sound);
    const Outcome o = render(photos + extra + QStringList{QStringLiteral("--quality"), QStringLiteral("240")});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    ASSERT_FALSE(o.out.isEmpty());
    const QString movie = o.out.last();
    // The movie goes straight into the save folder, not into a subfolder.
    EXPECT_EQ(QFileInfo(movie).absolutePath(), save);
    EXPECT_TRUE(QFileInfo(movie).fileName().endsWith(QLatin1String(".mov")));
    double duration = 0;
    const auto streams = probe(movie, &duration);
    ASSERT_TRUE(streams.contains(QStringLiteral("video")));
    EXPECT_EQ(streams.contains(QStringLiteral("audio")), c.audio);
    EXPECT_NEAR(duration, c.seconds, 0.25);
    // The tool reports its rendering stage with the application's localized title, followed by a
    // bracket starting with png.
    EXPECT_TRUE(o.err.contains(QStringLiteral("progress: %1 [png")
                                   .arg(platform::localizedString(QStringLiteral("VideoCreationTitleRenderingVideo")))))
        << o.err.toStdString();
  }
}

TEST_F(RenderEndToEnd, SoundtrackArgumentsMeanWhatTheUserMeant) {
  // A file name may hold an "@"; a range must lie within its 3 s file; a
  // file without sound is refused before any work starts, with its name.
  const QString atSound = QDir(media).filePath(QStringLiteral("live @ home.m4a"));
  ASSERT_TRUE(QFile::copy(sound, atSound));
  const QString text = QDir(media).filePath(QStringLiteral("notes.mp3"));
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a song, just a few words\n");
  }
  struct Case {
    const char* name;
    QString soundtrack;
    int status;
    double audioSeconds;     // of music heard, when made
    const char* errorText;  // when refused
  };
  // Two photos at 2 s give a 4 s movie; the range 1-2.5 gives 1.5 s of music, and the whole file
  // gives 3.0 s.
  const Case cases[] = {
      {"name with an at sign", atSound, 0, 3.0, ""},
      {"name with an at sign and a range", atSound + QStringLiteral("@1-2.5"), 0, 1.5, ""},
      {"range past the file's end", sound + QStringLiteral("@1-20"), 1, 0, "within the file's 3.0"},
      {"range starting after the end", sound + QStringLiteral("@10-20"), 1, 0, "within the file's 3.0"},
      {"text named like a song", text, 1, 0, "notes.mp3: the file has no sound"},
  };
  const QStringList photos = writePhotos(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList before = filesBelow(save);
    const Outcome o = render(photos + QStringList{QStringLiteral("--soundtrack"), c.soundtrack,
                                                  QStringLiteral("--seconds-per-photo"), QStringLiteral("2"),
                                                  QStringLiteral("--quality"), QStringLiteral("240")});
    EXPECT_EQ(o.status, c.status) << o.err.toStdString();
    if (c.status != 0) {
      EXPECT_TRUE(o.err.contains(QLatin1String(c.errorText))) << o.err.toStdString();
      // A refused run must leave the save folder exactly as it was.
      EXPECT_EQ(filesBelow(save), before);
      continue;
    }
    ASSERT_FALSE(o.out.isEmpty());
    double duration = 0;
    const auto streams = probe(o.out.last(), &duration);
    ASSERT_TRUE(streams.contains(QStringLiteral("audio")));
    // The sound lasts the movie's 4 s: the music, then silence.
    EXPECT_NEAR(streams.value(QStringLiteral("audio")).value(QStringLiteral("duration")).toString().toDouble(),
                4.0, 0.1);
    const double window = 0.25;
    // heard is the end of the last 0.25 s window louder than 0.01. For 3 s of music, window k = 11
    // is the last loud one, so heard is (11 + 1) × 0.25 = 3.0.
    const QList<double> levels = testenv::rmsWindows(o.out.last(), window);
    double heard = 0;
    for (qsizetype k = 0; k < levels.size(); ++k)
      if (levels[k] > 0.01) heard = (k + 1) * window;
    EXPECT_NEAR(heard, c.audioSeconds, window);
  }
}

TEST_F(RenderEndToEnd, InterruptedRunLeavesNothingBehind) {
  // Sixty photos at 1080 with --loop make a run long enough to be interrupted while it renders.
  const QStringList photos = writePhotos(60);
  const Outcome o = render(photos + QStringList{QStringLiteral("--soundtrack"), sound, QStringLiteral("--quality"),
                                                QStringLiteral("1080"), QStringLiteral("--loop")},
                           [](QProcess& p) {
                             QByteArray err;
                             // peek leaves the bytes in the buffer, so render still returns all of
                             // stderr in err. The loop ends once the rendering title appears, or
                             // when 60 s pass with no new data.
                             p.setReadChannel(QProcess::StandardError);
                             const QByteArray rendering =
                                 platform::localizedString(QStringLiteral("VideoCreationTitleRenderingVideo")).toUtf8();
                             while (!err.contains(rendering) && p.waitForReadyRead(60000))
                               err += p.peek(1 << 20);
                             // Never kill(0): a pid of 0 (the tool already gone) would be our own group.
                             if (p.processId() > 0) ::kill(-pid_t(p.processId()), SIGINT);
                           });
  // An interrupted run exits with 2, prints no movie path and leaves no file below save.
  EXPECT_EQ(o.status, 2) << o.err.toStdString();
  EXPECT_TRUE(o.out.isEmpty());
  EXPECT_TRUE(filesBelow(save).isEmpty()) << filesBelow(save).join(' ').toStdString();
}

TEST_F(RenderEndToEnd, ProjectSettingsAndTheOptionsThatOverrideThem) {
  QVSCurrentDocument document;
  for (const QString& p : writePhotos(3)) {
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(p);
    photo->setTitle(QFileInfo(p).fileName());
    // Each photo's pixel size is read from the file and stored in the project.
    photo->setSize(QVSTalloryCommons::sizeOfImageAtURL(p));
    document.photos() << photo;
  }
  document.setDurationPerPhoto(0.5);
  document.setQuality(240);
  // The project is saved as a package; the tool names its movie after it.
  const QString package = QDir(media).filePath(QStringLiteral("Trip.vimmerly"));
  platform::Error error;
  ASSERT_TRUE(document.saveAtURL(package, &error)) << error.text().toStdString();

  struct Case {
    const char* name;
    QStringList extra;
    QString movie;
    double seconds;
    int height;
  };
  const Case cases[] = {
      {"the project's own settings", {}, "Trip.mov", 1.5, 240},
      {"options override them", {"--seconds-per-photo", "1", "--quality", "360"}, "Trip-2.mov", 3.0, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = render(QStringList{QStringLiteral("--project"), package} + c.extra);
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_EQ(o.out.last(), QDir(save).filePath(c.movie));
    double duration = 0;
    const auto streams = probe(o.out.last(), &duration);
    EXPECT_NEAR(duration, c.seconds, 0.25);
    // The video stream's height matches the quality setting or option.
    EXPECT_EQ(streams.value(QStringLiteral("video")).value(QStringLiteral("height")).toInt(), c.height);
  }
}

}  // namespace
