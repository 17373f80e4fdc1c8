// Peak memory of the application's decode paths over photos just under the
// pixel limit that are small on disk (16384x16383 GIFs, a palette TIFF and
// PNG, a run-length BMP of a few colours), each path in a process of its
// own so its peak (VmHWM) is its own:
//   grid       the grid's thumbnail cache over four GIFs and a photo, then
//              over the TIFF, PNG and BMP and the photo (one thread a core)
//   progress   the sort's progress picture (32 pixels) of one GIF
//   colour     the colour search (Sort by Color) over all of them
// and what the process decode budget held at most.
//
//   build/bench/large_photo_memory_bench --write DIR   makes the pictures
//   build/bench/large_photo_memory_bench DIR           measures
//
// The whole application and the rendering service over the same pictures,
// on any build (for before and after): bench/large_photo_memory_bench.sh.
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <cstdio>
#include <functional>

#include "app/QVSPhotoGridSorting.h"
#include "app/QVSThumbnailCache.h"
#include "model/QVSPhoto.h"
#include "platform/image/image_source.h"
#include "tests/support/drawn_photos.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/large_pictures.h"

namespace {

constexpr QSize kLarge(16384, 16383);
// The grid's largest size tier.
constexpr int kGridPixelSize = 512;

long peakKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

bool write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

int writePictures(const QString& dir) {
  QDir().mkpath(dir);
  const testenv::BandColours sets[] = {
      testenv::fourBandColours(),
      {qRgb(20, 20, 20), qRgb(240, 240, 240), qRgb(120, 30, 160)},
      {qRgb(250, 120, 0), qRgb(0, 120, 250)},
      {qRgb(10, 90, 40), qRgb(200, 200, 80), qRgb(90, 10, 10), qRgb(60, 60, 200)},
  };
  bool ok = true;
  for (int i = 0; i < 4; ++i) ok &= write(dir + QStringLiteral("/large%1.gif").arg(i + 1), testenv::bandedGif(kLarge, sets[i]));
  ok &= write(dir + "/large.tiff", testenv::bandedPaletteTiff(kLarge));
  ok &= write(dir + "/large.png", testenv::bandedPalettePng(kLarge));
  ok &= write(dir + "/large.bmp", testenv::bandedRleBmp(kLarge));
  ok &= testenv::writeJpeg(dir + "/photo.jpg", testenv::drawnPhoto({4000, 3000}));
  for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files, QDir::Name))
    std::printf("%-12s %8.2f MB\n", qPrintable(f.fileName()), f.size() / 1048576.0);
  return ok ? 0 : 1;
}

// Runs `path` in a child process and prints its peak.
void measure(const char* name, const std::function<QString()>& path) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const QString detail = path();
    std::printf("%-34s peak %5ld MiB, decode budget held at most %4lld MiB  %s\n", name, peakKiB() / 1024,
                platform::imageDecodeMemory().peak() >> 20, qPrintable(detail));
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

QString grid(const QStringList& paths) {
  QVSThumbnailCache cache;
  int shown = 0;
  for (const QString& p : paths) cache.thumbnail({p, 1, kGridPixelSize}, p);
  cache.waitForIdle(600000);
  for (const QString& p : paths) shown += cache.contains({p, 1, kGridPixelSize}) ? 1 : 0;
  return QStringLiteral("(%1 of %2 thumbnails)").arg(shown).arg(paths.size());
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == QLatin1String("--write")) return writePictures(args[2]);
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: %s [--write] DIR\n", argv[0]);
    return 2;
  }
  const QString dir = args[1];
  const QString photo = dir + "/photo.jpg";
  QStringList gifs, palette;
  for (int i = 1; i <= 4; ++i) gifs << dir + QStringLiteral("/large%1.gif").arg(i);
  palette << dir + "/large.tiff" << dir + "/large.png" << dir + "/large.bmp";
  std::printf("baseline (this process)            peak %5ld MiB\n", peakKiB() / 1024);
  measure("grid: four GIFs and a photo", [&] { return grid(gifs + QStringList{photo}); });
  measure("grid: TIFF, PNG, BMP and a photo", [&] { return grid(palette + QStringList{photo}); });
  for (const QString& p : QStringList{gifs[0], palette[0], palette[1], palette[2]}) {
    const QByteArray name = "progress picture: " + QFileInfo(p).fileName().toUtf8();
    measure(name.constData(), [p] {
      platform::Error error;
      const QImage picture = platform::decodeImage(p, 32, &error);
      return picture.isNull() ? QStringLiteral("(none: %1)").arg(error.text()) : QStringLiteral("(shown)");
    });
  }
  measure("colour search: all eight", [&] {
    QList<QVSPhotoPtr> photos;
    for (const QString& p : gifs + palette + QStringList{photo}) {
      auto record = std::make_shared<QVSPhoto>();
      record->setPhotoURL(p);
      photos << record;
    }
    std::atomic<bool> cancelled{false};
    qint64 held = 0;
    QVSPhotoGridSorting::computeMissingColors(photos, cancelled, {}, &held);
    return QStringLiteral("(search held at most %1 MiB)").arg(held >> 20);
  });
  return 0;
}
