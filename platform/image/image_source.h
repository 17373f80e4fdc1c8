#pragma once
// Image files: their properties, the whole picture and thumbnails, always
// with the EXIF orientation applied. One interface over several decoders:
// Qt's image readers (PNG, TIFF, GIF, BMP, ICO, ICNS, WebP, ... through
// Debian's image-format plugins), libjpeg for JPEG (CMYK photos through
// their profile; a JPEG whose data ends early does not decode, see
// jpeg_rows.h), libheif for HEIC/HEIF, OpenJPEG for JPEG 2000 and libraw
// for camera raw files. Embedded colour profiles are applied
// (srgb_conversion.h). A large picture is drawn at the size it is drawn a
// strip at a time, never whole: a PNG's rows, a TIFF's strips or tiles (a
// TIFF always), a BMP's rows whichever way up they are stored
// (picture_rows.h), a GIF's rows (gif_rows.h), a JPEG 2000's bands at a
// reduced resolution; an interlaced PNG's passes are added up at the size
// it is drawn; another that Qt's reader hands over at a byte a pixel is
// scaled in strips (row_scaler.h). Which way a picture is decoded is
// decided by what each way holds, counted from its header with every copy
// the decode makes. A TIFF is read, by Qt's reader and libtiff alike,
// through a view of its first directory that leaves out what its picture
// does not use (tiff_view.h). Every file is
// opened as a file from outside (platform/files/outside_file.h): a pipe or a
// device in a photo's place is refused as unreadable, never waited on.
//
// An ImageSource belongs to one thread at a time; separate sources may be
// used on separate threads at once. The free functions are safe from any
// thread.
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>

#include "platform/core/error.h"
#include "platform/memory/memory_budget.h"

namespace platform {

// The memory every decode of the process draws from: each decode below
// (thumbnail(), image(), thumbnailWithin()) holds its decodeMemory() of it
// while it runs, waiting while the others hold too much, so the decodes of
// any number of threads and photos together hold at most this much. A
// picture whose smallest decode would take more is refused when opened
// (error ENOMEM): a GIF or TIFF of hundreds of millions of pixels at four
// bytes a pixel, say.
constexpr qint64 kImageDecodeMemory = qint64(512) << 20;
MemoryBudget& imageDecodeMemory();

struct ImageProperties {
  // Pixel size as stored, before orientation; invalid when the file's header
  // does not tell it (the picture must be decoded to know).
  QSize pixelSize;
  // EXIF orientation, 1 to 8; 1 when the file has none or the decoder
  // applies its own rotation (HEIF).
  int orientation = 1;
  QString format;  // "jpeg", "png", "heif", "jp2", "raw", ...

  // The size with orientation applied: width and height swap for 5 to 8.
  QSize orientedPixelSize() const;
};

class ImageSource {
 public:
  // Opens the file and reads what its header tells. Answers null, error set,
  // when the file cannot be read, no decoder knows it (ENOTSUP), its header
  // claims a picture larger than can be decoded (EFBIG) or one that cannot
  // be decoded within kImageDecodeMemory (ENOMEM).
  [[nodiscard]] static std::unique_ptr<ImageSource> open(const QString& path,
                                                         Error* error = nullptr);
  ~ImageSource();
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  QString path() const;
  const ImageProperties& properties() const;  // of the first image

  // The first image at full size, oriented. Null image, error set, when it
  // cannot be decoded: its data is damaged (EILSEQ) or ends early (ENODATA),
  // or the decode would take more than kImageDecodeMemory (ENOMEM).
  [[nodiscard]] QImage image(Error* error = nullptr) const;

  // The first image scaled to fit within maxPixelSize on its longest side,
  // oriented, never enlarged (a smaller picture comes back at its own size).
  // Decoders that can decode at a reduced size (JPEG, JPEG 2000, raw) do so.
  // maxPixelSize <= 0 means full size.
  [[nodiscard]] QImage thumbnail(int maxPixelSize, Error* error = nullptr) const;
  // The same, decoded into `reuse` when the decoder writes RGB32 rows of
  // exactly `reuse`'s size (a JPEG): a caller decoding photo after photo of
  // one size then touches no fresh memory. `reuse` must not be shared.
  // While it waits for its share of imageDecodeMemory(), a set `stop` (may be
  // null) gives the wait up: a null image, error ECANCELED, nothing decoded.
  [[nodiscard]] QImage thumbnail(int maxPixelSize, Error* error, QImage reuse,
                                 const std::atomic<bool>* stop = nullptr) const;

  // The most memory thumbnail(maxPixelSize) holds while it decodes (the
  // decoder's own buffers and the pictures it makes), as the file's header
  // tells it; -1, error set, when the header does not tell.
  [[nodiscard]] qint64 decodeMemory(int maxPixelSize, Error* error = nullptr) const;
  // thumbnail(maxPixelSize), decoded only when decodeMemory() is at most
  // `maxBytes`: otherwise (or when it is not known) a null image, error
  // ENOMEM, nothing decoded. A JPEG's decoder is held to its share as it
  // decodes too. `stop` as for thumbnail().
  [[nodiscard]] QImage thumbnailWithin(int maxPixelSize, qint64 maxBytes, Error* error = nullptr,
                                       const std::atomic<bool>* stop = nullptr) const;

  struct Private;

 private:
  explicit ImageSource(std::unique_ptr<Private> d);
  QImage decodeReserved(int maxPixelSize, qint64 reserved, Error* error, QImage reuse) const;
  std::unique_ptr<Private> d;
};

// One-shot forms of the above.
[[nodiscard]] QImage decodeImage(const QString& path, int maxPixelSize = 0, Error* error = nullptr);
// Oriented pixel size from the header, decoding only when the header does not
// tell; invalid size, error set, on failure.
[[nodiscard]] QSize orientedImageSize(const QString& path, Error* error = nullptr);

// When the photo was taken, from its EXIF data (DateTimeOriginal, else
// DateTimeDigitized, else DateTime), as local time; invalid when absent.
[[nodiscard]] QDateTime imageCaptureDate(const QString& path);

}  // namespace platform
