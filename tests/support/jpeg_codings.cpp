/*
 * Writes JPEGs through libjpeg in a chosen entropy coding and scan layout, and decodes them with
 * libjpeg's own settings to compare against. writeCodedJpeg and writeLargeJpeg both hand writeRows
 * a callback that draws one row at a time, so only one row of pixels is held while writing.
 * libjpegDecode reads row by row into an RGB32 image and multiplies CMYK inks out itself. Both
 * sides send libjpeg's fatal errors through the setjmp/longjmp pair in Errors, so a failure comes
 * back as false or a null image rather than ending the process.
 */
#include "jpeg_codings.h"

#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace testenv {
namespace {

// pub comes first: the handlers cast the err pointer libjpeg hands back to Errors, and that cast
// only reaches jump and warnings while pub sits at the start.
struct Errors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  int warnings = 0;
};

// Stands in for libjpeg's error_exit, which would otherwise print and exit the process; control
// returns to the setjmp with 1.
void jumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); }

// Stands in for emit_message: level -1 is a warning about bad data, and levels 0 and up are trace
// messages, which are dropped. Nothing is printed either way.
void countWarning(j_common_ptr info, int level) {
  if (level < 0) ++reinterpret_cast<Errors*>(info->err)->warnings;
}

// Writes rows drawn by `row` as a JPEG coded by `coding`.
bool writeRows(const QString& path, QSize size, const std::function<void(int, unsigned char*)>& row, int quality,
               JpegCoding coding) {
  // The file is opened outside the setjmp block and closed after it, so it is closed on the jump
  // path too.
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!file) return false;
  // Made before the setjmp: nothing with a destructor may be made after it.
  std::vector<unsigned char> pixels(size_t(size.width()) * 3);
  // The one row pointer is reused for every scanline; row() refills pixels before each write.
  JSAMPROW rows[1] = {pixels.data()};
  jpeg_scan_info scans[3];
  // Each scan takes one component (index c) and all 64 coefficients (0 to 63) with no successive
  // approximation, so the image is stored sequentially, one component after another.
  for (int c = 0; c < 3; ++c) scans[c] = jpeg_scan_info{1, {c, 0, 0, 0}, 0, 63, 0, 0};
  jpeg_compress_struct info{};
  Errors errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jumpOut;
  // Set between setjmp and a possible longjmp, so it must be volatile to keep its value after the
  // jump.
  volatile bool ok = false;
  if (!setjmp(errors.jump)) {
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(size.width());
    info.image_height = JDIMENSION(size.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Set after jpeg_set_defaults, which would otherwise reset it to Huffman coding.
    info.arith_code = coding.arithmetic ? TRUE : FALSE;
    if (coding.progressive) jpeg_simple_progression(&info);
    // With progressive set as well, this assignment replaces the script jpeg_simple_progression
    // just wrote.
    if (coding.scanPerComponent) {
      info.scan_info = scans;
      info.num_scans = 3;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      row(int(info.next_scanline), pixels.data());
      jpeg_write_scanlines(&info, rows, 1);
    }
    // Runs only when no error jumped; the destroy below runs on both paths.
    jpeg_finish_compress(&info);
    ok = true;
  }
  jpeg_destroy_compress(&info);
  // A failed close also counts as failure, since buffered bytes may not have reached the file.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

bool writeCodedJpeg(const QString& path, const QImage& image, JpegCoding coding, int quality) {
  // RGB888 scanlines are packed R, G, B bytes, matching input_components 3 and JCS_RGB; only width
  // × 3 bytes are copied, so scanline padding is skipped.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  return writeRows(
      path, rgb.size(),
      [&rgb](int y, unsigned char* out) { std::memcpy(out, rgb.constScanLine(y), size_t(rgb.width()) * 3); },
      quality, coding);
}

bool writeLargeJpeg(const QString& path, QSize size, const std::function<void(int, unsigned char*)>& row,
                    int quality, JpegCoding coding) {
  return writeRows(path, size, row, quality, coding);
}

qsizetype lastScanStart(const QByteArray& jpeg) { return jpeg.lastIndexOf("\xff\xda"); }

// At eighths 4, a 1000x750 file decodes to 500x375; libjpeg picks output_width and output_height
// from scale_num/scale_denom.
QImage libjpegDecode(const QString& path, int eighths, int* warnings) {
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!file) return {};
  QImage image;
  std::vector<unsigned char> inks;
  jpeg_decompress_struct info{};
  Errors errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jumpOut;
  errors.pub.emit_message = countWarning;
  volatile bool ok = false;
  bool cmyk = false, inverted = false;
  if (!setjmp(errors.jump)) {
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // libjpeg also turns YCCK into CMYK on output, so both go down the ink path.
    cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    inverted = info.saw_Adobe_marker;
    // BGRX gives four bytes a pixel in the byte order of Format_RGB32's words on a little-endian
    // host, so non-CMYK rows are written straight into the image.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    info.scale_num = unsigned(eighths);
    info.scale_denom = 8;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&info);
    image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    inks.resize(size_t(info.output_width) * 4);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = cmyk ? inks.data() : image.scanLine(int(info.output_scanline));
      // Taken before jpeg_read_scanlines, which advances output_scanline.
      const int y = int(info.output_scanline);
      jpeg_read_scanlines(&info, &row, 1);
      if (cmyk) {
        // What is left of the light is the product of what each ink lets
        // through; a byte stored inverted is that share itself.
        const int flip = inverted ? 0 : 255;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (JDIMENSION x = 0; x < info.output_width; ++x) {
          const unsigned char* in = inks.data() + x * 4;
          // Without the marker, stored C 255, M 0, Y 0, K 0 flip to c 0, m 255, ye 255, k 255,
          // which gives qRgb(0, 255, 255).
          const int c = in[0] ^ flip, m = in[1] ^ flip, ye = in[2] ^ flip, k = in[3] ^ flip;
          out[x] = qRgb(k * c / 255, k * m / 255, k * ye / 255);
        }
      }
    }
    jpeg_finish_decompress(&info);
    ok = true;
  }
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  // Written even when decoding failed, so the caller sees the warnings counted up to the failure.
  if (warnings) *warnings = errors.warnings;
  // After a jump the image may be partly filled; it is dropped.
  if (!ok) return {};
  // RGB32's unused byte is 0xff.
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] |= 0xff000000u;
  }
  return image;
}

}  // namespace testenv
