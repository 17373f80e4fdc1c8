#include "platform/ui/modal_keyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <ctime>
#include <memory>
#include <vector>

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

// A window a dialog is on its way to (dialogFollows), and the last focus
// event of its controls held meanwhile.
struct Held {
  QPointer<QWidget> window;
  QPointer<QObject> object;
  int child = -1;
  int serial = 0;  // the call a time-out belongs to
};
Held& held() {
  static Held waiting;
  return waiting;
}
bool holding(const QWidget* w) { return held().window && w->window() == held().window; }
void endHold(bool announce);

class ModalKeyboard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // A key the user presses: also one that a shortcut takes (Alt+letter
    // opening a menu), which reaches the widgets only as its override.
    const bool userActs = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride ||
                          event->type() == QEvent::MouseButtonPress;
    // A key the user pressed before this window came up (held up on a busy
    // machine) was meant for what had the keyboard then, not for it.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
         event->type() == QEvent::ShortcutOverride) &&
        pressedBeforeWindowCame(w, static_cast<QKeyEvent*>(event)))
      return true;
    if (event->type() == QEvent::Show && w->isWindow() && w->windowType() != Qt::Popup &&
        w->windowType() != Qt::ToolTip)
      w->setProperty(kShownAt, QVariant::fromValue(monotonicMs()));
    // Another window took the keyboard while a window's controls were held:
    // that is where the keyboard went, its own focus event the one move.
    if (event->type() == QEvent::WindowActivate && w->isWindow() && held().window && w != held().window &&
        w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
      endHold(false);
    // The user is at work in the window: the dialog is not awaited any more.
    if (userActs && holding(w)) endHold(true);
    if ((event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) && w->isWindow()) {
      w->setProperty(kBlocked, event->type() == QEvent::WindowBlocked);
    } else if (event->type() == QEvent::Show && isModalWindow(w)) {
      opened(w);
    } else if (event->type() == QEvent::Hide && isModalWindow(w)) {
      closed(w);
    } else if (event->type() == QEvent::Show && !watched_.isEmpty() && watched_.contains(w)) {
      shown(w);
    } else if (userActs) {
      // The user is at work: wherever that is, the keyboard is where it leads.
      handingBackTo_ = nullptr;
      passedThrough_ = nullptr;
      if (pending_.empty()) return false;
      std::erase_if(pending_, [](const std::weak_ptr<GiveBack>& p) { return p.expired(); });
      for (const std::weak_ptr<GiveBack>& p : pending_)
        if (const auto back = p.lock(); back && back->window == w->window()) back->userActed = true;
    }
    return false;
  }

 public:
  // True while the keyboard is on its way back to another window than w's
  // after a dialog went: the window system may let a window below have it
  // for a moment (it falls back to a main window, never to a tool window
  // such as a popover), which is no move of the user's.
  bool passingThrough(const QWidget* w) const {
    return handingBackTo_ && handingBackTo_->isVisible() && passedThrough_ && w->window() == passedThrough_ &&
           !handingBackDeadline_.hasExpired();
  }

  // The property Qt's own blocking of a window by a modal one is kept in.
  static constexpr const char* kBlocked = "_vimmerly_blocked_by_modal";
  // An alert whose buttons are watched for one that opens a window.
  static constexpr const char* kFollowsWatched = "_vimmerly_follows_watched";
  // How long the window below an alert is held back from a reader while the
  // window its button opens comes up.
  static constexpr int kWindowAwaitedMs = 3000;
  // When a window was last shown, in the window system's time of events.
  static constexpr const char* kShownAt = "_vimmerly_shown_at";

  // The window system's time of input events: milliseconds of the monotonic
  // clock, in 32 bits (X servers count so).
  static quint32 monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return quint32(quint64(now.tv_sec) * 1000u + quint64(now.tv_nsec) / 1000000u);
  }
  // A key whose time says it was pressed before w's window was shown: at
  // most kStaleKeyMs before (a time further off is another clock's, as when
  // the key came from code or another machine's server).
  static constexpr qint32 kStaleKeyMs = 5000;
  static bool pressedBeforeWindowCame(const QWidget* w, const QKeyEvent* key) {
    if (!key->timestamp()) return false;
    const QVariant shown = w->window()->property(kShownAt);
    if (!shown.isValid()) return false;
    const qint32 before = qint32(shown.value<quint32>() - quint32(key->timestamp()));
    return before > 0 && before <= kStaleKeyMs;
  }

 private:
  struct Before {
    QPointer<QWidget> window;
    QPointer<QWidget> focus;
  };

  // A dialog of a window opened while a tool window over that window has the
  // keyboard (a chooser opened from a popover): for the window system it
  // belongs to the tool window, so that the keyboard goes from the tool
  // window to it and back without passing through the window below, which
  // would take it for a moment (one key, one move of the keyboard). Shown
  // again later, it belongs to its own window first.
  void stackOverActive(QWidget* dialog, QWidget* active) {
    QWindow* handle = dialog->windowHandle();
    if (!handle) return;
    if (const auto own = ownParents_.constFind(dialog); own != ownParents_.cend())
      handle->setTransientParent(*own);
    QWindow* over = active ? active->windowHandle() : nullptr;
    if (!over || isModalWindow(active) || active->windowType() != Qt::Tool) return;
    QWindow* owner = handle->transientParent();
    if (!owner || over->transientParent() != owner) return;
    ownParents_.insert(dialog, owner);
    handle->setTransientParent(over);
  }

  void opened(QWidget* dialog) {
    // A hand-back still on its way gives way to the dialog: it has the keyboard.
    handingBackTo_ = nullptr;
    passedThrough_ = nullptr;
    // The dialog awaited: the keyboard's move is the dialog's focus event.
    if (QWidget* owner = dialog->parentWidget(); owner && held().window == owner->window()) endHold(false);
    if (!before_.contains(dialog)) {
      QWidget* active = QApplication::activeWindow();
      if (active != dialog) {
        stackOverActive(dialog, active);
        before_.insert(dialog, {active, active ? active->focusWidget() : nullptr});
      }
      connect(dialog, &QObject::destroyed, this, [this, dialog] {
        before_.remove(dialog);
        ownParents_.remove(dialog);
      });
    }
    if (auto* box = qobject_cast<QMessageBox*>(dialog); box && !box->property(kFollowsWatched).toBool()) {
      box->setProperty(kFollowsWatched, true);
      // A button whose title ends in an ellipsis opens a window of its own
      // (a chooser, a popover) once the alert has gone: the keyboard's one
      // move is to it, not first to the control of the window below.
      connect(box, &QMessageBox::buttonClicked, this, [box](QAbstractButton* button) {
        const QString title = button ? button->text().trimmed() : QString();
        QWidget* below = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        if (below && (title.endsWith(QChar(0x2026)) || title.endsWith(QLatin1String("..."))))
          dialogFollows(below, kWindowAwaitedMs);
      });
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
      if (!guard || !guard->isVisible() || QApplication::activeWindow() == guard) return;
      guard->raise();
      guard->activateWindow();
    };
    take();
    QTimer::singleShot(0, this, take);
    QTimer::singleShot(100, this, take);
  }

  void closed(QWidget* dialog) {
    const Before before = before_.take(dialog);
    if (!before.window || before.window == dialog) return;
    // One hand-back, tried now and again once the window system has handed
    // the keyboard to the dialog's parent (a window manager may do so late).
    // The window system hands the keyboard to the dialog's own window (a
    // main window) first; when the keyboard goes back to another one (a tool
    // window over it), that window only passes it on. Any other window that
    // takes the keyboard meanwhile is a move of its own.
    QWidget* below = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (QApplication::activeWindow() != before.window && below && below != before.window) {
      handingBackTo_ = before.window;
      passedThrough_ = below;
      handingBackDeadline_.setRemainingTime(kLastGiveBackMs);
    }
    auto back = std::make_shared<GiveBack>();
    back->window = before.window;
    back->focus = before.focus;
    back->below = below;
    pending_.push_back(back);
    giveBack(back, false);
    QTimer::singleShot(0, this, [this, back] { giveBack(back, false); });
    QTimer::singleShot(100, this, [this, back] { giveBack(back, false); });
    QTimer::singleShot(kLastGiveBackMs, this, [this, back] { giveBack(back, true); });
  }

  // The widget that had the keyboard may be hidden for a moment when the
  // dialog goes (its view is being rebuilt): it gets the keyboard back as soon
  // as it shows again, unless the user has pressed a key or the mouse in the
  // window meanwhile. The window's first control in screen order stands in
  // only at the last attempt, and only when no widget of the window that can
  // take the keyboard has it.
  static constexpr int kLastGiveBackMs = 1000;
  struct GiveBack {
    QPointer<QWidget> window;
    QPointer<QWidget> focus;
    QPointer<QWidget> below;  // the dialog's own window, which the window system falls back to
    bool userActed = false;  // a key or a press in the window since the dialog went
    bool done = false;
  };
  static bool canTakeKeyboard(const QWidget* w, const QWidget* window) {
    return w && w->window() == window && w->isVisible() && w->isEnabled();
  }
  void giveBack(const std::shared_ptr<GiveBack>& back, bool last) {
    QWidget* window = back->window;
    if (back->userActed || !window || !window->isVisible()) return;
    // A menu or another popup has the keyboard (the user opened it): taking
    // the keyboard for a window now would close it.
    if (QApplication::activePopupWidget()) return;
    // Another modal window took over: it keeps the keyboard.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) return;
    // Another window has the keyboard, not the one the window system falls
    // back to: it was opened meanwhile (the dialog's answer opened it), and
    // keeps the keyboard.
    if (QWidget* active = QApplication::activeWindow();
        active && active != window && active != back->below && active->isVisible())
      return;
    // Asked of the application: a style may call a tool window active
    // whenever the window it stands over is (shared activation). Asked again
    // at each attempt: the window manager may hand the keyboard to a main
    // window after the tool window had it back (it falls back to main
    // windows only).
    if (QApplication::activeWindow() != window && !QApplication::activePopupWidget() &&
        QGuiApplication::focusWindow() && QGuiApplication::focusWindow() == window->windowHandle()) {
      // The window system gave the window the keyboard while a popup (the
      // chooser's completion list) was still closing, and the widgets were
      // not told: a window the user types in that shows no focus and whose
      // keys a reader does not hear. Asking the window system again changes
      // nothing (the window has the keyboard already).
      QApplication::setActiveWindow(window);
    }
    if (QApplication::activeWindow() != window) {
      window->raise();
      window->activateWindow();
    }
    if (back->done) return;
    if (canTakeKeyboard(back->focus, window)) {
      back->focus->setFocus(Qt::ActiveWindowFocusReason);
      // Once it is back, later attempts leave the keyboard to the user.
      if (QApplication::activeWindow() == window) back->done = true;
      return;
    }
    if (canTakeKeyboard(window->focusWidget(), window)) return;
    if (back->focus && back->focus->window() == window) {
      // Still there, hidden for now: back on it when it shows.
      watchForShow(back);
      if (!last) return;
    }
    const QList<QWidget*> order = screenTabOrder(window);
    if (!order.isEmpty()) order.first()->setFocus(Qt::ActiveWindowFocusReason);
  }
  void watchForShow(const std::shared_ptr<GiveBack>& back) {
    QWidget* key = back->focus;
    if (watched_.contains(key)) return;
    watched_.insert(key, back);
    // Not for ever (a widget shown much later comes with a view the user is
    // already working in), and never for a widget that has gone.
    auto forget = [this, key, back] {
      if (watched_.value(key) == back) watched_.remove(key);
    };
    connect(key, &QObject::destroyed, this, forget);
    QTimer::singleShot(kWatchForShowMs, this, forget);
  }
  void shown(QWidget* w) {
    const std::shared_ptr<GiveBack> back = watched_.take(w);
    if (!back || back->done || back->userActed || !back->window || back->focus != w) return;
    QPointer<QWidget> guard(w);
    // After the show has been handled in full (a layout may still enable it).
    QTimer::singleShot(0, this, [this, back, guard] {
      if (guard && canTakeKeyboard(guard, back->window) && !back->userActed) giveBack(back, false);
    });
  }
  static constexpr int kWatchForShowMs = 3000;
  QHash<QWidget*, std::shared_ptr<GiveBack>> watched_;
  // Hand-backs still to come, for the user's presses to call off.
  std::vector<std::weak_ptr<GiveBack>> pending_;

  QHash<QWidget*, Before> before_;
  // The window each dialog stacked over a tool window belongs to itself.
  QHash<QWidget*, QPointer<QWindow>> ownParents_;
  QPointer<QWidget> handingBackTo_;
  QPointer<QWidget> passedThrough_;  // the window below it, which the window system falls back to
  QDeadlineTimer handingBackDeadline_;
};

