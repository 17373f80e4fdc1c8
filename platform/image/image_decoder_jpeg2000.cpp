// JPEG 2000 through OpenJPEG: JP2 files and bare codestreams (.j2k, .j2c).
#include <openjpeg.h>

#include <QFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

#include "platform/files/outside_file.h"
#include "platform/image/image_decoders_p.h"
#include "platform/image/row_scaler.h"
#include "platform/image/srgb_conversion.h"

namespace platform::imagedecoders {
namespace {

// Deleters that let unique_ptr free each OpenJPEG object with its own destroy call, so every early
// return in openHeader and the decoders releases whatever was already made.
struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct OpjImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using OpjImagePtr = std::unique_ptr<opj_image_t, OpjImageDeleter>;

// Both signatures hold NUL bytes, so they are only compared with an explicit length: 12 bytes for
// this one and 4 for kCodestreamStart.
const char kJp2Signature[] = "\x00\x00\x00\x0cjP  \r\n\x87\n";
const char kCodestreamStart[] = "\xff\x4f\xff\x51";

// Error handler: `client` is the Opened::message given to opj_set_error_handler, and only the
// first error text is kept, trimmed; later errors are dropped.
void collectMessage(const char* msg, void* client) {
  auto* text = static_cast<QString*>(client);
  if (text->isEmpty()) *text = QString::fromUtf8(msg).trimmed();
}
// Warnings and info messages are discarded.
void ignoreMessage(const char*, void*) {}

// An open decoder positioned after the main header.
struct Opened {
  StreamPtr stream;  // declared first, destroyed last: the codec reads from it
  CodecPtr codec;
  // The header image from opj_read_header; opj_decode later fills its component data in place.
  OpjImagePtr image;
  QString message;   // OpenJPEG's first error text
};

// Reads the first 12 bytes to pick JP2 or a bare codestream, then reads the main header. False
// with `error` set when the stream, codec or header fails.
bool openHeader(const QString& path, Opened* o, Error* error) {
  QByteArray head;
  if (const std::optional<OutsideFile> file = OutsideFile::open(path)) {
    head.resize(12);
    const ssize_t got = ::pread(file->fd(), head.data(), size_t(head.size()), 0);
    head.truncate(got > 0 ? qsizetype(got) : 0);
  }
  // A file that cannot be opened or read, or has any other start, is tried as a bare codestream
  // and is then refused by opj_read_header.
  const OPJ_CODEC_FORMAT format =
      head.startsWith(QByteArray(kJp2Signature, 12)) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;
  o->stream.reset(opj_stream_create_default_file_stream(QFile::encodeName(path).constData(), OPJ_TRUE));
  o->codec.reset(opj_create_decompress(format));
  if (!o->stream || !o->codec) {
    setError(error, QStringLiteral("openjpeg"), EIO, QStringLiteral("cannot open %1").arg(path));
    return false;
  }
  // The handlers go in before setup and header reading, so errors from those calls already land in
  // `message`.
  opj_set_error_handler(o->codec.get(), collectMessage, &o->message);
  opj_set_warning_handler(o->codec.get(), ignoreMessage, nullptr);
  opj_set_info_handler(o->codec.get(), ignoreMessage, nullptr);
  // OpenJPEG decodes code blocks in parallel when given threads; JPEG 2000
  // is otherwise by far the slowest format to decode.
  if (opj_has_thread_support()) opj_codec_set_threads(o->codec.get(), std::clamp(QThread::idealThreadCount(), 1, 8));
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t* image = nullptr;
  if (!opj_setup_decoder(o->codec.get(), &parameters) ||
      !opj_read_header(o->stream.get(), o->codec.get(), &image)) {
    // A partly read header image is still handed to `image`, so it is destroyed with the rest.
    o->image.reset(image);
    setError(error, QStringLiteral("openjpeg"), EILSEQ,
             QStringLiteral("opj_read_header: %1 (%2)")
                 .arg(o->message.isEmpty() ? QStringLiteral("not a JPEG 2000 file") : o->message, path));
    return false;
  }
  o->image.reset(image);
  return true;
}

// The size comes from the image area on the reference grid, not from a component. Callers treat an
// empty result as unknown.
QSize headerSize(const opj_image_t* image) {
  return QSize(int(image->x1 - image->x0), int(image->y1 - image->y0));
}

// Shifts a signed sample into the unsigned range, then drops low bits above 8 or stretches below
// 8. For example, 12-bit 4095 gives 4095 >> 4 = 255, 4-bit 15 gives 15 * 255 / 15 = 255, and
// signed 8-bit -128 gives 0. The clamp catches samples outside their precision.
int to8Bits(OPJ_INT32 value, const opj_image_comp_t& c) {
  qint64 v = value;
  if (c.sgnd) v += qint64(1) << (c.prec - 1);
  if (c.prec > 8)
    v >>= (c.prec - 8);
  else if (c.prec < 8)
    v = (v * 255) / ((qint64(1) << c.prec) - 1);
  return int(std::clamp<qint64>(v, 0, 255));
}

// A component's sample at output pixel (x, y), components may be subsampled.
OPJ_INT32 sample(const opj_image_comp_t& c, int x, int y, int width, int height) {
  // Nearest sample: x is scaled from the output width to the component's width. With width 100 and
  // c.w 50, x = 99 maps to 49; the min keeps rounding inside the plane.
  const int cx = std::min<int>(int(qint64(x) * c.w / width), int(c.w) - 1);
  const int cy = std::min<int>(int(qint64(y) * c.h / height), int(c.h) - 1);
  return c.data[size_t(cy) * c.w + size_t(cx)];
}

// The picture takes the first component's size. One component is grey, two are grey and alpha,
// three are RGB and four or more are RGBA; components past the fourth are ignored.
QImage toQImage(const opj_image_t* image, const QString& path, Error* error) {
  const int count = int(image->numcomps);
  if (count < 1 || !image->comps) {
    setError(error, QStringLiteral("openjpeg"), EINVAL, QStringLiteral("no components (%1)").arg(path));
    return {};
  }
  // Only the components that are read are checked. Precision 1 to 31 keeps the shifts in to8Bits
  // within 64 bits.
  for (int i = 0; i < std::min(count, 4); ++i) {
    const opj_image_comp_t& c = image->comps[i];
    if (!c.data || c.w == 0 || c.h == 0 || c.prec < 1 || c.prec > 31) {
      setError(error, QStringLiteral("openjpeg"), EINVAL,
               QStringLiteral("unsupported component %1 (%2)").arg(i).arg(path));
      return {};
    }
  }
  const opj_image_comp_t& first = image->comps[0];
  const int width = int(first.w), height = int(first.h);
  const bool colour = count >= 3;
  const bool alpha = count == 2 || count >= 4;
  // sYCC components are turned into RGB here; other colour spaces are read as RGB.
  const bool ycc = colour && image->color_space == OPJ_CLRSPC_SYCC;
  QImage result(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (result.isNull()) {
    setError(error, QStringLiteral("openjpeg"), ENOMEM, QStringLiteral("out of memory (%1)").arg(path));
    return {};
  }
  // When every component used has the first one's size, one index serves all planes.
  bool sameSize = true;
  for (int i = 0; i < std::min(count, 4); ++i)
    sameSize = sameSize && int(image->comps[i].w) == width && int(image->comps[i].h) == height;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    if (sameSize && colour && !ycc) {
      // The common layout: full-size components, read straight.
      const size_t row = size_t(y) * size_t(width);
      const opj_image_comp_t* c = image->comps;
      for (int x = 0; x < width; ++x) {
        const size_t i = row + size_t(x);
        line[x] = qRgba(to8Bits(c[0].data[i], c[0]), to8Bits(c[1].data[i], c[1]), to8Bits(c[2].data[i], c[2]),
                        alpha ? to8Bits(c[3].data[i], c[3]) : 255);
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      int r, g, b, a = 255;
      if (colour) {
        r = to8Bits(sample(image->comps[0], x, y, width, height), image->comps[0]);
        g = to8Bits(sample(image->comps[1], x, y, width, height), image->comps[1]);
        b = to8Bits(sample(image->comps[2], x, y, width, height), image->comps[2]);
        if (ycc) {
          // Full-range YCbCr to RGB with the BT.601 coefficients. Luma, Cb and Cr are the first
          // three components after to8Bits.
          const double cb = g - 128.0, cr = b - 128.0, luma = r;
          r = std::clamp(int(std::lround(luma + 1.402 * cr)), 0, 255);
          g = std::clamp(int(std::lround(luma - 0.344136 * cb - 0.714136 * cr)), 0, 255);
          b = std::clamp(int(std::lround(luma + 1.772 * cb)), 0, 255);
        }
        if (alpha) a = to8Bits(sample(image->comps[3], x, y, width, height), image->comps[3]);
      } else {
        r = g = b = to8Bits(sample(first, x, y, width, height), first);
        if (alpha) a = to8Bits(sample(image->comps[1], x, y, width, height), image->comps[1]);
      }
      line[x] = qRgba(r, g, b, a);
    }
  }
  return result;
}

// The resolution levels to drop for a thumbnail at maxPixelSize: only
// those the thumbnail needs are decoded, each level dropped halving both
// sides.
int reductionFor(const Opened& o, QSize full, int maxPixelSize) {
  // Without a size limit the full resolution is decoded.
  if (maxPixelSize <= 0) return 0;
  // Stays 1, so nothing is dropped, when the codestream info cannot be had.
  int levels = 1;
  if (opj_codestream_info_v2_t* info = opj_get_cstr_info(o.codec.get())) {
    // The first component's resolution count in the default tile; `reduce` must stay below it.
    if (info->m_default_tile_info.tccp_info) levels = int(info->m_default_tile_info.tccp_info[0].numresolutions);
    opj_destroy_cstr_info(&info);
  }
  int reduce = 0;
  const int longest = std::max(full.width(), full.height());
  while (reduce + 1 < levels && (longest >> (reduce + 1)) >= maxPixelSize) ++reduce;
  return reduce;
}

// OpenJPEG keeps each component as 32-bit samples and about as much again
// for its code blocks and tiles; then the RGB32 picture and its sRGB copy.
qint64 bytesPerDecodedPixel(const opj_image_t* image) {
  // For example, 3 components give 3 * 4 * 2 + 8 = 32 bytes a pixel.
  return std::max<qint64>(1, image->numcomps) * 4 * 2 + 4 * 2;
}

// A picture whose decode at its reduced resolution would hold more than
// this is decoded a band of rows at a time (each band its own area of the
// picture, decoded from the file again), and drawn at the size asked for.
constexpr qint64 kWholeDecodeAtMost = qint64(96) << 20;

// Rounds up at each reduction: a side of 1001 at reduce 2 becomes (1001 + 3) >> 2 = 251.
QSize reducedSize(QSize full, int reduce) {
  return QSize(int((qint64(full.width()) + (qint64(1) << reduce) - 1) >> reduce),
               int((qint64(full.height()) + (qint64(1) << reduce) - 1) >> reduce));
}

// Rows of the reduced picture in one band: a band holds about a sixteenth
// of the whole-decode bound.
int bandRows(QSize reduced, qint64 perPixel) {
  // A sixteenth of 96 MB is 6291456 bytes. A width of 4000 at 32 bytes a pixel gives 49 rows,
  // which rounds down to 0 and is raised to 64. A width of 1000 gives 196 rows, which becomes 192.
  const qint64 rows = (kWholeDecodeAtMost / 16) / std::max<qint64>(1, qint64(reduced.width()) * perPixel);
  // A multiple of the code blocks' usual height.
  return int(std::max<qint64>(64, rows / 64 * 64));
}

bool decodesInBands(QSize reduced, qint64 perPixel) {
  // For example, 4000x4000 at 32 bytes a pixel is 512 MB, well over 96 MB, so it goes in bands.
  return qint64(reduced.width()) * reduced.height() * perPixel > kWholeDecodeAtMost;
}

}  // namespace

// Makes the same choices as decodeJpeg2000 (reduction, whole or banded) so that the estimate
// matches the decode that will run. Returns -1 with `error` set when the header cannot be read or
// has no size.
qint64 jpeg2000DecodeMemory(const QString& path, int maxPixelSize, Error* error) {
  Opened o;
  if (!openHeader(path, &o, error)) return -1;
  const QSize full = headerSize(o.image.get());
  if (full.isEmpty()) {
    setError(error, QStringLiteral("openjpeg"), EINVAL, QStringLiteral("the picture's size is not known (%1)").arg(path));
    return -1;
  }
  const int reduce = reductionFor(o, full, maxPixelSize);
  const QSize reduced = reducedSize(full, reduce);
  const qint64 perPixel = bytesPerDecodedPixel(o.image.get());
  // A whole decode counts only OpenJPEG's samples and the two pictures covered by perPixel.
  if (!decodesInBands(reduced, perPixel)) return qint64(reduced.width()) * reduced.height() * perPixel;
  // A band decoded, the scaler's row and the picture drawn (and its sRGB
  // and turned copies).
  const QSize target = fitWithin(full, maxPixelSize);
  // The target area is counted three times, for the drawn picture and its sRGB and turned copies.
  return qint64(reduced.width()) * bandRows(reduced, perPixel) * perPixel +
         qint64(target.width()) * (4 * 8 + 4) + qint64(target.width()) * target.height() * 4 * 3;
}

namespace {

// The picture drawn at `target` from bands of `rows` rows of its reduced
// resolution, each decoded on its own (OpenJPEG decodes only the code
// blocks an area needs, and holds only that area).
QImage decodeInBands(const QString& path, QSize reduced, int reduce, int rows, QSize target, Error* error) {
  // Built from the first band, because only a decoded band tells whether the picture has alpha.
  std::unique_ptr<RowScaler> scaler;
  QByteArray profile;
  for (int top = 0; top < reduced.height(); top += rows) {
    // Each band reads the header again on a new decoder and decodes just its own area of the file.
    Opened o;
    if (!openHeader(path, &o, error)) return {};
    opj_image_t* image = o.image.get();
    if (reduce > 0) opj_set_decoded_resolution_factor(o.codec.get(), OPJ_UINT32(reduce));
    // Reduced rows map back to the reference grid shifted by `reduce`: with reduce 2, top 64
    // starts 256 rows below y0. The bottom is clamped to the image's end.
    const qint64 y0 = qint64(image->y0) + (qint64(top) << reduce);
    const qint64 y1 = std::min<qint64>(image->y1, qint64(image->y0) + (qint64(top + rows) << reduce));
    if (!opj_set_decode_area(o.codec.get(), image, OPJ_INT32(image->x0), OPJ_INT32(y0), OPJ_INT32(image->x1),
                             OPJ_INT32(y1)) ||
        !opj_decode(o.codec.get(), o.stream.get(), image) || !opj_end_decompress(o.codec.get(), o.stream.get())) {
      setError(error, QStringLiteral("openjpeg"), EILSEQ,
               QStringLiteral("opj_decode: %1 (%2)")
                   .arg(o.message.isEmpty() ? QStringLiteral("damaged data") : o.message, path));
      return {};
    }
    QImage band = toQImage(image, path, error);
    if (band.isNull()) return {};
    // Each row handed to the scaler must have the width it was built for. QImage::copy crops a
    // wider band and pads a narrower one with zeros.
    if (band.width() != reduced.width()) band = band.copy(0, 0, reduced.width(), band.height());
    if (!scaler) {
      // The ICC profile is taken from the first band only.
      scaler = std::make_unique<RowScaler>(reduced, target, band.hasAlphaChannel());
      if (image->icc_profile_buf && image->icc_profile_len > 0)
        profile = QByteArray(reinterpret_cast<const char*>(image->icc_profile_buf), qsizetype(image->icc_profile_len));
    }
    // Rows with alpha reach the scaler premultiplied.
    if (band.hasAlphaChannel()) band = std::move(band).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int r = 0; r < band.height(); ++r) scaler->addRow(reinterpret_cast<const QRgb*>(band.constScanLine(r)));
  }
  if (!scaler) return {};
  return convertedToSrgb(scaler->takeResult(), profile);
}

}  // namespace

bool looksLikeJpeg2000(const QByteArray& head) {
  return head.startsWith(QByteArray(kJp2Signature, 12)) || head.startsWith(QByteArray(kCodestreamStart, 4));
}

bool readJpeg2000Header(const QString& path, ImageProperties* properties, Error* error) {
  Opened o;
  if (!openHeader(path, &o, error)) return false;
  properties->format = QStringLiteral("jp2");
  properties->pixelSize = headerSize(o.image.get());
  // An empty header size is stored as an invalid QSize, meaning unknown.
  if (properties->pixelSize.isEmpty()) properties->pixelSize = QSize();
  properties->orientation = 1;
  return true;
}

QImage decodeJpeg2000(const QString& path, int maxPixelSize, Error* error) {
  Opened o;
  if (!openHeader(path, &o, error)) return {};
  const QSize full = headerSize(o.image.get());
  // Refuses an empty picture or one over kMaxPixels before anything is decoded.
  if (full.isEmpty() || qint64(full.width()) * full.height() > kMaxPixels) {
    setError(error, QStringLiteral("openjpeg"), EINVAL,
             QStringLiteral("unsupported picture size %1x%2 (%3)").arg(full.width()).arg(full.height()).arg(path));
    return {};
  }
  const int reduce = reductionFor(o, full, maxPixelSize);
  const QSize reduced = reducedSize(full, reduce);
  const qint64 perPixel = bytesPerDecodedPixel(o.image.get());
  // The banded path opens its own decoder for each band; this header's decoder is only used to
  // plan.
  if (decodesInBands(reduced, perPixel))
    return decodeInBands(path, reduced, reduce, bandRows(reduced, perPixel),
                         fitWithin(full, maxPixelSize), error);
  // Decodes the whole picture at the chosen reduction. toQImage then works from the components at
  // that reduced size.
  if (reduce > 0) opj_set_decoded_resolution_factor(o.codec.get(), OPJ_UINT32(reduce));
  if (!opj_decode(o.codec.get(), o.stream.get(), o.image.get()) ||
      !opj_end_decompress(o.codec.get(), o.stream.get())) {
    setError(error, QStringLiteral("openjpeg"), EILSEQ,
             QStringLiteral("opj_decode: %1 (%2)")
                 .arg(o.message.isEmpty() ? QStringLiteral("damaged data") : o.message, path));
    return {};
  }
  // An embedded ICC profile is turned into sRGB.
  const opj_image_t* image = o.image.get();
  const QByteArray profile =
      image->icc_profile_buf && image->icc_profile_len > 0
          ? QByteArray(reinterpret_cast<const char*>(image->icc_profile_buf), qsizetype(image->icc_profile_len))
          : QByteArray();
  // A null picture from toQImage has already set `error`.
  return convertedToSrgb(toQImage(image, path, error), profile);
}

}  // namespace platform::imagedecoders
