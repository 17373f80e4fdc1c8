#include "platform/image/picture_rows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "platform/files/outside_file.h"
#include "platform/image/row_scaler.h"
#include "platform/image/srgb_conversion.h"
#include "platform/image/tiff_view.h"

namespace platform::imagedecoders {
namespace {

constexpr int kBandRows = 64;
// A strip or a row of tiles is handed over whole up to this (at four bytes a
// pixel); a larger one in bands of kBandRows.
constexpr qint64 kLargestBand = qint64(24) << 20;

void setDamaged(Error* error, int code, const QString& what, const QString& path) {
  setError(error, QStringLiteral("image"), code, QStringLiteral("the picture is damaged: %1 (%2)").arg(what, path));
}

void premultiply(uchar* row, int width) {
  auto* pixels = reinterpret_cast<QRgb*>(row);
  for (int x = 0; x < width; ++x) {
    const QRgb p = pixels[x];
    const int a = qAlpha(p);
    if (a == 255) continue;
    pixels[x] = qRgba(qRed(p) * a / 255, qGreen(p) * a / 255, qBlue(p) * a / 255, a);
  }
}

// ---- PNG through libpng, a row at a time (not interlaced: Adam7's passes
// need the whole picture).

// The file, through the opener, as the stream libpng reads; null (and the
// opener's reason) when it cannot be opened.
std::FILE* openPngStream(const QString& path, Error* error) {
  Error openError;
  std::optional<OutsideFile> file = OutsideFile::open(path, &openError);
  std::FILE* stream = file ? ::fdopen(file->fd(), "rb") : nullptr;
  if (!stream) {
    setError(error, QStringLiteral("image"), EACCES, openError.message);
    return nullptr;
  }
  file->release();
  return stream;
}

// A PNG's header read for rows of 32-bit BGRA (filled with opaque alpha
// where it has none), stored with the interlacing asked for. A profile is
// read (and bounded) by srgb_conversion.h, EXIF data by exif_orientation.h,
// not here; text and chunks unknown here are passed over unread, whatever
// their size.
bool readPngRowsHeader(png_structp png, png_infop info, std::FILE* file, int interlace, QSize* size,
                       bool* alpha) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  static const png_byte kSkipped[] = "iCCP\0eXIf\0tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 5);
  png_read_info(png, info);
  if (png_get_interlace_type(png, info) != interlace) return false;
  *size = QSize(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)));
  const int type = png_get_color_type(png, info);
  *alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (!*alpha) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  // (No interlace handling: an interlaced picture's passes come as stored.)
  png_read_update_info(png, info);
  return true;
}

class PngRows final : public PictureRows {
 public:
  static std::unique_ptr<PngRows> open(const QString& path, Error* error) {
    auto rows = std::unique_ptr<PngRows>(new PngRows(path));
    return rows->start(error) ? std::move(rows) : nullptr;
  }
  ~PngRows() override {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    if (file_) std::fclose(file_);
  }

  bool readRows(uchar* into, qsizetype stride, int count, Error* error) override {
    for (int r = 0; r < count; ++r) {
      uchar* row = into + stride * r;
      if (!readRow(row)) {
        setDamaged(error, message_.contains(QLatin1String("Read Error")) ? ENODATA : EILSEQ,
                   QStringLiteral("its rows cannot be read (%1)").arg(message_), path_);
        return false;
      }
      if (alpha_) premultiply(row, size_.width());
    }
    return true;
  }

  static bool interlacedOrUnreadable(const QString& path) {
    PngRows rows(path);
    return !rows.start(nullptr);
  }

 private:
  explicit PngRows(QString path) : path_(std::move(path)) {}

  static void onError(png_structp png, png_const_charp text) {
    auto* self = static_cast<PngRows*>(png_get_error_ptr(png));
    self->message_ = QString::fromUtf8(text);
    std::longjmp(png_jmpbuf(png), 1);
  }
  static void onWarning(png_structp, png_const_charp) {}

  bool start(Error* error) {
    if (!(file_ = openPngStream(path_, error))) return false;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    if (!png_ || !(info_ = png_create_info_struct(png_))) return false;
    return readHeader();
  }

