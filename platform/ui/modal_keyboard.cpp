#include "platform/ui/modal_keyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include "platform/ui/screen_tab_order.h"

namespace platform::ui {

namespace {

// The position of the access key's '&' in a title, or -1 ("&&" is a '&').
qsizetype accessKeyAt(const QString& title) {
  for (qsizetype i = 0; i + 1 < title.size(); ++i) {
    if (title[i] != QLatin1Char('&')) continue;
    if (title[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return i;
  }
  return -1;
}

bool isModalWindow(QWidget* w) {
  return w && w->isWindow() && w->windowModality() != Qt::NonModal &&
         w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip;
}

class ModalKeyboard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && isModalWindow(w)) {
      opened(w);
    } else if (event->type() == QEvent::Hide && isModalWindow(w)) {
      closed(w);
    }
    return false;
  }

 private:
  struct Before {
    QPointer<QWidget> window;
    QPointer<QWidget> focus;
  };

  void opened(QWidget* dialog) {
    if (!before_.contains(dialog)) {
      QWidget* active = QApplication::activeWindow();
      if (active != dialog) before_.insert(dialog, {active, active ? active->focusWidget() : nullptr});
      connect(dialog, &QObject::destroyed, this, [this, dialog] { before_.remove(dialog); });
    }
    if (qobject_cast<QMessageBox*>(dialog) || dialog->findChild<QDialogButtonBox*>()) {
      QList<QAbstractButton*> buttons;
      for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->isVisibleTo(dialog)) buttons << b;
      assignAccessKeys(buttons);
    }
    // Once the window system has mapped it (now, and after the show has been
    // handled in full: a window manager may answer the first request late).
    QPointer<QWidget> guard(dialog);
    auto take = [guard] {
      if (!guard || !guard->isVisible() || guard->isActiveWindow()) return;
      guard->raise();
      guard->activateWindow();
    };
    take();
    QTimer::singleShot(0, this, take);
    QTimer::singleShot(100, this, take);
  }

  void closed(QWidget* dialog) {
    const Before before = before_.take(dialog);
    QPointer<QWidget> window = before.window;
    QPointer<QWidget> focus = before.focus;
    if (!window || window == dialog) return;
    auto giveBack = [window, focus] {
      if (!window || !window->isVisible()) return;
      // Another modal window took over: it keeps the keyboard.
      if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) return;
      if (!window->isActiveWindow()) {
        window->raise();
        window->activateWindow();
      }
      if (focus && focus->window() == window && focus->isVisible() && focus->isEnabled()) {
        focus->setFocus(Qt::ActiveWindowFocusReason);
      } else if (QWidget* now = window->focusWidget(); !now || !now->isVisible() || !now->isEnabled()) {
        // What had it went meanwhile (the dialog changed the window): the
        // first control on screen.
        const QList<QWidget*> order = screenTabOrder(window);
        if (!order.isEmpty()) order.first()->setFocus(Qt::ActiveWindowFocusReason);
      }
    };
    giveBack();
    // The window manager hands the keyboard to the dialog's parent when the
    // dialog goes; ask again once it has.
    QTimer::singleShot(0, this, giveBack);
    QTimer::singleShot(100, this, giveBack);
  }

  QHash<QWidget*, Before> before_;
};

QPointer<ModalKeyboard>& instance() {
  static QPointer<ModalKeyboard> keeper;
  return keeper;
}

}  // namespace

void assignAccessKeys(const QList<QAbstractButton*>& buttons) {
  QSet<QChar> used;
  for (QAbstractButton* b : buttons) {
    if (!b) continue;
    const QString t = b->text();
    if (const qsizetype at = accessKeyAt(t); at >= 0) used.insert(t[at + 1].toLower());
  }
  for (QAbstractButton* b : buttons) {
    if (!b) continue;
    const QString t = b->text();
    if (accessKeyAt(t) >= 0) continue;
    for (qsizetype i = 0; i < t.size(); ++i) {
      if (t[i] == QLatin1Char('&')) {  // "&&": a literal ampersand
        ++i;
        continue;
      }
      if (!t[i].isLetterOrNumber() || used.contains(t[i].toLower())) continue;
      used.insert(t[i].toLower());
      QString withKey = t;
      withKey.insert(i, QLatin1Char('&'));
      b->setText(withKey);
      break;
    }
  }
}

void installModalKeyboard() {
  if (instance() || !qApp) return;
  instance() = new ModalKeyboard(qApp);
  qApp->installEventFilter(instance());
}

}  // namespace platform::ui
