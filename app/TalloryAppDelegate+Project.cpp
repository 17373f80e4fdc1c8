// The project's life cycle: new, open, save, save as, quit, closing the main
// window, delete, full screen; the unsaved-changes alerts; the pending quit.
//
// A quit that has to wait (an alert, a save panel) is "pending" until it is
// answered exactly once: yes ends the application, no keeps it running.
// Every way out of a save that a quit waits for answers it.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>
#include <climits>

#include "app/QVSOpenPanel.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSImportContainerWindowController.h"
#include "import/QVSProgressTitlebarAccessoryViewController.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "model/QVSTalloryCommons.h"
#include "platform/log/log.h"
#include "platform/ui/accessory_strip.h"
#include "platform/ui/modal_keyboard.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/thumbnails/thumbnail_cache.h"
#include "platform/types/type_identifier.h"

namespace {
const QString kNewDocument = QStringLiteral("newDocument");
const QString kOpen = QStringLiteral("open");
const QString kQuit = QStringLiteral("quit");
const QString kTerminateLater = QStringLiteral("terminateLater");
// Follow-up of a save started for a project handed over from outside: the
// path follows the prefix.
const QString kOpenFilePrefix = QStringLiteral("openFile:");
// The pause between an alert's end and the step it leads to.
constexpr double kAfterAlertDelay = 0.51;
// The keyboard's announcement waits this long at most for what follows an
// answer (past kAfterAlertDelay).
constexpr int kAfterAlertHoldMs = 3000;

// A sheet alert whose buttons are known by their keys. Escape and closing the
// alert answer 0 (cancel), whatever buttons it has.
class KeyedAlert : public QMessageBox {
 public:
  KeyedAlert(QWidget* parent, const QString& message, const QString& informative,
             const QStringList& buttonKeys)
      : QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, parent),
        keys_(buttonKeys) {
    setObjectName(QStringLiteral("unsavedChangesAlert"));
    setInformativeText(informative);
    setWindowModality(Qt::WindowModal);
    for (int i = 0; i < buttonKeys.size(); ++i) {
      // Roles only order the buttons; the answer comes from the key's position.
      const ButtonRole role = i == 0 ? AcceptRole : (i == 1 ? DestructiveRole : RejectRole);
      QPushButton* b = addButton(platform::localizedString(buttonKeys[i]), role);
      b->setObjectName(buttonKeys[i]);
      buttons_ << b;
    }
    if (!buttons_.isEmpty()) setDefaultButton(buttons_.first());
  }
  int responseFor(QAbstractButton* clicked) const {
    const int i = buttons_.indexOf(qobject_cast<QPushButton*>(clicked));
    return i < 0 ? 0 : 1000 + i;
  }
  QStringList keys() const { return keys_; }
  QAbstractButton* buttonForResponse(int response) const {
    const int i = response - 1000;
    return i >= 0 && i < buttons_.size() ? buttons_[i] : nullptr;
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      cancelled_ = true;
      done(0);
      return;
    }
    QMessageBox::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    cancelled_ = true;
    e->accept();
    done(0);
  }

 public:
  bool cancelled_ = false;

 private:
  QStringList keys_;
  QList<QPushButton*> buttons_;
};
}  // namespace

// What a save that ran off the main thread brings back.
struct SaveResult {
  bool saved = false;
  platform::Error error;
  // The media a save found missing (MediaMissing).
  QVSCurrentDocument::MissingMedia missing;
  // After a failure: whether the package the project was opened from or
  // last saved to still holds that save, is gone, or was changed by
  // another program since.
  enum class LastSave { Kept, Gone, Changed } lastSave = LastSave::Kept;
};

struct TalloryAppDelegate::ProjectState {
  // A creation run was seen since the last clean-up of the temporary folders.
  bool creationSeen = false;
  QPointer<KeyedAlert> alert;
  QStringList lastAlertKeys;
  QPointer<QVSOpenPanel> panel;
  bool pendingTermination = false;
  bool quitting = false;
  // The save in progress: its accessory (the busy state) and its work.
  QPointer<QVSProgressTitlebarAccessoryViewController> saveProgress;
  QFuture<SaveResult> saveWork;
  // The project being read off the main thread: its accessory (the busy
  // state), its work and what stops it (a quit).
  QPointer<QVSProgressTitlebarAccessoryViewController> openProgress;
  QFuture<void> openWork;
  std::shared_ptr<std::atomic<bool>> openStop;
  // Who waits to hear whether a project handed over from outside opened
  // (the share helper, through the one-instance channel), and which.
  std::function<void(bool opened)> openOutcome;
  QString openOutcomePath;
};

namespace {
// Tells whoever waits for packagePath whether it opened; once.
void reportOpenOutcome(TalloryAppDelegate::ProjectState* state, const QString& packagePath, bool opened) {
  if (!state->openOutcome || state->openOutcomePath != packagePath) return;
  auto done = std::move(state->openOutcome);
  state->openOutcome = nullptr;
  state->openOutcomePath.clear();
  done(opened);
}
// The package a follow-up text would open, or empty.
QString packageOfFollowUp(const QString& followUp) {
  return followUp.startsWith(kOpenFilePrefix) ? followUp.mid(kOpenFilePrefix.size()) : QString();
}
}  // namespace

