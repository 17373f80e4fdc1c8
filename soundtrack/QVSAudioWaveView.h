#pragma once
// The view in which the user picks the part of a soundtrack that plays: the
// waveform of one audio asset over a visible time range, two selection
// markers, a playback marker with time labels, playback through an
// AudioPlayer, a context menu, keys, nested zoom with its own undo history.
//
// Coordinates follow the waveform rules: x = 0 is the start of the visible
// range (baseSelection), x = width() its end, durationPerPixel seconds per
// point; markers only use x.
//
// Main thread only. Waveform pictures are drawn on the thread pool by
// QVSAudioWaveImage and arrive queued on this view, so a view that goes away
// first drops them.
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "model/QVSSoundtrackSelection.h"
#include "platform/core/error.h"
#include "platform/media/audio_asset.h"
#include "platform/media/audio_player.h"
#include "platform/media/time_range.h"
#include "soundtrack/QVSAudioWaveViewDelegate.h"
#include "soundtrack/QVSAudioWaveViewMarker.h"
#include "soundtrack/QVSAudioWaveViewUndoHistory.h"

class QMenu;
class QPushButton;
class QVSMarkerAttachmentAnimation;
class QVSSetSelectionAnimation;

class QVSAudioWaveView : public QWidget {
  Q_OBJECT
 public:
  using PlayerFactory = std::function<std::unique_ptr<media::AudioPlayer>(const media::AudioAssetPtr&)>;
  using TrimCompletion = std::function<void(const media::AudioAssetPtr& asset, const platform::Error& error)>;

  explicit QVSAudioWaveView(QWidget* parent = nullptr);
  ~QVSAudioWaveView() override;

  QVSAudioWaveViewDelegate* delegate() const { return delegate_; }
  void setDelegate(QVSAudioWaveViewDelegate* delegate);

  media::AudioAssetPtr asset() const { return asset_; }
  // A new asset drops the picture and the border; a null asset also forgets
  // the duration. Player, markers and visible range stay until the next load.
  void setAsset(const media::AudioAssetPtr& asset);

  // How players are made (tests give a fake); the default is the real player.
  void setPlayerFactory(PlayerFactory factory) { playerFactory_ = std::move(factory); }
  media::AudioPlayer* player() const { return player_.get(); }

  // Loads the waveform of the whole asset, a new player and new markers. The
  // completion runs once, queued, after a successful load; never after a
  // failure, nor while another load runs.
  void loadWaveWithCompletionHandler(std::function<void()> completion = {});
  bool isLoading() const { return isLoading_; }
  // A waveform is shown (loaded, not reset by a new asset).
  bool hasWaveImage() const { return !waveImage_.isNull(); }

  // The visible range.
  QVSSoundtrackSelection baseSelection() const { return baseSelection_; }
  double durationPerPixel() const { return durationPerPixel_; }

  // Between the two selection markers: None when they stand together,
  // WholeTrack when they span the whole unzoomed track (an end up to 0.01 s
  // short of the asset's duration counts as its end).
  QVSSoundtrackSelection currentSelection() const;
  // Where the selection is headed: where a running slide of the markers
  // ends, else the current selection.
  QVSSoundtrackSelection selectionHeadedFor() const;
  // Ends a running slide at once where it was headed (reported as each of
  // its steps is).
  void finishSelectionSlide();
  // What a screen reader hears of a selection: where it starts and how long
  // it is (or that there is none, or that it is the whole song). The view
  // carries it as its accessible description, set once per change of where
  // the selection is headed (once per key or command, at the end of a drag),
  // never per frame of a slide.
  QString selectionDescription(const QVSSoundtrackSelection& selection) const;
  // Tells a screen reader text through the view's accessible description,
  // the way the selection is told: at once, and again when it is the same
  // (a key refused twice is told twice).
  void tellReader(const QString& text);
  // What a screen reader hears of the playback marker: its place, as its
  // label shows it.
  QString playbackDescription(double seconds) const;
  // Places the selection markers; values out of range are refused.
  void setSelection(const QVSSoundtrackSelection& selection, bool animate);
  void setPlaybackMarkerPosition(double seconds);
  void trimAssetWithSelection(const QVSSoundtrackSelection& selection, TrimCompletion completion);

