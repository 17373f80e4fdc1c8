#include "model/QVSTalloryCommons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUuid>
#include <QStandardPaths>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "model/QVSURLCategory.h"
#include "platform/apps/applications.h"
#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/file_errors.h"
#include "platform/files/file_names.h"
#include "platform/files/folder_claim.h"
#include "platform/files/open_folder.h"
#include "platform/files/outside_file.h"
#include "platform/files/path_inside.h"
#include "platform/files/path_register.h"
#include "platform/files/private_temp_dir.h"
#include "platform/image/image_source.h"
#include "platform/log/log.h"
#include "platform/numbers/number_format.h"
#include "platform/strings/localized_strings.h"
#include "platform/types/type_identifier.h"

// Called by the clean-up of temporary folders each time it has looked at an
// entry it is about to remove, and before it removes it: tests change the
// folder in between.
std::function<void(const QString& path)>& temporaryCleanUpLookedForTesting() {
  static std::function<void(const QString&)> hook;
  return hook;
}

namespace {

const QString kStringTable = QStringLiteral("QVSTalloryCommons");

// Set once, by the first customSaveDirectory() call that resolved a folder.
// There is no sandbox to open, so the flag is all that access amounts to.
std::atomic<bool> gAccessStarted{false};
std::atomic<bool> gAccessDecided{false};

// Our own desktop entries (the application and its helpers) are never
// offered as editors of a file.
bool isOurOwnApplication(const platform::ApplicationEntry& app) {
  return app.id.contains(QLatin1String("vimmerly"), Qt::CaseInsensitive) ||
         QFileInfo(app.desktopFile).fileName().contains(QLatin1String("vimmerly"), Qt::CaseInsensitive) ||
         QFileInfo(app.executable).fileName().startsWith(QLatin1String("vimmerly"), Qt::CaseInsensitive);
}

// The temporary folders handed out in this process, and where they are
// listed for later starts (empty: not listed, not claimed).
QMutex& foldersMutex() {
  static QMutex mutex;
  return mutex;
}
QStringList& foldersHandedOut() {
  static QStringList folders;
  return folders;
}
platform::PathRegister& temporaryFolderRegister() {
  static platform::PathRegister listed;
  return listed;
}

// Called with the folder made: claims it and lists it (once per process).
void noteHandedOut(const QString& folder) {
  QMutexLocker lock(&foldersMutex());
  if (temporaryFolderRegister().file().isEmpty()) {
    if (!foldersHandedOut().contains(folder)) foldersHandedOut() << folder;
    return;
  }
  platform::claimFolder(folder);  // made again after a removal: claimed again
  if (foldersHandedOut().contains(folder)) return;
  foldersHandedOut() << folder;
  temporaryFolderRegister().add(folder);
}

// What a clean-up takes out of a temporary folder is first moved into a
// new folder beside it, named like it with this suffix and a UUID, and
// deleted from there.
const QString kRemovingSuffix = QStringLiteral(".removing-");

// Only a folder of our own name, and no link, is ever cleaned up.
bool isTemporaryFolder(const QString& folder) {
  const QFileInfo info(folder);
  return info.fileName() == QVSTalloryCommons::kTemporaryFolderName && info.isDir() && !info.isSymLink();
}

// Whether an entry of a temporary folder is one the application makes there:
// an import's or a creation run's folder (named by a UUID, upper or lower
// case), the work folder of vimmerly-render (kRenderWorkFolderPrefix and the
// first 13 characters of a lower-case UUID, makeClaimedWorkFolder()), or the
// claim file. The save folder may be a folder the user shares with other
// programs (a synced folder): whatever else is found there is somebody
// else's, and no clean-up touches it. So the names are those exactly: a
// name that merely has the shape of a word, a dash and digits
// ("backup-20241231-0930") is the user's.
bool isOwnEntry(const QFileInfo& entry) {
  const QString name = entry.fileName();
  if (name == platform::kFolderClaimFileName) return entry.isFile() && !entry.isSymLink();
  if (!entry.isDir() || entry.isSymLink()) return false;
  static const QRegularExpression uuid(
      QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
  static const QRegularExpression workFolder(QLatin1Char('^') +
                                             QRegularExpression::escape(QVSTalloryCommons::kRenderWorkFolderPrefix) +
                                             QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}$"));
  return uuid.match(name).hasMatch() || workFolder.match(name).hasMatch();
}

// Removes the entry name of folder with all it holds, through the folder
// held open (see platform::OpenFolder::removeTree()): never through a link.
bool removeHeldEntry(const QString& folder, const QString& name) {
  const std::optional<platform::OpenFolder> held = platform::OpenFolder::open(folder);
  return held && held->removeTree(name);
}

QFileInfoList entriesOf(const QString& folder) {
  return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                    QDir::Name);
}

void logKept(const QString& folder, const QStringList& names) {
  if (names.isEmpty()) return;
  QVS_LOG(QStringLiteral("kept what the application did not make in %1: %2")
              .arg(folder, names.join(QStringLiteral(", "))));
}

// Called with the folder's removal lock held: moves the application's own
// entries of the folder (the claim file aside) into a new removal folder
// beside it, then removes the claim file, and the folder itself when nothing
// else is left in it. Renames only, so it takes no time whatever the folder
// holds; an entry made after the listing stays. Answers the removal folder
// to delete (empty when nothing was moved); *removed says whether the folder
// went, *kept names what stays in it that is not the application's.
QString takeOwnEntriesAway(const QString& folder, bool* removed, QStringList* kept) {
  QStringList own;
  kept->clear();
  for (const QFileInfo& entry : entriesOf(folder)) {
    if (!isOwnEntry(entry))
      *kept << entry.fileName();
    else if (entry.fileName() != platform::kFolderClaimFileName)
      own << entry.fileName();
  }
  QString away;
  if (!own.isEmpty()) {
    away = folder + kRemovingSuffix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkdir(away)) {
      QVS_LOG(QStringLiteral("could not make %1 to remove what %2 holds").arg(away, folder));
      away.clear();
    }
    for (const QString& name : own) {
      const QString path = folder + QLatin1Char('/') + name;
      // Without a removal folder (no room beside it) the entry is removed
      // where it is.
      if (away.isEmpty()) {
        if (!removeHeldEntry(folder, name)) QVS_LOG(QStringLiteral("could not remove all of %1").arg(path));
      } else if (!QDir().rename(path, away + QLatin1Char('/') + name)) {
        QVS_LOG(QStringLiteral("could not move %1 away for removal").arg(path));
      }
    }
  }
  QFile::remove(folder + QLatin1Char('/') + platform::kFolderClaimFileName);
  *removed = QDir().rmdir(folder);
  return away;
}

