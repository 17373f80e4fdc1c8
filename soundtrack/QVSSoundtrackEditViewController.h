#pragma once
// The panel in which one soundtrack's selection is edited: a waveform view
// started with the stored selection, Save and Cancel. It reports each change
// of where the selection is headed (once per key, not per frame of the
// markers' slide; each move of a drag) and the end once: the view's selection on Save, the untouched initial
// selection on Cancel. Save (and Return) stays disabled until the waveform
// of the soundtrack's own file has loaded, and while the selection (where
// the markers are headed, while they slide) is shorter than a second; a
// file that cannot be read is named in the view. Save during a slide saves
// where the slide was headed.
//
// Keyboard: the waveform has it while the editor is shown; Return saves,
// Escape cancels (wherever the keyboard is in the editor). When the editor
// goes after its end, the keyboard goes back to the widget of its window that
// had it when the editor was made (the popover's Edit button).
//
// Main thread only. The popover hosts it and drops it after the end report.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "model/QVSSoundtrackSelection.h"
#include "platform/media/audio_asset.h"
#include "soundtrack/QVSAudioWaveView.h"
#include "soundtrack/QVSAudioWaveViewDelegate.h"

class QPushButton;
class QVSSoundtrackEditViewController;

class QVSSoundtrackEditDelegate {
 public:
  enum class Method { ChangedSelection };
  virtual ~QVSSoundtrackEditDelegate() = default;
  // Which optional methods the delegate has.
  virtual bool implements(Method method) const { return false; }
  // Editing ended; the selection to store. Sent once.
  virtual void soundtrackEditViewControllerCompletedWithSelection(QVSSoundtrackEditViewController* controller,
                                                                  const QVSSoundtrackSelection& selection) = 0;
  // Optional: the selection changed while editing (None for an empty one).
  virtual void soundtrackEditViewControllerChangedSelection(QVSSoundtrackEditViewController* controller,
                                                            const QVSSoundtrackSelection& selection) {}
};

class QVSSoundtrackEditViewController : public QWidget, private QVSAudioWaveViewDelegate {
  Q_OBJECT
 public:
  // Null without an asset or a delegate. The waveform starts loading at once
  // (with players from playerFactory when one is given).
  ~QVSSoundtrackEditViewController() override;
  static QVSSoundtrackEditViewController* create(const media::AudioAssetPtr& asset,
                                                 const QVSSoundtrackSelection& selection,
                                                 QVSSoundtrackEditDelegate* delegate, QWidget* parent = nullptr,
                                                 QVSAudioWaveView::PlayerFactory playerFactory = {});

  QVSAudioWaveView* waveView() const { return waveView_; }
  QPushButton* saveButton() const { return saveButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  media::AudioAssetPtr asset() const { return asset_; }
  QVSSoundtrackSelection initialSelection() const { return initialSelection_; }
  bool isSaveEnabled() const;
  bool isCompleted() const { return completed_; }
  // The waveform of this editor's own file stands (not loading, not failed).
  bool isWaveLoaded() const;
  // Asked before Save reports: true refuses it (the guard tells the user),
  // and editing goes on.
  void setSaveGuard(std::function<bool()> guard) { saveGuard_ = std::move(guard); }

  void save();
  void cancel();

  // The smallest selection that can be saved, in seconds.
  static constexpr double kShortestSelection = 1.0;
  // The size the popover shows the editor at.
  static constexpr QSize kViewSize{677, 157};

 signals:
  // Save's enabled state changed; the popover's strip follows it with Done.
  void saveEnabledChanged(bool enabled);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QVSSoundtrackEditViewController(const media::AudioAssetPtr& asset, const QVSSoundtrackSelection& selection,
                                  QVSSoundtrackEditDelegate* delegate, QWidget* parent);
  bool implements(QVSAudioWaveViewDelegate::Method method) const override;
  void audioWaveViewSelectionChanged(QVSAudioWaveView* view, const QVSSoundtrackSelection& selection) override;
  QWidget* audioWaveViewViewForState(QVSAudioWaveView* view, unsigned state) override;
  void setSaveEnabled(bool enabled);
  void complete(const QVSSoundtrackSelection& selection);

  QVSSoundtrackEditDelegate* delegate_;
  media::AudioAssetPtr asset_;
  QVSSoundtrackSelection initialSelection_;
  QVSAudioWaveView* waveView_;
  QPushButton* saveButton_;
  QPushButton* cancelButton_;
  bool completed_ = false;
  std::function<bool()> saveGuard_;
  // Who had the keyboard before the editor; whether the editor had it at the end.
  QPointer<QWidget> returnFocus_;
  bool hadKeyboardAtEnd_ = false;
  // The last selection reported to the delegate.
  QVSSoundtrackSelection lastReported_ = QVSSoundtrackSelectionNone;
  bool hasReported_ = false;
};
