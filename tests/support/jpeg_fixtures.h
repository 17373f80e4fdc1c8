#pragma once
// JPEGs written straight through libjpeg, for the kinds Qt's writer does not
// make: chroma at full resolution (4:4:4), grey, CMYK, progressive.
#include <QImage>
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

// Writes `image` as a JPEG of that kind at `quality`; progressive when asked.
bool writeJpegOfKind(const QString& path, const QImage& image, JpegKind kind, bool progressive = false,
                     int quality = 90);

}  // namespace testenv
