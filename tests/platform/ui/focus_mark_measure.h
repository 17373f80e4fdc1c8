#pragma once
// Measures a focus mark on screen: how much of a control's outline changed
// by 3:1 or more between a grab of its window without the mark and one with
// it. Shared by the kit's tests and the main window's.
#include <QHash>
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

// A mark drawn among other things (a link's outline over its text): of the
// pixels around `r` (up to four outside it) that showed the plain background
// before, those the mark changed, and the share of them that changed by 3:1
// or more. The background is the colour most of those pixels had before.
struct BackgroundMark {
  int changed = 0;
  double share = 0.0;
};

inline BackgroundMark markOnBackground(const QRect& r, const QImage& before, const QImage& after) {
  const QRect around = r.adjusted(-4, -4, 4, 4).intersected(before.rect());
  QHash<QRgb, int> counts;
  for (int y = around.top(); y <= around.bottom(); ++y)
    for (int x = around.left(); x <= around.right(); ++x) ++counts[before.pixel(x, y)];
  QRgb background = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > counts.value(background)) background = it.key();
  BackgroundMark mark;
  int strong = 0;
  for (int y = around.top(); y <= around.bottom(); ++y)
    for (int x = around.left(); x <= around.right(); ++x) {
      if (before.pixel(x, y) != background || after.pixel(x, y) == background) continue;
      ++mark.changed;
      if (platform::ui::AccessoryStrip::contrastRatio(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3.0) ++strong;
    }
  mark.share = mark.changed ? double(strong) / mark.changed : 0.0;
  return mark;
}

// The same around a widget's edge; the grabs are of its window.
inline double markedShare(QWidget* w, const QImage& before, const QImage& after) {
  return markedShare(QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()), before, after);
}

}  // namespace focusmark
