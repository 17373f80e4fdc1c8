#include "tour/QVSSplashLastViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "platform/strings/localized_strings.h"
#include "tour/QVSAboutWindow.h"
#include "tour/QVSSplashPageSize.h"
#include "tour/QVSTourArt.h"
#include "tour/QVSTourTint.h"

using platform::ui::AnimationGroup;
using platform::ui::TimingFunction;

namespace {
constexpr int kImage = 128;
constexpr int kImageShift = 68;  // how far the picture moves off the centre
constexpr int kSlide = 20;       // how far texts travel as they fade in
}  // namespace

QWidget* QVSSplashLastViewController::loadView() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tourPage4"));
  page->resize(kQVSSplashPageSize);

  imageView_ = new QLabel(page);
  imageView_->setPixmap(QVSTourArt::applicationIcon(kImage));
  imageView_->setObjectName(QStringLiteral("applicationIcon"));
  imageView_->setAccessibleName(QVSTourArt::applicationIconName());
  imageView_->resize(kImage, kImage);

  talloryField_ = new QLabel(QStringLiteral("Vimmerly"), page);
  QFont big = talloryField_->font();
  big.setPixelSize(34);
  big.setBold(true);
  talloryField_->setFont(big);
  talloryField_->adjustSize();

  tagField_ = new QLabel(platform::localizedString(QStringLiteral("TourPage4Tag")), page);
  tagField_->setAlignment(Qt::AlignCenter);
  tagField_->setGeometry(20, 230, kQVSSplashPageSize.width() - 40, 26);
  QFont mid = tagField_->font();
  mid.setPixelSize(16);
  tagField_->setFont(mid);

  linksView_ = new QWidget(page);
  linksView_->setObjectName(QStringLiteral("linksView"));
  auto* row = new QHBoxLayout(linksView_);
  const QString keys[3] = {QStringLiteral("TourPage4Twitter"), QStringLiteral("TourPage4Facebook"),
                           QStringLiteral("TourPage4Newsletter")};
  row->addStretch(1);
  for (int tag = 0; tag < 3; ++tag) {
    auto* b = new QPushButton(platform::localizedString(keys[tag]), linksView_);
    b->setObjectName(QStringLiteral("socialButton%1").arg(tag));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    const QColor link = QVSTourLinkColor();
    b->setStyleSheet(QStringLiteral("color: rgb(%1, %2, %3); text-decoration: underline;")
                         .arg(link.red())
                         .arg(link.green())
                         .arg(link.blue()));
    connect(b, &QPushButton::clicked, this, [this, tag] { socialButtonPressed(tag); });
    row->addWidget(b);
  }
  row->addStretch(1);
  linksView_->setGeometry(0, 290, kQVSSplashPageSize.width(), 50);

  for (QWidget* w : {static_cast<QWidget*>(imageView_), static_cast<QWidget*>(talloryField_),
                     static_cast<QWidget*>(tagField_), linksView_})
    AnimationGroup::setAlpha(w, 0.0);
  imageView_->move(imageCentred());
  talloryField_->move(nameFinal() - QPoint(kSlide, 0));
  linksView_->move(0, 290 + kSlide);
  return page;
}

QString QVSSplashLastViewController::readerText() const {
  if (!talloryField_) return {};
  return QStringList{talloryField_->text(), tagField_->text()}.join(QLatin1Char('\n'));
}

QPoint QVSSplashLastViewController::imageCentred() const {
  return {(kQVSSplashPageSize.width() - kImage) / 2, 60};
}

QPoint QVSSplashLastViewController::imageFinal() const {
  return imageCentred() - QPoint(kImageShift + talloryField_->width() / 2 - kImage / 2 + 8, 0);
}

QPoint QVSSplashLastViewController::nameFinal() const {
  const QPoint img = imageCentred() - QPoint(kImageShift + talloryField_->width() / 2 - kImage / 2 + 8, 0);
  return {img.x() + kImage + 16, img.y() + (kImage - talloryField_->height()) / 2};
}

void QVSSplashLastViewController::showFinalState() {
  for (QWidget* w : {static_cast<QWidget*>(imageView_), static_cast<QWidget*>(talloryField_),
                     static_cast<QWidget*>(tagField_), linksView_})
    AnimationGroup::setAlpha(w, 1.0);
  imageView_->move(imageFinal());
  talloryField_->move(nameFinal());
  linksView_->move(0, 290);
}

void QVSSplashLastViewController::viewDidAppear() {
  after(0.5, [this] {
    animate(0.5, TimingFunction::easeIn(), [this](AnimationGroup& g) { g.animateAlpha(imageView_, 1.0); },
            [this] {
              after(0.5, [this] {
                const double stage2 = 0.5;
                animate(stage2, TimingFunction::easeOut(),
                        [this](AnimationGroup& g) { g.animate(imageView_, "pos", imageFinal()); });
                after(stage2 * 0.5, [this] {
                  animate(0.15, TimingFunction::easeOut(), [this](AnimationGroup& g) {
                    g.animateAlpha(talloryField_, 1.0);
                    g.animate(talloryField_, "pos", nameFinal());
                  }, [this] {
                    after(0.5, [this] {
                      animate(0.5, TimingFunction::easeOut(),
                              [this](AnimationGroup& g) { g.animateAlpha(tagField_, 1.0); }, [this] {
                                animate(0.5, TimingFunction::easeOut(), [this](AnimationGroup& g) {
                                  g.animateAlpha(linksView_, 1.0);
                                  g.animate(linksView_, "pos", QPoint(0, 290));
                                });
                              });
                    });
                  });
                });
              });
            });
  });
}

void QVSSplashLastViewController::socialButtonPressed(int tag) {
  switch (tag) {
    case 0: QVSAboutWindow::openExternalUrl(QVSAboutWindow::twitterUrl()); break;
    case 1: QVSAboutWindow::openExternalUrl(QVSAboutWindow::facebookUrl()); break;
    case 2: QVSAboutWindow::openExternalUrl(QVSAboutWindow::blogUrl()); break;
    default: break;
  }
}