  bool readHeader() {
    if (!readPngRowsHeader(png_, info_, file_, PNG_INTERLACE_NONE, &size_, &alpha_)) return false;
    profile_ = pngEmbeddedProfile(path_);
    return png_get_rowbytes(png_, info_) == size_t(size_.width()) * 4;
  }

  bool readRow(uchar* row) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_row(png_, row, nullptr);
    return true;
  }

  QString path_;
  QString message_;
  std::FILE* file_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// ---- An interlaced PNG through libpng, pass by pass: every pixel of each
// pass is added to the pixel of the target it falls in (the same mean
// RowScaler takes), so the picture is drawn at a reduced size without
// ever being whole.

class InterlacedPng {
 public:
  explicit InterlacedPng(QString path) : path_(std::move(path)) {}
  ~InterlacedPng() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    if (file_) std::fclose(file_);
  }

  // Whether the file is an interlaced PNG libpng reads as eight-bit BGRA.
  bool start(Error* error) {
    if (!(file_ = openPngStream(path_, error))) return false;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    if (!png_ || !(info_ = png_create_info_struct(png_))) return false;
    return readHeader();
  }

  QSize size() const { return size_; }
  bool hasAlpha() const { return alpha_; }
  const QByteArray& profile() const { return profile_; }

  template <typename Sum>
  QImage drawn(QSize target, Error* error) {
    const QSize source = size_;
    target = target.boundedTo(source).expandedTo(QSize(1, 1));
    std::vector<int> columnOf(size_t(source.width())), rowOf(size_t(source.height()));
    std::vector<quint32> columnCount(size_t(target.width())), rowCount(size_t(target.height()));
    for (int x = 0; x < source.width(); ++x) {
      columnOf[size_t(x)] = int(qint64(x) * target.width() / source.width());
      ++columnCount[size_t(columnOf[size_t(x)])];
    }
    for (int y = 0; y < source.height(); ++y) {
      rowOf[size_t(y)] = int(qint64(y) * target.height() / source.height());
      ++rowCount[size_t(rowOf[size_t(y)])];
    }
    std::vector<Sum> sums(size_t(target.width()) * size_t(target.height()) * 4);
    std::vector<uchar> row(size_t(source.width()) * 4);
    if (!readPasses(row, [&](int pass, int y) {
          Sum* line = sums.data() + size_t(rowOf[size_t(y)]) * size_t(target.width()) * 4;
          const int columns = int(PNG_PASS_COLS(source.width(), pass));
          const auto* pixels = reinterpret_cast<const QRgb*>(row.data());
          for (int c = 0; c < columns; ++c) {
            const QRgb p = pixels[c];
            const int x = int(PNG_COL_FROM_PASS_COL(c, pass));
            Sum* s = line + size_t(columnOf[size_t(x)]) * 4;
            const int a = qAlpha(p);
            s[0] += Sum(a);
            s[1] += Sum(qRed(p) * a / 255);
            s[2] += Sum(qGreen(p) * a / 255);
            s[3] += Sum(qBlue(p) * a / 255);
          }
        })) {
      setDamaged(error, message_.contains(QLatin1String("Read Error")) ? ENODATA : EILSEQ,
                 QStringLiteral("its rows cannot be read (%1)").arg(message_), path_);
      return {};
    }
    QImage result(target, alpha_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (result.isNull()) {
      setError(error, QStringLiteral("image"), ENOMEM,
               QStringLiteral("no memory for the picture at %1x%2 (%3)").arg(target.width()).arg(target.height()).arg(path_));
      return {};
    }
    for (int ty = 0; ty < target.height(); ++ty) {
      auto* out = reinterpret_cast<QRgb*>(result.scanLine(ty));
      const Sum* s = sums.data() + size_t(ty) * size_t(target.width()) * 4;
      for (int tx = 0; tx < target.width(); ++tx, s += 4) {
        const Sum n = Sum(columnCount[size_t(tx)]) * rowCount[size_t(ty)];
        const auto mean = [n](Sum sum) { return int((sum + n / 2) / n); };
        out[tx] = qRgba(mean(s[1]), mean(s[2]), mean(s[3]), alpha_ ? mean(s[0]) : 255);
      }
    }
    return result;
  }

 private:
  static void onError(png_structp png, png_const_charp text) {
    auto* self = static_cast<InterlacedPng*>(png_get_error_ptr(png));
    self->message_ = QString::fromUtf8(text);
    std::longjmp(png_jmpbuf(png), 1);
  }
  static void onWarning(png_structp, png_const_charp) {}

  bool readHeader() {
    if (!readPngRowsHeader(png_, info_, file_, PNG_INTERLACE_ADAM7, &size_, &alpha_)) return false;
    profile_ = pngEmbeddedProfile(path_);
    return png_get_rowbytes(png_, info_) == size_t(size_.width()) * 4 && !size_.isEmpty();
  }

  // Each row of each pass into `row`, then `seen(pass, picture row)`.
  template <typename Seen>
  bool readPasses(std::vector<uchar>& row, const Seen& seen) {
    if (setjmp(png_jmpbuf(png_))) return false;
    const png_uint_32 width = png_uint_32(size_.width()), height = png_uint_32(size_.height());
    for (int pass = 0; pass < 7; ++pass) {
      // (libpng passes over the passes that hold no pixel.)
      if (PNG_PASS_COLS(width, pass) == 0 || PNG_PASS_ROWS(height, pass) == 0) continue;
      const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
      for (png_uint_32 r = 0; r < rows; ++r) {
        png_read_row(png_, row.data(), nullptr);
        seen(pass, int(PNG_ROW_FROM_PASS_ROW(r, pass)));
      }
    }
    return true;
  }

  QString path_;
  QString message_;
  QSize size_;
  bool alpha_ = false;
  QByteArray profile_;
  std::FILE* file_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Whether the means of a target pixel's source pixels fit 32-bit sums.
bool fitsNarrowSums(QSize source, QSize target) {
  const qint64 across = (source.width() + target.width() - 1) / std::max(1, target.width()) + 1;
  const qint64 down = (source.height() + target.height() - 1) / std::max(1, target.height()) + 1;
  return across * down * 255 < (qint64(1) << 32);
}

// ---- TIFF through libtiff's RGBA reader: bands of rows, strips or tiles
// decoded as they are needed, at 8 or 16 bits a sample.

int tiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  auto* message = static_cast<QString*>(user);
  if (message->isEmpty()) *message = QStringLiteral("%1: %2").arg(QString::fromUtf8(module ? module : ""), QString::fromUtf8(text));
  return 1;
}
int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffRows final : public PictureRows {
 public:
  static std::unique_ptr<TiffRows> open(const QString& path, Error* error) {
    auto rows = std::unique_ptr<TiffRows>(new TiffRows(path));
    return rows->start(error) ? std::move(rows) : nullptr;
  }
  ~TiffRows() override {
    if (begun_) TIFFRGBAImageEnd(&image_);
    if (tiff_) TIFFClose(tiff_);
  }

  int rowsAtOnce() const override { return band_; }

  bool readRows(uchar* into, qsizetype stride, int count, Error* error) override {
    const int width = size_.width();
    raster_.resize(size_t(width) * size_t(count));
    image_.row_offset = row_;
    image_.col_offset = 0;
    if (!TIFFRGBAImageGet(&image_, raster_.data(), uint32_t(width), uint32_t(count))) {
      setDamaged(error, EILSEQ, message_.isEmpty() ? QStringLiteral("its data cannot be decoded") : message_, path_);
      return false;
    }
    for (int r = 0; r < count; ++r) {
      auto* out = reinterpret_cast<QRgb*>(into + stride * r);
      const uint32_t* in = raster_.data() + size_t(r) * size_t(width);
      for (int x = 0; x < width; ++x)
        out[x] = qRgba(int(TIFFGetR(in[x])), int(TIFFGetG(in[x])), int(TIFFGetB(in[x])), alpha_ ? int(TIFFGetA(in[x])) : 255);
    }
    row_ += count;
    return true;
  }

  // The rows one band holds and what the reader's buffers take for it.
  static RowsFigures figures(const QString& path) {
    TiffRows rows(path);
    if (!rows.start(nullptr)) return {};
    return {rows.memoryFigure(), rows.hasAlpha(), !rows.profile().isEmpty()};
  }

 private:
  explicit TiffRows(QString path) : path_(std::move(path)) {}

  bool start(Error* error) {
    // libtiff reads the file through its view: what it carries besides its
    // picture is never read (tiff_view.h).
    view_ = TiffView::open(path_, error);
    if (!view_) return false;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &message_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, nullptr);
    tiff_ = view_->openTiff(options);
    TIFFOpenOptionsFree(options);
    if (!tiff_) return false;
    char refusal[1024] = {};
    if (!TIFFRGBAImageOK(tiff_, refusal) || !TIFFRGBAImageBegin(&image_, tiff_, 1, refusal)) return false;
    begun_ = true;
    // Rows as stored: the orientation is applied after, as for every kind.
    image_.req_orientation = image_.orientation;
    size_ = QSize(int(image_.width), int(image_.height));
    alpha_ = image_.alpha != 0;
    // A band is a strip, a row of tiles, or 64 rows where those are larger.
    uint32_t unit = 0;
    if (TIFFIsTiled(tiff_)) {
      TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &unit);
    } else if (!TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &unit)) {
      unit = 1;
    }
    unit_ = std::max<qint64>(1, std::min<qint64>(unit, size_.height()));
    band_ = int(unit_ * size_.width() * 4 <= kLargestBand ? unit_ : kBandRows);
    // The profile of an RGB or grey picture (a CMYK one's inks come out of
    // libtiff's reader as RGB already).
    quint32 length = 0;
    void* data = nullptr;
    if (image_.photometric != PHOTOMETRIC_SEPARATED && TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &length, &data) && data &&
        length > 0 && length <= quint32(kMaxProfileBytes))
      profile_ = QByteArray(static_cast<const char*>(data), qsizetype(length));
    return !size_.isEmpty();
  }

  qint64 memoryFigure() const {
    // The band at four bytes a pixel, and libtiff's buffers: a strip or a
    // row of tiles decoded as stored (up to eight bytes a pixel), twice.
    const qint64 scanline = std::max<qint64>(TIFFScanlineSize64(tiff_), qint64(size_.width()) * 8);
    qint64 decoded = scanline * unit_;
    if (TIFFIsTiled(tiff_)) decoded = std::max<qint64>(decoded, TIFFTileSize64(tiff_));
    return qint64(band_) * size_.width() * 4 * 2 + decoded * 2 + (qint64(1) << 20);
  }

  QString path_;
  QString message_;
  std::unique_ptr<TiffView> view_;
  TIFF* tiff_ = nullptr;
  TIFFRGBAImage image_{};
  bool begun_ = false;
  qint64 unit_ = 1;
  int band_ = kBandRows;
  int row_ = 0;
  std::vector<uint32_t> raster_;  // a band as libtiff hands it over
};

