#include "platform/ui/popover.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/runloop/run_loop.h"
#include "platform/ui/appearance.h"
#include "platform/ui/menu_keyboard.h"
#include "platform/ui/screen_tab_order.h"
#include "platform/ui/touch_bar.h"
#include "platform/ui/touch_bar_strip.h"
#include "platform/ui/window_accessibility.h"

namespace platform::ui {

namespace {
constexpr int kGap = 4;     // between the anchor and the popover
constexpr int kBorder = 1;  // the frame line
constexpr int kPadding = 0;
constexpr int kArrow = 8;     // height of the arrow
constexpr double kRadius = 6;  // corners of the body

// The popover whose window holds w, if any.
Popover* popoverOfWindow(QWidget* window);

// A key that can be a shortcut of the anchor's window: one with Ctrl, Alt or
// Meta, or a function key. Plain keys (Backspace, Delete, letters) belong to
// the popover: the window's own plain keys act on what it shows (the grid).
bool mayBeWindowShortcut(const QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return mods != Qt::NoModifier || (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F35);
}

bool matches(const QList<QKeySequence>& shortcuts, const QKeySequence& pressed) {
  for (const QKeySequence& s : shortcuts)
    if (!s.isEmpty() && s.matches(pressed) == QKeySequence::ExactMatch) return true;
  return false;
}

// True when w lies in a touch-bar strip.
bool insideTouchBarStrip(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (qobject_cast<TouchBarStrip*>(w)) return true;
  return false;
}
}  // namespace

// The frameless tool window that holds the content: a rounded body with an
// arrow on the side that faces the anchor, pointing at the anchor's centre.
class PopoverWindow : public QWidget {
 public:
  explicit PopoverWindow(Popover* popover)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), popover_(popover) {
    setObjectName(QStringLiteral("platform.popover"));
    setProperty("platform.ui.popover", QVariant::fromValue<QObject*>(popover));
    setAccessibleWindowRole(this, QAccessible::Dialog);
    layout_ = new QVBoxLayout(this);
    layout_->setSpacing(0);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    setArrow(Popover::Edge::Bottom, 0);
  }
  QVBoxLayout* layout_;

  // `edge`: the anchor's side the popover sits on; `at`: where along the
  // facing side the arrow points (window coordinates).
  void setArrow(Popover::Edge edge, int at) {
    const bool edgeChanged = edge != edge_;
    edge_ = edge;
    at_ = at;
    const int m = kBorder + kPadding;
    layout_->setContentsMargins(m + (edge == Popover::Edge::Right ? kArrow : 0),
                                m + (edge == Popover::Edge::Bottom ? kArrow : 0),
                                m + (edge == Popover::Edge::Left ? kArrow : 0),
                                m + (edge == Popover::Edge::Top ? kArrow : 0));
    if (edgeChanged) layout_->activate();
    updateShape();
  }
  Popover::Edge arrowEdge() const { return edge_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape_, palette().color(QPalette::Window));
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.drawPath(shape_);
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Reached only when the focused content did not take the key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      event->accept();
      popover_->handleEscape();
      return;
    }
    if (popover_->runWindowShortcut(event)) {
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  bool focusNextPrevChild(bool next) override {
    // Tab goes through the content as it is laid out on screen.
    return focusNextInScreenOrder(this, next) || QWidget::focusNextPrevChild(next);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    updateShape();
    // A content size change keeps the anchor.
    if (popover_->isShown()) popover_->reposition();
  }

 private:
  void updateShape() {
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QRectF body = r;
    switch (edge_) {
      case Popover::Edge::Top: body.setBottom(r.bottom() - kArrow); break;
      case Popover::Edge::Bottom: body.setTop(r.top() + kArrow); break;
      case Popover::Edge::Left: body.setRight(r.right() - kArrow); break;
      case Popover::Edge::Right: body.setLeft(r.left() + kArrow); break;
    }
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    const bool horizontalSide = edge_ == Popover::Edge::Top || edge_ == Popover::Edge::Bottom;
    const double length = horizontalSide ? r.width() : r.height();
    const double at = std::clamp(double(at_), kRadius + kArrow + 1.0, length - kRadius - kArrow - 1.0);
    QPolygonF arrow;
    switch (edge_) {
      case Popover::Edge::Top:
        arrow << QPointF(at - kArrow, body.bottom() - 1) << QPointF(at, r.bottom()) << QPointF(at + kArrow, body.bottom() - 1);
        break;
      case Popover::Edge::Bottom:
        arrow << QPointF(at - kArrow, body.top() + 1) << QPointF(at, r.top()) << QPointF(at + kArrow, body.top() + 1);
        break;
      case Popover::Edge::Left:
        arrow << QPointF(body.right() - 1, at - kArrow) << QPointF(r.right(), at) << QPointF(body.right() - 1, at + kArrow);
        break;
      case Popover::Edge::Right:
        arrow << QPointF(body.left() + 1, at - kArrow) << QPointF(r.left(), at) << QPointF(body.left() + 1, at + kArrow);
        break;
    }
    QPainterPath tip;
    tip.addPolygon(arrow);
    tip.closeSubpath();
    shape_ = path.united(tip).simplified();
    // The corners and the room beside the arrow are not part of the window.
    QPainterPath maskPath;
    maskPath.addRoundedRect(QRectF(body).adjusted(-0.5, -0.5, 0.5, 0.5), kRadius, kRadius);
    maskPath = maskPath.united(tip);
    setMask(QRegion(maskPath.toFillPolygon().toPolygon()).united(QRegion(body.toRect().adjusted(kRadius, 0, -kRadius, 0))));
    update();
  }

  Popover* popover_;
  Popover::Edge edge_ = Popover::Edge::Top;
  int at_ = 0;
  QPainterPath shape_;
};

