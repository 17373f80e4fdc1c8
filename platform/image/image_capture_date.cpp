// EXIF capture dates. Only the EXIF data is read, at most kMostExifBytes of
// it, whatever else the file carries (comments, XMP, profiles): a JPEG's
// EXIF segment, a PNG's or WebP's EXIF chunk and a HEIF file's EXIF item
// (through libheif, which reads every item layout) are parsed by exiv2; a
// TIFF's (and a TIFF-based raw file's) own directories are walked entry by
// entry. exiv2 reads the whole metadata of other files (raw files of their
// own layout).
#include <libheif/heif.h>

#include <QFile>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

#include "platform/files/outside_file.h"
#include "platform/image/exif_orientation.h"
#include "platform/image/image_decoders_p.h"
#include "platform/image/image_source.h"

// exiv2 0.27's headers still use std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace platform {
namespace {

void initialiseExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();  // must happen once before threads use exiv2
  });
}

// The TIFF structure of the primary image's EXIF block of a HEIF file; empty
// when there is none.
QByteArray heifExif(const QString& path) {
  QByteArray tiff;
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  if (context &&
      heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
      const size_t size = heif_image_handle_get_metadata_size(handle, id);
      std::vector<char> block(size <= size_t(imagedecoders::kMostExifBytes) ? size : 0);
      // The block opens with a 4-byte big-endian offset to the TIFF header.
      if (size > 4 && size == block.size() && heif_image_handle_get_metadata(handle, id, block.data()).code == heif_error_Ok) {
        const quint32 offset = (quint8(block[0]) << 24) | (quint8(block[1]) << 16) | (quint8(block[2]) << 8) |
                               quint8(block[3]);
        if (offset < size - 4) tiff = QByteArray(block.data() + 4 + offset, qsizetype(size - 4 - offset));
      }
    }
  }
  if (handle) heif_image_handle_release(handle);
  if (context) heif_context_free(context);
  return tiff;
}

QDateTime dateFrom(const Exiv2::ExifData& exif) {
  for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized", "Exif.Image.DateTime"}) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) continue;
    const QString text = QString::fromStdString(it->toString()).trimmed();
    const QDateTime date = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (date.isValid()) return date;
  }
  return {};
}

}  // namespace

QDateTime imageCaptureDate(const QString& path) {
  initialiseExiv2();
  try {
    // A pipe or a device in a photo's place has no date and is not waited on.
    const std::optional<OutsideFile> file = OutsideFile::open(path);
    if (!file) return {};
    QByteArray head(64, '\0');
    const ssize_t got = ::pread(file->fd(), head.data(), size_t(head.size()), 0);
    head.truncate(got > 0 ? qsizetype(got) : 0);
    const QString readPath = file->procPath();
    const auto dateOfExif = [](QByteArray tiff) {
      if (tiff.startsWith(QByteArray("Exif\0\0", 6))) tiff.remove(0, 6);
      if (tiff.isEmpty()) return QDateTime();
      Exiv2::ExifData exif;
      Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(tiff.constData()),
                                uint32_t(tiff.size()));
      return dateFrom(exif);
    };
    if (imagedecoders::looksLikeHeif(head)) return dateOfExif(heifExif(readPath));
    if (head.startsWith("\xff\xd8\xff") || head.startsWith("\x89PNG") || head.startsWith("RIFF"))
      return dateOfExif(imagedecoders::exifOfFile(readPath));
    if (head.startsWith("II") || head.startsWith("MM")) {
      QFile tiff;
      if (!tiff.open(file->fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
      return imagedecoders::captureDateOfTiffFile(tiff);
    }
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(readPath).constData()));
    if (!image.get()) return {};
    image->readMetadata();
    return dateFrom(image->exifData());
  } catch (const std::exception&) {
    // Damaged or foreign metadata: the photo simply has no capture date.
  }
  return {};
}

}  // namespace platform
#pragma GCC diagnostic pop
