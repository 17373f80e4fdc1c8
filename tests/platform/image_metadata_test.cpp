// What a photo carries besides its pixels costs no memory: a JPEG of 128 MB
// of comment and XMP segments, a PNG with a 60 MB EXIF chunk and TIFFs with
// a 60 MB XMP packet, a 60 MB colour profile tag or 60 MB of a tag of no
// known meaning (a big-endian BigTIFF), and a TIFF of float samples (which
// Qt's reader decodes) with both, are opened, dated, previewed and
// decoded (a grid tile, a 2160p frame) in a child process whose peak
// (VmHWM) stays near the same photo's without them. The metadata the
// application uses (orientation, capture date, colour profile) still
// applies when it is within its bound, beside large metadata of any kind.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>

#include "platform/image/image_source.h"
#include "platform/image/picture_verdict.h"
#include "platform/strings/localized_strings.h"
#include "platform/thumbnails/embedded_thumbnail.h"
#include "tests/support/child_peak.h"
#include "tests/support/icc_fixtures.h"
#include "tests/support/metadata_pictures.h"
#include "tests/support/test_environment.h"

namespace {

constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kLarge = qint64(60) << 20;
const QSize kSize(1600, 1200);
const QByteArray kDate("2019:07:14 10:20:30");
constexpr double kGamma = 2.8;

enum class Kind { Jpeg, Png, Tiff };

struct Case {
  const char* name;
  Kind kind;
  bool loaded;  // with the large metadata
  int orientation;
  bool dated;
  qint64 xmp = 0, icc = 0;  // a TIFF's tags
  qint64 carried = 0;       // a TIFF's tag of no known meaning
  bool bigTiff = false;     // a big-endian BigTIFF
  bool profiled = false;    // with a grey profile (a grey picture)
  bool floats = false;      // a TIFF of 32-bit float samples (decoded whole by Qt's reader)
};

QImage greyPicture() {
  QImage image(kSize, QImage::Format_Grayscale8);
  image.fill(100);
  return image;
}

QString write(const QString& dir, const Case& c) {
  const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
  const QByteArray exif = c.orientation > 1 ? testenv::exifTiff(c.orientation, kDate) : QByteArray();
  bool ok = false;
  switch (c.kind) {
    case Kind::Jpeg:
      ok = testenv::writeJpegWithMetadata(path, greyPicture(), testenv::JpegKind::Grey,
                                          testenv::greyGammaProfile(kGamma), exif, c.loaded ? 2000 : 0);
      break;
    case Kind::Png:
      // The loaded one's EXIF chunk is over the bound: read for nothing.
      ok = testenv::writePngWithExif(path, greyPicture().convertToFormat(QImage::Format_RGB32),
                                     c.loaded ? testenv::exifTiff(6, kDate, kLarge) : exif);
      break;
    case Kind::Tiff: {
      testenv::TiffMetadata metadata;
      metadata.orientation = c.orientation;
      if (c.dated) metadata.dateTime = kDate;
      metadata.xmpBytes = c.xmp;
      metadata.iccBytes = c.icc;
      if (c.profiled) metadata.iccProfile = testenv::greyGammaProfile(kGamma);
      metadata.privateTagBytes = c.carried;
      metadata.bigTiff = metadata.bigEndian = c.bigTiff;
      metadata.floats = c.floats;
      const QImage picture = c.profiled ? greyPicture() : greyPicture().convertToFormat(QImage::Format_RGB888);
      ok = testenv::writeTiffWithMetadata(path, picture, metadata);
      break;
    }
  }
  return ok ? path : QString();
}

// Everything the application reads of a photo: at its import, in the grid,
// in the thumbnailer and for a 2160p frame. 0 when all of it came back.
int readAsTheApplicationDoes(const QString& path) {
  platform::Error error;
  const auto source = platform::ImageSource::open(path, &error);
  if (!source) return 1;
  (void)platform::imageCaptureDate(path);
  (void)platform::embeddedThumbnail(path);
  if (source->thumbnail(256, &error).isNull()) return 2;
  if (source->thumbnail(3840, &error).isNull()) return 3;
  return 0;
}

}  // namespace

