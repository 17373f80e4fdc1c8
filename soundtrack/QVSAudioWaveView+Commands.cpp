// The waveform view's commands: context menu, keys, arrow moves, select all
// and clear, selection edges to the playback position, nested zoom, the
// view's own undo history, and the trim command.
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <cmath>

#include "platform/strings/localized_strings.h"
#include "platform/ui/callback_action.h"
#include "soundtrack/QVSAudioWaveView.h"
#include "soundtrack/QVSAudioWaveViewAnimations.h"

namespace {

// Name of the string table that tr_ passes to platform::localizedString for every menu title.
const QString kTable = QStringLiteral("QVSAudioWaveStrings");
// The shortest selection duration that zoomIntoSelection and the menu's zoom item accept, in the
// units of QVSSoundtrackSelection::duration.
constexpr double kSmallestZoom = 1.0;
// The shortest selection duration that trimSelection and the menu's trim item accept.
constexpr double kSmallestTrim = 2.0;
// Selections are measured from marker positions; a hair under a limit is on it.
constexpr double kLimitSlack = 1e-6;
// How long a marker's time label stays up after an undo before it starts to fade out.
constexpr int kLabelHideMs = 750;

// Looks the key up in kTable; the key is read as Latin-1, so keys must be plain ASCII names such
// as "TrimSelection".
QString tr_(const char* key) { return platform::localizedString(QString::fromLatin1(key), kTable); }

// Option on the desktop the view was first made for; Ctrl as well here,
// since Alt+Shift switches keyboard layouts on many Linux desktops.
bool optionHeld(Qt::KeyboardModifiers m) { return m & (Qt::AltModifier | Qt::ControlModifier); }

// A menu item that sends its command to the view, if the view is still there.
QAction* commandItem(QMenu* menu, const QString& title, QPointer<QVSAudioWaveView> view,
                     void (QVSAudioWaveView::*command)()) {
  // The view is held through a QPointer, so if the menu outlives the view, choosing the item does
  // nothing instead of calling into a destroyed widget.
  auto* item = platform::ui::CallbackAction::itemWithTitle(
      title, [view, command](platform::ui::CallbackAction*) {
        // Calls the member-function pointer on the live view, for example
        // &QVSAudioWaveView::clearSelection.
        if (view) (view.data()->*command)();
      },
      {}, menu);
  menu->addAction(item);
  return item;
}

}  // namespace

// Turns a selection into the string kept in undo closures; _undoSetSelection and
// _undoSetBaseSelection read it back with QVSSoundtrackSelectionFromString.
QString QVSAudioWaveView::selectionText(const QVSSoundtrackSelection& s) const {
  return QVSStringFromSoundtrackSelection(s);
}

// --- Context menu ---------------------------------------------------------------

