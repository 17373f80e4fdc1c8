// The waveform view's pointer: dragging markers, drawing a selection, double
// click to play, the resize cursor over markers, scroll skimming, and the one
// routine that places a marker from code with its label rules.
#include <QDateTime>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include "soundtrack/QVSAudioWaveView.h"
#include "soundtrack/QVSAudioWaveViewAnimations.h"

namespace {

// How long marker labels stay up after a gesture or a move from code before they fade.
constexpr int kLabelHideMs = 750;
// Both labels of the selection are shown only when the start label's right edge and the end
// label's left edge are more than this many pixels apart.
constexpr double kLabelGap = 10;
// One notch of a plain wheel, in points of scroll.
constexpr double kWheelNotchPoints = 30;

// The last showing of each kind of label, shared by every waveform view.
double gPlaybackLabelShown = 0;
// Times are in seconds since the epoch. A hide timer fades its label only if no newer showing
// happened within kLabelHideMs.
double gSelectionLabelShown = 0;

// Wall-clock seconds, compared against the two timestamps above.
double now() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

}  // namespace

// Flips y only; x is the same in both systems, and all hit tests and marker positions use the
// flipped point.
QPointF QVSAudioWaveView::eventPoint(const QPointF& q) const {
  // Qt's top-left position -> the view's bottom-left one.
  return QPointF(q.x(), height() - q.y());
}

// The start marker uses leftFade_; any other marker, the playback marker included, uses
// rightFade_.
QPointer<QVSMarkerAttachmentAnimation>& QVSAudioWaveView::storedFade(QVSAudioWaveViewMarker* m) {
  return m == startMarker_.get() ? leftFade_ : rightFade_;
}

// With store, the marker's earlier stored animation is stopped and replaced, so two fades never
// run on one label. Without store, the animation is not tracked here.
void QVSAudioWaveView::fadeLabel(QVSAudioWaveViewMarker* m, bool in, bool store) {
  if (store) {
    QPointer<QVSMarkerAttachmentAnimation>& slot = storedFade(m);
    if (slot) slot->stop(), slot->deleteLater();
    slot = QVSMarkerAttachmentAnimation::create(this, m, in);
    if (slot) slot->startAnimation();
    return;
  }
  if (auto* a = QVSMarkerAttachmentAnimation::create(this, m, in)) a->startAnimation();
}

// --- Mouse ----------------------------------------------------------------------

void QVSAudioWaveView::mousePressEvent(QMouseEvent* event) {
  // Only the left button starts gestures; other buttons go to QWidget.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Taking focus lets the arrow keys and Space work right after a click.
  setFocus(Qt::MouseFocusReason);
  if (originalWaveImage_.isNull() || !asset_ || !startMarker_) return;
  gestureActive_ = true;
  // The selection as it was at the press is what the release records for undo if the gesture
  // changed it.
  undoPreMouseDownSelection_ = currentSelection();
  wasPlayingBeforeMouseDown_ = player_ && player_->rate() != 0;
  // All drag flags are reset, so nothing is left over from the previous gesture.
  wantsStartMarkerDrag_ = wantsEndMarkerDrag_ = wantsPlaybackMarkerDrag_ = false;
  const QPointF p = eventPoint(event->position());
  const Qt::KeyboardModifiers mods = event->modifiers();

  // Option-click grabs the playback marker; Ctrl-click too, since many window
  // managers keep Alt-click for moving windows.
  if (playbackMarker_->hitTestWithPoint(p) || (mods & (Qt::AltModifier | Qt::ControlModifier))) {
    // Grabbing the playback marker pauses playback. If it was playing, the player seeks to the
    // click, and a click at or past the end marker leaves selection-only playback; the release
    // resumes playback.
    if (player_) {
      player_->pause();
      if (wasPlayingBeforeMouseDown_) {
        if (isSelectionPlayback_ && p.x() >= endMarker_->x()) isSelectionPlayback_ = false;
        player_->seekToTime(timeAtPoint(p));
      }
    }
    wantsPlaybackMarkerDrag_ = true;
    // Since wantsPlaybackMarkerDrag_ is now set, _setPosition will not seek while the drag moves;
    // the release does the seek.
    mouseMovedMarker(playbackMarker_.get(), p);
    return;
  }
  // Where the markers overlap, the start marker wins for a plain click.
  if (startMarker_->hitTestWithPoint(p)) {
    wantsStartMarkerDrag_ = true;
    mouseMovedMarker(startMarker_.get(), p);
    return;
  }
  // Shift-click moves the nearer marker to the click. With start at 100 and end at 300, a click at
  // 250 gives dS = 150 and dE = 50, so the end marker moves. A tie at the midpoint 200 matches no
  // branch, and a new selection is anchored instead.
  if (mods & Qt::ShiftModifier) {
    const double dS = std::fabs(startMarker_->x() - p.x());
    const double dE = std::fabs(p.x() - endMarker_->x());
    QVSAudioWaveViewMarker* taken = nullptr;
    if (dE > dS) taken = startMarker_.get();
    else if (dS > dE) taken = endMarker_.get();
    else if (p.x() < startMarker_->x()) taken = startMarker_.get();
    else if (endMarker_->hitTestWithPoint(p) || p.x() > endMarker_->x()) taken = endMarker_.get();
    if (!taken) {
      selectionStartPoint_ = p;
      return;
    }
    (taken == startMarker_.get() ? wantsStartMarkerDrag_ : wantsEndMarkerDrag_) = true;
    mouseMovedMarker(taken, p);
    return;
  }
  if (endMarker_->hitTestWithPoint(p)) {
    wantsEndMarkerDrag_ = true;
    mouseMovedMarker(endMarker_.get(), p);
    return;
  }
  // A click away from the markers only anchors a new selection; nothing moves until the pointer
  // does.
  selectionStartPoint_ = p;
}

