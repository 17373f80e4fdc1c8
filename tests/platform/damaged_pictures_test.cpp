// Pictures whose data is damaged or cut short are named damaged wherever
// they are read, never drawn with made-up rows; those whole but unusual
// are read as what they are: a large GIF lacking only its last terminator,
// the EXIF orientation of a PNG (eXIf) and of a WebP, a JPEG or TIFF under a
// camera raw's name.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <cerrno>

#include <tiffio.h>

#include "platform/image/image_source.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/large_pictures.h"
#include "tests/support/row_pictures.h"
#include "tests/support/test_environment.h"

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Damaged as the import and every decode name it: refused when opened or
// when decoded, with a code that reads "damaged".
bool namedDamaged(const QString& path, int maxPixelSize, platform::Error* error) {
  const auto source = platform::ImageSource::open(path, error);
  if (source && !source->thumbnail(maxPixelSize, error).isNull()) return false;
  return error->code == ENODATA || error->code == EILSEQ;
}

}  // namespace

TEST(DamagedPictures, AGifCutShortIsDamagedPlainOrInterlaced) {
  const QString dir = testenv::makeTempDir();
  for (const bool interlaced : {false, true}) {
    const QByteArray gif = testenv::bandedGif(QSize(1600, 1200), testenv::fourBandColours(), interlaced);
    for (const int tenths : {5, 9}) {
      SCOPED_TRACE(testing::Message() << (interlaced ? "interlaced" : "plain") << ", cut at " << tenths << "/10");
      const QString path = dir + QStringLiteral("/cut%1%2.gif").arg(interlaced).arg(tenths);
      ASSERT_TRUE(writeBytes(path, gif.left(gif.size() * tenths / 10)));
      for (const int size : {0, 256}) {
        platform::Error error;
        EXPECT_TRUE(namedDamaged(path, size, &error)) << error.message.toStdString();
      }
    }
    // The whole one reads.
    const QString whole = dir + QStringLiteral("/whole%1.gif").arg(interlaced);
    ASSERT_TRUE(writeBytes(whole, gif));
    EXPECT_FALSE(platform::decodeImage(whole, 256).isNull());
  }
}

TEST(DamagedPictures, ALargeGifLackingOnlyItsLastTerminatorReads) {
  const QSize size(16384, 16383);
  QByteArray gif = testenv::bandedGif(size);
  ASSERT_TRUE(gif.endsWith(QByteArray("\x00\x3b", 2)));
  const QString path = testenv::makeTempDir() + QStringLiteral("/no-trailer.gif");
  ASSERT_TRUE(writeBytes(path, gif.left(gif.size() - 2)));
  platform::Error error;
  const QImage image = platform::decodeImage(path, 512, &error);
  ASSERT_FALSE(image.isNull()) << error.message.toStdString();
  EXPECT_EQ(image.pixel(10, image.height() - 2), testenv::bandColourAt(size, testenv::fourBandColours(), size.height() - 1));
}

TEST(DamagedPictures, ATiffWithBrokenDeflateDataIsDamaged) {
  const QString path = testenv::makeTempDir() + QStringLiteral("/broken.tif");
  ASSERT_TRUE(testenv::writeRowsTiff(path, QSize(800, 600), 8, false));
  // Bytes of the data of a strip in the middle overwritten.
  TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
  ASSERT_NE(tiff, nullptr);
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets));
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts));
  const int strip = int(TIFFNumberOfStrips(tiff)) / 2;
  const qint64 at = qint64(offsets[strip]) + 2, length = std::max<qint64>(1, qint64(counts[strip]) - 4);
  TIFFClose(tiff);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(at));
  ASSERT_EQ(file.write(QByteArray(length, '\xa5')), length);
  file.close();
  for (const int size : {0, 256}) {
    platform::Error error;
    EXPECT_TRUE(namedDamaged(path, size, &error)) << size << ": " << error.message.toStdString();
  }
}

