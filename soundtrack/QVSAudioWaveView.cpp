// The waveform view: set-up, loading, the coordinate and selection rules,
// the composed picture, drawing and playback. Pointer handling is in
// QVSAudioWaveView+Mouse.cpp, commands (menu, keys, zoom, undo, trim) in
// QVSAudioWaveView+Commands.cpp.
#include "soundtrack/QVSAudioWaveView.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <cmath>

#include "model/QVSAudioWaveImage.h"
#include "platform/log/log.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/types/type_identifier.h"
#include "platform/ui/window_accessibility.h"
#include "soundtrack/QVSAudioWaveViewAnimations.h"
#include "soundtrack/QVSAudioWaveViewMarker.h"

namespace {

// Name of the string table that every localized text of this view is looked up in.
const QString kTable = QStringLiteral("QVSAudioWaveStrings");
// The waveform picture leaves this much room for the labels.
constexpr double kPictureInset = 35;
// Delay between a successful load and the rounded border appearing. The queued check in finishLoad
// drops it if another load or asset came in first.
constexpr int kBorderDelayMs = 600;
// Used for both the clip path and the drawn border in paintEvent, so the two curves match.
constexpr double kCornerRadius = 7.5;

// Used both to draw the loading and no-asset messages and to measure the message's height in
// paintEvent.
QFont messageFont() { return QApplication::font(); }

}  // namespace

// Both timers are single-shot. resizePicture_ is restarted by each resize, so only the last size
// of a burst asks for a new picture. skimIdle_ ends skimming once scroll events stop. The no-asset
// state is queued, so it runs from the event loop after code that follows the constructor, such as
// setDelegate.
QVSAudioWaveView::QVSAudioWaveView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // A pane for screen readers, not a client area they pass over (before
  // anything asks for its interface).
  platform::ui::installWindowAccessibility();
  setAccessibleName(platform::localizedString(QStringLiteral("SoundtrackWaveformName")));
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  resizePicture_.setSingleShot(true);
  resizePicture_.setInterval(150);
  connect(&resizePicture_, &QTimer::timeout, this, [this] { refreshPictureAfterResize(); });
  skimIdle_.setSingleShot(true);
  skimIdle_.setInterval(kSkimIdleMs);
  connect(&skimIdle_, &QTimer::timeout, this, [this] { stopSkimming(); });
  QTimer::singleShot(0, this, [this] { showNoAssetState(); });
}

// Animations stop first. Then the player is paused and its observers are removed, so no step or
// tick runs against the view during destruction.
QVSAudioWaveView::~QVSAudioWaveView() {
  stopAnimations();
  dropPlayer();
}

void QVSAudioWaveView::setDelegate(QVSAudioWaveViewDelegate* delegate) { delegate_ = delegate; }

// Every refused command goes through here, so listeners of beeped() see the same events the user
// hears.
void QVSAudioWaveView::beep() {
  platform::beep();
  emit beeped();
}

// --- Asset and loading ------------------------------------------------------

void QVSAudioWaveView::setAsset(const media::AudioAssetPtr& asset) {
  asset_ = asset;
  // For a non-null asset the old duration is kept until finishLoad stores the new one.
  // trimAssetWithSelection reads it for a whole-track selection.
  if (!asset) assetDurationInSeconds_ = 0;
  // A load still running belongs to the old asset: its picture is dropped.
  ++loadGeneration_;
  // Clearing the flag lets a new load start at once. Dropping the picture makes showNoAssetState
  // and paintEvent treat the view as empty.
  isLoading_ = false;
  zoomInFlight_ = false;
  waveImage_ = QImage();
  showsBorder_ = false;
  update();
  showNoAssetState();
}