// Deletes a removal folder: what the application made in it, and the folder
// once empty. Anything else (a removal folder of an older version holds a
// whole temporary folder, the user's files with it) stays, and the log says
// so.
void deleteRemovalFolder(const QString& folder) {
  QStringList kept;
  const std::optional<platform::OpenFolder> held = platform::OpenFolder::open(folder);
  if (!held) return;
  for (const QFileInfo& entry : entriesOf(folder)) {
    if (!isOwnEntry(entry)) {
      kept << entry.fileName();
      continue;
    }
    const QString path = entry.absoluteFilePath();
    if (temporaryCleanUpLookedForTesting()) temporaryCleanUpLookedForTesting()(path);
    if (!held->removeTree(entry.fileName())) QVS_LOG(QStringLiteral("could not remove all of %1").arg(path));
  }
  if (kept.isEmpty())
    QDir().rmdir(folder);
  else
    logKept(folder, kept);
}

// Folders made for removal next to folder that were never deleted (the
// process ended first).
QStringList leftRemovals(const QString& folder) {
  QStringList found;
  const QDir parent = QFileInfo(folder).dir();
  const QString prefix = QVSTalloryCommons::kTemporaryFolderName + kRemovingSuffix;
  for (const QFileInfo& entry :
       parent.entryInfoList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
    // Only the names a clean-up makes (the suffix and a UUID): a folder of
    // the user's named alike is not ours.
    if (!entry.isSymLink() && !QUuid::fromString(entry.fileName().mid(prefix.size())).isNull() &&
        entry.fileName().size() == prefix.size() + 36)
      found << entry.absoluteFilePath();
  return found;
}

// The paths resolved, once for every look-up that follows.
QStringList resolvedPaths(const QStringList& paths) {
  QStringList resolved;
  resolved.reserve(paths.size());
  for (const QString& path : paths)
    if (!path.isEmpty()) resolved << platform::resolvedPath(path);
  return resolved;
}

// The names of the entries of a temporary folder that hold one of the
// (resolved) paths.
QSet<QString> entriesHolding(const QString& folder, const QStringList& resolvedKeep) {
  return platform::namesOfEntriesHolding(platform::resolvedPath(folder), resolvedKeep);
}

// Gives up this process's claims of the entries of a temporary folder that
// hold none of keep (resolved): they may go now.
void releaseEntriesNotKept(const QString& folder, const QStringList& resolvedKeep) {
  const QSet<QString> kept = entriesHolding(folder, resolvedKeep);
  for (const QString& name : platform::claimedEntries(folder))
    if (!kept.contains(name)) platform::releaseEntryClaim(folder, name);
}

// The entries the application made in a temporary folder that hold none of
// keep and that no process claims (a folder of vimmerly-render, say), listed
// now. Entries a process claims by name (the import copies of another
// instance) are left out when removed (removeEntries). What the application
// did not make is never listed; the log names it.
QStringList unclaimedEntries(const QString& folder, const QStringList& resolvedKeep) {
  const QSet<QString> kept = entriesHolding(folder, resolvedKeep);
  QStringList found, others;
  for (const QFileInfo& entry : entriesOf(folder)) {
    if (entry.fileName() == platform::kFolderClaimFileName) continue;
    if (!isOwnEntry(entry)) {
      others << entry.fileName();
      continue;
    }
    const QString path = entry.absoluteFilePath();
    if (entry.isDir() && !entry.isSymLink() && platform::isFolderClaimed(path)) continue;
    if (!kept.contains(entry.fileName())) found << path;
  }
  logKept(folder, others);
  return found;
}

// Removes entries listed by unclaimedEntries(). A folder is removed while
// its removal lock is held, and not at all when a process has claimed it
// since it was listed.
void removeEntries(const QStringList& paths) {
  for (const QString& path : paths) {
    const QFileInfo info(path);
    // An entry a process has claimed since it was listed (an import's
    // copy that a record names) stays.
    const auto entryRemoval = platform::lockUnclaimedEntry(info.absolutePath(), info.fileName());
    if (!entryRemoval) continue;
    bool removed = true;
    if (info.isDir() && !info.isSymLink()) {
      const auto removal = platform::lockUnclaimedFolder(path);
      if (!removal) continue;
      if (temporaryCleanUpLookedForTesting()) temporaryCleanUpLookedForTesting()(path);
      removed = removeHeldEntry(info.absolutePath(), info.fileName());
    } else if (info.exists() || info.isSymLink()) {
      removed = removeHeldEntry(info.absolutePath(), info.fileName());
    }
    if (!removed) QVS_LOG(QStringLiteral("could not remove %1").arg(path));
  }
}

// The folders of makeClaimedWorkFolder(), with their claims.
struct WorkFolderClaims {
  std::unique_ptr<platform::ScopedFolderClaim> parent, folder;
};
std::map<QString, WorkFolderClaims>& workFolders() {
  static std::map<QString, WorkFolderClaims> folders;
  return folders;
}

}  // namespace

