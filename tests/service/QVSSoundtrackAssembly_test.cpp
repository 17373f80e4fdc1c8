// Soundtrack assembly on real audio files: which soundtracks are heard, in
// which order and for how long, and how the sound ends. Every fixture has a
// loudness of its own, so each soundtrack can be recognised in the result by
// measuring its level with ffmpeg.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <cmath>

#include "platform/log/log.h"
#include "service/QVSSoundtrackAssembly.h"
#include "tests/support/fake_renderer_context.h"
#include "tests/support/movie_probe.h"

namespace {

double peakOf(double db) { return std::pow(10.0, db / 20.0); }

// Fixtures shared by every case: tones of distinct level, and two files whose
// level changes part-way so that the part that plays can be told apart.
struct Fixture {
  const char* name;
  double seconds;
  double levelDb;
};
const Fixture kFixtures[] = {
    {"loud4.wav", 4, -6}, {"quiet3.mp3", 3, -20}, {"middle5.wav", 5, -12},
    {"six6.wav", 6, -9},  {"long12.m4a", 12, -6}, {"four4.wav", 4, -9},
};

// 0.1 peak before 2 s, 0.5 peak from 2 s to 4 s, 0.1 peak after.
const char* kSteppedExpression = "if(between(t\\,2\\,4)\\,0.5\\,0.1)*sin(2*PI*440*t)";

class Assembly : public testing::Test {
 public:
  // The fixture's path, made on first use (each test runs in its own process,
  // so only what a test needs is made).
  static QString path(const QString& name) {
    static const QString dir = testenv::makeTempDir("fixtures");
    const QString file = dir + "/" + name;
    if (QFileInfo::exists(file)) return file;
    if (name == "stepped6.wav") {
      EXPECT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i",
                                   QString("aevalsrc=%1:s=44100:d=6").arg(kSteppedExpression), "-ac",
                                   "2", file}));
    }
    for (const Fixture& f : kFixtures) {
      if (name == f.name) {
        EXPECT_TRUE(testenv::makeTone(file, f.seconds, 440, f.levelDb));
      }
    }
    return file;
  }
};

// A stretch of the expected sound: its peak level and a linear gain across it.
using Segment = testenv::LevelSegment;

struct Track {
  const char* file;
  QVSSoundtrackSelection selection;
  double duration;
};

struct AssemblyCase {
  const char* name;
  QList<Track> tracks;
  double movie;
  bool loop;
  double expectedLength;
  QList<Segment> expected;
};
void PrintTo(const AssemblyCase& c, std::ostream* os) { *os << c.name; }

class AssemblyTable : public Assembly, public testing::WithParamInterface<AssemblyCase> {};

const QVSSoundtrackSelection kWhole = QVSSoundtrackSelectionWholeTrack;
const QVSSoundtrackSelection kNone = QVSSoundtrackSelectionNone;