void QVSAudioWaveView::loadWaveWithCompletionHandler(std::function<void()> completion) {
  // A second call while a load runs is ignored, and its completion is never run.
  if (isLoading_) return;
  if (!asset_) {
    QVS_LOG(QStringLiteral("asset can't be nil"));
    return;
  }
  isLoading_ = true;
  // Bumping the generation invalidates any queued failure, picture or resize request of an earlier
  // load.
  ++loadGeneration_;
  zoomInFlight_ = false;
  // The visible range stays None until finishLoad sets it to the whole track.
  baseSelection_ = QVSSoundtrackSelectionNone;
  // Steps of another asset's history mean nothing here.
  undoHistory_.clear();
  // Any delegate view of an earlier state is removed before the loading view is asked for.
  clearDelegateViews();
  if (delegateImplements(QVSAudioWaveViewDelegate::Method::ViewForState)) {
    if (QWidget* v = delegate_->audioWaveViewViewForState(this, QVSAudioWaveViewDelegate::Loading)) {
      loadingWaveView_ = v;
      v->setParent(this);
      // The delegate's view covers the whole view; resizeEvent keeps it that way.
      v->setGeometry(rect());
      v->show();
    }
  }
  update();

  const QSizeF size = sizeForWaveFormImage();
  const double duration = asset_->duration();
  // The picture maker never answers for a size under one point, and a track
  // without a positive duration has no time to map: both fail at once rather
  // than leave the view loading.
  if (!(size.width() >= 1 && size.height() >= 1) || !(duration > 0) || !std::isfinite(duration)) {
    QVS_LOG(QStringLiteral("no waveform for %1 (view %2x%3, duration %4)")
                .arg(asset_->path())
                .arg(size.width())
                .arg(size.height())
                .arg(duration));
    // The failure is queued like a real result, so loadFinished(false) is never emitted inside the
    // caller's call. The generation check drops it if another load or setAsset came first.
    QTimer::singleShot(0, this, [this, generation = loadGeneration_] {
      if (generation == loadGeneration_) failLoad();
    });
    return;
  }
  const quint64 generation = loadGeneration_;
  // Kept so that finishLoad can tell whether the view changed size while the picture was being
  // made.
  requestedSize_ = size;
  QVSAudioWaveImage::loadWaveFormImageAsynchronouslyOfSize(
      asset_, size, this, [this, generation, completion](const QImage& image, const platform::Error& error) {
        // A result of a superseded load changes nothing: no state, no completion, no signal.
        if (generation != loadGeneration_) return;
        // A null image counts as a failure even when no error is set; only a set error is logged.
        if (image.isNull() || error.isSet()) {
          if (error.isSet()) QVS_LOG(QStringLiteral("waveform failed: %1").arg(error.text()));
          failLoad();
          return;
        }
        finishLoad(image, completion);
      });
}

void QVSAudioWaveView::failLoad() {
  isLoading_ = false;
  // A delegate's loading view stays; otherwise the no-asset state shows.
  update();
  showNoAssetState();
  // Each load that is started and not superseded ends with exactly one loadFinished, either here
  // or at the end of finishLoad.
  emit loadFinished(false);
}

