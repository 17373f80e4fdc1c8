// The soundtrack and video-settings popovers and their delegate messages.
//
// A popover exists from its first showing until it reports that it closed;
// the controller keeps the platform popover in its private state and exposes
// the popover's window through soundtrackPopover()/vsettingsPopover().
#include <QListView>
#include <QPointer>
#include <QWidget>

#include "app/QVSTalloryWindow.h"
#include "app/QVSVideoSettingsViewController.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/popover.h"
#include "soundtrack/QVSSoundtrackViewController.h"

struct TalloryAppDelegate::PopoverState : platform::ui::PopoverDelegate {
  explicit PopoverState(TalloryAppDelegate* o) : owner(o) {}
  // The popovers go with this state, while the window they are anchored to
  // still exists; none reports to a controller that is being destroyed.
  // Released popovers whose deferred deletion has not come yet go too.
  ~PopoverState() override {
    released << soundtrack << settings;
    for (const QPointer<platform::ui::Popover>& p : released) {
      if (!p) continue;
      p->setDelegate(nullptr);
      delete p.data();
    }
  }
  TalloryAppDelegate* owner;
  QPointer<platform::ui::Popover> soundtrack;
  QPointer<platform::ui::Popover> settings;
  QList<QPointer<platform::ui::Popover>> released;

  platform::ui::Popover* popoverOf(QWidget* window) const {
    if (soundtrack && soundtrack->window() == window) return soundtrack;
    if (settings && settings->window() == window) return settings;
    return nullptr;
  }
  bool popoverShouldClose(platform::ui::Popover* popover) override {
    return owner->popoverShouldClose(popover->window());
  }
  void popoverDidClose(platform::ui::Popover* popover) override { owner->popoverDidClose(popover->window()); }
};

void TalloryAppDelegate::makePopoverState() { popover_.reset(new PopoverState(this)); }
void TalloryAppDelegate::StateDeleter::operator()(PopoverState* s) const { delete s; }

void TalloryAppDelegate::showSoundtrackPopover(QWidget* sender) {
  if (_isCreating()) return platform::beep();
  PopoverState* s = popoverState();
  if (!s->soundtrack) {
    auto* popover = new platform::ui::Popover(this);
    auto* content = new QVSSoundtrackViewController(popover, this);
    // The movie is made from a snapshot of the project: while it is being
    // made, the popover's commands that would change the project beep.
    content->setBusyCheck([this] { return _isCreating(); });
    popover->setTouchBar(content->popoverTouchBar());
    popover->setContentWidget(content);
    popover->setContentSize(QVSSoundtrackViewController::kSongViewSize);
    popover->setTitle(platform::localizedString(QStringLiteral("SoundtrackButton")));
    popover->setBehavior(platform::ui::Popover::Behavior::Transient);
    popover->setDelegate(s);
    s->soundtrack = popover;
    soundtrackPopover_ = popover->window();
  }
  s->soundtrack->showRelativeTo(QRect(), soundtrackButton(), platform::ui::Popover::Edge::Top);
}

void TalloryAppDelegate::showVideoSettingsPopover(QWidget* sender) {
  if (_isCreating()) return platform::beep();
  PopoverState* s = popoverState();
  if (!s->settings) {
    auto* popover = new platform::ui::Popover(this);
    auto* content = new QVSVideoSettingsViewController(this);
    popover->setTouchBar(content->popoverTouchBar());
    popover->setContentWidget(content);
    popover->setTitle(platform::localizedString(QStringLiteral("SettingsButton")));
    popover->setBehavior(platform::ui::Popover::Behavior::Transient);
    popover->setDelegate(s);
    s->settings = popover;
    vsettingsPopover_ = popover->window();
  }
  s->settings->showRelativeTo(QRect(), settingsButton(), platform::ui::Popover::Edge::Top);
}

bool TalloryAppDelegate::popoverShouldClose(QWidget* popover) {
  PopoverState* s = popoverState();
  // The soundtrack editor keeps its popover open while it edits.
  if (s->soundtrack && popover == s->soundtrack->window()) {
    if (auto* content = qobject_cast<QVSSoundtrackViewController*>(s->soundtrack->contentWidget()))
      return !content->isEditing();
  }
  return true;
}