QMenu* QVSAudioWaveView::menuForEvent() {
  // No menu is built until there is an asset, a drawn waveform and markers; the checks below
  // dereference endMarker_ and playbackMarker_ after testing only startMarker_.
  if (!asset_ || waveImage_.isNull() || !startMarker_) return nullptr;
  auto* menu = new QMenu(this);
  // Playback counts as running whenever the player's rate is nonzero.
  const bool playing = player_ && player_->rate() != 0;
  // differ means the selection has width; span means the markers sit on the view's two edges, as
  // they do right after a zoom.
  const bool differ = startMarker_->x() != endMarker_->x();
  const bool span = startMarker_->x() == 0 && endMarker_->x() == width();
  const QVSSoundtrackSelection s = currentSelection();
  // The lambdas hold a QPointer rather than this, so a click that arrives after the view is gone
  // is ignored.
  QPointer<QVSAudioWaveView> self(this);

  QAction* play = menu->addAction(tr_(playing ? "PausePlayback" : "StartPlayback"), this,
                                  [self] { if (self) self->togglePlaybackWithModifiers(Qt::NoModifier); });
  play->setShortcut(QKeySequence(Qt::Key_Space));
  // Plays only the selection; enabled when there is a selection to play, or when something is
  // playing so that the item can pause it.
  QAction* playSelection = menu->addAction(tr_(playing ? "PausePlayback" : "StartPlaybackOfSelection"), this,
                                           [self] { if (self) self->togglePlaybackWithModifiers(Qt::ShiftModifier); });
  playSelection->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Space));
  playSelection->setEnabled(differ || playing);
  menu->addSeparator();

  QAction* clear = commandItem(menu, tr_("ClearSelection"), self, &QVSAudioWaveView::clearSelection);
  // The keys shown here are handled in keyPressEvent, which also accepts Shift+Delete.
  clear->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Backspace));
  clear->setEnabled(differ);
  QAction* toStart = commandItem(menu, tr_("SetStartSelectionToPlaybackPosition"), self,
                                 &QVSAudioWaveView::trimBeginningOfSelectionToPlaybackPosition);
  toStart->setShortcut(QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Left));
  // Enabled only when the new start would lie left of the end marker; moveLeft applies the same
  // test before it beeps.
  toStart->setEnabled(playbackMarker_->x() < endMarker_->x());
  QAction* toEnd = commandItem(menu, tr_("SetEndSelectionToPlaybackPosition"), self,
                               &QVSAudioWaveView::trimEndOfSelectionToPlaybackPosition);
  toEnd->setShortcut(QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Right));
  // Mirrors the check in moveRight: the new end must lie right of the start marker.
  toEnd->setEnabled(startMarker_->x() < playbackMarker_->x());
  menu->addSeparator();

  QAction* zoom = commandItem(menu, tr_("ZoomIntoCurrentSelection"), self, &QVSAudioWaveView::zoomIntoSelection);
  // Uses the same tests as zoomIntoSelection, apart from its size check. kLimitSlack lets a
  // duration of 0.9999995 count as 1.0.
  zoom->setEnabled(differ && !span && s.duration >= kSmallestZoom - kLimitSlack && !s.isNone() && !s.isWholeTrack() &&
                   !zoomInFlight_);
  // The trim item appears only when the view allows trimming.
  if (allowsTrimming) {
    QAction* trim = commandItem(menu, tr_("TrimSelection"), self, &QVSAudioWaveView::trimSelection);
    trim->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    // Uses the same tests as trimSelection, so an enabled item does not beep when chosen.
    trim->setEnabled(differ && !span && s.duration >= kSmallestTrim - kLimitSlack && !s.isWholeTrack());
  }
  // The delegate's objects are used only when every one of them is a QAction. For a list such as
  // [QAction, QWidget], nothing is added, and any object in it that has no parent is scheduled for
  // deletion.
  if (delegateImplements(QVSAudioWaveViewDelegate::Method::AdditionalContextualMenuItems)) {
    const QList<QObject*> extra = delegate_->additionalContextualMenuItemsForAudioWaveView(this);
    const bool allActions =
        !extra.isEmpty() && std::all_of(extra.begin(), extra.end(), [](QObject* o) { return qobject_cast<QAction*>(o); });
    for (QObject* o : extra) {
      if (allActions) {
        auto* action = static_cast<QAction*>(o);
        // A parentless action is adopted by the menu, so it is deleted along with the menu when
        // the menu closes.
        if (!action->parent()) action->setParent(menu);
        menu->addAction(action);
      } else if (o && !o->parent()) {
        o->deleteLater();
      }
    }
  }
  return menu;
}

// The menu deletes itself on close, and popup returns at once, so nothing here keeps a pointer to
// the menu.
void QVSAudioWaveView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = menuForEvent();
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

// --- Keys -----------------------------------------------------------------------