QPointer<ModalKeyboard>& instance() {
  static QPointer<ModalKeyboard> keeper;
  return keeper;
}

// The handler that was installed before ours (none: the platform's bridge).
QAccessible::UpdateHandler& platformUpdates() {
  static QAccessible::UpdateHandler previous = nullptr;
  return previous;
}
// A widget of a window that a modal window blocks: the keyboard cannot be
// used there, whatever the window system did for a moment.
// As Qt blocks it (a sheet blocks its own window only, an application-modal
// dialog every other window); Qt tells each window as that changes.
bool blockedByModal(const QWidget* w) {
  return w->window()->property(ModalKeyboard::kBlocked).toBool();
}

void announceOnlyWhereTheKeyboardIs(QAccessibleEvent* event);
void tellItemAfterItsTitle(QAccessibleEvent* event);

// The current item of a view that has the keyboard, told once the key or
// the change that moved it has been handled in full (a removal moves it
// through the items that take the removed one's place before the
// application chooses where it ends).
struct DeferredItem {
  QPointer<QAbstractItemView> view;
  bool scheduled = false;
  bool sending = false;
};
DeferredItem& deferredItem() {
  static DeferredItem pending;
  return pending;
}
void tellCurrentItemLater(QAbstractItemView* view) {
  DeferredItem& pending = deferredItem();
  pending.view = view;
  if (pending.scheduled) return;
  pending.scheduled = true;
  QTimer::singleShot(0, instance(), [] {
    DeferredItem& pending = deferredItem();
    pending.scheduled = false;
    const QPointer<QAbstractItemView> view = pending.view;
    pending.view = nullptr;
    if (!view || QApplication::focusWidget() != view) return;
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(view);
    QAccessibleInterface* item = control ? control->focusChild() : nullptr;
    // A view where nothing is chosen yet (the grid at start) is told by
    // itself: its current item, not selected, is no choice of the user's.
    if (const QItemSelectionModel* chosen = view->selectionModel();
        chosen && !chosen->hasSelection() && view->selectionMode() != QAbstractItemView::NoSelection)
      item = nullptr;
    QAccessibleEvent told(view, QAccessible::Focus);
    told.setChild(item ? control->indexOfChild(item) : -1);
    pending.sending = true;
    announceOnlyWhereTheKeyboardIs(&told);
    pending.sending = false;
  });
}