namespace {
Popover* popoverOfWindow(QWidget* window) {
  if (!window) return nullptr;
  return qobject_cast<Popover*>(window->property("platform.ui.popover").value<QObject*>());
}
}  // namespace

Popover::Popover(QObject* parent)
    : QObject(parent), window_(new PopoverWindow(this)), appearance_(Appearance::Aqua) {}

Popover::~Popover() {
  // Destruction closes without reports: the owner is going away.
  delegate_ = nullptr;
  if (shown_) {
    attachFilters(false);
    if (TouchBarStrip* strip = TouchBarStrip::forWindow(anchorWindow_)) strip->dismissTouchBar(this);
  }
  delete window_;
}

void Popover::setContentWidget(QWidget* content) {
  QWidget* old = contentWidget();
  if (old == content) return;
  if (old) {
    window_->layout_->removeWidget(old);
    delete old;
  }
  if (content) {
    content->setParent(window_);
    window_->layout_->addWidget(content);
    content->show();
    if (contentSize_.isValid()) content->setFixedSize(contentSize_);
  }
}

QWidget* Popover::contentWidget() const {
  QLayoutItem* item = window_->layout_->itemAt(0);
  return item ? item->widget() : nullptr;
}

void Popover::setContentSize(const QSize& size) {
  contentSize_ = size;
  if (QWidget* content = contentWidget()) {
    if (size.isValid() && !size.isEmpty()) {
      content->setFixedSize(size);
    } else {
      content->setMinimumSize(0, 0);
      content->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
  }
  window_->layout_->activate();  // resizes the window now; the anchor is kept
}

QSize Popover::contentSize() const {
  QWidget* content = contentWidget();
  return content ? content->size() : contentSize_;
}

void Popover::setTitle(const QString& title) {
  title_ = title;
  nameWindow();
}

void Popover::nameWindow() {
  QString name = title_;
  if (name.isEmpty() && anchor_) {
    name = anchor_->accessibleName();
    if (auto* button = qobject_cast<QAbstractButton*>(anchor_.data()); button && name.isEmpty())
      name = button->text().remove(QRegularExpression(QStringLiteral("&(?!&)")));
    if (name.isEmpty()) name = anchor_->toolTip();
  }
  window_->setWindowTitle(name);
}

void Popover::setAppearance(Appearance appearance) {
  appearance_ = appearance;
  applyAppearance(window_, appearance);
}

void Popover::setTouchBar(TouchBar* bar) {
  TouchBarStrip* strip = shown_ ? TouchBarStrip::forWindow(anchorWindow_) : nullptr;
  if (strip && touchBar_) strip->dismissTouchBar(this);
  touchBar_ = bar;
  if (strip && bar) strip->presentTouchBar(bar, this);
}

void Popover::showRelativeTo(const QRect& rect, QWidget* anchor, Edge edge) {
  if (!anchor) return;
  const bool wasShown = shown_;
  QWidget* newWindow = anchor->window();
  if (wasShown && anchorWindow_ != newWindow) {
    // Moving to another window: leave the old one's strip and filters.
    attachFilters(false);
    if (TouchBarStrip* strip = TouchBarStrip::forWindow(anchorWindow_)) strip->dismissTouchBar(this);
  }
  if (!wasShown || anchorWindow_ != newWindow) returnFocus_ = newWindow ? newWindow->focusWidget() : nullptr;
  anchor_ = anchor;
  anchorRect_ = rect;
  edge_ = edge;
  const bool windowChanged = anchorWindow_ != newWindow;
  anchorWindow_ = newWindow;
  nameWindow();

  window_->setArrow(edge, 0);
  window_->layout_->activate();
  window_->adjustSize();
  window_->winId();  // a native window, so it can name its transient parent
  if (QWindow* handle = window_->windowHandle())
    handle->setTransientParent(newWindow ? newWindow->windowHandle() : nullptr);
  shown_ = true;
  reposition();
  if (!wasShown || windowChanged) {
    attachFilters(true);
    if (touchBar_)
      if (TouchBarStrip* strip = TouchBarStrip::forWindow(anchorWindow_))
        strip->presentTouchBar(touchBar_, this);
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
  // The content takes the keyboard: the first widget Tab reaches on screen,
  // else the content itself.
  if (QWidget* content = contentWidget()) {
    const QList<QWidget*> order = screenTabOrder(content);
    QWidget* target = order.isEmpty() ? content : order.first();
    target->setFocus(Qt::PopupFocusReason);
  }
  if (!wasShown) emit shown();
}

bool Popover::isShown() const { return shown_; }

QWidget* Popover::window() const { return window_; }

void Popover::reposition() {
  if (!anchor_) return;
  const QRect local = anchorRect_.isEmpty() ? anchor_->rect() : anchorRect_;
  const QRect a(anchor_->mapToGlobal(local.topLeft()), local.size());
  const QSize s = window_->size();
  auto place = [&](Edge e) {
    switch (e) {
      case Edge::Top: return QPoint(a.center().x() - s.width() / 2, a.top() - kGap - s.height());
      case Edge::Bottom: return QPoint(a.center().x() - s.width() / 2, a.bottom() + 1 + kGap);
      case Edge::Left: return QPoint(a.left() - kGap - s.width(), a.center().y() - s.height() / 2);
      case Edge::Right: return QPoint(a.right() + 1 + kGap, a.center().y() - s.height() / 2);
    }
    return QPoint();
  };
  QPoint pos = place(edge_);
  QScreen* screen = anchor_->screen();
  if (screen) {
    const QRect avail = screen->availableGeometry();
    // No room on the asked side: the opposite side, then keep it on screen.
    const QRect want(pos, s);
    if (!avail.contains(want)) {
      const Edge opposite = edge_ == Edge::Top      ? Edge::Bottom
                            : edge_ == Edge::Bottom ? Edge::Top
                            : edge_ == Edge::Left   ? Edge::Right
                                                    : Edge::Left;
      const QRect flipped(place(opposite), s);
      const bool outsideMain = (edge_ == Edge::Top && want.top() < avail.top()) ||
                               (edge_ == Edge::Bottom && want.bottom() > avail.bottom()) ||
                               (edge_ == Edge::Left && want.left() < avail.left()) ||
                               (edge_ == Edge::Right && want.right() > avail.right());
      if (outsideMain && avail.contains(flipped)) pos = flipped.topLeft();
      pos.setX(std::clamp(pos.x(), avail.left(), std::max(avail.left(), avail.right() - s.width() + 1)));
      pos.setY(std::clamp(pos.y(), avail.top(), std::max(avail.top(), avail.bottom() - s.height() + 1)));
    }
  }
  // The arrow points at the anchor's centre, on the side that faces it.
  Edge facing = edge_;
  if (pos.y() >= a.bottom() && edge_ == Edge::Top) facing = Edge::Bottom;
  else if (pos.y() + s.height() <= a.top() && edge_ == Edge::Bottom) facing = Edge::Top;
  else if (pos.x() >= a.right() && edge_ == Edge::Left) facing = Edge::Right;
  else if (pos.x() + s.width() <= a.left() && edge_ == Edge::Right) facing = Edge::Left;
  const bool horizontalSide = facing == Edge::Top || facing == Edge::Bottom;
  const int at = horizontalSide ? a.center().x() - pos.x() : a.center().y() - pos.y();
  if (window_->arrowEdge() != facing) {
    window_->setArrow(facing, at);  // resizes the window, which places it again
    return;
  }
  window_->setArrow(facing, at);
  window_->move(pos);
}

bool Popover::performClose() {
  if (!shown_) return true;
  if (delegate_ && !delegate_->popoverShouldClose(this)) return false;
  close();
  return true;
}

void Popover::close() {
  if (!shown_) return;
  shown_ = false;
  attachFilters(false);
  if (TouchBarStrip* strip = TouchBarStrip::forWindow(anchorWindow_)) strip->dismissTouchBar(this);
  const bool hadKeyboard = window_->isActiveWindow();
  window_->hide();
  // Hand the keyboard back to the window the popover came from, unless a
  // press elsewhere closed it: that press decides which window is active.
  if (hadKeyboard && !closingForOutsidePress_ && anchorWindow_ && anchorWindow_->isVisible()) {
    anchorWindow_->activateWindow();
    // Back on the widget that had the keyboard before the popover opened.
    if (returnFocus_ && returnFocus_->window() == anchorWindow_ && returnFocus_->isVisible() &&
        returnFocus_->isEnabled())
      returnFocus_->setFocus(Qt::PopupFocusReason);
  }
  returnFocus_ = nullptr;
  QPointer<Popover> self(this);
  emit closed();
  if (self && delegate_) delegate_->popoverDidClose(this);
}

void Popover::handleEscape() {
  if (behavior_ == Behavior::Transient) performClose();
}

namespace {
// True when `action` is one of `window`'s: shown on a visible widget of it,
// or in a menu that is reached from one (the menu bar).
bool actionInWindow(const QAction* action, const QWidget* window, int depth = 0) {
  if (depth > 8) return false;
  for (QObject* o : action->associatedObjects()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) continue;
    if (auto* menu = qobject_cast<QMenu*>(w)) {
      if (actionInWindow(menu->menuAction(), window, depth + 1)) return true;
    } else if (w->window() == window && w->isVisible()) {
      return true;
    }
  }
  return false;
}
}  // namespace

bool Popover::runWindowShortcut(const QKeyEvent* event) {
  if (!shown_ || !anchorWindow_ || !mayBeWindowShortcut(event)) return false;
  const QKeySequence pressed(event->keyCombination());
  const QKeySequence pressedOffKeypad(
      QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
  auto hit = [&](const QList<QKeySequence>& keys) { return matches(keys, pressed) || matches(keys, pressedOffKeypad); };
  QPointer<QAction> action;
  QPointer<QShortcut> shortcut;
  for (QAction* a : anchorWindow_->findChildren<QAction*>()) {
    if (a->shortcutContext() == Qt::WindowShortcut && a->isEnabled() && hit(a->shortcuts()) &&
        actionInWindow(a, anchorWindow_)) {
      action = a;
      break;
    }
  }
  if (!action) {
    for (QShortcut* s : anchorWindow_->findChildren<QShortcut*>()) {
      auto* owner = qobject_cast<QWidget*>(s->parent());
      if (s->context() == Qt::WindowShortcut && s->isEnabled() && owner && owner->isVisible() && hit(s->keys())) {
        shortcut = s;
        break;
      }
    }
  }
  // A menu of the window's bar: its access key (Alt+letter), or F10 for the
  // first one.
  QPointer<QMenuBar> bar;
  QPointer<QAction> title;
  if (!action && !shortcut) {
    bar = menuBarOf(anchorWindow_);
    if (bar) title = menuOfKey(bar, event);
  }
  if (!action && !shortcut && !title) return false;
  // As a click on the window would: the popover closes first, and one that
  // refuses to close (it is in the middle of something) refuses the command.
  if (!performClose()) {
    platform::beep();
    return true;
  }
  if (title) {
    // Once the window has the keyboard back: the menu's own keyboard grab
    // then ends in it.
    QTimer::singleShot(0, bar, [bar, title] {
      if (bar && title) openMenuFromKeyboard(bar, title);
    });
    return true;
  }
  if (action) action->trigger();
  else if (shortcut) emit shortcut->activated();
  return true;
}

void Popover::attachFilters(bool on) {
  if (on == filtering_) return;
  filtering_ = on;
  if (on) {
    qApp->installEventFilter(this);  // sees the anchor window's events too
  } else {
    qApp->removeEventFilter(this);
  }
}

bool Popover::isInsideOwnUi(QWidget* w) const {
  if (!w) return false;
  QWidget* top = w->window();
  if (top == window_) return true;
  // Menus and lists opened from anywhere, and touch-bar strips, never close it.
  if (top->windowType() == Qt::Popup) return true;
  if (insideTouchBarStrip(w)) return true;
  // A dialog that blocks the window (a chooser opened from the popover): the
  // popover waits for it, and gets the keyboard back when it goes.
  if (top->windowModality() != Qt::NonModal && top->isVisible()) return true;
  // A popover anchored inside this one.
  if (Popover* other = popoverOfWindow(top); other && other != this && other->anchor())
    return other->anchor()->window() == window_;
  return false;
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
  if (watched == anchorWindow_.data()) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        if (shown_) reposition();
        break;
      case QEvent::Hide:
        if (shown_ && !anchorWindow_->isVisible()) close();
        return false;
      default:
        break;
    }
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TabletPress:
    case QEvent::TouchBegin: {
      if (!watched->isWidgetType() || !shown_ || behavior_ != Behavior::Transient) break;
      auto* w = static_cast<QWidget*>(watched);
      if (isInsideOwnUi(w)) break;
      // Close, and let the press go on to what lies under it. The delegate
      // may drop this popover from popoverDidClose (with deleteLater).
      closingForOutsidePress_ = true;
      QPointer<Popover> self(this);
      const bool closed = performClose();
      if (self) closingForOutsidePress_ = false;
      // A popover that refused to close (it is in the middle of something)
      // keeps the press from what lies under it, such as Create.
      return !closed;
    }
    default:
      break;
  }
  return false;
}

}  // namespace platform::ui