void QVSAudioWaveView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = eventPoint(event->position());
  // With no button held or no gesture running, the move only updates the hover cursor.
  if (!(event->buttons() & Qt::LeftButton) || !gestureActive_) {
    // The cursor shows where a marker can be grabbed.
    const bool over = startMarker_ && !originalWaveImage_.isNull() &&
                      (playbackMarker_->hitTestWithPoint(p) || startMarker_->hitTestWithPoint(p) ||
                       endMarker_->hitTestWithPoint(p));
    setCursor(over ? Qt::SizeHorCursor : Qt::ArrowCursor);
    return;
  }
  if (originalWaveImage_.isNull() || !asset_ || !startMarker_) return;
  if (wantsPlaybackMarkerDrag_) return mouseMovedMarker(playbackMarker_.get(), p);
  if (wantsStartMarkerDrag_) return mouseMovedMarker(startMarker_.get(), p);
  if (wantsEndMarkerDrag_) return mouseMovedMarker(endMarker_.get(), p);
  // A move with no change in x does not create a zero-width selection.
  if (p.x() == selectionStartPoint_.x()) return;
  QVSAudioWaveViewMarker* dragged;
  // Dragging left of the anchor pins the end marker at the anchor and makes the start marker
  // follow. The flag set here sends later moves through the marker-drag paths above.
  if (selectionStartPoint_.x() >= p.x()) {
    endMarker_->setPosition(selectionStartPoint_);
    startMarker_->setPosition(p);
    wantsStartMarkerDrag_ = true;
    dragged = startMarker_.get();
  } else {
    startMarker_->setPosition(selectionStartPoint_);
    endMarker_->setPosition(p);
    wantsEndMarkerDrag_ = true;
    dragged = endMarker_.get();
  }
  recompose();
  mouseMovedMarker(dragged, p);
}

void QVSAudioWaveView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second click of a double click neither anchors a selection nor makes
  // an undo step: its release toggles playback and nothing else.
  if (event->button() != Qt::LeftButton) return;
  // The following release sees this flag and skips the undo step and the selection announcement.
  doubleClickPending_ = true;
}

void QVSAudioWaveView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  setCursor(Qt::ArrowCursor);
  // The release of a double click toggles playback, honoring Shift for selection-only playback,
  // and clears all gesture state.
  if (doubleClickPending_) {
    doubleClickPending_ = false;
    gestureActive_ = false;
    wantsStartMarkerDrag_ = wantsEndMarkerDrag_ = wantsPlaybackMarkerDrag_ = false;
    togglePlaybackWithModifiers(event->modifiers());
    return;
  }
  if (!gestureActive_) return;
  gestureActive_ = false;
  // Resumes playback only if the seek finished, playback was running at the press, the view still
  // exists and the player has not been replaced meanwhile.
  if (wantsPlaybackMarkerDrag_ && player_) {
    QPointer<QVSAudioWaveView> self(this);
    media::AudioPlayer* p = player_.get();
    const bool resume = wasPlayingBeforeMouseDown_;
    p->seekToTime(timeAtPoint(playbackMarker_->position()), 0, 0, [self, p, resume](bool finished) {
      if (finished && resume && self && p == self->player_.get()) p->play();
    });
  }
  // An undo step is recorded only if the selection changed, so a click on a marker without moving
  // it adds nothing.
  if (wantsStartMarkerDrag_ || wantsEndMarkerDrag_) {
    const QVSSoundtrackSelection before = undoPreMouseDownSelection_;
    if (!(before == currentSelection())) registerUndoSelection(before);
  }
  wantsStartMarkerDrag_ = wantsEndMarkerDrag_ = wantsPlaybackMarkerDrag_ = false;
  // A drag is told once, where it ended.
  describeSelection();
  hideLabelsAfterGesture(kLabelHideMs);
}