void QVSAudioWaveView::keyPressEvent(QKeyEvent* e) {
  // The keypad flag is removed so that arrow keys on the number pad match the same cases as the
  // main arrow keys.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const int key = e->key();
  // Space works alone or with Shift only; Shift is passed on so it plays just the selection.
  // Auto-repeat is ignored, so holding Space does not toggle playback again and again.
  if (key == Qt::Key_Space && !e->isAutoRepeat() && !(mods & ~Qt::ShiftModifier)) {
    togglePlaybackWithModifiers(mods);
    return;
  }
  // Shift must be present, but other modifiers may be held too.
  if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && (mods & Qt::ShiftModifier)) {
    clearSelection();
    return;
  }
  if (key == Qt::Key_T && mods == Qt::ControlModifier) {
    trimSelection();
    return;
  }
  // Both Z tests compare the modifiers exactly, so Ctrl+Shift+Z cannot reach undo, whichever test
  // comes first.
  if (key == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    redo();
    return;
  }
  if (key == Qt::Key_Z && mods == Qt::ControlModifier) {
    undo();
    return;
  }
  if (key == Qt::Key_A && mods == Qt::ControlModifier) {
    selectAll();
    return;
  }
  // Arrow keys get the modifiers and the auto-repeat flag; moveUp and moveDown ignore repeats.
  switch (key) {
    case Qt::Key_Left: return moveLeft(mods, e->isAutoRepeat());
    case Qt::Key_Right: return moveRight(mods, e->isAutoRepeat());
    case Qt::Key_Up: return moveUp(mods, e->isAutoRepeat());
    case Qt::Key_Down: return moveDown(mods, e->isAutoRepeat());
    default: break;
  }
  // Keys this view does not use go to QWidget, so parent widgets can still receive them.
  QWidget::keyPressEvent(e);
}

// The auto-repeat flag is not used here, so holding the key keeps stepping.
void QVSAudioWaveView::moveLeft(Qt::KeyboardModifiers mods, bool) {
  if (!startMarker_) return;
  // A step is 1% of the width, rounded down: 450 px gives 4 px. A view narrower than 100 px gives
  // a step of 0, and then nothing moves.
  const double step = std::floor(width() / 100.0);
  // Shift with Alt or Ctrl moves the selection's start to the playback marker, but only while the
  // playback marker is left of the end marker; otherwise the view beeps.
  if ((mods & Qt::ShiftModifier) && optionHeld(mods)) {
    if (endMarker_->x() > playbackMarker_->x()) trimBeginningOfSelectionToPlaybackPosition();
    else beep();
    return;
  }
  if (mods & Qt::ShiftModifier) {
    // Each press is recorded before the move, so every step can be undone on its own.
    registerUndoSelection(currentSelection());
    // The step is taken from destinationOf(startMarker_) rather than from the marker's current x.
    _setPosition(QPointF(destinationOf(startMarker_.get()).x() - step, 0), startMarker_.get(), true, true);
    return;
  }
  // Moves the playback marker. No marker drag is in progress, so _setPosition also seeks the
  // player and shows the time label, which fades later.
  _setPosition(QPointF(playbackMarker_->x() - step, 0), playbackMarker_.get(), true, true);
  describePlaybackMarker(timeIntervalAtPoint(playbackMarker_->position()));
}

// Same as moveLeft, mirrored: Shift widens the selection to the right by moving the end marker.
void QVSAudioWaveView::moveRight(Qt::KeyboardModifiers mods, bool) {
  if (!startMarker_) return;
  const double step = std::floor(width() / 100.0);
  if ((mods & Qt::ShiftModifier) && optionHeld(mods)) {
    // Beeps when the playback marker is at or left of the start marker, since the end would cross
    // the start.
    if (playbackMarker_->x() > startMarker_->x()) trimEndOfSelectionToPlaybackPosition();
    else beep();
    return;
  }
  if (mods & Qt::ShiftModifier) {
    registerUndoSelection(currentSelection());
    _setPosition(QPointF(destinationOf(endMarker_.get()).x() + step, 0), endMarker_.get(), true, true);
    return;
  }
  _setPosition(QPointF(playbackMarker_->x() + step, 0), playbackMarker_.get(), true, true);
  describePlaybackMarker(timeIntervalAtPoint(playbackMarker_->position()));
}