void QVSAudioWaveView::finishLoad(const QImage& image, std::function<void()> completion) {
  isLoading_ = false;
  const double D = asset_ ? asset_->duration() : 0;
  // Checked again because the view may have shrunk to zero width while the picture was made, which
  // would make the scale infinite.
  if (!(D > 0) || width() < 1) {
    failLoad();
    return;
  }
  assetDurationInSeconds_ = D;
  // The visible range starts as the whole track: start 0, end D, duration D.
  baseSelection_ = {0, D, D};
  // Example: a 30 s track in a 600-point view gives 0.05 s per point, so x = 300 maps to 15 s.
  durationPerPixel_ = D / width();
  layoutWidth_ = width();

  // Running animations refer to the markers about to be replaced, so they are stopped before new
  // markers are made.
  stopAnimations();
  QColor clearWhite(Qt::white);
  clearWhite.setAlpha(0);
  // The playback marker starts at x = 0, the start of the track.
  playbackMarker_ = QVSAudioWaveViewMarker::markerForWaveView<QVSAudioWaveViewPlaybackMarker>(
      this, QPointF(0, 0), playbackMarkerColor, clearWhite);
  // Makes a player for the new asset; installPlayer drops the previous one itself.
  installPlayer();

  originalWaveImage_ = image;
  // Laid out (or resized) while the picture was being made: it is stretched
  // over the view at once, and drawn again at the view's size. A picture of
  // the old size drawn centred would show the whole track in part of the
  // view, while times are measured across all of it.
  const QSizeF size = sizeForWaveFormImage();
  const bool resized = size != requestedSize_ && size.width() >= 1 && size.height() >= 1;
  if (resized) originalWaveImage_ = image.scaled(size.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  selectionStartPoint_ = QPointF(0, 0);
  // Both selection markers start together at x = 0, which currentSelection reads as no selection.
  startMarker_ = QVSAudioWaveViewMarker::markerForWaveView<QVSAudioWaveViewSelectionMarker>(
      this, selectionStartPoint_, markerColor, clearWhite);
  endMarker_ = QVSAudioWaveViewMarker::markerForWaveView<QVSAudioWaveViewSelectionMarker>(
      this, selectionStartPoint_, markerColor, clearWhite);
  // Equal points give a first composed picture with no selected band.
  waveImage_ = _waveImageWithSelectionStartPoint(QPointF(0, 0), QPointF(0, 0));
  // The picture now stands, so the delegate's loading view and any open button go.
  clearDelegateViews();
  // After a stretch, a picture properly drawn at the new size is requested once the resize timer
  // fires.
  if (resized) resizePicture_.start();
  // The completion runs once the markers and picture are in place and before loadFinished(true),
  // so it can already read or set the selection.
  if (completion) completion();
  describeSelection();
  update();
  emit loadFinished(true);

  const quint64 generation = loadGeneration_;
  QPointer<QVSAudioWaveView> self(this);
  // The QPointer and the generation guard against the view being deleted, reset or reloaded during
  // the delay.
  QTimer::singleShot(kBorderDelayMs, this, [self, generation] {
    if (!self || generation != self->loadGeneration_ || self->waveImage_.isNull()) return;
    self->showsBorder_ = true;
    self->update();
  });
}

// Deletion is deferred to the event loop. The pointers are nulled at once, so later checks such as
// the ones in showNoAssetState see no view.
void QVSAudioWaveView::clearDelegateViews() {
  for (QPointer<QWidget>* v : {&noAssetView_, &loadingWaveView_})
    if (*v) (*v)->deleteLater(), *v = nullptr;
  if (openButton_) openButton_->deleteLater(), openButton_ = nullptr;
}

void QVSAudioWaveView::showNoAssetState() {
  // With a picture, or with a load running, only the open button is removed. Delegate views are
  // left to clearDelegateViews.
  if (!waveImage_.isNull() || isLoading_) {
    if (openButton_) openButton_->deleteLater(), openButton_ = nullptr;
    return;
  }
  // A delegate view that is already showing is kept, and no button is added over it.
  if (noAssetView_ || loadingWaveView_) return;
  if (delegateImplements(QVSAudioWaveViewDelegate::Method::ViewForState)) {
    if (QWidget* v = delegate_->audioWaveViewViewForState(this, QVSAudioWaveViewDelegate::NoAsset)) {
      noAssetView_ = v;
      v->setParent(this);
      v->setGeometry(rect());
      v->show();
      return;
    }
  }
  // The button is made once and then reused. The delegate's action is read when the button is
  // made, so a delegate set afterwards does not change what a click does.
  if (!openButton_) {
    auto* button = new QPushButton(platform::localizedString(QStringLiteral("Open..."), kTable), this);
    button->setObjectName(QStringLiteral("openButton"));
    if (delegateImplements(QVSAudioWaveViewDelegate::Method::OpenButtonAction)) {
      // The returned function is copied into the connection; if it is empty, a click does nothing.
      std::function<void()> action = delegate_->audioWaveViewOpenButtonAction(this);
      connect(button, &QPushButton::clicked, this, [action] {
        if (action) action();
      });
    } else {
      connect(button, &QPushButton::clicked, this, [this] { _open(); });
    }
    openButton_ = button;
  }
  // 82 x 32, centred, 20 points above the bottom edge.
  openButton_->setGeometry(int(width() / 2.0 - 41), int(height() - 20 - 32), 82, 32);
  openButton_->show();
}

void QVSAudioWaveView::_open() {
  QStringList patterns;
  // Gathers a "*.ext" pattern for every extension of every supported type and joins them with
  // spaces into one name filter.
  for (const QString& type : QVSAudioWaveImage::supportedAudioTypes())
    for (const QString& ext : platform::types::filenameExtensionsForType(type)) patterns << QStringLiteral("*.") + ext;
  auto* dialog = new QFileDialog(this);
  // open() shows the dialog window-modal without blocking; the dialog deletes itself when closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
    platform::Error error;
    media::AudioAssetPtr asset = media::AudioAsset::open(path, true, &error);
    // A file that cannot be opened is logged and beeped; the current asset and picture stay.
    if (!asset) {
      QVS_LOG(QStringLiteral("cannot open %1: %2").arg(path, error.text()));
      beep();
      return;
    }
    // A readable file replaces the asset and starts loading its waveform at once.
    setAsset(asset);
    loadWaveWithCompletionHandler();
  });
  dialog->open();
}

// --- Player -------------------------------------------------------------------

void QVSAudioWaveView::dropPlayer() {
  // Called by installPlayer and the destructor; without a player there is nothing to undo.
  if (!player_) return;
  // The rate connection and the time observer go before the pause, so the pause reports no Stopped
  // state to the delegate and delivers no last tick.
  disconnect(playerRate_);
  player_->removeTimeObserver(playerObserver_);
  playerObserver_ = 0;
  player_->pause();
  player_.reset();
}

