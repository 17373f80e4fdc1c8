// The decode floor of a render: the time to decode the photos of a run at the
// scale a frame needs, on as many threads as the render's preparation
// workers, and nothing else (no faces, no drawing, no encoding). A render
// cannot be faster than this; the movie writer bench is measured against it.
//
//   build/bench/decode_floor_bench [--photos N] [--dir FOLDER] [--quality 1080|2160]
//                                  [--fill] [--repeat R]
//
// FOLDER holds photo0001.jpg ... as movie_writer_bench generates them (run
// that bench once first). Each photo is decoded through the same image
// source as a render, JPEG at the reduced DCT scale a frame of that size
// needs (fit by default: the whole photo inside the frame), into a picture
// each thread reuses. The best of R runs is printed.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/bench_photos.h"
#include "platform/image/image_source.h"
#include "service/QVSFrameGeometry.h"
#include "service/QVSFrameWorkerPool.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  auto option = [&](const QString& n, const QString& f) { return bench::option(args, n, f); };
  const int count = option("--photos", "60").toInt();
  const QString dir = option("--dir", QDir::tempPath() + "/vimmerly-bench-photos");
  const qint64 quality = option("--quality", "1080").toLongLong();
  const int repeat = std::max(1, option("--repeat", "3").toInt());
  const bool fill = args.contains("--fill");

  const QStringList paths = bench::generatedPhotos(dir, count);
  if (paths.isEmpty()) return 1;
  const QSize frame = frameSizeForQuality(quality);
  const int workers = QVSFrameWorkerPool::workerCount();

  double best = 0;
  for (int r = 0; r < repeat; ++r) {
    std::atomic<int> failed{0};
    QElapsedTimer clock;
    clock.start();
    bench::onThreads(workers, int(paths.size()), [&](int i, QImage& reuse) {
      platform::Error error;
      auto source = platform::ImageSource::open(paths[i], &error);
      if (!source) {
        ++failed;
        return;
      }
      const QSize full = source->properties().orientedPixelSize();
      const int longest = std::max(full.width(), full.height());
      const double L = std::ceil(thumbnailLongestSide(QSizeF(full), frame, fill) - 1e-6);
      QImage decoded =
          source->thumbnail(longest / jpegScaleDenominator(longest, L), &error, std::move(reuse));
      if (decoded.isNull()) ++failed;
      reuse = std::move(decoded);
    });
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (failed) {
      std::fprintf(stderr, "%d photos could not be decoded\n", int(failed));
      return 1;
    }
    best = r == 0 ? seconds : std::min(best, seconds);
  }
  std::printf("decode floor: %d photos for %dx%d %s on %d threads: %.2f s (best of %d)\n", count,
              frame.width(), frame.height(), fill ? "fill" : "fit", workers, best, repeat);
  return 0;
}
