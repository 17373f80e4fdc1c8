#include "tests/support/stored_pictures.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <vector>

#include <zlib.h>

#include "tests/support/image_fixtures.h"

namespace testenv {
namespace {

QByteArray bmpHeader(QSize size, qint32 storedHeight, int bits, quint32 compression, quint32 pixelsOffset,
                     qint64 pixelBytes) {
  QByteArray head("BM");
  putLe32(head, quint32(std::min<qint64>(pixelsOffset + pixelBytes, 0xffffffffLL)));
  putLe32(head, 0);
  putLe32(head, pixelsOffset);
  putLe32(head, 40);
  putLe32(head, quint32(size.width()));
  putLe32(head, quint32(storedHeight));
  putLe16(head, 1);
  putLe16(head, quint16(bits));
  putLe32(head, compression);
  putLe32(head, quint32(std::min<qint64>(pixelBytes, 0xffffffffLL)));
  putLe32(head, 2835);
  putLe32(head, 2835);
  putLe32(head, bits <= 8 ? 256 : 0);
  putLe32(head, 0);
  return head;
}

}  // namespace

// A 24-bit BMP stored top-down (a negative height, as some scanners and
// libraries write): its top eighth `bands.top`, the rest black (a hole).
bool writeTopDownBmp(const QString& path, QSize size, TwoBands bands) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const qint64 stride = (qint64(size.width()) * 24 + 31) / 32 * 4;
  const qint64 pixels = stride * size.height();
  file.write(bmpHeader(size, -size.height(), 24, 0, 54, pixels));
  QByteArray row(stride, '\0');
  for (int x = 0; x < size.width(); ++x) {
    row[3 * x] = char(qBlue(bands.top));
    row[3 * x + 1] = char(qGreen(bands.top));
    row[3 * x + 2] = char(qRed(bands.top));
  }
  for (int y = 0; y < size.height() / 8; ++y) file.write(row);
  return file.resize(54 + pixels) && file.error() == QFile::NoError;
}

// An eight-bit run-length BMP whose header says `size` but whose runs stop
// after `rows` rows (each row pixels as they are, 255 at a time): a large
// file of runs that ends early.
bool writeCutRleBmp(const QString& path, QSize size, int rows) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Runs of one pixel each: two bytes a pixel, a run-length file at its
  // most verbose.
  QByteArray row;
  for (int x = 0; x < size.width(); ++x) {
    row.append('\x01');
    row.append(char(x & 0xff));
  }
  row.append('\0');
  row.append('\0');  // end of row
  const quint32 offset = 14 + 40 + 256 * 4;
  file.write(bmpHeader(size, size.height(), 8, 1, offset, row.size() * qint64(rows)));
  QByteArray colours;
  for (int i = 0; i < 256; ++i) putLe32(colours, quint32(i * 0x010101));
  file.write(colours);
  for (int y = 0; y < rows; ++y) file.write(row);
  return file.error() == QFile::NoError;
}

// An interlaced (Adam7) RGBA PNG, its top half `bands.top` and the rest
// `bands.bottom`, half transparent; written pass by pass, never whole.
bool writeInterlacedPng(const QString& path, QSize size, TwoBands bands) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write("\x89PNG\r\n\x1a\n", 8);
  QByteArray header(13, '\0');
  qToBigEndian<quint32>(quint32(size.width()), header.data());
  qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
  header[8] = 8;
  header[9] = 6;   // RGBA
  header[12] = 1;  // Adam7
  file.write(pngChunk("IHDR", header));
  z_stream z{};
  deflateInit(&z, 6);
  std::vector<uchar> buffer(size_t(1) << 20), row;
  QByteArray idat;
  const auto deflateBytes = [&](const uchar* data, size_t bytes, int flush) {
    z.next_in = const_cast<uchar*>(data);
    z.avail_in = uInt(bytes);
    do {
      z.next_out = buffer.data();
      z.avail_out = uInt(buffer.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - z.avail_out));
    } while (z.avail_out == 0);
    if (idat.size() > (1 << 20)) {
      file.write(pngChunk("IDAT", idat));
      idat.clear();
    }
  };
  struct Pass {
    int x, y, dx, dy;
  };
  constexpr Pass kPasses[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  for (const Pass& pass : kPasses) {
    const int width = (size.width() - pass.x + pass.dx - 1) / pass.dx;
    if (width <= 0) continue;
    for (int y = pass.y; y < size.height(); y += pass.dy) {
      const QRgb colour = y < size.height() / 2 ? bands.top : bands.bottom;
      row.assign(size_t(width) * 4 + 1, 0);
      for (int x = 0; x < width; ++x) {
        uchar* p = row.data() + 1 + size_t(x) * 4;
        p[0] = uchar(qRed(colour));
        p[1] = uchar(qGreen(colour));
        p[2] = uchar(qBlue(colour));
        p[3] = 128;
      }
      deflateBytes(row.data(), row.size(), Z_NO_FLUSH);
    }
  }
  deflateBytes(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  if (!idat.isEmpty()) file.write(pngChunk("IDAT", idat));
  file.write(pngChunk("IEND", {}));
  return file.error() == QFile::NoError;
}

}  // namespace testenv