void QVSAudioWaveView::installPlayer() {
  dropPlayer();
  isSelectionPlayback_ = false;
  // A factory set with setPlayerFactory takes precedence. Only the default player's failure is
  // logged; a null from a factory silently leaves the view without playback.
  if (playerFactory_) {
    player_ = playerFactory_(asset_);
  } else {
    platform::Error error;
    player_ = media::makeAudioPlayer(asset_, &error);
    if (!player_) QVS_LOG(QStringLiteral("no player: %1").arg(error.text()));
  }
  if (!player_) return;
  media::AudioPlayer* p = player_.get();
  // The raw pointer is captured so callbacks of a replaced player can be recognised. Only rates 0
  // and 1 reach the delegate; any other rate is passed over.
  playerRate_ = connect(p, &media::AudioPlayer::rateChanged, this, [this, p](double rate) {
    if (p != player_.get() || !delegateImplements(QVSAudioWaveViewDelegate::Method::ChangedPlaybackState)) return;
    if (rate == 0) delegate_->audioWaveViewChangedPlaybackState(this, QVSAudioWaveViewDelegate::Stopped);
    else if (rate == 1.0) delegate_->audioWaveViewChangedPlaybackState(this, QVSAudioWaveViewDelegate::Playing);
  });
  // Fires about every tenth of a second of playback. The id is kept so dropPlayer can remove it.
  playerObserver_ = p->addPeriodicTimeObserver(0.1, this, [this, p](double t) { playerTicked(p, t); });
}

void QVSAudioWaveView::playerTicked(media::AudioPlayer* p, double t) {
  // An old player never moves the new markers.
  if (p != player_.get() || !playbackMarker_) return;
  playbackMarker_->setPosition(pointAtTime(t));
  update();
  // The end of the visible range; playback never runs past it.
  const double visibleEnd = baseSelection_.end;
  const QVSSoundtrackSelection s = currentSelection();
  // A whole-track selection ends at the asset's duration.
  const double selectionEnd = s.isWholeTrack() ? asset_->duration() : s.end;
  QPointer<QVSAudioWaveView> self(this);
  // Ticks are about 0.1 s apart, so t can overshoot the selection's end. For example, with the end
  // at 12.0 s and a tick at 12.07 s, the player pauses and seeks back to 12.0 s before the markers
  // are set.
  if (isSelectionPlayback_ && t >= selectionEnd && !s.isNone()) {
    isSelectionPlayback_ = false;
    p->pause();
    p->seekToTime(selectionEnd, 0, 0, [self, p](bool) {
      if (!self || p != self->player_.get()) return;
      self->playbackMarker_->setPosition(self->pointAtTime(p->currentTime()));
      // The end marker goes where the sound stopped.
      self->endMarker_->setPosition(self->playbackMarker_->position());
      self->recompose();
      self->update();
    });
    return;
  }
  // Ordinary playback pauses at the end of the visible range. For example, a zoomed view ending at
  // 20 s, ticked at 20.05 s, seeks back to 20 s. The rate check keeps ticks of a paused player
  // from seeking again.
  if (t >= visibleEnd && p->rate() != 0) {
    isSelectionPlayback_ = false;
    p->pause();
    p->seekToTime(visibleEnd, 0, 0, [self, p](bool) {
      if (!self || p != self->player_.get()) return;
      self->playbackMarker_->setPosition(self->pointAtTime(p->currentTime()));
      self->update();
    });
  }
}

// Reads the modifiers held at this moment, so a key or a button toggling playback picks up Shift
// the same way.
void QVSAudioWaveView::togglePlayback() { togglePlaybackWithModifiers(QGuiApplication::keyboardModifiers()); }

void QVSAudioWaveView::togglePlaybackWithModifiers(Qt::KeyboardModifiers modifiers) {
  if (!player_ || !playbackMarker_) return;
  media::AudioPlayer* p = player_.get();
  // A playing player is only paused; a paused one starts by one of the three routes below.
  if (p->rate() != 0) {
    p->pause();
    return;
  }
  isSelectionPlayback_ = false;
  QPointer<QVSAudioWaveView> self(this);
  // Play starts only after a seek that finished, and only while this player is still the view's.
  auto playWhenThere = [self, p](bool finished) {
    if (finished && self && p == self->player_.get()) p->play();
  };
  // Shift plays the selection only when the markers are apart; with them together, ordinary
  // playback follows.
  if ((modifiers & Qt::ShiftModifier) && startMarker_->x() != endMarker_->x()) {
    isSelectionPlayback_ = true;
    const QVSSoundtrackSelection s = currentSelection();
    // A whole-track selection plays from 0.
    p->seekToTime(s.isWholeTrack() ? 0.0 : s.start, playWhenThere);
    return;
  }
  // A playback marker within 5 points of the right edge first rewinds to x = 0, which is the start
  // of the visible range.
  if (playbackMarker_->x() >= width() - 5) {
    p->seekToTime(timeAtPoint(QPointF(0, 0)), playWhenThere);
    return;
  }
  p->play();
}

