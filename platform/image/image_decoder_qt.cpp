// Qt's image readers: JPEG, PNG, TIFF, GIF, BMP, ICO, ICNS, WebP and whatever
// else Debian's Qt image-format plugins bring.
#include <QImageIOHandler>
#include <QImageReader>

#include <QColorSpace>
#include <algorithm>
#include <cerrno>

#include "platform/image/image_decoders_p.h"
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

void prepare(QImageReader& reader) {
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

}  // namespace

bool readQtHeader(const QString& path, ImageProperties* properties, Error* error) {
  QImageReader reader(path);
  prepare(reader);
  if (!reader.canRead()) {
    setError(error, QStringLiteral("image"), int(reader.error()),
             QStringLiteral("QImageReader: %1 (%2)").arg(reader.errorString(), path));
    return false;
  }
  properties->format = QString::fromLatin1(reader.format());
  properties->pixelSize = reader.size();
  if (properties->pixelSize.isEmpty()) properties->pixelSize = QSize();
  properties->orientation = exifOrientation(reader.transformation());
  return true;
}

qint64 qtDecodeMemory(const QString& path, const ImageProperties& properties, int maxPixelSize, Error* error) {
  const QSize stored = properties.pixelSize;
  if (!stored.isValid()) {
    setError(error, QStringLiteral("image"), EINVAL, QStringLiteral("the picture's size is not known (%1)").arg(path));
    return -1;
  }
  // Most readers decode the whole picture and scale it after; the stored
  // picture's format tells its bytes a pixel (a 16-bit PNG's are 8).
  QImageReader reader(path);
  prepare(reader);
  const QImage::Format format = reader.imageFormat();
  const int depth = format == QImage::Format_Invalid ? 32 : std::max(32, int(QImage::toPixelFormat(format).bitsPerPixel()));
  const QSize target = maxPixelSize > 0 ? fitWithin(stored, maxPixelSize) : stored;
  // The stored picture, then the scaled one, its sRGB copy and its turned one.
  return qint64(stored.width()) * stored.height() * (depth / 8) + qint64(target.width()) * target.height() * 4 * 3;
}

QImage decodeQt(const QString& path, const ImageProperties& properties, int maxPixelSize,
                Error* error, qint64 memoryLimit) {
  QImageReader reader(path);
  prepare(reader);
  // Qt's readers refuse a picture over their allocation limit before
  // allocating it.
  if (memoryLimit > 0)
    reader.setAllocationLimit(int(std::clamp<qint64>((memoryLimit + (1 << 20) - 1) >> 20, 1, kAllocationLimitMB)));
  // Asking for the reduced size lets readers that can (TIFF's, WebP's, ...)
  // decode smaller.
  const QSize stored = properties.pixelSize;
  if (maxPixelSize > 0 && stored.isValid()) {
    const QSize target = fitWithin(stored, maxPixelSize);
    if (target != stored) {
      reader.setScaledSize(target);
      reader.setQuality(90);  // smooth scaling after a reduced decode
    }
  }
  QImage image;
  if (!reader.read(&image)) image = QImage();
  if (image.isNull()) {
    setError(error, QStringLiteral("image"), int(reader.error()),
             QStringLiteral("QImageReader::read: %1 (%2)").arg(reader.errorString(), path));
    return {};
  }
  image = convertedToSrgb(std::move(image), embeddedProfile(path, properties.format, image));
  return oriented(image, properties.orientation);
}

}  // namespace platform::imagedecoders