void TalloryAppDelegate::makeProjectState() { project_.reset(new ProjectState); }
void TalloryAppDelegate::StateDeleter::operator()(ProjectState* s) const {
  if (s && s->alert) delete s->alert.data();
  if (s && s->panel) delete s->panel.data();
  // A save in progress finishes its files first; its report is dropped.
  if (s && s->saveWork.isValid() && !s->saveWork.isFinished()) s->saveWork.waitForFinished();
  // A project being read is dropped.
  if (s && s->openStop) s->openStop->store(true);
  if (s && s->openWork.isValid() && !s->openWork.isFinished()) s->openWork.waitForFinished();
  delete s;
}

namespace {
// Shows an alert of the project's life as a sheet on the window; done gets
// the response (1000 first button, ...; 0 cancelled) after the alert has
// ended. The button of defaultKey is the default (none: the first).
void showProjectAlert(TalloryAppDelegate* d, TalloryAppDelegate::ProjectState* state, const QString& message,
                      const QString& informative, const QStringList& keys, std::function<void(int)> done,
                      const QString& defaultKey = {}) {
  if (state->alert) {
    // One alert at a time: a second command while one is open only beeps.
    platform::beep();
    return;
  }
  auto* alert = new KeyedAlert(d->window(), message, informative, keys);
  if (const int i = keys.indexOf(defaultKey); i >= 0)
    if (auto* b = qobject_cast<QPushButton*>(alert->buttonForResponse(1000 + i))) alert->setDefaultButton(b);
  state->alert = alert;
  state->lastAlertKeys = keys;
  QObject::connect(alert, &QDialog::finished, d, [alert, done = std::move(done)](int) {
    const int response = alert->cancelled_ ? 0 : alert->responseFor(alert->clickedButton());
    alert->deleteLater();
    done(response);
  });
  alert->open();
}

// The unsaved-changes alert.
void showUnsavedAlert(TalloryAppDelegate* d, TalloryAppDelegate::ProjectState* state,
                      QStringList keys, std::function<void(int)> done) {
  // A project with a file is saved there at once: no chooser follows.
  if (const auto doc = QVSCurrentDocument::currentDocument(); doc && !doc->fileURL().isEmpty())
    for (QString& key : keys)
      if (key == QLatin1String("SaveButton")) key = QStringLiteral("SaveButtonInPlace");
  showProjectAlert(d, state, platform::localizedString(QStringLiteral("UnsavedDocument")),
                   platform::localizedString(QStringLiteral("UnsavedDocumentMsg")), keys, std::move(done));
}

// Before the project is replaced: Save saves with followUp (which replaces it
// once the save succeeded), Discard drops the edits and runs replace, Cancel
// does nothing. Each answer acts a moment after the sheet has gone.
void askToSaveBeforeReplacing(TalloryAppDelegate* d, TalloryAppDelegate::ProjectState* state,
                              const QString& followUp, std::function<void()> replace,
                              bool recheckBusy = false) {
  // The buttons stand as at Quit and at a close: a click learned on one of
  // them never throws work away on another.
  showUnsavedAlert(d, state,
                   {QStringLiteral("SaveButton"), QStringLiteral("DiscardUnsavedChanges"),
                    QStringLiteral("CancelSaveButton")},
                   [d, state, followUp, replace = std::move(replace), recheckBusy](int response) {
                     // Don't Save: one move of the keyboard, to where the
                     // replacement puts it (Import Photos…, the open chooser),
                     // not first to the control that had it in the project
                     // that goes.
                     if (response == 1001) platform::ui::dialogFollows(d->window(), kAfterAlertHoldMs);
                     platform::runAfterDelay(kAfterAlertDelay, [d, state, response, followUp, replace, recheckBusy] {
                       const QString package = packageOfFollowUp(followUp);
                       // The world may have changed while the sheet was up.
                       if (recheckBusy && d->_isImportingOrCreating()) {
                         reportOpenOutcome(state, package, false);
                         return platform::beep();
                       }
                       if (response == 1001) {
                         // The edits go once another project has replaced
                         // this one: until then (an open panel cancelled, a
                         // package that does not load) its imported copies
                         // stay, and so does the edited mark.
                         d->setDocumentEdited(false);
                         replace();
                         platform::ui::dialogFollows(d->window(), 0);
                       } else if (response == 1000) {
                         d->save(followUp);
                       } else {
                         reportOpenOutcome(state, package, false);  // kept the project shown
                       }
                     }, d);
                   });
}
}  // namespace

// The temporary folders: claimed while this process runs and listed, so the
// next start can remove those a killed run left; the ones of earlier runs no
// running process claims go now; and what a finished creation run left there
// (its soundless movie, its assembled music) goes when the run has ended.
void TalloryAppDelegate::startProjectHousekeeping() {
  QVSTalloryCommons::setTemporaryFolderRegistry(QFileInfo(restorationStateFile()).absolutePath() +
                                                QStringLiteral("/temporary-folders"));
  const QStringList removed = QVSTalloryCommons::removeUnclaimedTemporaryFolders();
  for (const QString& folder : removed) QVS_LOG(QStringLiteral("removed the abandoned %1").arg(folder));
  // Packages a save began and a kill cut off: listed while written, and gone
  // at the next start when no running process is writing them any more.
  QVSProjectPackage::setUnfinishedPackageRegistry(QFileInfo(restorationStateFile()).absolutePath() +
                                                  QStringLiteral("/unfinished-packages"));
  (void)QVSProjectPackage::removeAbandonedPackages();  // each logs what was taken away, and what stays
  connect(window_->accessoryStrip(), &platform::ui::AccessoryStrip::accessoriesChanged, this, [this] {
    if (_isCreating()) {
      project_->creationSeen = true;
      return;
    }
    if (!project_->creationSeen || !window_->titlebarAccessoryViewControllers().isEmpty()) return;
    project_->creationSeen = false;
    QStringList inUse;
    if (const auto doc = QVSCurrentDocument::currentDocument()) {
      for (const QVSCurrentDocument* d :
           std::initializer_list<const QVSCurrentDocument*>{doc.get(), doc->originalDocument().get()}) {
        if (!d) continue;
        for (const QVSPhotoPtr& photo : d->photos()) inUse << photo->photoURL();
        for (const QVSSoundtrackPtr& soundtrack : d->soundtracks()) inUse << soundtrack->soundtrackURL();
      }
    }
    QVSTalloryCommons::pruneTemporaryFolders(inUse);
  });
}

