// A long track's waveform is read in slices on several threads: every column
// must still be the loudness of exactly its own samples, with nothing lost
// or doubled where one slice ends and the next begins.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

#include "model/QVSAudioWaveImage.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

QImage draw(const media::AudioAssetPtr& asset, const media::TimeRange& range, QSizeF size) {
  QImage result;
  bool done = false;
  QObject context;
  QVSAudioWaveImage::loadWaveFormImageAsynchronouslyForTimeRange(asset, range, size, &context,
                                                                 [&](const QImage& image, const platform::Error&) {
                                                                   result = image;
                                                                   done = true;
                                                                 });
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return result;
}

double columnHeight(const QImage& image, int x) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y) sum += qAlpha(image.pixel(x, y)) / 255.0;
  return sum;
}

// 140 s of a 100 Hz square wave at 8 kHz whose level steps every 7 s between
// full scale and half scale: 20 steps, so slice edges fall inside steps.
TEST(QVSAudioWaveImageSlices, EveryColumnShowsItsOwnSamplesAcrossSliceEdges) {
  const QString path = testenv::makeTempDir("slices") + "/steps.wav";
  ASSERT_TRUE(testenv::ffmpeg(
      {"-f", "lavfi", "-i",
       "aevalsrc=if(lt(mod(t\\,14)\\,7)\\,0.999\\,0.5)*if(lt(mod(t*100\\,1)\\,0.5)\\,1\\,-1):s=8000:d=140", "-c:a",
       "pcm_s16le", path}));
  auto asset = media::AudioAsset::open(path, true);
  ASSERT_TRUE(asset);
  const int W = 280, H = 100;  // half a second per column
  const QImage image = draw(asset, media::TimeRange::zero(), QSizeF(W, H));
  ASSERT_EQ(image.size(), QSize(W, H));
  // Full scale fills the height; half scale (-6 dB on a 25 dB scale) 19/25 of it.
  const double half = H * (25 - 20 * std::log10(2.0)) / 25;
  for (int x = 0; x < W; ++x) {
    const bool loud = (x / 14) % 2 == 0;  // 7 s = 14 columns
    EXPECT_NEAR(columnHeight(image, x), loud ? H : half, 1.5) << "column " << x;
  }
  // A range inside the track is sliced the same way.
  const QImage part = draw(asset, media::TimeRange{7, 98}, QSizeF(196, H));
  ASSERT_EQ(part.size(), QSize(196, H));
  for (int x = 0; x < 196; ++x) {
    const bool loud = (x / 14) % 2 == 1;
    EXPECT_NEAR(columnHeight(part, x), loud ? H : half, 1.5) << "column " << x;
  }
}

}  // namespace