// Up goes to the very start: with Shift the start marker moves to the left edge, and without it
// playback seeks to the time at x = 0.
void QVSAudioWaveView::moveUp(Qt::KeyboardModifiers mods, bool isRepeat) {
  if (!startMarker_ || isRepeat) return;
  if (mods & Qt::ShiftModifier) {
    registerUndoSelection(currentSelection());
    _setPosition(QPointF(0, 0), startMarker_.get(), true, true);
    return;
  }
  // The time observer moves the playback marker once the seek lands.
  if (player_) player_->seekToTime(timeAtPoint(QPointF(0, 0)));
  describePlaybackMarker(timeIntervalAtPoint(QPointF(0, 0)));
}

// Unlike moveUp, this pauses the player and places the playback marker at the right edge itself
// before seeking, instead of waiting for the seek.
void QVSAudioWaveView::moveDown(Qt::KeyboardModifiers mods, bool isRepeat) {
  if (!startMarker_ || isRepeat) return;
  if (mods & Qt::ShiftModifier) {
    registerUndoSelection(currentSelection());
    _setPosition(QPointF(width(), 0), endMarker_.get(), true, true);
    return;
  }
  if (player_) player_->pause();
  playbackMarker_->setPosition(QPointF(width(), 0));
  update();
  if (player_) player_->seekToTime(timeAtPoint(playbackMarker_->position()));
  describePlaybackMarker(timeIntervalAtPoint(playbackMarker_->position()));
}

// --- Selecting and clearing -------------------------------------------------------

void QVSAudioWaveView::selectAll() {
  // Records the current selection for undo, then animates the markers to the two edges of the
  // view.
  if (!startMarker_ || waveImage_.isNull()) return;
  registerUndoSelection(currentSelection());
  animateSelectionTo(QPointF(0, 0), QPointF(width(), 0));
}

void QVSAudioWaveView::clearSelection() {
  // Does nothing when there is no selection, so clearing never adds an empty undo step.
  if (!startMarker_ || currentSelection().isNone()) return;
  registerUndoSelection(currentSelection());
  // A cleared selection is both markers at x = 0.
  animateSelectionTo(QPointF(0, 0), QPointF(0, 0));
}

// Moves the start marker to the playback marker, with labels shown and then hidden; the end marker
// stays where it is.
void QVSAudioWaveView::trimBeginningOfSelectionToPlaybackPosition() {
  if (!startMarker_) return;
  registerUndoSelection(currentSelection());
  _setPosition(playbackMarker_->position(), startMarker_.get(), true, true);
}

void QVSAudioWaveView::trimEndOfSelectionToPlaybackPosition() {
  if (!startMarker_) return;
  registerUndoSelection(currentSelection());
  _setPosition(playbackMarker_->position(), endMarker_.get(), true, true);
}

// --- Zoom -----------------------------------------------------------------------------