void QVSAudioWaveView::leaveEvent(QEvent* event) {
  setCursor(Qt::ArrowCursor);
  QWidget::leaveEvent(event);
}

// After the delay, stored fades are stopped. Then the selection labels fade out through stored
// animations, whose slots are cleared after one animation length; if neither selection label is
// shown, the playback label fades instead.
void QVSAudioWaveView::hideLabelsAfterGesture(int delayMs) {
  QPointer<QVSAudioWaveView> self(this);
  QTimer::singleShot(delayMs, this, [self] {
    if (!self) return;
    for (QPointer<QVSMarkerAttachmentAnimation>* f : {&self->leftFade_, &self->rightFade_})
      if (*f) (*f)->stop(), (*f)->deleteLater(), *f = nullptr;
    if (self->originalWaveImage_.isNull() || !self->asset_ || !self->startMarker_) return;
    if (self->startMarker_->hasTimeAttachment || self->endMarker_->hasTimeAttachment) {
      self->fadeLabel(self->startMarker_.get(), false, true);
      self->fadeLabel(self->endMarker_.get(), false, true);
      QTimer::singleShot(QVSMarkerAttachmentAnimation::kMilliseconds, self, [self] {
        if (!self) return;
        self->leftFade_ = nullptr;
        self->rightFade_ = nullptr;
      });
    } else if (self->playbackMarker_->hasTimeAttachment) {
      self->fadeLabel(self->playbackMarker_.get(), false, false);
    }
  });
}

void QVSAudioWaveView::mouseMovedMarker(QVSAudioWaveViewMarker* m, QPointF p) {
  // Clamps the point to [0, width]; y is set to 0 only when the point is clamped.
  if (p.x() > width()) p = QPointF(width(), 0);
  if (p.x() < 0) p = QPointF(0, 0);
  const bool playback = m == playbackMarker_.get();
  // Selection markers switch their label on here; the playback marker's label is handled by
  // _setPosition.
  if (!playback) m->hasTimeAttachment = true;
  m->setTimeString(QVSAudioWaveViewMarker::formattedStringForTimeInterval(timeIntervalAtPoint(p)));
  auto report = [this] {
    if (delegateImplements(QVSAudioWaveViewDelegate::Method::SelectionChanged))
      delegate_->audioWaveViewSelectionChanged(this, currentSelection());
  };
  // Fades the other label in, unless a stored fade-in is already running for it.
  auto showOther = [this](QVSAudioWaveViewMarker* other) {
    other->hasTimeAttachment = true;
    other->setTimeString(QVSAudioWaveViewMarker::formattedStringForTimeInterval(timeIntervalAtPoint(other->position())));
    if (!storedFade(other) || !storedFade(other)->fadeIn()) fadeLabel(other, true, true);
  };
  auto hideOther = [this](QVSAudioWaveViewMarker* other) {
    if (!other->hasTimeAttachment) return;
    // If a fade-out is already running, it is not restarted on every pointer move.
    if (storedFade(other) && !storedFade(other)->fadeIn()) return;  // already fading out
    fadeLabel(other, false, true);
    QPointer<QVSAudioWaveView> self(this);
    // The slot is cleared after the fade so that the next showOther starts a new fade-in.
    // ownsMarker checks that the raw marker pointer still belongs to this view.
    QTimer::singleShot(QVSMarkerAttachmentAnimation::kMilliseconds, this, [self, other] {
      if (self && self->ownsMarker(other)) self->storedFade(other) = nullptr;
    });
  };
  if (m == startMarker_.get()) {
    if (!leftFade_) fadeLabel(m, true, true);
    // If the start marker reaches the end marker, it snaps onto the end marker and the gesture
    // passes to the end marker, so the selection never turns inside out.
    if (p.x() >= endMarker_->x()) {
      // The markers never cross: the gesture carries on with the end marker.
      startMarker_->setPosition(endMarker_->position());
      wantsStartMarkerDrag_ = false;
      wantsEndMarkerDrag_ = true;
    } else {
      startMarker_->setPosition(p);
      recompose();
    }
    report();
    // The same 10 px label-gap rule that _setPosition uses decides whether the end label is shown.
    if (endMarker_->timeAttachmentRect().left() - kLabelGap > startMarker_->timeAttachmentRect().right())
      showOther(endMarker_.get());
    else
      hideOther(endMarker_.get());
    update();
    return;
  }
  if (m == endMarker_.get()) {
    if (!rightFade_) fadeLabel(m, true, true);
    // Mirror of the start case: reaching the start marker hands the gesture back to the start
    // marker.
    if (startMarker_->x() >= p.x()) {
      endMarker_->setPosition(startMarker_->position());
      wantsEndMarkerDrag_ = false;
      wantsStartMarkerDrag_ = true;
    } else {
      endMarker_->setPosition(p);
      recompose();
    }
    report();
    if (endMarker_->timeAttachmentRect().left() > startMarker_->timeAttachmentRect().right() + kLabelGap)
      showOther(startMarker_.get());
    else
      hideOther(startMarker_.get());
    update();
    return;
  }
  // The playback marker's first move goes through _setPosition to fade its label in, with no hide
  // timer; later moves only reposition it. No seek happens during a drag.
  if (playback) {
    if (!m->hasTimeAttachment) {
      _setPosition(p, m, true, false);
    } else {
      m->setPosition(p);
      update();
    }
  }
}

