#include "platform/image/image_source.h"

#include <QFile>
#include <QFileInfo>
#include <QTransform>
#include <cerrno>
#include <optional>
#include <unistd.h>

#include "platform/files/outside_file.h"
#include "platform/image/exif_orientation.h"
#include "platform/image/image_decoders_p.h"
#include "platform/types/type_identifier.h"

namespace platform {

namespace imagedecoders {

QSize fitWithin(QSize size, int maxPixelSize) {
  if (maxPixelSize <= 0 || size.isEmpty()) return size;
  const int longest = std::max(size.width(), size.height());
  if (longest <= maxPixelSize) return size;
  const double scale = double(maxPixelSize) / longest;
  return QSize(std::max(1, int(std::lround(size.width() * scale))),
               std::max(1, int(std::lround(size.height() * scale))));
}

QImage scaledToFit(const QImage& image, int maxPixelSize) {
  const QSize target = fitWithin(image.size(), maxPixelSize);
  if (image.isNull() || target == image.size()) return image;
  return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage oriented(const QImage& image, int orientation) {
  const auto rotated = [](const QImage& img, int degrees) {
    return img.transformed(QTransform().rotate(degrees));
  };
  switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5: return rotated(image.mirrored(false, true), 90);  // transpose
    case 6: return rotated(image, 90);
    case 7: return rotated(image.mirrored(true, false), 90);  // transverse
    case 8: return rotated(image, 270);
    default: return image;
  }
}

}  // namespace imagedecoders

namespace {

enum class Decoder { Qt, Jpeg, Heif, Jpeg2000, Raw };

}  // namespace

QSize ImageProperties::orientedPixelSize() const {
  return orientation >= 5 && orientation <= 8 ? pixelSize.transposed() : pixelSize;
}

struct ImageSource::Private {
  QString path;
  // The file as opened when the source was: a regular file, read by the
  // decoders through its name in /proc (`readPath`), so a pipe or a device
  // put in its place is never waited on.
  OutsideFile file;
  QString readPath;
  ImageProperties properties;
  Decoder decoder = Decoder::Qt;
  imagedecoders::QtStored qtStored;  // what Qt's reader tells of its picture
};

MemoryBudget& imageDecodeMemory() {
  static MemoryBudget budget(kImageDecodeMemory);
  return budget;
}

namespace {

// Decoders read the file by its name in /proc; their errors name it as the
// user knows it.
bool nameFile(bool ok, Error* error, const QString& readPath, const QString& path) {
  if (!ok && error && !readPath.isEmpty()) error->message.replace(readPath, path);
  return ok;
}

qint64 megabytes(qint64 bytes) { return (bytes + (1 << 20) - 1) >> 20; }

void setTooLarge(Error* error, qint64 needed, const QString& path) {
  setError(error, QStringLiteral("image"), ENOMEM,
           QStringLiteral("decoding the picture takes about %1 MB, more than the %2 MB it may have (%3)")
               .arg(megabytes(needed))
               .arg(imageDecodeMemory().total() >> 20)
               .arg(path));
}

}  // namespace

ImageSource::ImageSource(std::unique_ptr<Private> p) : d(std::move(p)) {}
ImageSource::~ImageSource() = default;

std::unique_ptr<ImageSource> ImageSource::open(const QString& path, Error* error) {
  using namespace imagedecoders;
  Error openError;
  std::optional<OutsideFile> file =
      path.isEmpty() ? std::nullopt : OutsideFile::open(path, &openError);
  if (!file) {
    const int code = path.isEmpty() ? ENOENT : openError.code;
    setError(error, QStringLiteral("image"), code == ENOENT || code == ENODEV || code == ENXIO || code == EISDIR ? ENOENT : EACCES,
             QStringLiteral("cannot open image file %1: %2").arg(path, openError.message));
    return nullptr;
  }
  QByteArray head(64, '\0');
  const ssize_t got = ::pread(file->fd(), head.data(), size_t(head.size()), 0);
  head.truncate(got > 0 ? qsizetype(got) : 0);

  auto p = std::make_unique<Private>();
  p->path = path;
  p->readPath = file->procPath();
  p->file = std::move(*file);
  const auto named = [&p, error](bool ok) { return nameFile(ok, error, p->readPath, p->path); };
  bool ok;
  // Content first: HEIF and JPEG 2000 are recognised by their signatures.
  // A file named as camera raw is raw when libraw reads it as such (most
  // raw files are TIFF inside, and Qt's TIFF reader would show only their
  // small embedded preview); a JPEG or a plain TIFF so named is read as
  // what it is.
  if (looksLikeHeif(head)) {
    p->decoder = Decoder::Heif;
    ok = named(readHeifHeader(p->readPath, &p->properties, error));
  } else if (looksLikeJpeg2000(head)) {
    p->decoder = Decoder::Jpeg2000;
    ok = named(readJpeg2000Header(p->readPath, &p->properties, error));
  } else if (!head.startsWith("\xff\xd8\xff") && types::conformsTo(types::typeOfFile(path), types::kCameraRawImage) &&
             readRawHeader(p->readPath, &p->properties, nullptr)) {
    p->decoder = Decoder::Raw;
    ok = true;
  } else if (head.startsWith("\x89PNG") && readPngCarryingMuch(p->readPath, &p->properties, &p->qtStored)) {
    // A PNG that carries far more than its picture: read in rows, what it
    // carries left unread (exif_orientation.h).
    p->decoder = Decoder::Qt;
    ok = true;
  } else if (head.startsWith("\xff\xd8\xff")) {
    // A JPEG's markers tell its size and orientation, what else it carries
    // (comments, XMP) left unread; libjpeg decodes it.
    p->decoder = Decoder::Jpeg;
    ok = named(readJpegHeader(p->readPath, &p->properties, error));
  } else {
    // Qt's readers tell the size and orientation; a JPEG's picture is
    // decoded by libjpeg here (its inks, its profile, data that ends early).
    ok = named(readQtHeader(p->readPath, &p->properties, &p->qtStored, error));
    p->decoder = p->properties.format == QLatin1String("jpeg") ? Decoder::Jpeg : Decoder::Qt;
  }
  if (!ok) return nullptr;
  // A header that claims more pixels than any decode here takes (a
  // "decompression bomb": a few kilobytes of PNG that unpack to gigabytes)
  // is refused at once, so every caller treats the file as one that does
  // not decode. A JPEG decodes at an eighth of its size where that is
  // enough, and its rows are refused further on when they are too many.
  const QSize size = p->properties.pixelSize;
  if (p->decoder != Decoder::Jpeg && size.isValid() && qint64(size.width()) * size.height() > kMaxPixels) {
    setError(error, QStringLiteral("image"), EFBIG,
             QStringLiteral("the picture is %1x%2 pixels, more than can be decoded (%3)")
                 .arg(size.width())
                 .arg(size.height())
                 .arg(path));
    return nullptr;
  }
  auto source = std::unique_ptr<ImageSource>(new ImageSource(std::move(p)));
  // A picture that no decode here reads within the memory decodes have is
  // refused now, so it is named where it is taken in rather than failing
  // at every thumbnail: its smallest decode is too large (a JPEG decodes at
  // an eighth of its size, but a progressive one keeps all its
  // coefficients whatever the size).
  const qint64 least = source->decodeMemory(1);
  if (least > imageDecodeMemory().total()) {
    setTooLarge(error, least, path);
    return nullptr;
  }
  return source;
}

QString ImageSource::path() const { return d->path; }

const ImageProperties& ImageSource::properties() const { return d->properties; }

QImage ImageSource::image(Error* error) const { return thumbnail(0, error); }

QImage ImageSource::thumbnail(int maxPixelSize, Error* error) const {
  return thumbnail(maxPixelSize, error, QImage());
}

namespace {

// False, error set, when the decode's share was not taken: larger than the
// whole budget, or its stop asked while it waited.
bool shareTaken(const MemoryReservation& share, qint64 bytes, const QString& path, Error* error) {
  if (share.stopped()) {
    setError(error, QStringLiteral("image"), ECANCELED,
             QStringLiteral("stopped while waiting for memory to decode the picture (%1)").arg(path));
    return false;
  }
  if (!share.ok()) {
    setTooLarge(error, bytes, path);
    return false;
  }
  return true;
}

}  // namespace

QImage ImageSource::thumbnail(int maxPixelSize, Error* error, QImage reuse, const std::atomic<bool>* stop) const {
  // A picture whose header does not tell its size holds the whole budget.
  const qint64 needed = decodeMemory(maxPixelSize);
  const qint64 reserved = needed >= 0 ? needed : imageDecodeMemory().total();
  const MemoryReservation share(imageDecodeMemory(), reserved, stop);
  if (!shareTaken(share, reserved, d->path, error)) return {};
  return decodeReserved(maxPixelSize, reserved, error, std::move(reuse));
}

QImage ImageSource::decodeReserved(int maxPixelSize, qint64 reserved, Error* error, QImage reuse) const {
  using namespace imagedecoders;
  const QString& path = d->readPath;
  QImage result;
  switch (d->decoder) {
    case Decoder::Qt:
      result = decodeQt(path, d->properties, d->qtStored, maxPixelSize, error);
      break;
    case Decoder::Jpeg:
      result = decodeJpeg(path, d->properties, maxPixelSize, error, std::move(reuse), reserved);
      break;
    case Decoder::Heif: result = decodeHeif(path, maxPixelSize, error); break;
    case Decoder::Jpeg2000: result = decodeJpeg2000(path, maxPixelSize, error); break;
    case Decoder::Raw: result = decodeRaw(path, maxPixelSize, error); break;
  }
  nameFile(!result.isNull(), error, d->readPath, d->path);
  // Decoders may stop at a reduced size that is still larger than asked.
  return scaledToFit(result, maxPixelSize);
}

qint64 ImageSource::decodeMemory(int maxPixelSize, Error* error) const {
  using namespace imagedecoders;
  const QSize stored = d->properties.pixelSize;
  const auto bytes = [](QSize size, qint64 perPixel) { return qint64(size.width()) * size.height() * perPixel; };
  const QString& path = d->readPath;
  qint64 figure = -1;
  switch (d->decoder) {
    case Decoder::Qt: figure = qtDecodeMemory(path, d->properties, d->qtStored, maxPixelSize, error); break;
    case Decoder::Jpeg: figure = jpegDecodeMemory(path, d->properties, maxPixelSize, error); break;
    case Decoder::Jpeg2000: figure = jpeg2000DecodeMemory(path, maxPixelSize, error); break;
    case Decoder::Heif: figure = heifDecodeMemory(path, maxPixelSize, error); break;
    case Decoder::Raw: break;
  }
  if (d->decoder != Decoder::Raw) {
    nameFile(figure >= 0, error, d->readPath, d->path);
    return figure;
  }
  if (!stored.isValid()) {
    setError(error, QStringLiteral("image"), EINVAL,
             QStringLiteral("the picture's size is not known (%1)").arg(d->path));
    return -1;
  }
  const QSize target = fitWithin(stored, maxPixelSize);
  // libraw: the sensor's samples (16 bits each), its four-colour picture
  // (half size for a thumbnail of at most half the longest side), the
  // 8-bit copy it hands over and ours.
  const bool half = maxPixelSize > 0 && std::max(stored.width(), stored.height()) / 2 >= maxPixelSize;
  const qint64 developed = half ? bytes(stored, 1) / 4 : bytes(stored, 1);
  return bytes(stored, 2) + developed * (8 + 3 + 3) + bytes(target, 4);
}

QImage ImageSource::thumbnailWithin(int maxPixelSize, qint64 maxBytes, Error* error,
                                    const std::atomic<bool>* stop) const {
  const qint64 needed = decodeMemory(maxPixelSize, error);
  if (needed < 0) return {};
  if (needed > maxBytes) {
    setError(error, QStringLiteral("image"), ENOMEM,
             QStringLiteral("decoding the picture takes about %1 MB, more than the %2 MB it may have (%3)")
                 .arg(megabytes(needed))
                 .arg(maxBytes >> 20)
                 .arg(d->path));
    return {};
  }
  const MemoryReservation share(imageDecodeMemory(), needed, stop);
  if (!shareTaken(share, needed, d->path, error)) return {};
  return decodeReserved(maxPixelSize, needed, error, QImage());
}

QImage decodeImage(const QString& path, int maxPixelSize, Error* error) {
  const auto source = ImageSource::open(path, error);
  return source ? source->thumbnail(maxPixelSize, error) : QImage();
}

QSize orientedImageSize(const QString& path, Error* error) {
  const auto source = ImageSource::open(path, error);
  if (!source) return {};
  if (source->properties().pixelSize.isValid()) return source->properties().orientedPixelSize();
  const QImage image = source->image(error);
  return image.isNull() ? QSize() : image.size();
}

}  // namespace platform