TEST_P(AssemblyTable, PlaysTheChosenSoundtracksBackToBack) {
  const AssemblyCase& c = GetParam();
  testenv::FakeRendererContext context;
  QList<QVSAssemblyTrack> tracks;
  double total = 0;
  for (const Track& t : c.tracks) {
    tracks << QVSAssemblyTrack{path(t.file), t.selection, t.duration};
    total += t.duration;
  }

  platform::Error error;
  const QString sound = finishedSoundtrackWithTracks(context, tracks, c.movie, total, c.loop, &error);
  ASSERT_FALSE(sound.isEmpty()) << error.text().toStdString();
  EXPECT_EQ(QFileInfo(sound).fileName(), "vimmerlyFinishedAudio.m4a");
  EXPECT_EQ(QFileInfo(sound).dir().absolutePath(), QFileInfo(sound).absolutePath());
  EXPECT_EQ(QFileInfo(QFileInfo(sound).absolutePath()).absolutePath(), context.temporaryURL());

  const QJsonObject probed = testenv::ffprobe(sound);
  const auto audios = testenv::probeStreams(probed, "audio");
  ASSERT_EQ(audios.size(), 1);
  EXPECT_EQ(audios[0].value("codec_name").toString(), "aac");
  EXPECT_DOUBLE_EQ(testenv::probeNumber(audios[0], "start_time"), 0.0);
  EXPECT_NEAR(testenv::probeNumber(audios[0], "duration"), c.expectedLength, 1024.0 / 44100);

  // Compare the level of every quarter second that lies well inside one
  // expected stretch.
  testenv::expectLevelsFollow(sound, c.expected, c.expectedLength);

  // Only the result is left in the temporary folder; the conversions are gone.
  QStringList files;
  QDirIterator it(context.temporaryURL(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  EXPECT_EQ(files, QStringList{sound});

  const QStringList titles = context.titles();
  ASSERT_GE(titles.size(), 2);
  EXPECT_EQ(titles[0], "VideoCreationTitleCalculatingSoundtrackDuration");
  for (qsizetype i = 1; i < titles.size(); ++i) EXPECT_EQ(titles[i], "VideoCreationTitleConvertingAndTrimmingAssets");
  for (const auto& r : context.reports()) EXPECT_EQ(r.image.fileType, "m4a");
}

const double kLoud = peakOf(-6), kQuiet = peakOf(-20), kMiddle = peakOf(-12), kSoft = peakOf(-9);

INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblyTable,
    testing::Values(
        // Shorter than the movie: played whole, in order, not faded, and
        // silence after it to the movie's end.
        AssemblyCase{"inOrderShorterThanTheMovie",
                     {{"loud4.wav", kWhole, 4}, {"quiet3.mp3", kNone, 3}},
                     10, false, 10,
                     {{0, 4, kLoud}, {4, 7, kQuiet}, {7, 10, 0}}},
        // The 5 s soundtrack is not needed: 7 s is within 5 s of the movie.
        AssemblyCase{"trackPastTheMovieDropped",
                     {{"loud4.wav", kWhole, 4}, {"quiet3.mp3", kWhole, 3}, {"middle5.wav", kWhole, 5}},
                     10, false, 10,
                     {{0, 4, kLoud}, {4, 7, kQuiet}, {7, 10, 0}}},
        // A selection plays from its own start: 2 s to 4 s is the loud part.
        AssemblyCase{"selectionPlayedFromItsStart",
                     {{"stepped6.wav", {2, 4, 2}, 2}, {"quiet3.mp3", kWhole, 3}},
                     9, false, 9,
                     {{0, 2, 0.5}, {2, 5, kQuiet}, {5, 9, 0}}},
        // One file twice with different selections: each plays its own range.
        AssemblyCase{"sameFileTwoSelections",
                     {{"stepped6.wav", {0, 2, 2}, 2}, {"stepped6.wav", {2, 4, 2}, 2}},
                     8, false, 8,
                     {{0, 2, 0.1}, {2, 4, 0.5}, {4, 8, 0}}},
        // Longer than the movie: cut at its length; flat, then falling to
        // silence over the last 5 s.
        AssemblyCase{"fadeAndCut",
                     {{"long12.m4a", kWhole, 12}},
                     8, false, 8,
                     {{0, 3, kLoud}, {3, 8, kLoud, 1, 0}}},
        // Looping repeats the list until the movie is covered, then fades.
        AssemblyCase{"loopRepeatsUntilTheMovieEnds",
                     {{"six6.wav", kWhole, 6}},
                     12, true, 12,
                     {{0, 7, kSoft}, {7, 12, kSoft, 1, 0}}},
        AssemblyCase{"loopRepeatsTheWholeList",
                     {{"loud4.wav", kWhole, 4}, {"quiet3.mp3", kWhole, 3}},
                     13, true, 13,
                     {{0, 4, kLoud}, {4, 7, kQuiet}, {7, 11, kLoud}, {11, 13, 0}}},
        // Exactly the movie's length: only the last soundtrack fades, from
        // the gain it has reached at its start (2 s into the fade).
        AssemblyCase{"onlyTheLastTrackFades",
                     {{"loud4.wav", kWhole, 4}, {"quiet3.mp3", kWhole, 3}},
                     7, false, 7,
                     {{0, 4, kLoud}, {4, 7, kQuiet, 0.6, 0}}},
        // A movie shorter than the fade fades throughout.
        AssemblyCase{"shortMovieFadesThroughout",
                     {{"four4.wav", kWhole, 4}},
                     4, false, 4,
                     {{0, 4, kSoft, 1, 0}}},
        // A movie of 5 s or less under a longer soundtrack still gets sound.
        AssemblyCase{"veryShortMovie",
                     {{"middle5.wav", kWhole, 5}},
                     3, false, 3,
                     {{0, 3, kMiddle, 1, 0}}}),
    [](const testing::TestParamInfo<AssemblyCase>& info) { return std::string(info.param.name); });

TEST_F(Assembly, NoSoundtracksGiveNothingAndReportNothing) {
  testenv::FakeRendererContext context;
  platform::Error error;
  EXPECT_TRUE(finishedSoundtrackWithTracks(context, {}, 10, 0, true, &error).isEmpty());
  EXPECT_FALSE(error.isSet());
  EXPECT_TRUE(context.reports().isEmpty());
}

TEST_F(Assembly, UnreadableSoundtrackFailsWithItsErrorAndLeavesNothing) {
  testenv::FakeRendererContext context;
  const QString broken = context.temporaryURL() + "/../broken.mp3";
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3000, '\x42'));
  }
  platform::LogCapture log;
  platform::Error error;
  const QString sound = finishedSoundtrackWithTracks(
      context, {{path("loud4.wav"), kWhole, 4}, {broken, kWhole, 4}}, 10, 8, false, &error);
  EXPECT_TRUE(sound.isEmpty());
  EXPECT_TRUE(error.isSet());
  EXPECT_TRUE(error.text().contains("broken.mp3")) << error.text().toStdString();
  EXPECT_TRUE(log.containsText("trimmedconvertedurl == nil"));
  QDirIterator it(context.temporaryURL(), QDir::Files, QDirIterator::Subdirectories);
  EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