TEST(ImageMetadata, WhatAPhotoCarriesBesidesItsPixelsCostsNoMemory) {
  const Case cases[] = {
      {"plain.jpg", Kind::Jpeg, false, 6, true},
      {"comments.jpg", Kind::Jpeg, true, 6, true},
      {"plain.png", Kind::Png, false, 1, false},
      {"exif.png", Kind::Png, true, 1, false},
      {"plain.tif", Kind::Tiff, false, 6, true},
      {"xmp.tif", Kind::Tiff, true, 6, true, kLarge, 0},
      {"profile.tif", Kind::Tiff, true, 6, true, 0, kLarge},
      {"carried.tif", Kind::Tiff, true, 6, true, 0, 0, kLarge, true},
      {"plain-floats.tif", Kind::Tiff, false, 6, true, 0, 0, 0, false, false, true},
      {"floats.tif", Kind::Tiff, true, 6, true, kLarge, kLarge, 0, false, false, true},
  };
  const QString dir = testenv::makeTempDir();
  qint64 plainPeak = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = write(dir, c);
    ASSERT_FALSE(path.isEmpty());
    const testenv::ChildPeak peak = testenv::peakInChild([&path] { return readAsTheApplicationDoes(path); });
    ASSERT_TRUE(peak.ran);
    EXPECT_EQ(peak.result, 0) << "1: refused, 2: no tile, 3: no frame";
    if (!c.loaded) {
      plainPeak = peak.bytes;
      continue;
    }
    EXPECT_LT(peak.bytes, plainPeak + 16 * kMiB)
        << "peak " << peak.bytes / kMiB << " MiB, the same photo without its metadata " << plainPeak / kMiB << " MiB";
  }
}

// Within their bounds, the orientation, the capture date and the colour
// profile still apply, whatever else the file carries.
TEST(ImageMetadata, OrientationDateAndProfileApplyBesideLargeMetadata) {
  const QString dir = testenv::makeTempDir();
  const QDateTime date = QDateTime::fromString(QString::fromLatin1(kDate), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
  const Case cases[] = {
      {"comments.jpg", Kind::Jpeg, true, 6, true},
      {"exif.png", Kind::Png, false, 6, true},
      {"xmp.tif", Kind::Tiff, true, 6, true, 8 * kMiB, 0},
      {"profiled.tif", Kind::Tiff, true, 6, true, kLarge, 0, kLarge, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = write(dir, c);
    ASSERT_FALSE(path.isEmpty());
    const auto source = platform::ImageSource::open(path);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->properties().orientation, 6);
    EXPECT_EQ(source->properties().orientedPixelSize(), kSize.transposed());
    EXPECT_EQ(platform::imageCaptureDate(path), date);
    const QImage tile = source->thumbnail(160);
    ASSERT_EQ(tile.size(), QSize(120, 160));
    if (c.kind == Kind::Jpeg || c.profiled)  // its grey profile's curve, not the stored grey
      EXPECT_EQ(qRed(tile.pixel(60, 80)), qRed(testenv::greyGammaColour(100, kGamma)));
  }
}

// A TIFF that claims more pixels than are decoded is refused at its import
// with its size named, what it carries besides its pixels left unread.
TEST(ImageMetadata, ATiffRefusedForItsSizeIsNamedWithoutReadingWhatItCarries) {
  const QString dir = testenv::makeTempDir();
  const QSize claimed(30000, 30000);
  const QString expected = platform::localizedFormat(QStringLiteral("ImageErrorTooManyPixelsSized"),
                                                     {QStringLiteral("30000"), QStringLiteral("30000")});
  qint64 plainPeak = -1;
  for (const qint64 carried : {qint64(0), kLarge}) {
    SCOPED_TRACE(carried);
    const QString path = dir + QStringLiteral("/claims-%1.tif").arg(carried);
    testenv::TiffMetadata metadata;
    metadata.claimed = claimed;
    metadata.xmpBytes = carried;
    metadata.iccBytes = carried;
    ASSERT_TRUE(testenv::writeTiffWithMetadata(path, greyPicture(), metadata));
    const testenv::ChildPeak peak = testenv::peakInChild([&] {
      const platform::PictureVerdict verdict = platform::pictureVerdict(path);
      return !verdict.taken && verdict.reason == expected ? 0 : 1;
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_EQ(peak.result, 0) << "taken, or refused for another reason";
    if (carried == 0) {
      plainPeak = peak.bytes;
      continue;
    }
    EXPECT_LT(peak.bytes, plainPeak + 16 * kMiB)
        << "peak " << peak.bytes / kMiB << " MiB, the same file without what it carries " << plainPeak / kMiB << " MiB";
  }
}
