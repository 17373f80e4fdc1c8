#include "platform/ui/menu_keyboard.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWindow>

#include "platform/ui/screen_tab_order.h"

namespace platform::ui {

namespace {

// How long a menu opened for another window waits for that window to get
// the keyboard.
constexpr int kActivationWaitMs = 1000;

// The bar's first menu the keyboard can open (F10's), or null.
QAction* firstMenu(const QMenuBar* bar) {
  for (QAction* a : bar->actions())
    if (a->isVisible() && a->isEnabled() && a->menu()) return a;
  return nullptr;
}

// Every menu of the application: a press of Alt that the user made before
// the menu opened is not given to it.
class LateAltFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (event->spontaneous()) lastInputWasKey_ = false;
        break;
      case QEvent::Show:
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
          // A menu of its own (from the bar, or a context menu), not a
          // submenu: opened by Alt+letter when Alt is down.
          if (!qobject_cast<QMenu*>(menu->parentWidget())) {
            altDownAtOpen_ = QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
            nameAfterOpener(menu);
          }
          if (lastInputWasKey_) {
            // Once the menu has placed itself (the bar highlights the first
            // item of a menu opened with Alt+letter on its own).
            QPointer<QMenu> guard(menu);
            QTimer::singleShot(0, menu, [guard] {
              if (guard && guard->isVisible() && !guard->activeAction()) highlightFirstItem(guard);
            });
          }
        }
        break;
      case QEvent::Hide:
        if (auto* menu = qobject_cast<QMenu*>(watched); menu && lastInputWasKey_) {
          tellParentItem(menu);
          tellControlAfterContextMenu(menu);
        }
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
        lastInputWasKey_ = true;
        if (watched->isWidgetType() && openFromFunctionKey(static_cast<QWidget*>(watched), key)) return true;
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

  // F10: the first menu of the bar of the window that has the keyboard.
  // Shift+F10: the context menu of the control that has it, as the Menu key
  // opens it (at the control's text cursor, or its middle).
  static bool openFromFunctionKey(QWidget* receiver, const QKeyEvent* key) {
    if (key->key() != Qt::Key_F10 || key->isAutoRepeat() || QApplication::activePopupWidget()) return false;
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ShiftModifier) {
      QWidget* control = QApplication::focusWidget();
      if (!control || control != receiver || !control->isEnabled()) return false;
      const QPoint at = control->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
      QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, at, control->mapToGlobal(at), Qt::NoModifier);
      QCoreApplication::sendEvent(control, &menuEvent);
      return true;
    }
    if (mods != Qt::NoModifier) return false;
    QWidget* window = receiver->window();
    if (window != QApplication::activeWindow()) return false;
    QMenuBar* bar = menuBarOf(window);
    if (!bar) return false;  // a popover opens its window's menu itself
    QAction* first = firstMenu(bar);
    if (!first) return false;
    openMenuFromKeyboard(bar, first);
    return true;
  }

  // A context menu with no title of its own is called what its control is.
  static void nameAfterOpener(QMenu* menu) {
    if (!menu->title().isEmpty() || !menu->accessibleName().isEmpty()) return;
    QWidget* control = QApplication::focusWidget();
    if (!control || control->window() == menu) return;
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(control);
    const QString name = told ? told->text(QAccessible::Name) : control->accessibleName();
    if (!name.isEmpty()) menu->setAccessibleName(name);
  }

  // A submenu closed from the keyboard: the keyboard is on its item in the
  // menu it came from again, which is told (unless that menu closes too).
  static void tellParentItem(QMenu* submenu) {
    auto* parent = qobject_cast<QMenu*>(submenu->parentWidget());
    if (!parent) return;
    QPointer<QMenu> guard(parent);
    QPointer<QMenu> sub(submenu);
    QTimer::singleShot(0, parent, [guard, sub] {
      if (!guard || !guard->isVisible() || QApplication::activePopupWidget() != guard) return;
      QAction* item = guard->activeAction();
      if (!item || (sub && item->menu() != sub)) return;
      QAccessibleEvent told(guard, QAccessible::Focus);
      told.setChild(int(guard->actions().indexOf(item)));
      QAccessible::updateAccessibility(&told);
    });
  }

  // A menu of a control (a context menu, a button's menu) closed from the
  // keyboard: the control never lost the keyboard, so nothing would tell
  // that the keyboard is back on it. It is told (a view by its current item).
  static void tellControlAfterContextMenu(QMenu* menu) {
    QWidget* owner = menu->parentWidget();
    if (!owner || qobject_cast<QMenu*>(owner) || qobject_cast<QMenuBar*>(owner)) return;
    QTimer::singleShot(0, qApp, [] {
      QWidget* control = QApplication::focusWidget();
      if (!control || QApplication::activePopupWidget() || !control->window()->isActiveWindow()) return;
      QAccessibleEvent told(control, QAccessible::Focus);
      if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(view);
        if (QAccessibleInterface* item = node ? node->focusChild() : nullptr) told.setChild(node->indexOfChild(item));
      }
      QAccessible::updateAccessibility(&told);
    });
  }

  bool altDownAtOpen_ = false;
  bool lastInputWasKey_ = false;  // the user's last act was a key, not a press of the mouse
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