QStringList TalloryAppDelegate::openAlertButtonKeys() const {
  return project_->alert ? project_->alert->keys() : QStringList();
}

void TalloryAppDelegate::answerOpenAlert(int response) {
  KeyedAlert* alert = project_->alert;
  if (!alert) return;
  if (QAbstractButton* b = alert->buttonForResponse(response)) {
    b->click();
  } else {
    alert->cancelled_ = true;
    alert->done(0);
  }
}

QWidget* TalloryAppDelegate::openPanel() const { return project_->panel; }

void TalloryAppDelegate::_deleteTemporaryFolder() {
  // Every temporary folder this run used (an earlier save folder's too),
  // but never one that holds the project shown now.
  const auto doc = QVSCurrentDocument::currentDocument();
  QVSTalloryCommons::removeTemporaryFolders({doc ? doc->fileURL() : QString()}, !project_->quitting);
}

// ---------------------------------------------------------------------------
// New and Open

void TalloryAppDelegate::newProject() {
  if (_isImportingOrCreating()) return platform::beep();
  if (!isDocumentEdited()) {
    QVSCurrentDocument::createEmptyDocument();
    QVSCurrentDocument::currentDocument()->updateOriginalDocument();
    projectReplaced();
    // The project that was replaced needs its imported copies no more.
    _deleteTemporaryFolder();
    reloadGrid();
    activateOrHideInterfaceElements();
    updateDocumentEditedFromProject();
    invalidateRestorableState();
    return;
  }
  askToSaveBeforeReplacing(this, project_.get(), kNewDocument, [this] { newProject(); });
}

void TalloryAppDelegate::openProject() {
  if (_isImportingOrCreating()) return platform::beep();
  if (isDocumentEdited()) {
    askToSaveBeforeReplacing(this, project_.get(), kOpen, [this] { openProject(); });
    return;
  }
  if (project_->panel) {
    project_->panel->raise();
    return;
  }
  auto* panel = QVSOpenPanel::openPanel(window_);
  panel->setAllowedKinds(QVSOpenPanel::Projects);
  panel->setAllowsMultipleSelection(false);
  project_->panel = panel;
  connect(panel, &QDialog::finished, this, [this, panel](int result) {
    const QStringList chosen = panel->chosenPaths();
    panel->deleteLater();
    if (result == QDialog::Accepted && !chosen.isEmpty())
      openSaveFileAtURL(chosen.first());
    else
      updateDocumentEditedFromProject();  // the project stays, edits and all
  });
  panel->open();
}

void TalloryAppDelegate::openProjectAfterAlert(const QString& packagePath, std::function<void(bool)> opened) {
  if (opened) {
    // One waiter at a time: an earlier one hears that its project was not opened.
    if (project_->openOutcome) reportOpenOutcome(project_.get(), project_->openOutcomePath, false);
    project_->openOutcome = std::move(opened);
    project_->openOutcomePath = packagePath;
  }
  if (_isImportingOrCreating()) {
    reportOpenOutcome(project_.get(), packagePath, false);
    return platform::beep();
  }
  if (!isDocumentEdited()) {
    openSaveFileAtURL(packagePath);
    return;
  }
  if (project_->alert) {  // another alert is up: this request beeps
    reportOpenOutcome(project_.get(), packagePath, false);
    return platform::beep();
  }
  askToSaveBeforeReplacing(this, project_.get(), kOpenFilePrefix + packagePath,
                           [this, packagePath] { openSaveFileAtURL(packagePath); }, /*recheckBusy=*/true);
}

bool TalloryAppDelegate::readingProject() const { return project_->openProgress != nullptr; }