// ---- BMP stored plainly at 24 or 32 bits a pixel (the large ones a
// program writes), its rows read from the file as they are needed.

class BmpRows final : public PictureRows {
 public:
  static std::unique_ptr<BmpRows> open(const QString& path, Error* error) {
    auto rows = std::unique_ptr<BmpRows>(new BmpRows);
    Error openError;
    std::optional<OutsideFile> file = OutsideFile::open(path, &openError);
    if (!file) {
      setError(error, QStringLiteral("image"), EACCES, openError.message);
      return nullptr;
    }
    BmpHeader header;
    if (!readBmpHeader(file->fd(), &header)) return nullptr;
    if (header.compression != BmpHeader::kPlain || (header.bitCount != 24 && header.bitCount != 32) ||
        header.width <= 0 || header.height <= 0 || header.width > INT_MAX || header.height > INT_MAX)
      return nullptr;
    rows->path_ = path;
    rows->pixels_ = header.pixels;
    rows->bytesPerPixel_ = header.bitCount / 8;
    rows->topDown_ = header.topDown;
    rows->size_ = QSize(int(header.width), int(header.height));
    rows->stride_ = (header.width * header.bitCount + 31) / 32 * 4;
    rows->file_ = std::move(*file);
    return rows;
  }

  bool readRows(uchar* into, qsizetype stride, int count, Error* error) override {
    const int width = size_.width();
    row_.resize(size_t(stride_));
    for (int r = 0; r < count; ++r, ++next_) {
      const qint64 stored = topDown_ ? next_ : size_.height() - 1 - next_;
      const qint64 want = (qint64(width) * bytesPerPixel_);
      if (::pread(file_.fd(), row_.data(), size_t(want), off_t(pixels_ + stored * stride_)) != want) {
        setDamaged(error, ENODATA, QStringLiteral("its data ends before its last row"), path_);
        return false;
      }
      auto* out = reinterpret_cast<QRgb*>(into + stride * r);
      const uchar* in = row_.data();
      for (int x = 0; x < width; ++x, in += bytesPerPixel_) out[x] = qRgb(in[2], in[1], in[0]);
    }
    return true;
  }

