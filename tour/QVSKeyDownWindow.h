#pragma once
// The tour window: the left and right arrow keys become page moves, handled
// at window level (as shortcuts), so no button in the window swallows them.
// Escape closes the window, as it closes any dialog.
#include <QWidget>
#include <functional>

class QVSKeyDownWindow;

class QVSKeyDownWindowDelegate {
 public:
  virtual ~QVSKeyDownWindowDelegate() = default;
  virtual void windowWantsToMoveRight(QVSKeyDownWindow* window) = 0;
  virtual void windowWantsToMoveLeft(QVSKeyDownWindow* window) = 0;
};

class QVSKeyDownWindow : public QWidget {
  Q_OBJECT

 public:
  explicit QVSKeyDownWindow(QWidget* parent = nullptr);
  void setKeyDownDelegate(QVSKeyDownWindowDelegate* delegate) { delegate_ = delegate; }
  void moveRight();
  void moveLeft();
  // Told when the window closes and when it is shown.
  std::function<void()> onClose;
  std::function<void()> onShow;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QVSKeyDownWindowDelegate* delegate_ = nullptr;  // not owned
};