// The package is read on a worker thread: a large record takes a while, and
// the window goes on answering meanwhile (Quit included, which drops the
// reading). An accessory shows what is read and holds the busy state, so
// nothing else replaces the project or changes it meanwhile; the project
// read becomes current on the main thread.
void TalloryAppDelegate::openSaveFileAtURL(const QString& packagePath, std::function<void()> whenRead) {
  if (packagePath.isEmpty()) return;
  if (project_->openProgress) {  // one project at a time
    reportOpenOutcome(project_.get(), packagePath, false);
    return platform::beep();
  }
  auto* progress = new QVSProgressTitlebarAccessoryViewController;
  progress->setObjectName(QStringLiteral("openProgressAccessory"));
  progress->setImportingURL(
      QString(),
      platform::localizedFormat(QStringLiteral("OpenProgressReading"), {QFileInfo(packagePath).completeBaseName()}),
      QString(), -1, -1, true);
  progress->cancelButton()->hide();  // Quit stops it
  window_->addTitlebarAccessoryViewController(progress);  // busy from here on
  project_->openProgress = progress;
  // The window goes by the project's name while it is read: the chooser it
  // was picked in goes now, and a reader hears the window take the keyboard
  // back under that name, not the name of what it is about to replace.
  projectOnItsWay_ = packagePath;
  _updateProjectTitle();
  // A window held back at launch until its project is read comes anyway
  // when the reading takes long, with the reading shown.
  if (windowHeldBack_) platform::runAfterDelay(kHeldBackReadingSeconds, [this] { showHeldBackWindow(); }, this);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  project_->openStop = stop;
  struct Read {
    std::shared_ptr<QVSCurrentDocument> document;
    platform::Error error;
  };
  auto read = std::make_shared<Read>();
  auto* watcher = new QFutureWatcher<void>(this);
  connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, read, stop, packagePath, whenRead] {
    watcher->deleteLater();
    if (QVSProgressTitlebarAccessoryViewController* shown = project_->openProgress) {
      shown->closeDown();
      window_->removeTitlebarAccessoryViewController(shown);
      shown->deleteLater();
    }
    project_->openProgress = nullptr;
    project_->openStop.reset();
    projectOnItsWay_.clear();
    if (stop->load() || project_->quitting) return;
    if (read->document) QVSCurrentDocument::setCurrentDocument(read->document);
    // The project read, or the one that stays when it could not be.
    _updateProjectTitle();
    const bool opened = read->document != nullptr;
    const platform::Error& error = read->error;
    if (!opened) {
      QVS_LOG(QStringLiteral("error loading Vimmerly project: %1").arg(error.text()));
      // The user asked for this project: say why it did not open.
      auto* box = new QMessageBox(window_);
      box->setIcon(QMessageBox::Warning);
      box->setText(platform::localizedFormat(QStringLiteral("OpenProjectFailed"),
                                             {QFileInfo(packagePath).completeBaseName()}));
      box->setInformativeText(error.text());
      box->setStandardButtons(QMessageBox::Ok);
      box->setObjectName(QStringLiteral("openProjectFailedAlert"));
      box->setWindowModality(Qt::WindowModal);
      box->setAttribute(Qt::WA_DeleteOnClose);
      showHeldBackWindow();  // the alert stands on the window
      box->open();
      // The project shown stays, with its edits (Don't Save took the mark off
      // only for the project that was to replace it).
      updateDocumentEditedFromProject();
      reportOpenOutcome(project_.get(), packagePath, false);
    } else {
      projectReplaced();
      reportOpenOutcome(project_.get(), packagePath, true);
      const auto doc = QVSCurrentDocument::currentDocument();
      const QString unreadText = platform::localizedFormat(QStringLiteral("OpenProjectUnreadRecords"),
                                                           {QFileInfo(packagePath).completeBaseName()});
      const auto alreadyShown = [this, &unreadText] {
        // The same project opened twice (restored at launch, and handed over).
        for (const QMessageBox* shown : window_->findChildren<QMessageBox*>(QStringLiteral("unreadRecordsAlert")))
          if (shown->isVisible() && shown->text() == unreadText) return true;
        return false;
      };
      if (doc && (doc->unreadPhotoCount() > 0 || doc->unreadSoundtrackCount() > 0) && !alreadyShown()) {
        // Records the project keeps without showing: say how many.
        auto* box = new QMessageBox(window_);
        box->setIcon(QMessageBox::Warning);
        box->setText(unreadText);
        box->setInformativeText(platform::localizedFormat(
            QStringLiteral("OpenProjectUnreadRecordsMsg"),
            {QString::number(doc->unreadPhotoCount()), QString::number(doc->unreadSoundtrackCount())}));
        box->setStandardButtons(QMessageBox::Ok);
        box->setObjectName(QStringLiteral("unreadRecordsAlert"));
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        showHeldBackWindow();  // the alert stands on the window
        box->open();
      }
      if (doc && (doc->skippedPhotoCount() > 0 || doc->skippedSoundtrackCount() > 0)) {
        // Media whose files lie outside the project are not read: say how
        // many, and why (a folder of the project that is a link elsewhere).
        const QString linked = doc->linkedMediaFolder();
        const QString counts[] = {QLocale().toString(qlonglong(doc->skippedPhotoCount())),
                                  QLocale().toString(qlonglong(doc->skippedSoundtrackCount()))};
        auto* box = new QMessageBox(window_);
        box->setIcon(QMessageBox::Warning);
        box->setText(platform::localizedFormat(QStringLiteral("OpenProjectSkippedMedia"),
                                               {QFileInfo(packagePath).completeBaseName()}));
        box->setInformativeText(
            linked.isEmpty()
                ? platform::localizedFormat(QStringLiteral("OpenProjectSkippedMediaOutsideMsg"), {counts[0], counts[1]})
                : platform::localizedFormat(
                      QStringLiteral("OpenProjectSkippedMediaLinkedMsg"),
                      {counts[0], counts[1], linked, doc->linkedMediaFolderTarget()}));
        box->setStandardButtons(QMessageBox::Ok);
        box->setObjectName(QStringLiteral("skippedMediaAlert"));
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        showHeldBackWindow();  // the alert stands on the window
        box->open();
      }
      // The project that was replaced needs its imported copies no more.
      _deleteTemporaryFolder();
      updateDocumentEditedFromProject();
      invalidateRestorableState();
    }
    platform::runAfterDelay(0.01, [this] {
      activateOrHideInterfaceElements();
      scrollGridToTop();
      // A window held back at launch comes now, complete.
      showHeldBackWindow();
    }, this);
    if (whenRead) whenRead();
  });
  project_->openWork = QtConcurrent::run([read, stop, packagePath] {
    read->document =
        QVSCurrentDocument::readDocumentAtURL(packagePath, &read->error, [stop] { return stop->load(); });
  });
  watcher->setFuture(project_->openWork);
}

