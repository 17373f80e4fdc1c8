#pragma once
// What the look tests share: the desktop palettes a window is drawn with
// (Fusion's standard light one and a dark one), and what a part of a
// rendered window looks like: the colour it is drawn on and how well the
// rest of it stands out from that colour.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <memory>

#include "platform/ui/accessory_strip.h"

namespace apptest {

inline QPalette lightDesktop() {
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  return fusion->standardPalette();
}

// Light text on dark greys, as a dark desktop theme gives.
inline QPalette darkDesktop() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x30, 0x30, 0x33));
  p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  p.setColor(QPalette::Base, QColor(0x25, 0x25, 0x28));
  p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
  p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
  return p;
}

struct Look {
  QColor face;        // the most common colour: what the part is drawn on
  double text = 1.0;  // the strongest contrast of any other colour against it (its text or glyph)
};

inline Look lookOf(const QImage& image, const QRect& area) {
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  Look look;
  int most = -1;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it.value() > most) most = it.value(), look.face = QColor(it.key());
  for (auto it = counts.begin(); it != counts.end(); ++it)
    look.text = std::max(look.text, platform::ui::AccessoryStrip::contrastRatio(look.face, QColor(it.key())));
  return look;
}

}  // namespace apptest
