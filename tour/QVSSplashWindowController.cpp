#include "tour/QVSSplashWindowController.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QWidget>

#include "app/delegates/QVSSplashWindowDelegate.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/animation_group.h"
#include "platform/ui/window_accessibility.h"
#include "tour/QVSSplashFirstViewController.h"
#include "tour/QVSSplashLastViewController.h"
#include "tour/QVSSplashPageSize.h"
#include "tour/QVSSplashSecondViewController.h"
#include "tour/QVSSplashThirdViewController.h"
#include "tour/QVSTourTint.h"

using platform::ui::AnimationGroup;
using platform::ui::TimingFunction;

namespace {
constexpr double kSlideSeconds = 0.4;
constexpr double kClosedReportSeconds = 0.25;
}  // namespace

QVSSplashWindowController::QVSSplashWindowController(QObject* parent) : QObject(parent) {}

QVSSplashWindowController::~QVSSplashWindowController() {
  delete current_.data();
  delete window_.data();
}

QWidget* QVSSplashWindowController::window() {
  if (!window_) windowDidLoad();
  return window_;
}

void QVSSplashWindowController::windowDidLoad() {
  auto* w = new QVSKeyDownWindow;
  w->setObjectName(QStringLiteral("splashWindow"));
  w->setWindowTitle(platform::localizedString(QStringLiteral("TourWindowTitle")));
  // Escape closes it, as it closes a dialog: a dialog for screen readers too.
  platform::ui::setAccessibleWindowRole(w, QAccessible::Dialog);
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, QColor(40, 40, 40));
  w->setPalette(pal);
  w->setKeyDownDelegate(this);
  w->onClose = [this] { windowClosed(); };
  w->onShow = [this] { windowShown(); };
  window_ = w;

  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(4);
  auto makeArrow = [&](bool right) {
    auto* b = new QToolButton(w);
    b->setObjectName(right ? QStringLiteral("goRightContainerView") : QStringLiteral("goLeftContainerView"));
    b->setIcon(QVSTourArrowIcon(right, 40));
    b->setIconSize(QSize(40, 40));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(52, kQVSSplashPageSize.height());
    b->setToolTip(platform::localizedString(right ? QStringLiteral("TourNextPage")
                                                  : QStringLiteral("TourPreviousPage")));
    b->setAccessibleName(b->toolTip());
    QSizePolicy sp = b->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    b->setSizePolicy(sp);
    return b;
  };
  goLeft_ = makeArrow(false);
  goRight_ = makeArrow(true);
  connect(goLeft_, &QToolButton::clicked, this, &QVSSplashWindowController::goLeft);
  connect(goRight_, &QToolButton::clicked, this, &QVSSplashWindowController::goRight);

  containerView_ = new QWidget(w);
  containerView_->setObjectName(QStringLiteral("containerView"));
  containerView_->setFixedSize(kQVSSplashPageSize);
  row->addWidget(goLeft_);
  row->addWidget(containerView_);
  row->addWidget(goRight_);
  w->setFixedSize(w->sizeHint());

  auto* first = new QVSSplashFirstViewController(this);
  QWidget* view = first->view();
  view->setParent(containerView_);
  view->setGeometry(containerView_->rect());
  view->show();
  current_ = first;
  describePage(first);

  // No way back from the first page.
  AnimationGroup::setAlpha(goLeft_, 0.0);
  goLeft_->setVisible(false);
  leftShown_ = false;
}

void QVSSplashWindowController::windowShown() {
  if (appeared_ || !current_) return;
  appeared_ = true;
  current_->viewDidAppear();
}

int QVSSplashWindowController::currentPage() const {
  if (qobject_cast<QVSSplashFirstViewController*>(current_)) return 1;
  if (qobject_cast<QVSSplashSecondViewController*>(current_)) return 2;
  if (qobject_cast<QVSSplashThirdViewController*>(current_)) return 3;
  if (qobject_cast<QVSSplashLastViewController*>(current_)) return 4;
  return 0;
}

void QVSSplashWindowController::fadeArrow(QToolButton* area, bool& shownFlag, bool show) {
  if (shownFlag == show) return;
  shownFlag = show;
  bool* flag = &shownFlag;
  if (show) area->setVisible(true);
  AnimationGroup::run(area, QVSSplashKeyDownViewController::scaled(AnimationGroup::kDefaultDuration),
                      TimingFunction::easeInEaseOut(),
                      [&](AnimationGroup& g) { g.animateAlpha(area, show ? 1.0 : 0.0); },
                      [area, flag, show] {
                        // A hidden area takes no presses; a later fade-in wins.
                        if (!show && !*flag) area->setVisible(false);
                      });
}

