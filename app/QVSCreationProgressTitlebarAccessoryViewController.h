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
  // The stage told to a reader: the description of Stop, where the keyboard is.
  void tellStage(const QString& stage);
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
  QPointer<QWidget> before_;  // had the keyboard before the run
};