void QVSAudioWaveView::zoomIntoSelection() {
  // Every refusal here beeps instead of failing silently.
  if (!startMarker_ || waveImage_.isNull() || !asset_) return beep();
  const QVSSoundtrackSelection s = currentSelection();
  const bool together = startMarker_->x() == endMarker_->x();
  const bool span = startMarker_->x() == 0 && endMarker_->x() == width();
  // Below, the waveform picture size must be at least 1×1 before a picture is requested.
  const QSizeF size = sizeForWaveFormImage();
  // One zoom at a time: a second request while a picture is being drawn beeps.
  if (zoomInFlight_ || together || span || s.isNone() || s.isWholeTrack() || s.duration < kSmallestZoom - kLimitSlack ||
      !(size.width() >= 1 && size.height() >= 1))
    return beep();
  // Set before the request and cleared in its callback; while it is set, both this method and the
  // menu item refuse a second zoom.
  zoomInFlight_ = true;
  // The range is the one asked for, whatever the markers do meanwhile.
  requestPicture(media::TimeRange{s.start, s.duration}, [this, s](const QImage& image) {
    // Cleared before the null-image check, so a failed draw does not block later zooms.
    zoomInFlight_ = false;
    if (image.isNull()) return;
    // The undo step is added only once the picture has arrived; undoing it brings back the range
    // shown before, baseSelection_.
    const QString before = selectionText(baseSelection_);
    QPointer<QVSAudioWaveView> self(this);
    undoHistory_.registerUndo([self, before] {
      if (self) self->_undoSetBaseSelection(before);
    });
    // Once the new range is applied, the edges of the view are s.start and s.start + s.duration,
    // so markers at the edges still stand for s.
    applyVisibleRange(s, image);
    // The range zoomed into stays selected, from edge to edge: what the
    // host shows and saves is still what was selected before the zoom.
    startMarker_->setPosition(QPointF(0, 0));
    endMarker_->setPosition(QPointF(width(), 0));
    recompose();
    reportSelection();
    describeSelection();
    // Playback moves to the start of the newly visible range.
    if (player_) player_->seekToTime(timeAtPoint(QPointF(0, 0)));
    update();
  });
}

// Tells the delegate the current selection, if it implements the selection callback.
void QVSAudioWaveView::reportSelection() {
  if (delegateImplements(QVSAudioWaveViewDelegate::Method::SelectionChanged))
    delegate_->audioWaveViewSelectionChanged(this, currentSelection());
}

// Makes r the visible range. For example, 12 s shown across 600 px gives durationPerPixel_ = 0.02;
// a width of 0 gives 0 instead of dividing by zero.
void QVSAudioWaveView::applyVisibleRange(const QVSSoundtrackSelection& r, const QImage& image) {
  originalWaveImage_ = image;
  baseSelection_ = r;
  assetDurationInSeconds_ = r.duration;
  durationPerPixel_ = width() > 0 ? r.duration / width() : 0;
  // Records the width that durationPerPixel_ was computed for.
  layoutWidth_ = width();
  for (QVSAudioWaveViewMarker* m : markers())
    if (m) m->setPosition(m->position());  // labels follow the new range
}

// --- Undo -------------------------------------------------------------------------------

void QVSAudioWaveView::registerUndoSelection(const QVSSoundtrackSelection& before) {
  // Stores the selection as text. The undo closure calls _undoSetSelection, which records the
  // selection current at that time before restoring this one.
  const QString text = selectionText(before);
  QPointer<QVSAudioWaveView> self(this);
  undoHistory_.registerUndo([self, text] {
    if (self) self->_undoSetSelection(text);
  });
}

