#pragma once
// Photos the tests draw for themselves: a scene with a sky, hills and fine
// grain (so a JPEG of it has real detail to code), and, where asked, frontal
// faces drawn plainly enough that OpenCV's frontal-face cascade finds them.
// The same arguments always draw the same picture.
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>

namespace testenv {

// A face: its centre and the width of the head, as fractions of the
// picture's width (x, width) and height (y).
struct DrawnFace {
  QPointF centre;
  double width = 0.2;
};

// One face in the upper half of the picture, about a sixth of its width:
// found at 548 by 342 and at any larger size.
inline const QList<DrawnFace> kOneFaceHigh = {DrawnFace{{0.45, 0.3}, 0.15}};

// The scene at `size`, with `faces` drawn on it; `seed` varies the colours
// and the grain.
QImage drawnPhoto(QSize size, const QList<DrawnFace>& faces = {}, int seed = 1);

}  // namespace testenv