TEST(DamagedPictures, TheExifOrientationOfAPngAndAWebpIsApplied) {
  const QString dir = testenv::makeTempDir();
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::white);
  const QByteArray exif = testenv::exifSegment(6).mid(10);  // the TIFF-laid data
  // PNG: an eXIf chunk before the picture data.
  QByteArray png;
  QBuffer pngBuffer(&png);
  pngBuffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&pngBuffer, "PNG"));
  const qsizetype afterHeader = 8 + 8 + 13 + 4;
  png.insert(afterHeader, testenv::pngChunk("eXIf", exif));
  ASSERT_TRUE(writeBytes(dir + "/turned.png", png));
  // WebP: the simple file made extended (VP8X) to carry an EXIF chunk.
  QByteArray simple;
  QBuffer webpBuffer(&simple);
  webpBuffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&webpBuffer, "WEBP"));
  QByteArray vp8x("VP8X", 4);
  QByteArray fields(10, '\0');
  fields[0] = 0x08;  // EXIF present
  qToLittleEndian<quint32>(quint32(picture.width() - 1), fields.data() + 4);
  qToLittleEndian<quint32>(quint32(picture.height() - 1), fields.data() + 7);
  fields.truncate(10);
  QByteArray length(4, '\0');
  qToLittleEndian<quint32>(10, length.data());
  vp8x += length + fields;
  QByteArray exifChunk("EXIF", 4);
  qToLittleEndian<quint32>(quint32(exif.size()), length.data());
  exifChunk += length + exif;
  if (exif.size() & 1) exifChunk += '\0';
  QByteArray body = QByteArray("WEBP") + vp8x + simple.mid(12) + exifChunk;
  QByteArray webp("RIFF", 4);
  qToLittleEndian<quint32>(quint32(body.size()), length.data());
  webp += length + body;
  ASSERT_TRUE(writeBytes(dir + "/turned.webp", webp));
  for (const char* name : {"/turned.png", "/turned.webp"}) {
    SCOPED_TRACE(name);
    platform::Error error;
    EXPECT_EQ(platform::orientedImageSize(dir + name, &error), QSize(20, 40)) << error.message.toStdString();
    EXPECT_EQ(platform::decodeImage(dir + name).size(), QSize(20, 40));
  }
}

TEST(DamagedPictures, RawIsDecidedByContentNotByName) {
  const QString dir = testenv::makeTempDir();
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(QColor(200, 40, 40));
  ASSERT_TRUE(testenv::writeJpeg(dir + "/photo.cr2", picture));
  ASSERT_TRUE(testenv::writeRowsTiff(dir + "/photo.nef", QSize(64, 48), 8, false));
  for (const char* name : {"/photo.cr2", "/photo.nef"}) {
    SCOPED_TRACE(name);
    platform::Error error;
    const QImage image = platform::decodeImage(dir + name, 0, &error);
    ASSERT_FALSE(image.isNull()) << error.message.toStdString();
    EXPECT_EQ(image.size(), QSize(64, 48));
  }
}

namespace {

// A picture with detail everywhere (its coded data spread over the file).
QImage detailed(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      image.setPixel(x, y, qRgb((x * 7 + y * 3) & 255, (x * y) & 255, (x ^ y) & 255));
  return image;
}

}  // namespace

// A WebP or HEIF cut short is named damaged (libheif's own error numbers
// once read as "the file cannot be read"). (A stretch garbled inside their
// coded data is not always seen by their decoders: what they report is.)
TEST(DamagedPictures, ADamagedWebpOrHeifIsDamaged) {
  const QString dir = testenv::makeTempDir();
  const QImage picture = detailed(QSize(640, 480));
  QByteArray webp;
  {
    QBuffer buffer(&webp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "WEBP", 90));
  }
  const QString heicPath = dir + "/whole.heic";
  ASSERT_TRUE(testenv::writeHeic(heicPath, picture));
  QFile heicFile(heicPath);
  ASSERT_TRUE(heicFile.open(QIODevice::ReadOnly));
  const QByteArray heic = heicFile.readAll();
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"cut.webp", webp.left(webp.size() * 6 / 10)},
      {"cut.heic", heic.left(heic.size() * 6 / 10)},
      {"nearly-whole.heic", heic.left(heic.size() - 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
    ASSERT_TRUE(writeBytes(path, c.bytes));
    platform::Error error;
    EXPECT_TRUE(namedDamaged(path, 0, &error)) << error.code << " " << error.message.toStdString();
  }
}
