// The create command, the result window and the notification of a finished movie.
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "app/QVSShareWindowController.h"
#include "app/QVSStillMotionVideoCreationController.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCreationRequest.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSSoundtrack.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/desktop_notifications.h"
#include "platform/runloop/run_loop.h"
#include "platform/share/share_targets.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/alert.h"
#include "platform/ui/appearance.h"
#include "platform/ui/modal_keyboard.h"

namespace {
QString tr_(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }
QString key_(const char* key) { return QString::fromLatin1(key); }

const QString kShowNoSoundtrackWarning = QStringLiteral("showNoSoundtrackWarning");
const QString kShowSoundtrackShortWarning = QStringLiteral("showSoundtrackShortWarning");
const QString kVideoPath = QStringLiteral("videoPath");

// Below this much picture time the few-photos alert is shown.
constexpr double kMinimumVideoSeconds = 5.99999999999;
// Soundtracks this much shorter than the photos raise the short-soundtrack alert.
constexpr double kShortSoundtrackSeconds = 5.0;
// How long after an alert's answer that starts the run the main window's
// controls stay unannounced, waiting for Stop to take the keyboard.
constexpr int kRunAwaitedMs = 3000;

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
}  // namespace

struct TalloryAppDelegate::CreateState {
  // Made on the first finished movie while the application is inactive.
  platform::DesktopNotifications* notifications = nullptr;
  // A Create waits for its songs' lengths, measured off the UI thread.
  bool measuringLengths = false;
  // Every result window still open, held or replaced: they go with the
  // controller (their players stop before the application ends).
  QList<QPointer<QVSShareWindowController>> resultWindows;
  ~CreateState() {
    for (const QPointer<QVSShareWindowController>& w : resultWindows) delete w.data();
  }
};

void TalloryAppDelegate::makeCreateState() { create_.reset(new CreateState); }
void TalloryAppDelegate::StateDeleter::operator()(CreateState* s) const { delete s; }

// ---------------------------------------------------------------------------
// The command

namespace {

// A warning sheet with three buttons answered by key; with a suppression
// check box when suppressKey is set, whose state is written to that default
// when the alert ends, whatever button was clicked. cancelIndex is the button
// that Escape and the close button answer. The first button starts the run
// when firstStartsRun: the keyboard's one move is then from the alert to
// Stop, not through the control of the main window it came from.
void showCreateAlert(QWidget* window, const char* title, const char* first, const char* second, const char* third,
                     int cancelIndex, const char* message, const QString& suppressKey,
                     std::function<void(const QString& buttonKey)> followUp, double followUpDelay,
                     bool firstStartsRun = false) {
  auto* alert = platform::ui::Alert::alertWithStyle(platform::ui::Alert::Style::Warning, tr_(title), QString(),
                                                    QString(), QString(), tr_(message));
  alert->setObjectName(QString::fromLatin1(title));
  alert->addButtonWithTitle(tr_(first), key_(first));
  alert->addButtonWithTitle(tr_(second), key_(second));
  alert->addButtonWithTitle(tr_(third), key_(third));
  alert->setCancelButtonIndex(cancelIndex);
  QPointer<QCheckBox> box;
  if (!suppressKey.isEmpty()) {
    box = new QCheckBox(tr_("AlertSuppressionCheckboxTitle"));
    box->setObjectName(QStringLiteral("suppressionButton"));
    alert->setCheckBox(box);
  }
  alert->beginSheetModalForWindow(window, [box, suppressKey, followUp, followUpDelay, window = QPointer(window),
                                           runKey = firstStartsRun ? key_(first) : QString()](
                                              const QString& buttonKey, int) {
    if (box && box->isChecked()) defaults().setValue(suppressKey, false);
    if (window && !runKey.isEmpty() && buttonKey == runKey)
      platform::ui::dialogFollows(window, int(followUpDelay * 1000) + kRunAwaitedMs);
    // The next sheet may open from the follow-up: after the delay.
    platform::runAfterDelay(followUpDelay, [followUp, buttonKey] { followUp(buttonKey); },
                            window ? static_cast<QObject*>(window.data()) : nullptr);
  });
}

void showFailureAlert(QWidget* window, const char* title, const QString& text) {
  auto* alert = platform::ui::Alert::alertWithStyle(platform::ui::Alert::Style::Warning, tr_(title),
                                                    tr_("AlertCreationFailedOKButton"), QString(), QString(), text);
  alert->setObjectName(QString::fromLatin1(title));
  alert->beginSheetModalForWindow(window, [](int) {});
}

// The photos a finished movie leaves out, by title and why, one a line; a
// long list ends with how many more there are.
QString photosNotShownText(const QList<platform::ipc::PhotoLeftOut>& photos) {
  constexpr int kNamesShown = 10;
  QStringList lines;
  for (const platform::ipc::PhotoLeftOut& photo : photos.mid(0, kNamesShown)) {
    const char* key = "PhotoLeftOutDamaged";
    if (photo.reason == platform::ipc::PhotoLeftOut::Reason::Gone) key = "PhotoLeftOutGone";
    if (photo.reason == platform::ipc::PhotoLeftOut::Reason::TooLarge) key = "PhotoLeftOutTooLarge";
    const QString title = photo.title.isEmpty() ? QFileInfo(photo.path).fileName() : photo.title;
    lines << platform::localizedFormat(QString::fromLatin1(key), {title});
  }
  if (photos.size() > kNamesShown)
    lines << platform::localizedFormat(QStringLiteral("AlertPhotosNotShownMore"),
                                       {QString::number(photos.size() - kNamesShown)});
  return platform::localizedFormat(QStringLiteral("AlertPhotosNotShownMessage"), {lines.join(QLatin1Char('\n'))});
}

}  // namespace