QAction* firstKeyboardItem(const QMenu* menu) {
  if (!menu) return nullptr;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a->isVisible() && a->isEnabled()) return a;
  return nullptr;
}

void highlightFirstItem(QMenu* menu) {
  if (!menu || !menu->isVisible() || menu->activeAction()) return;
  if (QAction* first = firstKeyboardItem(menu)) {
    menu->setActiveAction(first);
    return;
  }
  // Nothing to highlight (the items are still being found, or there are
  // none): the menu tells its title.
  QAccessibleEvent told(menu, QAccessible::Focus);
  QAccessible::updateAccessibility(&told);
}

QMenuBar* menuBarOf(QWidget* window) {
  if (!window) return nullptr;
  if (auto* main = qobject_cast<QMainWindow*>(window)) {
    if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget()); bar && bar->isVisible()) return bar;
    return nullptr;
  }
  for (QMenuBar* bar : window->findChildren<QMenuBar*>())
    if (bar->window() == window && bar->isVisible()) return bar;
  return nullptr;
}

QAction* menuOfKey(const QMenuBar* bar, const QKeyEvent* event) {
  if (!bar || !event) return nullptr;
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (event->key() == Qt::Key_F10 && mods == Qt::NoModifier) return firstMenu(bar);
  if (mods != Qt::AltModifier || event->text().isEmpty()) return nullptr;
  const QString letter = event->text().toLower();
  for (QAction* a : bar->actions()) {
    if (!a->menu() || !a->isVisible() || !a->isEnabled()) continue;
    const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
    if (!mnemonic.isEmpty() && mnemonic[0].key() == event->key()) return a;
    // Keys that give no key code of their own (a layout's letters).
    const QString title = a->text();
    for (qsizetype i = 0; i + 1 < title.size(); ++i) {
      if (title[i] != QLatin1Char('&')) continue;
      if (title[i + 1] == QLatin1Char('&')) {
        ++i;
        continue;
      }
      if (QString(title[i + 1]).toLower() == letter) return a;
      break;
    }
  }
  return nullptr;
}

void openMenuFromKeyboard(QMenuBar* bar, QAction* title) {
  if (!bar || !title || !title->menu()) return;
  QWidget* window = bar->window();
  auto open = [bar = QPointer<QMenuBar>(bar), title = QPointer<QAction>(title)] {
    if (!bar || !title || !bar->isVisible() || QApplication::activePopupWidget()) return;
    bar->setActiveAction(title);
    highlightFirstItem(title->menu());
  };
  if (QApplication::activeWindow() == window) return open();
  // Once the window has the keyboard: a menu opened before the window
  // system hands it over closes as the window becomes active.
  window->raise();
  window->activateWindow();
  auto* waiting = new QObject(bar);
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, waiting, [waiting, window, open] {
    if (QApplication::activeWindow() != window) return;
    waiting->deleteLater();
    QTimer::singleShot(0, window, open);
  });
  // Not for ever: a window manager that never hands it over.
  QTimer::singleShot(kActivationWaitMs, waiting, [waiting, open] {
    waiting->deleteLater();
    open();
  });
}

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
