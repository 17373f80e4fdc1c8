#include "app/QVSFileImportSession.h"

#include <QAbstractItemView>
#include <QListView>
#include <QLocale>
#include <QPointer>

#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSImportFailedWindowController.h"
#include "import/QVSImportItems.h"
#include "import/QVSProgressTitlebarAccessoryViewController.h"
#include "model/QVSProjectPackage.h"
#include "model/QVSTalloryCommons.h"
#include "platform/log/log.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal_keyboard.h"

namespace {

constexpr double kScrollDelay = 0.15;
constexpr double kFailedSheetDelay = 0.51;
// How long after that pause the sheet is still awaited (its timer and the
// wait's run on the same thread, the pause's first).
constexpr int kFailedSheetAwaitedMs = 1000;

// A number as the user reads it ("10,000").
QString counted(qsizetype n) { return QLocale().toString(qlonglong(n)); }

// What a project may hold is what its record may list when it is read again
// (QVSProjectPackage's bounds): photos and songs past that are kept out and
// listed with the bound as their reason, so a save never writes a project
// that would not open again. The first that came are the ones kept.
qsizetype keepWithinBounds(const QVSCurrentDocument& document, QVSImportOutcome* outcome) {
  qsizetype refused = 0;
  const qsizetype photoRoom = std::max<qsizetype>(0, QVSProjectPackage::kMaxPhotoRecords - document.photos().size());
  if (outcome->photos.size() > photoRoom) {
    const QString reason = platform::localizedFormat(QStringLiteral("ImportOverBoundPhotoReason"),
                                                     {counted(QVSProjectPackage::kMaxPhotoRecords)});
    for (qsizetype i = photoRoom; i < outcome->photos.size(); ++i)
      outcome->failures.append(QVSImportItems::failedItem(outcome->photos[i]->photoURL(), std::nullopt, reason));
    refused += outcome->photos.size() - photoRoom;
    QVS_LOG(QStringLiteral("%1 photos over the bound of %2 not added")
                .arg(outcome->photos.size() - photoRoom)
                .arg(QVSProjectPackage::kMaxPhotoRecords));
    outcome->photos.resize(photoRoom);
  }
  // Songs the project already holds are not added again, so they take no room.
  qsizetype songRoom = std::max<qsizetype>(0, QVSProjectPackage::kMaxSoundtrackRecords - document.soundtracks().size());
  QList<QVSSoundtrackPtr> songs;
  const QString songReason = platform::localizedFormat(QStringLiteral("ImportOverBoundSongReason"),
                                                       {counted(QVSProjectPackage::kMaxSoundtrackRecords)});
  for (const QVSSoundtrackPtr& song : outcome->soundtracks) {
    const bool known = document.soundtrackForURL(song->originalPath()) != nullptr;
    if (!known && songRoom == 0) {
      outcome->failures.append(QVSImportItems::failedItem(song->originalPath(), std::nullopt, songReason));
      ++refused;
      continue;
    }
    if (!known) --songRoom;
    songs.append(song);
  }
  if (songs.size() != outcome->soundtracks.size())
    QVS_LOG(QStringLiteral("%1 songs over the bound of %2 not added")
                .arg(outcome->soundtracks.size() - songs.size())
                .arg(QVSProjectPackage::kMaxSoundtrackRecords));
  outcome->soundtracks = songs;
  return refused;
}

}  // namespace

