#pragma once
// The import progress accessory: a row at the top of the main window that
// shows what an import (or a colour sort) is doing: a preview of the current
// item, the step's text, a progress bar, and a cancel button whose popover
// asks for confirmation. While it is the window's first accessory the
// application is busy, and the main window recognises an import by this
// class.
//
//   auto* progress = new QVSProgressTitlebarAccessoryViewController;
//   strip->addAccessory(progress);
//   progress->setImportingURL(path, text, {}, 3, 10, true);
//   ... worker threads poll progress->cancelFlag() ...
//   progress->closeDown();
//   strip->removeAccessory(progress);
//   progress->deleteLater();
//
// Threads: main thread only, except the cancel flag: cancelFlag() hands out
// a shared flag that background work may read at any time (and keep beyond
// the accessory's life). It only ever turns true.
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>

#include "platform/ui/popover.h"
#include "platform/ui/touch_bar.h"  // popover.h keeps a QPointer to it
#include "platform/ui/titlebar_accessory_view_controller.h"

class QLabel;
class QToolButton;
namespace platform::ui {
class AnimatedProgressBar;
}

class QVSProgressTitlebarAccessoryViewController : public platform::ui::TitlebarAccessoryViewController,
                                                   public platform::ui::PopoverDelegate {
  Q_OBJECT

 public:
  explicit QVSProgressTitlebarAccessoryViewController(QWidget* parent = nullptr);
  ~QVSProgressTitlebarAccessoryViewController() override;

  // Shows one step. index and total both -1: the bar turns indeterminate;
  // otherwise it runs from 0 to total and shows index, animated when asked.
  // The preview is a thumbnail of imageURL (else of url) no larger than the
  // image view, read off the main thread; until it arrives, and when the file
  // is no image, the icon of the file's type; with neither address the icon
  // of JPEG files.
  void setImportingURL(const QString& url, const QString& string, const QString& imageURL, qint64 index,
                       qint64 total, bool animate);

  bool cancelled() const { return cancelled_->load(); }
  std::shared_ptr<std::atomic<bool>> cancelFlag() const { return cancelled_; }

  // What the cancel button's tip and its popover's button say (the import's
  // "Stop Import" until set).
  void setCancelTitle(const QString& title);
  // The cancel button: opens the confirmation popover under it, unless one
  // is open already.
  void showCancelPopup(QWidget* sender);
  // Closes an open popover without setting cancelled; sent before the
  // accessory leaves the window.
  void closeDown();

  // PopoverDelegate: a popover closed any other way is only forgotten.
  void popoverDidClose(platform::ui::Popover* popover) override;

  // Parts, for tests and screenshots.
  QLabel* importTextField() const { return importTextField_; }
  platform::ui::AnimatedProgressBar* progInd() const { return progInd_; }
  QLabel* imageView() const { return imageView_; }
  QToolButton* cancelButton() const { return cancelButton_; }
  platform::ui::Popover* pop() const { return pop_; }
  // True while a preview is being read in the background or waits for it.
  bool isLoadingPreview() const { return readingPreview_ || hasPendingPreview_; }

 public slots:
  // The popover's confirmation (its button calls it): closes the popover
  // and sets cancelled.
  void popupCancelCreation();

 signals:
  // A preview (thumbnail or icon) was put in the image view.
  void previewShown();

 private:
  void changeEvent(QEvent* event) override;
  void showIcon(const QString& typeIdentifier, const QString& extension);
  void updateCancelIcon();
  void readNextPreview();

  QLabel* imageView_ = nullptr;
  QLabel* importTextField_ = nullptr;
  platform::ui::AnimatedProgressBar* progInd_ = nullptr;
  QToolButton* cancelButton_ = nullptr;
  QPointer<platform::ui::Popover> pop_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  // Previews are read one at a time: while one is read, only the newest
  // step's picture waits (older ones are dropped), and a preview is shown
  // only when it is newer than the one in view.
  quint64 previewGeneration_ = 0;
  quint64 shownGeneration_ = 0;
  bool readingPreview_ = false;
  bool hasPendingPreview_ = false;
  QString pendingPicture_;
  quint64 pendingGeneration_ = 0;
  QString cancelTitle_;
};