// One move of the keyboard, one focus event for a reader. Left out:
//   - a control that has not the keyboard: a list's current item set while
//     the list has not (a chooser's side bar while the chooser is being made;
//     the item is gone by the time a reader asks after it), a control that
//     lets the keyboard go (QWidget::clearFocus announces it once more). A
//     part of the control that has it, which says it is the focused one (a
//     link of a text view), speaks for that control and is announced;
//   - a control of a window that a modal window blocks, or of a window the
//     keyboard passes through on its way back after a dialog went;
//   - a control of a window a dialog is on its way to (dialogFollows): held
//     until it comes, and sent only if none came;
//   - the control announced last, again, with no other announced between
//     (it came back from such a window), a view right after its current
//     item (it announces both as it takes the keyboard), and a control of
//     the same role and name in the same window that took the keyboard
//     because the one announced went (a view that replaced another with the
//     same command).
void announceOnlyWhereTheKeyboardIs(QAccessibleEvent* event) {
  if (event->type() == QAccessible::Focus) {
    auto* widget = qobject_cast<QWidget*>(event->object());
    // A part of the control that has the keyboard which says it is the
    // focused one (a link of a text view) speaks for that control.
    QWidget* const focus = QApplication::focusWidget();
    QAccessibleInterface* const part = widget && focus && focus->isAncestorOf(widget) ? event->accessibleInterface()
                                                                                     : nullptr;
    const bool focusedPart = part && part->state().focused;
    // Menus and their bar announce their items themselves, without the keyboard.
    if (widget && widget != focus && !focusedPart && widget->window()->windowType() != Qt::Popup &&
        !qobject_cast<QMenuBar*>(widget))
      return;
    if (widget && widget->window()->windowType() != Qt::Popup &&
        (blockedByModal(widget) || (instance() && instance()->passingThrough(widget))))
      return;
    // A dialog is on its way to the window: held, for the time being.
    if (widget && holding(widget)) {
      held().object = event->object();
      held().child = event->child();
      return;
    }
    // A view's current item: told once the view is done (the item it ends
    // on; a view taking the keyboard is told by that item, which says more).
    // A view that takes the keyboard back with its current item unchanged
    // (a window over it closed) tells only itself: told by that item too.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget);
        view && view == focus && instance() && !deferredItem().sending) {
      tellCurrentItemLater(view);
      return;
    }
    static QPointer<QObject> lastObject;
    static int lastChild = -1;
    static QAccessible::Id lastId = 0;
    static QString lastName;
    static QAccessible::Role lastRole = QAccessible::NoRole;
    static QPointer<QWidget> lastWindow;
    QAccessibleInterface* announced = event->accessibleInterface();
    const QString name = announced ? announced->text(QAccessible::Name) : QString();
    const QAccessible::Role role = announced ? announced->role() : QAccessible::NoRole;
    // An item is told apart by its node or its name, not by its place: the
    // item that takes the place of a removed current one is another.
    const QAccessible::Id id = announced ? QAccessible::uniqueId(announced) : 0;
    if (widget && QApplication::focusWidget() == widget) {
      // A control told again under a new name (the photo a preview shows)
      // is news; an item keeps its node when its name changes.
      const bool same = event->object() == lastObject && event->child() == lastChild && role == lastRole &&
                        (event->child() >= 0 ? (id == lastId || name == lastName) : name == lastName);
      auto* lastWidget = qobject_cast<QWidget*>(lastObject.data());
      const bool replaced = lastWidget != widget && (!lastWidget || !lastWidget->isVisible()) &&
                            widget->window() == lastWindow && role == lastRole && !name.isEmpty() &&
                            name == lastName;
      if (event->object() && (same || replaced)) {
        lastObject = event->object();
        lastChild = event->child();
        lastId = id;
        return;
      }
      // A view that takes the keyboard announces its current item, then
      // itself: the item says more.
      if (event->object() == lastObject && event->child() < 0 && lastChild >= 0) return;
    }
    lastObject = event->object();
    lastChild = event->child();
    lastId = id;
    lastName = name;
    lastRole = role;
    lastWindow = widget ? widget->window() : nullptr;
  }
  if (QAccessible::UpdateHandler previous = platformUpdates()) {
    previous(event);
  } else {
    // Without another handler the event goes to the platform's bridge, which
    // QAccessible reaches only with no handler installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(announceOnlyWhereTheKeyboardIs);
  }
  if (event->type() == QAccessible::Focus) tellItemAfterItsTitle(event);
}