QString QVSTalloryCommons::defaultSaveDirectory() {
  QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (movies.isEmpty()) movies = QDir::homePath() + QStringLiteral("/Videos");
  const QString path = QDir(movies).filePath(QStringLiteral("Vimmerly"));
  QDir().mkpath(path);  // errors ignored: an existing folder is no error
  return path;
}

QString QVSTalloryCommons::customSaveDirectory() {
  auto& defaults = platform::UserDefaults::standard();
  const QByteArray data = defaults.dataValue(kDestinationURLKey);
  bool stale = false;
  // A missing, damaged or vanished choice resolves to nothing; the stored
  // data is then left as it is.
  const QString resolved = data.isEmpty() ? QString() : platform::resolveBookmark(data, &stale);

  if (!gAccessDecided.exchange(true) && !resolved.isEmpty()) gAccessStarted = true;

  if (resolved.isEmpty()) return defaultSaveDirectory();
  if (const QString package = projectPackageHolding(resolved); !package.isEmpty()) {
    QVS_LOG(QStringLiteral("the chosen save folder %1 lies in the project %2; the default save folder stands in")
                .arg(resolved, package));
    return defaultSaveDirectory();
  }
  if (!stale) return resolved;

  const QByteArray fresh = platform::createBookmark(resolved);
  if (!fresh.isEmpty()) {
    defaults.setValue(kDestinationURLKey, fresh);
    return resolved;
  }
  const QString fallback = defaultSaveDirectory();
  const QByteArray fallbackBookmark = platform::createBookmark(fallback);
  if (!fallbackBookmark.isEmpty()) defaults.setValue(kDestinationURLKey, fallbackBookmark);
  return fallback;
}

