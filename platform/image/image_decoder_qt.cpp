// Qt's image readers: JPEG, PNG, TIFF, GIF, BMP, ICO, ICNS, WebP and whatever
// else Debian's Qt image-format plugins bring.
#include <QImageIOHandler>
#include <QImageReader>

#include <QColorSpace>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "platform/files/outside_file.h"
#include "platform/image/exif_orientation.h"
#include "platform/image/gif_rows.h"
#include "platform/image/image_decoders_p.h"
#include "platform/image/picture_rows.h"
#include "platform/image/row_scaler.h"
#include "platform/image/srgb_conversion.h"
#include "platform/image/tiff_view.h"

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

// A reader of the picture at `path`. A TIFF's reads the file through its
// view (tiff_view.h), which `tiff` holds while the reader lives: Qt's TIFF
// reader would read every tag whole, what the picture does not use too.
// Where the picture's format is known (`format`, as its header told it), a
// picture of another format is read as it is, without a look for a TIFF.
void setSource(QImageReader& reader, std::unique_ptr<TiffView>& tiff, const QString& path,
               const QString& format = {}) {
  if (format.isEmpty() || format == QLatin1String("tiff")) tiff = TiffView::open(path);
  if (tiff) {
    reader.setDevice(tiff.get());
    reader.setFormat("tiff");
  } else {
    reader.setFileName(path);
  }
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

// Whether the picture Qt's reader hands over in `format` keeps its alpha
// unpremultiplied: Qt's smooth scaling makes a premultiplied copy of it first.
bool straightAlpha(QImage::Format format) {
  if (format <= QImage::Format_Invalid || format >= QImage::NImageFormats) return false;
  const QPixelFormat pixel = QImage::toPixelFormat(format);
  return pixel.alphaUsage() == QPixelFormat::UsesAlpha && pixel.premultiplied() == QPixelFormat::NotPremultiplied;
}

}  // namespace

