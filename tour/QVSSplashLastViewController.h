#pragma once
// Tour page 4: the picture, then the application's name and tag line, then
// the links to the maker's channels.
#include "tour/QVSSplashKeyDownViewController.h"

class QLabel;
class QPushButton;

class QVSSplashLastViewController : public QVSSplashKeyDownViewController {
  Q_OBJECT

 public:
  using QVSSplashKeyDownViewController::QVSSplashKeyDownViewController;
  void viewDidAppear() override;
  // Tag 0: Twitter, 1: Facebook, 2: the blog; other tags do nothing.
  void socialButtonPressed(int tag);

  QLabel* imageView() const { return imageView_; }
  QLabel* talloryField() const { return talloryField_; }
  QLabel* tagField() const { return tagField_; }
  QWidget* linksView() const { return linksView_; }
  // The name and the tag line (the links are heard as the keyboard reaches them).
  QString readerText() const override;

 protected:
  QWidget* loadView() override;
  void showFinalState() override;

 private:
  QPoint imageCentred() const;
  QPoint imageFinal() const;
  QPoint nameFinal() const;
  QLabel* imageView_ = nullptr;
  QLabel* talloryField_ = nullptr;
  QLabel* tagField_ = nullptr;
  QWidget* linksView_ = nullptr;
};