// The mean level of a stretch of a file above a frequency, in dB, as
// ffmpeg's volumedetect measures it; -100 when nothing is heard.
double levelAbove(const QString& file, int hertz, double from, double seconds) {
  QByteArray err;
  testenv::ffmpeg({"-v", "info", "-nostats", "-ss", QString::number(from), "-t", QString::number(seconds), "-i",
                   file, "-af", QString("highpass=f=%1,volumedetect").arg(hertz), "-f", "null", "-"},
                  nullptr, &err);
  const QString text = QString::fromUtf8(err);
  const qsizetype at = text.indexOf("mean_volume: ");
  if (at < 0) return -100;
  return text.mid(at + 13).section(' ', 0, 0).toDouble();
}

TEST_F(Assembly, KeepsTheTrebleOfEverySoundtrackWhateverTheFirstOnesRate) {
  // A telephone-quality memo first, then music with a 6 kHz tone, which a
  // sound made at the memo's 8 kHz rate cannot hold.
  testenv::FakeRendererContext context;
  const QString dir = testenv::makeTempDir("rates");
  const QString memo = dir + "/memo8k.wav", music = dir + "/music.wav";
  ASSERT_TRUE(testenv::makeTone(memo, 2, 440, -9, 8000, 1));
  ASSERT_TRUE(testenv::makeTone(music, 2, 6000, -9, 44100, 2));
  platform::Error error;
  const QString sound =
      finishedSoundtrackWithTracks(context, {{memo, kWhole, 2}, {music, kWhole, 2}}, 10, 4, false, &error);
  ASSERT_FALSE(sound.isEmpty()) << error.text().toStdString();
  const auto audios = testenv::probeStreams(testenv::ffprobe(sound), "audio");
  ASSERT_EQ(audios.size(), 1);
  EXPECT_EQ(audios[0].value("sample_rate").toString(), "44100");
  EXPECT_NEAR(testenv::probeNumber(audios[0], "duration"), 10.0, 1024.0 / 8000);  // silence after 4 s
  EXPECT_GT(levelAbove(sound, 4500, 2.3, 1.4), -20);  // a -9 dB peak tone: about -12 dB mean
  EXPECT_LT(levelAbove(sound, 4500, 0.3, 1.4), -40);  // the memo's 440 Hz has nothing up there
}

struct CancelCase {
  const char* name;
  const char* title;  // cancel when this report arrives
  bool determinate;   // ... and only a progress report (total 1) of it
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class AssemblyCancel : public Assembly, public testing::WithParamInterface<CancelCase> {};

TEST_P(AssemblyCancel, StopsWithoutErrorAndLeavesNoFiles) {
  const CancelCase& c = GetParam();
  testenv::FakeRendererContext context;
  context.onReport = [&](const QVSProgressReport& r) {
    if (r.title == c.title && (!c.determinate || r.total == 1.0)) context.setCancelled();
  };
  platform::Error error;
  const QString sound = finishedSoundtrackWithTracks(
      context, {{path("long12.m4a"), kWhole, 12}, {path("loud4.wav"), kWhole, 4}}, 14, 16, false, &error);
  EXPECT_TRUE(sound.isEmpty());
  EXPECT_FALSE(error.isSet()) << error.text().toStdString();
  QDirIterator it(context.temporaryURL(), QDir::Files, QDirIterator::Subdirectories);
  EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblyCancel,
    testing::Values(CancelCase{"beforeConverting", "VideoCreationTitleCalculatingSoundtrackDuration", false},
                    CancelCase{"whileConverting", "VideoCreationTitleConvertingAndTrimmingAssets", false},
                    CancelCase{"whileWriting", "VideoCreationTitleConvertingAndTrimmingAssets", true}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

}  // namespace