QString QVSTalloryCommons::projectPackageHolding(const QString& folder) {
  for (QString path : {QDir::cleanPath(QFileInfo(folder).absoluteFilePath()), QFileInfo(folder).canonicalFilePath()}) {
    for (; !path.isEmpty() && path != QStringLiteral("/"); path = QFileInfo(path).path()) {
      if (QFileInfo(path).suffix().compare(QLatin1String("vimmerly"), Qt::CaseInsensitive) == 0 &&
          QFileInfo(path).isDir())
        return path;
    }
  }
  return {};
}

QString QVSTalloryCommons::temporarySaveDirectory() {
  const QString path = QDir(customSaveDirectory()).filePath(kTemporaryFolderName);
  if (QDir().mkpath(path) || QFileInfo(path).isDir()) {
    noteHandedOut(path);
    return path;
  }
  // Never a fixed name in the shared /tmp: the fallback lies in the
  // per-user private folder.
  const QString privateDir = platform::privateTemporaryDirectory();
  if (privateDir.isEmpty()) return {};
  const QString fallback = QDir(privateDir).filePath(kTemporaryFolderName);
  if (!QDir().mkpath(fallback)) return {};
  noteHandedOut(fallback);
  return fallback;
}

void QVSTalloryCommons::setTemporaryFolderRegistry(const QString& file) {
  QMutexLocker lock(&foldersMutex());
  temporaryFolderRegister().setFile(file);
  if (file.isEmpty()) return;
  // Folders handed out before: claimed and listed now.
  for (const QString& folder : foldersHandedOut())
    if (QFileInfo(folder).isDir()) platform::claimFolder(folder);
  temporaryFolderRegister().add(foldersHandedOut());
}

void QVSTalloryCommons::claimTemporaryFile(const QString& path) {
  if (path.isEmpty()) return;
  QStringList folders;
  {
    QMutexLocker lock(&foldersMutex());
    if (temporaryFolderRegister().file().isEmpty()) return;
    folders = foldersHandedOut();
  }
  for (const QString& folder : folders) {
    if (!path.startsWith(folder + QLatin1Char('/'))) continue;
    const QString name = path.mid(folder.size() + 1).section(QLatin1Char('/'), 0, 0);
    if (!name.isEmpty() && !platform::claimEntry(folder, name))
      QVS_LOG(QStringLiteral("claimTemporaryFile - cannot claim %1 for this process").arg(folder + '/' + name));
    return;
  }
}

QStringList QVSTalloryCommons::temporaryFoldersHandedOut() {
  QMutexLocker lock(&foldersMutex());
  return foldersHandedOut();
}

void QVSTalloryCommons::removeTemporaryFolders(const QStringList& keepPaths, bool inBackground) {
  const QStringList keep = resolvedPaths(keepPaths);
  QStringList awayFolders, sharedFolders;
  for (const QString& folder : temporaryFoldersHandedOut()) {
    if (!isTemporaryFolder(folder)) continue;
    const QString resolvedFolder = platform::resolvedPath(folder);
    bool holdsKept = keep.contains(resolvedFolder) || !entriesHolding(folder, keep).isEmpty();
    for (qsizetype i = 0; !holdsKept && i < keep.size(); ++i)
      holdsKept = platform::isResolvedPathInside(resolvedFolder, keep[i]);
    if (holdsKept) continue;
    platform::releaseFolderClaim(folder);
    // Another process at work in the folder (vimmerly-render, a rendering
    // service) keeps it: only what nobody claims inside it goes.
    const auto removal = platform::lockUnclaimedFolder(folder);
    if (!removal) {
      sharedFolders << folder;
      continue;
    }
    bool removed = false;
    QStringList kept;
    const QString away = takeOwnEntriesAway(folder, &removed, &kept);
    if (!away.isEmpty()) awayFolders << away;
    logKept(folder, kept);
  }
  QStringList entries;
  for (const QString& folder : sharedFolders) entries << unclaimedEntries(folder, keep);
  const auto remove = [awayFolders, entries] {
    for (const QString& folder : awayFolders) deleteRemovalFolder(folder);
    removeEntries(entries);
  };
  if (awayFolders.isEmpty() && entries.isEmpty()) return;
  if (inBackground)
    QThreadPool::globalInstance()->start(remove);  // the application waits for it at exit
  else
    remove();
}

