#pragma once
// A popover: a small frameless tool window anchored to a widget.
//
//   auto* pop = new platform::ui::Popover(this);          // owned by `this`
//   pop->setContentWidget(new MySettingsView);             // pop owns it
//   pop->setBehavior(Popover::Behavior::Transient);
//   pop->setDelegate(this);                                // not owned
//   pop->setTouchBar(mySettingsBar);                       // not owned
//   pop->showRelativeTo(QRect(), settingsButton, Popover::Edge::Top);
//
// Closing: a transient popover closes on a mouse press anywhere outside it
// (the press still goes on to what lies under it: this is not a Qt::Popup)
// and on Escape, each time only when the delegate's popoverShouldClose agrees;
// a press that the delegate refused to close for goes nowhere.
// Presses inside a touch-bar strip or inside a menu or list opened from the
// popover's content never close it. performClose() asks the delegate too;
// close() does not. Every close of a shown popover reports popoverDidClose
// once (and emits closed()); closing a popover that is not shown does nothing.
//
// Keyboard: the content gets the focus when the popover is shown; when it
// closes, the anchor's window gets the keyboard back on the widget that had it
// before the popover was shown (unless a press elsewhere closed the popover:
// that press decides).
//
// While shown the popover follows its anchor: it moves with the anchor's
// window, and a change of its content's size (from code, e.g.
// setContentSize) keeps the side facing the anchor where it was.
//
// Touch bar: while shown, the popover's touch bar (if any) replaces the
// contents of the touch-bar strip of the anchor's window; the strip's own
// bar comes back when the popover closes.
//
// Screen readers: the popover's window is a dialog named by its title; a
// popover given no title is named after the control it is shown from (its
// accessible name, else its text, else its tooltip).
//
// Placement uses global window positions, which X11 (and XWayland) honour; a
// native Wayland session places top-level windows itself.
//
// Threads: main thread only. Ownership: the popover owns its window and its
// content widget; the delegate and the touch bar are not owned, and the
// delegate must outlive the popover or clear itself with setDelegate(nullptr).
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "platform/ui/touch_bar.h"

class QKeyEvent;

namespace platform::ui {

class Popover;
class TouchBar;
enum class Appearance;

// Both methods are optional: the defaults are what a popover does without a
// delegate.
class PopoverDelegate {
 public:
  virtual ~PopoverDelegate() = default;
  // Asked before a close by the user (outside click, Escape) or by
  // performClose(). Answer false to keep the popover open.
  virtual bool popoverShouldClose(Popover* popover) { return true; }
  // After the popover has closed (by any route but the destruction of the
  // popover itself).
  virtual void popoverDidClose(Popover* popover) {}
};

class Popover : public QObject {
  Q_OBJECT
 public:
  // Which side of the anchor the popover sits on. The desktop's "maximum Y
  // edge" of a button at the bottom of a window is Top: above the anchor.
  enum class Edge { Top, Bottom, Left, Right };
  enum class Behavior {
    ApplicationDefined,  // closes only from code
    Transient,           // closes on an outside click or Escape
  };

  explicit Popover(QObject* parent = nullptr);
  ~Popover() override;

  // The content; the popover takes ownership (a previous content is deleted).
  void setContentWidget(QWidget* content);
  QWidget* contentWidget() const;
  // The content's size; keeps the anchor while shown. An empty size means the
  // content's size hint.
  void setContentSize(const QSize& size);
  QSize contentSize() const;

  void setBehavior(Behavior behavior) { behavior_ = behavior; }
  Behavior behavior() const { return behavior_; }
  void setDelegate(PopoverDelegate* delegate) { delegate_ = delegate; }
  PopoverDelegate* delegate() const { return delegate_; }

  // What screen readers call the popover (see the header comment).
  void setTitle(const QString& title);
  QString title() const { return title_; }

  // The look: Appearance::VibrantDark gives the window and its widgets a dark
  // palette (no blur).
  void setAppearance(Appearance appearance);
  Appearance appearance() const { return appearance_; }

  // The bar shown in the anchor window's touch-bar strip while this popover
  // is shown; not owned (a bar that is destroyed is simply forgotten).
  void setTouchBar(TouchBar* bar);
  TouchBar* touchBar() const { return touchBar_; }

  // Shows the popover next to `rect` (in anchor's coordinates; an empty rect
  // means the whole anchor) on the given side, or moves it there when it is
  // already shown.
  void showRelativeTo(const QRect& rect, QWidget* anchor, Edge edge);
  bool isShown() const;

  // Closes after asking the delegate (popoverShouldClose); false when vetoed.
  bool performClose();
  // Closes without asking.
  void close();

  // The popover's window (tests, screenshots). Do not reparent or delete it.
  QWidget* window() const;
  QWidget* anchor() const { return anchor_; }
  Edge edge() const { return edge_; }

 signals:
  void shown();
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class PopoverWindow;
  void reposition();
  void handleEscape();
  // The window's title: the popover's own, else its anchor's name.
  void nameWindow();
  // A key the content left: when it is a shortcut of the anchor's window,
  // closes the popover (asking its delegate) and runs it, or beeps when the
  // popover refused to close. False when it is no such shortcut.
  bool runWindowShortcut(const QKeyEvent* event);
  void attachFilters(bool on);
  bool isInsideOwnUi(QWidget* w) const;

  class PopoverWindow* window_ = nullptr;  // owned (deleted in the destructor)
  PopoverDelegate* delegate_ = nullptr;
  QPointer<TouchBar> touchBar_;
  QPointer<QWidget> anchor_;
  QPointer<QWidget> anchorWindow_;
  // The widget of the anchor's window that had the keyboard before the
  // popover was shown; it gets it back when the popover closes.
  QPointer<QWidget> returnFocus_;
  QRect anchorRect_;
  Edge edge_ = Edge::Bottom;
  Behavior behavior_ = Behavior::ApplicationDefined;
  Appearance appearance_;
  QSize contentSize_;
  QString title_;
  bool shown_ = false;
  bool filtering_ = false;
  bool closingForOutsidePress_ = false;
};

}  // namespace platform::ui