// --- Coordinates and selection ----------------------------------------------

double QVSAudioWaveView::timeIntervalAtPoint(QPointF p) const { return baseSelection_.start + p.x() * durationPerPixel_; }

double QVSAudioWaveView::timeAtPoint(QPointF p) const { return asset_ ? timeIntervalAtPoint(p) : NAN; }

// The inverse of timeIntervalAtPoint. Before a load the scale is 0, and every time maps to x = 0
// rather than dividing by zero. Example: a visible range of 10–20 s over 500 points is 0.02 s per
// point, so 15 s maps to x = 250.
QPointF QVSAudioWaveView::pointAtTime(double seconds) const {
  if (!(durationPerPixel_ > 0)) return QPointF(0, 0);
  return QPointF((seconds - baseSelection_.start) / durationPerPixel_, 0);
}

// The height loses kPictureInset: a 600x120 view asks for a 600x85 picture.
QSizeF QVSAudioWaveView::sizeForWaveFormImage() const { return QSizeF(width(), height() - kPictureInset); }

QVSSoundtrackSelection QVSAudioWaveView::currentSelection() const {
  // All three markers are made together in finishLoad, so before a load there is no selection.
  if (!startMarker_ || !endMarker_) return QVSSoundtrackSelectionNone;
  return selectionBetween(startMarker_->position(), endMarker_->position());
}

QVSSoundtrackSelection QVSAudioWaveView::selectionHeadedFor() const {
  if (!startMarker_ || !endMarker_) return QVSSoundtrackSelectionNone;
  return selectionBetween(destinationOf(startMarker_.get()), destinationOf(endMarker_.get()));
}

void QVSAudioWaveView::finishSelectionSlide() {
  // Without a running slide there is nothing to finish.
  if (!selectionSlide_ || selectionSlide_->state() != QAbstractAnimation::Running) return;
  // The last step places the markers and reports; the slide then stops.
  selectionSlide_->setCurrentTime(selectionSlide_->totalDuration());
}

QVSSoundtrackSelection QVSAudioWaveView::selectionBetween(QPointF start, QPointF end) const {
  // Markers at the same x mean no selection, whatever times they map to.
  if (start.x() == end.x()) return QVSSoundtrackSelectionNone;
  const double s = timeIntervalAtPoint(start);
  const double e = timeIntervalAtPoint(end);
  // An end up to a hundredth of a second short of the track's end is its end.
  const double D = asset_ ? asset_->duration() : NAN;
  // Example with a 30 s track: an end at 29.995 s counts as the whole track, but 29.98 s does not.
  // The 1e-9 absorbs rounding from the pixel arithmetic. The start must map to exactly 0.
  if (s == 0 && e + 0.01 + 1e-9 >= D) return QVSSoundtrackSelectionWholeTrack;
  return {s, e, e - s};
}

QList<QVSAudioWaveViewMarker*> QVSAudioWaveView::markers() const {
  // All three markers exist together or not at all, so testing the start marker is enough.
  if (!startMarker_) return {};
  return {startMarker_.get(), endMarker_.get(), playbackMarker_.get()};
}

bool QVSAudioWaveView::ownsMarker(const QVSAudioWaveViewMarker* m) const {
  return m && (m == startMarker_.get() || m == endMarker_.get() || m == playbackMarker_.get());
}

void QVSAudioWaveView::setSelection(const QVSSoundtrackSelection& value, bool animate) {
  // Refused before a load has finished, while one runs, and after a new asset.
  if (waveImage_.isNull() || originalWaveImage_.isNull() || !asset_ || isLoading_ || !startMarker_) return;
  // Setting the selection already shown changes nothing and sends no description.
  if (value == currentSelection()) return;
  QPointF startTarget, endTarget;
  // None puts both markers at x = 0 and is never animated.
  if (value.isNone()) {
    startMarker_->setPosition(QPointF(0, 0));
    endMarker_->setPosition(QPointF(0, 0));
    recompose();
    describeSelection();
    return;
  }
  if (value.isWholeTrack()) {
    startTarget = QPointF(0, 0);
    // The whole track spans the view, from x = 0 to x = width().
    endTarget = QPointF(width(), 0);
  } else {
    double start = value.start, end = value.end;
    if (!std::isfinite(start) || !std::isfinite(end)) return;
    // Reversed times are accepted and swapped.
    if (start > end) std::swap(start, end);
    // Measured against the visible range (the whole track right after a load).
    const double first = baseSelection_.start, last = baseSelection_.end;
    // An end past the visible range is pulled back to it; other out-of-range values are refused
    // silently, without a beep. Example with a visible range of 0–30 s: 25–40 s becomes 25–30 s,
    // while 35–40 s is refused because the start lies at or past 30 s.
    if (end > last) end = last;
    if (start < first || start == end || start >= last || end > last || end - start > last - first) return;
    startTarget = pointAtTime(start);
    endTarget = pointAtTime(end);
  }
  // When animated, the slide reports its steps, and animateSelectionTo sets the description once.
  if (animate) {
    animateSelectionTo(startTarget, endTarget);
    return;
  }
  // Without animation the markers jump, the picture is recomposed and the description is updated;
  // no delegate call is made here.
  startMarker_->setPosition(startTarget);
  endMarker_->setPosition(endTarget);
  recompose();
  describeSelection();
}