// --- Placing a marker from code -----------------------------------------------

void QVSAudioWaveView::_setPosition(QPointF p, QVSAudioWaveViewMarker* m, bool show, bool hide) {
  // Only the playback, start and end markers are handled; any other marker returns without
  // changes.
  if (!m || !startMarker_) return;
  QPointer<QVSAudioWaveView> self(this);
  if (m == playbackMarker_.get()) {
    m->setPosition(p);
    // A seek is skipped while the user drags the playback marker; the release does it instead.
    if (!wantsPlaybackMarkerDrag_ && player_) player_->seekToTime(timeAtPoint(m->position()));
    update();
    if (!show) return;
    // A hide timer fades the label only if this was the last showing. With showings at 0 s and 0.3
    // s, the first timer fires at about 0.75 s, sees 0.45 s ≤ 0.75 s and leaves the label up.
    gPlaybackLabelShown = now();
    int delay = kLabelHideMs;
    if (!m->hasTimeAttachment) {
      m->hasTimeAttachment = true;
      fadeLabel(m, true, false);
      delay += QVSMarkerAttachmentAnimation::kMilliseconds;
    }
    if (hide) {
      QTimer::singleShot(delay, this, [self] {
        if (!self || !self->playbackMarker_ || now() - gPlaybackLabelShown <= kLabelHideMs / 1000.0) return;
        self->fadeLabel(self->playbackMarker_.get(), false, false);
      });
    }
    return;
  }
  // Only the start or end marker can reach this point.
  const bool isStart = m == startMarker_.get();
  if (!isStart && m != endMarker_.get()) return;
  QVSAudioWaveViewMarker* other = isStart ? endMarker_.get() : startMarker_.get();
  const bool draggingIt = isStart ? wantsStartMarkerDrag_ : wantsEndMarkerDrag_;
  // While that marker is being dragged it moves at once; otherwise both markers animate, and the
  // other one keeps its destinationOf target.
  if (draggingIt) {
    m->setPosition(p);
    recompose();
  } else {
    const QPointF startTarget = isStart ? p : destinationOf(startMarker_.get());
    const QPointF endTarget = isStart ? destinationOf(endMarker_.get()) : p;
    animateSelectionTo(startTarget, endTarget);
  }
  if (!show) return;
  gSelectionLabelShown = now();
  auto switchOn = [this](QVSAudioWaveViewMarker* marker) {
    if (marker->hasTimeAttachment) return false;
    marker->hasTimeAttachment = true;
    fadeLabel(marker, true, false);
    return true;
  };
  switchOn(m);
  // Where the labels will be once the markers arrive decides the other one.
  const double clampedX = std::clamp(p.x(), 0.0, double(width()));
  const QRectF mine = m->timeAttachmentRectForProposedNewPosition(clampedX);
  const QRectF theirs = other->timeAttachmentRectForProposedNewPosition(other->x());
  const QRectF startRect = isStart ? mine : theirs;
  const QRectF endRect = isStart ? theirs : mine;
  bool otherFlagged = false;
  int delay = kLabelHideMs;
  // The other marker's label text is refreshed and shown only when the two labels would stand more
  // than kLabelGap apart.
  if (endRect.left() - kLabelGap > startRect.right()) {
    other->setTimeString(QVSAudioWaveViewMarker::formattedStringForTimeInterval(timeIntervalAtPoint(other->position())));
    if (switchOn(other)) delay += QVSMarkerAttachmentAnimation::kMilliseconds;
    otherFlagged = true;
  }
  if (!hide) return;
  // The timer keeps raw marker pointers; ownsMarker makes sure they still belong to this view
  // before fading.
  QTimer::singleShot(delay, this, [self, m, other, otherFlagged] {
    if (!self || !self->ownsMarker(m) || now() - gSelectionLabelShown <= kLabelHideMs / 1000.0) return;
    self->fadeLabel(m, false, false);
    if (otherFlagged && self->ownsMarker(other)) self->fadeLabel(other, false, false);
  });
}