void QVSAudioWaveView::_undoSetSelection(const QString& text) {
  if (!startMarker_) return;
  // Recording the present selection first lets the history step back the other way.
  registerUndoSelection(currentSelection());
  const QVSSoundtrackSelection v = QVSSoundtrackSelectionFromString(text);
  QPointF a, b;
  // The whole track maps to the view's edges. Other selections map through pointAtTime and are
  // clamped, so a selection that starts before the visible range begins at x = 0.
  if (v.isWholeTrack()) {
    a = QPointF(0, 0);
    b = QPointF(width(), 0);
  } else {
    a = pointAtTime(v.start);
    b = pointAtTime(v.end);
  }
  a.setX(std::clamp(a.x(), 0.0, double(width())));
  b.setX(std::clamp(b.x(), 0.0, double(width())));
  animateSelectionTo(a, b);
  // Labels are not shown for an empty, zero-length, whole-track or edge-to-edge selection.
  if (v.isNone() || v.isWholeTrack() || v.duration == 0 || (a.x() == 0 && b.x() >= width())) return;
  // Show the labels where the markers are going, then let them fade.
  int delay = kLabelHideMs;
  // Returns true only if it switched the label on itself, so the delay grows only when a new
  // fade-in is started.
  auto switchOn = [this](QVSAudioWaveViewMarker* m) {
    if (m->hasTimeAttachment) return false;
    m->hasTimeAttachment = true;
    fadeLabel(m, true, false);
    return true;
  };
  switchOn(startMarker_.get());
  const QRectF startRect = startMarker_->timeAttachmentRectForProposedNewPosition(a.x());
  const QRectF endRect = endMarker_->timeAttachmentRectForProposedNewPosition(b.x());
  // The end label is shown too only if it would sit more than 10 px to the right of the start
  // label.
  const bool both = endRect.left() - 10 > startRect.right();
  if (both && switchOn(endMarker_.get())) delay += QVSMarkerAttachmentAnimation::kMilliseconds;
  // Each undo writes a new stamp. A timer from an earlier undo finds a different stamp and leaves
  // the labels alone; two undos in the same millisecond share a stamp.
  const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
  lastUndoLabelStamp_ = stamp;
  QPointer<QVSAudioWaveView> self(this);
  QTimer::singleShot(delay, this, [self, both, stamp] {
    if (!self || !self->startMarker_ || self->lastUndoLabelStamp_ != stamp) return;
    self->fadeLabel(self->startMarker_.get(), false, false);
    if (both) self->fadeLabel(self->endMarker_.get(), false, false);
  });
}

// Records the visible range as it is now before changing it, so the change can be stepped back.
// That step is recorded even when the early return below skips the redraw.
void QVSAudioWaveView::_undoSetBaseSelection(const QString& text) {
  const QString current = selectionText(baseSelection_);
  QPointer<QVSAudioWaveView> self(this);
  undoHistory_.registerUndo([self, current] {
    if (self) self->_undoSetBaseSelection(current);
  });
  const QVSSoundtrackSelection r = QVSSoundtrackSelectionFromString(text);
  const QSizeF size = sizeForWaveFormImage();
  if (!(r.duration > 0) || !asset_ || !(size.width() >= 1 && size.height() >= 1)) return;
  // The range that was visible before becomes the selection once r is shown.
  const QVSSoundtrackSelection before = baseSelection_;
  zoomInFlight_ = true;
  requestPicture(media::TimeRange{r.start, r.duration}, [this, r, before](const QImage& image) {
    // Cleared first, as in zoomIntoSelection, so a failed draw does not block zooms.
    zoomInFlight_ = false;
    if (image.isNull() || !startMarker_) return;
    applyVisibleRange(r, image);
    // The range shown before becomes the selection (the view's edges at most).
    startMarker_->setPosition(pointAtTime(before.start));
    endMarker_->setPosition(pointAtTime(before.end));
    recompose();
    reportSelection();
    describeSelection();
    // Seeks to r.start directly, where zoomIntoSelection converts the view's left edge to a time.
    if (player_) player_->seekToTime(r.start);
    update();
  });
}

// --- Trim -------------------------------------------------------------------------------

void QVSAudioWaveView::trimSelection() {
  // Uses the same conditions as the menu's trim item; any failure beeps.
  const QVSSoundtrackSelection s = currentSelection();
  const bool ok = allowsTrimming && startMarker_ && startMarker_->x() != endMarker_->x() &&
                  !(startMarker_->x() == 0 && endMarker_->x() == width()) && !s.isWholeTrack() &&
                  s.duration >= kSmallestTrim - kLimitSlack;
  if (!ok) return beep();
  QPointer<QVSAudioWaveView> self(this);
  // The delegate is told in every case: it gets nullptr when an error is set, and otherwise
  // whatever asset came back.
  trimAssetWithSelection(s, [self](const media::AudioAssetPtr& asset, const platform::Error& error) {
    if (!self) return;
    if (!asset || error.isSet()) self->beep();
    if (self->delegateImplements(QVSAudioWaveViewDelegate::Method::TrimmedAsset))
      self->delegate_->audioWaveViewTrimmedAsset(self, error.isSet() ? nullptr : asset);
  });
}
