#include "platform/ui/menu_keyboard.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include "platform/ui/screen_tab_order.h"

namespace platform::ui {

namespace {

// Every menu of the application: a press of Alt that the user made before
// the menu opened is not given to it.
class LateAltFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
        // A menu of its own (from the bar, or a context menu), not a submenu:
        // opened by Alt+letter when Alt is down.
        if (auto* menu = qobject_cast<QMenu*>(watched); menu && !qobject_cast<QMenu*>(menu->parentWidget()))
          altDownAtOpen_ = QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
        break;
      case QEvent::KeyRelease:
        if (handOnFromClosedMenu(watched, event)) return true;
        // While a reader's bridge holds the keys, the ones it hands on are
        // the user's (the originals reach this filter too, before their
        // turn, when it was installed before the bridge's).
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt && (!event->spontaneous() || !QAccessible::isActive()))
          altDownAtOpen_ = false;
        break;
      case QEvent::KeyPress: {
        if (handOnFromClosedMenu(watched, event)) return true;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Alt || !qobject_cast<QMenu*>(QApplication::activePopupWidget())) break;
        if (key->isAutoRepeat() || altDownAtOpen_) return true;
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  // A key the user made while a menu was open, handed on by a reader's
  // bridge only after an earlier key (Escape) closed that menu: the bridge
  // posts it to the widget that was to take it then. A closed menu takes
  // Escape for "back to my title on the bar" and leaves the keyboard there;
  // the key goes where keys go now instead.
  static bool handOnFromClosedMenu(QObject* watched, QEvent* event) {
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || menu->isVisible() || event->spontaneous()) return false;
    QWidget* now = QApplication::activePopupWidget();
    if (!now) now = QApplication::focusWidget();
    if (!now) now = QApplication::activeWindow();
    if (!now || now == menu) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                   key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(now, &copy);
    return true;
  }

  bool altDownAtOpen_ = false;
};

// The bar of one window: the keyboard back where it was when a key leaves
// the bar with it and no title highlighted.
class BarKeyboard : public QObject {
 public:
  explicit BarKeyboard(QMenuBar* bar) : QObject(bar), bar_(bar) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
      if (now != bar_) return;
      if (old && old != bar_ && old->window() == bar_->window() && old->window()->windowType() != Qt::Popup)
        before_ = old;
      // The bar also takes the keyboard back from a menu that closes after
      // it let the keyboard go (its Escape came first): stranded the same.
      QTimer::singleShot(0, this, [this] { giveBackIfStranded(); });
    });
    bar->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // After the bar has handled the key.
    if (watched == bar_ && event->type() == QEvent::KeyPress)
      QTimer::singleShot(0, this, [this] { giveBackIfStranded(); });
    return false;
  }

 private:
  void giveBackIfStranded() {
    if (!bar_ || QApplication::focusWidget() != bar_ || bar_->activeAction() || QApplication::activePopupWidget())
      return;
    QWidget* window = bar_->window();
    QWidget* back = before_;
    if (!back || back->window() != window || !back->isVisible() || !back->isEnabled() ||
        back->focusPolicy() == Qt::NoFocus) {
      back = nullptr;
      for (QWidget* w : screenTabOrder(window))
        if (w != bar_) {
          back = w;
          break;
        }
    }
    if (back) back->setFocus(Qt::MenuBarFocusReason);
  }

  QPointer<QMenuBar> bar_;
  QPointer<QWidget> before_;
};

}  // namespace

void installMenuKeyboard(QMenuBar* bar) {
  static QPointer<LateAltFilter> menus;
  if (!menus && qApp) {
    menus = new LateAltFilter(qApp);
    qApp->installEventFilter(menus);
  }
  static const char* const kInstalled = "vimmerlyMenuKeyboard";
  if (!bar || bar->property(kInstalled).toBool()) return;
  bar->setProperty(kInstalled, true);
  new BarKeyboard(bar);
}

}  // namespace platform::ui
