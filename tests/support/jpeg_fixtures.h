#pragma once
// JPEGs written straight through libjpeg, for the kinds Qt's writer does not
// make: chroma at full resolution (4:4:4), grey, CMYK, progressive, with an
// ICC profile of any kind; and copies of a JPEG cut short.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace testenv {

enum class JpegKind {
  Chroma420,  // colour, chroma halved both ways (what cameras and Qt write)
  Chroma422,  // colour, chroma halved across
  Chroma444,  // colour, chroma at full resolution
  Rgb,        // colour stored as R, G, B (no colour transform)
  Grey,       // one component
  Cmyk,       // four components, no colour transform
};

// Writes `image` as a JPEG of that kind at `quality`; progressive when asked;
// with `iccProfile` embedded when given.
bool writeJpegOfKind(const QString& path, const QImage& image, JpegKind kind, bool progressive = false,
                     int quality = 90, const QByteArray& iccProfile = {});

// Writes a CMYK JPEG of `size` from `inks`: C, M, Y, K bytes a pixel, row
// after row, 0 for no ink. With `adobe`, the file carries Adobe's marker and
// stores the inks inverted (0 full ink), as Adobe's programs and most
// others write CMYK; without it, they are stored as given and the file
// has no marker. `iccProfile` is embedded when given.
bool writeCmykJpeg(const QString& path, QSize size, const QByteArray& inks, bool adobe,
                   const QByteArray& iccProfile = {}, int quality = 95);

// Writes the first `bytes` bytes of the file at `from` to `to` (a copy
// broken off mid-transfer); false when `from` is shorter.
bool writeCutCopy(const QString& from, const QString& to, qint64 bytes);

}  // namespace testenv