// ---------------------------------------------------------------------------
// Save and Save As

namespace {
void followUpAfterSave(TalloryAppDelegate* d, const QString& followUp) {
  if (followUp == kNewDocument) {
    d->newProject();
  } else if (followUp == kOpen) {
    d->openProject();
  } else if (followUp == kQuit) {
    d->terminate();
  } else if (followUp == kTerminateLater) {
    d->replyToApplicationShouldTerminate(true);
  } else if (followUp.startsWith(kOpenFilePrefix)) {
    d->openSaveFileAtURL(followUp.mid(kOpenFilePrefix.size()));
  }
}

// File managers run no thumbnailer for a folder: give them the package's
// preview. A project saved without it is still saved; the line says why.
void storePackageThumbnail(const QString& package) {
  platform::Error error;
  if (!platform::storeThumbnailFromImageFile(package, QVSProjectPackage::quickLookImagePath(package),
                                             QStringLiteral("application/x-vimmerly-project"), &error))
    QVS_LOG(QStringLiteral("no thumbnail stored for %1: %2").arg(package, error.text()));
}
}  // namespace

namespace {
// The alert of a save that failed: what failed, in the user's words, then
// the system's reason. What it says of the last save is what is true: a
// project never saved has no version on disk to speak of, nor has one whose
// package went since (moved, renamed, deleted), and one another program
// saved over is no longer as it was last saved here: nothing was saved.
void showSaveFailedAlert(TalloryAppDelegate* d, const platform::Error& error, const QString& lastPackage,
                         SaveResult::LastSave lastSave) {
  auto* box = new QMessageBox(d->window());
  box->setIcon(QMessageBox::Warning);
  box->setText(platform::localizedString(QStringLiteral("SaveProjectFailed")));
  QString informative;
  if (!lastPackage.isEmpty() && lastSave == SaveResult::LastSave::Gone)
    informative = platform::localizedFormat(QStringLiteral("SaveProjectGoneFailedMsg"),
                                            {QFileInfo(lastPackage).completeBaseName(), error.text()});
  else if (lastPackage.isEmpty() || lastSave == SaveResult::LastSave::Changed)
    informative = platform::localizedFormat(QStringLiteral("SaveNewProjectFailedMsg"), {error.text()});
  else
    informative = platform::localizedFormat(QStringLiteral("SaveProjectFailedMsg"), {error.text()});
  box->setInformativeText(informative);
  box->setStandardButtons(QMessageBox::Ok);
  box->setObjectName(QStringLiteral("saveProjectFailedAlert"));
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}
}  // namespace

void TalloryAppDelegate::save(const QString& followUp) {
  if (_isImportingOrCreating()) {
    platform::beep();
    if (followUp == kTerminateLater) replyToApplicationShouldTerminate(false);
    reportOpenOutcome(project_.get(), packageOfFollowUp(followUp), false);
    return;
  }
  const auto doc = QVSCurrentDocument::currentDocument();
  if (!doc) {
    if (followUp == kTerminateLater) replyToApplicationShouldTerminate(false);
    reportOpenOutcome(project_.get(), packageOfFollowUp(followUp), false);
    return;
  }
  if (doc->fileURL().isEmpty()) {
    saveAs(followUp);
    return;
  }
  _saveInBackground(doc->fileURL(), followUp, false);
}

void TalloryAppDelegate::saveAs(const QString& followUp) {
  if (_isImportingOrCreating()) {
    platform::beep();
    if (followUp == kTerminateLater) replyToApplicationShouldTerminate(false);
    reportOpenOutcome(project_.get(), packageOfFollowUp(followUp), false);
    return;
  }
  const auto doc = QVSCurrentDocument::currentDocument();
  if (!doc || project_->panel) {
    if (project_->panel) project_->panel->raise();
    if (followUp == kTerminateLater) replyToApplicationShouldTerminate(false);
    reportOpenOutcome(project_.get(), packageOfFollowUp(followUp), false);
    return;
  }
  auto* panel = QVSOpenPanel::savePanel(window_);
  if (!doc->fileURL().isEmpty()) {
    panel->setDirectory(QFileInfo(doc->fileURL()).absolutePath());
    panel->selectFile(QFileInfo(doc->fileURL()).fileName());
  }
  project_->panel = panel;
  connect(panel, &QDialog::finished, this, [this, panel, followUp](int result) {
    const QStringList chosen = panel->chosenPaths();
    panel->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty()) {
      if (followUp == kTerminateLater) replyToApplicationShouldTerminate(false);
      reportOpenOutcome(project_.get(), packageOfFollowUp(followUp), false);
      return;
    }
    _saveInBackground(chosen.first(), followUp, true);
  });
  panel->open();
}

