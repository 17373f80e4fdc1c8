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
#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

#include "platform/media/audio_asset.h"
#include "tests/support/image_fixtures.h"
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
  // The project's fit choice as the request carries it; none: a client
  // that does not send it (the lengths decide).
  std::optional<bool> fitted = std::nullopt;
};
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

const double kPeak = std::pow(10.0, kMusicDb / 20.0);

class MovieSound : public testing::TestWithParam<SoundCase> {};

// A run of the real service: its photos and songs go into `media`, the movie
// into `save`; the request names both folders.
struct RealServiceRun {
  QString media = testenv::makeTempDir(QStringLiteral("media"));
  QString save = testenv::makeTempDir(QStringLiteral("save"));
  ServiceRunScript script;
  RealServiceRun() {
    const QString temporary = QDir(save).filePath(QStringLiteral(".QVSVimmerlyTemporaryFiles"));
    QDir().mkpath(temporary);
    script.service = realService();
    script.timeoutMs = 300000;  // a bound for a run that hangs on a loaded machine
    script.request.quality = 240;
    script.request.saveURL = platform::createBookmark(save);
    script.request.temporaryURL = platform::createBookmark(temporary);
  }
  QString mediaPath(const QString& name) const { return QDir(media).filePath(name); }
};

// When each frame of the movie's picture starts, in seconds, as ffprobe
// reads its packets.
QList<double> frameTimes(const QString& movie) {
  const QJsonObject probed =
      testenv::ffprobe(movie, {QStringLiteral("-show_packets"), QStringLiteral("-select_streams"), QStringLiteral("v:0")});
  QList<double> times;
  for (const QJsonValue& packet : probed.value(QStringLiteral("packets")).toArray())
    times << testenv::probeNumber(packet.toObject(), QStringLiteral("pts_time"));
  std::sort(times.begin(), times.end());
  return times;
}