 private:
  QString path_;
  OutsideFile file_;
  qint64 pixels_ = 0, stride_ = 0;
  int bytesPerPixel_ = 3;
  bool topDown_ = false;
  int next_ = 0;
  std::vector<uchar> row_;
};

}  // namespace

std::unique_ptr<PictureRows> openPictureRows(const QString& path, const QString& format, Error* error) {
  if (format == QLatin1String("png")) return PngRows::open(path, error);
  if (format == QLatin1String("tiff")) return TiffRows::open(path, error);
  if (format == QLatin1String("bmp")) return BmpRows::open(path, error);
  return nullptr;
}

RowsFigures pictureRowsFigures(const QString& path, const QString& format) {
  if (format == QLatin1String("tiff")) return TiffRows::figures(path);
  const std::unique_ptr<PictureRows> rows = openPictureRows(path, format);
  if (!rows) return {};
  // A few rows at eight bytes a pixel (libpng's row and the one before it),
  // the strip handed over, and the library's own state.
  const qint64 width = rows->size().width();
  return {width * 8 * 4 + width * 4 * rows->rowsAtOnce() + (qint64(1) << 20), rows->hasAlpha(),
          !rows->profile().isEmpty()};
}

qint64 rowsDecodeMemory(qint64 reader, QSize target) {
  if (reader < 0) return -1;
  return reader + qint64(target.width()) * (4 * 8 + 4);
}

