// A JPEG's whole picture, every row from JpegRowReader: CMYK photos through
// their profile, a file whose data ends early refused, and the pixels those
// rows give (the renderer draws a large JPEG from the rows of the same
// reader, and the two must agree).
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

#include "platform/files/outside_file.h"
#include "platform/image/exif_orientation.h"
#include "platform/image/image_decoders_p.h"
#include "platform/image/jpeg_rows.h"
#include "platform/memory/large_buffer.h"

namespace platform::imagedecoders {
namespace {

// A picture from this size on goes into a buffer advised for huge pages
// (large_buffer.h): a photo decoded for a movie frame is tens of megabytes
// of fresh pages otherwise.
constexpr qint64 kLargePictureBytes = qint64(4) << 20;

// The scale, in eighths, at which a stored picture decodes for `target`: the
// smallest one that does not go below it on the side it shrinks least, as
// Qt's JPEG reader picks it for a scaled read.
int eighthsFor(QSize stored, QSize target) {
  if (target == stored || target.isEmpty()) return 8;
  const double f = std::min(double(stored.width()) / target.width(), double(stored.height()) / target.height());
  return std::clamp(int(std::ceil(8 / f)), 1, 8);
}

qint64 pictureBytes(QSize size) { return size.isValid() ? qint64(size.width()) * size.height() * 4 : 0; }

// The pictures the decode makes besides libjpeg's buffers: the decoded one,
// its smoothed copy at the target size and the turned copy.
qint64 pictureMemory(QSize decoded, QSize target, int orientation) {
  return pictureBytes(decoded) + (target != decoded ? pictureBytes(target) : 0) +
         (orientation != 1 ? pictureBytes(target) : 0);
}

QSize decodedSize(QSize stored, int eighths) {
  return QSize((stored.width() * eighths + 7) / 8, (stored.height() * eighths + 7) / 8);
}

}  // namespace

bool readJpegHeader(const QString& path, ImageProperties* properties, Error* error) {
  Error openError;
  const std::optional<OutsideFile> outside = OutsideFile::open(path, &openError);
  QFile file;
  if (!outside || !file.open(outside->fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
    setError(error, QStringLiteral("image"), EACCES,
             QStringLiteral("cannot read the JPEG file %1: %2").arg(path, openError.message));
    return false;
  }
  JpegMarkers markers;
  if (!readJpegMarkers(file, &markers) || markers.size.isEmpty()) {
    setError(error, QStringLiteral("image"), EILSEQ,
             QStringLiteral("the JPEG's markers end or break off before its frame header (%1)").arg(path));
    return false;
  }
  properties->format = QStringLiteral("jpeg");
  properties->pixelSize = markers.size;
  properties->orientation = orientationOfExif(markers.exif);
  return true;
}

qint64 jpegDecodeMemory(const QString& path, const ImageProperties& properties, int maxPixelSize, Error* error) {
  const QSize stored = properties.pixelSize;
  if (!stored.isValid()) {
    setError(error, QStringLiteral("image"), EINVAL, QStringLiteral("the picture's size is not known (%1)").arg(path));
    return -1;
  }
  const QSize target = maxPixelSize > 0 ? fitWithin(stored, maxPixelSize) : stored;
  const int eighths = eighthsFor(stored, target);
  const qint64 working = JpegRowReader::workingMemory(path, eighths, error);
  if (working < 0) return -1;
  return working + pictureMemory(decodedSize(stored, eighths), target, properties.orientation);
}

QImage decodeJpeg(const QString& path, const ImageProperties& properties, int maxPixelSize, Error* error,
                  QImage reuse, qint64 memoryLimit) {
  const QSize stored = properties.pixelSize;
  const QSize target = maxPixelSize > 0 && stored.isValid() ? fitWithin(stored, maxPixelSize) : stored;
  const int eighths = eighthsFor(stored, target);
  // Under a limit, libjpeg has what the pictures leave of it.
  qint64 workingLimit = 0;
  if (memoryLimit > 0) {
    workingLimit = memoryLimit - pictureMemory(decodedSize(stored, eighths), target, properties.orientation);
    if (workingLimit <= 0) {
      setError(error, QStringLiteral("image"), ENOMEM,
               QStringLiteral("decoding the picture takes more than the %1 MB it may have (%2)")
                   .arg(memoryLimit >> 20)
                   .arg(path));
      return {};
    }
  }
  std::unique_ptr<JpegRowReader> reader = JpegRowReader::openEighths(path, eighths, error, workingLimit);
  if (!reader) return {};
  const QSize decoded = reader->size();
  QImage image;
  if (reuse.size() == decoded && reuse.format() == QImage::Format_RGB32 && reuse.isDetached())
    image = std::move(reuse);
  else if (qint64(decoded.width()) * decoded.height() * 4 >= kLargePictureBytes)
    image = largeImage(decoded, QImage::Format_RGB32);
  else
    image = QImage(decoded, QImage::Format_RGB32);
  if (image.isNull()) {
    setError(error, QStringLiteral("image"), ENOMEM,
             QStringLiteral("no memory for a %1x%2 picture (%3)").arg(decoded.width()).arg(decoded.height()).arg(path));
    return {};
  }
  for (int at = 0; at < decoded.height();) {
    const int rows = reader->read(image, at, decoded.height() - at, error);
    if (rows <= 0) {
      if (rows == 0)
        setError(error, QStringLiteral("image"), ENODATA, QStringLiteral("the picture ended early (%1)").arg(path));
      return {};
    }
    at += rows;
  }
  if (target.isValid() && decoded != target)
    image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return oriented(image, properties.orientation);
}

}  // namespace platform::imagedecoders
