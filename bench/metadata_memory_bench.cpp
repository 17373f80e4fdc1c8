// Writes the photos the metadata-memory bench measures over: 1600x1200
// photos that carry far more than their pixels, beside the same photos
// without it:
//   segments.jpg   4000 comment and XMP segments of 64 KB (262 MB)
//   xmp.tif        a 60 MB XMP packet
//   profile.tif    a 60 MB colour profile tag
//   exif.png       a 60 MB EXIF chunk
//   plain.jpg, plain.tif, plain.png   the same photos without them
//   loaded.vimmerly, plain.vimmerly   packages of each group, for the thumbnailer
//
//   build/bench/metadata_memory_bench --write DIR
//   build/bench/metadata_memory_bench --read PHOTO
// --read reads one photo as the application does (opened, dated, its
// preview looked for, drawn as a grid tile and as a 2160p frame) and prints
// the time it took and the process's peak (VmHWM).
// The measuring is bench/metadata_memory_bench.sh (the application's
// import, the thumbnailer and the service at 2160p, on any build for before
// and after).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <cstdio>

#include <QElapsedTimer>
#include <QFile>

#include "bench/bench_package.h"
#include "platform/image/image_source.h"
#include "platform/thumbnails/embedded_thumbnail.h"

#include "tests/support/metadata_pictures.h"

namespace {

QImage photo(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
  return image;
}

// The process's peak resident set, in MiB.
long peakMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
  return -1;
}

int readAsTheApplicationDoes(const QString& path) {
  QElapsedTimer timer;
  timer.start();
  platform::Error error;
  const auto source = platform::ImageSource::open(path, &error);
  bool ok = source != nullptr;
  if (ok) {
    (void)platform::imageCaptureDate(path);
    (void)platform::embeddedThumbnail(path);
    ok = !source->thumbnail(256, &error).isNull() && !source->thumbnail(3840, &error).isNull();
  }
  std::printf("%s %6.2f s, peak %5ld MiB\n", ok ? "read" : "FAILED", double(timer.nsecsElapsed()) / 1e9, peakMiB());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString mode = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode == QLatin1String("--read")) return readAsTheApplicationDoes(QString::fromLocal8Bit(argv[2]));
  if (mode != QLatin1String("--write")) {
    std::fputs("usage: metadata_memory_bench --write DIR | --read PHOTO\n", stderr);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(dir);
  const QSize size(1600, 1200);
  const QImage image = photo(size);
  constexpr qint64 kLarge = qint64(60) << 20;
  const QByteArray exif = testenv::exifTiff(1, "2019:07:14 10:20:30");
  using testenv::JpegKind;
  bool ok = testenv::writeJpegWithMetadata(dir + "/segments.jpg", image, JpegKind::Chroma420, {}, exif, 4000) &&
            testenv::writeJpegWithMetadata(dir + "/plain.jpg", image, JpegKind::Chroma420, {}, exif, 0) &&
            testenv::writeTiffWithMetadata(dir + "/xmp.tif", image, 1, "2019:07:14 10:20:30", kLarge, 0) &&
            testenv::writeTiffWithMetadata(dir + "/profile.tif", image, 1, "2019:07:14 10:20:30", 0, kLarge) &&
            testenv::writeTiffWithMetadata(dir + "/plain.tif", image, 1, "2019:07:14 10:20:30", 0, 0) &&
            testenv::writePngWithExif(dir + "/exif.png", image, testenv::exifTiff(1, "2019:07:14 10:20:30", kLarge)) &&
            testenv::writePngWithExif(dir + "/plain.png", image, exif);
  const auto sized = [size](const QString&) { return size; };
  ok = ok && bench::writePackage(dir + "/loaded.vimmerly",
                                 {dir + "/segments.jpg", dir + "/xmp.tif", dir + "/profile.tif", dir + "/exif.png"}, sized);
  ok = ok && bench::writePackage(dir + "/plain.vimmerly", {dir + "/plain.jpg", dir + "/plain.tif", dir + "/plain.png"},
                                 sized);
  if (!ok) std::fputs("could not write the pictures\n", stderr);
  return ok ? 0 : 1;
}
