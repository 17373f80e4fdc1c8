// Whole movies made by the real rendering service, driven by vimmerly-render
// as a second process, and inspected with ffprobe and ffmpeg: the container,
// the streams, and which soundtrack is heard when, recognised by loudness.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <cmath>
#include <csignal>

#include "platform/strings/localized_strings.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

QString tool() { return testenv::binaryPath(QStringLiteral("tools/render/vimmerly-render")); }
QString realService() { return testenv::binaryPath(QStringLiteral("service/vimmerly-video-creator")); }
QString scriptedService() {
  return testenv::binaryPath(QStringLiteral("service/vimmerly-video-creator-fake-stages"));
}

double peakOf(double db) { return std::pow(10.0, db / 20.0); }

struct Outcome {
  int status = -1;
  QString movie;  // the last line of stdout
  QString err;
};

// Sounds of distinct loudness, made on first use.
QString sound(const QString& name) {
  static const QString dir = testenv::makeTempDir(QStringLiteral("sounds"));
  const QString file = dir + "/" + name;
  if (QFileInfo::exists(file)) return file;
  struct Tone {
    const char* name;
    double seconds, db;
  };
  static const Tone tones[] = {{"loud8.wav", 8, -6},  {"loud4.wav", 4, -6},  {"quiet3.mp3", 3, -20},
                               {"middle5.wav", 5, -12}, {"soft3.m4a", 3, -9}};
  for (const Tone& t : tones) {
    if (name == t.name) {
      EXPECT_TRUE(testenv::makeTone(file, t.seconds, 440, t.db));
    }
  }
  if (name == "stepped6.wav") {
    // 0.1 peak, but 0.5 from 2 s to 4 s.
    EXPECT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i",
                                 "aevalsrc=if(between(t\\,2\\,4)\\,0.5\\,0.1)*sin(2*PI*440*t):s=44100:d=6",
                                 "-ac", "2", file}));
  }
  return file;
}

class MovieRender : public testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo(tool()).isExecutable()) GTEST_SKIP() << "vimmerly-render is not built here";
    save = testenv::makeTempDir(QStringLiteral("save"));
    temporary = testenv::makeTempDir(QStringLiteral("tmp"));
    const QString media = testenv::makeTempDir(QStringLiteral("photos"));
    for (int i = 0; i < 13; ++i) {
      QImage image(64 + 8 * (i % 3), 48, QImage::Format_RGB32);
      image.fill(QColor::fromHsv((i * 37) % 360, 180, 200));
      const QString p = QDir(media).filePath(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')));
      ASSERT_TRUE(image.save(p));
      photos << p;
    }
  }

  // Renders count photos at one second each, with extra arguments.
  Outcome render(int count, const QStringList& args, const QString& service = realService(),
                 const QString& stages = QString(), const char* interruptAt = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VIMMERLY_VIDEO_CREATOR"), service);
    env.insert(QStringLiteral("VIMMERLY_FAKE_STAGES"), stages);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    p.setProcessEnvironment(env);
    QStringList all = photos.mid(0, count);
    all << "--seconds-per-photo" << "1" << "--quality" << "240" << "--save-folder" << save
        << "--temporary-folder" << temporary;
    all << args;
    p.start(tool(), all);
    EXPECT_TRUE(p.waitForStarted());
    if (interruptAt) {
      // The tool's progress lines carry the stage's text.
      const QByteArray stage = platform::localizedString(QString::fromLatin1(interruptAt)).toUtf8();
      QByteArray err;
      p.setReadChannel(QProcess::StandardError);
      while (!err.contains(stage) && p.waitForReadyRead(30000)) err = p.peek(1 << 24);
      EXPECT_TRUE(err.contains(stage));
      // Only while it runs: a pid of 0 would signal this test's own group.
      if (const qint64 pid = p.processId(); pid > 0) ::kill(pid_t(pid), SIGINT);
    }
    EXPECT_TRUE(p.waitForFinished(120000));
    Outcome o;
    o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (!out.isEmpty()) o.movie = out.last();
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
  }

  QStringList filesIn(const QString& dir) const {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
    return out;
  }

  QStringList photos;
  QString save, temporary;
};

// A stretch of expected sound: its peak level and a linear gain across it.
using Segment = testenv::LevelSegment;

struct MovieCase {
  const char* name;
  const char* codec;  // as given to vimmerly-render
  int seconds;        // photos, one second each: the movie's length
  QStringList args;   // soundtracks and --loop
  double soundLength; // 0: no sound, a QuickTime movie
  QList<Segment> sound;
};
void PrintTo(const MovieCase& c, std::ostream* os) { *os << c.name; }

class MovieTable : public MovieRender, public testing::WithParamInterface<MovieCase> {};

