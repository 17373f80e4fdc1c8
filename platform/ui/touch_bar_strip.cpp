/*
 * Shows one touch bar at a time as a row of borrowed item views along the bottom of a window. The
 * bars form a stack of (bar, owner, close button) entries above a base bar. presentTouchBar,
 * dismissTouchBar and the popover signals of watched bars push and pop entries, and each change
 * goes through rebuild. rebuild drops dead entries, hands the old views back through releaseViews
 * and lays out the top bar's default items around an optional centred principal item.
 * applyPriorities then hides low-priority views until the row fits, and runs again on every
 * resize.
 */
#include "platform/ui/touch_bar_strip.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "platform/strings/localized_strings.h"
#include "platform/ui/appearance.h"
#include "platform/ui/touch_bar.h"

namespace platform::ui {

namespace {
// Widths of the small and large fixed spaces, and the spacing and side margins of the row, in
// pixels.
constexpr int kSmallSpace = 8;
constexpr int kLargeSpace = 32;
constexpr int kItemSpacing = 6;
constexpr int kMargin = 6;
}  // namespace

TouchBarStrip::TouchBarStrip(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
  setObjectName(QStringLiteral("platform.touchbar.strip"));
  row_->setContentsMargins(kMargin, 3, kMargin, 3);
  row_->setSpacing(kItemSpacing);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  applyAppearance(this, Appearance::VibrantDark);
  closeButton_ = new QToolButton(this);
  closeButton_->setObjectName(QStringLiteral("platform.touchbar.close"));
  closeButton_->setIcon(QIcon::fromTheme(QStringLiteral("window-close"),
                                         style()->standardIcon(QStyle::SP_TitleBarCloseButton)));
  closeButton_->setToolTip(localizedString(QStringLiteral("TouchBarStripCloseButton")));
  closeButton_->setAutoRaise(true);
  closeButton_->setFocusPolicy(Qt::NoFocus);
  closeButton_->hide();
  // Acts on the top entry only: a popover item is asked to dismiss its popover, and any other
  // owner is removed from the stack directly.
  connect(closeButton_, &QToolButton::clicked, this, [this] {
    if (stack_.isEmpty()) return;
    QObject* owner = stack_.last().owner.data();
    if (auto* item = qobject_cast<PopoverTouchBarItem*>(owner)) item->dismissPopover();
    else dismissTouchBar(owner);
  });
  // Enabled only while a group is on show, so it takes Escape from nothing
  // else in the window.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape_->setObjectName(QStringLiteral("platform.touchbar.escape"));
  escape_->setContext(Qt::WindowShortcut);
  escape_->setEnabled(false);
  connect(escape_, &QShortcut::activated, this, &TouchBarStrip::closeTopGroup);
}

// Only the topmost live entry is considered, and it is closed only when its owner is a popover
// item, so a bar presented by any other owner stays.
void TouchBarStrip::closeTopGroup() {
  for (auto it = stack_.crbegin(); it != stack_.crend(); ++it) {
    if (!it->bar || !it->owner) continue;
    if (auto* item = qobject_cast<PopoverTouchBarItem*>(it->owner.data())) item->dismissPopover();
    return;
  }
}

TouchBarStrip::~TouchBarStrip() { releaseViews(); }

// There are three placements: a QMainWindow gets a fixed, unmovable bottom tool bar; a window with
// a box layout gets the strip appended last; any other window gets the strip as a child whose
// geometry is set from the window's current size.
TouchBarStrip* TouchBarStrip::dockAtBottom(QWidget* window) {
  if (!window) return nullptr;
  auto* strip = new TouchBarStrip();
  if (auto* main = qobject_cast<QMainWindow*>(window)) {
    auto* dock = new QToolBar(main);
    dock->setObjectName(QStringLiteral("platform.touchbar.dock"));
    dock->setMovable(false);
    dock->setFloatable(false);
    dock->toggleViewAction()->setVisible(false);
    dock->setContextMenuPolicy(Qt::PreventContextMenu);
    dock->layout()->setContentsMargins(0, 0, 0, 0);
    dock->addWidget(strip);
    main->addToolBar(Qt::BottomToolBarArea, dock);
  } else if (auto* box = qobject_cast<QBoxLayout*>(window->layout())) {
    strip->setParent(window);
    box->addWidget(strip);
  } else {
    strip->setParent(window);
    strip->setGeometry(0, window->height() - kHeight, window->width(), kHeight);
  }
  return strip;
}

// The window may itself be a strip; otherwise the first strip among its descendants is returned.
TouchBarStrip* TouchBarStrip::forWindow(QWidget* widget) {
  if (!widget) return nullptr;
  QWidget* window = widget->window();
  if (auto* strip = qobject_cast<TouchBarStrip*>(window)) return strip;
  return window->findChild<TouchBarStrip*>();
}

void TouchBarStrip::watch(TouchBar* bar) {
  // The property marks the bar as wired to this strip, so the repeated calls from setTouchBar and
  // every present don't connect the signals twice.
  if (!bar || bar->property("platform.ui.watchedBy").value<QObject*>() == this) return;
  bar->setProperty("platform.ui.watchedBy", QVariant::fromValue<QObject*>(this));
  connect(bar, &TouchBar::changed, this, [this, bar] {
    if (bar == shownTouchBar()) rebuild();
  });
  connect(bar, &TouchBar::itemPopoverShown, this, &TouchBarStrip::onItemPopoverShown);
  connect(bar, &TouchBar::itemPopoverDismissed, this, &TouchBarStrip::onItemPopoverDismissed);
  // The rebuild waits for the event loop, so it runs after the bar is gone and the QPointers to it
  // read null.
  connect(bar, &QObject::destroyed, this, [this] {
    QTimer::singleShot(0, this, [this] { rebuild(); });
  });
}

void TouchBarStrip::setTouchBar(TouchBar* bar) {
  base_ = bar;
  watch(bar);
  rebuild();
}

void TouchBarStrip::presentTouchBar(TouchBar* bar, QObject* owner, bool showsCloseButton) {
  if (!bar || !owner) return;
  watch(bar);
  bool found = false;
  // An owner already in the stack keeps its place and gets its bar replaced; only a new owner goes
  // on top and gets a destroyed connection.
  for (Entry& e : stack_) {
    if (e.owner == owner) {
      e.bar = bar;
      e.closeButton = showsCloseButton;
      found = true;
    }
  }
  if (!found) {
    stack_.append(Entry{bar, owner, showsCloseButton});
    connect(owner, &QObject::destroyed, this, [this] {
      QTimer::singleShot(0, this, [this] { rebuild(); });
    });
  }
  rebuild();
}

void TouchBarStrip::dismissTouchBar(QObject* owner) {
  const auto before = stack_.size();
  stack_.erase(std::remove_if(stack_.begin(), stack_.end(),
                              [owner](const Entry& e) { return e.owner == owner; }),
               stack_.end());
  // Nothing is rebuilt when the owner had no entry.
  if (stack_.size() != before) rebuild();
}

TouchBar* TouchBarStrip::shownTouchBar() const {
  // The topmost entry with a live bar and owner wins; otherwise the base bar is returned, which
  // may be null.
  for (auto it = stack_.crbegin(); it != stack_.crend(); ++it)
    if (it->bar && it->owner) return it->bar;
  return base_;
}

void TouchBarStrip::onItemPopoverShown(PopoverTouchBarItem* item) {
  auto* bar = qobject_cast<TouchBar*>(item->parent());
  // Only a popover of an item whose parent is the base bar or a stacked bar is presented, so items
  // of bars not on the strip are ignored.
  bool inStack = bar && bar == base_.data();
  for (const Entry& e : stack_) inStack = inStack || e.bar == bar;
  if (!inStack || !item->popoverTouchBar()) return;
  presentTouchBar(item->popoverTouchBar(), item, item->showsCloseButton());
}

void TouchBarStrip::onItemPopoverDismissed(PopoverTouchBarItem* item) { dismissTouchBar(item); }

void TouchBarStrip::releaseViews() {
  // Stretches and spacings inside the side boxes are deleted. The boxes themselves are deleted
  // later, and the borrowed views are unparented in the next loop before that happens, so they
  // survive.
  while (QLayoutItem* li = row_->takeAt(0)) {
    if (QLayout* sub = li->layout()) {
      while (QLayoutItem* inner = sub->takeAt(0)) delete inner;
    }
    if (QWidget* w = li->widget(); w && w != closeButton_ && !borrowed_.contains(w)) {
      // The principal's side boxes are ours.
      w->deleteLater();
      w->hide();
    }
    delete li;
  }
  for (const QPointer<QWidget>& view : borrowed_) {
    if (!view) continue;
    view->hide();
    view->setParent(nullptr);  // back to its item
  }
  borrowed_.clear();
  shownItems_.clear();
}

void TouchBarStrip::rebuild() {
  // A rebuild requested while one is running is dropped.
  if (rebuilding_) return;
  rebuilding_ = true;
  // Entries whose bar or owner died are gone.
  stack_.erase(std::remove_if(stack_.begin(), stack_.end(),
                              [](const Entry& e) { return !e.bar || !e.owner; }),
               stack_.end());
  releaseViews();
  closeButton_->hide();
  const bool close = !stack_.isEmpty() && stack_.last().closeButton;
  if (close) {
    row_->addWidget(closeButton_);
    closeButton_->show();
  }
  TouchBar* bar = shownTouchBar();
  if (bar) {
    const QStringList ids = bar->defaultItemIdentifiers();
    const QString principal = bar->principalItemIdentifier();
    // The value is -1 when there is no principal or the principal is not among the default items.
    const int principalAt = principal.isEmpty() ? -1 : int(ids.indexOf(principal));
    QHBoxLayout* target = row_;
    QWidget* leftBox = nullptr;
    QWidget* rightBox = nullptr;
    QHBoxLayout* left = nullptr;
    QHBoxLayout* right = nullptr;
    // With ids [a, P, b], row_ holds leftBox (a, then a stretch), then P itself, then rightBox (a
    // stretch, then b). The equal stretch of the two boxes centres P.
    if (principalAt >= 0) {
      // Two boxes of equal stretch either side keep the principal centred.
      leftBox = new QWidget(this);
      rightBox = new QWidget(this);
      left = new QHBoxLayout(leftBox);
      right = new QHBoxLayout(rightBox);
      for (auto* l : {left, right}) {
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(kItemSpacing);
      }
      row_->addWidget(leftBox, 1);
      target = left;
    }
    bool anyFlexible = false;
    for (int i = 0; i < ids.size(); ++i) {
      const QString& id = ids[i];
      if (i == principalAt) {
        left->addStretch(1);
        target = right;
      }
      // The principal goes straight into row_; items before it go to the left box and items after
      // it to the right box.
      QHBoxLayout* into = i == principalAt ? row_ : target;
      if (id == kTouchBarFlexibleSpace) {
        into->addStretch(1);
        anyFlexible = true;
        continue;
      }
      if (id == kTouchBarFixedSpaceSmall || id == kTouchBarFixedSpaceLarge) {
        into->addSpacing(id == kTouchBarFixedSpaceSmall ? kSmallSpace : kLargeSpace);
        continue;
      }
      TouchBarItem* item = bar->itemForIdentifier(id);
      if (!item || !item->view()) continue;
      QWidget* view = item->view();
      // Each view is parented to the widget that owns the layout it joins.
      view->setParent(i == principalAt ? this : (into == row_ ? this : into->parentWidget()));
      into->addWidget(view, 0, Qt::AlignVCenter);
      view->show();
      borrowed_.append(view);
      shownItems_.append(item);
      // UniqueConnection keeps repeated rebuilds from stacking connections.
      connect(item, &TouchBarItem::viewChanged, this, &TouchBarStrip::rebuild,
              Qt::UniqueConnection);
      if (i == principalAt) row_->addWidget(rightBox, 1);
    }
    // With no principal and no flexible space, a trailing stretch packs the items to the left.
    if (principalAt < 0 && !anyFlexible) row_->addStretch(1);
    if (right) right->insertStretch(0, 1);
  }
  // Escape closes a group; a popover's own bar closes with its popover.
  bool group = false;
  for (auto it = stack_.crbegin(); it != stack_.crend(); ++it) {
    if (!it->bar || !it->owner) continue;
    group = qobject_cast<PopoverTouchBarItem*>(it->owner.data()) != nullptr;
    break;
  }
  escape_->setEnabled(group);
  // The flag is cleared before applyPriorities, so work it triggers is not blocked.
  rebuilding_ = false;
  applyPriorities();
  update();
}

void TouchBarStrip::applyPriorities() {
  // Show everything, then hide the least important until the row fits.
  QList<TouchBarItem*> items;
  for (const auto& item : shownItems_)
    if (item && item->view()) {
      item->view()->show();
      items.append(item.data());
    }
  // A strip not yet laid out (width of 12 or less) leaves every item shown.
  const int available = width() - 2 * kMargin;
  if (available <= 0) return;
  // Sums the width of the visible close button and the visible views, each plus spacing; fixed
  // spaces and stretches are not counted.
  auto needed = [&] {
    int w = closeButton_->isVisibleTo(this) ? closeButton_->sizeHint().width() + kItemSpacing : 0;
    for (TouchBarItem* item : items)
      if (!item->view()->isHidden()) w += item->view()->sizeHint().width() + kItemSpacing;
    return w;
  };
  // Lowest priority first; among equals the later one first.
  QList<int> order(items.size());
  for (int i = 0; i < items.size(); ++i) order[i] = i;
  // For items 0, 1 and 2 with priorities 0, 0 and -1, the order is [2, 1, 0].
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (items[a]->visibilityPriority() != items[b]->visibilityPriority())
      return items[a]->visibilityPriority() < items[b]->visibilityPriority();
    return a > b;
  });
  // Views are hidden one at a time and the width is measured again after each, until the row fits;
  // this may hide every item.
  for (int i : order) {
    if (needed() <= available) break;
    items[i]->view()->hide();
  }
}

QWidget* TouchBarStrip::controlForIdentifier(const QString& identifier) const {
  // Matches descendants by object name and returns the first one visible within the strip.
  const auto found = findChildren<QWidget*>(identifier);
  for (QWidget* w : found)
    if (w->isVisibleTo(const_cast<TouchBarStrip*>(this))) return w;
  return nullptr;
}

QStringList TouchBarStrip::shownIdentifiers() const {
  QStringList ids;
  for (const auto& item : shownItems_)
    if (item && item->view() && !item->view()->isHidden()) ids << item->identifier();
  return ids;
}

// Only the margins and the height are asked for, so a narrow window stays narrow and items are
// hidden instead.
QSize TouchBarStrip::minimumSizeHint() const { return QSize(2 * kMargin, kHeight); }

void TouchBarStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyPriorities();
}

void TouchBarStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A background darker than the window colour sets the strip apart.
  p.fillRect(rect(), palette().color(QPalette::Window).darker(140));
}

}  // namespace platform::ui