void QVSTalloryCommons::pruneTemporaryFolders(const QStringList& inUsePaths) {
  const QStringList folders = temporaryFoldersHandedOut();
  if (folders.isEmpty()) return;
  const QStringList inUse = resolvedPaths(inUsePaths);
  // Entries are listed now; one made after (a new import) is never touched.
  QStringList doomed;
  for (const QString& folder : folders) {
    if (!isTemporaryFolder(folder)) continue;
    releaseEntriesNotKept(folder, inUse);
    doomed << unclaimedEntries(folder, inUse);
  }
  if (doomed.isEmpty()) return;
  QThreadPool::globalInstance()->start([doomed] { removeEntries(doomed); });
}

QStringList QVSTalloryCommons::removeUnclaimedTemporaryFolders() {
  QStringList candidates = temporaryFolderRegister().paths();
  // The current save folder's, listed or not (a run before the list existed),
  // looked at without making it.
  const QString current = QDir(customSaveDirectory()).filePath(kTemporaryFolderName);
  if (!candidates.contains(current)) candidates << current;
  QStringList removed, stillUsed, doomed;
  for (const QString& folder : candidates) {
    doomed << leftRemovals(folder);
    if (!QFileInfo::exists(folder) || !isTemporaryFolder(folder)) continue;
    // Held while what the application left is moved away: a process that
    // claims the folder now waits, then finds it gone or made anew.
    const auto removal = platform::lockUnclaimedFolder(folder);
    if (!removal) {
      stillUsed << folder;
      continue;
    }
    bool folderRemoved = false;
    QStringList kept;
    const QString away = takeOwnEntriesAway(folder, &folderRemoved, &kept);
    if (!away.isEmpty()) doomed << away;
    if (folderRemoved)
      removed << folder;
    else
      logKept(folder, kept);
  }
  if (!doomed.isEmpty())
    QThreadPool::globalInstance()->start([doomed] {
      for (const QString& folder : doomed) deleteRemovalFolder(folder);
    });
  // The list keeps what may still need removing, the folders this process
  // has handed out meanwhile, and what another process listed meanwhile.
  const QStringList keep = stillUsed + temporaryFoldersHandedOut();
  temporaryFolderRegister().update([&](const QStringList& listed) {
    QStringList kept;
    for (const QString& folder : listed)
      if (keep.contains(folder) || !candidates.contains(folder)) kept << folder;
    for (const QString& folder : keep)
      if (!kept.contains(folder)) kept << folder;
    return kept;
  });
  return removed;
}

QString QVSTalloryCommons::makeClaimedWorkFolder(const QString& saveFolder, const QString& prefix,
                                                 platform::Error* error) {
  const QString parent = QDir(saveFolder).filePath(kTemporaryFolderName);
  // A sweep of another process may take the folders away between their
  // making and their claiming; the claim then fails, and they are made anew.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (!platform::makeFolders(parent, error)) return {};
    auto parentClaim = std::make_unique<platform::ScopedFolderClaim>(parent);
    if (!parentClaim->isHeld()) continue;
    const QString folder =
        QDir(parent).filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).left(13));
    if (!platform::makeFolders(folder, error)) return {};
    auto claim = std::make_unique<platform::ScopedFolderClaim>(folder);
    if (!claim->isHeld()) continue;
    QMutexLocker lock(&foldersMutex());
    workFolders()[folder] = {std::move(parentClaim), std::move(claim)};
    return folder;
  }
  platform::setError(error, QStringLiteral("file"), EBUSY,
                     platform::fileErrorText(platform::FileAction::MakeFolder, parent, EBUSY));
  return {};
}

void QVSTalloryCommons::removeClaimedWorkFolder(const QString& folder) {
  WorkFolderClaims claims;
  {
    QMutexLocker lock(&foldersMutex());
    const auto it = workFolders().find(folder);
    if (it == workFolders().end()) return;
    claims = std::move(it->second);
    workFolders().erase(it);
  }
  removeHeldEntry(QFileInfo(folder).absolutePath(), QFileInfo(folder).fileName());
  claims = {};
  // The temporary folder itself goes too when nobody else works in it.
  const QString parent = QFileInfo(folder).absolutePath();
  if (const auto removal = platform::lockUnclaimedFolder(parent)) {
    const QStringList left = QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (left == QStringList{platform::kFolderClaimFileName}) {
      QFile::remove(QDir(parent).filePath(platform::kFolderClaimFileName));
      QDir().rmdir(parent);
    }
  }
}

