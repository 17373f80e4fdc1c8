#pragma once
// Tour pages with a row of detail views (pages 2 and 3): the page builds
// itself up in stages, then the next and previous buttons, or the arrow keys,
// zoom from one detail view to the next.
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "tour/QVSSplashKeyDownViewController.h"
#include "tour/QVSTourArt.h"

class QLabel;
class QToolButton;

class QVSSplashDetailViewController : public QVSSplashKeyDownViewController {
  Q_OBJECT

 public:
  using QVSSplashKeyDownViewController::QVSSplashKeyDownViewController;

  bool canGoRight() const override;
  bool canGoLeft() const override;
  void goLeftInternally() override { previousInfo(); }
  void goRightInternally() override { nextInfo(); }
  void viewDidAppear() override;

  void nextInfo();
  void previousInfo();

  int currentDetailView() const { return currentDetailView_; }
  int detailViewCount() const { return int(detailViews_.size()); }
  QWidget* detailView(int index) const { return detailViews_.value(index); }
  bool isAnimating() const { return isAnimating_; }
  bool internalCanRight() const { return internalCanRight_; }
  QToolButton* nextInfoButton() const { return nextInfoButton_; }
  QToolButton* prevInfoButton() const { return prevInfoButton_; }
  // What detail view `index` shows.
  QVSTourArt::Picture detailPicture(int index) const { return details_.value(index).picture; }
  QString detailCaption(int index) const { return details_.value(index).caption; }
  QWidget* moreInfoContView() const { return moreInfoContView_; }
  // The heading, the lines and the caption of the detail view shown.
  QString readerText() const override;

 protected:
  // What the page shows: its name, the lines of text that fade in one after
  // another (may be none), and the detail views: each a picture of what its
  // caption says, with the caption below it.
  struct Detail {
    QVSTourArt::Picture picture;
    QString caption;
  };
  struct Content {
    QString objectName;
    QString heading;
    QStringList lines;
    QList<Detail> details;
  };
  virtual Content content() const = 0;
  QWidget* loadView() override;
  void showFinalState() override;

  QList<QLabel*> lines_;

 private:
  void openingEnded();
  void fadeButton(QToolButton* button, bool show);

  QList<QPointer<QWidget>> detailViews_;
  QList<Detail> details_;
  QString heading_;
  QWidget* detailHolder_ = nullptr;
  QWidget* moreInfoContView_ = nullptr;
  QToolButton* nextInfoButton_ = nullptr;
  QToolButton* prevInfoButton_ = nullptr;
  int currentDetailView_ = 0;
  bool internalCanRight_ = false;
  bool isAnimating_ = false;
};
