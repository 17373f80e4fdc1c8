/*
 * Builds GIF, run-length BMP, palette TIFF and palette PNG files byte by byte, each showing
 * horizontal bands of colour. rowBands maps each row to a palette index. Every writer and
 * bandColourAt use it, so a test can predict the colour of any row. appendColourTable writes the
 * palette for GIF and BMP, and LzwWriter is GIF's compressor. Each writer codes the rows with its
 * format's own compaction (LZW, run lengths, PackBits or zlib), so a picture large in pixels stays
 * small in bytes.
 */
#include "tests/support/large_pictures.h"

#include <QtEndian>
#include <algorithm>
#include <vector>

#include "tests/support/image_fixtures.h"

namespace testenv {
namespace {

// 256 entries of the colours, black past them: red, green, blue (GIF), or
// blue, green, red and a zero byte (BMP).
void appendColourTable(QByteArray& out, const BandColours& colours, bool bmp) {
  for (int i = 0; i < 256; ++i) {
    // Indexes past the list's end come out black, so all 256 entries are always written.
    const QRgb c = colours.value(i, qRgb(0, 0, 0));
    const char rgb[] = {char(qRed(c)), char(qGreen(c)), char(qBlue(c))};
    const char bgr0[] = {char(qBlue(c)), char(qGreen(c)), char(qRed(c)), '\0'};
    if (bmp)
      out.append(bgr0, 4);
    else
      out.append(rgb, 3);
  }
}

// The palette index of each row's band.
std::vector<quint8> rowBands(QSize size, const BandColours& colours) {
  std::vector<quint8> bands(size_t(size.height()));
  // n is at least 1, so an empty list does not divide by zero. With height 10 and four colours,
  // rowsPerBand is 2: rows 0–1 are band 0, and rows 6–9 are band 3, since min caps them.
  const int n = int(std::max<qsizetype>(1, colours.size()));
  const int rowsPerBand = std::max(1, size.height() / n);
  for (int y = 0; y < size.height(); ++y) bands[size_t(y)] = quint8(std::min(n - 1, y / rowsPerBand));
  return bands;
}

// GIF's LZW: codes of 9 to 12 bits, written low bit first; the table starts
// again (a clear code) when it is full.
class LzwWriter {
 public:
  // One slot per pair of prefix code and next index: 4096 × 256 quint16s, 2 MiB. clear() writes
  // the stream's first clear code.
  explicit LzwWriter(QByteArray& out) : out_(out), next_(size_t(4096) * 256) { clear(); }

  void add(quint8 index) {
    // The first index of a new string only becomes its prefix.
    if (prefix_ < 0) {
      prefix_ = index;
      return;
    }
    quint16& known = next_[size_t(prefix_) * 256 + index];
    // New codes start at 258, so 0 can mean no entry; a known string just grows.
    if (known) {
      prefix_ = known;
      return;
    }
    // Otherwise the longest known string goes out, and prefix + index gets the next code.
    write(prefix_);
    known = quint16(++maxCode_);
    // For example, once code 512 is assigned, codes are written 10 bits wide.
    if (maxCode_ >= (1 << codeSize_)) ++codeSize_;
    // At 4095 the 12-bit table is full: a clear code goes out at the current width, and clear()
    // starts again at 9 bits.
    if (maxCode_ == 4095) {
      write(kClear);
      clear();
    }
    prefix_ = index;
  }

  void finish() {
    if (prefix_ >= 0) write(prefix_);
    write(kEnd);
    // The last partial byte, its high bits zero.
    if (bitCount_ > 0) bytes_.append(char(bits_ & 0xff));
    // Sub-blocks of at most 255 bytes, then an empty one.
    for (qsizetype at = 0; at < bytes_.size(); at += 255) {
      const qsizetype n = std::min<qsizetype>(255, bytes_.size() - at);
      out_.append(char(n));
      out_.append(bytes_.constData() + at, n);
    }
    out_.append('\0');
  }

 private:
  static constexpr int kClear = 256, kEnd = 257;

  void clear() {
    std::fill(next_.begin(), next_.end(), quint16(0));
    codeSize_ = 9;
    maxCode_ = kEnd;
    // Writes a clear code only at the very start of the stream; later clears have already been
    // written by add().
    if (bytes_.isEmpty() && bitCount_ == 0) write(kClear);
  }

  void write(int code) {
    // Codes are packed low bit first, above the bits still pending. With 3 bits pending and 9-bit
    // codes, the code fills bits 3–11; one byte goes out, and 4 bits stay pending.
    bits_ |= quint32(code) << bitCount_;
    bitCount_ += codeSize_;
    while (bitCount_ >= 8) {
      bytes_.append(char(bits_ & 0xff));
      bits_ >>= 8;
      bitCount_ -= 8;
    }
  }