namespace {
// Another program saved into the package since it was opened or last saved
// here (another session, a sync client): nothing was written. As desktop
// editors do, the user chooses: save this version over the other one, reopen
// the package to keep the other one (this project's edits since its last
// save go), or cancel (both stay as they are). Cancel is the default.
void askBeforeSavingOverAnotherVersion(TalloryAppDelegate* d, TalloryAppDelegate::ProjectState* state,
                                       const QString& package, const QString& followUp) {
  const QString name = QFileInfo(package).completeBaseName();
  showProjectAlert(
      d, state, platform::localizedFormat(QStringLiteral("SaveChangedOnDisk"), {name}),
      platform::localizedFormat(QStringLiteral("SaveChangedOnDiskMsg"), {name}),
      {QStringLiteral("SaveChangedOnDiskSaveAnywayButton"), QStringLiteral("SaveChangedOnDiskReopenButton"),
       QStringLiteral("CancelSaveButton")},
      [d, state, package, followUp](int response) {
        platform::runAfterDelay(kAfterAlertDelay, [d, state, package, followUp, response] {
          const auto doc = QVSCurrentDocument::currentDocument();
          if (response == 1000 && doc) {
            // Into the same package: it is the project's own file.
            doc->adoptRecordOnDisk();
            d->save(followUp);
            return;
          }
          // Whatever waited for this save hears that it did not happen.
          if (followUp == kTerminateLater) d->replyToApplicationShouldTerminate(false);
          reportOpenOutcome(state, packageOfFollowUp(followUp), false);
          if (response == 1001) {
            if (d->_isImportingOrCreating()) return platform::beep();
            d->setDocumentEdited(false);
            d->openSaveFileAtURL(package);
          }
        }, d);
      },
      QStringLiteral("CancelSaveButton"));
  if (state->alert) state->alert->setObjectName(QStringLiteral("changedOnDiskAlert"));
}

// Whatever waited for a save that did not happen hears so.
void saveDidNotHappen(TalloryAppDelegate* d, TalloryAppDelegate::ProjectState* state, const QString& followUp) {
  if (followUp == kTerminateLater) d->replyToApplicationShouldTerminate(false);
  reportOpenOutcome(state, packageOfFollowUp(followUp), false);
}

// The package the project was opened from or last saved to was moved,
// renamed or deleted since: nothing was written there (a package rebuilt
// in its place would hold only what this save copies in). The way on is
// Save As, to a place the user chooses; Cancel keeps the project as it is.
void askToSaveElsewhere(TalloryAppDelegate* d, TalloryAppDelegate::ProjectState* state, const QString& package,
                        const QString& followUp) {
  const QString name = QFileInfo(package).completeBaseName();
  showProjectAlert(
      d, state, platform::localizedFormat(QStringLiteral("SaveGoneFromDisk"), {name}),
      platform::localizedString(QStringLiteral("SaveGoneFromDiskMsg")),
      {QStringLiteral("SaveGoneFromDiskSaveAsButton"), QStringLiteral("CancelSaveButton")},
      [d, state, followUp](int response) {
        platform::runAfterDelay(kAfterAlertDelay, [d, state, followUp, response] {
          if (response == 1000) return d->saveAs(followUp);
          saveDidNotHappen(d, state, followUp);
        }, d);
      });
  if (state->alert) state->alert->setObjectName(QStringLiteral("goneFromDiskAlert"));
}

// Media the record would name in their places are no longer on disk
// (another session's Save Anyway, a synced deletion): nothing was written.
// The user decides: remove them from the project and save without them,
// or cancel (the default), which keeps the save from happening. saveAgain
// runs the same save (a Save As into the same place) once they are out.
void askAboutMissingMedia(TalloryAppDelegate* d, TalloryAppDelegate::ProjectState* state, const QString& package,
                          const QVSCurrentDocument::MissingMedia& missing, const QString& followUp,
                          std::function<void()> saveAgain) {
  const QString name = QFileInfo(package).completeBaseName();
  showProjectAlert(
      d, state, platform::localizedFormat(QStringLiteral("SaveMediaMissing"), {name}),
      platform::localizedFormat(QStringLiteral("SaveMediaMissingMsg"), {missing.titleList()}),
      {QStringLiteral("SaveMediaMissingRemoveButton"), QStringLiteral("CancelSaveButton")},
      [d, state, package, missing, followUp, saveAgain = std::move(saveAgain)](int response) {
        platform::runAfterDelay(kAfterAlertDelay, [d, state, package, missing, followUp, saveAgain, response] {
          const auto doc = QVSCurrentDocument::currentDocument();
          if (response != 1000 || !doc) return saveDidNotHappen(d, state, followUp);
          if (d->_isImportingOrCreating()) {
            platform::beep();
            return saveDidNotHappen(d, state, followUp);
          }
          // Looked at again before anything is removed: a medium that came
          // back on disk while the alert was up (a sync client's delivery)
          // stays in the project. Off the main thread, as every look at the
          // disk; the removal and the save follow on it.
          auto* look = new QFutureWatcher<QVSCurrentDocument::MissingMedia>(d);
          QObject::connect(look, &QFutureWatcher<QVSCurrentDocument::MissingMedia>::finished, d,
                           [d, state, look, doc, missing, followUp, saveAgain] {
            const QVSCurrentDocument::MissingMedia still = look->result();
            look->deleteLater();
            if (QVSCurrentDocument::currentDocument() != doc) return saveDidNotHappen(d, state, followUp);
            if (d->_isImportingOrCreating()) {
              platform::beep();
              return saveDidNotHappen(d, state, followUp);
            }
            if (still.titles().size() != missing.titles().size())
              QVS_LOG(QStringLiteral("of the missing media %1 are on disk again and stay in the project; %2 are "
                                     "removed")
                          .arg(QString::number(missing.titles().size() - still.titles().size()),
                               QString::number(still.titles().size())));
            // Through the grid's own removal (selection, edited mark); the
            // soundtracks' list hears of its change.
            QVSIndexSet photoIndexes;
            for (const QVSPhotoPtr& photo : still.photos)
              if (const qsizetype i = doc->photos().indexOf(photo); i >= 0) photoIndexes << int(i);
            if (!photoIndexes.isEmpty()) d->imageBrowserRemoveItemsAtIndexes(photoIndexes);
            if (!still.soundtracks.isEmpty()) {
              doc->removeMedia({{}, still.soundtracks});
              d->soundtracksChanged();
            }
            d->updateDocumentEditedFromProject();
            d->activateOrHideInterfaceElements();
            saveAgain();
          });
          look->setFuture(QtConcurrent::run([missing, package] { return missing.stillMissingAt(package); }));
        }, d);
      },
      QStringLiteral("CancelSaveButton"));
  if (state->alert) state->alert->setObjectName(QStringLiteral("mediaMissingAlert"));
}
}  // namespace