  // Plays or pauses; with Shift held and a selection, plays the selection.
  void togglePlayback();
  void togglePlaybackWithModifiers(Qt::KeyboardModifiers modifiers);

  double timeIntervalAtPoint(QPointF p) const;
  // The same; NaN without an asset.
  double timeAtPoint(QPointF p) const;
  QPointF pointAtTime(double seconds) const;
  QSizeF sizeForWaveFormImage() const;
  // Background, selection band and the coloured waveform for markers at a and b.
  QImage _waveImageWithSelectionStartPoint(QPointF a, QPointF b) const;

  // Commands (context menu, keys, the popover's strip).
  void selectAll();
  void clearSelection();
  void trimBeginningOfSelectionToPlaybackPosition();
  void trimEndOfSelectionToPlaybackPosition();
  void zoomIntoSelection();
  void trimSelection();
  void moveLeft(Qt::KeyboardModifiers modifiers, bool isRepeat = false);
  void moveRight(Qt::KeyboardModifiers modifiers, bool isRepeat = false);
  void moveUp(Qt::KeyboardModifiers modifiers, bool isRepeat = false);
  void moveDown(Qt::KeyboardModifiers modifiers, bool isRepeat = false);
  void undo() { undoHistory_.undo(); }
  void redo() { undoHistory_.redo(); }
  const QVSAudioWaveViewUndoHistory& undoHistory() const { return undoHistory_; }
  bool isZooming() const { return zoomInFlight_; }

  // The context menu for the current state; null without a waveform. The
  // caller owns it.
  QMenu* menuForEvent();

  bool allowsTrimming = false;
  QColor backgroundColor = Qt::black;
  QColor selectedBackgroundColor = Qt::darkGray;
  QColor waveColor = Qt::darkGray;
  QColor selectedWaveColor = Qt::lightGray;
  QColor markerColor = Qt::white;
  QColor playbackMarkerColor = Qt::white;

  QVSAudioWaveViewMarker* playbackMarker() const { return playbackMarker_.get(); }
  QVSAudioWaveViewMarker* selectionStartMarker() const { return startMarker_.get(); }
  QVSAudioWaveViewMarker* selectionEndMarker() const { return endMarker_.get(); }
  bool isSelectionPlayback() const { return isSelectionPlayback_; }
  bool showsBorder() const { return showsBorder_; }
  bool isSkimming() const { return skimmingIsRunning_; }

  // Start, end and playback marker (none before the first load).
  QList<QVSAudioWaveViewMarker*> markers() const;
  // For the animations.
  bool ownsMarker(const QVSAudioWaveViewMarker* marker) const;
  void selectionAnimationStep();

  // Scroll skimming: the playback marker moves delta / kSkimDivisor points per
  // step of kSkimStepMs while a scroll gesture lasts.
  static constexpr double kSkimDivisor = 15.0;
  static constexpr int kSkimStepMs = 100;
  // Without an end phase, skimming stops this long after the last scroll event.
  static constexpr int kSkimIdleMs = 150;

 signals:
  // Refused commands beep; tests and hosts can listen.
  void beeped();
  // Every load ends with one of these (also a failed one).
  void loadFinished(bool ok);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  enum class Label { Playback, Selection };