  QByteArray& out_;
  QByteArray bytes_;
  std::vector<quint16> next_;  // the code of prefix + index, 0 when none
  // -1 while no string is pending.
  int prefix_ = -1;
  int codeSize_ = 9;
  int maxCode_ = kEnd;
  quint32 bits_ = 0;
  int bitCount_ = 0;
};

}  // namespace

BandColours fourBandColours() {
  return {qRgb(200, 40, 40), qRgb(40, 160, 60), qRgb(40, 60, 200), qRgb(230, 210, 60)};
}

QRgb bandColourAt(QSize size, const BandColours& colours, int row) {
  // Rows outside the picture are clamped to its first or last row.
  return colours.value(rowBands(size, colours)[size_t(std::clamp(row, 0, size.height() - 1))]);
}

QByteArray bandedGif(QSize size, const BandColours& colours, bool interlaced) {
  QByteArray out("GIF89a");
  putLe16(out, quint16(size.width()));
  putLe16(out, quint16(size.height()));
  out.append(char(0xf7));  // a global table of 256 colours, 8 bits each
  out.append('\0');        // background
  out.append('\0');        // aspect
  appendColourTable(out, colours, false);
  out.append(',');
  putLe16(out, 0);
  putLe16(out, 0);
  putLe16(out, quint16(size.width()));
  putLe16(out, quint16(size.height()));
  out.append(interlaced ? '\x40' : '\0');  // no local table
  // 8 matches the 256-entry table, making 256 the clear code and 257 the end code.
  out.append('\x08');  // LZW minimum code size
  LzwWriter lzw(out);
  const std::vector<quint8> bands = rowBands(size, colours);
  std::vector<int> rows;
  if (interlaced) {
    // GIF's passes: every 8th row from 0, every 8th from 4, every 4th from 2, then every 2nd from
    // 1. A height of 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    for (const auto& [first, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
      for (int y = first; y < size.height(); y += step) rows.push_back(y);
  } else {
    for (int y = 0; y < size.height(); ++y) rows.push_back(y);
  }
  for (const int y : rows)
    for (int x = 0; x < size.width(); ++x) lzw.add(bands[size_t(y)]);
  lzw.finish();
  out.append(';');
  return out;
}

QByteArray bandedRleBmp(QSize size, const BandColours& colours) {
  QByteArray pixels;
  const std::vector<quint8> bands = rowBands(size, colours);
  // Rows bottom up; each row runs of at most 255 pixels, then a row end
  // (the last row an end of picture).
  for (int r = 0; r < size.height(); ++r) {
    // BMP stores the bottom row first, so r 0 is the picture's last row.
    const quint8 index = bands[size_t(size.height() - 1 - r)];
    // A width of 600 gives runs of 255, 255 and 90.
    for (int left = size.width(); left > 0; left -= 255) {
      pixels.append(char(std::min(255, left)));
      pixels.append(char(index));
    }
    pixels.append('\0');
    // 0, 0 ends a row; 0, 1 ends the picture.
    pixels.append(r + 1 < size.height() ? '\0' : '\x01');
  }
  // A 14-byte file header, a 40-byte info header and 256 four-byte colours: the pixels start at
  // byte 1078.
  const quint32 offset = 14 + 40 + 256 * 4;
  QByteArray out("BM");
  putLe32(out, quint32(offset + pixels.size()));
  putLe32(out, 0);
  putLe32(out, offset);
  putLe32(out, 40);
  putLe32(out, quint32(size.width()));
  putLe32(out, quint32(size.height()));
  putLe16(out, 1);   // planes
  putLe16(out, 8);   // bits a pixel
  putLe32(out, 1);   // BI_RLE8
  putLe32(out, quint32(pixels.size()));
  putLe32(out, 2835);
  putLe32(out, 2835);
  putLe32(out, 256);
  putLe32(out, 0);
  appendColourTable(out, colours, true);
  return out + pixels;
}

QByteArray bandedPaletteTiff(QSize size, const BandColours& colours) {
  constexpr int kRowsPerStrip = 64;
  const std::vector<quint8> bands = rowBands(size, colours);
  // PackBits: runs of at most 128 of one byte.
  std::vector<QByteArray> strips;
  for (int top = 0; top < size.height(); top += kRowsPerStrip) {
    QByteArray strip;
    // Each row is packed on its own, so no run crosses a row.
    for (int y = top; y < std::min(size.height(), top + kRowsPerStrip); ++y)
      for (int left = size.width(); left > 0; left -= 128) {
        const int n = std::min(128, left);
        // The header 257 − n, read as a signed byte, is −(n − 1): repeat the next byte n times.
        // For n 128 the header is 129, or −127. A lone pixel uses header 0, a literal of one byte.
        // A width of 300 gives runs of 128, 128 and 44.
        strip.append(char(n == 1 ? 0 : 257 - n));
        strip.append(char(bands[size_t(y)]));
      }
    strips.push_back(strip);
  }
  const quint32 count = quint32(strips.size());
  constexpr quint16 kEntries = 10;
  // The directory sits at byte 8: a 2-byte count, ten 12-byte entries and a 4-byte next offset end
  // it at byte 134. The offset and count arrays follow, then the 1536-byte colour map, then the
  // strips.
  const quint32 ifdEnd = 8 + 2 + kEntries * 12 + 4;
  const quint32 offsetsAt = ifdEnd, countsAt = offsetsAt + 4 * count, mapAt = countsAt + 4 * count;
  const quint32 dataAt = mapAt + 3 * 256 * 2;
  QByteArray out("II*\0", 4);
  putLe32(out, 8);
  putLe16(out, kEntries);
  const auto entry = [&](quint16 tag, quint16 type, quint32 n, quint32 value) {
    putLe16(out, tag);
    putLe16(out, type);
    putLe32(out, n);
    // A single short sits in the first two bytes of the value field, padded with zeros.
    if (type == 3 && n == 1) {
      putLe16(out, quint16(value));
      putLe16(out, 0);
    } else {
      putLe32(out, value);
    }
  };
  entry(256, 4, 1, quint32(size.width()));
  entry(257, 4, 1, quint32(size.height()));
  entry(258, 3, 1, 8);
  entry(259, 3, 1, 32773);  // PackBits
  entry(262, 3, 1, 3);      // palette
  // With one strip the field holds the strip's offset itself; with more, it points to the array of
  // offsets. The counts entry below works the same way.
  entry(273, 4, count, count == 1 ? dataAt : offsetsAt);
  entry(277, 3, 1, 1);
  entry(278, 4, 1, kRowsPerStrip);
  entry(279, 4, count, count == 1 ? quint32(strips[0].size()) : countsAt);
  entry(320, 3, 3 * 256, mapAt);
  // No further directory.
  putLe32(out, 0);
  quint32 at = dataAt;
  for (const QByteArray& s : strips) {
    putLe32(out, at);
    at += quint32(s.size());
  }
  for (const QByteArray& s : strips) putLe32(out, quint32(s.size()));
  for (int channel = 0; channel < 3; ++channel)
    for (int i = 0; i < 256; ++i) {
      const QRgb c = colours.value(i, qRgb(0, 0, 0));
      const int v = channel == 0 ? qRed(c) : channel == 1 ? qGreen(c) : qBlue(c);
      // Scales 8 bits to TIFF's 16: 255 × 257 = 65535. The map holds all reds, then all greens,
      // then all blues.
      putLe16(out, quint16(v * 257));
    }
  for (const QByteArray& s : strips) out.append(s);
  return out;
}

QByteArray bandedPalettePng(QSize size, const BandColours& colours) {
  QByteArray header(13, '\0');
  qToBigEndian<quint32>(quint32(size.width()), header.data());
  qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
  // Bytes 10 to 12 stay zero: deflate, filter method 0, no interlace.
  header[8] = 2;  // two bits a pixel
  header[9] = 3;  // palette
  QByteArray palette;
  for (int i = 0; i < std::min<qsizetype>(4, colours.size()); ++i) {
    palette.append(char(qRed(colours[i])));
    palette.append(char(qGreen(colours[i])));
    palette.append(char(qBlue(colours[i])));
  }
  const std::vector<quint8> bands = rowBands(size, colours);
  // A filter byte plus two bits a pixel, rounded up to whole bytes: a width of 5 gives 1 + 2 = 3
  // bytes.
  const qsizetype row = 1 + (qsizetype(size.width()) * 2 + 7) / 8;
  QByteArray pixels(row * size.height(), '\0');
  for (int y = 0; y < size.height(); ++y) {
    const quint8 i = bands[size_t(y)] & 3;
    // The index is repeated four times in a byte, so index 2 becomes 0xAA. Each row's filter byte
    // stays 0, for no filter.
    const char packed = char(i << 6 | i << 4 | i << 2 | i);
    std::fill(pixels.data() + y * row + 1, pixels.data() + (y + 1) * row, packed);
  }
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("PLTE", palette) +
         pngChunk("IDAT", qCompress(pixels, 9).mid(4)) + pngChunk("IEND", {});
}

}  // namespace testenv
