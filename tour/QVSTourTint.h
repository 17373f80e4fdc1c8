#pragma once
// The tour's tint colour and the arrow pictures drawn in it.
#include <QColor>
#include <QIcon>
#include <QPixmap>

inline QColor QVSTourTintColor() { return QColor::fromRgbF(199 / 255.0, 98 / 255.0, 0.0, 1.0); }
// Text in the tint's hue that reads on the tour's white at 4.5:1 (4.52): the
// tint itself (4.06:1) is dark enough for arrows, not for words.
inline QColor QVSTourLinkColor() { return QColor(0xBB, 0x5C, 0x00); }
// Keeps the shape of `image` and paints it all in the tint colour.
QPixmap QVSTintedImage(const QPixmap& image);
// An arrow pointing left or right, tinted.
QIcon QVSTourArrowIcon(bool right, int size);