  void beep();
  void failLoad();
  void finishLoad(const QImage& image, std::function<void()> completion);
  void installPlayer();
  void dropPlayer();
  void playerTicked(media::AudioPlayer* player, double t);
  void recompose();
  // Tells the delegate the selection between the markers.
  void reportSelection();
  // Puts the description of where the selection is headed on the view, when
  // it changed (each change is one event for a screen reader).
  void describeSelection();
  // Tells a reader where the playback marker stands after a key moved it
  // (playback moving it is told by nothing: it would talk over the song).
  void describePlaybackMarker(double seconds);
  void stopAnimations();
  void clearDelegateViews();
  void showNoAssetState();
  void _open();
  QPointF eventPoint(const QPointF& qtPosition) const;
  QString selectionText(const QVSSoundtrackSelection& s) const;
  void registerUndoSelection(const QVSSoundtrackSelection& before);
  void _undoSetSelection(const QString& text);
  void _undoSetBaseSelection(const QString& text);
  void applyVisibleRange(const QVSSoundtrackSelection& range, const QImage& image);
  void requestPicture(const media::TimeRange& range, std::function<void(const QImage&)> done);
  void refreshPictureAfterResize();

  // Pointer gestures and labels.
  void mouseMovedMarker(QVSAudioWaveViewMarker* m, QPointF p);
  void _setPosition(QPointF p, QVSAudioWaveViewMarker* m, bool showsAttachment, bool hidesAttachment);
  // Slides both selection markers to new places; one slide at a time: a new
  // one takes over from where the running one has got to.
  void animateSelectionTo(QPointF start, QPointF end);
  // Where a selection marker is headed: the end of the running slide, else
  // where it is. Key presses quicker than a slide add up from there.
  QPointF destinationOf(const QVSAudioWaveViewMarker* m) const;
  // The selection between markers at these places (as currentSelection()).
  QVSSoundtrackSelection selectionBetween(QPointF start, QPointF end) const;
  void fadeLabel(QVSAudioWaveViewMarker* m, bool in, bool store);
  QPointer<QVSMarkerAttachmentAnimation>& storedFade(QVSAudioWaveViewMarker* m);
  void hideLabelsAfterGesture(int delayMs);
  void skim();
  void stopSkimming();

  QVSAudioWaveViewDelegate* delegate_ = nullptr;
  bool delegateImplements(QVSAudioWaveViewDelegate::Method m) const {
    return delegate_ && delegate_->implements(m);
  }

  media::AudioAssetPtr asset_;
  PlayerFactory playerFactory_;
  std::unique_ptr<media::AudioPlayer> player_;
  int playerObserver_ = 0;
  QMetaObject::Connection playerRate_;

  QVSSoundtrackSelection baseSelection_ = QVSSoundtrackSelectionNone;
  double assetDurationInSeconds_ = 0;
  double durationPerPixel_ = 0;
  // The width durationPerPixel_ was worked out for.
  double layoutWidth_ = 0;
  QImage originalWaveImage_;
  QImage waveImage_;
  bool isLoading_ = false;
  quint64 loadGeneration_ = 0;
  // The picture size the running load asked for.
  QSizeF requestedSize_;
  QPointer<QWidget> noAssetView_, loadingWaveView_;
  QPointer<QPushButton> openButton_;
  bool showsBorder_ = false;
  QTimer resizePicture_;

  std::unique_ptr<QVSAudioWaveViewPlaybackMarker> playbackMarker_;
  std::unique_ptr<QVSAudioWaveViewSelectionMarker> startMarker_, endMarker_;
  QPointF selectionStartPoint_;
  bool wantsStartMarkerDrag_ = false, wantsEndMarkerDrag_ = false, wantsPlaybackMarkerDrag_ = false;
  bool gestureActive_ = false;
  bool doubleClickPending_ = false;
  bool wasPlayingBeforeMouseDown_ = false;
  QVSSoundtrackSelection undoPreMouseDownSelection_ = QVSSoundtrackSelectionNone;
  bool isSelectionPlayback_ = false;
  QPointer<QVSMarkerAttachmentAnimation> leftFade_, rightFade_;
  QPointer<QVSSetSelectionAnimation> selectionSlide_;

  double skimmingDelta_ = 0;
  bool skimmingIsRunning_ = false;
  QTimer skimIdle_;

  QVSAudioWaveViewUndoHistory undoHistory_;
  bool zoomInFlight_ = false;
  qint64 lastUndoLabelStamp_ = 0;
};
