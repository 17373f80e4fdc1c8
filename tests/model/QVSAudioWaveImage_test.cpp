// The waveform image: bucket maths, the -25..0 dB scale, column heights of a
// known signal, the blank image, the refusals, and delivery on the main thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cmath>
#include <optional>

#include "model/QVSAudioWaveImage.h"
#include "platform/log/log.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using audiofixtures::fixtures;
using media::TimeRange;

struct Result {
  QImage image;
  platform::Error error;
  bool onMainThread = false;
  int calls = 0;
};

// Starts a request and spins the event loop until the completion ran (or a
// timeout); with expectCall false it spins a while and checks nothing came.
Result request(const media::AudioAssetPtr& asset, TimeRange range, QSizeF size, bool expectCall = true) {
  Result r;
  QObject context;
  QVSAudioWaveImage::loadWaveFormImageAsynchronouslyForTimeRange(
      asset, range, size, &context, [&r](const QImage& image, const platform::Error& error) {
        r.image = image;
        r.error = error;
        r.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        ++r.calls;
      });
  QElapsedTimer timer;
  timer.start();
  const int limit = expectCall ? 20000 : 300;
  while ((r.calls == 0 || !expectCall) && timer.elapsed() < limit)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::processEvents();
  return r;
}

// Painted height of a pixel column: the sum of its alpha, in pixels.
double columnHeight(const QImage& image, int x) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y) sum += qAlpha(image.pixel(x, y)) / 255.0;
  return sum;
}

bool onlyCentreLine(const QImage& image, int x) {
  for (int y = 0; y < image.height(); ++y) {
    const int alpha = qAlpha(image.pixel(x, y));
    if (alpha != (y == image.height() / 2 ? 255 : 0)) return false;
  }
  return true;
}

media::AudioAssetPtr open(const QString& path) {
  auto asset = media::AudioAsset::open(path, true);
  EXPECT_TRUE(asset) << path.toStdString();
  return asset;
}

TEST(QVSAudioWaveImage, SquareWaveColumnsFollowTheDecibelScale) {
  // 1 s silence, 1 s half-scale square (-6.02 dB), 1 s full-scale square at
  // 8 kHz: 24000 samples in 300 columns, 80 samples a bucket, 100 columns each.
  const auto asset = open(fixtures().squareWav);
  ASSERT_TRUE(asset);
  const Result r = request(asset, TimeRange::zero(), QSizeF(300, 100));
  ASSERT_EQ(r.calls, 1);
  EXPECT_TRUE(r.onMainThread);
  EXPECT_FALSE(r.error.isSet());
  ASSERT_EQ(r.image.size(), QSize(300, 100));
  const double half = 100.0 * (25.0 + 20.0 * std::log10(0.5)) / 25.0;  // 75.9 px
  for (int x = 0; x < 300; ++x) {
    SCOPED_TRACE(x);
    if (x < 100) {
      EXPECT_TRUE(onlyCentreLine(r.image, x));
    } else if (x < 200) {
      EXPECT_NEAR(columnHeight(r.image, x), half, 1.0);
    } else {
      EXPECT_NEAR(columnHeight(r.image, x), 100.0, 0.5);
      // Bottom to top (the rasteriser leaves the last row a few percent short).
      EXPECT_GE(qAlpha(r.image.pixel(x, 0)), 240);
      EXPECT_GE(qAlpha(r.image.pixel(x, 99)), 240);
    }
  }
}

TEST(QVSAudioWaveImage, RangeCoversOnlyItsSamplesAndTheLoudestBucketFillsTheHeight) {
  // 1 s to 2 s is all half-scale: the loudest bucket is -6 dB, so every
  // column reaches from bottom to top.
  const Result r = request(open(fixtures().squareWav), TimeRange{1.0, 1.0}, QSizeF(50, 40));
  ASSERT_EQ(r.calls, 1);
  ASSERT_EQ(r.image.size(), QSize(50, 40));
  for (int x = 0; x < 50; ++x) EXPECT_NEAR(columnHeight(r.image, x), 40.0, 0.5) << x;
}