bool readQtHeader(const QString& path, ImageProperties* properties, QtStored* stored, Error* error) {
  std::unique_ptr<TiffView> tiff;
  QImageReader reader;
  setSource(reader, tiff, path);
  prepare(reader);
  if (!reader.canRead()) {
    setError(error, QStringLiteral("image"), reader.error() == QImageReader::UnsupportedFormatError ? ENOTSUP : EILSEQ,
             QStringLiteral("QImageReader: %1 (%2)").arg(reader.errorString(), path));
    return false;
  }
  properties->format = QString::fromLatin1(reader.format());
  properties->pixelSize = reader.size();
  // Qt's BMP reader shows a file whose pixels stop early with the rows it
  // did not find black, and says nothing: such a file is refused here, so
  // it is named as damaged wherever it is taken in or decoded. Its size is
  // the header's (Qt tells none for rows stored top-down).
  if (properties->format == QLatin1String("bmp")) {
    BmpHeader header;
    const std::optional<OutsideFile> file = OutsideFile::open(path);
    if (!file || !readBmpHeader(file->fd(), &header) || !bmpPixelsComplete(file->fd(), header)) {
      setError(error, QStringLiteral("image"), ENODATA,
               QStringLiteral("the picture is damaged: its data ends before its last row (%1)").arg(path));
      return false;
    }
    if (header.width > 0 && header.width <= INT_MAX && header.height <= INT_MAX)
      properties->pixelSize = QSize(int(header.width), int(header.height));
  }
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
  // (A reader that does not tell its format is taken to hand over a
  // straight alpha: its picture is copied to be scaled and converted.)
  stored->straightAlpha = !known || straightAlpha(format);
  stored->srgbInPlace = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
  stored->gifInRows = properties->format == QLatin1String("gif") && gifReadsInRows(path);
  // Nor does its GIF reader say a word of a GIF cut short (one read in
  // rows is judged as its rows come).
  if (properties->format == QLatin1String("gif") && !(stored->gifInRows && isLarge(properties->pixelSize)) &&
      !gifPixelsComplete(path, error))
    return false;
  // Read in rows wherever the file can be, when its whole picture would
  // cost more than a large one (at the bytes a pixel it is stored in, four
  // at least), and a TIFF whatever its size (libtiff says where its data is
  // damaged; Qt's reader draws it as it comes).
  const QSize size = properties->pixelSize;
  const bool isTiff = properties->format == QLatin1String("tiff");
  const qint64 wholeBytes =
      size.isValid() ? qint64(size.width()) * size.height() * std::max(4, stored->bitsPerPixel / 8) : 0;
  if (isTiff || wholeBytes > kStripScalingAbove) {
    const RowsFigures rows = pictureRowsFigures(path, properties->format);
    stored->inRows = rows.reader >= 0;
    stored->rowsReader = rows.reader;
    stored->rowsAlpha = rows.alpha;
    stored->rowsProfile = rows.profile;
  }
  stored->interlacedPng = properties->format == QLatin1String("png") && !stored->inRows && isInterlacedPng(path);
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

// How a picture Qt's readers know is decoded for `target`, and what that
// holds at most: the one place that decides, by what each way costs.
enum class Way { Rows, Passes, Whole };
struct QtPlan {
  Way way = Way::Whole;
  qint64 bytes = -1;
};

QtPlan qtPlan(const QString& path, const ImageProperties& properties, const QtStored& how, QSize target) {
  const QSize stored = properties.pixelSize;
  const qint64 targetPixels = qint64(target.width()) * target.height();
  // The picture turned to its orientation is a copy.
  const int turned = properties.orientation != 1 ? 1 : 0;
  if (readsInRows(stored, how, target)) {
    // The reader's rows, then the scaled picture; its sRGB copy where its
    // rows come with alpha (opaque rows convert in place; a GIF has no
    // profile), and its turned one.
    const qint64 reading = how.gifInRows ? gifRowsMemory(stored, target)
                                         : rowsDecodeMemory(how.rowsReader, target);
    const int srgb = !how.gifInRows && how.rowsProfile && how.rowsAlpha ? 1 : 0;
    if (reading >= 0) return {Way::Rows, reading + targetPixels * 4 * (1 + srgb + turned)};
  }
  // Readers decode the whole picture in the format they tell (a palette
  // PNG's is a byte a pixel, a 16-bit PNG's eight), and it is scaled after.
  const int storedBitsPerPixel = how.bitsPerPixel;
  const qint64 storedBytes = (qint64(stored.width()) * storedBitsPerPixel + 7) / 8 * stored.height();
  const qint64 targetPixel = std::max(4, storedBitsPerPixel / 8);
  QtPlan whole{Way::Whole, 0};
  if (target == stored) {
    // Its sRGB copy unless it is converted in place, and its turned one.
    whole.bytes = storedBytes + targetPixels * targetPixel * ((how.srgbInPlace ? 0 : 1) + turned);
  } else {
    // Scaled in strips, or by Qt from a premultiplied 32-bit copy when
    // stored smaller or with its alpha unpremultiplied (an RGBA PNG's); then
    // the scaled picture, its sRGB copy and its turned one.
    qint64 scaling = 0;
    if (scalesInStrips(stored, how, target))
      scaling = stripScalingBytes(stored, target);
    else if (storedBitsPerPixel < 32)
      scaling = qint64(stored.width()) * stored.height() * 4;
    else if (how.straightAlpha)
      scaling = storedBytes;
    whole.bytes = storedBytes + scaling + targetPixels * targetPixel * (2 + turned);
  }
  // An interlaced PNG needs its whole picture for Qt's reader; drawn
  // smaller, its passes are added up at the size asked for when that
  // costs less.
  if (how.interlacedPng && target != stored) {
    const qint64 passes =
        interlacedPngMemory(stored, target) + targetPixels * 4 * ((how.straightAlpha ? 1 : 0) + turned);
    if (passes < whole.bytes) return {Way::Passes, passes};
  }
  return whole;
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
  return qtPlan(path, properties, how, target).bytes;
}

QImage decodeQt(const QString& path, const ImageProperties& properties, const QtStored& how, int maxPixelSize,
                Error* error) {
  const QSize stored = properties.pixelSize;
  const QSize target = maxPixelSize > 0 && stored.isValid() ? fitWithin(stored, maxPixelSize) : stored;
  const Way way = stored.isValid() ? qtPlan(path, properties, how, target).way : Way::Whole;
  if (way != Way::Whole) {
    QByteArray profile;
    QImage image = way == Way::Passes ? decodeInterlacedPng(path, target, error, &profile)
                   : how.gifInRows    ? decodeGifInRows(path, target, error)
                                      : decodeInRows(path, properties.format, target, error, &profile);
    if (image.isNull()) return {};
    if (!profile.isEmpty()) image = convertedToSrgb(std::move(image), profile);
    return oriented(image, properties.orientation);
  }
  std::unique_ptr<TiffView> tiff;
  QImageReader reader;
  setSource(reader, tiff, path, properties.format);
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
      image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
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