TEST_P(MovieSound, LastsAsLongAsThePictures) {
  const SoundCase& c = GetParam();
  RealServiceRun run;
  ipc::CreateRequest& r = run.script.request;
  for (int i = 0; i < 3; ++i) {
    const QString path = run.mediaPath(QStringLiteral("p%1.png").arg(i));
    if (i == 1 && c.damage == Damage::Header) {
      // Looks like a PNG, passes every check before the run, decodes to nothing.
      QFile broken(path);
      ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
      broken.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x'));
    } else if (i == 1 && c.damage == Damage::Data) {
      ASSERT_TRUE(testenv::writeDataDamagedPng(path, QSize(160, 120)));
      ASSERT_TRUE(QImage(path).isNull());
    } else {
      QImage image(160, 120, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 100, 200, 220));
      ASSERT_TRUE(image.save(path));
    }
    r.photos << photoObject(path);
  }
  if (c.music > 0) {
    const QString song = run.mediaPath(QStringLiteral("song.m4a"));
    ASSERT_TRUE(testenv::makeTone(song, c.music, 440, kMusicDb));
    r.soundtracks = {soundtrackObject(song)};
    r.totalSoundtrackDuration = c.music;
  }
  // What the application sends: every photo counted.
  r.totalVideoDuration = 3 * kSecondsPerPhoto;
  r.durationPerPhoto = kSecondsPerPhoto;
  r.durationBasedOnSoundtrack = c.fitted;
  r.desiredCodec = QString::fromLatin1(c.codec);

  ipc::VideoCreationClient client;
  const RunResult result = run.script.go(client);
  ASSERT_TRUE(result.reply) << (result.interrupted ? result.interrupted->text().toStdString() : "timed out");
  ASSERT_FALSE(result.reply->error) << result.reply->error->text().toStdString();
  EXPECT_EQ(result.reply->photosNotShown.size(), c.damage == Damage::None ? 0 : 1);

  const QJsonObject probed = testenv::ffprobe(result.movie);
  const QList<QJsonObject> videos = testenv::probeStreams(probed, QStringLiteral("video"));
  const QList<QJsonObject> audios = testenv::probeStreams(probed, QStringLiteral("audio"));
  ASSERT_EQ(videos.size(), 1);
  const double pictures = testenv::probeNumber(videos[0], QStringLiteral("duration"));
  EXPECT_NEAR(pictures, c.expectedLength, 1e-3);
  // Every photo shown is on screen for the same time, one after the other.
  const QList<double> times = frameTimes(result.movie);
  const int shown = c.damage == Damage::None ? 3 : 2;
  ASSERT_EQ(times.size(), shown);
  for (int i = 0; i < shown; ++i) EXPECT_NEAR(times[i], i * c.expectedLength / shown, 1e-3) << i;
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
        // The same, the project saying it is fitted.
        SoundCase{"h264FittedSaysSoDataLeftOut", "h264", 6, Damage::Data, 6,
                  {{0, 1, kPeak}, {1, 6, kPeak, 1, 0}}, true},
        SoundCase{"jpegFittedSaysSoHeaderLeftOut", "jpeg", 6, Damage::Header, 6,
                  {{0, 1, kPeak}, {1, 6, kPeak, 1, 0}}, true},
        // Not fitted, its 2 s a photo merely adding up to the music's 6 s:
        // the photos shown keep their 2 s, and the music fades out with the
        // last of them.
        SoundCase{"h264NotFittedLengthsAgreeDataLeftOut", "h264", 6, Damage::Data, 4, {{0, 4, kPeak, 1, 0}},
                  false},
        SoundCase{"jpegNotFittedLengthsAgreeHeaderLeftOut", "jpeg", 6, Damage::Header, 4,
                  {{0, 4, kPeak, 1, 0}}, false},
        // No soundtrack, no sound track.
        SoundCase{"h264NoMusic", "h264", 0, Damage::None, 6, {}},
        SoundCase{"jpegNoMusicPhotoLeftOut", "jpeg", 0, Damage::Header, 4, {}}),
    [](const testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

// A fitted movie's music fades out over its last seconds whatever the format
// of its songs. An MP3 states a little more than it decodes (its frames hold
// the encoder's delay and padding, which the decoder drops): the application
// counts the movie at the stated lengths, so the sound ends some 40 ms before
// the pictures, and still fades out to that end.
struct FadeCase {
  const char* name;
  QList<std::pair<const char*, double>> songs;  // format (extension) and seconds, in play order
};
void PrintTo(const FadeCase& c, std::ostream* os) { *os << c.name; }

class FittedMovieFade : public testing::TestWithParam<FadeCase> {};

TEST_P(FittedMovieFade, EndsFadedWhateverTheFormatOfItsSongs) {
  const FadeCase& c = GetParam();
  RealServiceRun run;
  ipc::CreateRequest& r = run.script.request;
  for (int i = 0; i < 3; ++i) {
    const QString path = run.mediaPath(QStringLiteral("p%1.png").arg(i));
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 100, 200, 220));
    ASSERT_TRUE(image.save(path));
    r.photos << photoObject(path);
  }
  double stated = 0;
  for (qsizetype i = 0; i < c.songs.size(); ++i) {
    const QString song = run.mediaPath(QStringLiteral("song%1.%2").arg(i).arg(QLatin1String(c.songs[i].first)));
    ASSERT_TRUE(testenv::makeTone(song, c.songs[i].second, 440, kMusicDb));
    r.soundtracks << soundtrackObject(song);
    // What the application counts for it: the length the file states.
    const media::AudioAssetPtr asset = media::AudioAsset::open(song, false);
    ASSERT_TRUE(asset && asset->hasAudioTrack());
    stated += asset->duration();
  }
  // Fitted: the photos share the songs' stated length (the request leaves the
  // choice to the lengths, as a client that does not send it).
  r.totalSoundtrackDuration = stated;
  r.totalVideoDuration = stated;
  r.durationPerPhoto = stated / 3;
  r.desiredCodec = QStringLiteral("h264");

  ipc::VideoCreationClient client;
  const RunResult result = run.script.go(client);
  ASSERT_TRUE(result.reply) << (result.interrupted ? result.interrupted->text().toStdString() : "timed out");
  ASSERT_FALSE(result.reply->error) << result.reply->error->text().toStdString();

  const QJsonObject probed = testenv::ffprobe(result.movie);
  const QList<QJsonObject> videos = testenv::probeStreams(probed, QStringLiteral("video"));
  ASSERT_EQ(videos.size(), 1);
  EXPECT_NEAR(testenv::probeNumber(videos[0], QStringLiteral("duration")), stated, 1e-3);
  // The level of the decoded movie's sound, a quarter second at a time:
  // full in its first second, and in its last second (the end of a fade of
  // 5 s, from a fifth of the level to silence) a small part of that.
  const QList<double> levels = testenv::rmsWindows(result.movie, 0.25);
  ASSERT_GE(levels.size(), int(stated / 0.25) - 1);
  const double first = (levels[0] + levels[1] + levels[2] + levels[3]) / 4;
  EXPECT_NEAR(first, kPeak / std::sqrt(2.0), 0.1 * kPeak);
  const int lastSecond = int(std::floor((stated - 1.0) / 0.25)) + 1;
  double last = 0;
  int counted = 0;
  for (int i = lastSecond; i < levels.size(); ++i, ++counted) last += levels[i];
  ASSERT_GT(counted, 0);
  last /= counted;
  std::cout << c.name << ": stated " << stated << " s; level of the first second " << first
            << ", of the last " << last << std::endl;
  EXPECT_LT(last, 0.2 * first);
  // Two seconds before the end the fade is well under way, not yet silent.
  const int before = int(std::floor((stated - 2.5) / 0.25));
  EXPECT_GT(levels[before], 0.3 * first);
  EXPECT_LT(levels[before], 0.7 * first);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FittedMovieFade,
    testing::Values(FadeCase{"mp3", {{"mp3", 12}}},
                    // The last song is not the MP3: the shortfall is the MP3's all the same.
                    FadeCase{"mp3ThenM4a", {{"mp3", 6}, {"m4a", 6}}},
                    FadeCase{"mp3ThenWav", {{"mp3", 6}, {"wav", 6}}},
                    FadeCase{"m4aThenMp3", {{"m4a", 6}, {"mp3", 6}}}),
    [](const testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.name); });

