#pragma once
// The one place where rectangles change between the two vertical conventions:
// Qt's (origin at the top left, y grows downwards) and the bottom-left one in
// which face rectangles and frame placement are described (y grows upwards).
// The mapping is its own inverse.
#include <QRectF>

namespace platform {

inline QRectF flippedRect(const QRectF& rect, qreal containerHeight) {
  return QRectF(rect.x(), containerHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

}  // namespace platform
