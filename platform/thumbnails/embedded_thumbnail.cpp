#include "platform/thumbnails/embedded_thumbnail.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <QFile>
#include <QTransform>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "platform/files/outside_file.h"
#include "platform/image/exif_orientation.h"
#include "platform/types/type_identifier.h"

namespace platform {
namespace {

constexpr int kMaxSide = 1024;

void initialiseExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();  // must happen once before threads use exiv2
  });
}

QImage rotated(const QImage& image, int degrees) { return image.transformed(QTransform().rotate(degrees)); }

// EXIF orientation 1 to 8 applied to the picture as stored (the same mapping
// as the photo decoders use).
QImage oriented(const QImage& image, long orientation) {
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

}  // namespace

QImage embeddedThumbnail(const QString& path) {
  initialiseExiv2();
  try {
    // Opened as any file from outside: a pipe or a device has no preview.
    const std::optional<OutsideFile> file = OutsideFile::open(path);
    if (!file) return {};
    // A JPEG's, PNG's or WebP's EXIF data alone, at most kMostExifBytes of
    // it: what else the file carries (comments, XMP, ...) is not read. A
    // plain TIFF keeps no preview there; a raw file's is read by exiv2.
    char bytes[4] = {};
    const QByteArray head(bytes, ::pread(file->fd(), bytes, sizeof bytes, 0) == qint64(sizeof bytes) ? 4 : 0);
    const bool bounded = head.startsWith("\xff\xd8\xff") || head.startsWith("\x89PNG") || head.startsWith("RIFF");
    const bool tiff = head.startsWith("II") || head.startsWith("MM");
    if (tiff && !types::conformsTo(types::typeOfFile(path), types::kCameraRawImage)) return {};
    Exiv2::ExifData exifOfFile;
    Exiv2::Image::AutoPtr image;
    if (bounded) {
      QByteArray data = imagedecoders::exifOfFile(file->procPath());
      if (data.startsWith(QByteArray("Exif\0\0", 6))) data.remove(0, 6);
      if (data.isEmpty()) return {};
      Exiv2::ExifParser::decode(exifOfFile, reinterpret_cast<const Exiv2::byte*>(data.constData()),
                                uint32_t(data.size()));
    } else {
      image = Exiv2::ImageFactory::open(std::string(file->procPathBytes().constData()));
      if (!image.get()) return {};
      image->readMetadata();
    }
    const Exiv2::ExifData& exif = image.get() ? image->exifData() : exifOfFile;
    if (exif.empty()) return {};
    Exiv2::ExifThumbC thumb(exif);
    const Exiv2::DataBuf data = thumb.copy();
    if (data.size_ <= 0 || std::string(thumb.mimeType()) != "image/jpeg") return {};
    QImage picture = QImage::fromData(data.pData_, int(data.size_), "JPEG");
    if (picture.isNull() || picture.width() > kMaxSide || picture.height() > kMaxSide) return {};
    long orientation = 1;
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it != exif.end() && it->count() > 0) orientation = it->toLong();
    return oriented(picture, orientation);
  } catch (const std::exception&) {
    // Damaged or foreign metadata: no embedded preview.
  }
  return {};
}

}  // namespace platform
#pragma GCC diagnostic pop
