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
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/QVSOpenPanel.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "model/QVSTalloryCommons.h"
#include "platform/log/log.h"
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

// A sheet alert whose buttons are known by their keys. Escape and closing the
// alert answer 0 (cancel), whatever buttons it has.
class KeyedAlert : public QMessageBox {
 public:
  KeyedAlert(QWidget* parent, const QString& message, const QString& informative,
             const QStringList& buttonKeys)
      : QMessageBox(QMessageBox::Critical, QString(), message, QMessageBox::NoButton, parent),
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

struct TalloryAppDelegate::ProjectState {
  QPointer<KeyedAlert> alert;
  QStringList lastAlertKeys;
  QPointer<QVSOpenPanel> panel;
  bool pendingTermination = false;
  bool quitting = false;
};

void TalloryAppDelegate::makeProjectState() { project_.reset(new ProjectState); }
void TalloryAppDelegate::StateDeleter::operator()(ProjectState* s) const {
  if (s && s->alert) delete s->alert.data();
  if (s && s->panel) delete s->panel.data();
  delete s;
}

namespace {
// Shows the unsaved-changes alert as a sheet on the window; done gets the
// response (1000 first button, ...; 0 cancelled) after the alert has ended.
void showUnsavedAlert(TalloryAppDelegate* d, TalloryAppDelegate::ProjectState* state,
                      const QStringList& keys, std::function<void(int)> done) {
  if (state->alert) {
    // One alert at a time: a second command while one is open only beeps.
    platform::beep();
    return;
  }
  auto* alert = new KeyedAlert(d->window(),
                               platform::localizedString(QStringLiteral("UnsavedDocument")),
                               platform::localizedString(QStringLiteral("UnsavedDocumentMsg")), keys);
  state->alert = alert;
  state->lastAlertKeys = keys;
  QObject::connect(alert, &QDialog::finished, d, [alert, done = std::move(done)](int) {
    const int response = alert->cancelled_ ? 0 : alert->responseFor(alert->clickedButton());
    alert->deleteLater();
    done(response);
  });
  alert->open();
}

// Before the project is replaced: Save saves with followUp (which replaces it
// once the save succeeded), Discard drops the edits and runs replace, Cancel
// does nothing. Each answer acts a moment after the sheet has gone.
void askToSaveBeforeReplacing(TalloryAppDelegate* d, TalloryAppDelegate::ProjectState* state,
                              const QString& followUp, std::function<void()> replace,
                              bool recheckBusy = false) {
  showUnsavedAlert(d, state,
                   {QStringLiteral("SaveButton"), QStringLiteral("CancelSaveButton"),
                    QStringLiteral("DiscardUnsavedChanges")},
                   [d, followUp, replace = std::move(replace), recheckBusy](int response) {
                     platform::runAfterDelay(kAfterAlertDelay, [d, response, followUp, replace, recheckBusy] {
                       // The world may have changed while the sheet was up.
                       if (recheckBusy && d->_isImportingOrCreating()) return platform::beep();
                       if (response == 1002) {
                         d->setDocumentEdited(false);
                         d->_deleteTemporaryFolder();
                         replace();
                       } else if (response == 1000) {
                         d->save(followUp);
                       }
                     }, d);
                   });
}
}  // namespace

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
  const QString temp = QVSTalloryCommons::temporarySaveDirectory();
  if (temp.isEmpty()) return;
  if (!QDir(temp).removeRecursively())
    QVS_LOG(QStringLiteral("could not remove all of %1").arg(temp));
}

// ---------------------------------------------------------------------------
// New and Open

void TalloryAppDelegate::newProject() {
  if (_isImportingOrCreating()) return platform::beep();
  if (!isDocumentEdited()) {
    QVSCurrentDocument::createEmptyDocument();
    QVSCurrentDocument::currentDocument()->updateOriginalDocument();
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
    if (result == QDialog::Accepted && !chosen.isEmpty()) openSaveFileAtURL(chosen.first());
  });
  panel->open();
}

void TalloryAppDelegate::openProjectAfterAlert(const QString& packagePath) {
  if (_isImportingOrCreating()) return platform::beep();
  if (!isDocumentEdited()) {
    openSaveFileAtURL(packagePath);
    return;
  }
  askToSaveBeforeReplacing(this, project_.get(), kOpenFilePrefix + packagePath,
                           [this, packagePath] { openSaveFileAtURL(packagePath); }, /*recheckBusy=*/true);
}

