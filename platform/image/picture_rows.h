#pragma once
// Internal to platform/image: a picture read a strip of rows at a time, top
// to bottom, so a large one is drawn at the size it is drawn without ever
// being whole in memory: a PNG's rows (libpng), a TIFF's strips or tiles
// (libtiff, at 8 or 16 bits a sample, any photometric its RGBA reader
// knows), a BMP's rows (stored plainly at 24 or 32 bits). Each reader hands
// over rows of premultiplied ARGB32, which a RowScaler (row_scaler.h)
// brings to the target size as they come.
//
// A file that cannot be read this way (an interlaced PNG, a TIFF of floats,
// a BMP coded otherwise) is left to Qt's whole decode; a BMP is read top to
// bottom whichever order its rows are stored in; where the rows stop
// early or the data is damaged (a TIFF's broken Deflate data, a PNG cut
// short), the read fails, naming the picture damaged, rather than drawing
// the rows it did not find.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

#include "platform/core/error.h"

namespace platform::imagedecoders {

class PictureRows {
 public:
  virtual ~PictureRows() = default;
  QSize size() const { return size_; }
  bool hasAlpha() const { return alpha_; }
  // The next `count` rows into `into`, `stride` bytes apart, each
  // size().width() premultiplied ARGB32 pixels. False, error set (EILSEQ,
  // ENODATA), when the data is damaged or ends early.
  virtual bool readRows(uchar* into, qsizetype stride, int count, Error* error) = 0;
  // Rows handed over at once, best: a strip or a row of tiles.
  virtual int rowsAtOnce() const { return 64; }
  // The ICC profile the file embeds for these rows, if any.
  const QByteArray& profile() const { return profile_; }

 protected:
  QSize size_;
  bool alpha_ = false;
  QByteArray profile_;
};

// A reader of the picture's rows; null when the file cannot be read in rows
// (error set only when it is damaged).
std::unique_ptr<PictureRows> openPictureRows(const QString& path, const QString& format, Error* error = nullptr);

// What the header of a file read in rows tells of its decode: what its
// reader holds at most with the rows it hands over at once (-1 when the
// file cannot be read in rows), and whether the rows come with alpha
// (premultiplied: their sRGB conversion is a copy) or a profile.
struct RowsFigures {
  qint64 reader = -1;
  bool alpha = false;
  bool profile = false;
};
RowsFigures pictureRowsFigures(const QString& path, const QString& format);
inline qint64 pictureRowsMemory(const QString& path, const QString& format) {
  return pictureRowsFigures(path, format).reader;
}

// The picture drawn at `target` (no larger than it) from its rows, as
// stored (not yet in sRGB: `profile` is set to the profile the file embeds).
// Null, error set, on damage.
QImage decodeInRows(const QString& path, const QString& format, QSize target, Error* error, QByteArray* profile);

// What decodeInRows holds besides the scaled picture, for a reader that
// holds `reader`: its buffers, a strip of rows and the scaler's sums.
qint64 rowsDecodeMemory(qint64 reader, QSize target);

// An interlaced PNG, whose rows come in seven passes over the picture:
// drawn at `target` (no larger than it) by adding each pixel of each pass
// to the pixel of the target it falls in, never whole. As decodeInRows.
bool isInterlacedPng(const QString& path);
QImage decodeInterlacedPng(const QString& path, QSize target, Error* error, QByteArray* profile);
// What decodeInterlacedPng holds, the picture it makes included.
qint64 interlacedPngMemory(QSize stored, QSize target);

// A BMP file's header, as far as the rows and their count go.
struct BmpHeader {
  qint64 pixels = 0;   // where the pixel data starts
  qint64 width = 0;
  qint64 height = 0;   // rows, whatever their order
  bool topDown = false;
  int bitCount = 0;
  quint32 compression = 0;
  static constexpr quint32 kPlain = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
};
// The header of the BMP file open at `fd`; false when it is no BMP header.
bool readBmpHeader(int fd, BmpHeader* header);
// Whether a BMP file holds every row its header announces: the bytes of
// every row when stored plainly, an end of picture (or a row end for every
// row) when run-length coded, its runs walked from the file a small read at
// a time. Other codings are left to the reader.
bool bmpPixelsComplete(int fd, const BmpHeader& header);

}  // namespace platform::imagedecoders
