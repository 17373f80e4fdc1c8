// Large whole photos the import takes are in the movie at 2160p, drawn from
// their rows at the size of the frame: a raw developer's 16-bit TIFF and PNG
// exports, an 11000x11000 TIFF in tiles and BMP, a stitched 11500x11500
// panorama PNG. Each whole decode would take more than a decode may have.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>
#include <cerrno>
#include <functional>

#include "model/QVSPhoto.h"
#include "service/QVSFramePreparation.h"
#include "platform/image/image_source.h"
#include "tests/support/child_peak.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/row_pictures.h"
#include "tests/support/test_environment.h"

namespace {

bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 16 && std::abs(qGreen(a) - qGreen(b)) < 16 && std::abs(qBlue(a) - qBlue(b)) < 16;
}

}  // namespace

TEST(LargePhotoFrames, EveryLargeKindIsDrawnIntoA2160pFrame) {
  const QString dir = testenv::makeTempDir();
  struct Kind {
    const char* name;
    QSize size;
    std::function<bool(const QString&, QSize)> write;
    QRgb bottom;
  };
  const testenv::TwoBands bands;
  const Kind kinds[] = {
      {"export16.tif", QSize(7000, 7000), [](const QString& p, QSize s) { return testenv::writeRowsTiff(p, s, 16, false); }, bands.bottom},
      {"export16.png", QSize(7000, 7000), [](const QString& p, QSize s) { return testenv::writeRowsPng(p, s, 16); }, bands.bottom},
      {"tiles.tif", QSize(11000, 11000), [](const QString& p, QSize s) { return testenv::writeRowsTiff(p, s, 8, true); }, bands.bottom},
      {"large.bmp", QSize(11000, 11000), [](const QString& p, QSize s) { return testenv::writeSparseBmp(p, s); }, qRgb(0, 0, 0)},
      {"panorama.png", QSize(11500, 11500), [](const QString& p, QSize s) { return testenv::writeRowsPng(p, s, 8); }, bands.bottom},
      {"scan.jp2", QSize(10000, 7500), [](const QString& p, QSize s) { return testenv::writeTiledJp2(p, s); }, bands.bottom},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const QString path = dir + QLatin1Char('/') + QLatin1String(kind.name);
    ASSERT_TRUE(kind.write(path, kind.size));
    QVSPhoto photo;
    photo.setPhotoURL(path);
    photo.setSize(QSizeF(kind.size));
    photo.setFileSize(1000);
    // Fit: the photo is 2160 high in the middle of the frame. Fill: it is
    // 3840 high, its middle in the frame (drawn at more than half its size,
    // where a smaller photo would be decoded whole).
    for (const bool fill : {false, true}) {
      SCOPED_TRACE(fill ? "fill" : "fit");
      platform::Error error;
      const QImage frame = frameImageForPhoto(photo, QSize(3840, 2160), fill, 0, 1, nullptr, &error);
      ASSERT_FALSE(frame.isNull()) << error.text().toStdString();
      ASSERT_EQ(frame.size(), QSize(3840, 2160));
      // (The BMP's top band, an eighth of it, is cut off in fill.)
      const QRgb top = fill && kind.bottom == qRgb(0, 0, 0) ? kind.bottom : bands.top;
      EXPECT_TRUE(near(frame.pixel(1920, 100), top)) << std::hex << frame.pixel(1920, 100);
      if (kind.bottom != qRgb(0, 0, 0))
        EXPECT_TRUE(near(frame.pixel(1920, 1500), kind.bottom)) << std::hex << frame.pixel(1920, 1500);
    }
  }
}

