#pragma once
// Measures a focus mark on screen: how much of a control's outline changed
// by 3:1 or more between a grab of its window without the mark and one with
// it. Shared by the kit's tests and the main window's.
#include <QImage>
#include <QWidget>

#include "platform/ui/accessory_strip.h"

namespace focusmark {

// The share of the places around the edge of `r` (in the grabs'
// coordinates) where a mark stands out at 3:1 or more: `before` and `after`
// are grabs without and with it.
inline double markedShare(const QRect& r, const QImage& before, const QImage& after) {
  // Each place on the edge looks along the line across it, from two pixels
  // inside to four outside (where the grab leaves room): marked when some
  // pixel there changed by 3:1 or more.
  const QRect inside = before.rect();
  int places = 0, marked = 0;
  auto look = [&](QPoint edge, QPoint outward) {
    ++places;
    for (int d = -2; d <= 4; ++d) {
      const QPoint p = edge + outward * d;
      if (!inside.contains(p)) continue;
      if (platform::ui::AccessoryStrip::contrastRatio(before.pixelColor(p), after.pixelColor(p)) >= 3.0) {
        ++marked;
        return;
      }
    }
  };
  for (int x = r.left() + 6; x <= r.right() - 6; ++x) look({x, r.top()}, {0, -1}), look({x, r.bottom()}, {0, 1});
  for (int y = r.top() + 6; y <= r.bottom() - 6; ++y) look({r.left(), y}, {-1, 0}), look({r.right(), y}, {1, 0});
  return places ? double(marked) / places : 0.0;
}

// The same around a widget's edge; the grabs are of its window.
inline double markedShare(QWidget* w, const QImage& before, const QImage& after) {
  return markedShare(QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()), before, after);
}

}  // namespace focusmark