bool TalloryAppDelegate::isSaving() const { return project_->saveProgress != nullptr; }

// The package is written on a worker thread: copying a large project's
// photos takes many seconds, and the window goes on answering meanwhile.
// The import progress accessory shows each medium as it is copied and holds
// the busy state, so nothing can replace the project or change its photos
// while it is written; the worker writes a copy of the project (its records,
// in lists of its own) taken now. The steps and their order stay those of a
// save on the main thread: the package is written, then (on the main thread)
// the file is set on a save as, the snapshot is taken, the edited mark and
// the title follow, and only then the follow-up runs; a failure is shown,
// runs no follow-up and answers a pending quit with no.
void TalloryAppDelegate::_saveInBackground(const QString& package, const QString& followUp, bool saveAs) {
  const auto doc = QVSCurrentDocument::currentDocument();
  if (!doc) return;
  auto* progress = new QVSProgressTitlebarAccessoryViewController;
  progress->setObjectName(QStringLiteral("saveProgressAccessory"));
  progress->setCancelTitle(platform::localizedString(QStringLiteral("SaveProgressStopButtonTitle")));
  progress->setImportingURL(QString(), platform::localizedString(QStringLiteral("SaveProgressWriting")), QString(),
                            -1, -1, true);
  window_->addTitlebarAccessoryViewController(progress);  // busy from here on
  project_->saveProgress = progress;

  const std::shared_ptr<QVSCurrentDocument> saving = doc->copyForSaving();
  const std::shared_ptr<std::atomic<bool>> cancel = progress->cancelFlag();
  auto* watcher = new QFutureWatcher<SaveResult>(this);
  connect(watcher, &QFutureWatcher<SaveResult>::progressValueChanged, progress, [watcher, progress](int value) {
    const QString medium = watcher->progressText();
    const int total = watcher->progressMaximum() - 1;
    if (value > total || medium.isEmpty()) {
      progress->setImportingURL(QString(), platform::localizedString(QStringLiteral("SaveProgressWriting")),
                                QString(), -1, -1, true);
      // The record is being written: from here on the save can no longer be
      // stopped, so Stop is no longer offered (its confirmation closes).
      if (value > total) {
        progress->closeDown();
        progress->cancelButton()->hide();
      }
      return;
    }
    progress->setImportingURL(medium,
                              platform::localizedFormat(QStringLiteral("SaveProgressCopying"),
                                                        {QFileInfo(medium).fileName()}),
                              QString(), value, total, true);
  });
  connect(watcher, &QFutureWatcher<SaveResult>::finished, this,
          [this, watcher, doc, saving, package, followUp, saveAs] {
            const SaveResult result = watcher->result();
            watcher->deleteLater();
            // Not busy any more: the follow-up (New, Open) may run.
            if (QVSProgressTitlebarAccessoryViewController* shown = project_->saveProgress) {
              shown->closeDown();
              window_->removeTitlebarAccessoryViewController(shown);
              shown->deleteLater();
            }
            project_->saveProgress = nullptr;
            if (!result.saved && result.error.code == QVSCurrentDocument::ChangedOnDisk) {
              askBeforeSavingOverAnotherVersion(this, project_.get(), package, followUp);
              return;
            }
            if (!result.saved && result.error.code == QVSCurrentDocument::PackageGone) {
              askToSaveElsewhere(this, project_.get(), package, followUp);
              return;
            }
            if (!result.saved && result.error.code == QVSCurrentDocument::MediaMissing) {
              askAboutMissingMedia(this, project_.get(), package, result.missing, followUp,
                                   [this, package, followUp, saveAs] { _saveInBackground(package, followUp, saveAs); });
              return;
            }
            if (!result.saved) {
              QVS_LOG(QStringLiteral("save failed: %1").arg(result.error.text()));
              // A save the user stopped needs no alert; every other failure does.
              if (result.error.code != QVSCurrentDocument::SaveCancelled)
                showSaveFailedAlert(this, result.error, doc->fileURL(), result.lastSave);
              saveDidNotHappen(this, project_.get(), followUp);
              return;
            }
            if (saveAs) doc->setFileURL(package);
            // The photos copied in name their copies only now: the grid
            // finds their thumbnails by those.
            reloadGrid();
            doc->updateOriginalDocumentFrom(*saving);
            updateDocumentEditedFromProject();
            _updateProjectTitle();
            invalidateRestorableState();
            followUpAfterSave(this, followUp);
          });
  project_->saveWork = QtConcurrent::run([saving, package, cancel, saveAs](QPromise<SaveResult>& promise) {
    SaveResult result;
    bool rangeSet = false;
    const auto progress = [&](qint64 index, qint64 total, const QString& medium) {
      if (!rangeSet) {
        // One more step than media: writing the record and the preview.
        promise.setProgressRange(0, int(std::min<qint64>(total, INT_MAX - 1)) + 1);
        rangeSet = true;
      }
      promise.setProgressValueAndText(int(std::min<qint64>(index, INT_MAX)), medium);
      return !cancel->load();
    };
    // A Save As into the place of a package that went: the user chose it.
    const bool lastSaveGone = saving->recordGoneFromDisk();
    if (saveAs && lastSaveGone) saving->adoptRecordOnDisk();
    result.saved = saving->saveAtURL(package, &result.error, progress, &result.missing);
    if (result.saved) {
      storePackageThumbnail(package);
    } else if (lastSaveGone || saving->recordGoneFromDisk()) {
      result.lastSave = SaveResult::LastSave::Gone;
    } else if (saving->recordChangedOnDisk()) {
      result.lastSave = SaveResult::LastSave::Changed;
    }
    promise.addResult(result);
  });
  watcher->setFuture(project_->saveWork);
}

