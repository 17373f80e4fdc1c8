#include "tour/QVSSplashFirstViewController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/strings/localized_strings.h"
#include "tour/QVSSplashPageSize.h"
#include "tour/QVSTourArt.h"

using platform::ui::AnimationGroup;
using platform::ui::TimingFunction;

QWidget* QVSSplashFirstViewController::loadView() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tourPage1"));
  page->resize(kQVSSplashPageSize);
  page_ = page;

  headerField_ = new QLabel(platform::localizedString(QStringLiteral("TourPage1Header")), page);
  headerField_->setObjectName(QStringLiteral("headerField"));
  QFont big = headerField_->font();
  big.setPixelSize(28);
  big.setBold(true);
  headerField_->setFont(big);
  headerField_->adjustSize();

  footerField_ = new QLabel(platform::localizedString(QStringLiteral("TourPage1Footer")), page);
  footerField_->setObjectName(QStringLiteral("footerField"));
  QFont mid = footerField_->font();
  mid.setPixelSize(16);
  footerField_->setFont(mid);
  footerField_->adjustSize();

  moreInfoContView_ = new QWidget(page);
  moreInfoContView_->setObjectName(QStringLiteral("moreInfoContView"));
  auto* more = new QVBoxLayout(moreInfoContView_);
  auto* icon = new QLabel(moreInfoContView_);
  icon->setPixmap(QVSTourArt::applicationIcon(120));
  icon->setObjectName(QStringLiteral("applicationIcon"));
  icon->setAccessibleName(QVSTourArt::applicationIconName());
  icon->setAlignment(Qt::AlignCenter);
  auto* hint = new QLabel(platform::localizedString(QStringLiteral("TourPage1More")), moreInfoContView_);
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color: #666;"));
  hintField_ = hint;
  more->addWidget(icon);
  more->addWidget(hint);
  moreInfoContView_->setGeometry(40, 150, kQVSSplashPageSize.width() - 80, 210);

  if (stopAnimation_) {
    showFinalState();
  } else {
    AnimationGroup::setAlpha(moreInfoContView_, 0.0);
    // Start: the heading just outside the left edge, the footer outside the right.
    headerField_->move(-headerField_->width(), headerFinal().y());
    footerField_->move(kQVSSplashPageSize.width(), footerFinal().y());
  }
  return page;
}

QPoint QVSSplashFirstViewController::headerFinal() const {
  return {(kQVSSplashPageSize.width() - headerField_->width()) / 2, 40};
}

QPoint QVSSplashFirstViewController::footerFinal() const {
  return {(kQVSSplashPageSize.width() - footerField_->width()) / 2, 96};
}

QString QVSSplashFirstViewController::readerText() const {
  if (!headerField_) return {};
  return QStringList{headerField_->text(), footerField_->text(), hintField_->text()}.join(QLatin1Char('\n'));
}

void QVSSplashFirstViewController::showFinalState() {
  headerField_->move(headerFinal());
  footerField_->move(footerFinal());
  AnimationGroup::setAlpha(moreInfoContView_, 1.0);
}

void QVSSplashFirstViewController::viewDidAppear() {
  if (stopAnimation_) {
    showFinalState();
    return;
  }
  after(0.5, [this] {
    animate(0.5, TimingFunction::easeOut(), [this](AnimationGroup& g) {
      g.animate(headerField_, "pos", headerFinal());
      g.animate(footerField_, "pos", footerFinal());
    }, [this] {
      after(0.3, [this] {
        animate(0.5, TimingFunction::easeOut(),
                [this](AnimationGroup& g) { g.animateAlpha(moreInfoContView_, 1.0); },
                [this] { AnimationGroup::setAlpha(moreInfoContView_, 1.0); });
      });
    });
  });
}
