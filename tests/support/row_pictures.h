#pragma once
// Large pictures written a row at a time, small on disk (a colour a band of
// rows, compressed), as cameras' and raw developers' exports and stitched
// panoramas are large: a PNG or TIFF at 8 or 16 bits a sample, a TIFF in
// strips or tiles, a plain 24-bit BMP (sparse on disk: its rows below the
// first band are zeros, black). None is ever whole in memory here.
#include <QList>
#include <QRgb>
#include <QSize>
#include <QString>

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

}  // namespace testenv
