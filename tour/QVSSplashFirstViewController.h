#pragma once
// Tour page 1: the heading slides in from the left and the footer from the
// right, then the more-information area fades in. Shown again on the way back
// from page 2 (stopAnimation), it shows its final look at once.
#include <QPointer>

#include "tour/QVSSplashKeyDownViewController.h"

class QLabel;

class QVSSplashFirstViewController : public QVSSplashKeyDownViewController {
  Q_OBJECT

 public:
  using QVSSplashKeyDownViewController::QVSSplashKeyDownViewController;
  bool stopAnimation() const { return stopAnimation_; }
  void setStopAnimation(bool stop) { stopAnimation_ = stop; }
  void viewDidAppear() override;

  QLabel* headerField() const { return headerField_; }
  QLabel* footerField() const { return footerField_; }
  QWidget* moreInfoContView() const { return moreInfoContView_; }
  QString readerText() const override;

 protected:
  QWidget* loadView() override;
  void showFinalState() override;

 private:
  QPoint headerFinal() const;
  QPoint footerFinal() const;
  bool stopAnimation_ = false;
  QPointer<QWidget> page_;
  QLabel* headerField_ = nullptr;
  QLabel* footerField_ = nullptr;
  QLabel* hintField_ = nullptr;
  QWidget* moreInfoContView_ = nullptr;
};
