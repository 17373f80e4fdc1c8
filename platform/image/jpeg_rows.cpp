// Rows of a JPEG straight from libjpeg(-turbo), decoded into the caller's
// RGB32 rows. The settings are those QImageReader's JPEG plugin uses when
// ImageSource asks it for a reduced size with quality 90 (the scale as M/8,
// the accurate integer DCT, fancy upsampling), so the pixels are the same.
#include "platform/image/jpeg_rows.h"

#include <QFile>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "platform/image/srgb_conversion.h"

namespace platform {
namespace {

// The whole decode refuses pictures over QImageReader's allocation limit
// (image_decoder_qt.cpp); so do these rows, and libjpeg's own buffers (a
// progressive file keeps all its coefficients) stay under it too.
constexpr qint64 kAllocationLimit = qint64(1024) << 20;

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the call that ran into it. Warnings (data cut short, a
// corrupt segment) only count: the decode goes on, as the whole decode's does,
// and the picture is kept.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void exitOnError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void keepWarning(j_common_ptr) {}

}  // namespace

struct JpegRowReader::Private {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  std::FILE* file = nullptr;
  bool created = false;
  bool failed = false;
  QString path;
  QSize size;
  int next = 0;
  std::vector<JSAMPROW> rows;
  // The file's own ICC profile to sRGB, as the whole decode converts it.
  std::shared_ptr<const SrgbConverter> toSrgb;

  ~Private() {
    if (created) jpeg_destroy_decompress(&info);
    if (file) std::fclose(file);
  }

  // Runs `step`, a few libjpeg calls, under the error manager: false, the
  // message kept, when libjpeg gave up. Nothing with a destructor may live
  // in `step`: the jump skips it.
  template <typename Step>
  bool guarded(Step&& step) {
    if (setjmp(errors.jump)) return false;
    step();
    return true;
  }

  void fail(Error* error, const QString& what) {
    failed = true;
    setError(error, QStringLiteral("jpeg"), 0,
             QStringLiteral("%1: %2 (%3)").arg(what, QString::fromLocal8Bit(errors.message), path));
  }
};

JpegRowReader::JpegRowReader(std::unique_ptr<Private> p) : d(std::move(p)) {}
JpegRowReader::~JpegRowReader() = default;

std::unique_ptr<JpegRowReader> JpegRowReader::open(const QString& path, int denominator,
                                                   Error* error) {
  if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
    setError(error, QStringLiteral("jpeg"), 0,
             QStringLiteral("no JPEG scale 1/%1 (%2)").arg(denominator).arg(path));
    return nullptr;
  }
  auto d = std::make_unique<Private>();
  d->path = path;
  d->file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!d->file) {
    const int code = errno;
    setError(error, QStringLiteral("jpeg"), code,
             QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
    return nullptr;
  }
  d->info.err = jpeg_std_error(&d->errors.pub);
  d->errors.pub.error_exit = exitOnError;
  d->errors.pub.output_message = keepWarning;
  d->created = true;  // destroying a half-made decompressor is safe
  jpeg_decompress_struct* info = &d->info;
  std::FILE* file = d->file;
  if (!d->guarded([info, file] {
        jpeg_create_decompress(info);
        jpeg_stdio_src(info, file);
        jpeg_read_header(info, TRUE);
      })) {
    d->fail(error, QStringLiteral("not a readable JPEG"));
    return nullptr;
  }
  switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: break;
    default:
      setError(error, QStringLiteral("jpeg"), int(info->jpeg_color_space),
               QStringLiteral("a JPEG of %1 components (CMYK?) is decoded whole (%2)")
                   .arg(info->num_components)
                   .arg(path));
      return nullptr;
  }
  // Straight into Qt's RGB32 byte order (little-endian B, G, R, 0xff); a
  // grey picture comes out with the grey in all three.
  info->out_color_space = JCS_EXT_BGRX;
  info->scale_num = unsigned(8 / denominator);
  info->scale_denom = 8;
  info->dct_method = JDCT_ISLOW;
  info->do_fancy_upsampling = TRUE;
  info->mem->max_memory_to_use = kAllocationLimit;
  if (!d->guarded([info] { jpeg_calc_output_dimensions(info); })) {
    d->fail(error, QStringLiteral("not a readable JPEG"));
    return nullptr;
  }
  if (qint64(info->output_width) * info->output_height * 4 > kAllocationLimit) {
    setError(error, QStringLiteral("jpeg"), 0,
             QStringLiteral("a %1x%2 picture is too large (%3)")
                 .arg(info->output_width)
                 .arg(info->output_height)
                 .arg(path));
    return nullptr;
  }
  if (!d->guarded([info] { jpeg_start_decompress(info); })) {
    d->fail(error, QStringLiteral("cannot decode"));
    return nullptr;
  }
  d->size = QSize(int(info->output_width), int(info->output_height));
  d->toSrgb = SrgbConverter::forProfile(jpegEmbeddedProfile(path));
  return std::unique_ptr<JpegRowReader>(new JpegRowReader(std::move(d)));
}

QSize JpegRowReader::size() const { return d->size; }

int JpegRowReader::rowsRead() const { return d->next; }

int JpegRowReader::read(QImage& into, int at, int count, Error* error) {
  if (d->failed) {
    d->fail(error, QStringLiteral("cannot decode"));
    return -1;
  }
  const QSize picture = size();
  count = std::min(count, picture.height() - rowsRead());
  if (count <= 0) return 0;
  if (into.format() != QImage::Format_RGB32 || into.width() != picture.width() || at < 0 ||
      at + count > into.height()) {
    setError(error, QStringLiteral("jpeg"), 0,
             QStringLiteral("rows of %1 pixels cannot go into a %2x%3 picture of format %4 at row %5 (%6)")
                 .arg(picture.width())
                 .arg(into.width())
                 .arg(into.height())
                 .arg(int(into.format()))
                 .arg(at)
                 .arg(d->path));
    return -1;
  }
  d->rows.resize(size_t(count));
  for (int i = 0; i < count; ++i) d->rows[size_t(i)] = into.scanLine(at + i);
  jpeg_decompress_struct* info = &d->info;
  JSAMPARRAY rows = d->rows.data();
  const auto wanted = JDIMENSION(count);
  if (!d->guarded([info, rows, wanted] {
        JDIMENSION done = 0;
        while (done < wanted) {
          const JDIMENSION n = jpeg_read_scanlines(info, rows + done, wanted - done);
          if (n == 0) break;  // only a suspending source stops early; ours never does
          done += n;
        }
        // The whole decode reads on to the end of the file once it has the
        // last row and fails when what follows is damaged; so does this.
        if (info->output_scanline == info->output_height) jpeg_finish_decompress(info);
      })) {
    d->fail(error, QStringLiteral("cannot decode"));
    return -1;
  }
  if (d->toSrgb) d->toSrgb->convertRows(into.scanLine(at), picture.width(), count, into.bytesPerLine());
  d->next += count;
  return count;
}

}  // namespace platform