// A title of a menu bar told while its menu is open with an item
// highlighted (Left and Right between menus tell the item first): the item
// is told after it, so that it is what a reader stays on.
void tellItemAfterItsTitle(QAccessibleEvent* event) {
  auto* bar = qobject_cast<QMenuBar*>(event->object());
  if (!bar || event->child() < 0 || event->child() >= bar->actions().size()) return;
  QMenu* menu = bar->actions().at(event->child())->menu();
  if (!menu || !menu->isVisible() || !menu->activeAction()) return;
  QAccessibleEvent item(menu, QAccessible::Focus);
  item.setChild(int(menu->actions().indexOf(menu->activeAction())));
  QAccessible::updateAccessibility(&item);
}

// The wait for a dialog is over: the last focus event held is sent when
// announce and its control still has the keyboard (with its item, while the
// item is still there).
void endHold(bool announce) {
  Held& waiting = held();
  const QPointer<QObject> object = waiting.object;
  int child = waiting.child;
  waiting.window = nullptr;
  waiting.object = nullptr;
  waiting.child = -1;
  ++waiting.serial;
  auto* widget = qobject_cast<QWidget*>(object.data());
  if (!announce || !widget || widget != QApplication::focusWidget()) return;
  if (child >= 0) {
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
    if (!control || child >= control->childCount()) child = -1;
  }
  QAccessibleEvent event(widget, QAccessible::Focus);
  event.setChild(child);
  announceOnlyWhereTheKeyboardIs(&event);
}

}  // namespace

void dialogFollows(QWidget* window, int withinMs) {
  QWidget* top = window ? window->window() : nullptr;
  if (!instance()) return;
  // Another window's wait, or this one's ended now: its control is announced.
  if (held().window && (held().window != top || withinMs <= 0)) endHold(true);
  if (!top || withinMs <= 0) return;
  if (held().window != top) {
    held().window = top;
    held().object = nullptr;
    held().child = -1;
  }
  const int serial = ++held().serial;
  QTimer::singleShot(withinMs, instance(), [serial] {
    if (held().serial == serial) endHold(true);
  });
}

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
  platformUpdates() = QAccessible::installUpdateHandler(announceOnlyWhereTheKeyboardIs);
}

}  // namespace platform::ui