TEST_P(MovieTable, MakesTheMovieWithTheRightStreamsAndSound) {
  const MovieCase& c = GetParam();
  QStringList args{"--codec", c.codec};
  for (const QString& a : c.args) {
    if (a.startsWith("--")) {
      args << a;
      continue;
    }
    const qsizetype at = a.indexOf('@');
    args << "--soundtrack" << (at < 0 ? sound(a) : sound(a.left(at)) + a.mid(at));
  }
  const Outcome o = render(c.seconds, args);
  ASSERT_EQ(o.status, 0) << o.err.toStdString();
  ASSERT_EQ(QFileInfo(o.movie).absolutePath(), save);
  EXPECT_TRUE(o.movie.endsWith(".mov"));
  EXPECT_EQ(filesIn(save), QStringList{QFileInfo(o.movie).fileName()});

  const QJsonObject probed = testenv::ffprobe(o.movie);
  const QString brand = probed.value("format").toObject().value("tags").toObject().value("major_brand").toString();
  const auto videos = testenv::probeStreams(probed, "video");
  const auto audios = testenv::probeStreams(probed, "audio");
  ASSERT_EQ(videos.size(), 1);
  EXPECT_EQ(videos[0].value("codec_name").toString(), QString(c.codec) == "h264" ? "h264" : "mjpeg");
  EXPECT_DOUBLE_EQ(testenv::probeNumber(videos[0], "start_time"), 0.0);
  EXPECT_NEAR(testenv::probeNumber(videos[0], "duration"), c.seconds, 0.05);

  if (c.soundLength == 0) {
    // Without soundtracks the writer's QuickTime movie is the movie.
    EXPECT_EQ(brand, "qt  ");
    EXPECT_TRUE(audios.isEmpty());
    return;
  }
  EXPECT_NE(brand, "qt  ");
  EXPECT_EQ(brand, "isom");
  ASSERT_EQ(audios.size(), 1);
  EXPECT_EQ(audios[0].value("codec_name").toString(), "aac");
  EXPECT_DOUBLE_EQ(testenv::probeNumber(audios[0], "start_time"), 0.0);
  EXPECT_NEAR(testenv::probeNumber(audios[0], "duration"), c.soundLength, 1024.0 / 44100);

  testenv::expectLevelsFollow(o.movie, c.sound, c.soundLength);
}

const double kLoud = peakOf(-6), kQuiet = peakOf(-20), kSoft = peakOf(-9);

INSTANTIATE_TEST_SUITE_P(
    Cases, MovieTable,
    testing::Values(
        // Both codecs, with a sound longer than the movie (cut at 6 s, flat,
        // then falling to silence over the last 5 s) and without sound.
        MovieCase{"h264WithSound", "h264", 6, {"loud8.wav"}, 6, {{0, 1, kLoud}, {1, 6, kLoud, 1, 0}}},
        MovieCase{"jpegWithSound", "jpeg", 6, {"loud8.wav"}, 6, {{0, 1, kLoud}, {1, 6, kLoud, 1, 0}}},
        MovieCase{"h264WithoutSound", "h264", 6, {}, 0, {}},
        MovieCase{"jpegWithoutSound", "jpeg", 6, {}, 0, {}},
        // Sound shorter than the movie plays whole, unfaded, and silence
        // follows it to the movie's end.
        MovieCase{"soundShorterThanTheMovie", "h264", 6, {"soft3.m4a"}, 6, {{0, 3, kSoft}, {3, 6, 0}}},
        // In order; the third is past what the movie needs and is dropped.
        MovieCase{"tracksInOrderSurplusDropped",
                  "jpeg", 10, {"loud4.wav", "quiet3.mp3", "middle5.wav"}, 10,
                  {{0, 4, kLoud}, {4, 7, kQuiet}, {7, 10, 0}}},
        // A selection plays from its own start (2 s to 4 s is the loud part).
        MovieCase{"selectionFromItsStart",
                  "jpeg", 9, {"stepped6.wav@2-4", "quiet3.mp3"}, 9,
                  {{0, 2, 0.5}, {2, 5, kQuiet}, {5, 9, 0}}},
        // Looping repeats the list until the movie is no more than 5 s longer.
        MovieCase{"loopRepeatsTheList",
                  "jpeg", 13, {"--loop", "loud4.wav", "quiet3.mp3"}, 13,
                  {{0, 4, kLoud}, {4, 7, kQuiet}, {7, 11, kLoud}, {11, 13, 0}}}),
    [](const testing::TestParamInfo<MovieCase>& info) { return std::string(info.param.name); });

// The cancel arrives while the final movie is being written; the combination
// is slowed (each progress report held 50 ms) so the cancel is sure to land
// in the middle of it.
TEST_F(MovieRender, CancelDuringTheFinalExportLeavesNoPartialMovie) {
  const Outcome o = render(6, {"--codec", "jpeg", "--soundtrack", sound("loud8.wav")}, scriptedService(),
                           "soundtrack=real;video=real;combine=slow", "VideoCreationWritingFinalVideo");
  EXPECT_EQ(o.status, 2) << o.err.toStdString();
  EXPECT_TRUE(o.err.contains("vimmerly-render: cancelled"));
  EXPECT_TRUE(o.movie.isEmpty());
  EXPECT_TRUE(filesIn(save).isEmpty()) << filesIn(save).join(", ").toStdString();
}

}  // namespace
