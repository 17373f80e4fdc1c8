// Qt's image readers: JPEG, PNG, TIFF, GIF, BMP, ICO, ICNS, WebP and whatever
// else Debian's Qt image-format plugins bring.
#include <QImageIOHandler>
#include <QImageReader>

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cerrno>

#include "platform/image/exif_orientation.h"
#include "platform/image/gif_rows.h"
#include "platform/image/image_decoders_p.h"
#include "platform/image/picture_rows.h"
#include "platform/image/row_scaler.h"
#include "platform/image/srgb_conversion.h"

namespace platform::imagedecoders {
namespace {

// Room for very large photos at full size, refusing what only a damaged or
// hostile header would ask for.
constexpr int kAllocationLimitMB = 1024;

int exifOrientation(QImageIOHandler::Transformations t) {
  switch (int(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
  }
}

// A picture whose copy at four bytes a pixel would take more than this is
// scaled in strips (row_scaler.h) when it is stored smaller (a palette, a
// grey); below it Qt's own smooth scaling is kept.
constexpr qint64 kStripScalingAbove = qint64(64) << 20;

// A large picture: one whose copy at four bytes a pixel would take more
// than kStripScalingAbove.
bool isLarge(QSize stored) {
  return stored.isValid() && qint64(stored.width()) * stored.height() * 4 > kStripScalingAbove;
}

void prepare(QImageReader& reader) {
  // (The limit is the process's, not the reader's: a decode's own share is
  // held by the decode memory, image_source.h.)
  reader.setAllocationLimit(kAllocationLimitMB);
  // Orientation is applied by us, the same way for every decoder.
  reader.setAutoTransform(false);
}

// The ICC profile the file embeds, when it is not plainly sRGB. PNG is read
// for it ourselves: Qt keeps only profiles it can parse (no tables), and
// takes a PNG's bare gamma for a colour space, which is no profile.
QByteArray embeddedProfile(const QString& path, const QString& format, const QImage& image) {
  const QColorSpace space = image.colorSpace();
  if (space.isValid() && space == QColorSpace(QColorSpace::SRgb)) return {};
  if (format == QLatin1String("png")) return pngEmbeddedProfile(path);
  return space.isValid() ? space.iccProfile() : QByteArray();
}

// Whether a BMP file holds every row its header announces: the bytes of
// every row when stored plainly, an end of picture (or a row end for every
// row) when run-length coded. Other codings are left to the reader.
bool bmpPixelsComplete(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // The headers; the rest only when its runs must be walked.
  QByteArray data = file.read(64);
  const auto u8 = [&](qsizetype at) { return at < data.size() ? quint8(data[at]) : quint8(0); };
  const auto u16 = [&](qsizetype at) { return quint16(u8(at) | u8(at + 1) << 8); };
  const auto u32 = [&](qsizetype at) { return quint32(u16(at) | quint32(u16(at + 2)) << 16); };
  if (data.size() < 26 || !data.startsWith("BM")) return false;
  const qsizetype pixels = qsizetype(u32(10));
  const quint32 infoSize = u32(14);
  qint64 width, height;
  int bitCount;
  quint32 compression = 0;
  if (infoSize == 12) {  // the old core header
    width = u16(18);
    height = u16(20);
    bitCount = u16(24);
  } else {
    if (data.size() < 34) return false;
    width = qint32(u32(18));
    height = std::abs(qint64(qint32(u32(22))));
    bitCount = u16(28);
    compression = u32(30);
  }
  constexpr quint32 kPlain = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
  if (compression == kPlain || compression == kBitFields || compression == kAlphaBitFields) {
    const qint64 stride = (width * bitCount + 31) / 32 * 4;
    // The last row's padding may be left out.
    const qint64 end = qint64(pixels) + stride * std::max<qint64>(0, height - 1) + (width * bitCount + 7) / 8;
    return end <= file.size();
  }
  if (compression != kRle8 && compression != kRle4) return true;
  data += file.readAll();
  qint64 rows = 0;
  for (qsizetype at = pixels; at + 1 < data.size();) {
    const quint8 count = u8(at), code = u8(at + 1);
    at += 2;
    if (count > 0) continue;  // a run of one value
    if (code == 0) {          // end of row
      ++rows;
    } else if (code == 1) {  // end of picture
      return true;
    } else if (code == 2) {  // move right and down
      if (at + 2 > data.size()) return false;
      rows += u8(at + 1);
      at += 2;
    } else {  // `code` pixels as they are, padded to two bytes
      const qsizetype bytes = compression == kRle8 ? code : (code + 1) / 2;
      at += (bytes + 1) & ~qsizetype(1);
      if (at > data.size()) return false;
    }
  }
  return rows >= height;
}

}  // namespace

bool readQtHeader(const QString& path, ImageProperties* properties, QtStored* stored, Error* error) {
  QImageReader reader(path);
  prepare(reader);
  if (!reader.canRead()) {
    setError(error, QStringLiteral("image"), reader.error() == QImageReader::UnsupportedFormatError ? ENOTSUP : EILSEQ,
             QStringLiteral("QImageReader: %1 (%2)").arg(reader.errorString(), path));
    return false;
  }
  properties->format = QString::fromLatin1(reader.format());
  // Qt's BMP reader shows a file whose pixels stop early with the rows it
  // did not find black, and says nothing: such a file is refused here, so
  // it is named as damaged wherever it is taken in or decoded.
  if (properties->format == QLatin1String("bmp") && !bmpPixelsComplete(path)) {
    setError(error, QStringLiteral("image"), ENODATA,
             QStringLiteral("the picture is damaged: its data ends before its last row (%1)").arg(path));
    return false;
  }
  properties->pixelSize = reader.size();
  if (properties->pixelSize.isEmpty()) properties->pixelSize = QSize();
  properties->orientation = exifOrientation(reader.transformation());
  // Qt's PNG and WebP readers leave their EXIF orientation untold.
  if (properties->orientation == 1) properties->orientation = storedExifOrientation(path, properties->format);
  // The picture as the reader hands it over; a reader that does not tell
  // (GIF's) makes 32-bit pictures. (A damaged header may tell a format Qt
  // does not have.)
  const QImage::Format format = reader.imageFormat();
  const bool known = format > QImage::Format_Invalid && format < QImage::NImageFormats;
  stored->bitsPerPixel = known ? std::max(1, int(QImage::toPixelFormat(format).bitsPerPixel())) : 32;
  stored->gifInRows = properties->format == QLatin1String("gif") && gifReadsInRows(path);
  // Nor does its GIF reader say a word of a GIF cut short (one read in
  // rows is judged as its rows come).
  if (properties->format == QLatin1String("gif") && !(stored->gifInRows && isLarge(properties->pixelSize)) &&
      !gifPixelsComplete(path, error))
    return false;
  // A TIFF is read in strips whatever its size (libtiff says where its data
  // is damaged; Qt's reader draws it as it comes).
  stored->inRows = (isLarge(properties->pixelSize) || properties->format == QLatin1String("tiff")) &&
                   pictureRowsMemory(path, properties->format) >= 0;
  return true;
}

namespace {

// Scaled from the reader's picture in strips: a large one stored smaller.
bool scalesInStrips(QSize stored, const QtStored& how, QSize target) {
  return target != stored && how.bitsPerPixel < 32 && isLarge(stored);
}

// Read in rows and scaled as they come: a large GIF that can be, and a
// picture whose rows are read here (picture_rows.h).
bool readsInRows(QSize stored, const QtStored& how, QSize target) {
  return how.inRows || (target != stored && how.gifInRows && isLarge(stored));
}

}  // namespace

qint64 qtDecodeMemory(const QString& path, const ImageProperties& properties, const QtStored& how,
                      int maxPixelSize, Error* error) {
  const QSize stored = properties.pixelSize;
  if (!stored.isValid()) {
    setError(error, QStringLiteral("image"), EINVAL, QStringLiteral("the picture's size is not known (%1)").arg(path));
    return -1;
  }
  const QSize target = maxPixelSize > 0 ? fitWithin(stored, maxPixelSize) : stored;
  if (readsInRows(stored, how, target)) {
    // The reader's rows, then the scaled picture, its sRGB copy and its
    // turned one.
    const qint64 reading = how.gifInRows ? gifRowsMemory(QFileInfo(path).size(), stored, target)
                                         : rowsDecodeMemory(path, properties.format, target);
    if (reading >= 0) return reading + qint64(target.width()) * target.height() * 4 * 3;
  }
  // Readers decode the whole picture in the format they tell (a palette
  // PNG's is a byte a pixel, a 16-bit PNG's eight), and it is scaled after.
  const int storedBitsPerPixel = how.bitsPerPixel;
  const qint64 storedBytes = (qint64(stored.width()) * storedBitsPerPixel + 7) / 8 * stored.height();
  const qint64 targetPixel = std::max(4, storedBitsPerPixel / 8);
  // Scaled in strips, or by Qt from a 32-bit copy when stored smaller; then
  // the scaled picture, its sRGB copy and its turned one.
  qint64 scaling = 0;
  if (scalesInStrips(stored, how, target))
    scaling = stripScalingBytes(stored, target);
  else if (target != stored && storedBitsPerPixel < 32)
    scaling = qint64(stored.width()) * stored.height() * 4;
  return storedBytes + scaling + qint64(target.width()) * target.height() * targetPixel * 3;
}

QImage decodeQt(const QString& path, const ImageProperties& properties, const QtStored& how, int maxPixelSize,
                Error* error) {
  const QSize stored = properties.pixelSize;
  const QSize target = maxPixelSize > 0 && stored.isValid() ? fitWithin(stored, maxPixelSize) : stored;
  if (readsInRows(stored, how, target)) {
    QByteArray profile;
    QImage image = how.gifInRows ? decodeGifInRows(path, target, error)
                                 : decodeInRows(path, properties.format, target, error, &profile);
    if (image.isNull()) return {};
    if (!profile.isEmpty()) image = convertedToSrgb(std::move(image), profile);
    return oriented(image, properties.orientation);
  }
  QImageReader reader(path);
  prepare(reader);
  // Readers that decode smaller themselves (WebP's, ...) are asked for the
  // reduced size; the others are scaled here, a large picture stored at less
  // than four bytes a pixel in strips, without its 32-bit copy. So is a
  // picture the reader hands over at a byte a pixel or less (a palette, a
  // grey): Qt's PNG reader, asked for a reduced size, draws a one-bit palette
  // as noise and a larger one pixel by pixel. (Its whole picture and its
  // 32-bit copy are what the decode's memory counts for it.)
  QImage image;
  const bool inStrips = scalesInStrips(stored, how, target);
  if (target != stored && !inStrips && how.bitsPerPixel > 8 && reader.supportsOption(QImageIOHandler::ScaledSize)) {
    reader.setScaledSize(target);
    reader.setQuality(90);  // smooth scaling after a reduced decode
  }
  if (!reader.read(&image)) image = QImage();
  if (image.isNull()) {
    setError(error, QStringLiteral("image"), reader.error() == QImageReader::UnsupportedFormatError ? ENOTSUP : EILSEQ,
             QStringLiteral("QImageReader::read: %1 (%2)").arg(reader.errorString(), path));
    return {};
  }
  if (target.isValid() && image.size() != target) {
    // Qt scales a one-bit picture to black: below four bytes a pixel it is
    // scaled from its 32-bit copy.
    if (!inStrips && image.depth() < 32)
      image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image = inStrips ? stripScaled(image, target)
                     : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.isNull()) {
      setError(error, QStringLiteral("image"), ENOMEM,
               QStringLiteral("no memory to scale the picture to %1x%2 (%3)").arg(target.width()).arg(target.height()).arg(path));
      return {};
    }
  }
  image = convertedToSrgb(std::move(image), embeddedProfile(path, properties.format, image));
  return oriented(image, properties.orientation);
}

}  // namespace platform::imagedecoders
