#pragma once
// The creation progress accessory: while a movie is being created it sits in
// the main window's accessory strip and shows a picture of the current step,
// its title, a progress bar, the time left and a cancel button. The cancel
// button opens a small popover whose one button confirms the cancel; the
// confirmation sets `cancelled`, which the creation controller watches.
//
// Its presence as the window's first accessory is the application's busy
// state (the controller tells accessories apart by class name).
//
// Threads: main thread only. Ownership: the creation controller owns the
// accessory; the accessory owns its popover.
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include "platform/ui/popover.h"
#include "platform/ui/touch_bar.h"
#include "platform/ui/titlebar_accessory_view_controller.h"

class QLabel;
class QToolButton;
namespace platform::ui {
class AnimatedProgressBar;
}

class QVSCreationProgressTitlebarAccessoryViewController : public platform::ui::TitlebarAccessoryViewController,
                                                           public platform::ui::PopoverDelegate {
  Q_OBJECT
 public:
  explicit QVSCreationProgressTitlebarAccessoryViewController(QWidget* parent = nullptr);
  ~QVSCreationProgressTitlebarAccessoryViewController() override;

  // Shows one state. Determinate with a total above 0 fills the bar to
  // progress/total; a total of 0 (or less, or not a number) shows an empty
  // bar. timeRemaining: -1 the calculating text, 1 second or more the
  // remaining-time text, anything else (also NaN and infinities) nothing.
  void updateWithTitle(const QString& title, const QPixmap& image, bool progressBarDeterminate, double progress,
                       double ofTotal, double timeRemainingInterval);

  // The time text for a number of seconds (see updateWithTitle). Pure: safe
  // from any thread.
  static QString timeRemainingText(double seconds);
  // "1 hour, 2 minutes, 5 seconds": whole hours, minutes and seconds, units
  // of zero left out, seconds rounded to the nearest. Pure.
  static QString fullDurationText(double seconds);

  bool cancelled() const { return cancelled_; }
  void setCancelled(bool cancelled);

  // Outlets (tests, screenshots).
  QLabel* imageView() const { return imageView_; }
  QLabel* titleField() const { return titleField_; }
  QLabel* estimatedDurationField() const { return estimatedDurationField_; }
  platform::ui::AnimatedProgressBar* progInd() const { return progInd_; }
  QToolButton* cancelButton() const { return cancelButton_; }
  platform::ui::Popover* pop() const { return pop_; }

  // Escape in the window: opens the cancel popover, as the stop button does.
  bool cancelOperation() override;

  // PopoverDelegate: the user closed the popover by clicking elsewhere.
  void popoverDidClose(platform::ui::Popover* popover) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // Its deletion waits while a reader has stages left to hear.
  bool event(QEvent* event) override;

 public slots:
  // Opens the cancel popover, once.
  void showCancelPopup();
  // The popover's confirmation: closes it and sets cancelled.
  void popupCancelCreation();
  // Closes the popover, if any, without further effect.
  void closeDown();

 signals:
  void cancelledChanged(bool cancelled);

 private:
  void closePopover();
  // The stage told to a reader: the description of Stop, where the keyboard
  // is. The bus carries only that the description changed, and a reader
  // reads it when it gets to the change: a stage shorter than that would be
  // gone by then. So while a reader follows the run on Stop (it read Stop's
  // description with the keyboard there), each stage the run reaches is told
  // once, in order: a stage told is held until it was read, the next told
  // then; the run's end keeps the accessory until the stages left were read
  // too (kStagesAwaitedMs at most). Otherwise the latest is told at once.
  void tellStage(const QString& stage);
  void tellNextStage();
  // Stop's description was read (by a reader, or anything on the bus).
  void stageRead(const QString& description);
  bool readerFollows() const;
  void letGo();
  // The keyboard back to the control that had it before the run (in its
  // window, made active), the question to stop closed.
  bool canHandKeyboardBack() const;
  void handKeyboardBack();

  QLabel* imageView_;
  QLabel* titleField_;
  QLabel* estimatedDurationField_;
  platform::ui::AnimatedProgressBar* progInd_;
  QToolButton* cancelButton_;
  platform::ui::Popover* pop_ = nullptr;
  bool cancelled_ = false;
  bool closedThisEvent_ = false;  // the popover closed during the event being handled
  bool suppressClick_ = false;
  bool tookKeyboard_ = false;
  QStringList stagesToTell_;     // reached, not yet told, in order
  bool stageUnread_ = false;     // told to a reader that follows, not read since
  bool followed_ = false;        // a reader read Stop with the keyboard there
  bool ending_ = false;          // the run has ended (closeDown)
  bool deletionAwaited_ = false;  // put off until the stages left are heard
  bool lettingGo_ = false;
  QPointer<QWidget> before_;  // had the keyboard before the run
};