QString QVSTalloryCommons::movieFileNameForProject(const QString& documentPath) {
  // A project package is a folder: "Trip.vimmerly/" names the movie "Trip.mov".
  if (!documentPath.isEmpty()) return QFileInfo(QDir::cleanPath(documentPath)).completeBaseName() + QStringLiteral(".mov");
  // The untitled text is the complete file name, extension included.
  return platform::localizedString(QStringLiteral("VideoCreationMovieFileTitleUntitled"));
}

bool QVSTalloryCommons::checkMovieFileName(const QString& saveFolder, const QString& documentPath,
                                           platform::Error* error) {
  const QString chosen =
      QFileInfo(QVSURLCategory::URLForNotOverridingURL(QDir(saveFolder).filePath(movieFileNameForProject(documentPath))))
          .fileName();
  if (platform::fileNameFits(saveFolder, chosen)) return true;
  platform::setError(error, QStringLiteral("file"), ENAMETOOLONG,
                     platform::localizedFormat(QStringLiteral("MovieNameTooLong"),
                                               {chosen, saveFolder,
                                                QString::number(platform::maximumFileNameBytes(saveFolder)),
                                                QString::number(platform::fileNameBytes(chosen))}));
  return false;
}

QString QVSTalloryCommons::soundtrackDurationStringForTimeInterval(double seconds) {
  // Whole seconds first, as "%.0f" rounds them, then minutes and seconds.
  qint64 total = 0;
  if (!platform::parseInteger(platform::formatFixed(seconds, 0), &total)) total = 0;
  const bool negative = total < 0;
  const qint64 magnitude = negative ? -total : total;
  const qint64 minutes = magnitude / 60, rest = magnitude % 60;
  using platform::localizedFormat;
  using platform::localizedString;
  const QString minuteText = minutes == 1 ? localizedString(QStringLiteral("DurationOneMinute"), kStringTable)
                                          : localizedFormat(QStringLiteral("DurationMinutes"),
                                                            {QString::number(minutes)}, kStringTable);
  const QString secondText = rest == 1 ? localizedString(QStringLiteral("DurationOneSecond"), kStringTable)
                                       : localizedFormat(QStringLiteral("DurationSeconds"),
                                                         {QString::number(rest)}, kStringTable);
  // Zero units are left out, except a zero duration, which reads "0 seconds".
  QString text;
  if (minutes > 0 && rest > 0)
    text = localizedFormat(QStringLiteral("DurationMinutesAndSeconds"), {minuteText, secondText}, kStringTable);
  else if (minutes > 0)
    text = minuteText;
  else
    text = secondText;
  return negative ? QStringLiteral("-") + text : text;
}

QSizeF QVSTalloryCommons::sizeOfImageAtURL(const QString& path) {
  if (path.isEmpty()) return QSizeF(0, 0);
  if (!platform::types::conformsTo(platform::types::typeOfFile(path), platform::types::kImage))
    return QSizeF(0, 0);
  // Opened without blocking: a pipe or a device named as a photo has no size.
  platform::Error error;
  if (!platform::OutsideFile::open(path, &error)) {
    QVS_LOG(QStringLiteral("failed to calculate size for photo at url: %1 %2").arg(path, error.text()));
    return QSizeF(0, 0);
  }
  const auto source = platform::ImageSource::open(path);
  if (source && source->properties().pixelSize.isValid()) return QSizeF(source->properties().orientedPixelSize());
  // The header did not tell the size: decode the picture to learn it.
  const QImage image = source ? source->image() : QImage();
  if (image.isNull()) {
    QVS_LOG(QStringLiteral("file could not be read for determining dimensions, could not even load properties: %1")
                .arg(path));
    return QSizeF(0, 0);
  }
  return QSizeF(image.size());
}

QStringList QVSTalloryCommons::URLsOfApplicationsForOpeningFileURL(const QString& path) {
  if (path.isEmpty()) return {};
  QStringList result;
  for (const platform::ApplicationEntry& app : platform::applicationsForOpeningFile(path))
    if (!isOurOwnApplication(app)) result << app.desktopFile;
  std::sort(result.begin(), result.end(), [](const QString& a, const QString& b) {
    return QFileInfo(a).fileName().compare(QFileInfo(b).fileName(), Qt::CaseInsensitive) < 0;
  });
  return result;
}

bool QVSTalloryCommons::isAtLeastYosemite() { return true; }
bool QVSTalloryCommons::supportsTouchBar() { return true; }
bool QVSTalloryCommons::isAtLeastElCapitan() { return true; }
bool QVSTalloryCommons::isAtLeastMavericks() { return true; }

bool QVSTalloryCommons::hasStartedAccessingSaveFolder() { return gAccessStarted.load(); }
