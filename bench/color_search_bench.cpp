// The colour search of Photos > Sort by Color over large damaged photos:
// JPEGs of 16000x12000 pixels cut at 90 % of their bytes (copies broken
// off mid-transfer) and one good photo, searched on every core as the sort
// does (QVSPhotoGridSorting::computeMissingColors). Prints the wall time and
// the peak memory of the search alone: the process's peak resident set is
// reset just before it (/proc/self/clear_refs) and read after it (VmHWM),
// so the photos' writing does not count; and the most memory the decodes
// held at once as their headers told it (what the search shares out).
//
//   build/bench/color_search_bench [--dir FOLDER] [--photos N] [--width W] [--height H]
//
// FOLDER defaults to $TMPDIR/vimmerly-color-search; the photos are written
// there once (damaged0.jpg ... and good.jpg) and kept for the next run.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QThread>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "app/QVSPhotoGridSorting.h"
#include "bench/bench_photos.h"

namespace {

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void jumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

// A baseline JPEG of `size` written row by row (a landscape of gradients),
// never holding the picture: 16000x12000 pixels would be 576 MB.
bool writeLargeJpeg(const QString& path, QSize size, int seed) {
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!file) return false;
  std::vector<JSAMPLE> row(size_t(size.width()) * 3);
  JSAMPROW rows[1] = {row.data()};
  jpeg_compress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jumpOut;
  volatile bool ok = false;
  if (!setjmp(errors.jump)) {
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(size.width());
    info.image_height = JDIMENSION(size.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      const int y = int(info.next_scanline);
      for (int x = 0; x < size.width(); ++x) {
        row[size_t(x) * 3] = JSAMPLE((x * 255 / size.width() + seed * 40) & 0xff);
        row[size_t(x) * 3 + 1] = JSAMPLE(y * 255 / size.height());
        row[size_t(x) * 3 + 2] = JSAMPLE(((x ^ y) >> 4) & 0x3f);
      }
      jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    ok = true;
  }
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0 && ok;
}

bool writeCut(const QString& from, const QString& to, double fraction) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = in.read(qint64(double(in.size()) * fraction));
  QFile out(to);
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(head) == head.size();
}

long peakKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

long residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

bool resetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  auto option = [&](const QString& n, const QString& f) { return bench::option(args, n, f); };
  const QString dir = option("--dir", QDir::tempPath() + "/vimmerly-color-search");
  const int count = std::max(1, option("--photos", "4").toInt());
  const QSize size(option("--width", "16000").toInt(), option("--height", "12000").toInt());
  QDir().mkpath(dir);

  QList<QVSPhotoPtr> photos;
  const QString whole = QDir(dir).filePath(QStringLiteral("whole-%1x%2.jpg").arg(size.width()).arg(size.height()));
  if (!QFileInfo::exists(whole)) {
    std::printf("writing a %dx%d photo...\n", size.width(), size.height());
    if (!writeLargeJpeg(whole, size, 1)) return std::fprintf(stderr, "cannot write %s\n", qPrintable(whole)), 1;
  }
  for (int i = 0; i < count; ++i) {
    const QString path = QDir(dir).filePath(QStringLiteral("damaged%1-%2x%3.jpg").arg(i).arg(size.width()).arg(size.height()));
    if (!QFileInfo::exists(path) && !writeCut(whole, path, 0.9))
      return std::fprintf(stderr, "cannot write %s\n", qPrintable(path)), 1;
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photos << photo;
  }
  const QString good = QDir(dir).filePath(QStringLiteral("good.jpg"));
  if (!QFileInfo::exists(good)) {
    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    if (!picture.save(good, "JPEG", 90)) return std::fprintf(stderr, "cannot write %s\n", qPrintable(good)), 1;
  }
  auto goodPhoto = std::make_shared<QVSPhoto>();
  goodPhoto->setPhotoURL(good);
  photos << goodPhoto;

  std::printf("%d damaged %dx%d photos (cut at 90 %%, %lld bytes each) and one good one, %d cores\n", count,
              size.width(), size.height(), QFileInfo(photos.first()->photoURL()).size(),
              QThread::idealThreadCount());
  const long before = residentKiB();
  if (!resetPeak()) return std::fprintf(stderr, "cannot reset the peak memory (/proc/self/clear_refs)\n"), 1;
  std::atomic<bool> cancelled{false};
  QElapsedTimer timer;
  timer.start();
  qint64 held = 0;
  const int computed = QVSPhotoGridSorting::computeMissingColors(photos, cancelled, nullptr, &held);
  const qint64 ms = timer.elapsed();
  const long peak = peakKiB();
  std::printf("colours computed: %d in %lld ms\n", computed, ms);
  for (const auto& photo : photos) {
    const auto c = photo->averageImageColor();
    std::printf("  %s: %s\n", qPrintable(QFileInfo(photo->photoURL()).fileName()),
                c ? qPrintable(QStringLiteral("%1 %2 %3").arg(c->red, 0, 'f', 3).arg(c->green, 0, 'f', 3).arg(c->blue, 0, 'f', 3))
                  : "none");
  }
  std::printf("the decodes held at once, as their headers told: %.0f MiB (of the %lld MiB the search may hold)\n",
              held / 1048576.0, QVSPhotoGridSorting::kColorSearchMemory >> 20);
  std::printf("resident before the search: %.0f MiB\n", before / 1024.0);
  std::printf("peak memory of the search: %.0f MiB (%.0f MiB over the resident set before it)\n", peak / 1024.0,
              (peak - before) / 1024.0);
  return 0;
}
