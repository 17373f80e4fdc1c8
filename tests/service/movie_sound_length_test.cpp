// The sound of a finished movie lasts exactly as long as its pictures, made by
// the real service as a second process and read back with ffprobe: music
// shorter than the movie is followed by silence to its end (players that end
// a movie with its sound would otherwise cut the last photo short), and a
// photo left out shortens the sound with the movie, its fade-out ending with
// the last photo shown. A movie without soundtracks has no sound at all.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <cmath>

#include "tests/support/movie_probe.h"
#include "tests/support/service_connection.h"
#include "tests/support/test_environment.h"

using namespace servicetest;
namespace ipc = platform::ipc;

namespace {

constexpr double kSecondsPerPhoto = 2;
constexpr double kMusicDb = -6;
// One AAC frame: how far a sound's end can stand from a given time.
constexpr double kAudioFrame = 1024.0 / 44100;

struct SoundCase {
  const char* name;
  const char* codec;
  double music;            // seconds of soundtrack, 0 for none
  bool withDamagedPhoto;   // the second of three photos holds no picture
  double expectedLength;   // of the movie made
  QList<testenv::LevelSegment> expectedLevels;
};
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

const double kPeak = std::pow(10.0, kMusicDb / 20.0);

class MovieSound : public testing::TestWithParam<SoundCase> {};

TEST_P(MovieSound, LastsAsLongAsThePictures) {
  const SoundCase& c = GetParam();
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  const QString save = testenv::makeTempDir(QStringLiteral("save"));
  const QString temporary = QDir(save).filePath(QStringLiteral(".QVSVimmerlyTemporaryFiles"));
  QDir().mkpath(temporary);

  ServiceRunScript run;
  run.service = realService();
  run.timeoutMs = 300000;  // a bound for a run that hangs on a loaded machine
  ipc::CreateRequest& r = run.request;
  for (int i = 0; i < 3; ++i) {
    const QString path = QDir(media).filePath(QStringLiteral("p%1.png").arg(i));
    if (i == 1 && c.withDamagedPhoto) {
      // Looks like a PNG, passes every check before the run, decodes to nothing.
      QFile broken(path);
      ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
      broken.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x'));
    } else {
      QImage image(160, 120, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 100, 200, 220));
      ASSERT_TRUE(image.save(path));
    }
    r.photos << photoObject(path);
  }
  if (c.music > 0) {
    const QString song = QDir(media).filePath(QStringLiteral("song.m4a"));
    ASSERT_TRUE(testenv::makeTone(song, c.music, 440, kMusicDb));
    r.soundtracks = {soundtrackObject(song)};
    r.totalSoundtrackDuration = c.music;
  }
  // What the application sends: every photo counted.
  r.totalVideoDuration = 3 * kSecondsPerPhoto;
  r.durationPerPhoto = kSecondsPerPhoto;
  r.desiredCodec = QString::fromLatin1(c.codec);
  r.quality = 240;
  r.saveURL = platform::createBookmark(save);
  r.temporaryURL = platform::createBookmark(temporary);

  ipc::VideoCreationClient client;
  const RunResult result = run.go(client);
  ASSERT_TRUE(result.reply) << (result.interrupted ? result.interrupted->text().toStdString() : "timed out");
  ASSERT_FALSE(result.reply->error) << result.reply->error->text().toStdString();
  EXPECT_EQ(result.reply->photosNotShown.size(), c.withDamagedPhoto ? 1 : 0);

  const QJsonObject probed = testenv::ffprobe(result.movie);
  const QList<QJsonObject> videos = testenv::probeStreams(probed, QStringLiteral("video"));
  const QList<QJsonObject> audios = testenv::probeStreams(probed, QStringLiteral("audio"));
  ASSERT_EQ(videos.size(), 1);
  const double pictures = testenv::probeNumber(videos[0], QStringLiteral("duration"));
  EXPECT_NEAR(pictures, c.expectedLength, 1e-3);
  if (c.music == 0) {
    EXPECT_TRUE(audios.isEmpty());
    return;
  }
  ASSERT_EQ(audios.size(), 1);
  EXPECT_NEAR(testenv::probeNumber(audios[0], QStringLiteral("start_time")), 0.0, 1e-6);
  EXPECT_NEAR(testenv::probeNumber(audios[0], QStringLiteral("duration")), pictures, kAudioFrame);
  testenv::expectLevelsFollow(result.movie, c.expectedLevels, c.expectedLength);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MovieSound,
    testing::Values(
        // Music of 3 s under 6 s of photos: heard whole, then silence.
        SoundCase{"h264ShortMusic", "h264", 3, false, 6, {{0, 3, kPeak}, {3, 6, 0}}},
        SoundCase{"jpegShortMusic", "jpeg", 3, false, 6, {{0, 3, kPeak}, {3, 6, 0}}},
        // Longer music: cut at the movie's end, fading out over its last 5 s.
        SoundCase{"h264LongMusic", "h264", 10, false, 6, {{0, 1, kPeak}, {1, 6, kPeak, 1, 0}}},
        // One photo left out: 4 s of movie, the fade over all of it.
        SoundCase{"h264LongMusicPhotoLeftOut", "h264", 10, true, 4, {{0, 4, kPeak, 1, 0}}},
        SoundCase{"jpegLongMusicPhotoLeftOut", "jpeg", 10, true, 4, {{0, 4, kPeak, 1, 0}}},
        SoundCase{"jpegShortMusicPhotoLeftOut", "jpeg", 3, true, 4, {{0, 3, kPeak}, {3, 4, 0}}},
        // No soundtrack, no sound track.
        SoundCase{"h264NoMusic", "h264", 0, false, 6, {}},
        SoundCase{"jpegNoMusicPhotoLeftOut", "jpeg", 0, true, 4, {}}),
    [](const testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

}  // namespace
