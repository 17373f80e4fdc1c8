#include "tests/support/stored_pictures.h"

#include <QFile>
#include <vector>

#include "tests/support/image_fixtures.h"

namespace testenv {

// A 24-bit BMP stored top-down (a negative height, as some scanners and
// libraries write): its top eighth `bands.top`, the rest black (a hole).
bool writeTopDownBmp(const QString& path, QSize size, TwoBands bands) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray row = bmpRow24(size.width(), bands.top);
  const qint64 pixels = row.size() * qint64(size.height());
  file.write(bmpHeader(size, -size.height(), 24, 0, 54, pixels));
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
  struct Pass {
    int x, y, dx, dy;
  };
  constexpr Pass kPasses[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  return writePngRows(path, size, 8, 6 /* RGBA */, true, {}, [&](const PngBytes& put) {
    std::vector<uchar> row;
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
        put(row.data(), row.size());
      }
    }
  });
}

}  // namespace testenv