void TalloryAppDelegate::createVideo() {
  // Busy, or a Create already waits for its lengths: it goes on by itself.
  if (_isImportingOrCreating() || create_->measuringLengths) return platform::beep();
  const std::shared_ptr<QVSCurrentDocument> document = QVSCurrentDocument::currentDocument();
  if (!document) return;
  QPointer<TalloryAppDelegate> self(this);

  // The checks below add up the songs' lengths, and measuring one opens its
  // file, which the UI thread never does: lengths not known yet are measured
  // off it, and Create goes on (on the project current then) once they are.
  if (QVSSoundtrack::measureDurations(document->soundtracks(), this, [self] {
        if (!self) return;
        self->create_->measuringLengths = false;
        self->createVideo();
      })) {
    create_->measuringLengths = true;
    return;
  }
  // Every length is known now. One that is no longer (an unreadable song
  // whose file changed meanwhile) reads as NaN here: that song is named as
  // unreadable below rather than opened.
  const QVSSoundtrack::MeasuredLengthsOnly measuredOnly;

  // A soundtrack that cannot be read measures NaN, which every check below
  // would let through: name it and stop.
  if (const QVSSoundtrackPtr unreadable = QVSCreationRequest::firstUnreadableSoundtrack(*document)) {
    const QString name = QFileInfo(unreadable->soundtrackURL()).fileName();
    showFailureAlert(window_, "AlertUnreadableSoundtrackTitle",
                     platform::localizedFormat(QStringLiteral("CreateErrorSoundtrackUnreadable"), {name}));
    return;
  }

  const double photoCount = double(document->photos().size());
  if (photoCount * document->effectiveDurationPerPhoto() < kMinimumVideoSeconds) {
    showCreateAlert(window_, "AlertFewPhotosTitle", "AlertFewPhotosOKButton", "AlertFewPhotosSettingsButton",
                    "AlertFewPhotosCancelButton", 2, "AlertFewPhotosMessage", QString(),
                    [self](const QString& key) {
                      if (!self) return;
                      if (key == QLatin1String("AlertFewPhotosOKButton"))
                        self->browsePhotos();
                      else if (key == QLatin1String("AlertFewPhotosSettingsButton"))
                        self->settingsButton()->click();
                    },
                    0.5);
    return;
  }

  // While a warning below is read, the service starts: Ignore hands it to
  // the run, any other answer lets it go.
  const bool hasSoundtracks = !document->soundtracks().isEmpty();
  if (defaults().boolValue(kShowNoSoundtrackWarning) && !hasSoundtracks) {
    QVSStillMotionVideoCreationController::prepareService(this);
    showCreateAlert(window_, "AlertNoSoundtrackTitle", "AlertNoSoundtrackIgnoreButton", "AlertNoSoundtrackCancelButton",
                    "AlertNoSoundtrackSelectSoundtrackButton", 1, "AlertNoSoundtrackMessage", kShowNoSoundtrackWarning,
                    [self](const QString& key) {
                      if (!self) return;
                      if (key == QLatin1String("AlertNoSoundtrackIgnoreButton"))
                        return self->_doCreateStillMotionVideo();
                      QVSStillMotionVideoCreationController::releasePreparedService();
                      if (key == QLatin1String("AlertNoSoundtrackSelectSoundtrackButton"))
                        self->soundtrackButton()->click();
                    },
                    0.51, true);
    return;
  }

  // A looped soundtrack plays to the last photo, so it is never short: the
  // alert (which advises looping) would be wrong.
  if (hasSoundtracks && !document->durationBasedOnSoundtrack() && !document->shouldLoopSoundtrack() &&
      photoCount * document->durationPerPhoto() - document->durationOfSoundtracks() > kShortSoundtrackSeconds &&
      defaults().boolValue(kShowSoundtrackShortWarning)) {
    QVSStillMotionVideoCreationController::prepareService(this);
    showCreateAlert(window_, "AlertShortSoundtrackTitle", "AlertShortSoundtrackIgnoreButton",
                    "AlertShortSoundtrackCancelButton", "AlertShortSoundtrackSelectSoundtrackButton", 1,
                    "AlertShortSoundtrackMessage", kShowSoundtrackShortWarning,
                    [self](const QString& key) {
                      if (!self) return;
                      if (key == QLatin1String("AlertShortSoundtrackIgnoreButton"))
                        return self->_doCreateStillMotionVideo();
                      QVSStillMotionVideoCreationController::releasePreparedService();
                      if (key == QLatin1String("AlertShortSoundtrackSelectSoundtrackButton"))
                        self->soundtrackButton()->click();
                    },
                    0.51, true);
    return;
  }

  _doCreateStillMotionVideo();
}

