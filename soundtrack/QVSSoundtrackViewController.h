#pragma once
// The content of the main window's soundtrack popover: one soundtrack of the
// current project at a time (cover, title, artist, album, length), next and
// previous with a vertical slide, add, loop, remove (one, or all with Alt),
// the edit view slid in for the soundtrack's selected range, and the popover's
// touch bar (items follow the number of soundtracks; editing tools while the
// edit view is open).
//
// Every change is written into QVSCurrentDocument at once and reported to the
// delegate (the main window's controller). The index of the shown soundtrack
// is process-wide: a popover opened later starts where the last one was. It is
// brought back into the project's list wherever it is used.
//
// Titles, covers and lengths are read on a worker thread; each answer is
// tagged with its soundtrack and only fills the view while that soundtrack is
// still the one shown. A soundtrack whose file cannot be opened shows a
// "file missing" state and cannot be edited.
//
// Main thread only.
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/delegates/QVSSoundtrackViewControllerDelegate.h"
#include "model/QVSSoundtrack.h"
#include "model/QVSSoundtrackSelection.h"
#include "platform/ui/scrubber.h"
#include "platform/ui/touch_bar.h"
#include "soundtrack/QVSSoundtrackEditViewController.h"
#include "soundtrack/QVSSoundtrackReorderViewController.h"

class QLabel;
class QPushButton;
class QToolButton;
namespace platform::ui {
class Popover;
}
class QVSSoundtrackSongInfoView;

