/*
 * Turns an image error's code into a localized sentence. For EFBIG with a path, it reopens the
 * file and reads the stored size (through the TIFF view when that opens, else Qt's reader) to give
 * the sentence with the size; otherwise each code maps to one string key.
 */
#include "platform/image/image_errors.h"

#include <QImageReader>
#include <cerrno>
#include <optional>

#include "platform/files/outside_file.h"
#include "platform/image/tiff_view.h"
#include "platform/strings/localized_strings.h"

namespace platform {

QString imageErrorReason(const Error& error, const QString& path) {
  if (error.code == EFBIG && !path.isEmpty()) {
    const std::optional<OutsideFile> file = OutsideFile::open(path);
    // (A TIFF's size is read from its first directory alone, tiff_view.h.)
    const std::unique_ptr<imagedecoders::TiffView> tiff =
        file ? imagedecoders::TiffView::open(file->procPath()) : nullptr;
    // The size comes from the header only; when neither reader tells it, the size is invalid and
    // the plain EFBIG sentence follows below.
    const QSize size = tiff ? tiff->pixelSize() : file ? QImageReader(file->procPath()).size() : QSize();
    if (size.isValid())
      return localizedFormat(QStringLiteral("ImageErrorTooManyPixelsSized"),
                             {QString::number(size.width()), QString::number(size.height())});
  }
  // Codes not listed below, such as ECANCELED or EINVAL, keep this sentence.
  const char* key = "ImageErrorUnreadable";
  switch (error.code) {
    case ENOTSUP: key = "ImageErrorNotAPicture"; break;
    case EILSEQ:
    case ENODATA: key = "ImageErrorDamaged"; break;
    case EFBIG: key = "ImageErrorTooManyPixels"; break;
    case ENOMEM: key = "ImageErrorTooLargeForMemory"; break;
    case ENOENT:
    case EACCES: key = "ImageErrorFileNotRead"; break;
    default: break;
  }
  return localizedString(QString::fromLatin1(key));
}

}  // namespace platform
