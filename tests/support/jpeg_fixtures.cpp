/*
 * Writes JPEG test fixtures through libjpeg in colour layouts, sampling and markers the caller
 * picks, and copies a JPEG cut short. writeJpegOfKind and writeCmykJpeg lay out every pixel row
 * before libjpeg starts. They then pass the rows, with a configure callback, to writeRows, which
 * sets defaults and quality, lets the callback change sampling, colour space or the Adobe marker,
 * and writes. writeCutCopy copies the first bytes of a file and nothing more.
 */
#include "jpeg_fixtures.h"

#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace testenv {
namespace {

// pub must stay first: jumpOut casts libjpeg's err pointer to Errors to reach jump.
struct Errors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Replaces libjpeg's error_exit, which would end the process; control returns to the setjmp in
// writeRows.
void jumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); }

}  // namespace

namespace {

// Writes `rows` (one pointer a row, `components` bytes a pixel in
// `inputSpace`) as a JPEG. `configure` adjusts the compressor after its
// defaults and quality are set.
template <typename Configure>
bool writeRows(const QString& path, QSize size, int components, J_COLOR_SPACE inputSpace,
               std::vector<JSAMPROW>& rows, int quality, bool progressive, const QByteArray& iccProfile,
               Configure configure) {
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!file) return false;
  jpeg_compress_struct info{};
  Errors errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jumpOut;
  volatile bool ok = false;
  if (!setjmp(errors.jump)) {
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(size.width());
    info.image_height = JDIMENSION(size.height());
    info.input_components = components;
    info.in_color_space = inputSpace;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Runs after jpeg_set_defaults, which would overwrite the sampling factors and colour space it
    // sets. It also runs before jpeg_simple_progression, which builds its scan script from the
    // colour space and component count then in place.
    configure(info);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // The ICC profile must be written after jpeg_start_compress and before the first scanline,
    // since it goes out as markers ahead of the image data.
    if (!iccProfile.isEmpty())
      jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(iccProfile.constData()),
                             unsigned(iccProfile.size()));
    // Offers all remaining rows; libjpeg may take fewer in one call, so the loop resumes from
    // next_scanline.
    while (info.next_scanline < info.image_height)
      jpeg_write_scanlines(&info, rows.data() + info.next_scanline, info.image_height - info.next_scanline);
    jpeg_finish_compress(&info);
    ok = true;
  }
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0 && ok;
}

}  // namespace

bool writeJpegOfKind(const QString& path, const QImage& image, JpegKind kind, bool progressive,
                     int quality, const QByteArray& iccProfile) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  const int components = kind == JpegKind::Grey ? 1 : kind == JpegKind::Cmyk ? 4 : 3;
  // Every row laid out before libjpeg runs: nothing with a destructor may
  // be made between its setjmp and an error's jump.
  std::vector<unsigned char> pixels(size_t(rgb.width()) * rgb.height() * components);
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* in = rgb.constScanLine(y);
    unsigned char* out = pixels.data() + size_t(y) * rgb.width() * components;
    for (int x = 0; x < rgb.width(); ++x, in += 3) {
      if (kind == JpegKind::Grey) {
        *out++ = uchar((in[0] * 77 + in[1] * 150 + in[2] * 29) >> 8);
      } else if (kind == JpegKind::Cmyk) {
        // Adobe's inverted CMYK, as Photoshop writes it: no black.
        *out++ = in[0];
        *out++ = in[1];
        *out++ = in[2];
        *out++ = 255;
      } else {
        *out++ = in[0];
        *out++ = in[1];
        *out++ = in[2];
      }
    }
  }
  // The row pointers point into pixels, which outlives the writeRows call.
  std::vector<JSAMPROW> rows(size_t(rgb.height()));
  for (int y = 0; y < rgb.height(); ++y) rows[size_t(y)] = pixels.data() + size_t(y) * rgb.width() * components;
  const J_COLOR_SPACE space = kind == JpegKind::Grey ? JCS_GRAYSCALE : kind == JpegKind::Cmyk ? JCS_CMYK : JCS_RGB;
  return writeRows(path, rgb.size(), components, space, rows, quality, progressive, iccProfile,
                   [kind](jpeg_compress_struct& info) {
                     // Stores R, G, B without the YCbCr transform the defaults would apply.
                     if (kind == JpegKind::Rgb) jpeg_set_colorspace(&info, JCS_RGB);
                     // Only the first component's factors change, and the defaults leave chroma at
                     // 1x1: luma 1x1 gives 4:4:4, and 2x1 gives 4:2:2. Chroma420 keeps the
                     // defaults.
                     if (kind == JpegKind::Chroma444 || kind == JpegKind::Chroma422) {
                       info.comp_info[0].h_samp_factor = kind == JpegKind::Chroma422 ? 2 : 1;
                       info.comp_info[0].v_samp_factor = 1;
                     }
                   });
}

bool writeCmykJpeg(const QString& path, QSize size, const QByteArray& inks, bool adobe, const QByteArray& iccProfile,
                   int quality) {
  // inks must hold exactly width × height × 4 bytes; a 3x2 picture needs 24.
  if (size.isEmpty() || inks.size() != qsizetype(size.width()) * size.height() * 4) return false;
  std::vector<unsigned char> pixels(inks.begin(), inks.end());
  // Adobe's storage: no ink (0) is stored as 255, and full ink as 0.
  if (adobe)
    for (unsigned char& c : pixels) c = uchar(255 - c);
  std::vector<JSAMPROW> rows(size_t(size.height()));
  for (int y = 0; y < size.height(); ++y) rows[size_t(y)] = pixels.data() + size_t(y) * size.width() * 4;
  return writeRows(path, size, 4, JCS_CMYK, rows, quality, false, iccProfile,
                   [adobe](jpeg_compress_struct& info) { info.write_Adobe_marker = adobe ? TRUE : FALSE; });
}

bool writeCutCopy(const QString& from, const QString& to, qint64 bytes) {
  QFile in(from);
  // A `bytes` equal to the file's size copies the whole file.
  if (!in.open(QIODevice::ReadOnly) || in.size() < bytes) return false;
  const QByteArray head = in.read(bytes);
  QFile out(to);
  // Truncate, so a longer file already at `to` leaves no tail behind the copy.
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(head) == head.size();
}

}  // namespace testenv
