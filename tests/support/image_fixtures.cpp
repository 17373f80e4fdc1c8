/*
 * Writes the pictures and byte blobs that tests feed to decoders: JPEGs and HEIC files with an
 * EXIF orientation and date, a raw DNG mosaic, PNGs that are huge once decoded or damaged after
 * their header, and a picture whose red corner shows how a decoder turned it. The byte-level
 * writers share putLe16 and putLe32 for TIFF fields. exifSegment builds one TIFF structure, which
 * writeJpeg inserts whole and writeHeic passes to libheif without its segment framing. Each write
 * function reports failure with false.
 */
#include "tests/support/image_fixtures.h"

#include <libheif/heif.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace testenv {

// Low byte first, so 0x0112 is appended as 12 01.
void putLe16(QByteArray& b, quint16 v) {
  b.append(char(v & 0xff));
  b.append(char(v >> 8));
}
void putLe32(QByteArray& b, quint32 v) {
  putLe16(b, quint16(v & 0xffff));
  putLe16(b, quint16(v >> 16));
}

namespace {

// One little-endian IFD entry.
void entry(QByteArray& b, quint16 tag, quint16 type, quint32 count, quint32 value) {
  putLe16(b, tag);
  putLe16(b, type);
  putLe32(b, count);
  putLe32(b, value);
}

// Bitwise CRC-32 as PNG requires: it starts from all ones and is inverted at the end, and the mask
// 0 - (crc & 1) is all ones only when the low bit is set, which picks the XOR without a branch.
quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xffffffffu;
  for (char c : bytes) {
    crc ^= uchar(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Loose bounds, so that a red shifted by lossy JPEG or HEIC encoding still counts.
bool isRed(QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }

}  // namespace

// The length field counts only the data, while the CRC covers the type and the data.
QByteArray pngChunk(const char* type, const QByteArray& data) {
  QByteArray chunk(4, '\0');
  qToBigEndian<quint32>(quint32(data.size()), chunk.data());
  const QByteArray typed = QByteArray(type) + data;
  chunk += typed;
  QByteArray crc(4, '\0');
  qToBigEndian<quint32>(crc32(typed), crc.data());
  return chunk + crc;
}

QByteArray bombPng(QSize size) {
  QByteArray header(13, '\0');
  qToBigEndian<quint32>(quint32(size.width()), header.data());
  qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
  header[8] = 1;  // one bit a pixel, grey (colour type 0), no interlace
  // Every row: filter byte 0, then zero bits. qCompress puts the length in
  // front of the zlib stream that IDAT holds.
  const qsizetype row = 1 + (qsizetype(size.width()) + 7) / 8;
  // At 10000 pixels wide a row is 1 + 1250 = 1251 bytes; the whole zero buffer is built in memory
  // before it is compressed.
  const QByteArray pixels(row * size.height(), '\0');
  // All-zero rows shrink to a small fraction of their size at level 9, which keeps the file small
  // against its decoded size.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
         pngChunk("IDAT", qCompress(pixels, 9).mid(4)) + pngChunk("IEND", {});
}

QImage cornerMarkedImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0, 0, 255));
  QPainter p(&image);
  // The max(1, ...) keeps a one-pixel mark on pictures under 4 pixels on a side.
  p.fillRect(0, 0, std::max(1, width / 4), std::max(1, height / 4), QColor(255, 0, 0));
  return image;
}

QString markedCorner(const QImage& image) {
  if (image.isNull()) return {};
  const int w = image.width(), h = image.height();
  // Each probe sits 1/16 of a side in from its corner, inside the quarter-side block wherever it
  // lands: at 64 x 48, dx = 4 and dy = 3, within the 16 x 12 block.
  const int dx = std::max(1, w / 16), dy = std::max(1, h / 16);
  QString found;
  const struct { const char* name; int x, y; } corners[] = {
      {"top-left", dx, dy}, {"top-right", w - 1 - dx, dy},
      {"bottom-left", dx, h - 1 - dy}, {"bottom-right", w - 1 - dx, h - 1 - dy}};
  for (const auto& c : corners)
    if (isRed(image.pixelColor(c.x, c.y))) {
      // A second red probe means the mark is not one corner block, so the answer is "several" at
      // once.
      if (!found.isEmpty()) return QStringLiteral("several");
      found = QString::fromLatin1(c.name);
    }
  return found;
}