// Stitched panoramas of 30000x3000 (PNG at 8 and 16 bits a sample, TIFF in
// strips) in a 2160p frame, filled (the photo 21600 wide, its middle in the
// frame) and fitted: each is in the frame, drawn from its rows at the size
// it is drawn, its top band above its bottom one, and the process holds less
// than a decode may have. (The whole picture is 30000x3000 at four bytes a
// pixel or more; three copies at the size drawn would be more than a decode
// may have.)
TEST(LargePhotoFrames, APanoramaIsInA2160pFrame) {
  const QString dir = testenv::makeTempDir();
  const QSize size(30000, 3000);
  struct Kind {
    const char* name;
    std::function<bool(const QString&)> write;
  };
  const Kind kinds[] = {
      {"panorama.png", [size](const QString& p) { return testenv::writeRowsPng(p, size, 8); }},
      {"panorama16.png", [size](const QString& p) { return testenv::writeRowsPng(p, size, 16); }},
      {"panorama.tif", [size](const QString& p) { return testenv::writeRowsTiff(p, size, 8, false); }},
  };
  const testenv::TwoBands bands;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const QString path = dir + QLatin1Char('/') + QLatin1String(kind.name);
    ASSERT_TRUE(kind.write(path));
    for (const bool fill : {true, false}) {
      SCOPED_TRACE(fill ? "fill" : "fit");
      const testenv::ChildPeak peak = testenv::peakInChild([&] {
        QVSPhoto photo;
        photo.setPhotoURL(path);
        photo.setSize(QSizeF(size));
        photo.setFileSize(QFileInfo(path).size());
        platform::Error error;
        const QImage frame = frameImageForPhoto(photo, QSize(3840, 2160), fill, 0, 1, nullptr, &error);
        if (frame.isNull()) return 1;
        // Filled, the bands are the frame's halves; fitted, the photo is 384
        // rows high in the middle.
        const int above = fill ? 500 : 1080 - 100, below = fill ? 1660 : 1080 + 100;
        if (!near(frame.pixel(1920, above), bands.top) || !near(frame.pixel(1920, below), bands.bottom)) return 2;
        if (!fill && (!near(frame.pixel(1920, 500), qRgb(0, 0, 0)) || !near(frame.pixel(10, above), bands.top)))
          return 3;
        return 0;
      });
      ASSERT_TRUE(peak.ran);
      EXPECT_EQ(peak.result, 0) << "1: left out, 2: bands wrong, 3: not fitted";
      EXPECT_LT(peak.bytes, platform::kImageDecodeMemory) << "peak " << (peak.bytes >> 20) << " MiB";
    }
  }
}

namespace {

// A progressive 4:2:0 JPEG whose header claims `size` (a small file's frame
// header rewritten): what a decode of it holds is decided from the header.
QString progressiveHeaderOf(const QString& dir, const QString& name, QSize size) {
  const QString path = dir + QLatin1Char('/') + name;
  QImage small(64, 48, QImage::Format_RGB32);
  small.fill(Qt::darkCyan);
  if (!testenv::writeJpegOfKind(path, small, testenv::JpegKind::Chroma420, true)) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return {};
  QByteArray bytes = file.readAll();
  const qsizetype sof = bytes.indexOf(QByteArray("\xff\xc2", 2));
  if (sof < 0) return {};
  qToBigEndian<quint16>(quint16(size.height()), bytes.data() + sof + 5);
  qToBigEndian<quint16>(quint16(size.width()), bytes.data() + sof + 7);
  file.seek(0);
  file.write(bytes);
  return path;
}

}  // namespace

// A progressive JPEG keeps all its coefficients while it decodes, whatever
// the scale: a 30000x20000 one (1.4 GB of them) cannot be decoded within a
// decode's memory and is refused when opened, as too large for the memory;
// a 50-megapixel one (150 MB of them) is counted in what its frame holds.
TEST(LargePhotoFrames, AProgressiveJpegsCoefficientsAreCounted) {
  const QString dir = testenv::makeTempDir();
  const QString huge = progressiveHeaderOf(dir, QStringLiteral("huge.jpg"), QSize(30000, 20000));
  ASSERT_FALSE(huge.isEmpty());
  platform::Error error;
  EXPECT_EQ(platform::ImageSource::open(huge, &error), nullptr);
  EXPECT_EQ(error.code, ENOMEM) << error.message.toStdString();

  const QSize camera(8688, 5792);
  const QString fifty = progressiveHeaderOf(dir, QStringLiteral("fifty.jpg"), camera);
  ASSERT_FALSE(fifty.isEmpty());
  const qint64 coefficients = qint64(camera.width() / 8) * (camera.height() / 8) * 128 * 3 / 2;
  QVSPhoto photo;
  photo.setPhotoURL(fifty);
  photo.setSize(QSizeF(camera));
  photo.setFileSize(1000);
  EXPECT_GE(preparationBytes(photo, QSize(3840, 2160), false, 0), coefficients);
}
