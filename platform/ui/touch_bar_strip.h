#pragma once
// The strip that shows a window's touch bar, docked at the bottom of the
// window.
//
//   auto* strip = platform::ui::TouchBarStrip::dockAtBottom(mainWindow);
//   strip->setTouchBar(controller->touchBar());
//
// What it shows is a stack: the window's own bar at the bottom, and on top
// the bars that shown popovers (Popover::setTouchBar) and shown popover items
// (PopoverTouchBarItem::showPopover) present. The top bar is on show; when
// its owner closes, the bar below comes back.
//
// Layout: the default items in order; a flexible space takes the free room, a
// small fixed space is 8 pixels, a large one 32; the principal item sits in
// the middle of the strip. When the room is short, the items of the lowest
// visibility priority (the later one among equals) are hidden first.
//
// Presses inside the strip never close a transient popover. While a group (a
// popover item's bar) is on show, Escape in the strip's window closes it, like
// its close button.
//
// Threads: main thread only. Ownership: bars are not owned; the strip borrows
// each item's view while it shows it and hands it back to its item when it
// shows something else or is destroyed.
#include <QList>
#include <QPointer>
#include <QWidget>

#include "platform/ui/touch_bar.h"

class QHBoxLayout;
class QShortcut;
class QToolButton;

namespace platform::ui {

class TouchBar;
class TouchBarItem;
class PopoverTouchBarItem;

class TouchBarStrip : public QWidget {
  Q_OBJECT
 public:
  // Height of the strip, pixels.
  static constexpr int kHeight = 40;

  explicit TouchBarStrip(QWidget* parent = nullptr);
  ~TouchBarStrip() override;

  // Makes a strip and docks it at the bottom of `window`: a fixed bottom tool
  // bar of a QMainWindow, or the last entry of the window's box layout.
  static TouchBarStrip* dockAtBottom(QWidget* window);
  // The strip of the window that holds `widget`, or null.
  static TouchBarStrip* forWindow(QWidget* widget);

  // The window's own bar (bottom of the stack).
  void setTouchBar(TouchBar* bar);
  TouchBar* touchBar() const { return base_; }

  // Shows `bar` on top of the stack for `owner` (a popover, a popover item);
  // a second present by the same owner replaces its bar.
  void presentTouchBar(TouchBar* bar, QObject* owner, bool showsCloseButton = false);
  // Drops the bar of `owner` wherever it is in the stack.
  void dismissTouchBar(QObject* owner);
  // The bar on show.
  TouchBar* shownTouchBar() const;

  // The control with this identifier among the controls on show, or null.
  QWidget* controlForIdentifier(const QString& identifier) const;
  // Identifiers of the items on show, left to right (tests).
  QStringList shownIdentifiers() const;

  // The strip never asks its window for the room of all its items: it hides
  // the least important ones instead.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Entry {
    QPointer<TouchBar> bar;
    QPointer<QObject> owner;
    bool closeButton = false;
  };
  void rebuild();
  void applyPriorities();
  void releaseViews();
  void watch(TouchBar* bar);
  void onItemPopoverShown(PopoverTouchBarItem* item);
  void onItemPopoverDismissed(PopoverTouchBarItem* item);

  QPointer<TouchBar> base_;
  QList<Entry> stack_;  // top is last
  QHBoxLayout* row_ = nullptr;
  QToolButton* closeButton_ = nullptr;
  QShortcut* escape_ = nullptr;  // closes the group on show
  void closeTopGroup();
  QList<QPointer<TouchBarItem>> shownItems_;
  QList<QPointer<QWidget>> borrowed_;
  bool rebuilding_ = false;
};

}  // namespace platform::ui
