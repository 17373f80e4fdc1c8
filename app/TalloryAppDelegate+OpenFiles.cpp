// Files handed over by the desktop: the command line, a second launch, the
// file manager's "Open With", the share helper. A project opens (after the
// unsaved-changes alert when the current one is edited); anything else is
// imported into the current project.
#include <QDir>
#include <QFileInfo>

#include "app/QVSFileImportSession.h"
#include "app/QVSFileImportTypes.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "platform/files/file_names.h"
#include "platform/instance/address_dispatcher.h"
#include "platform/runloop/run_loop.h"
#include "platform/types/type_identifier.h"

namespace {
bool isProjectPackage(const QString& path) {
  return QFileInfo(path).suffix().compare(QLatin1String("vimmerly"), Qt::CaseInsensitive) == 0 ||
         platform::types::conformsTo(platform::types::typeOfFile(path),
                                     platform::types::kVimmerlyProject);
}

// Application bundles and other packages are never imported as files.
bool isForeignPackage(const QString& path) {
  const QString type = platform::types::typeOfFile(path);
  return platform::types::conformsTo(type, platform::types::kPackage);
}

// The first project among the paths (absolute), or empty.
QString firstProject(const QStringList& paths) {
  for (const QString& given : paths) {
    const QString path = QFileInfo(given).absoluteFilePath();
    if (isProjectPackage(path)) return path;
  }
  return {};
}

// The paths an import is given: all but other programs' packages. One that
// is not there, or whose name is not UTF-8 text, is given too: the import
// lists it with the reason, so that nothing handed in goes without a word.
QStringList filesToImport(const QStringList& paths) {
  QStringList files;
  for (const QString& given : paths) {
    const QString path = QFileInfo(given).absoluteFilePath();
    if (QFileInfo::exists(path) && !platform::namesUndecodableEntry(path) && isForeignPackage(path)) continue;
    files << path;
  }
  return files;
}

// Files handed in are refused, as a whole, while an import or a movie runs,
// and while the quit question is open (or the save it asked for runs): its
// answer was given before they came, and Don't Save would drop them.
bool refusesFilesHandedIn(const TalloryAppDelegate& app) {
  return app._isImportingOrCreating() || app.hasPendingTermination();
}

// Whether an import of these could bring anything: a supported picture or
// sound, or a folder (its contents are seen only by the walk).
bool anyImportable(const QStringList& files) {
  namespace t = platform::types;
  for (const QString& path : files) {
    const QString type = t::typeOfFile(path);
    if (QFileInfo(path).isDir() || QVSFileImportTypes::typeIsSupportedImageType(type) ||
        QVSFileImportTypes::typeIsSupportedAudioType(type))
      return true;
  }
  return false;
}
}  // namespace

QString TalloryAppDelegate::projectOfRequest(const platform::instance::Request& request) {
  return firstProject(request.files);
}

TalloryAppDelegate::OpenFilesAnswer TalloryAppDelegate::applicationOpenFiles(const QStringList& paths) {
  if (refusesFilesHandedIn(*this)) {
    platform::beep();
    return OpenFilesAnswer::RefusedBusy;
  }
  for (const QString& given : paths) {
    const QString path = QFileInfo(given).absoluteFilePath();
    if (!isProjectPackage(path)) continue;
    platform::runAfterDelay(1.0, [this, path] {
      // The world may have changed in that second. The window that went by
      // this project's name since the launch goes by its own again when the
      // project is not read now.
      const auto notNow = [this, path] {
        if (projectOnItsWay_ != path || readingProject()) return;
        projectOnItsWay_.clear();
        _updateProjectTitle();
        showHeldBackWindow();
      };
      if (refusesFilesHandedIn(*this)) {
        notNow();
        return platform::beep();
      }
      if (isDocumentEdited()) {
        notNow();
        openProjectAfterAlert(path);
        return;
      }
      openSaveFileAtURL(path);
    }, this);
    return OpenFilesAnswer::OpenedProject;
  }
  const QStringList files = filesToImport(paths);
  if (!files.isEmpty()) _handleOpenFiles(files, true, true, true);
  return OpenFilesAnswer::Accepted;
}

void TalloryAppDelegate::applicationOpenRequest(const platform::instance::Request& request,
                                                std::function<void(platform::instance::Answer)> reply) {
  using platform::instance::Answer;
  if (window_->isMinimized()) window_->showNormal();
  window_->show();
  window_->raise();
  window_->activateWindow();
  for (const QString& address : request.addresses) {
    const QUrl url(address);
    if (url.isValid()) platform::instance::AddressDispatcher::shared().dispatch(url);
  }
  if (request.files.isEmpty()) return reply(Answer::Accepted);
  if (refusesFilesHandedIn(*this)) {
    platform::beep();
    return reply(Answer::RefusedBusy);
  }
  const QString project = firstProject(request.files);
  if (!project.isEmpty()) {
    // As for the desktop's files: a second later, after the alert when the
    // project shown is edited. The answer waits for what the user decides.
    platform::runAfterDelay(1.0, [this, project, reply] {
      openProjectAfterAlert(project, [reply](bool opened) {
        reply(opened ? Answer::OpenedProject : Answer::NotOpened);
      });
    }, this);
    return;
  }
  const QStringList files = filesToImport(request.files);
  if (files.isEmpty() || !anyImportable(files)) {
    // Nothing an import could take: say so rather than "added". A lone file
    // of another kind is still handed to the import, which lists it.
    if (!files.isEmpty()) _handleOpenFiles(files, true, true, true);
    return reply(Answer::NothingImported);
  }
  QVSFileImportOperation::Options options;
  options.sortAll = true;
  options.dropIndex = gridDropIndex();
  QVSFileImportSession* session =
      QVSFileImportSession::begin(this, options, [files](QVSFileImportOperation::Options o) {
        return QVSFileImportOperation::importFiles(files, std::move(o));
      });
  connect(session, &QVSFileImportSession::finished, this, [reply](const QVSImportOutcome& outcome) {
    reply(outcome.photos.isEmpty() && outcome.soundtracks.isEmpty() ? Answer::NothingImported : Answer::Accepted);
  });
}

platform::instance::Answer TalloryAppDelegate::applicationOpenRequest(
    const platform::instance::Request& request) {
  if (window_->isMinimized()) window_->showNormal();
  window_->show();
  window_->raise();
  window_->activateWindow();
  return openRequestInShownWindow(request);
}

platform::instance::Answer TalloryAppDelegate::openLaunchRequest(const platform::instance::Request& request) {
  // The launch has just shown the window (at a first launch with the tour
  // over it), or shows it once the project it opens is read: it is not
  // brought forward here. Asked to take the keyboard back from the tour, the
  // window manager hands it to the window and back to the tour, and a reader
  // hears both windows twice.
  return openRequestInShownWindow(request);
}

platform::instance::Answer TalloryAppDelegate::openRequestInShownWindow(const platform::instance::Request& request) {
  using platform::instance::Answer;
  Answer answer = Answer::Accepted;
  for (const QString& address : request.addresses) {
    const QUrl url(address);
    if (url.isValid()) platform::instance::AddressDispatcher::shared().dispatch(url);
  }
  if (!request.files.isEmpty()) {
    switch (applicationOpenFiles(request.files)) {
      case OpenFilesAnswer::Accepted:
        answer = Answer::Accepted;
        break;
      case OpenFilesAnswer::OpenedProject:
        answer = Answer::OpenedProject;
        break;
      case OpenFilesAnswer::RefusedBusy:
        answer = Answer::RefusedBusy;
        break;
    }
  }
  return answer;
}