QByteArray exifSegment(int orientation, const QString& dateTimeOriginal) {
  const bool withDate = !dateTimeOriginal.isEmpty();
  QByteArray tiff("II*\0", 4);
  putLe32(tiff, 8);  // IFD0 follows the header
  // With a date, IFD0 holds 2 entries, so it is 2 + 24 + 4 = 30 bytes and the sub-IFD starts at 8
  // + 30 = 38.
  const quint16 count = withDate ? 2 : 1;
  const quint32 ifd0Size = 2 + 12 * count + 4;
  const quint32 subIfdOffset = 8 + ifd0Size;
  putLe16(tiff, count);
  // A SHORT sits in the first two bytes of the four-byte value field, which little-endian putLe32
  // gives.
  entry(tiff, 0x0112, 3, 1, quint32(orientation));  // Orientation, SHORT
  if (withDate) entry(tiff, 0x8769, 4, 1, subIfdOffset);  // Exif sub-IFD pointer
  // A zero next-IFD offset ends the chain.
  putLe32(tiff, 0);
  if (withDate) {
    const QByteArray text = dateTimeOriginal.toLatin1() + '\0';
    putLe16(tiff, 1);
    // The sub-IFD is a 2-byte count, one 12-byte entry and a 4-byte end, 18 bytes, so the text
    // starts at 38 + 18 = 56. The count includes the NUL.
    entry(tiff, 0x9003, 2, quint32(text.size()), subIfdOffset + 18);  // DateTimeOriginal
    putLe32(tiff, 0);
    tiff += text;
  }
  QByteArray segment("\xff\xe1", 2);
  // The length counts itself, the six identifier bytes and the TIFF data but not the marker:
  // without a date the TIFF part is 26 bytes and the length is 34.
  const quint16 length = quint16(2 + 6 + tiff.size());
  segment.append(char(length >> 8));
  segment.append(char(length & 0xff));
  segment.append("Exif\0\0", 6);
  return segment + tiff;
}

bool writeJpeg(const QString& path, const QImage& image, int orientation,
               const QString& dateTimeOriginal, int quality) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", quality)) return false;
  if (orientation > 0 || !dateTimeOriginal.isEmpty())
    jpeg.insert(2, exifSegment(orientation > 0 ? orientation : 1, dateTimeOriginal));  // after SOI
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size();
}

