#include "platform/image/picture_rows.h"

#include <unistd.h>

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "platform/files/outside_file.h"
#include "platform/image/row_scaler.h"
#include "platform/image/srgb_conversion.h"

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
    Error openError;
    std::optional<OutsideFile> file = OutsideFile::open(path_, &openError);
    if (!file || !(file_ = ::fdopen(file->fd(), "rb"))) {
      setError(error, QStringLiteral("image"), EACCES, openError.message);
      return false;
    }
    file->release();
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    if (!png_ || !(info_ = png_create_info_struct(png_))) return false;
    return readHeader();
  }

  bool readHeader() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_init_io(png_, file_);
    // A profile is read (and bounded) by srgb_conversion.h, EXIF data by
    // exif_orientation.h, not here; text and chunks unknown here are passed
    // over unread, whatever their size.
    static const png_byte kSkipped[] = "iCCP\0eXIf\0tEXt\0zTXt\0iTXt";
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kSkipped, 5);
    png_read_info(png_, info_);
    if (png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE) return false;
    size_ = QSize(int(png_get_image_width(png_, info_)), int(png_get_image_height(png_, info_)));
    const int type = png_get_color_type(png_, info_);
    alpha_ = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png_, info_, PNG_INFO_tRNS);
    png_set_expand(png_);
    png_set_strip_16(png_);
    png_set_gray_to_rgb(png_);
    png_set_bgr(png_);
    if (!alpha_) png_set_filler(png_, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png_, info_);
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
  static qint64 memory(const QString& path) {
    TiffRows rows(path);
    if (!rows.start(nullptr)) return -1;
    return rows.memoryFigure();
  }

 private:
  explicit TiffRows(QString path) : path_(std::move(path)) {}

  bool start(Error* error) {
    Error openError;
    std::optional<OutsideFile> file = OutsideFile::open(path_, &openError);
    if (!file) {
      setError(error, QStringLiteral("image"), EACCES, openError.message);
      return false;
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &message_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, nullptr);
    tiff_ = TIFFOpenExt(file->procPathBytes().constData(), "rm", options);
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
        length > 0 && length <= (16u << 20))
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
    QByteArray head(54, '\0');
    if (::pread(file->fd(), head.data(), 54, 0) != 54 || !head.startsWith("BM")) return nullptr;
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(head.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(head.constData() + at); };
    const quint32 infoSize = u32(14);
    const qint32 width = qint32(u32(18)), height = qint32(u32(22));
    const int bits = u16(28);
    const quint32 compression = u32(30);
    if (infoSize < 40 || compression != 0 || (bits != 24 && bits != 32) || width <= 0 || height == 0) return nullptr;
    rows->path_ = path;
    rows->pixels_ = qint64(u32(10));
    rows->bytesPerPixel_ = bits / 8;
    rows->topDown_ = height < 0;
    rows->size_ = QSize(width, int(std::abs(qint64(height))));
    rows->stride_ = (qint64(width) * bits + 31) / 32 * 4;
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

qint64 pictureRowsMemory(const QString& path, const QString& format) {
  if (format == QLatin1String("tiff")) return TiffRows::memory(path);
  const std::unique_ptr<PictureRows> rows = openPictureRows(path, format);
  if (!rows) return -1;
  // A few rows at eight bytes a pixel (libpng's row and the one before it),
  // the strip handed over, and the library's own state.
  const qint64 width = rows->size().width();
  return width * 8 * 4 + width * 4 * rows->rowsAtOnce() + (qint64(1) << 20);
}

qint64 rowsDecodeMemory(const QString& path, const QString& format, QSize target) {
  const qint64 reader = pictureRowsMemory(path, format);
  if (reader < 0) return -1;
  return reader + qint64(target.width()) * (4 * 8 + 4);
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
