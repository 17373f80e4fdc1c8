#pragma once
// A chart of twelve patches of saturated and muted sRGB colours, drawn by the
// tests that follow a photo's colours through a decode, and the measure they
// share: how far each patch's middle ends up from the colour it was drawn in.
#include <QColorSpace>
#include <QImage>
#include <algorithm>
#include <cstdlib>

namespace testenv {

inline constexpr int kPatchColumns = 4, kPatchRows = 3;
inline constexpr QRgb kPatchColours[kPatchColumns * kPatchRows] = {
    qRgb(200, 30, 40), qRgb(30, 170, 60),  qRgb(40, 60, 190),  qRgb(230, 200, 40),
    qRgb(120, 90, 70), qRgb(90, 140, 160), qRgb(20, 20, 20),   qRgb(240, 240, 235),
    qRgb(250, 120, 10), qRgb(150, 40, 160), qRgb(60, 110, 40), qRgb(128, 128, 128)};

// The chart at `size`, tagged sRGB.
inline QImage colourPatches(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      image.setPixel(x, y, kPatchColours[(y * kPatchRows / size.height()) * kPatchColumns +
                                         x * kPatchColumns / size.width()]);
  image.setColorSpace(QColorSpace(QColorSpace::SRgb));
  return image;
}

// The largest difference of one channel between each patch's colour and the
// average of `picture`'s pixels from `from` to `to` (exclusive) around the
// patch's middle, in both directions.
inline int largestPatchDifference(const QImage& picture, int from, int to) {
  const QImage p = picture.convertToFormat(QImage::Format_RGB32);
  const int n = (to - from) * (to - from);
  int most = 0;
  for (int row = 0; row < kPatchRows; ++row)
    for (int column = 0; column < kPatchColumns; ++column) {
      const int cx = (2 * column + 1) * p.width() / (2 * kPatchColumns);
      const int cy = (2 * row + 1) * p.height() / (2 * kPatchRows);
      int r = 0, g = 0, b = 0;
      for (int y = cy + from; y < cy + to; ++y)
        for (int x = cx + from; x < cx + to; ++x) {
          const QRgb c = p.pixel(x, y);
          r += qRed(c), g += qGreen(c), b += qBlue(c);
        }
      const QRgb want = kPatchColours[row * kPatchColumns + column];
      for (int d : {std::abs(r / n - qRed(want)), std::abs(g / n - qGreen(want)), std::abs(b / n - qBlue(want))})
        most = std::max(most, d);
    }
  return most;
}

}  // namespace testenv
