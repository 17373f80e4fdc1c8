#include "soundtrack/QVSSoundtrackEditViewController.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/strings/localized_strings.h"

namespace {
const QString kTable = QStringLiteral("QVSAudioWaveStrings");
// The popover gives the editor this much room for the waveform.
constexpr QSize kMinimumWaveSize(200, 60);
}  // namespace

QVSSoundtrackEditViewController* QVSSoundtrackEditViewController::create(const media::AudioAssetPtr& asset,
                                                                         const QVSSoundtrackSelection& selection,
                                                                         QVSSoundtrackEditDelegate* delegate,
                                                                         QWidget* parent,
                                                                         QVSAudioWaveView::PlayerFactory playerFactory) {
  if (!asset || !delegate) return nullptr;
  auto* controller = new QVSSoundtrackEditViewController(asset, selection, delegate, parent);
  controller->returnFocus_ = QApplication::focusWidget();
  if (playerFactory) controller->waveView_->setPlayerFactory(std::move(playerFactory));
  // Start-up: the stored selection goes in without animation once the
  // waveform stands, and what the view took is reported, so Save and the
  // popover's duration line are right from the start.
  QPointer<QVSSoundtrackEditViewController> self(controller);
  // The waveform is drawn for the size the editor is shown at, not for the
  // smallest the layout allows: the picture is asked for before the view is
  // first shown, and a long track takes seconds to draw again.
  controller->resize(kViewSize);
  controller->layout()->activate();
  controller->waveView_->setAsset(asset);
  controller->waveView_->loadWaveWithCompletionHandler([self] {
    if (!self) return;
    self->waveView_->setSelection(self->initialSelection_, false);
    self->audioWaveViewSelectionChanged(self->waveView_, self->waveView_->currentSelection());
  });
  return controller;
}

QVSSoundtrackEditViewController::QVSSoundtrackEditViewController(const media::AudioAssetPtr& asset,
                                                                 const QVSSoundtrackSelection& selection,
                                                                 QVSSoundtrackEditDelegate* delegate, QWidget* parent)
    : QWidget(parent), delegate_(delegate), asset_(asset), initialSelection_(selection) {
  setObjectName(QStringLiteral("QVSSoundtrackEditViewController"));
  waveView_ = new QVSAudioWaveView(this);
  waveView_->setObjectName(QStringLiteral("waveView"));
  // The waveform takes what the buttons leave of the edit view.
  waveView_->setMinimumSize(kMinimumWaveSize);
  waveView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  waveView_->setDelegate(this);
  cancelButton_ = new QPushButton(platform::localizedString(QStringLiteral("Cancel"), kTable), this);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  saveButton_ = new QPushButton(platform::localizedString(QStringLiteral("Save"), kTable), this);
  saveButton_->setObjectName(QStringLiteral("saveButton"));
  saveButton_->setDefault(true);
  for (QPushButton* b : {cancelButton_, saveButton_}) b->setFocusPolicy(Qt::TabFocus);
  // Nothing can be saved before the waveform stands: the selection would be
  // measured on nothing (or, after a failed load, on no file at all).
  saveButton_->setEnabled(false);
  connect(waveView_, &QVSAudioWaveView::loadFinished, this, [this](bool ok) {
    if (!ok) setSaveEnabled(false);
  });
  connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancelButton_);
  buttons->addWidget(saveButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(waveView_);
  layout->addLayout(buttons);
}

bool QVSSoundtrackEditViewController::isSaveEnabled() const { return saveButton_->isEnabled() && !completed_; }

bool QVSSoundtrackEditViewController::isWaveLoaded() const {
  return waveView_->hasWaveImage() && !waveView_->isLoading() && waveView_->asset() == asset_;
}

void QVSSoundtrackEditViewController::setSaveEnabled(bool enabled) {
  if (saveButton_->isEnabled() == enabled) return;
  saveButton_->setEnabled(enabled);
  emit saveEnabledChanged(enabled);
}