bool isInterlacedPng(const QString& path) {
  const std::optional<OutsideFile> file = OutsideFile::open(path);
  uchar head[29] = {};
  return file && ::pread(file->fd(), head, sizeof head, 0) == qint64(sizeof head) &&
         std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0 && head[28] == 1;
}

qint64 interlacedPngMemory(QSize stored, QSize target) {
  target = target.boundedTo(stored).expandedTo(QSize(1, 1));
  const qint64 sums = fitsNarrowSums(stored, target) ? 16 : 32;
  // The sums and the picture they make, a row or two, libpng's state.
  return qint64(target.width()) * target.height() * (sums + 4) + qint64(stored.width()) * 8 * 2 + (qint64(1) << 20);
}

QImage decodeInterlacedPng(const QString& path, QSize target, Error* error, QByteArray* profile) {
  InterlacedPng png(path);
  if (!png.start(error)) {
    if (error && !error->isSet())
      setError(error, QStringLiteral("image"), EILSEQ, QStringLiteral("the picture's passes cannot be read (%1)").arg(path));
    return {};
  }
  QImage image = fitsNarrowSums(png.size(), target) ? png.drawn<quint32>(target, error)
                                                     : png.drawn<quint64>(target, error);
  if (profile) *profile = png.profile();
  return image;
}

bool readBmpHeader(int fd, BmpHeader* header) {
  uchar data[34] = {};
  const ssize_t got = ::pread(fd, data, sizeof data, 0);
  if (got < 26 || data[0] != 'B' || data[1] != 'M') return false;
  const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(data + at); };
  const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(data + at); };
  header->pixels = qint64(u32(10));
  const quint32 infoSize = u32(14);
  if (infoSize == 12) {  // the old core header
    header->width = u16(18);
    header->height = u16(20);
    header->bitCount = u16(24);
    header->compression = BmpHeader::kPlain;
    header->topDown = false;
    return true;
  }
  if (got < 34) return false;
  header->width = qint32(u32(18));
  const qint64 height = qint32(u32(22));
  header->topDown = height < 0;
  header->height = std::abs(height);
  header->bitCount = u16(28);
  header->compression = u32(30);
  return true;
}

