// The import menu, the open panels, the local import pipeline and the import
// of remote photos chosen in the import panel. The work itself runs in a
// QVSFileImportOperation; QVSFileImportSession shows its progress, finishes
// it and reports its failures.
#include <QDateTime>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/QVSFileImportDates.h"
#include "app/QVSFileImportOperation.h"
#include "app/QVSFileImportSession.h"
#include "app/QVSFileImportTypes.h"
#include "app/QVSOpenPanel.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSImportContainerWindowController.h"
#include "import/QVSImportFailedWindowController.h"
#include "model/QVSTalloryCommons.h"
#include "platform/log/log.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/types/type_identifier.h"
#include "platform/ui/modal_keyboard.h"

struct TalloryAppDelegate::ImportState {
  QPointer<QVSOpenPanel> panel;  // the import's open panel, while open
};

void TalloryAppDelegate::makeImportState() { import_.reset(new ImportState); }
void TalloryAppDelegate::StateDeleter::operator()(ImportState* s) const {
  if (s && s->panel) delete s->panel.data();
  delete s;
}

namespace {

constexpr double kFailedSheetReleaseDelay = 0.5;
// How long the photos chosen for an empty project may take to come in
// before the keyboard is announced where it waits (Import Photos…).
constexpr int kImportAwaitedMs = 10000;

QStringList patternsFor(const QStringList& types) {
  QStringList patterns;
  for (const QString& type : types)
    for (const QString& extension : platform::types::filenameExtensionsForType(type))
      patterns << QStringLiteral("*.") + extension;
  patterns.removeDuplicates();
  return patterns;
}

struct PanelMode {
  QVSOpenPanel::Kinds kinds;
  QString messageKey;
  QString promptKey;
  bool shouldSort;
  bool acceptPhotos;
  bool acceptAudio;
};

}  // namespace

void TalloryAppDelegate::setImportCtr(QVSImportContainerWindowController* panel) {
  if (importCtr_ && importCtr_ != panel) importCtr_->deleteLater();
  importCtr_ = panel;
}

void TalloryAppDelegate::showImportMenu(QWidget* sender) {
  if (!sender || !importMenu_) return;
  importMenu_->popup(sender->mapToGlobal(QPoint(2, sender->height() + 2)));
}

// ---------------------------------------------------------------------------
// Open panels

namespace {

void runImportPanel(TalloryAppDelegate* app, TalloryAppDelegate::ImportState* state, const PanelMode& mode) {
  if (app->_isImportingOrCreating()) return platform::beep();
  if (state->panel) {
    state->panel->raise();
    return;
  }
  auto* panel = QVSOpenPanel::openPanel(app->window());
  panel->setObjectName(QStringLiteral("importPanel"));
  panel->setAllowedKinds(mode.kinds | QVSOpenPanel::Folders);
  panel->setAllowsMultipleSelection(true);
  if (mode.kinds & QVSOpenPanel::Images) panel->setImagePatterns(patternsFor(QVSFileImportTypes::imageTypes()));
  if (mode.kinds & QVSOpenPanel::Audio) panel->setAudioPatterns(patternsFor(QVSFileImportTypes::audioTypes()));
  panel->setWindowTitle(platform::localizedString(mode.messageKey));
  if (!mode.promptKey.isEmpty()) panel->setLabelText(QFileDialog::Accept, platform::localizedString(mode.promptKey));
  state->panel = panel;
  QObject::connect(panel, &QDialog::finished, app, [app, panel, mode](int result) {
    const QStringList chosen = panel->chosenPaths();
    panel->deleteLater();
    // The busy state is not asked again: the panel was a sheet on the window.
    if (result != QDialog::Accepted || chosen.isEmpty()) return;
    // Photos chosen for an empty project take the place of Import Photos…,
    // which has the keyboard back from the chooser: a reader hears where it
    // lands once they are in (the grid), not Import Photos… on its way out.
    // A failure alert that comes instead is the move; an import that brings
    // no photo leaves the keyboard, heard, where it is.
    const bool replacesImportPhotos = mode.acceptPhotos && app->numberOfItemsInImageBrowser() == 0;
    if (replacesImportPhotos) platform::ui::dialogFollows(app->window(), kImportAwaitedMs);
    QVSFileImportSession* session =
        app->_handleOpenFiles(chosen, mode.shouldSort, mode.acceptPhotos, mode.acceptAudio);
    if (!replacesImportPhotos) return;
    if (!session) return platform::ui::dialogFollows(app->window(), 0);
    QPointer<TalloryAppDelegate> guard(app);
    QObject::connect(session, &QVSFileImportSession::finished, app, [guard] {
      if (guard) platform::ui::dialogFollows(guard->window(), 0);
    });
  });
  panel->open();
}

}  // namespace

void TalloryAppDelegate::browseDisk() {
  runImportPanel(this, import_.get(),
                 {QVSOpenPanel::Images | QVSOpenPanel::Audio, QStringLiteral("MediaImportDialog"),
                  QStringLiteral("MediaImportImportButton"), true, true, true});
}