void TalloryAppDelegate::_doCreateStillMotionVideo() {
  // An alert's follow-up may come after another run or import started (the
  // service started for this one goes).
  if (_isImportingOrCreating()) {
    QVSStillMotionVideoCreationController::releasePreparedService();
    return platform::beep();
  }
  QPointer<TalloryAppDelegate> self(this);
  auto* client = QVSStillMotionVideoCreationController::initWithWindow(
      window_, [self](const QVSStillMotionVideoCreationController::Outcome& outcome) {
        if (!self) return;
        if (!outcome.videoPath.isEmpty()) {
          // A new result window for the new movie, replacing any held one
          // (which stays open until the user closes it, then goes).
          self->setShareCtr(nullptr);
          self->_showShareWindowForVideo(outcome.videoPath);
          // Photos that could not be decoded are not in the movie: the user
          // hears which, on the movie's window (the main window's without one).
          if (!outcome.photosNotShown.isEmpty()) {
            QWidget* over = self->shareCtr() ? static_cast<QWidget*>(self->shareCtr()) : self->window();
            showFailureAlert(over, "AlertPhotosNotShownTitle", photosNotShownText(outcome.photosNotShown));
          }
          if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
            CreateState* state = self->createState();
            if (!state->notifications) {
              state->notifications = new platform::DesktopNotifications(self);
              QObject::connect(state->notifications, &platform::DesktopNotifications::activated, self,
                               [self](uint id, const QVariantMap& userInfo,
                                      platform::DesktopNotifications::Activation how) {
                                 if (!self) return;
                                 self->createState()->notifications->remove(id);
                                 const QString path = userInfo.value(kVideoPath).toString();
                                 if (path.isEmpty() || !QFileInfo::exists(path)) return platform::beep();
                                 if (how == platform::DesktopNotifications::Activation::ActionButton)
                                   platform::share::revealInFileManager(path);
                                 else
                                   self->userNotificationActivated(userInfo);
                               });
            }
            platform::DesktopNotifications::Notification n;
            n.title = tr_("NotificationVideoCreationDoneTitle");
            n.informativeText = platform::localizedFormat(QStringLiteral("NotificationVideoCreationDoneInformativeText"),
                                                          {QFileInfo(outcome.videoPath).fileName()});
            n.actionButtonTitle = tr_("NotificationVideoCreationDoneActionButtonTitle");
            n.userInfo.insert(kVideoPath, outcome.videoPath);
            state->notifications->post(n);
          }
        } else if (outcome.error && !outcome.cancelledByUser) {
          // The service's own words; the log has the line already.
          showFailureAlert(self->window(), "AlertCreationFailedTitle", outcome.error->text());
        }
      });
  if (!client) return;
  client->setDesiredCodec(QVSCreationRequest::codecForDesiredCodec(defaults().value(QVSCreationRequest::kDesiredCodecKey)));
  // The accessory sits above the grid in the window's column, so the grid
  // needs no inset for it.
  client->startCreation();
}

// ---------------------------------------------------------------------------
// Result window and notification

void TalloryAppDelegate::userNotificationActivated(const QVariantMap& userInfo) {
  const QString path = userInfo.value(kVideoPath).toString();
  if (path.isEmpty() || !QFileInfo::exists(path)) return platform::beep();
  _showShareWindowForVideo(path);
}

void TalloryAppDelegate::_showShareWindowForVideo(const QString& videoPath) {
  if (!shareCtr_) {
    shareCtr_ = QVSShareWindowController::initWithDelegate(this, videoPath);
    if (!shareCtr_) return;
    create_->resultWindows.removeAll(nullptr);
    create_->resultWindows << shareCtr_;
    shareCtr_->adjustSize();
    // Centred over the main window (or its screen).
    const QRect over = window_ && window_->isVisible() ? window_->frameGeometry()
                                                       : (shareCtr_->screen() ? shareCtr_->screen()->availableGeometry()
                                                                              : QRect());
    if (over.isValid()) shareCtr_->move(over.center() - shareCtr_->rect().center());
  }
  shareCtr_->show();
  shareCtr_->raise();
  shareCtr_->activateWindow();
}

void TalloryAppDelegate::shareWindowIsDone(QVSShareWindowController* sender) {
  // The window that closed goes; only when it is the one held now does the
  // reference go with it, so a replaced window's late report lets go of
  // nothing else.
  if (!sender) return;
  if (sender == shareCtr_) shareCtr_ = nullptr;
  sender->deleteLater();
}
