#include "platform/ui/window_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace platform::ui {

namespace {

bool isCloseKey(const QKeyEvent* event) {
  if (event->matches(QKeySequence::Close)) return true;
  // Ctrl+W whatever the platform theme binds to Close (some bind Ctrl+F4 only).
  return event->key() == Qt::Key_W && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// Sees Ctrl+W that no shortcut took: the window it was typed in closes.
class CloseWindowKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isCloseKey(key)) return false;
    QWidget* window = static_cast<QWidget*>(watched)->window();
    // Menus and popups close with Escape; a window that is not shown has
    // nothing to close.
    if (!window || window->windowType() == Qt::Popup || !window->isVisible()) return false;
    key->accept();
    // After the key has been handled: the window may be deleted by its close.
    QPointer<QWidget> guard(window);
    QMetaObject::invokeMethod(
        window, [guard] { if (guard && guard->isVisible()) guard->close(); }, Qt::QueuedConnection);
    return true;
  }
};

}  // namespace

void installCloseWindowKey() {
  static QPointer<CloseWindowKeyFilter> filter;
  if (filter || !qApp) return;
  filter = new CloseWindowKeyFilter(qApp);
  qApp->installEventFilter(filter);
}

void closeOnEscape(QWidget* window) {
  if (!window) return;
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  escape->setObjectName(QStringLiteral("platform.closeOnEscape"));
  escape->setContext(Qt::WindowShortcut);
  QObject::connect(escape, &QShortcut::activated, window, [window] { window->close(); });
}

}  // namespace platform::ui