void TalloryAppDelegate::browsePhotos() {
  runImportPanel(this, import_.get(),
                 {QVSOpenPanel::Images, QStringLiteral("MediaImportPhotosDialog"), QString(), true, true, false});
}

void TalloryAppDelegate::browseSoundtrack() {
  runImportPanel(this, import_.get(),
                 {QVSOpenPanel::Audio, QStringLiteral("MediaImportSoundtrackDialog"), QString(), false, false, true});
}

// ---------------------------------------------------------------------------
// Types

QStringList TalloryAppDelegate::_imageTypes() { return QVSFileImportTypes::imageTypes(); }
bool TalloryAppDelegate::_typeIsSupportedImageType(const QString& type) {
  return QVSFileImportTypes::typeIsSupportedImageType(type);
}
bool TalloryAppDelegate::_typeIsSupportedAudioType(const QString& type) {
  return QVSFileImportTypes::typeIsSupportedAudioType(type);
}

// ---------------------------------------------------------------------------
// The local import pipeline

QVSFileImportSession* TalloryAppDelegate::_handleOpenFiles(const QStringList& paths, bool shouldSort,
                                                           bool acceptPhotos, bool acceptAudio) {
  if (paths.isEmpty()) return nullptr;  // nothing shown, nothing reported
  QVSFileImportOperation::Options options;
  options.sortAll = shouldSort;
  options.acceptPhotos = acceptPhotos;
  options.acceptAudio = acceptAudio;
  options.dropIndex = gridDropIndex();
  return QVSFileImportSession::begin(this, options, [paths](QVSFileImportOperation::Options o) {
    return QVSFileImportOperation::importFiles(paths, std::move(o));
  });
}

QString TalloryAppDelegate::_importFileAtURL(const QString& path) {
  platform::Error error;
  const QString copy =
      QVSFileImportOperation::importFileAtURL(path, QVSTalloryCommons::temporarySaveDirectory(), &error);
  return copy;
}

QDateTime TalloryAppDelegate::_dateOfExifOrCreationDateAtURL(const QString& path) {
  const auto date = QVSFileImportDates::dateOfExifOrCreationDateAtURL(path);
  if (!date) return {};
  constexpr double kReferenceDateInUnixSeconds = 978307200.0;
  return QDateTime::fromMSecsSinceEpoch(qint64((date->secondsSinceReferenceDate + kReferenceDateInUnixSeconds) * 1000.0));
}

void TalloryAppDelegate::importFailedWindowDone(QVSImportFailedWindowController* controller) {
  if (!controller) return;
  controller->QDialog::done(QDialog::Accepted);  // ends the sheet
  QPointer<QVSImportFailedWindowController> guard(controller);
  platform::runAfterDelay(
      kFailedSheetReleaseDelay,
      [this, guard] {
        if (importFailedWCtr_ == guard) importFailedWCtr_ = nullptr;
        if (guard) guard->deleteLater();
      },
      this);
}

// ---------------------------------------------------------------------------
// Remote photos and the import panel

namespace {
// How long the import panel may take to get the keyboard from the main
// window, whose control is not announced meanwhile (one move, to the panel).
constexpr int kPanelAwaitedMs = 1500;

void showImportPanel(TalloryAppDelegate* app, QVSImportContainerWindowController* panel) {
  if (!panel->window()->isActiveWindow()) platform::ui::dialogFollows(app->window(), kPanelAwaitedMs);
  panel->window()->show();
  panel->window()->raise();
  panel->window()->activateWindow();
  // Shown again (a close forgot it): it comes back at the next launch.
  panel->saveRestorableState();
}
}  // namespace

void TalloryAppDelegate::browseFlickr() {
  if (!importCtr_) {
    setImportCtr(new QVSImportContainerWindowController(this, this));
    importCtr_->loadWindow();
  }
  importCtr_->switchToFlickr();
  showImportPanel(this, importCtr_);
}

void TalloryAppDelegate::browseInstagram() {
  if (!importCtr_) {
    setImportCtr(new QVSImportContainerWindowController(this, this));
    importCtr_->loadWindow();
  }
  importCtr_->switchToInstagram();
  showImportPanel(this, importCtr_);
}

void TalloryAppDelegate::importContainerIsDone(QVSImportContainerWindowController* panel) {
  // The report comes a moment after the close: a panel shown again since is
  // in use, and stays.
  if (panel && panel->window() && panel->window()->isVisible()) return;
  if (panel && panel == importCtr_) {
    importCtr_ = nullptr;
    panel->deleteLater();
  }
}

void TalloryAppDelegate::importContainer(QVSImportContainerWindowController* panel,
                                         const QList<QVSImportRequestItem>& items) {
  if (_isImportingOrCreating()) return platform::beep();
  QVSFileImportOperation::Options options;
  options.dropIndex = gridDropIndex();
  QVSFileImportSession::begin(this, options, [items](QVSFileImportOperation::Options o) {
    return QVSFileImportOperation::downloadPhotos(items, std::move(o));
  });
}
