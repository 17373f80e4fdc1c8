// A photo decoded a few rows at a time (JpegRowReader) against the whole
// decode (ImageSource), as the renderer decodes its photos: each worker
// takes photo after photo, at 1/1 and 1/2 of their size. The rows go into
// a band of 128 rows the worker uses again; the whole decode into a picture
// it uses again. --faces also searches faces on each photo (FaceSearch fed
// the rows, against faceUnionRect on the whole picture).
//
//   build/bench/jpeg_rows_bench [--dir FOLDER] [--photos N] [--workers W] [--repeat R]
//                               [--faces] [--only whole|rows] [--scale 1|2]
//
// FOLDER defaults to /tmp/rs-photos (made by movie_writer_bench). Prints per
// way and scale the wall time (best of R), the CPU seconds of that run and
// its minor page faults. --only runs that one way (and --scale that one
// scale) and prints the process's peak memory, which in-process runs of
// both ways cannot tell apart.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <optional>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "bench/bench_photos.h"
#include "platform/faces/face_detector.h"
#include "platform/image/image_source.h"
#include "platform/image/jpeg_rows.h"
#include "service/QVSFrameWorkerPool.h"

namespace {

struct Usage {
  double cpuSeconds = 0;
  long minorFaults = 0;
};

Usage usage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_minflt};
}

constexpr int kBandRows = 128;

bool decodeWhole(const QString& path, int denominator, bool faces, QImage& reuse) {
  auto source = platform::ImageSource::open(path);
  if (!source) return false;
  const QSize stored = source->properties().pixelSize;
  const int longest = std::max(stored.width(), stored.height());
  QImage image = source->thumbnail(denominator > 1 ? longest / denominator : 0, nullptr, std::move(reuse));
  if (image.isNull()) return false;
  if (faces) (void)platform::faceUnionRect(image);
  reuse = std::move(image);
  return true;
}

bool decodeRows(const QString& path, int denominator, bool faces, QImage& band) {
  auto reader = platform::JpegRowReader::open(path, denominator);
  if (!reader) return false;
  const QSize size = reader->size();
  if (band.width() != size.width()) band = QImage(size.width(), kBandRows, QImage::Format_RGB32);
  std::optional<platform::FaceSearch> search;
  if (faces) search.emplace(size);
  for (;;) {
    const int n = reader->read(band, 0, kBandRows);
    if (n < 0) return false;
    if (n == 0) break;
    if (search) search->addRows(band, 0, n);
  }
  if (search) (void)search->faceUnionRect();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  auto option = [&](const QString& n, const QString& f) { return bench::option(args, n, f); };
  const QString dir = option("--dir", "/tmp/rs-photos");
  const int count = option("--photos", "60").toInt();
  const int workers = std::max(1, option("--workers", QString::number(QVSFrameWorkerPool::workerCount())).toInt());
  const int repeat = std::max(1, option("--repeat", "2").toInt());
  const bool faces = args.contains("--faces");
  const QString only = option("--only", "");
  const QString scale = option("--scale", "");

  const QStringList paths = bench::generatedPhotos(dir, count);
  if (paths.isEmpty()) return 1;
  platform::setFaceSearchThreads(1);
  (void)platform::faceDetectorAvailable();

  for (const int denominator : {1, 2}) {
    if (!scale.isEmpty() && scale.toInt() != denominator) continue;
    for (const bool rows : {false, true}) {
      if (!only.isEmpty() && only != (rows ? "rows" : "whole")) continue;
      double best = 0, cpu = 0;
      long faults = 0;
      for (int r = 0; r < repeat; ++r) {
        std::atomic<int> failed{0};
        const Usage before = usage();
        QElapsedTimer clock;
        clock.start();
        bench::onThreads(workers, int(paths.size()), [&](int i, QImage& reuse) {
          if (!(rows ? decodeRows(paths[i], denominator, faces, reuse)
                     : decodeWhole(paths[i], denominator, faces, reuse)))
            ++failed;
        });
        const double seconds = clock.nsecsElapsed() / 1e9;
        const Usage after = usage();
        if (failed) {
          std::fprintf(stderr, "%d photos could not be decoded\n", int(failed));
          return 1;
        }
        if (r == 0 || seconds < best) {
          best = seconds;
          cpu = after.cpuSeconds - before.cpuSeconds;
          faults = after.minorFaults - before.minorFaults;
        }
      }
      std::printf("%-5s 1/%d%s: %d photos on %d threads: %.2f s (best of %d), %.2f cpu-s, %ld page faults\n",
                  rows ? "rows" : "whole", denominator, faces ? " + faces" : "", count, workers, best, repeat,
                  cpu, faults);
    }
  }
  if (!only.isEmpty()) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("peak memory: %.0f MiB\n", u.ru_maxrss / 1024.0);
  }
  return 0;
}