// ---------------------------------------------------------------------------
// Quit

namespace {
// Stops the reading of a project, when one is read; true when one was.
bool stopOpening(TalloryAppDelegate::ProjectState* state) {
  if (!state->openProgress || !state->openStop) return false;
  state->openStop->store(true);
  return true;
}
}  // namespace

void TalloryAppDelegate::terminate() {
  if (project_->quitting) return;
  if (project_->pendingTermination) return platform::beep();
  switch (applicationShouldTerminate()) {
    case TerminateNow:
      quitNow();
      break;
    case TerminateLater:
      project_->pendingTermination = true;
      break;
    case TerminateCancel:
      break;
  }
}

TalloryAppDelegate::TerminateReply TalloryAppDelegate::applicationShouldTerminate() {
  invalidateRestorableState();
  // A project being read is dropped: Quit answers while a project opens.
  if (stopOpening(project_.get()) && !isDocumentEdited()) return TerminateNow;
  if (_isImportingOrCreating()) {
    platform::beep();
    return TerminateCancel;
  }
  if (!isDocumentEdited()) return TerminateNow;
  showUnsavedAlert(this, project_.get(),
                   {QStringLiteral("SaveButton"), QStringLiteral("DiscardUnsavedChanges"),
                    QStringLiteral("CancelQuitButton")},
                   [this](int response) {
                     platform::runAfterDelay(kAfterAlertDelay, [this, response] {
                       if (response == 1000) {
                         save(kTerminateLater);
                       } else if (response == 1001) {
                         replyToApplicationShouldTerminate(true);
                       } else {
                         replyToApplicationShouldTerminate(false);
                       }
                     }, this);
                   });
  if (!project_->alert) return TerminateCancel;  // an alert was already open
  return TerminateLater;
}

bool TalloryAppDelegate::hasPendingTermination() const { return project_->pendingTermination; }

void TalloryAppDelegate::replyToApplicationShouldTerminate(bool shouldTerminate) {
  if (!project_->pendingTermination) return;
  project_->pendingTermination = false;
  if (shouldTerminate) quitNow();
}

void TalloryAppDelegate::quitNow() {
  if (project_->quitting) return;
  project_->quitting = true;
  invalidateRestorableState();
  // The import panel open at a quit comes back at the next launch: it is
  // hidden here, so the quit does not close it as a user's close would
  // (which forgets it).
  if (importCtr() && importCtr()->window() && importCtr()->window()->isVisible()) {
    importCtr()->saveRestorableState();
    importCtr()->window()->hide();
  }
  applicationWillTerminate();
  emit willTerminate();
  window_->closeWithoutAsking();
  QCoreApplication::quit();
}

void TalloryAppDelegate::applicationWillTerminate() { _deleteTemporaryFolder(); }

bool TalloryAppDelegate::windowShouldClose() {
  if (stopOpening(project_.get()) && !isDocumentEdited()) return true;
  // Closing while an import or a movie runs would leave the application
  // running without a window.
  if (_isImportingOrCreating()) {
    platform::beep();
    return false;
  }
  if (!isDocumentEdited()) return true;
  // Cancel as at Quit, in the same place: the window stays.
  showUnsavedAlert(this, project_.get(),
                   {QStringLiteral("SaveButton"), QStringLiteral("DiscardUnsavedChanges"),
                    QStringLiteral("CancelQuitButton")},
                   [this](int response) {
                     if (response == 1000) {
                       platform::runAfterDelay(0.5, [this] { save(kQuit); }, this);
                     } else if (response == 1001) {
                       setDocumentEdited(false);
                       terminate();
                     }
                     // Cancel, Escape or closing the alert: the window stays.
                   });
  return false;
}

// ---------------------------------------------------------------------------
// Delete and full screen

void TalloryAppDelegate::deleteSelection() {
  const QVSIndexSet selection = gridSelectionIndexes();
  if (!selection.isEmpty()) imageBrowserRemoveItemsAtIndexes(selection);
}

void TalloryAppDelegate::toggleFullscreen(QAction* sender) {
  if (sender) {
    if (sender->data().toInt() != 0) {
      sender->setData(0);
      sender->setText(platform::localizedString(QStringLiteral("MenuItemEnterFullScreen")));
    } else {
      sender->setData(1);
      sender->setText(platform::localizedString(QStringLiteral("MenuItemExitFullScreen")));
    }
  }
  if (window_->isFullScreen())
    window_->showNormal();
  else
    window_->showFullScreen();
}