class QVSSoundtrackViewController : public QWidget,
                                    public platform::ui::TouchBarDelegate,
                                    public platform::ui::ScrubberDataSource,
                                    public platform::ui::ScrubberDelegate,
                                    private QVSSoundtrackEditDelegate,
                                    private QVSSoundtrackReorderDelegate {
  Q_OBJECT
 public:
  // What the worker thread found out about a soundtrack's file.
  struct SongInfo {
    bool loaded = false;   // false while the answer is outstanding
    bool missing = false;  // the file cannot be used: no asset
    bool gone = false;     // ... because it is no longer there (else it holds no playable sound)
    int round = 0;         // the popover opening it was read for
    media::AudioAssetPtr asset;
    QString title, artist, album;
    QImage cover;
    double duration = 0;  // NaN when unknown
  };

  // Touch-bar identifiers.
  static const QString kDoneItem, kAddItem, kLoopItem, kEditItem, kScrubberItem, kReorderDoneItem, kEditDoneItem,
      kEditCancelItem, kPlayPauseItem, kClearSelectionItem, kTrimBeginningItem, kTrimEndItem, kZoomInItem;
  // The popover's size while the song view is shown, and the edit view's.
  static constexpr QSize kSongViewSize{466, 201};
  static constexpr QSize kEditViewSize = QVSSoundtrackEditViewController::kViewSize;
  static constexpr double kSlideDuration = 0.4;

  QVSSoundtrackViewController(platform::ui::Popover* popover, QVSSoundtrackViewControllerDelegate* delegate,
                              QWidget* parent = nullptr);
  ~QVSSoundtrackViewController() override;

  // While this answers true (a movie is being made from the project), every
  // command that would change the project beeps instead: loop, add, remove,
  // edit and Save, reorder. Showing and stepping through songs go on.
  void setBusyCheck(std::function<bool()> isBusy) { isBusy_ = std::move(isBusy); }

  // The shared touch bar of the popover (made on the first request, with the
  // requesting controller as its delegate; dropped with any controller).
  platform::ui::TouchBar* popoverTouchBar();
  // The popover may close only while this is false.
  bool isEditing() const { return editing_; }

  // The process-wide index as stored (it may lie past the list).
  static int currentSoundtrackIndex() { return sCurrentIndex; }
  static void setCurrentSoundtrackIndex(int index) { sCurrentIndex = index < 0 ? 0 : index; }
  static bool isAnimatingSoundtrackChange() { return sAnimating; }
  // The index brought into the current project's list (0 when past its end),
  // or -1 without soundtracks. Stores the corrected index.
  static int clampedSoundtrackIndex();

  void updateView();
  void updateSoundtrackView();
  // The project's soundtrack list changed from outside (an import): the view,
  // an open edit view and the touch bar follow it.
  void soundtracksChanged();

  void switchToSoundtrackAtIndex(int index);
  void switchToNextSoundtrack();
  void switchToPreviousSoundtrack();
  void toggleLoop(bool on);
  void selectSoundtracks();
  // False (and nothing happens) without a soundtrack whose file opens.
  bool editSoundtrack();
  // Removes the current soundtrack, or all of them with removeAll (Alt held,
  // or the main window's "remove all" command) or when there is only one.
  void deleteCurrentSoundtrack(bool removeAll = false);
  // Replaces the song view by the reorder table (two soundtracks or more);
  // Done in the table brings it back. Both ways cross-fade still images.
  void changeOrder();
  // The duration of each reorder cross-fade, seconds.
  static constexpr double kReorderFadeDuration = 5.0 / 28.0;

  QString formattedStringForTimeInterval(double seconds, const QVSSoundtrackSelection& selection) const;

  // The shown soundtrack (null without one), what is known of a file, and
  // the parts tests and the main window look at.
  QVSSoundtrackPtr currentSoundtrack() const { return current_; }
  static SongInfo cachedInfo(const QString& path);
  // A song's title as a reader is told it went: from its tags, else its file's name.
  static QString removedTitle(const QVSSoundtrackPtr& soundtrack);
  bool isShowingFileMissing() const;
  bool isShowingNoSoundtrackView() const;
  QLabel* titleField() const;
  QLabel* durationField() const;
  QPushButton* loopButton() const { return loopButton_; }
  QToolButton* nextButton() const { return nextButton_; }
  QToolButton* previousButton() const { return previousButton_; }
  QPushButton* orderButton() const { return orderButton_; }
  QPushButton* editButton() const { return editButton_; }
  QPushButton* deleteButton() const { return deleteButton_; }
  QVSSoundtrackEditViewController* editController() const { return editCtr_; }
  QVSSoundtrackReorderViewController* reorderController() const { return reorderCtr_; }
  // The still image of the song view kept while the reorder table is shown.
  static QImage savedPopoverSnapshot() { return sSavedSnapshot; }
  platform::ui::Scrubber* scrubber() const { return scrubber_; }

  // TouchBarDelegate
  platform::ui::TouchBarItem* makeItemForIdentifier(platform::ui::TouchBar* bar, const QString& identifier) override;
  // ScrubberDataSource / ScrubberDelegate
  int numberOfItemsForScrubber(platform::ui::Scrubber* scrubber) override;
  QWidget* scrubberViewForItemAtIndex(platform::ui::Scrubber* scrubber, int index) override;
  void scrubberDidSelectItemAtIndex(platform::ui::Scrubber* scrubber, int index) override;

 signals:
  // A worker answer was shown (tests wait for it).
  void songInfoLoaded(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Gives `add` the keyboard when `focus` (the window's) is in the view that
  // is `leaving`.
  void keepKeyboardOnAdd(QWidget* focus, QWidget* leaving, QPushButton* add);
  bool implements(QVSSoundtrackEditDelegate::Method method) const override;
  void soundtrackEditViewControllerCompletedWithSelection(QVSSoundtrackEditViewController* controller,
                                                          const QVSSoundtrackSelection& selection) override;
  void soundtrackEditViewControllerChangedSelection(QVSSoundtrackEditViewController* controller,
                                                    const QVSSoundtrackSelection& selection) override;

  QVSSoundtrackViewControllerDelegate* delegate() const;
  // True, after a beep, while the project must not change.
  bool refusedWhileBusy() const;
  // Gives the waveform of the open editor the keyboard again (after a strip
  // button in the main window took it).
  void keepKeyboardInEditor();
  void tellEdited();
  void buildViews();
  void enableDisableButtons();
  void setDefaultTouchBarItems();
  void reloadScrubber();
  // Fills an info view with what is known of the soundtrack, asking the
  // worker for the rest.
  void fillInfo(QVSSoundtrackSongInfoView* view, const QVSSoundtrackPtr& soundtrack);
  void requestInfo(const QVSSoundtrackPtr& soundtrack);
  void infoArrived(const QVSSoundtrackPtr& soundtrack, const SongInfo& info);
  QString durationText(const QVSSoundtrackPtr& soundtrack) const;
  // What a reader hears of a song: title, artist and length.
  QString songText(const QVSSoundtrackPtr& soundtrack) const;
  // The shown song, told through the song view's controls.
  void describeShownSong();
  int positionOfCurrent() const;
  void endEditing(const QVSSoundtrackSelection* store);
  void soundtrackReorderViewControllerIsDoneWithSongs(QVSSoundtrackReorderViewController* controller,
                                                      QList<QVSSoundtrackPtr>& songs) override;
  // A still image of a view, laid on top of this view's children.
  QWidget* addSnapshotView(const QImage& image, const QRect& geometry, double alpha);
  void setPopoverSize(const QSize& size);

  static int sCurrentIndex;
  static bool sAnimating;
  static QPointer<platform::ui::TouchBar> sTouchBar;
  static QImage sSavedSnapshot;

  QPointer<platform::ui::Popover> popover_;
  QVSSoundtrackViewControllerDelegate* delegate_ = nullptr;
  QPointer<QObject> delegateObject_;  // the delegate's QObject, when it is one
  bool delegateIsObject_ = false;
  bool editing_ = false;
  // Which items the touch bar shows: the count-based ones, the editing tools
  // or the reorder table's Done.
  enum class BarMode { Count, Edit, Reorder } barMode_ = BarMode::Count;
  QVSSoundtrackPtr current_;
  QVSSoundtrackPtr edited_;

  QWidget* noSoundtrackView_ = nullptr;
  QWidget* soundtrackView_ = nullptr;
  QWidget* songInfoContainer_ = nullptr;
  QVSSoundtrackSongInfoView* firstSongInfoView_ = nullptr;
  QPointer<QVSSoundtrackSongInfoView> secondSongInfoView_;
  QWidget* outsideFadeContainer_ = nullptr;
  QWidget* insideFadeContainer_ = nullptr;
  QPushButton* loopButton_ = nullptr;
  QToolButton* nextButton_ = nullptr;
  QToolButton* previousButton_ = nullptr;
  QPushButton* orderButton_ = nullptr;
  QPushButton* editButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* noSoundtrackAddButton_ = nullptr;
  QPointer<QVSSoundtrackEditViewController> editCtr_;
  QPointer<QVSSoundtrackReorderViewController> reorderCtr_;
  QPointer<platform::ui::Scrubber> scrubber_;
  QPointer<platform::ui::TouchBarButton> tbLoop_;
  std::function<bool()> isBusy_;
};