// --- Skimming ---------------------------------------------------------------------

void QVSAudioWaveView::wheelEvent(QWheelEvent* event) {
  // Skimming needs an asset, a drawn waveform and a playback marker.
  if (!asset_ || originalWaveImage_.isNull() || !playbackMarker_) return;
  // An end phase from a touchpad stops skimming at once.
  if (event->phase() == Qt::ScrollEnd) {
    stopSkimming();
    return;
  }
  // Touchpads report points; a wheel reports notches (120 per notch). Most
  // mice only have a vertical wheel: it skims like a horizontal one, rolled
  // down (or towards the user) going forward in time.
  double delta = event->pixelDelta().x();
  // For example, one wheel notch rolled down gives angleDelta().y() = −120, so delta = −30 and
  // skimmingDelta_ grows by 30, moving forward. Horizontal deltas win; vertical ones are used only
  // when both horizontal values are 0.
  if (delta == 0) delta = event->angleDelta().x() / 120.0 * kWheelNotchPoints;
  if (delta == 0) {
    delta = event->pixelDelta().y();
    if (delta == 0) delta = event->angleDelta().y() / 120.0 * kWheelNotchPoints;
  }
  // Content moving left (fingers to the left) means forward in time.
  skimmingDelta_ += -delta;
  // The event is accepted so the scroll does not pass to a parent scroll area.
  event->accept();
  // Linux touchpads and wheels rarely send an end phase: skimming also stops
  // a little after the last scroll event.
  skimIdle_.start();
  // Only one skim loop runs; later events only change skimmingDelta_, which the loop reads on each
  // step.
  if (!skimmingIsRunning_ && skimmingDelta_ != 0) {
    skimmingIsRunning_ = true;
    skim();
  }
}

// Zeroing the delta makes the pending skim step end the loop.
void QVSAudioWaveView::stopSkimming() {
  skimmingDelta_ = 0;
  skimmingIsRunning_ = false;
  skimIdle_.stop();
}

// skimmingDelta_ is not reduced here, so steps keep coming at the same speed until stopSkimming
// zeroes it.
void QVSAudioWaveView::skim() {
  if (!playbackMarker_ || skimmingDelta_ == 0) {
    skimmingIsRunning_ = false;
    return;
  }
  // Points, whatever the zoom: the marker crosses the view at the same pace
  // in a one-minute track as in an hour-long one.
  const double x = playbackMarker_->x() + skimmingDelta_ / kSkimDivisor;
  // No drag is in progress, so this also seeks the player; the label stays up while steps keep
  // renewing its timestamp.
  _setPosition(QPointF(x, 0), playbackMarker_.get(), true, true);
  QPointer<QVSAudioWaveView> self(this);
  // The next step is scheduled kSkimStepMs later; the loop ends once the delta is 0 or the view is
  // gone.
  QTimer::singleShot(kSkimStepMs, this, [self] {
    if (!self) return;
    if (self->skimmingDelta_ != 0) self->skim();
    else self->skimmingIsRunning_ = false;
  });
}