void QVSSoundtrackEditViewController::save() {
  if (completed_) return;
  // Return right after Shift+Arrow saves the range the keys made, not a
  // moment of the markers' slide towards it.
  waveView_->finishSelectionSlide();
  if (!saveButton_->isEnabled() || !isWaveLoaded()) {
    // Return that saves nothing says why, where the keyboard is: a selection
    // too short to play as a soundtrack.
    const QVSSoundtrackSelection s = waveView_->currentSelection();
    if (isWaveLoaded() && !completed_ && !s.isWholeTrack() && s.duration > 0 &&
        s.duration < kShortestSelection - 1e-6)
      waveView_->tellReader(platform::localizedFormat(
          QStringLiteral("WaveformSelectionTooShort"),
          {QVSAudioWaveViewMarker::formattedStringForTimeInterval(s.duration),
           QVSAudioWaveViewMarker::formattedStringForTimeInterval(kShortestSelection)},
          kTable));
    return;
  }
  if (saveGuard_ && saveGuard_()) return;
  setSaveEnabled(false);
  complete(waveView_->currentSelection());
}

void QVSSoundtrackEditViewController::cancel() {
  if (completed_) return;
  cancelButton_->setEnabled(false);
  complete(initialSelection_);
}

QVSSoundtrackEditViewController::~QVSSoundtrackEditViewController() {
  // The keyboard goes back where it was, not to whatever follows in the
  // window (nor, with nothing left to focus, out of the popover).
  QWidget* focus = QApplication::focusWidget();
  const bool hasKeyboard = focus && (focus == this || isAncestorOf(focus));
  if ((hasKeyboard || hadKeyboardAtEnd_) && returnFocus_ && returnFocus_->window() == window() &&
      returnFocus_->isVisible() && returnFocus_->isEnabled())
    returnFocus_->setFocus(Qt::OtherFocusReason);
}

void QVSSoundtrackEditViewController::complete(const QVSSoundtrackSelection& selection) {
  // One report, whichever of Save, Cancel, Return or the strip comes first.
  completed_ = true;
  QWidget* focus = QApplication::focusWidget();
  hadKeyboardAtEnd_ = focus && (focus == this || isAncestorOf(focus));
  if (waveView_->player()) waveView_->player()->pause();
  delegate_->soundtrackEditViewControllerCompletedWithSelection(this, selection);
}

void QVSSoundtrackEditViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  waveView_->setFocus(Qt::OtherFocusReason);
}

void QVSSoundtrackEditViewController::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    save();  // refused while Save is disabled
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    cancel();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool QVSSoundtrackEditViewController::implements(QVSAudioWaveViewDelegate::Method method) const {
  return method == QVSAudioWaveViewDelegate::Method::SelectionChanged ||
         method == QVSAudioWaveViewDelegate::Method::ViewForState;
}

QWidget* QVSSoundtrackEditViewController::audioWaveViewViewForState(QVSAudioWaveView*, unsigned state) {
  // The editor always has its soundtrack's file: without a waveform, that
  // file could not be read. It says so, by name, in place of a button that
  // would open some other file.
  if (state != QVSAudioWaveViewDelegate::NoAsset) return nullptr;
  const QString path = asset_->path();
  const bool gone = !QFileInfo::exists(path);
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("loadFailedLabel"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setContentsMargins(12, 6, 12, 6);
  const QString name = label->fontMetrics().elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle, kViewSize.width() / 2);
  label->setText(platform::localizedString(gone ? QStringLiteral("SoundtrackEditFileMissing")
                                                : QStringLiteral("SoundtrackEditFileUnreadable"))
                     .arg(name));
  return label;
}

void QVSSoundtrackEditViewController::audioWaveViewSelectionChanged(QVSAudioWaveView*,
                                                                    const QVSSoundtrackSelection&) {
  if (completed_) return;
  // Judged where the selection is headed: a slide passes through short
  // selections on its way. Marker positions are whole points; a hair under a
  // second is a second.
  const QVSSoundtrackSelection headedFor = waveView_->selectionHeadedFor();
  const bool usable = isWaveLoaded() && (headedFor.isWholeTrack() || headedFor.duration == 0 ||
                                         headedFor.duration >= kShortestSelection - 1e-6);
  setSaveEnabled(usable);
  // Reported once per change of where the selection is headed: a slide's
  // frames would otherwise change the host's duration line (and what a
  // screen reader is told of it) dozens of times for one key. A drag
  // changes it with each move, and reports each.
  const QVSSoundtrackSelection target = waveView_->selectionHeadedFor();
  const QVSSoundtrackSelection reported = target.duration == 0 ? QVSSoundtrackSelectionNone : target;
  if (hasReported_ && reported == lastReported_) return;
  hasReported_ = true;
  lastReported_ = reported;
  if (delegate_->implements(QVSSoundtrackEditDelegate::Method::ChangedSelection))
    delegate_->soundtrackEditViewControllerChangedSelection(this, reported);
}