void QVSAudioWaveView::setPlaybackMarkerPosition(double seconds) {
  // Ignored before a load. The time is not clamped here and is passed on with both attachment
  // flags false.
  if (waveImage_.isNull() || originalWaveImage_.isNull() || !asset_ || isLoading_ || !playbackMarker_) return;
  _setPosition(pointAtTime(seconds), playbackMarker_.get(), false, false);
}

void QVSAudioWaveView::trimAssetWithSelection(const QVSSoundtrackSelection& selection, TrimCompletion completion) {
  // A None argument means the markers' selection. A whole-track selection becomes 0 to the full
  // stored duration.
  QVSSoundtrackSelection v = selection.isNone() ? currentSelection() : selection;
  if (v.isWholeTrack()) v = {0, assetDurationInSeconds_, assetDurationInSeconds_};
  QPointer<QVSAudioWaveView> self(this);
  // On success the trimmed asset replaces this one and its waveform loads; the completion runs
  // only once that load succeeds. A failed trim hands the error to the completion at once and
  // leaves the view as it was. A deleted view runs no completion.
  QVSAudioWaveImage::trimAssetAsynchronouslyWithTimeRange(
      asset_, media::TimeRange{v.start, v.duration}, QString(), this,
      [self, completion](const media::AudioAssetPtr& trimmed, const platform::Error& error) {
        if (!self) return;
        if (!trimmed || error.isSet()) {
          if (completion) completion(trimmed, error);
          return;
        }
        self->setAsset(trimmed);
        self->loadWaveWithCompletionHandler([completion, trimmed] {
          if (completion) completion(trimmed, {});
        });
      });
}

// Called for each step of a selection slide. The delegate hears every step's selection, while the
// accessible description is left alone.
void QVSAudioWaveView::selectionAnimationStep() {
  recompose();
  if (delegateImplements(QVSAudioWaveViewDelegate::Method::SelectionChanged))
    delegate_->audioWaveViewSelectionChanged(this, currentSelection());
}

void QVSAudioWaveView::animateSelectionTo(QPointF start, QPointF end) {
  if (selectionSlide_) selectionSlide_->stop();  // deletes itself
  // If no slide is made, the markers stay where they are and the description is taken from there.
  selectionSlide_ = QVSSetSelectionAnimation::create(this, startMarker_.get(), endMarker_.get(), start, end);
  if (selectionSlide_) selectionSlide_->startAnimation();
  // Told once, where the slide is headed: its frames change nothing a reader hears.
  describeSelection();
}

QString QVSAudioWaveView::selectionDescription(const QVSSoundtrackSelection& s) const {
  if (s.isWholeTrack())
    return platform::localizedString(QStringLiteral("WaveformWholeSongSelected"), kTable);
  // Only a positive duration is described; zero or negative durations read as no selection.
  if (s.isNone() || !(s.duration > 0))
    return platform::localizedString(QStringLiteral("WaveformNoSelection"), kTable);
  return platform::localizedFormat(QStringLiteral("WaveformSelection"),
                                   {QVSAudioWaveViewMarker::formattedStringForTimeInterval(s.start),
                                    QVSAudioWaveViewMarker::formattedStringForTimeInterval(s.duration)},
                                   kTable);
}

void QVSAudioWaveView::describeSelection() {
  // Nothing to describe before the markers stand (no waveform yet).
  const QString text = startMarker_ ? selectionDescription(selectionHeadedFor()) : QString();
  // Qt sends a change event even for the same text: a reader would hear the
  // selection again on every frame or unrelated key.
  if (text != accessibleDescription()) setAccessibleDescription(text);
}

void QVSAudioWaveView::tellReader(const QString& text) { setAccessibleDescription(text); }

