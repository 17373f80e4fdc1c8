#pragma once
// Base class of the accessories an AccessoryStrip holds (the import and the
// creation progress accessories derive from it; the application tells them
// apart by class, e.g. qobject_cast).
//
// The accessory is its own view: lay it out like any widget. Its height is its
// size hint's height, or the fixed height it sets.
//
// Threads: main thread only.
#include <QWidget>

namespace platform::ui {

class TitlebarAccessoryViewController : public QWidget {
  Q_OBJECT
 public:
  // Where it sits relative to the window's title; the strip shows every
  // accessory as a full-width row, in order.
  enum class LayoutAttribute { Bottom, Left, Right };

  explicit TitlebarAccessoryViewController(QWidget* parent = nullptr);

  LayoutAttribute layoutAttribute() const { return layoutAttribute_; }
  void setLayoutAttribute(LayoutAttribute attribute) { layoutAttribute_ = attribute; }
  // Height kept in full screen (0: the view's height).
  int fullScreenMinHeight() const { return fullScreenMinHeight_; }
  void setFullScreenMinHeight(int height) { fullScreenMinHeight_ = height; }

  // Escape in the window, when nothing with the keyboard took it: an
  // accessory that stands for a running task asks to stop it (as its stop
  // button does) and answers true. The default takes nothing.
  virtual bool cancelOperation() { return false; }

 private:
  LayoutAttribute layoutAttribute_ = LayoutAttribute::Bottom;
  int fullScreenMinHeight_ = 0;
};

}  // namespace platform::ui