bool writeHeic(const QString& path, const QImage& source, int orientation, const QString& dateTimeOriginal) {
  // Checked before anything is allocated, so a test can skip when no HEVC encoder exists.
  if (!heif_have_encoder_for_format(heif_compression_HEVC)) return false;
  // RGB888 gives three bytes a pixel, the layout of the interleaved RGB plane.
  const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
                heif_error_Ok &&
            heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                              heif_chroma_interleaved_RGB, &image).code == heif_error_Ok &&
            heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code ==
                heif_error_Ok;
  if (ok) {
    heif_encoder_set_lossy_quality(encoder, 90);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
      std::memcpy(plane + size_t(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // Cast straight to libheif's orientation enum, whose values follow the EXIF numbering 1 to 8.
    options->image_orientation = heif_orientation(orientation);
    heif_image_handle* handle = nullptr;
    ok = heif_context_encode_image(context, image, encoder, options, &handle).code == heif_error_Ok;
    if (ok && !dateTimeOriginal.isEmpty()) {
      // The TIFF structure of the EXIF segment, without marker, length and "Exif\0\0".
      const QByteArray tiff = exifSegment(1, dateTimeOriginal).mid(10);
      ok = heif_context_add_exif_metadata(context, handle, tiff.constData(), int(tiff.size())).code ==
           heif_error_Ok;
    }
    if (handle) heif_image_handle_release(handle);
    // The file is written only if encoding and the optional EXIF step both succeeded.
    ok = ok &&
         heif_context_write_to_file(context, QFile::encodeName(path).constData()).code == heif_error_Ok;
    heif_encoding_options_free(options);
  }
  // Every libheif object is released whether or not a step failed, and pointers that were never
  // filled stay null.
  if (image) heif_image_release(image);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  return ok;
}

bool writeDng(const QString& path, const QImage& source, int orientation) {
  const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
  const int w = rgb.width(), h = rgb.height();
  // Even sides give whole 2 x 2 mosaic tiles, and a zero width is refused.
  if (w % 2 || h % 2 || w == 0) return false;

  struct Entry {
    quint16 tag, type;
    quint32 count;
    QByteArray data;  // little-endian value bytes
  };
  const auto shorts = [](std::initializer_list<quint16> v) {
    QByteArray b;
    for (quint16 x : v) putLe16(b, x);
    return b;
  };
  const auto longs = [](std::initializer_list<quint32> v) {
    QByteArray b;
    for (quint32 x : v) putLe32(b, x);
    return b;
  };
  const auto rationals = [](std::initializer_list<double> v) {
    QByteArray b;
    for (double x : v) {
      // Going through qint32 keeps a negative numerator's two's-complement bits: -1.5372 is stored
      // as -15372 over 10000.
      putLe32(b, quint32(qint32(std::lround(x * 10000))));
      putLe32(b, 10000);
    }
    return b;
  };
  // ASCII counts include the terminating NUL.
  const auto ascii = [](const char* text) { return QByteArray(text) + '\0'; };
  // Two bytes a sample and one sample a pixel.
  const quint32 pixelBytes = quint32(w) * quint32(h) * 2;
  // Entries stay in ascending tag order, as TIFF expects in an IFD, and this order also fixes the
  // layout of the value area.
  QList<Entry> entries = {
      {254, 4, 1, longs({0})},                       // NewSubFileType: the main image
      {256, 4, 1, longs({quint32(w)})},
      {257, 4, 1, longs({quint32(h)})},
      {258, 3, 1, shorts({16})},                     // BitsPerSample
      {259, 3, 1, shorts({1})},                      // no compression
      {262, 3, 1, shorts({32803})},                  // colour filter array
      {271, 2, 9, ascii("Vimmerly")},                // Make
      {272, 2, 5, ascii("Test")},                    // Model
      {273, 4, 1, longs({0})},                       // StripOffsets, filled in below
      {274, 3, 1, shorts({quint16(orientation)})},
      {277, 3, 1, shorts({1})},                      // SamplesPerPixel
      {278, 4, 1, longs({quint32(h)})},              // RowsPerStrip
      {279, 4, 1, longs({pixelBytes})},              // StripByteCounts
      {284, 3, 1, shorts({1})},                      // PlanarConfiguration
      {33421, 3, 2, shorts({2, 2})},                 // CFARepeatPatternDim
      {33422, 1, 4, QByteArray("\0\1\1\2", 4)},  // CFAPattern: R G / G B
      {50706, 1, 4, QByteArray("\1\4\0\0", 4)},  // DNGVersion 1.4
      {50708, 2, 14, ascii("Vimmerly Test")},        // UniqueCameraModel
      {50717, 4, 1, longs({65535})},                 // WhiteLevel
      // ColorMatrix1, XYZ to camera: the camera sees linear sRGB.
      {50721, 10, 9, rationals({3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570})},
      {50728, 5, 3, rationals({1, 1, 1})},           // AsShotNeutral
      {50778, 3, 1, shorts({21})},                   // CalibrationIlluminant1: D65
  };
  // Layout: header, IFD, the values that do not fit in four bytes, pixels.
  const quint32 ifdSize = 2 + 12 * quint32(entries.size()) + 4;
  // The 22 entries make the IFD 2 + 264 + 4 = 270 bytes, so out-of-line values start at 278.
  quint32 extraOffset = 8 + ifdSize;
  QByteArray extra;
  QList<quint32> valueOffsets;
  for (const Entry& e : entries) {
    if (e.data.size() > 4) {
      valueOffsets << extraOffset + quint32(extra.size());
      extra += e.data;
      // Padding keeps every out-of-line value on an even offset.
      if (extra.size() % 2) extra += '\0';
    } else {
      // A 0 marks a value kept in the entry itself.
      valueOffsets << 0;
    }
  }
  // The five longer values take 10, 6, 14, 72 and 24 bytes with padding, so the pixels start at
  // 278 + 126 = 404.
  const quint32 pixelOffset = extraOffset + quint32(extra.size());
  QByteArray file("II*\0", 4);
  putLe32(file, 8);
  putLe16(file, quint16(entries.size()));
  for (int i = 0; i < entries.size(); ++i) {
    Entry e = entries[i];
    // StripOffsets is only known now. Its four bytes stay inline, so replacing it moves nothing in
    // the value area.
    if (e.tag == 273) e.data = longs({pixelOffset});
    putLe16(file, e.tag);
    putLe16(file, e.type);
    putLe32(file, e.count);
    if (e.data.size() > 4) {
      putLe32(file, valueOffsets[i]);
    } else {
      QByteArray inline4 = e.data;
      // Inline values are left-justified in the four-byte field and padded with zeros.
      inline4.resize(4, '\0');
      file += inline4;
    }
  }
  putLe32(file, 0);
  file += extra;
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const QRgb p = line[x];
      // Pixel (1, 0) is site 1 and keeps green, and pixel (1, 1) is site 3 and keeps blue.
      const int site = (y % 2) * 2 + (x % 2);  // 0 R, 1 and 2 G, 3 B
      const int v = site == 0 ? qRed(p) : site == 3 ? qBlue(p) : qGreen(p);
      // Multiplying by 257 maps 255 to 65535, the WhiteLevel above.
      putLe16(file, quint16(v * 257));
    }
  }
  QFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

bool writeDataDamagedPng(const QString& path, QSize size, int shade) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x + shade, y, (x * y + shade) & 255));
  if (!image.save(path)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  QByteArray bytes = file.readAll();
  // indexOf finds the chunk type, so adding 4 gives the start of the chunk data. A missing chunk
  // gives -1 + 4 = 3, which is refused below, as is a file too short for the damage.
  const qsizetype data = bytes.indexOf("IDAT") + 4;
  if (data < 4 || data + 64 > bytes.size()) return false;
  // The first 8 data bytes, zlib header included, stay as they are and the next 56 are inverted.
  // IHDR before them is untouched, while the IDAT CRC no longer matches.
  for (qsizetype at = data + 8; at < data + 64; ++at) bytes[at] = char(~bytes[at]);
  // The damaged bytes overwrite the original in place at the same length.
  return file.seek(0) && file.write(bytes) == bytes.size();
}

}  // namespace testenv
