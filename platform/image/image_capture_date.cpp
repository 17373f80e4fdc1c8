// EXIF capture dates through exiv2.
#include <QFile>
#include <mutex>

#include "platform/image/image_source.h"

// exiv2 0.27's headers still use std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace platform {

QDateTime imageCaptureDate(const QString& path) {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();  // must happen once before threads use exiv2
#ifdef EXV_ENABLE_BMFF
    Exiv2::enableBMFF(true);  // HEIF/HEIC files
#endif
  });
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    if (!image.get()) return {};
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized", "Exif.Image.DateTime"}) {
      const auto it = exif.findKey(Exiv2::ExifKey(key));
      if (it == exif.end()) continue;
      const QString text = QString::fromStdString(it->toString()).trimmed();
      const QDateTime date = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
      if (date.isValid()) return date;
    }
  } catch (const std::exception&) {
    // Damaged or foreign metadata: the photo simply has no capture date.
  }
  return {};
}

}  // namespace platform
#pragma GCC diagnostic pop
