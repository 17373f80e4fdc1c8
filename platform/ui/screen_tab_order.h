#pragma once
// Tab in the order the eye reads a window: row by row from the top, and in a
// row from the leading edge (left, or right in a right-to-left layout).
// Widgets are built and moved in whatever order the code needs; the order of
// the focus chain then says nothing about where they are.
//
//   bool MyWindow::focusNextPrevChild(bool next) override {
//     return platform::ui::focusNextInScreenOrder(this, next) || QWidget::focusNextPrevChild(next);
//   }
//
// Two widgets are in one row when the vertical middle of the lower-starting
// one lies within the other's height. Candidates are what Tab may reach:
// enabled, visible in the window, accepting Tab focus, and not forwarding
// their focus to another widget. Tab after the last goes to the first.
//
// Threads: main thread only.
#include <QList>

class QWidget;

namespace platform::ui {

// The widgets Tab reaches in `root` (a window or a part of one), in screen
// order.
QList<QWidget*> screenTabOrder(QWidget* root);

// Moves the focus to the next (or previous) widget of `root` in screen order;
// false when `root` has no candidate.
bool focusNextInScreenOrder(QWidget* root, bool next);

}  // namespace platform::ui
