#include "tour/QVSSplashDetailViewController.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "platform/strings/localized_strings.h"
#include "tour/QVSSplashPageSize.h"
#include "tour/QVSTourArt.h"
#include "tour/QVSTourTint.h"
#include "tour/QVSZoomingTransition.h"

using platform::ui::AnimationGroup;
using platform::ui::TimingFunction;

namespace {
constexpr double kZoomSeconds = 0.25;
}

QWidget* QVSSplashDetailViewController::loadView() {
  const Content c = content();
  auto* page = new QWidget;
  page->setObjectName(c.objectName);
  page->resize(kQVSSplashPageSize);
  const int w = kQVSSplashPageSize.width();

  auto* heading = new QLabel(c.heading, page);
  QFont big = heading->font();
  big.setPixelSize(22);
  big.setBold(true);
  heading->setFont(big);
  heading->setAlignment(Qt::AlignCenter);
  heading->setGeometry(0, 14, w, 34);

  int y = 54;
  for (const QString& line : c.lines) {
    auto* l = new QLabel(line, page);
    l->setAlignment(Qt::AlignCenter);
    l->setGeometry(20, y, w - 40, 22);
    lines_ << l;
    y += 24;
  }
  if (c.lines.isEmpty()) {
    y += 4;
  }

  moreInfoContView_ = new QWidget(page);
  moreInfoContView_->setObjectName(QStringLiteral("moreInfoContView"));
  moreInfoContView_->setGeometry(0, y + 4, w, kQVSSplashPageSize.height() - y - 8);
  const int holderW = 380, holderH = moreInfoContView_->height();
  detailHolder_ = new QWidget(moreInfoContView_);
  detailHolder_->setObjectName(QStringLiteral("detailHolder"));
  detailHolder_->setGeometry((w - holderW) / 2, 0, holderW, holderH);

  heading_ = c.heading;
  details_ = c.details;
  for (int i = 0; i < c.details.size(); ++i) {
    auto* detail = new QWidget(detailHolder_);
    detail->setObjectName(QStringLiteral("detailView%1").arg(i));
    detail->setAutoFillBackground(true);
    auto* v = new QVBoxLayout(detail);
    v->setContentsMargins(10, 6, 10, 6);
    auto* picture = new QLabel(detail);
    picture->setObjectName(QStringLiteral("detailPicture"));
    picture->setPixmap(QVSTourArt::picture(c.details[i].picture, QSize(holderW - 20, holderH - 62)));
    // The picture shows what its caption says.
    picture->setAccessibleName(c.details[i].caption);
    picture->setAlignment(Qt::AlignCenter);
    auto* caption = new QLabel(c.details[i].caption, detail);
    caption->setObjectName(QStringLiteral("detailCaption"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    v->addWidget(picture, 1);
    v->addWidget(caption);
    detail->setGeometry(0, 0, holderW, holderH);
    detail->setVisible(i == 0);
    detailViews_ << detail;
  }

  auto makeButton = [&](bool right) {
    auto* b = new QToolButton(moreInfoContView_);
    b->setObjectName(right ? QStringLiteral("nextInfoButton") : QStringLiteral("prevInfoButton"));
    b->setIcon(QVSTourArrowIcon(right, 28));
    b->setIconSize(QSize(28, 28));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(platform::localizedString(right ? QStringLiteral("TourNextDetail")
                                                  : QStringLiteral("TourPreviousDetail")));
    b->setAccessibleName(b->toolTip());
    b->setGeometry(right ? (w + holderW) / 2 + 8 : (w - holderW) / 2 - 44, holderH / 2 - 18, 36, 36);
    return b;
  };
  nextInfoButton_ = makeButton(true);
  prevInfoButton_ = makeButton(false);
  connect(nextInfoButton_, &QToolButton::clicked, this, [this] { nextInfo(); });
  connect(prevInfoButton_, &QToolButton::clicked, this, [this] { previousInfo(); });

  for (QLabel* l : lines_) AnimationGroup::setAlpha(l, 0.0);
  AnimationGroup::setAlpha(moreInfoContView_, 0.0);
  // The buttons wait out of sight until the opening has ended (no fade
  // inside the area's own fade).
  nextInfoButton_->hide();
  prevInfoButton_->hide();
  return page;
}

void QVSSplashDetailViewController::viewDidAppear() {
  // Each line fades in after the one before; the first after 0.75 s.
  auto fadeLine = std::make_shared<std::function<void(int)>>();
  *fadeLine = [this, fadeLine](int i) {
    if (i >= lines_.size()) {
      after(i == 0 ? 0.75 : 0.5, [this] {
        animate(0.75, TimingFunction::easeOut(),
                [this](AnimationGroup& g) { g.animateAlpha(moreInfoContView_, 1.0); },
                [this] {
                  // Drop the area's fade so the fades inside it paint alone.
                  AnimationGroup::setAlpha(moreInfoContView_, 1.0);
                  openingEnded();
                });
      });
      return;
    }
    after(i == 0 ? 0.75 : 0.4, [this, fadeLine, i] {
      animate(0.25, TimingFunction::easeInEaseOut(),
              [this, i](AnimationGroup& g) { g.animateAlpha(lines_[i], 1.0); },
              [fadeLine, i] { (*fadeLine)(i + 1); });
    });
  };
  (*fadeLine)(0);
}

void QVSSplashDetailViewController::openingEnded() {
  internalCanRight_ = true;
  fadeButton(nextInfoButton_, currentDetailView_ < detailViewCount() - 1);
}

void QVSSplashDetailViewController::fadeButton(QToolButton* button, bool show) {
  button->setProperty("tourShown", show);
  if (show && !button->isVisible()) {
    AnimationGroup::setAlpha(button, 0.0);
    button->show();
  }
  animate(AnimationGroup::kDefaultDuration, TimingFunction::easeInEaseOut(),
          [button, show](AnimationGroup& g) { g.animateAlpha(button, show ? 1.0 : 0.0); },
          [button, show] {
            // Hidden buttons take no presses; a later fade-in wins.
            if (!show && !button->property("tourShown").toBool()) button->hide();
          });
}

void QVSSplashDetailViewController::showFinalState() {
  for (QLabel* l : lines_) AnimationGroup::setAlpha(l, 1.0);
  AnimationGroup::setAlpha(moreInfoContView_, 1.0);
  internalCanRight_ = true;
  const bool next = currentDetailView_ < detailViewCount() - 1;
  const bool prev = currentDetailView_ > 0;
  nextInfoButton_->setProperty("tourShown", next);
  prevInfoButton_->setProperty("tourShown", prev);
  AnimationGroup::setAlpha(nextInfoButton_, 1.0);
  AnimationGroup::setAlpha(prevInfoButton_, 1.0);
  nextInfoButton_->setVisible(next);
  prevInfoButton_->setVisible(prev);
}

QString QVSSplashDetailViewController::readerText() const {
  QStringList parts{heading_};
  for (const QLabel* l : lines_) parts << l->text();
  if (currentDetailView_ >= 0 && currentDetailView_ < details_.size()) parts << details_[currentDetailView_].caption;
  parts.removeAll(QString());
  return parts.join(QLatin1Char('\n'));
}

bool QVSSplashDetailViewController::canGoRight() const {
  return currentDetailView_ != detailViewCount() - 1 && internalCanRight_;
}

bool QVSSplashDetailViewController::canGoLeft() const { return currentDetailView_ != 0; }

void QVSSplashDetailViewController::nextInfo() {
  if (currentDetailView_ >= detailViewCount() - 1 || isAnimating_) return;
  isAnimating_ = true;
  fadeButton(prevInfoButton_, true);
  const int from = currentDetailView_;
  QPointer<QVSSplashDetailViewController> self(this);
  QVSZoomingTransition::transition(detailViews_[from], detailViews_[from + 1], QVSZoomingTransitionIn,
                                   scaled(kZoomSeconds), [self] {
                                     if (self) self->isAnimating_ = false;
                                   });
  if (from + 1 == detailViewCount() - 1) {
    fadeButton(nextInfoButton_, false);
  }
  currentDetailView_ = from + 1;
  emit readerTextChanged();
}

void QVSSplashDetailViewController::previousInfo() {
  if (currentDetailView_ <= 0 || isAnimating_) return;
  isAnimating_ = true;
  fadeButton(nextInfoButton_, true);
  const int from = currentDetailView_;
  QPointer<QVSSplashDetailViewController> self(this);
  QVSZoomingTransition::transition(detailViews_[from], detailViews_[from - 1], QVSZoomingTransitionOut,
                                   scaled(kZoomSeconds), [self] {
                                     if (self) self->isAnimating_ = false;
                                   });
  if (from - 1 == 0) {
    fadeButton(prevInfoButton_, false);
  }
  currentDetailView_ = from - 1;
  emit readerTextChanged();
}