QString QVSAudioWaveView::playbackDescription(double seconds) const {
  return platform::localizedFormat(QStringLiteral("WaveformPlaybackMarker"),
                                   {QVSAudioWaveViewMarker::formattedStringForTimeInterval(seconds)}, kTable);
}

void QVSAudioWaveView::describePlaybackMarker(double seconds) {
  const QString text = playbackDescription(seconds);
  // A key that left the marker where it was (at an edge) tells nothing new.
  if (text != accessibleDescription()) setAccessibleDescription(text);
}

QPointF QVSAudioWaveView::destinationOf(const QVSAudioWaveViewMarker* m) const {
  if (!m) return {};
  // During a slide the selection markers report its targets, while the playback marker reports its
  // position. Targets are clamped to 0..width(); for example, 650 in a 600-point view reads 600.
  if (selectionSlide_ && selectionSlide_->state() == QAbstractAnimation::Running) {
    const QPointF target = m == startMarker_.get() ? selectionSlide_->startTarget()
                           : m == endMarker_.get() ? selectionSlide_->endTarget()
                                                   : m->position();
    // std::max keeps the clamp's range valid when the view has no width yet.
    return QPointF(std::clamp(target.x(), 0.0, std::max(0.0, double(width()))), 0);
  }
  return m->position();
}

void QVSAudioWaveView::stopAnimations() {
  // Every animation that is a direct child of the view is stopped and deleted later; the stored
  // label-fade pointers are cleared as well.
  for (QVSSelectBaseAnimation* a : findChildren<QVSSelectBaseAnimation*>(Qt::FindDirectChildrenOnly)) {
    a->stop();
    a->deleteLater();
  }
  leftFade_ = nullptr;
  rightFade_ = nullptr;
}

// --- Pictures -------------------------------------------------------------------

void QVSAudioWaveView::recompose() {
  if (originalWaveImage_.isNull() || !startMarker_) return;
  // The picture is rebuilt from the original on each change, so colours never build up over
  // earlier ones.
  waveImage_ = _waveImageWithSelectionStartPoint(startMarker_->position(), endMarker_->position());
  update();
}

QImage QVSAudioWaveView::_waveImageWithSelectionStartPoint(QPointF a, QPointF b) const {
  if (originalWaveImage_.isNull()) return QImage();
  // At least 1x1, so a view that has not been laid out still yields an image.
  const int W = std::max(1, width()), H = std::max(1, height());
  const qreal dpr = devicePixelRatioF();
  const bool selected = a.x() != b.x();
  // The band runs between the markers whichever of them is on the left, over the full height.
  const QRectF band(std::min(a.x(), b.x()), 0, std::fabs(b.x() - a.x()), H);
  const QSizeF w = originalWaveImage_.deviceIndependentSize();
  // The original is centred, and it is kPictureInset points shorter than the view. A 120-point
  // view with an 85-point picture puts it at y = 17.5.
  const QPointF at(W / 2.0 - w.width() / 2, H / 2.0 - w.height() / 2);

  // Sized in device pixels and rounded up: a 600x120 view at ratio 1.5 gives a 900x180 layer.
  QImage layer(QSize(int(std::ceil(W * dpr)), int(std::ceil(H * dpr))), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.drawImage(at, originalWaveImage_);
    // Only the waveform's own pixels take the colours.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The whole waveform takes waveColor first; then the part inside the band takes
    // selectedWaveColor over it.
    p.fillRect(QRectF(0, 0, W, H), waveColor);
    if (selected) p.fillRect(band, selectedWaveColor);
  }
  // Background and band are filled first, and the coloured waveform layer is laid over them, so
  // the band also shows between the waveform's pixels.
  QImage result(layer.size(), QImage::Format_ARGB32_Premultiplied);
  result.setDevicePixelRatio(dpr);
  QPainter p(&result);
  p.fillRect(QRectF(0, 0, W, H), backgroundColor);
  if (selected) p.fillRect(band, selectedBackgroundColor);
  p.drawImage(QPointF(0, 0), layer);
  return result;
}

