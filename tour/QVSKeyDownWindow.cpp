#include "tour/QVSKeyDownWindow.h"

#include <QCloseEvent>
#include <QShortcut>

#include "platform/ui/window_keys.h"

QVSKeyDownWindow::QVSKeyDownWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  auto* right = new QShortcut(QKeySequence(Qt::Key_Right), this);
  right->setContext(Qt::WindowShortcut);
  connect(right, &QShortcut::activated, this, &QVSKeyDownWindow::moveRight);
  auto* left = new QShortcut(QKeySequence(Qt::Key_Left), this);
  left->setContext(Qt::WindowShortcut);
  connect(left, &QShortcut::activated, this, &QVSKeyDownWindow::moveLeft);
  // The tour is a dialog: Escape closes it (Ctrl+W is the application's).
  platform::ui::closeOnEscape(this);
  // The window takes the keyboard itself (its keys are its own): a reader
  // is told the tour as it comes up, not the window it came from.
  setFocusPolicy(Qt::StrongFocus);
}

void QVSKeyDownWindow::moveRight() {
  if (delegate_) delegate_->windowWantsToMoveRight(this);
}

void QVSKeyDownWindow::moveLeft() {
  if (delegate_) delegate_->windowWantsToMoveLeft(this);
}

void QVSKeyDownWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  if (onClose) onClose();
}

void QVSKeyDownWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!focusWidget()) setFocus(Qt::ActiveWindowFocusReason);
  if (onShow) onShow();
}