namespace {

// The bytes of a file from a position on, read a block at a time as the
// position moves forward: a file of any size walked in a few kilobytes.
class ForwardBytes {
 public:
  explicit ForwardBytes(int fd) : fd_(fd), block_(size_t(64) << 10) {}
  // The byte at `at`; false at the end of the file (or a failed read).
  bool byte(qint64 at, quint8* value) {
    if (at < start_ || at >= start_ + length_) {
      const ssize_t got = ::pread(fd_, block_.data(), block_.size(), off_t(at));
      start_ = at;
      length_ = got > 0 ? qint64(got) : 0;
      if (length_ == 0) return false;
    }
    *value = block_[size_t(at - start_)];
    return true;
  }

 private:
  int fd_;
  std::vector<quint8> block_;
  qint64 start_ = 0, length_ = 0;
};

}  // namespace

bool bmpPixelsComplete(int fd, const BmpHeader& header) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  const qint64 fileSize = qint64(info.st_size);
  const quint32 compression = header.compression;
  if (compression == BmpHeader::kPlain || compression == BmpHeader::kBitFields ||
      compression == BmpHeader::kAlphaBitFields) {
    const qint64 stride = (header.width * header.bitCount + 31) / 32 * 4;
    // The last row's padding may be left out.
    const qint64 end = header.pixels + stride * std::max<qint64>(0, header.height - 1) +
                       (header.width * header.bitCount + 7) / 8;
    return end <= fileSize;
  }
  if (compression != BmpHeader::kRle8 && compression != BmpHeader::kRle4) return true;
  ForwardBytes bytes(fd);
  qint64 rows = 0;
  quint8 count = 0, code = 0;
  for (qint64 at = header.pixels; bytes.byte(at, &count) && bytes.byte(at + 1, &code);) {
    at += 2;
    if (count > 0) continue;  // a run of one value
    if (code == 0) {          // end of row
      if (++rows >= header.height) return true;
    } else if (code == 1) {  // end of picture
      return true;
    } else if (code == 2) {  // move right and down
      quint8 right = 0, down = 0;
      if (!bytes.byte(at, &right) || !bytes.byte(at + 1, &down)) return false;
      rows += down;
      at += 2;
    } else {  // `code` pixels as they are, padded to two bytes
      const qint64 stored = compression == BmpHeader::kRle8 ? code : (code + 1) / 2;
      at += (stored + 1) & ~qint64(1);
      if (at > fileSize) return false;
    }
  }
  return rows >= header.height;
}

QImage decodeInRows(const QString& path, const QString& format, QSize target, Error* error, QByteArray* profile) {
  std::unique_ptr<PictureRows> rows = openPictureRows(path, format, error);
  if (!rows) {
    if (error && !error->isSet())
      setError(error, QStringLiteral("image"), EILSEQ, QStringLiteral("the picture's rows cannot be read (%1)").arg(path));
    return {};
  }
  const QSize stored = rows->size();
  RowScaler scaler(stored, target, rows->hasAlpha());
  const int band = std::max(1, rows->rowsAtOnce());
  QImage strip(stored.width(), std::min(band, stored.height()), QImage::Format_ARGB32_Premultiplied);
  if (strip.isNull()) {
    setError(error, QStringLiteral("image"), ENOMEM, QStringLiteral("no memory for a strip of the picture (%1)").arg(path));
    return {};
  }
  for (int y = 0; y < stored.height(); y += band) {
    const int count = std::min(band, stored.height() - y);
    if (!rows->readRows(strip.bits(), strip.bytesPerLine(), count, error)) return {};
    for (int r = 0; r < count; ++r) scaler.addRow(reinterpret_cast<const QRgb*>(strip.constScanLine(r)));
  }
  if (profile) *profile = rows->profile();
  return scaler.takeResult();
}

}  // namespace platform::imagedecoders