void TalloryAppDelegate::openSaveFileAtURL(const QString& packagePath) {
  if (packagePath.isEmpty()) return;
  platform::Error error;
  if (!QVSCurrentDocument::loadDocumentAtURL(packagePath, &error)) {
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
    box->open();
  } else {
    updateDocumentEditedFromProject();
    invalidateRestorableState();
  }
  platform::runAfterDelay(0.01, [this] {
    activateOrHideInterfaceElements();
    scrollGridToTop();
  }, this);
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

void TalloryAppDelegate::save(const QString& followUp) {
  if (_isImportingOrCreating()) {
    platform::beep();
    if (followUp == kTerminateLater) replyToApplicationShouldTerminate(false);
    return;
  }
  const auto doc = QVSCurrentDocument::currentDocument();
  if (!doc) {
    if (followUp == kTerminateLater) replyToApplicationShouldTerminate(false);
    return;
  }
  if (doc->fileURL().isEmpty()) {
    saveAs(followUp);
    return;
  }
  platform::Error error;
  if (!doc->saveAtURL(doc->fileURL(), &error)) {
    QVS_LOG(QStringLiteral("save failed: %1").arg(error.text()));
    if (followUp == kTerminateLater) replyToApplicationShouldTerminate(false);
    return;
  }
  doc->updateOriginalDocument();
  storePackageThumbnail(doc->fileURL());
  updateDocumentEditedFromProject();
  _updateProjectTitle();
  invalidateRestorableState();
  followUpAfterSave(this, followUp);
}

void TalloryAppDelegate::saveAs(const QString& followUp) {
  if (_isImportingOrCreating()) {
    platform::beep();
    if (followUp == kTerminateLater) replyToApplicationShouldTerminate(false);
    return;
  }
  const auto doc = QVSCurrentDocument::currentDocument();
  if (!doc || project_->panel) {
    if (project_->panel) project_->panel->raise();
    if (followUp == kTerminateLater) replyToApplicationShouldTerminate(false);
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
      return;
    }
    const auto current = QVSCurrentDocument::currentDocument();
    platform::Error error;
    if (!current || !current->saveAtURL(chosen.first(), &error)) {
      QVS_LOG(QStringLiteral("save failed: %1").arg(error.text()));
      if (!error.text().isEmpty()) {
        auto* box = new QMessageBox(window_);
        box->setIcon(QMessageBox::Warning);
        box->setText(platform::localizedString(QStringLiteral("SaveProjectFailed")));
        box->setInformativeText(error.text());
        box->setStandardButtons(QMessageBox::Ok);
        box->setObjectName(QStringLiteral("saveProjectFailedAlert"));
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
      }
      if (followUp == kTerminateLater) replyToApplicationShouldTerminate(false);
      return;
    }
    current->setFileURL(chosen.first());
    current->updateOriginalDocument();
    storePackageThumbnail(chosen.first());
    updateDocumentEditedFromProject();
    _updateProjectTitle();
    invalidateRestorableState();
    followUpAfterSave(this, followUp);
  });
  panel->open();
}

// ---------------------------------------------------------------------------
// Quit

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
  applicationWillTerminate();
  emit willTerminate();
  window_->closeWithoutAsking();
  QCoreApplication::quit();
}

void TalloryAppDelegate::applicationWillTerminate() { _deleteTemporaryFolder(); }

bool TalloryAppDelegate::windowShouldClose() {
  // Closing while an import or a movie runs would leave the application
  // running without a window.
  if (_isImportingOrCreating()) {
    platform::beep();
    return false;
  }
  if (!isDocumentEdited()) return true;
  showUnsavedAlert(this, project_.get(),
                   {QStringLiteral("SaveButton"), QStringLiteral("DiscardUnsavedChanges")},
                   [this](int response) {
                     if (response == 1000) {
                       platform::runAfterDelay(0.5, [this] { save(kQuit); }, this);
                     } else if (response == 1001) {
                       setDocumentEdited(false);
                       terminate();
                     }
                     // Escape or closing the alert: the window stays.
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
