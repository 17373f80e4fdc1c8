// The sound of a finished movie lasts exactly as long as its pictures, made by
// the real service as a second process and read back with ffprobe: music
// shorter than the movie is followed by silence to its end (players that end
// a movie with its sound would otherwise cut the last photo short), and a
// photo left out shortens the sound with the movie, its fade-out ending with
// the last photo shown. A movie counted to last as long as its music (fitted
// to it) keeps that length when a photo is left out: the others share it. A
// movie without soundtracks has no sound at all.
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

// How the second of the three photos is damaged.
enum class Damage {
  None,
  Header,  // looks like a PNG, holds no picture (refused when the movie's size is found)
  Data,    // a whole PNG header over damaged picture data (refused when its frame is made)
};

struct SoundCase {
  const char* name;
  const char* codec;
  double music;            // seconds of soundtrack, 0 for none
  Damage damage;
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
    if (i == 1 && c.damage == Damage::Header) {
      // Looks like a PNG, passes every check before the run, decodes to nothing.
      QFile broken(path);
      ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
      broken.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x'));
    } else if (i == 1 && c.damage == Damage::Data) {
      QImage image(160, 120, QImage::Format_RGB32);
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y, (x * y) & 255));
      ASSERT_TRUE(image.save(path));
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      QByteArray bytes = file.readAll();
      const qsizetype data = bytes.indexOf("IDAT") + 4;
      ASSERT_TRUE(data >= 4 && data + 64 <= bytes.size());
      for (qsizetype at = data + 8; at < data + 64; ++at) bytes[at] = char(~bytes[at]);
      ASSERT_TRUE(file.seek(0) && file.write(bytes) == bytes.size());
      file.close();
      ASSERT_TRUE(QImage(path).isNull());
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
  EXPECT_EQ(result.reply->photosNotShown.size(), c.damage == Damage::None ? 0 : 1);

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
        SoundCase{"h264ShortMusic", "h264", 3, Damage::None, 6, {{0, 3, kPeak}, {3, 6, 0}}},
        SoundCase{"jpegShortMusic", "jpeg", 3, Damage::None, 6, {{0, 3, kPeak}, {3, 6, 0}}},
        // Longer music: cut at the movie's end, fading out over its last 5 s.
        SoundCase{"h264LongMusic", "h264", 10, Damage::None, 6, {{0, 1, kPeak}, {1, 6, kPeak, 1, 0}}},
        // One photo left out: 4 s of movie, the fade over all of it.
        SoundCase{"h264LongMusicPhotoLeftOut", "h264", 10, Damage::Header, 4, {{0, 4, kPeak, 1, 0}}},
        SoundCase{"jpegLongMusicPhotoLeftOut", "jpeg", 10, Damage::Header, 4, {{0, 4, kPeak, 1, 0}}},
        SoundCase{"jpegLongMusicDataLeftOut", "jpeg", 10, Damage::Data, 4, {{0, 4, kPeak, 1, 0}}},
        SoundCase{"jpegShortMusicPhotoLeftOut", "jpeg", 3, Damage::Header, 4, {{0, 3, kPeak}, {3, 4, 0}}},
        // Photos fitted to 6 s of music: with one left out, the two others
        // share the 6 s, and the music plays to its own end, its fade over
        // its last 5 s (left out when its header or its data is damaged).
        SoundCase{"h264FittedMusicPhotoLeftOut", "h264", 6, Damage::Header, 6, {{0, 1, kPeak}, {1, 6, kPeak, 1, 0}}},
        SoundCase{"jpegFittedMusicDataLeftOut", "jpeg", 6, Damage::Data, 6, {{0, 1, kPeak}, {1, 6, kPeak, 1, 0}}},
        // No soundtrack, no sound track.
        SoundCase{"h264NoMusic", "h264", 0, Damage::None, 6, {}},
        SoundCase{"jpegNoMusicPhotoLeftOut", "jpeg", 0, Damage::Header, 4, {}}),
    [](const testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

}  // namespace