QVSFileImportSession* QVSFileImportSession::running(TalloryAppDelegate* app) {
  return app ? app->findChild<QVSFileImportSession*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QVSFileImportSession::QVSFileImportSession(TalloryAppDelegate* app, QVSCurrentDocumentPtr document)
    : QObject(app), app_(app), document_(std::move(document)) {}

QVSProgressTitlebarAccessoryViewController* QVSFileImportSession::showImportProgress(TalloryAppDelegate* app) {
  auto* progress = new QVSProgressTitlebarAccessoryViewController;
  app->setImportProgViewCtr(progress);
  // The strip sits above the grid in the window's column, so the grid keeps
  // its whole view without a content inset. A second import gets a row of
  // its own under the first.
  app->window()->addTitlebarAccessoryViewController(progress);
  return progress;
}

void QVSFileImportSession::removeImportProgress(TalloryAppDelegate* app,
                                                QVSProgressTitlebarAccessoryViewController* progress) {
  if (!progress) return;
  progress->closeDown();
  app->window()->removeTitlebarAccessoryViewController(progress);
  if (app->importProgViewCtr() == progress) {
    // The newest import still shown, if any, is the one the window names.
    QVSProgressTitlebarAccessoryViewController* other = nullptr;
    for (auto* accessory : app->window()->titlebarAccessoryViewControllers())
      if (auto* p = qobject_cast<QVSProgressTitlebarAccessoryViewController*>(accessory)) other = p;
    app->setImportProgViewCtr(other);
  }
  progress->deleteLater();
}

QVSFileImportSession* QVSFileImportSession::begin(TalloryAppDelegate* app, QVSFileImportOperation::Options options,
                                                  const MakeOperation& make) {
  auto* session = new QVSFileImportSession(app, QVSCurrentDocument::currentDocument());
  // Busy from this moment on.
  QVSProgressTitlebarAccessoryViewController* progress = showImportProgress(app);
  session->progress_ = progress;
  options.cancel = progress->cancelFlag();
  if (options.temporaryFolder.isEmpty()) options.temporaryFolder = QVSTalloryCommons::temporarySaveDirectory();
  if (options.sortAll && session->document_) options.alsoDate = session->document_->photos();
  const qsizetype photoCount = session->document_ ? session->document_->photos().size() : 0;
  if (options.dropIndex < 0 || options.dropIndex > photoCount) options.dropIndex = photoCount;

  QVSFileImportOperation* operation = make(std::move(options));
  operation->setParent(session);
  session->operation_ = operation;
  connect(operation, &QVSFileImportOperation::stepChanged, session, [session](const QVSImportStep& step) {
    if (session->progress_)
      session->progress_->setImportingURL(step.url, step.text, step.imageURL, step.index, step.total, step.animate);
  });
  connect(operation, &QVSFileImportOperation::finished, session, &QVSFileImportSession::finish);
  operation->start();
  return session;
}

void QVSFileImportSession::finish(const QVSImportOutcome& arrived) {
  TalloryAppDelegate* app = app_;
  QVSImportOutcome outcome = arrived;
  const qsizetype overBound = document_ ? keepWithinBounds(*document_, &outcome) : 0;
  const bool anythingImported = !outcome.photos.isEmpty() || !outcome.soundtracks.isEmpty();
  // An import that brought nothing leaves the project as it was: its photos
  // keep their order (sort-all mode sorts only with new photos among them),
  // and the edited mark stays what it was (a new project has no saved state
  // to compare with, so a comparison would call it edited).
  if (anythingImported) {
    if (document_) outcome.applyTo(*document_);
    if (!outcome.soundtracks.isEmpty()) app->soundtracksChanged();
    if (document_ && !document_->photos().isEmpty()) {
      app->reloadGrid();
      platform::runAfterDelay(
          kScrollDelay,
          [app] {
            if (QListView* grid = app->browserView()) grid->scrollToBottom();
          },
          app);
    }
    app->updateDocumentEditedFromProject();
  }
  app->activateOrHideInterfaceElements();
  app->_updateWindowTitle();
  // The accessory this session showed leaves; once no other import's is
  // left, the application is no longer busy.
  removeImportProgress(app, progress_);
  reportFailures(app, outcome.failures, anythingImported, overBound);
  emit finished(outcome);
  deleteLater();
}

void QVSFileImportSession::reportFailures(TalloryAppDelegate* app, const QVSFailedImportList& failures,
                                          bool anythingImported, qsizetype overBound) {
  if (failures.isEmpty()) return;
  const QString showKey = QStringLiteral("ImportErrorFailedShowButton");
  QString message = platform::localizedString(anythingImported ? QStringLiteral("ImportErrorFailedMsg")
                                                               : QStringLiteral("ImportErrorFailedNothingImportedMsg"));
  if (overBound > 0) {
    const QString key = failures.size() > overBound ? QStringLiteral("ImportOverBoundAndFailedMsg")
                        : anythingImported          ? QStringLiteral("ImportOverBoundMsg")
                                                    : QStringLiteral("ImportOverBoundNothingImportedMsg");
    message = platform::localizedFormat(key, {counted(QVSProjectPackage::kMaxPhotoRecords),
                                              counted(QVSProjectPackage::kMaxSoundtrackRecords), counted(overBound)});
  }
  auto* alert = platform::ui::Alert::alertWithStyle(
      platform::ui::Alert::Style::Critical, platform::localizedString(QStringLiteral("ImportErrorFailed")),
      platform::localizedString(QStringLiteral("ImportErrorFailedOKButton")), platform::localizedString(showKey),
      QString(), message);
  alert->setObjectName(QStringLiteral("importFailedAlert"));
  alert->setCancelButtonIndex(0);  // OK: Escape and the close button answer it
  QPointer<TalloryAppDelegate> guard(app);
  alert->beginSheetModalForWindow(app->window(), [guard, failures](const QString& buttonKey, int response) {
    if (!guard || response != platform::ui::Alert::kSecondButtonResponse) return;
    // One key, one move of the keyboard: to the sheet, not through the window
    // while the sheet is on its way.
    platform::ui::dialogFollows(guard->window(), int(kFailedSheetDelay * 1000) + kFailedSheetAwaitedMs);
    platform::runAfterDelay(
        kFailedSheetDelay,
        [guard, failures] {
          if (!guard) return;
          TalloryAppDelegate* app = guard;
          if (QVSImportFailedWindowController* previous = app->importFailedWCtr()) previous->deleteLater();
          auto* sheet = QVSImportFailedWindowController::initWithURLs(failures, app, app->window());
          app->setImportFailedWCtr(sheet);
          if (sheet) sheet->open();
          // None came: the keyboard is announced where it is in the window.
          else platform::ui::dialogFollows(app->window(), 0);
        },
        guard.data());
  });
}
