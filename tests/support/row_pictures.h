#pragma once
// Large pictures written a row at a time, small on disk (a colour a band of
// rows, compressed), as cameras' and raw developers' exports and stitched
// panoramas are large: a PNG or TIFF at 8 or 16 bits a sample, a TIFF in
// strips or tiles, a plain 24-bit BMP (sparse on disk: its rows below the
// first band are zeros, black). None is ever whole in memory here.
#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QSize>
#include <QString>
#include <cstddef>
#include <functional>

namespace testenv {

// Two bands: `top` over the upper half, `bottom` below.
struct TwoBands {
  QRgb top = qRgb(220, 30, 30);
  QRgb bottom = qRgb(30, 30, 220);
};

bool writeRowsPng(const QString& path, QSize size, int bitsPerSample, TwoBands bands = {},
                  const QByteArray& compressedProfile = {});
bool writeRowsTiff(const QString& path, QSize size, int bitsPerSample, bool tiled, TwoBands bands = {});
// A BMP (rows bottom-up) whose top eighth of rows is `bands.top`, the rest
// black (left as a hole in the file).
bool writeSparseBmp(const QString& path, QSize size, TwoBands bands = {});

// A JPEG 2000 (JP2) file written tile by tile (1024x1024 tiles, lossy), its
// top half `bands.top` and the rest `bands.bottom`.
bool writeTiledJp2(const QString& path, QSize size, TwoBands bands = {});

// zlib data that inflates to `bytes` zeros, made without holding them.
QByteArray deflatedZeros(qint64 bytes);

// The writers' own parts, for pictures stored in other ways.

// Hands a PNG's data bytes (each row with its filter byte) to be compressed.
using PngBytes = std::function<void(const uchar* data, std::size_t bytes)>;
// A PNG of `size`, `bitsPerSample` deep, of colour type `colourType` (2 RGB,
// 6 RGBA), Adam7 interlaced or not: its header, then `chunks` (whole chunks,
// e.g. a profile), then the data `rows` hands over, compressed into chunks of
// about a MiB as it comes.
bool writePngRows(const QString& path, QSize size, int bitsPerSample, int colourType, bool interlaced,
                  const QByteArray& chunks, const std::function<void(const PngBytes&)>& rows);
// A BMP's file and info headers: `storedHeight` negative for rows stored
// top-down; a colour table of 256 for eight bits or fewer.
QByteArray bmpHeader(QSize size, qint32 storedHeight, int bits, quint32 compression, quint32 pixelsOffset,
                     qint64 pixelBytes);
// A 24-bit BMP row `width` pixels of `colour`, padded as stored.
QByteArray bmpRow24(int width, QRgb colour);

}  // namespace testenv
