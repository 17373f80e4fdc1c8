// Writes the pictures the picture-bounds bench measures over (small on disk,
// large in pixels, as editors, raw developers, panoramas and crafted files
// make them), a row at a time:
//   profile-bomb.png   a 4000x3000 PNG whose colour profile inflates to 1 GB
//   progressive*.jpg   twelve 8688x5792 progressive JPEGs (50 megapixels)
//   export16.tif/png   7000x7000 at 16 bits a sample
//   large.tif, .bmp    11000x11000 (the TIFF in tiles)
//   panorama.png       11500x11500
//   scan.jp2           a 10000x7500 JPEG 2000
//   photo.jpg          an ordinary photo
//   panorama30k.png/.tif   stitched panoramas of 30000x3000
//   interlaced.png     a 10000x10000 interlaced RGBA PNG
//   top-down.bmp       a 16000x16000 BMP stored top-down
//   runs.bmp           512 MB of run-length rows (runs of one pixel), its
//                      header 16000x16000, that stops before its last row
//   comments*.jpg      1600x1200 photos carrying 4000 comments of 64 KB
//   project/           20 photos: top-down BMPs, photos full of comments
//                      and plain ones, for the import's parallel threads
//   *.vimmerly         packages of each group, for the thumbnailer
//
//   build/bench/picture_bounds_bench --write DIR
// The measuring is bench/picture_bounds_bench.sh (the application, the
// service and the thumbnailer, on any build for before and after).
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdio>

#include "bench/bench_package.h"
#include "platform/image/image_source.h"

#include "tests/support/jpeg_codings.h"
#include "tests/support/row_pictures.h"
#include "tests/support/stored_pictures.h"

namespace {

// A photo's size as the application reads it.
QSize pictureSize(const QString& path) {
  const QSize size = platform::orientedImageSize(path);
  return size.isValid() ? size : QImageReader(path).size();
}

bool writePackage(const QString& package, const QStringList& photos) {
  return bench::writePackage(package, photos, pictureSize);
}

// A JPEG of `photo` carrying `count` comment segments of 64 KB before its
// picture (a file whose metadata is hundreds of megabytes).
bool writeCommentedJpeg(const QString& path, const QImage& photo, int count) {
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !photo.save(&buffer, "JPEG", 85)) return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray comment("\xff\xfe\xff\xff", 4);
  comment.append(QByteArray(0xffff - 2, 'c'));
  file.write(jpeg.left(2));
  for (int i = 0; i < count; ++i) file.write(comment);
  file.write(jpeg.mid(2));
  return file.error() == QFile::NoError;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3 || QString::fromLocal8Bit(argv[1]) != QLatin1String("--write")) {
    std::fputs("usage: picture_bounds_bench --write DIR\n", stderr);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(dir);
  bool ok = testenv::writeRowsPng(dir + "/profile-bomb.png", QSize(4000, 3000), 8, {},
                                  testenv::deflatedZeros(qint64(1) << 30));
  const QSize camera(8688, 5792);
  for (int i = 0; i < 12 && ok; ++i)
    ok = testenv::writeLargeJpeg(
        dir + QStringLiteral("/progressive%1.jpg").arg(i, 2, 10, QLatin1Char('0')), camera,
        [i, camera](int, unsigned char* rgb) {
          for (int x = 0; x < camera.width(); ++x, rgb += 3) {
            rgb[0] = uchar(40 + i * 15);
            rgb[1] = uchar(120);
            rgb[2] = uchar(200 - i * 10);
          }
        },
        85, testenv::JpegCoding{false, true, false});
  ok = ok && testenv::writeRowsTiff(dir + "/export16.tif", QSize(7000, 7000), 16, false);
  ok = ok && testenv::writeRowsPng(dir + "/export16.png", QSize(7000, 7000), 16);
  ok = ok && testenv::writeRowsTiff(dir + "/large.tif", QSize(11000, 11000), 8, true);
  ok = ok && testenv::writeSparseBmp(dir + "/large.bmp", QSize(11000, 11000));
  ok = ok && testenv::writeRowsPng(dir + "/panorama.png", QSize(11500, 11500), 8);
  ok = ok && testenv::writeTiledJp2(dir + "/scan.jp2", QSize(10000, 7500));
  QImage photo(4000, 3000, QImage::Format_RGB32);
  photo.fill(QColor(90, 140, 60));
  ok = ok && photo.save(dir + "/photo.jpg", "JPEG", 85);
  // The pictures of issue 76's items.
  ok = ok && testenv::writeRowsPng(dir + "/panorama30k.png", QSize(30000, 3000), 8);
  ok = ok && testenv::writeRowsTiff(dir + "/panorama30k.tif", QSize(30000, 3000), 8, false);
  ok = ok && testenv::writeInterlacedPng(dir + "/interlaced.png", QSize(10000, 10000));
  ok = ok && testenv::writeTopDownBmp(dir + "/top-down.bmp", QSize(16000, 16000));
  ok = ok && testenv::writeCutRleBmp(dir + "/runs.bmp", QSize(16000, 16000), 15999);
  QImage small(1600, 1200, QImage::Format_RGB32);
  small.fill(QColor(160, 110, 60));
  QStringList project;
  QDir().mkpath(dir + "/project");
  for (int i = 0; i < 20 && ok; ++i) {
    const QString name = dir + QStringLiteral("/project/%1").arg(i, 2, 10, QLatin1Char('0'));
    if (i % 3 == 0) {
      ok = testenv::writeTopDownBmp(name + "-top-down.bmp", QSize(16000, 16000));
      project << name + "-top-down.bmp";
    } else if (i % 3 == 1) {
      ok = writeCommentedJpeg(name + "-comments.jpg", small, 4000);
      project << name + "-comments.jpg";
    } else {
      ok = photo.save(name + "-photo.jpg", "JPEG", 85);
      project << name + "-photo.jpg";
    }
  }
  QStringList progressive, large;
  for (int i = 0; i < 12; ++i) progressive << dir + QStringLiteral("/progressive%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
  for (const char* name : {"export16.tif", "export16.png", "large.tif", "large.bmp", "panorama.png", "scan.jp2"})
    large << dir + QLatin1Char('/') + QLatin1String(name);
  ok = ok && writePackage(dir + "/profile.vimmerly", {dir + "/profile-bomb.png", dir + "/photo.jpg"});
  ok = ok && writePackage(dir + "/progressive.vimmerly", progressive);
  ok = ok && writePackage(dir + "/large.vimmerly", large);
  const QString plain = dir + "/photo.jpg";
  ok = ok && writePackage(dir + "/panoramas.vimmerly", {dir + "/panorama30k.png", dir + "/panorama30k.tif", plain});
  ok = ok && writePackage(dir + "/interlaced.vimmerly", {dir + "/interlaced.png", plain});
  ok = ok && writePackage(dir + "/top-down.vimmerly", {dir + "/top-down.bmp", plain});
  ok = ok && writePackage(dir + "/project.vimmerly", project);
  if (!ok) std::fputs("could not write the pictures\n", stderr);
  return ok ? 0 : 1;
}