void QVSAudioWaveView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double W = width(), H = height();
  if (!waveImage_.isNull()) {
    painter.setRenderHint(QPainter::Antialiasing);
    // The corners of the picture are clipped only once the delayed border is on.
    if (showsBorder_) {
      QPainterPath clip;
      clip.addRoundedRect(QRectF(0, 0, W, H), kCornerRadius, kCornerRadius);
      painter.setClipPath(clip);
    }
    const QSizeF s = waveImage_.deviceIndependentSize();
    // Centred. For a picture composed at the current size this is the origin; a picture of another
    // size sits in the middle.
    painter.drawImage(QPointF(W / 2 - s.width() / 2, H / 2 - s.height() / 2), waveImage_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QList<QVSAudioWaveViewMarker*> all = markers();
    // Every marker body is drawn before any attachment, so labels sit over all marker lines.
    for (QVSAudioWaveViewMarker* m : all) m->draw(painter);
    for (QVSAudioWaveViewMarker* m : all) m->drawAttachment(painter);
    if (showsBorder_) {
      // The border is drawn unclipped and inset half a point, so the one-point line covers whole
      // pixels.
      painter.setClipping(false);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(Qt::black, 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), kCornerRadius, kCornerRadius);
    }
    return;
  }
  painter.setFont(messageFont());
  painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetricsF metrics(messageFont());
  if (isLoading_) {
    // A delegate's loading view covers the view, so no text is drawn under it.
    if (loadingWaveView_) return;
    const QString text = platform::localizedString(QStringLiteral("Creating audio wave form..."), kTable);
    painter.drawText(QRectF(0, 0, W, H), Qt::AlignCenter, text);
    return;
  }
  if (noAssetView_) return;
  const QString text = platform::localizedString(QStringLiteral("No audio file. Click Open... to load one."), kTable);
  const double th = metrics.height();
  // Bottom-left origin (W/2 - w/2, H/2 + 20) in the view's rules.
  painter.drawText(QRectF(0, H - (H / 2 + 20) - th, W, th), Qt::AlignHCenter | Qt::AlignVCenter, text);
}

void QVSAudioWaveView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (QPointer<QWidget>* v : {&noAssetView_, &loadingWaveView_})
    if (*v) (*v)->setGeometry(rect());
  if (openButton_) openButton_->setGeometry(int(width() / 2.0 - 41), int(height() - 20 - 32), 82, 32);
  // A hidden widget hears of its new size only when shown, so the width the
  // scale was made for is kept rather than taken from the event.
  if (waveImage_.isNull() || !startMarker_ || width() < 1 || layoutWidth_ < 1 || layoutWidth_ == width()) return;
  // Keep every time where it was: the markers move to their times at the new
  // scale, and the picture is stretched until a new one arrives.
  const double s = timeIntervalAtPoint(startMarker_->position());
  const double e = timeIntervalAtPoint(endMarker_->position());
  const double p = timeIntervalAtPoint(playbackMarker_->position());
  // Markers standing together are kept exactly together, so rounding cannot open a selection that
  // did not exist.
  const bool together = startMarker_->x() == endMarker_->x();
  // Example: a visible range of 30 s, with the width going from 600 to 300 points, moves the scale
  // from 0.05 to 0.1 s per point. A marker at 15 s moves from x = 300 to x = 150.
  durationPerPixel_ = baseSelection_.duration / width();
  layoutWidth_ = width();
  startMarker_->setPosition(pointAtTime(s));
  endMarker_->setPosition(together ? startMarker_->position() : pointAtTime(e));
  playbackMarker_->setPosition(pointAtTime(p));
  const QSizeF size = sizeForWaveFormImage();
  if (size.width() >= 1 && size.height() >= 1)
    originalWaveImage_ = originalWaveImage_.scaled(size.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  recompose();
  // Restarted on each resize, so only the last size of a drag is drawn again, 150 ms after it
  // stops.
  resizePicture_.start();
}

void QVSAudioWaveView::refreshPictureAfterResize() {
  if (waveImage_.isNull() || isLoading_ || !asset_) return;
  const QSizeF size = sizeForWaveFormImage();
  if (!(size.width() >= 1 && size.height() >= 1)) return;
  // The range and size at request time are captured. The picture is used only if neither changed
  // and a waveform is still shown, so a zoom or a further resize in the meantime wins.
  const QVSSoundtrackSelection range = baseSelection_;
  requestPicture(media::TimeRange{range.start, range.duration}, [this, range, size](const QImage& image) {
    if (image.isNull() || !(baseSelection_ == range) || sizeForWaveFormImage() != size || waveImage_.isNull()) return;
    originalWaveImage_ = image;
    recompose();
  });
}

void QVSAudioWaveView::requestPicture(const media::TimeRange& range, std::function<void(const QImage&)> done) {
  // Only a new load or asset makes a request stale. A failed picture reaches done as a null image.
  const quint64 generation = loadGeneration_;
  QVSAudioWaveImage::loadWaveFormImageAsynchronouslyForTimeRange(
      asset_, range, sizeForWaveFormImage(), this,
      [this, generation, done](const QImage& image, const platform::Error& error) {
        if (generation != loadGeneration_) return;
        done(error.isSet() ? QImage() : image);
      });
}