// A fitted movie of which a photo turns out to be damaged while its frames
// are made is made again without it; the user sees one rendering stage: no
// measuring of the photos once rendering began, a bar that never goes back,
// and a time estimate that does not start over.
TEST(FittedSecondPass, IsOneRenderingStage) {
  constexpr int kPhotos = 14;
  constexpr double kMusic = 28;
  RealServiceRun run;
  ipc::CreateRequest& r = run.script.request;
  for (int i = 0; i < kPhotos; ++i) {
    const QString path = run.mediaPath(QStringLiteral("p%1.png").arg(i));
    if (i == 6) {
      ASSERT_TRUE(testenv::writeDataDamagedPng(path, QSize(160, 120), i));
    } else {
      QImage image(160, 120, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 25, 200, 220));
      ASSERT_TRUE(image.save(path));
    }
    r.photos << photoObject(path);
  }
  const QString song = run.mediaPath(QStringLiteral("song.m4a"));
  ASSERT_TRUE(testenv::makeTone(song, kMusic, 440, kMusicDb));
  r.soundtracks = {soundtrackObject(song)};
  r.totalSoundtrackDuration = kMusic;
  r.totalVideoDuration = kMusic;
  r.durationPerPhoto = kMusic / kPhotos;
  r.desiredCodec = QStringLiteral("h264");

  ipc::VideoCreationClient client;
  const RunResult result = run.script.go(client);
  ASSERT_TRUE(result.reply) << (result.interrupted ? result.interrupted->text().toStdString() : "timed out");
  ASSERT_FALSE(result.reply->error) << result.reply->error->text().toStdString();
  ASSERT_EQ(result.reply->photosNotShown.size(), 1);

  // The 13 photos shown share the 28 s.
  const QList<double> times = frameTimes(result.movie);
  ASSERT_EQ(times.size(), kPhotos - 1);
  for (int i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], i * kMusic / (kPhotos - 1), 1e-3) << i;

  const QString rendering = QStringLiteral("VideoCreationTitleRenderingVideo");
  qsizetype firstRendering = -1, lastRendering = -1;
  for (qsizetype i = 0; i < result.progress.size(); ++i)
    if (result.progress[i].title == rendering) {
      if (firstRendering < 0) firstRendering = i;
      lastRendering = i;
    }
  ASSERT_GE(firstRendering, 0);
  double shown = 0;
  bool estimated = false;
  for (qsizetype i = firstRendering; i < result.progress.size(); ++i) {
    const ipc::ProgressCall& call = result.progress[i];
    SCOPED_TRACE(QStringLiteral("report %1: %2 %3/%4 %5")
                     .arg(i)
                     .arg(call.title)
                     .arg(call.progress)
                     .arg(call.total)
                     .arg(call.timeInterval)
                     .toStdString());
    if (i <= lastRendering) EXPECT_EQ(call.title, rendering);
    if (call.title != rendering) continue;
    ASSERT_GT(call.total, 0);
    const double fraction = call.progress / call.total;
    EXPECT_GE(fraction, shown - 1e-9);
    shown = std::max(shown, fraction);
    if (call.timeInterval >= 0) estimated = true;
    if (estimated) EXPECT_NE(call.timeInterval, ipc::kTimeIntervalCalculating);
  }
  EXPECT_DOUBLE_EQ(shown, 1.0);
}

}  // namespace
