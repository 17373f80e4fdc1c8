#include "platform/ui/screen_tab_order.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

namespace platform::ui {

namespace {

struct Placed {
  QWidget* widget;
  QRect rect;  // in the root's window coordinates
};

bool reachable(QWidget* w, QWidget* window) {
  if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(window)) return false;
  if (w->focusProxy()) return false;  // its proxy is the candidate
  // Inside a hidden or windowed part: not on this window's screen.
  for (QWidget* p = w; p && p != window; p = p->parentWidget())
    if (p->isWindow()) return false;
  return true;
}

}  // namespace

QList<QWidget*> screenTabOrder(QWidget* root) {
  if (!root) return {};
  QWidget* window = root->window();
  QList<Placed> placed;
  const QList<QWidget*> all = root->findChildren<QWidget*>();
  for (QWidget* w : all)
    if (reachable(w, window)) placed.append({w, QRect(w->mapTo(window, QPoint(0, 0)), w->size())});
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.rect.top() < b.rect.top(); });
  // Rows: a widget joins the row when its middle lies within the row's first
  // widget's height.
  QList<QList<Placed>> rows;
  for (const Placed& p : placed) {
    if (!rows.isEmpty()) {
      const QRect& first = rows.last().first().rect;
      if (p.rect.center().y() <= first.bottom()) {
        rows.last().append(p);
        continue;
      }
    }
    rows.append({p});
  }
  const bool rtl = root->layoutDirection() == Qt::RightToLeft;
  QList<QWidget*> order;
  for (QList<Placed>& row : rows) {
    std::stable_sort(row.begin(), row.end(), [rtl](const Placed& a, const Placed& b) {
      return rtl ? a.rect.right() > b.rect.right() : a.rect.left() < b.rect.left();
    });
    for (const Placed& p : row) order << p.widget;
  }
  return order;
}

bool focusNextInScreenOrder(QWidget* root, bool next) {
  const QList<QWidget*> order = screenTabOrder(root);
  if (order.isEmpty()) return false;
  // Where the focus is now: the candidate that holds it (an inner field of a
  // compound widget counts as the widget).
  int at = -1;
  for (QWidget* f = QApplication::focusWidget(); f && at < 0; f = f->isWindow() ? nullptr : f->parentWidget())
    at = int(order.indexOf(f));
  const int n = int(order.size());
  const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : -1) + n) % n;
  order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace platform::ui