void QVSSplashWindowController::goRight() {
  if (isAnimating_ || !window_) return;
  fadeArrow(goLeft_, leftShown_, true);
  const int page = currentPage();
  if (page >= 4) return;
  isAnimating_ = true;
  QVSSplashKeyDownViewController* next = nullptr;
  if (page == 1) next = new QVSSplashSecondViewController(this);
  else if (page == 2) next = new QVSSplashThirdViewController(this);
  else next = new QVSSplashLastViewController(this);
  if (page + 1 == 4) fadeArrow(goRight_, rightShown_, false);
  transitToViewController(next, true);
}

void QVSSplashWindowController::goLeft() {
  if (isAnimating_ || !window_) return;
  fadeArrow(goRight_, rightShown_, true);
  const int page = currentPage();
  if (page <= 1) return;
  isAnimating_ = true;
  QVSSplashKeyDownViewController* previous = nullptr;
  if (page == 2) {
    auto* first = new QVSSplashFirstViewController(this);
    first->setStopAnimation(true);
    previous = first;
    fadeArrow(goLeft_, leftShown_, false);
  } else if (page == 3) {
    previous = new QVSSplashSecondViewController(this);
  } else {
    previous = new QVSSplashThirdViewController(this);
  }
  transitToViewController(previous, false);
}

void QVSSplashWindowController::transitToViewController(QVSSplashKeyDownViewController* page,
                                                        bool animateLeft) {
  QPointer<QVSSplashKeyDownViewController> old = current_;
  QWidget* oldView = old ? old->view() : nullptr;
  QWidget* newView = page->view();
  const int w = containerView_->width();
  newView->setParent(containerView_);
  newView->setGeometry(QRect(QPoint(animateLeft ? w : -w, 0), containerView_->size()));
  newView->show();
  if (window_->isVisible()) page->viewDidAppear();
  // The page coming in is the one a reader is told of, from its first frame.
  describePage(page);
  // The keyboard on a control of the page that leaves (a link of the last
  // page) would go with it: it moves to the new page's first control, or to
  // the window, which is heard with the new page's text.
  QWidget* const focus = window_->focusWidget();
  if (oldView && focus && oldView->isAncestorOf(focus)) {
    QWidget* first = nullptr;
    for (QWidget* w = newView->nextInFocusChain(); w && w != newView; w = w->nextInFocusChain()) {
      if (!newView->isAncestorOf(w)) continue;
      if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window_)) {
        first = w;
        break;
      }
    }
    (first ? first : static_cast<QWidget*>(window_))->setFocus(Qt::OtherFocusReason);
  }

  const QPoint shift(animateLeft ? -w : w, 0);
  QPointer<QVSSplashKeyDownViewController> incoming(page);
  AnimationGroup::run(containerView_, QVSSplashKeyDownViewController::scaled(kSlideSeconds),
                      TimingFunction::easeOut(),
                      [&](AnimationGroup& g) {
                        if (oldView) g.animate(oldView, "pos", oldView->pos() + shift);
                        g.animate(newView, "pos", QPoint(0, 0));
                      },
                      [this, old, incoming] {
                        // The page that left is released with its pending stages.
                        if (old) old->deleteLater();
                        current_ = incoming;
                        isAnimating_ = false;
                      });
}

void QVSSplashWindowController::describePage(QVSSplashKeyDownViewController* page) {
  if (!page || !window_) return;
  if (describedPage_ != page) {
    describedPage_ = page;
    // Another detail view of the page, while it is the one told of.
    connect(page, &QVSSplashKeyDownViewController::readerTextChanged, this, [this, page] {
      if (describedPage_ == page) describePage(page);
    });
  }
  const QString text = page->readerText();
  // Qt tells readers of every call, even with the same text.
  if (text != window_->accessibleDescription()) window_->setAccessibleDescription(text);
}

void QVSSplashWindowController::windowWantsToMoveRight(QVSKeyDownWindow*) {
  if (current_ && current_->canGoRight()) current_->goRightInternally();
  else goRight();
}

void QVSSplashWindowController::windowWantsToMoveLeft(QVSKeyDownWindow*) {
  if (current_ && current_->canGoLeft()) current_->goLeftInternally();
  else goLeft();
}

void QVSSplashWindowController::windowClosed() {
  // A closed tour runs none of its stages.
  for (QObject* child : children())
    if (auto* page = qobject_cast<QVSSplashKeyDownViewController*>(child)) page->finishTimeline();
  platform::runAfterDelay(kClosedReportSeconds, [this] {
    // Shown again since (the tour asked for once more): it did not close.
    if (window_ && window_->isVisible()) return;
    if (delegate_ && delegate_->implementsSplashWindowClosedDown()) delegate_->splashWindowClosedDown();
  }, this);
}