TEST(QVSAudioWaveImage, WiderThanTheSamplesGivesOneBucketPerSample) {
  const QString path = testenv::makeTempDir() + "/short.wav";
  // 40 samples of full-scale square at 8 kHz.
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i",
                                     "aevalsrc=if(lt(mod(n\\,2)\\,1)\\,1\\,-1):s=8000:d=0.005", "-c:a",
                                     "pcm_s16le", path}));
  const Result r = request(open(path), TimeRange::invalid(), QSizeF(100, 20));
  ASSERT_EQ(r.calls, 1);
  for (int x = 0; x < 40; ++x) EXPECT_NEAR(columnHeight(r.image, x), 20.0, 0.5) << x;
  for (int x = 40; x < 100; ++x) EXPECT_TRUE(onlyCentreLine(r.image, x)) << x;
}

TEST(QVSAudioWaveImage, SilenceDrawsOnlyTheCentreLine) {
  const Result r = request(open(fixtures().squareWav), TimeRange{0, 1.0}, QSizeF(64, 32));
  ASSERT_EQ(r.calls, 1);
  for (int x = 0; x < 64; ++x) EXPECT_TRUE(onlyCentreLine(r.image, x)) << x;
}

TEST(QVSAudioWaveImage, UnreadableSamplesGiveTheBlankImageAndALog) {
  // The asset was opened, then its file went away before the samples were read.
  const QString path = testenv::makeTempDir() + "/gone.wav";
  ASSERT_TRUE(QFile::copy(fixtures().wav, path));
  const auto asset = open(path);
  ASSERT_TRUE(QFile::remove(path));
  platform::LogCapture log;
  const Result r = request(asset, TimeRange::zero(), QSizeF(20.5, 10));
  ASSERT_EQ(r.calls, 1);
  EXPECT_FALSE(r.error.isSet());
  EXPECT_TRUE(r.onMainThread);
  EXPECT_TRUE(log.containsText("responding with generic empty wave image"));
  EXPECT_EQ(r.image, QVSAudioWaveImage::_emptyImageInCaseOfErrorWithSize(QSizeF(20.5, 10)));
  ASSERT_EQ(r.image.size(), QSize(21, 10));  // the requested size, not truncated
  for (int x = 0; x < 20; ++x) EXPECT_TRUE(onlyCentreLine(r.image, x)) << x;
}

TEST(QVSAudioWaveImage, NoAudioTrackCompletesWithNothing) {
  const Result r = request(open(fixtures().coverPng), TimeRange::zero(), QSizeF(10, 10));
  ASSERT_EQ(r.calls, 1);
  EXPECT_TRUE(r.onMainThread);
  EXPECT_TRUE(r.image.isNull());
  EXPECT_FALSE(r.error.isSet());
}

TEST(QVSAudioWaveImage, RefusedRequestsOnlyLog) {
  const auto asset = open(fixtures().wav);
  struct Case {
    QSizeF size;
    bool withCompletion;
    const char* log;
  };
  for (const Case& c : {Case{QSizeF(0, 0), true, "imageSize invalid"},
                        Case{QSizeF(0.5, 30), true, "imageSize invalid"},
                        Case{QSizeF(100, 30), false, "completionHandler == nil"}}) {
    platform::LogCapture log;
    int calls = 0;
    QVSAudioWaveImage::WaveFormCompletion completion;
    if (c.withCompletion) completion = [&calls](const QImage&, const platform::Error&) { ++calls; };
    QVSAudioWaveImage::loadWaveFormImageAsynchronouslyForTimeRange(asset, TimeRange::zero(), c.size, nullptr,
                                                                   completion);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().front(),
              QStringLiteral("loadWaveFormImageAsynchronouslyForTimeRange - ") + c.log);
  }
}

TEST(QVSAudioWaveImage, ResultIsDroppedWhenTheContextDies) {
  // The same request twice, the dropped one first: the live one is the
  // control, so the dropped one's silence cannot come merely from work that
  // has not finished yet.
  int droppedCalls = 0, liveCalls = 0;
  {
    QObject dropped;
    QVSAudioWaveImage::loadWaveFormImageAsynchronouslyOfSize(
        open(fixtures().wav), QSizeF(50, 20), &dropped,
        [&droppedCalls](const QImage&, const platform::Error&) { ++droppedCalls; });
  }
  QObject live;
  QVSAudioWaveImage::loadWaveFormImageAsynchronouslyOfSize(
      open(fixtures().wav), QSizeF(50, 20), &live,
      [&liveCalls](const QImage&, const platform::Error&) { ++liveCalls; });
  QElapsedTimer t;
  t.start();
  while (liveCalls == 0 && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(liveCalls, 1);
  t.restart();
  while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(droppedCalls, 0);
  EXPECT_EQ(liveCalls, 1);
}

}  // namespace