void TalloryAppDelegate::popoverDidClose(QWidget* popover) {
  PopoverState* s = popoverState();
  // Only the popover that closed goes; the other may still be shown.
  platform::ui::Popover* closed = s->popoverOf(popover);
  if (!closed) return;
  // The popover gave the keyboard back to the widget that had it when it
  // opened: the grid after a click on its strip button (which takes no
  // keyboard from a click), the button itself when the user tabbed to it.
  // When nothing of the window can take it, the grid does.
  if (QWidget* focus = window()->focusWidget();
      (!focus || !focus->isVisible() || !focus->isEnabled()) && browserView_ && browserView_->isVisible())
    browserView_->setFocus(Qt::PopupFocusReason);
  if (closed == s->soundtrack) {
    soundtrackPopover_ = nullptr;
    s->soundtrack = nullptr;
  } else {
    vsettingsPopover_ = nullptr;
    s->settings = nullptr;
  }
  // A popover released while still shown closes first, without reports, so
  // that nothing of it (its event filters, its bar in the strip) stays
  // attached to the window until its deferred deletion.
  closed->setDelegate(nullptr);
  if (closed->isShown()) closed->close();
  // Not from inside the popover's own close: it is still on the stack.
  s->released.removeAll(nullptr);
  s->released << closed;
  closed->deleteLater();
}

void TalloryAppDelegate::soundtracksChanged() {
  PopoverState* s = popoverState();
  if (!s || !s->soundtrack) return;
  if (auto* content = qobject_cast<QVSSoundtrackViewController*>(s->soundtrack->contentWidget()))
    content->soundtracksChanged();
}

void TalloryAppDelegate::projectReplaced() {
  QVSSoundtrackViewController::setCurrentSoundtrackIndex(0);
  PopoverState* s = popoverState();
  if (!s) return;
  for (platform::ui::Popover* popover : {s->soundtrack.data(), s->settings.data()})
    if (popover) popoverDidClose(popover->window());
}

QVSSoundtrackViewController* TalloryAppDelegate::soundtrackViewController() const {
  PopoverState* s = popoverState();
  if (!s || !s->soundtrack) return nullptr;
  return qobject_cast<QVSSoundtrackViewController*>(s->soundtrack->contentWidget());
}

void TalloryAppDelegate::removeAllSoundtracks() {
  const auto doc = QVSCurrentDocument::currentDocument();
  if (_isCreating() || !doc || doc->soundtracks().isEmpty()) return platform::beep();
  if (QVSSoundtrackViewController* content = soundtrackViewController()) {
    // The open popover removes them itself, with its fade and its reports.
    if (content->isEditing() || QVSSoundtrackViewController::isAnimatingSoundtrackChange()) return platform::beep();
    content->deleteCurrentSoundtrack(true);
    return;
  }
  const qsizetype count = doc->soundtracks().size();
  const QString note =
      count == 1 ? platform::localizedFormat(QStringLiteral("SongRemovedTold"),
                                             {QVSSoundtrackViewController::removedTitle(doc->soundtracks().first())})
                 : platform::localizedFormat(QStringLiteral("SongsRemovedTold"), {QString::number(count)});
  doc->soundtracks().clear();
  QVSSoundtrackViewController::setCurrentSoundtrackIndex(0);
  updateDocumentEditedFromProject();
  _updateWindowTitle();
  // Told where the keyboard is (the menu gives it back there).
  tellReader(note);
}

void TalloryAppDelegate::soundtrackViewWantsToAddSoundtracks(QVSSoundtrackViewController*) {
  browseSoundtrack();
}
void TalloryAppDelegate::soundtrackViewEditedSoundtracks(QVSSoundtrackViewController*) {
  updateDocumentEditedFromProject();
  _updateWindowTitle();
}
void TalloryAppDelegate::videoSettingsViewUpdatedSettings(QVSVideoSettingsViewController*) {
  _updateWindowTitle();
  updateDocumentEditedFromProject();
}
void TalloryAppDelegate::videoSettingsTouchBarWantsToExit(QVSVideoSettingsViewController*) {
  if (popoverState()->settings) popoverState()->settings->performClose();
}
