#include "model/QVSCurrentDocument.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <sys/stat.h>

#include "model/QVSImageCategory.h"
#include "model/QVSProjectPackage.h"
#include "model/QVSQuickLookImageGenerator.h"
#include "model/QVSTalloryCommons.h"
#include "platform/archive/keyed_archive.h"
#include "platform/files/file_errors.h"
#include "platform/files/file_names.h"
#include "platform/files/move_file.h"
#include "platform/files/open_folder.h"
#include "platform/files/path_inside.h"
#include "platform/log/log.h"
#include "platform/media/audio_asset.h"
#include "platform/strings/localized_strings.h"
#include "platform/types/type_identifier.h"

// Called by the media clean-up after a save each time it has looked at an
// entry on the way to a medium and before it acts on what it saw: tests
// change the package in between.
std::function<void(const QString& path)>& mediaCleanUpLookedForTesting() {
  static std::function<void(const QString&)> hook;
  return hook;
}

namespace {

namespace pkg = QVSProjectPackage;

const QString kDomain = QStringLiteral("document");

// The process-wide current project. The pointer itself is guarded so a
// background job may pick the project up; the project is the main thread's.
QMutex& currentMutex() {
  static QMutex mutex;
  return mutex;
}
std::shared_ptr<QVSCurrentDocument>& currentSlot() {
  static std::shared_ptr<QVSCurrentDocument> current;
  return current;
}

QMutex& hooksMutex() {
  static QMutex mutex;
  return mutex;
}
QVSCurrentDocument::VersionAlertHandler& versionAlertHandler() {
  static QVSCurrentDocument::VersionAlertHandler handler;
  return handler;
}
QVSCurrentDocument::ErrorPresenter& errorPresenter() {
  static QVSCurrentDocument::ErrorPresenter presenter;
  return presenter;
}

void fail(platform::Error* error, QVSCurrentDocument::ErrorCode code, const QString& message) {
  platform::setError(error, kDomain, code, message);
}

// How many titles a text names before it says how many more there are.
constexpr qsizetype kTitlesNamed = 10;

// The titles, each quoted, the first `named` of them and how many more.
QString listOfTitles(const QStringList& titles, qsizetype named) {
  QStringList quoted;
  for (qsizetype i = 0; i < titles.size() && i < named; ++i)
    quoted << platform::localizedFormat(QStringLiteral("SaveMissingMediumTitle"), {titles[i]});
  QString list = quoted.join(platform::localizedString(QStringLiteral("SaveMissingMediaSeparator")));
  if (titles.size() > named)
    list = platform::localizedFormat(QStringLiteral("SaveMissingMediaAndMore"),
                                     {list, QString::number(titles.size() - named)});
  return list;
}

void presentError(const platform::Error& error) {
  QVSCurrentDocument::ErrorPresenter presenter;
  {
    QMutexLocker lock(&hooksMutex());
    presenter = errorPresenter();
  }
  if (presenter) presenter(error);
}

void showVersionAlert(const QString& packagePath) {
  const QString name = QFileInfo(packagePath).completeBaseName();
  QVSCurrentDocument::VersionAlert alert;
  alert.messageText = platform::localizedFormat(QStringLiteral("LoadProjectFailedNewerVersion"), {name});
  alert.informativeText =
      platform::localizedFormat(QStringLiteral("LoadProjectFailedNewerVersionMsg"), {name});
  alert.buttonTitle = platform::localizedString(QStringLiteral("LoadProjectFailedNewerVersionOKButton"));
  QVSCurrentDocument::VersionAlertHandler handler;
  {
    QMutexLocker lock(&hooksMutex());
    handler = versionAlertHandler();
  }
  if (handler)
    handler(alert);
  else
    QVS_LOG(QStringLiteral("%1 (no alert shown)").arg(alert.messageText));
}

std::shared_ptr<QVSCurrentDocument> stopped(platform::Error* error) {
  fail(error, QVSCurrentDocument::ReadStopped, QStringLiteral("the reading of the project was stopped"));
  return nullptr;
}

QString cleanAbsolute(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QByteArray digestOf(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The digest of the package's record as it is on disk now; empty when it
// cannot be read (or is no record: see pkg::readRecordBytes()).
QByteArray recordDigestOnDisk(const QString& package) {
  const std::optional<QByteArray> bytes = pkg::readRecordBytes(package);
  return bytes ? digestOf(*bytes) : QByteArray();
}

// The file a medium's path names on disk: the path itself, or the one file
// of its folder whose name is its name in another spelling of its accents
// (platform::entryNamedAlike()); empty when there is none.
QString mediumOnDisk(const QString& path) {
  const QString found = platform::entryNamedAlike(path);
  return QFileInfo::exists(found) ? found : QString();
}

bool boolValue(const platform::ArchiveDictionary& record, const QString& key) {
  const auto value = record.value(key).numberAsInteger();
  return value && *value != 0;
}

// The seconds per photo of a record: a number the settings can show and a
// movie can be made of; anything else (not a number, none, a negative or
// huge one, a text) reads as the default, and the log says so.
double durationPerPhotoOf(const platform::ArchiveDictionary& record, const QString& package) {
  const platform::ArchiveValue& value = record.value(QStringLiteral("durationPerPhoto"));
  const std::optional<double> seconds = value.number();
  // A hair of tolerance for a bound written back after a rounding.
  constexpr double kSlack = 1e-9;
  if (seconds && *seconds >= QVSCurrentDocument::kMinimumDurationPerPhoto - kSlack &&
      *seconds <= QVSCurrentDocument::kMaximumDurationPerPhoto + kSlack)
    return *seconds;
  const double fallback = QVSCurrentDocument().durationPerPhoto();
  if (!value.isNull())
    QVS_LOG(QStringLiteral("the seconds per photo in %1 (%2) are not between %3 and %4; read as %5")
                .arg(package, seconds ? QString::number(*seconds) : QStringLiteral("not a number"),
                     QString::number(QVSCurrentDocument::kMinimumDurationPerPhoto),
                     QString::number(QVSCurrentDocument::kMaximumDurationPerPhoto), QString::number(fallback)));
  return fallback;
}

// Whether path lies in one of the temporary folders (an import's copy).
bool isInTemporaryFolder(const QString& path) {
  for (const QString& folder : QVSTalloryCommons::temporaryFoldersHandedOut())
    if (path.startsWith(folder + '/')) return true;
  return path.contains(QLatin1Char('/') + QVSTalloryCommons::kTemporaryFolderName + QLatin1Char('/'));
}

// The text of a write into the package that would land outside it.
QString leadsOutsideText(const QString& path, const QString& package) {
  return platform::localizedFormat(QStringLiteral("SaveWriteLeadsOutsideProject"),
                                   {path, QFileInfo(package).completeBaseName()});
}

// Copies one medium into a new UUID-named folder of the media folder of the
// package (held open as mediaFolder, at mediaFolderPath) and answers the
// copy's path; empty, error set and presented, on failure. willWrite hears
// of the folder and of the copy before each is made; wrote hears of each
// once it is made. The copy keeps the medium's modification time: a photo
// without a capture date is dated by it.
QString copyMediumIn(const QString& source, const QString& package,
                     const std::shared_ptr<platform::OpenFolder>& mediaFolder,
                     const QString& mediaFolderPath, platform::Error* error,
                     const std::function<void(const QString&)>& willWrite,
                     const std::function<void(std::shared_ptr<platform::OpenFolder>, const QString&, bool,
                                              const QString&)>& wrote,
                     const QString& title, const QString& original = {}) {
  const QString folderName = pkg::newMediumFolderName();
  const QString fileName = QFileInfo(source).fileName();
  const QString folder = mediaFolderPath + '/' + folderName;
  const QString target = folder + '/' + fileName;
  willWrite(folder);
  willWrite(target);
  platform::Error reason;
  bool made = false;
  std::optional<platform::OpenFolder> opened = mediaFolder->makeChild(folderName, &made, &reason);
  if (made) wrote(mediaFolder, folderName, true, {});
  if (!opened) {
    // A folder that was there already under that name and is a link, or
    // one that cannot be made.
    const bool link = reason.code == ELOOP || reason.code == ENOTDIR;
    platform::Error e{kDomain, link ? QVSCurrentDocument::UnsafePackage : QVSCurrentDocument::FolderFailed,
                      link ? leadsOutsideText(folder, package) : reason.text()};
    QVS_LOG(e.text());
    presentError(e);
    if (error) *error = e;
    return {};
  }
  // Held only while the copy is made: a save of thousands of media holds
  // a few descriptors at a time, never one per medium.
  const platform::OpenFolder mediumFolder = std::move(*opened);
  if (!platform::copyFileIntoFolder(source, mediumFolder.fd(), fileName, &reason, /*keepTimes=*/true)) {
    // Said of the medium the user knows (its title, the file it came from),
    // not of the program's own copy of it.
    const bool importCopyGone = reason.code == ENOENT && isInTemporaryFolder(source);
    const QString why = importCopyGone ? platform::localizedString(QStringLiteral("SaveMediumImportCopyGone"))
                        : reason.domain == QLatin1String("file") ? platform::fileErrorReason(reason.code)
                                                                 : reason.text();
    const QString name = title.isEmpty() ? QFileInfo(source).fileName() : title;
    const QString text =
        original.isEmpty() || original == source
            ? platform::localizedFormat(QStringLiteral("SaveMediumCopyFailed"), {name, why})
            : platform::localizedFormat(QStringLiteral("SaveMediumFromCopyFailed"), {name, original, why});
    platform::Error e{kDomain, QVSCurrentDocument::CopyFailed, text};
    QVS_LOG(QStringLiteral("cannot copy %1 into %2: %3").arg(source, folder, reason.text()));
    presentError(e);
    if (error) *error = e;
    return {};
  }
  wrote(mediaFolder, folderName, false, fileName);
  return target;
}

// The media of one kind a save keeps, each as its path below the package
// in the form names are compared in (pkg::mediumKey()), once as written and
// once with the links below the package resolved: a medium counts as in use
// when either form of it is one of these.
struct MediaInUse {
  QSet<QString> keys;
  // Every folder below the package on the way to one of them, as written.
  QSet<QString> folders;
  QStringList resolved;  // each medium's resolved path
  void add(const QString& path, const QString& package, const QString& resolvedPackage) {
    const QString below = pkg::mediumKey(pkg::pathBelowPackage(path, package));
    if (!below.isEmpty()) {
      keys.insert(below);
      for (QString above = QFileInfo(below).path(); above != QLatin1String(".") && !folders.contains(above);
           above = QFileInfo(above).path())
        folders.insert(above);
    }
    resolved << platform::resolvedPath(path);
    if (platform::isResolvedPathInside(resolved.last(), resolvedPackage))
      keys.insert(pkg::mediumKey(resolved.last().mid(resolvedPackage.size() + 1)));
  }
  bool holds(const QString& relative, const QString& resolvedPackage) const {
    if (keys.contains(pkg::mediumKey(relative))) return true;
    const QString resolved = platform::resolvedPath(resolvedPackage + '/' + relative);
    return platform::isResolvedPathInside(resolved, resolvedPackage) &&
           keys.contains(pkg::mediumKey(resolved.mid(resolvedPackage.size() + 1)));
  }
};

bool isThere(const QFileInfo& info) { return info.exists() || info.isSymLink(); }

// Removes one medium a record named that the project no longer holds
// (relative: below the package, in the media folder): its own file (in
// whichever spelling of its name it is on disk; a link as the link), then
// the folders it lay in, each only once it is empty. Never through a link:
// each folder on the way is held open, entered without following a link,
// and what is removed is removed from the very folder looked at, so a
// folder swapped for a link meanwhile leads nothing anywhere. A link on the
// way to it is removed as the link when no medium in use lies behind it,
// and stays otherwise. A folder that still holds something (a sync
// client's conflicted copy, a caption, a file put there by hand) stays with
// it, and the log names what it holds.
void removeNamedMedium(const QString& resolvedPackage, const QString& relative, qsizetype mediaFolderLength,
                       const MediaInUse& inUse) {
  const QString mediaFolder = resolvedPackage + '/' + relative.left(mediaFolderLength);
  const QStringList parts = relative.mid(mediaFolderLength + 1).split('/');
  auto opened = platform::OpenFolder::open(mediaFolder);
  if (!opened) return;
  // The folders on the way, the media folder first, each with its path as
  // the log names it; entered names the folders below the media folder.
  std::vector<platform::OpenFolder> way;
  way.push_back(std::move(*opened));
  QStringList entered;
  QString at = mediaFolder;
  bool removed = false;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const bool last = i == parts.size() - 1;
    const platform::OpenFolder& folder = way.back();
    const QString name = last ? folder.entryNamedAlike(parts[i]) : parts[i];
    const auto kind = name.isEmpty() ? platform::OpenFolder::Kind::None : folder.kindOf(name);
    const QString next = at + '/' + (name.isEmpty() ? parts[i] : name);
    if (kind == platform::OpenFolder::Kind::None) {
      // Gone already (another program removed or renamed it): the folder
      // it lay in may still go, once empty.
      removed = last;
      break;
    }
    if (kind == platform::OpenFolder::Kind::Link || (last && kind != platform::OpenFolder::Kind::Folder)) {
      const QString below = next.mid(resolvedPackage.size() + 1);
      if (!last && inUse.folders.contains(pkg::mediumKey(below))) return;
      if (mediaCleanUpLookedForTesting()) mediaCleanUpLookedForTesting()(next);
      if (!folder.remove(name)) {
        QVS_LOG(QStringLiteral("could not remove unused %1").arg(next));
        return;
      }
      removed = true;
      break;
    }
    if (kind != platform::OpenFolder::Kind::Folder) return;  // a file where the record has a folder: not what it named
    if (last) {
      QVS_LOG(QStringLiteral("kept %1: a record named a medium there, but it is a folder").arg(next));
      return;
    }
    if (mediaCleanUpLookedForTesting()) mediaCleanUpLookedForTesting()(next);
    auto child = folder.child(name);
    if (!child) {
      // No longer a folder (a link put in its place since it was looked
      // at): nothing is removed through it.
      QVS_LOG(QStringLiteral("kept %1: it changed while it was looked at").arg(next));
      return;
    }
    way.push_back(std::move(*child));
    entered << name;
    at = next;
  }
  // The folders it lay in, innermost first, while they are empty: each
  // removed from the folder it lies in.
  if (!removed) return;
  while (!entered.isEmpty()) {
    const platform::OpenFolder inner = std::move(way.back());
    way.pop_back();
    if (!way.back().remove(entered.last(), /*folder=*/true)) {
      const QStringList left = inner.entries();
      if (left.isEmpty())
        QVS_LOG(QStringLiteral("kept %1: it changed while it was emptied").arg(at));
      else
        QVS_LOG(QStringLiteral("kept %1, which still holds: %2").arg(at, left.join(QStringLiteral(", "))));
      return;
    }
    entered.removeLast();
    at = QFileInfo(at).path();
  }
}

// Removes from a media folder of the package (kind kPhotos or kSoundtracks)
// the media that a record the project read or wrote named and that it no
// longer holds (see removeNamedMedium()). Anything else there is not the
// project's: another program's folder, a sync client's delivery ahead of
// the record that names it, a file put there by hand; it stays, and the log
// names it. Best effort.
void pruneMediaFolder(const QString& resolvedPackage, const QString& kind, const MediaInUse& inUse,
                      const QStringList& mediaNamed) {
  const QString mediaFolder = pkg::kResources + '/' + kind;
  QSet<QString> namedEntries;
  for (const QString& relative : mediaNamed) {
    if (!relative.startsWith(mediaFolder + '/')) continue;
    namedEntries.insert(relative.mid(mediaFolder.size() + 1).section('/', 0, 0));
    if (!inUse.holds(relative, resolvedPackage))
      removeNamedMedium(resolvedPackage, relative, mediaFolder.size(), inUse);
  }
  QStringList kept;
  for (const QString& name : QDir(resolvedPackage + '/' + mediaFolder)
                                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name))
    if (!namedEntries.contains(name) && !inUse.folders.contains(pkg::mediumKey(mediaFolder + '/' + name)) &&
        !inUse.keys.contains(pkg::mediumKey(mediaFolder + '/' + name)))
      kept << name;
  if (!kept.isEmpty())
    QVS_LOG(QStringLiteral("kept in %1 what no record of this project named: %2")
                .arg(resolvedPackage + '/' + mediaFolder, kept.join(QStringLiteral(", "))));
}

// A file's identity on disk (links followed); none when it is not there.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return std::make_pair(info.st_dev, info.st_ino);
}

// Whether a settings record (bytes), read as an opening of the package
// reads it, names every one of the expected media (by the files they are)
// and only media that are there. *lost gets the titles of the expected ones
// it would not find, then the names of those it names that are not there.
bool readBackNamesEvery(const QByteArray& bytes, const QString& package, const QStringList& expected,
                        const QStringList& titles, QStringList* lost) {
  const std::optional<platform::ArchiveDictionary> read = pkg::decodeSettingsRecord(bytes, pkg::infoPlistPath(package));
  if (!read) {
    *lost = titles;
    return false;
  }
  QSet<std::pair<dev_t, ino_t>> named;
  for (const QString& path : pkg::mediaPathsOfRecord(*read, package)) {
    if (const auto identity = fileIdentity(path))
      named.insert(*identity);
    else
      *lost << QFileInfo(path).fileName();
  }
  QStringList notNamed;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    const auto identity = fileIdentity(expected[i]);
    if (!identity || !named.contains(*identity)) notNamed << titles[i];
  }
  *lost = notNamed + *lost;
  lost->removeDuplicates();
  return lost->isEmpty();
}

// The preview is written only into the package: a "QuickLook" folder that
// leads elsewhere (a link to one of the user's folders) gets none.
void writeQuickLookImage(const QString& package) {
  const QString folder = package + '/' + pkg::kQuickLookFolder;
  if (!QFileInfo::exists(folder)) QDir().mkdir(folder);
  if (!pkg::writesInsidePackage(pkg::quickLookImagePath(package), package)) {
    QVS_LOG(QStringLiteral("no preview written for %1: %2 leads outside it").arg(package, folder));
    return;
  }
  const QImage sheet = QVSQuickLookImageGenerator::imageForQuickLookOfVimmerlyProjectAtURL(package, {});
  if (sheet.isNull()) {
    QVS_LOG(QStringLiteral("no preview for %1").arg(package));
    return;
  }
  const QByteArray jpeg = QVSImageCategory::JPEGRepresentationWithCompression(sheet, 0.99);
  platform::Error error;
  if (jpeg.isEmpty() || !pkg::writeFileAtomically(pkg::quickLookImagePath(package), jpeg, &error))
    QVS_LOG(QStringLiteral("could not write the preview of %1: %2").arg(package, error.text()));
}

// The temporary folders hold imported files until a save has copied them
// in; after a successful save they go (every one this process used: an
// earlier save folder's too). Never one that holds the package or one of the
// project's media, or lies inside the package. They are made again only when
// next needed.
void emptyTemporaryFolders(const QString& canonicalPackage, const QStringList& mediaInUse) {
  QVSTalloryCommons::removeTemporaryFolders(QStringList{canonicalPackage} + mediaInUse);
}

}  // namespace

// --- The current project ---

QVSCurrentDocument::QVSCurrentDocument() = default;

std::shared_ptr<QVSCurrentDocument> QVSCurrentDocument::currentDocument() {
  QMutexLocker lock(&currentMutex());
  return currentSlot();
}

void QVSCurrentDocument::setCurrentDocument(std::shared_ptr<QVSCurrentDocument> document) {
  std::shared_ptr<QVSCurrentDocument> previous;
  QMutexLocker lock(&currentMutex());
  previous = std::move(currentSlot());  // released after the lock
  currentSlot() = std::move(document);
}

void QVSCurrentDocument::createEmptyDocument() {
  setCurrentDocument(std::make_shared<QVSCurrentDocument>());
}

void QVSCurrentDocument::setVersionAlertHandler(VersionAlertHandler handler) {
  QMutexLocker lock(&hooksMutex());
  versionAlertHandler() = std::move(handler);
}

void QVSCurrentDocument::setErrorPresenter(ErrorPresenter presenter) {
  QMutexLocker lock(&hooksMutex());
  errorPresenter() = std::move(presenter);
}

// --- Loading ---

std::shared_ptr<QVSCurrentDocument> QVSCurrentDocument::readDocumentAtURL(const QString& packagePath,
                                                                  platform::Error* error, const StopAsked& stop) {
  // A name the platform layer cannot carry as text: it is there, but no
  // path given as text reaches it.
  if (platform::namesUndecodableEntry(packagePath)) {
    fail(error, NoPackage,
         platform::localizedFormat(QStringLiteral("OpenProjectNameNotText"), {QFileInfo(packagePath).fileName()}));
    return nullptr;
  }
  if (packagePath.isEmpty() || !QFileInfo::exists(packagePath) ||
      !QFileInfo::exists(pkg::infoPlistPath(packagePath))) {
    QVS_LOG(QStringLiteral("no project package at %1").arg(packagePath));
    fail(error, NoPackage, platform::localizedFormat(QStringLiteral("OpenNoProjectPackage"), {packagePath}));
    return nullptr;
  }
  if (!platform::types::conformsTo(platform::types::typeOfFile(packagePath),
                                   platform::types::kVimmerlyProject)) {
    fail(error, NotAProject, platform::localizedFormat(QStringLiteral("OpenNotAProjectPackage"), {packagePath}));
    return nullptr;
  }
  return initWithContentsOfURL(packagePath, error, stop);
}

bool QVSCurrentDocument::loadDocumentAtURL(const QString& packagePath, platform::Error* error) {
  std::shared_ptr<QVSCurrentDocument> document = readDocumentAtURL(packagePath, error);
  if (!document) return false;
  setCurrentDocument(std::move(document));
  return true;
}

std::shared_ptr<QVSCurrentDocument> QVSCurrentDocument::initWithContentsOfURL(
    const QString& packagePath, platform::Error* error, const StopAsked& stop) {
  if (packagePath.isEmpty()) {
    fail(error, NoPackage, QStringLiteral("no package given"));
    return nullptr;
  }
  const QString package = cleanAbsolute(packagePath);

  // Taken before the read: a save by another program meanwhile then counts
  // as a change since (a needless question at worst, never a lost save).
  // The digest is of the bytes read only when the record was the same
  // before and after the read; otherwise it is not known, and any other
  // record there later counts as a change.
  const pkg::RecordStamp stamp = pkg::recordStamp(package);
  platform::Error readError;
  QByteArray bytesRead;
  const std::optional<platform::ArchiveDictionary> record =
      pkg::readSettingsRecord(package, &readError, &bytesRead);
  const QByteArray digest =
      record && recordDigestOnDisk(package) == digestOf(bytesRead) ? digestOf(bytesRead) : QByteArray();
  if (!record) {
    QVS_LOG(readError.text());
    fail(error, UnreadableRecord, readError.text());
    return nullptr;
  }
  const platform::ArchiveValue versionValue = record->value(QStringLiteral("saveVersion"));
  const QString* version = versionValue.string();
  if (!version || *version != pkg::kSaveVersion) {
    showVersionAlert(package);
    fail(error, OtherVersion,
         QStringLiteral("%1 was saved in format version %2")
             .arg(package, version ? *version : QStringLiteral("(none)")));
    return nullptr;
  }

  auto document = std::make_shared<QVSCurrentDocument>();
  document->fileURL_ = package;
  document->recordPackage_ = platform::resolvedPath(package);
  document->recordStamp_ = stamp;
  document->recordDigest_ = digest;
  document->shouldLoopSoundtrack_ = boolValue(*record, QStringLiteral("shouldLoopSoundtrack"));
  document->durationBasedOnSoundtrack_ =
      boolValue(*record, QStringLiteral("durationBasedOnSoundtrack"));
  document->reduceBorders_ = boolValue(*record, QStringLiteral("reduceBorders"));
  document->durationPerPhoto_ = durationPerPhotoOf(*record, package);
  document->quality_ = record->value(QStringLiteral("quality")).numberAsInteger().value_or(0);

  // A record this version does not understand (another version's, or
  // damaged) is kept aside as it is, after the record it followed. A record
  // it understands that points out of the package (through "..", or a link
  // inside it) is not one of the project's media: skipped.
  document->unreadPackage_ = platform::resolvedPath(package);
  std::shared_ptr<const void> previous;
  const platform::ArchiveValue photosValue = record->value(QStringLiteral("photos"));
  if (const platform::ArchiveArray* photos = photosValue.array()) {
    for (const platform::ArchiveValue& item : *photos) {
      if (stop && stop()) return stopped(error);
      const QByteArray* data = item.data();
      QVSPhotoPtr photo = data ? QVSPhoto::photoWithSaveData(*data, package) : nullptr;
      if (!photo && !(data && QVSPhoto::saveRecordIsUnderstood(*data))) {
        QVS_LOG(QStringLiteral("photo record could not be read; it is kept"));
        document->unreadPhotos_.append({item, previous});
        continue;
      }
      if (!photo || !pkg::isOwnMedium(photo->photoURL(), package, pkg::kPhotos)) {
        QVS_LOG(QStringLiteral("photo url failed"));
        ++document->skippedPhotos_;
        continue;
      }
      // The record's name in another spelling on disk (a normalising copy):
      // the same file.
      if (const QString found = mediumOnDisk(photo->photoURL()); !found.isEmpty() && found != photo->photoURL())
        photo->setPhotoURL(found);
      previous = photo;
      document->photos_.append(std::move(photo));
    }
  }
  previous.reset();
  const platform::ArchiveValue soundtracksValue = record->value(QStringLiteral("soundtracks"));
  if (const platform::ArchiveArray* soundtracks = soundtracksValue.array()) {
    for (const platform::ArchiveValue& item : *soundtracks) {
      if (stop && stop()) return stopped(error);
      const QByteArray* data = item.data();
      QVSSoundtrackPtr soundtrack =
          data ? QVSSoundtrack::soundtrackWithSaveData(*data, package) : nullptr;
      if (!soundtrack && !(data && QVSSoundtrack::saveRecordIsUnderstood(*data))) {
        QVS_LOG(QStringLiteral("soundtrack record could not be read; it is kept"));
        document->unreadSoundtracks_.append({item, previous});
        continue;
      }
      if (!soundtrack ||
          !pkg::isOwnMedium(soundtrack->soundtrackURL(), package, pkg::kSoundtracks)) {
        QVS_LOG(QStringLiteral("soundtrack failed to load"));
        ++document->skippedSoundtracks_;
        continue;
      }
      if (const QString found = mediumOnDisk(soundtrack->soundtrackURL());
          !found.isEmpty() && found != soundtrack->soundtrackURL())
        soundtrack->setSoundtrackURL(found);
      previous = soundtrack;
      document->soundtracks_.append(std::move(soundtrack));
    }
  }
  if (document->skippedPhotos_ > 0 || document->skippedSoundtracks_ > 0) {
    QVS_LOG(QStringLiteral("skipped %1 photos and %2 soundtracks of %3: their files lie outside it")
                .arg(QString::number(document->skippedPhotos_), QString::number(document->skippedSoundtracks_), package));
    // Why they were skipped, when a folder of the package is the reason.
    const QString below[] = {pkg::kResources, pkg::kResources + '/' + pkg::kPhotos,
                             pkg::kResources + '/' + pkg::kSoundtracks};
    for (const QString& folder : below)
      if (QFileInfo(package + '/' + folder).isSymLink()) {
        document->linkedMediaFolder_ = folder;
        document->linkedMediaFolderTarget_ = QFileInfo(package + '/' + folder).symLinkTarget();
        QVS_LOG(QStringLiteral("%1 of %2 is a link to %3; the %4 photos and %5 soundtracks behind it are not read")
                    .arg(folder, package, document->linkedMediaFolderTarget_,
                         QString::number(document->skippedPhotos_), QString::number(document->skippedSoundtracks_)));
        break;
      }
  }
  document->updateOriginalDocument();
  return document;
}

// --- Saving ---

QByteArray QVSCurrentDocument::saveData() const { return settingsRecord({}, true); }

namespace {
// The records of one list in order, each unread record back after the
// record it followed (first when it came first; last when that record is no
// longer in the project).
template <typename Record, typename Unread, typename SaveData>
platform::ArchiveArray recordsWithUnread(const QList<std::shared_ptr<Record>>& records,
                                         const QList<Unread>& unread, SaveData saveData) {
  platform::ArchiveArray out;
  const auto unreadAfter = [&](const void* record) {
    for (const Unread& u : unread)
      if (u.follows.get() == record) out.append(u.value);
  };
  unreadAfter(nullptr);
  QSet<const void*> present;
  for (const auto& record : records) {
    out.append(saveData(record));
    unreadAfter(record.get());
    present.insert(record.get());
  }
  for (const Unread& u : unread)
    if (u.follows && !present.contains(u.follows.get())) out.append(u.value);
  return out;
}
}  // namespace

QByteArray QVSCurrentDocument::settingsRecord(const QHash<const void*, QString>& newPaths,
                                              bool withUnread) const {
  static const QList<UnreadRecord> kNone;
  const platform::ArchiveArray photos = recordsWithUnread(
      photos_, withUnread ? unreadPhotos_ : kNone, [&](const QVSPhotoPtr& photo) {
        return photo->saveDataForFile(newPaths.value(photo.get(), photo->photoURL()));
      });
  const platform::ArchiveArray soundtracks = recordsWithUnread(
      soundtracks_, withUnread ? unreadSoundtracks_ : kNone, [&](const QVSSoundtrackPtr& soundtrack) {
        return soundtrack->saveDataForFile(newPaths.value(soundtrack.get(), soundtrack->soundtrackURL()));
      });
  platform::ArchiveDictionary record;
  record.insert(QStringLiteral("saveVersion"), pkg::kSaveVersion);
  record.insert(QStringLiteral("shouldLoopSoundtrack"), shouldLoopSoundtrack_);
  record.insert(QStringLiteral("durationPerPhoto"), durationPerPhoto_);
  record.insert(QStringLiteral("reduceBorders"), reduceBorders_);
  record.insert(QStringLiteral("quality"), quality_);
  record.insert(QStringLiteral("durationBasedOnSoundtrack"), durationBasedOnSoundtrack_);
  record.insert(QStringLiteral("photos"), photos);
  record.insert(QStringLiteral("soundtracks"), soundtracks);
  platform::Error error;
  const QByteArray data = platform::archivedData(std::move(record), &error);
  if (data.isEmpty()) QVS_LOG(error.text());
  return data;
}

std::shared_ptr<QVSCurrentDocument> QVSCurrentDocument::copyForSaving() const {
  auto copy = std::make_shared<QVSCurrentDocument>();
  copy->fileURL_ = fileURL_;
  copy->photos_ = photos_;
  copy->soundtracks_ = soundtracks_;
  copy->shouldLoopSoundtrack_ = shouldLoopSoundtrack_;
  copy->durationPerPhoto_ = durationPerPhoto_;
  copy->durationBasedOnSoundtrack_ = durationBasedOnSoundtrack_;
  copy->reduceBorders_ = reduceBorders_;
  copy->quality_ = quality_;
  copy->unreadPhotos_ = unreadPhotos_;
  copy->unreadSoundtracks_ = unreadSoundtracks_;
  copy->unreadPackage_ = unreadPackage_;
  copy->recordPackage_ = recordPackage_;
  copy->recordStamp_ = recordStamp_;
  copy->recordDigest_ = recordDigest_;
  return copy;
}

namespace {
// What a save has written so far, taken back unless the save succeeds: the
// whole package when the save made it, otherwise the copies it made and the
// media folders it made (when they are empty again). Each is taken back in
// the folder it was written into, held open since: a package moved or
// renamed while it was saved loses what the save wrote wherever it is now.
// A save into a package that is there lists what it writes in a mark of its
// own while it runs, so that a kill, which leaves no time for taking back,
// leaves a list for the next start (QVSProjectPackage::removeCutOffSaves()).
class SaveUndo {
 public:
  explicit SaveUndo(QString package) : package_(std::move(package)) {}
  SaveUndo(const SaveUndo&) = delete;
  SaveUndo& operator=(const SaveUndo&) = delete;
  ~SaveUndo() {
    if (succeeded_) return;
    if (madePackage_) {
      // Where the package is now: a package renamed meanwhile goes there.
      const QString now = folder_ ? folder_->currentPath() : package_;
      if (now != package_) pkg::markFinished(package_);  // its claim and listing, under the old name
      if (!now.isEmpty()) pkg::removeUnfinishedPackage(now);
      return;
    }
    // Its copies and the folders it made for them, once empty, latest
    // first: what another program put there meanwhile stays. A copy is
    // removed from its medium's folder, entered from the media folder held
    // open without following a link.
    for (auto it = written_.crbegin(); it != written_.crend(); ++it) {
      if (it->inside.isEmpty()) {
        it->in->remove(it->name, it->folder);
      } else if (const std::optional<platform::OpenFolder> medium = it->in->child(it->name)) {
        medium->remove(it->inside);
      }
    }
    if (mark_ && folder_ && !folder_->isAt(package_)) mark_->packageMovedTo(folder_->currentPath());
    mark_.reset();  // only once what it lists is gone
  }
  void heldOpen(std::shared_ptr<platform::OpenFolder> folder) { folder_ = std::move(folder); }
  void savingIntoExisting() { mark_ = std::make_unique<pkg::SaveIntoPackageMark>(package_); }
  void willWrite(const QString& path) {
    if (mark_) mark_->note(path);
  }
  void madePackage() { madePackage_ = true; }
  // An entry name written in the folder in (with inside: the file inside
  // made in its folder name).
  void wrote(std::shared_ptr<platform::OpenFolder> in, const QString& name, bool folder, const QString& inside = {}) {
    written_.append({std::move(in), name, folder, inside});
  }
  void succeeded() { succeeded_ = true; }

 private:
  struct Written {
    std::shared_ptr<platform::OpenFolder> in;
    QString name;
    bool folder = false;
    QString inside;
  };
  QString package_;
  std::shared_ptr<platform::OpenFolder> folder_;
  bool madePackage_ = false;
  bool succeeded_ = false;
  QList<Written> written_;
  std::unique_ptr<pkg::SaveIntoPackageMark> mark_;
};
}  // namespace

bool QVSCurrentDocument::saveAtURL(const QString& packagePath, platform::Error* error,
                                   const SaveProgress& progress, MissingMedia* missing) {
  if (packagePath.isEmpty()) {
    fail(error, FolderFailed, QStringLiteral("no package given"));
    return false;
  }
  const QString package = cleanAbsolute(packagePath);
  const QString soundtracksFolder = pkg::soundtracksFolder(package);
  const QString photosFolder = pkg::photosFolder(package);
  // A package an earlier save began and never finished (it was killed) is
  // this program's own leftover: this save starts it afresh.
  if (pkg::isAbandonedPackage(package)) pkg::removeUnfinishedPackage(package);  // logs what it did
  // So is what a cut-off save into it left (when no save into it runs).
  pkg::removeCutOffSaves(package);  // logs what it did
  // Another program saved into the package since it was read or saved
  // here, or the package went (moved, renamed, deleted), or media the record
  // would name in place went: nothing is written before the user has
  // chosen. Asked again just before the record is written, as copying the
  // media takes a while.
  const auto changedOnDisk = [&] {
    const QString name = QFileInfo(package).completeBaseName();
    if (recordGoneAt(package)) {
      fail(error, PackageGone, platform::localizedFormat(QStringLiteral("SaveProjectGoneFromDisk"), {name}));
      QVS_LOG(QStringLiteral("%1 is gone since it was read or saved here; nothing was written")
                  .arg(pkg::infoPlistPath(package)));
      return true;
    }
    if (recordChangedAt(package)) {
      fail(error, ChangedOnDisk, platform::localizedFormat(QStringLiteral("SaveProjectChangedOnDisk"), {name}));
      QVS_LOG(QStringLiteral("%1 was changed on disk since it was read or saved here").arg(pkg::infoPlistPath(package)));
      return true;
    }
    const MissingMedia gone = missingMediaAt(package);
    if (gone.isEmpty()) return false;
    fail(error, MediaMissing,
         platform::localizedFormat(QStringLiteral("SaveProjectMediaMissing"),
                                   {name, gone.titleList()}));
    QVS_LOG(QStringLiteral("%1 of the media of %2 are not on disk (%3); nothing was written")
                .arg(QString::number(gone.photos.size() + gone.soundtracks.size()), package,
                     gone.titles().join(QStringLiteral(", "))));
    if (missing) *missing = gone;
    return true;
  };
  if (changedOnDisk()) return false;
  SaveUndo undo(package);
  const bool newPackage = !isThere(QFileInfo(package));
  platform::Error reason;
  // A new package is made where it was chosen (with the folders above it);
  // a package that is there is never made again once the save began.
  if (newPackage && !platform::makeFolders(package, &reason)) {
    fail(error, FolderFailed, reason.text());
    QVS_LOG(reason.text());
    return false;
  }
  if (newPackage) undo.madePackage();
  // From here on the package is written through its folder held open: what
  // the save makes lands in it wherever it goes, and the save stops as soon
  // as the package is no longer at its path (moved, renamed, deleted).
  std::optional<platform::OpenFolder> opened = platform::OpenFolder::open(package, &reason);
  if (!opened) {
    fail(error, FolderFailed, reason.text());
    QVS_LOG(reason.text());
    return false;
  }
  const auto packageFolder = std::make_shared<platform::OpenFolder>(std::move(*opened));
  undo.heldOpen(packageFolder);
  const auto packageMoved = [&] {
    if (packageFolder->isAt(package)) return false;
    const QString now = packageFolder->currentPath();
    const QString name = QFileInfo(package).completeBaseName();
    const QString text =
        now.isEmpty() ? platform::localizedFormat(QStringLiteral("SaveProjectRemovedWhileSaving"), {name})
        : newPackage  ? platform::localizedFormat(QStringLiteral("SaveNewProjectMovedWhileSaving"), {name, now})
                      : platform::localizedFormat(QStringLiteral("SaveProjectMovedWhileSaving"), {name, now});
    fail(error, PackageMoved, text);
    QVS_LOG(QStringLiteral("%1 was moved to %2 while it was saved; the save stopped and takes back what it wrote")
                .arg(package, now.isEmpty() ? QStringLiteral("(removed)") : now));
    return true;
  };
  if (packageMoved()) return false;
  if (newPackage) {
    platform::Error markError;
    if (!pkg::markUnfinished(package, &markError)) {
      QVS_LOG(markError.text());
      fail(error, FolderFailed, markError.text());
      pkg::markFinished(package);  // what there is of a mark goes with the folder
      // Emptied through the folder held open, then removed from the folder
      // it lies in when it is still the one made here: nothing is removed
      // through a link put in its place.
      packageFolder->removeContents();
      if (const auto above = platform::OpenFolder::open(QFileInfo(package).absolutePath());
          above && packageFolder->isAt(package))
        above->remove(QFileInfo(package).fileName(), /*folder=*/true);
      return false;
    }
  } else {
    undo.savingIntoExisting();
  }
  // The media folders are made one level at a time inside the package held
  // open, each opened without following a link: were "Resources" a link,
  // copies and clean-ups would land wherever it points.
  const QString canonicalPackage = QFileInfo(package).canonicalFilePath();
  const QString resources = package + '/' + pkg::kResources;
  // What a new package gets is listed in its mark before it is written, so a
  // clean-up after a kill takes away that and nothing else.
  const auto willWrite = [&](const QString& path) {
    if (newPackage)
      pkg::noteUnfinishedItem(package, path);
    else
      undo.willWrite(path);
  };
  const auto wrote = [&](std::shared_ptr<platform::OpenFolder> in, const QString& name, bool folder,
                         const QString& inside) { undo.wrote(std::move(in), name, folder, inside); };
  std::shared_ptr<platform::OpenFolder> mediaFolders[2];  // soundtracks, photos
  {
    std::shared_ptr<platform::OpenFolder> resourcesFolder;
    const std::pair<QString, QString> steps[] = {
        {resources, pkg::kResources}, {soundtracksFolder, pkg::kSoundtracks}, {photosFolder, pkg::kPhotos}};
    for (int i = 0; i < 3; ++i) {
      const auto& [folder, name] = steps[i];
      const std::shared_ptr<platform::OpenFolder>& parent = i == 0 ? packageFolder : resourcesFolder;
      if (!parent->has(name)) willWrite(folder);
      bool made = false;
      std::optional<platform::OpenFolder> child = parent->makeChild(name, &made, &reason);
      if (made) undo.wrote(parent, name, true);
      if (!child) {
        if (reason.code == ELOOP || reason.code == ENOTDIR) {
          fail(error, UnsafePackage, leadsOutsideText(folder, package));
          QVS_LOG(QStringLiteral("%1 leads outside the package").arg(folder));
        } else {
          fail(error, FolderFailed, reason.text());
          QVS_LOG(reason.text());
        }
        return false;
      }
      auto held = std::make_shared<platform::OpenFolder>(std::move(*child));
      if (i == 0)
        resourcesFolder = held;
      else
        mediaFolders[i - 1] = held;
    }
  }

  // Copy in every medium that is not the package's own yet. A medium of
  // another package (the one this project was opened from, in a save as) is
  // copied like any other file; it is left where it is. The records learn of
  // their copies only once the record naming them is written.
  QList<QVSSoundtrackPtr> soundtracksToCopy;
  for (const QVSSoundtrackPtr& soundtrack : soundtracks_)
    if (!pkg::isOwnMedium(soundtrack->soundtrackURL(), package, pkg::kSoundtracks))
      soundtracksToCopy.append(soundtrack);
  QList<QVSPhotoPtr> photosToCopy;
  for (const QVSPhotoPtr& photo : photos_)
    if (!pkg::isOwnMedium(photo->photoURL(), package, pkg::kPhotos)) photosToCopy.append(photo);
  const qint64 total = soundtracksToCopy.size() + photosToCopy.size();
  qint64 index = 0;
  const auto mayGoOn = [&](const QString& source) {
    ++index;
    if (!progress || progress(index, total, source)) return true;
    fail(error, SaveCancelled, QStringLiteral("the save of %1 was stopped").arg(package));
    return false;
  };
  QHash<const void*, QString> copies;
  for (const QVSSoundtrackPtr& soundtrack : soundtracksToCopy) {
    const QString source = soundtrack->soundtrackURL();
    if (!mayGoOn(source) || packageMoved()) return false;
    const QString copy =
        copyMediumIn(source, package, mediaFolders[0], soundtracksFolder, error, willWrite, wrote,
                     QFileInfo(soundtrack->originalPath()).fileName(), soundtrack->originalPath());
    if (copy.isEmpty()) return false;
    copies.insert(soundtrack.get(), copy);
  }
  for (const QVSPhotoPtr& photo : photosToCopy) {
    const QString source = photo->photoURL();
    if (!mayGoOn(source) || packageMoved()) return false;
    const QString copy = copyMediumIn(source, package, mediaFolders[1], photosFolder, error, willWrite, wrote,
                                      photo->title());
    if (copy.isEmpty()) return false;
    copies.insert(photo.get(), copy);
  }
  if (progress && !progress(total + 1, total, QString())) {
    fail(error, SaveCancelled, QStringLiteral("the save of %1 was stopped").arg(package));
    return false;
  }

  // The settings record replaces the last one in one rename: a failure up to
  // here leaves the last good save as it was, media included. Records this
  // version could not read go back only into the package they came from.
  if (packageMoved() || changedOnDisk()) return false;
  // The record this project read or last wrote there (or chose to save
  // over), about to be replaced: the media it names are the only ones the
  // clean-up below may take away.
  // A Save As that replaces another project's package (the user chose
  // Replace) takes the place of that project's record: the media it named
  // and this project does not go too, as with a record of this project's.
  const pkg::NamedMedia named = pkg::mediaNamedByRecord(package);
  const bool withUnread = platform::resolvedPath(package) == unreadPackage_;
  // The package's own media whose names are on disk in another spelling of
  // their accents since they were read (a normalising copy, a sync client):
  // the record names them as they are now.
  QHash<const void*, QString> newPaths = copies;
  for (const QVSPhotoPtr& photo : photos_)
    if (!newPaths.contains(photo.get()) && !QFileInfo::exists(photo->photoURL()))
      if (const QString found = mediumOnDisk(photo->photoURL()); !found.isEmpty()) newPaths.insert(photo.get(), found);
  for (const QVSSoundtrackPtr& soundtrack : soundtracks_)
    if (!newPaths.contains(soundtrack.get()) && !QFileInfo::exists(soundtrack->soundtrackURL()))
      if (const QString found = mediumOnDisk(soundtrack->soundtrackURL()); !found.isEmpty())
        newPaths.insert(soundtrack.get(), found);
  const QByteArray record = settingsRecord(newPaths, withUnread);
  // Before it replaces the last one, the record as it reads back from disk
  // is read as the next opening will read it: every medium of the project
  // must be one it names, and every medium it names must be there.
  const auto readsBack = [&](const QByteArray& bytes, platform::Error* checkError) {
    QStringList expected, titles;
    for (const QVSPhotoPtr& photo : photos_) {
      expected << newPaths.value(photo.get(), photo->photoURL());
      titles << (photo->title().isEmpty() ? QFileInfo(expected.last()).fileName() : photo->title());
    }
    for (const QVSSoundtrackPtr& soundtrack : soundtracks_) {
      expected << newPaths.value(soundtrack.get(), soundtrack->soundtrackURL());
      const QString original = QFileInfo(soundtrack->originalPath()).fileName();
      titles << (original.isEmpty() ? QFileInfo(expected.last()).fileName() : original);
    }
    QStringList lost;
    if (!readBackNamesEvery(bytes, package, expected, titles, &lost)) {
      QVS_LOG(QStringLiteral("the record written for %1 does not read back with its media: %2")
                  .arg(package, lost.join(QStringLiteral(", "))));
      platform::setError(checkError, kDomain, WriteFailed,
                         platform::localizedFormat(QStringLiteral("SaveRecordReadBackFailed"),
                                                   {QFileInfo(package).completeBaseName(), listOfTitles(lost, kTitlesNamed)}));
      return false;
    }
    return true;
  };
  // Written into the package held open: it lands there or nowhere.
  platform::Error writeError;
  if (record.isEmpty() || !pkg::writeFileAtomicallyIn(*packageFolder, pkg::kInfoPlist, record, &writeError,
                                                      pkg::infoPlistPath(package), readsBack)) {
    QVS_LOG(QStringLiteral("cannot write %1: %2").arg(pkg::infoPlistPath(package), writeError.text()));
    if (writeError.domain == kDomain) {
      fail(error, WriteFailed, writeError.text());
      return false;
    }
    const QString why = writeError.code != 0 ? platform::fileErrorReason(writeError.code) : writeError.text();
    fail(error, WriteFailed,
         platform::localizedFormat(QStringLiteral("SaveRecordWriteFailed"), {pkg::infoPlistPath(package), why}));
    return false;
  }
  undo.succeeded();
  recordPackage_ = platform::resolvedPath(package);
  recordStamp_ = pkg::recordStamp(package);
  recordDigest_ = digestOf(record);
  if (newPackage) pkg::markFinished(package);
  // The record names the copies now (and the media found under another
  // spelling); so do the records (the original path of a soundtrack stays).
  for (const QVSSoundtrackPtr& soundtrack : soundtracks_)
    if (newPaths.contains(soundtrack.get())) soundtrack->setSoundtrackURL(newPaths.value(soundtrack.get()));
  for (const QVSPhotoPtr& photo : photos_)
    if (newPaths.contains(photo.get())) photo->setPhotoURL(newPaths.value(photo.get()));

  // Only now the media the new record no longer names may go; none while it
  // holds records this version could not read (they may name any of them),
  // nor of a kind whose records name a medium that is not there (a damaged
  // path: what it meant may be any of them).
  MediaInUse soundtracksInUse, photosInUse;
  bool soundtrackMissing = false, photoMissing = false;
  for (const QVSSoundtrackPtr& soundtrack : soundtracks_) {
    soundtracksInUse.add(soundtrack->soundtrackURL(), package, canonicalPackage);
    soundtrackMissing = soundtrackMissing || !QFileInfo::exists(soundtrack->soundtrackURL());
  }
  for (const QVSPhotoPtr& photo : photos_) {
    photosInUse.add(photo->photoURL(), package, canonicalPackage);
    photoMissing = photoMissing || !QFileInfo::exists(photo->photoURL());
  }
  const bool keepAll = withUnread && !(unreadPhotos_.isEmpty() && unreadSoundtracks_.isEmpty());
  if (!keepAll && !soundtrackMissing)
    pruneMediaFolder(canonicalPackage, pkg::kSoundtracks, soundtracksInUse, named.paths);
  if (!keepAll && !photoMissing) pruneMediaFolder(canonicalPackage, pkg::kPhotos, photosInUse, named.paths);

  writeQuickLookImage(package);
  emptyTemporaryFolders(canonicalPackage, soundtracksInUse.resolved + photosInUse.resolved);
  return true;
}

// --- Derived values and look-ups ---

double QVSCurrentDocument::effectiveDurationPerPhoto() const {
  if (!durationBasedOnSoundtrack_ || soundtracks_.isEmpty() || photos_.isEmpty())
    return durationPerPhoto_;
  return std::max(0.1, durationOfSoundtracks() / double(photos_.size()));
}

double QVSCurrentDocument::durationOfSoundtracks() const {
  double total = 0;
  for (const QVSSoundtrackPtr& soundtrack : soundtracks_) total += soundtrack->duration();
  return total;
}

QVSSoundtrackPtr QVSCurrentDocument::soundtrackForAsset(
    const std::shared_ptr<media::AudioAsset>& asset) const {
  if (!asset) return nullptr;
  const QString path = asset->path();
  if (path.isEmpty()) return nullptr;
  for (const QVSSoundtrackPtr& soundtrack : soundtracks_)
    if (soundtrack->soundtrackURL() == path) return soundtrack;
  return nullptr;
}

QVSSoundtrackPtr QVSCurrentDocument::soundtrackForURL(const QString& path) const {
  if (path.isEmpty()) return nullptr;
  for (const QVSSoundtrackPtr& soundtrack : soundtracks_)
    if (soundtrack->originalPath() == path) return soundtrack;
  return nullptr;
}

// --- Change detection ---

void QVSCurrentDocument::updateOriginalDocument() { updateOriginalDocumentFrom(*this); }

bool QVSCurrentDocument::recordChangedAt(const QString& package) const {
  if (recordPackage_.isEmpty() || package.isEmpty() || platform::resolvedPath(package) != recordPackage_)
    return false;
  const pkg::RecordStamp now = pkg::recordStamp(package);
  if (!now.exists || now == recordStamp_) return false;
  // Another file, or the file written since: a change only when its content
  // is another (a touch or a rewrite of the same bytes is none).
  return recordDigest_.isEmpty() || recordDigestOnDisk(package) != recordDigest_;
}

bool QVSCurrentDocument::recordGoneAt(const QString& package) const {
  if (recordPackage_.isEmpty() || package.isEmpty() || !recordStamp_.exists ||
      platform::resolvedPath(package) != recordPackage_)
    return false;
  return !pkg::recordStamp(package).exists;
}

bool QVSCurrentDocument::recordChangedOnDisk() const { return recordChangedAt(fileURL_); }

bool QVSCurrentDocument::recordGoneFromDisk() const { return recordGoneAt(fileURL_); }

void QVSCurrentDocument::adoptRecordOnDisk() {
  if (recordPackage_.isEmpty()) return;
  recordStamp_ = pkg::recordStamp(recordPackage_);
  recordDigest_ = recordStamp_.exists ? recordDigestOnDisk(recordPackage_) : QByteArray();
}

QStringList QVSCurrentDocument::MissingMedia::titles() const {
  QStringList names;
  for (const QVSPhotoPtr& photo : photos)
    names << (photo->title().isEmpty() ? QFileInfo(photo->photoURL()).fileName() : photo->title());
  for (const QVSSoundtrackPtr& soundtrack : soundtracks) {
    const QString original = QFileInfo(soundtrack->originalPath()).fileName();
    names << (original.isEmpty() ? QFileInfo(soundtrack->soundtrackURL()).fileName() : original);
  }
  return names;
}

QString QVSCurrentDocument::MissingMedia::titleList() const { return listOfTitles(titles(), kTitlesNamed); }

namespace {
// Whether a medium the package's record would name in place is not on disk.
// One whose name is on disk in another spelling of its accents is there: the
// same file, renamed by a normalising copy.
bool isMissingFrom(const QString& medium, const QString& package, const QString& kind) {
  return !QFileInfo::exists(medium) && pkg::isOwnMedium(medium, package, kind) && mediumOnDisk(medium).isEmpty();
}

template <typename Photos, typename Soundtracks>
QVSCurrentDocument::MissingMedia missingOf(const Photos& photos, const Soundtracks& soundtracks,
                                           const QString& packagePath) {
  QVSCurrentDocument::MissingMedia missing;
  if (packagePath.isEmpty()) return missing;
  const QString package = cleanAbsolute(packagePath);
  for (const QVSPhotoPtr& photo : photos)
    if (isMissingFrom(photo->photoURL(), package, pkg::kPhotos)) missing.photos << photo;
  for (const QVSSoundtrackPtr& soundtrack : soundtracks)
    if (isMissingFrom(soundtrack->soundtrackURL(), package, pkg::kSoundtracks)) missing.soundtracks << soundtrack;
  return missing;
}
}  // namespace

QVSCurrentDocument::MissingMedia QVSCurrentDocument::missingMediaAt(const QString& packagePath) const {
  return missingOf(photos_, soundtracks_, packagePath);
}

QVSCurrentDocument::MissingMedia QVSCurrentDocument::MissingMedia::stillMissingAt(const QString& packagePath) const {
  return missingOf(photos, soundtracks, packagePath);
}

void QVSCurrentDocument::removeMedia(const MissingMedia& media) {
  for (const QVSPhotoPtr& photo : media.photos) photos_.removeAll(photo);
  for (const QVSSoundtrackPtr& soundtrack : media.soundtracks) soundtracks_.removeAll(soundtrack);
}

void QVSCurrentDocument::updateOriginalDocumentFrom(const QVSCurrentDocument& saved) {
  recordPackage_ = saved.recordPackage_;
  recordStamp_ = saved.recordStamp_;
  recordDigest_ = saved.recordDigest_;
  if (!originalDocument_) originalDocument_ = std::make_shared<QVSCurrentDocument>();
  QVSCurrentDocument& snapshot = *originalDocument_;
  snapshot.shouldLoopSoundtrack_ = saved.shouldLoopSoundtrack_;
  snapshot.durationPerPhoto_ = saved.durationPerPhoto_;
  snapshot.reduceBorders_ = saved.reduceBorders_;
  snapshot.quality_ = saved.quality_;
  snapshot.durationBasedOnSoundtrack_ = saved.durationBasedOnSoundtrack_;
  // The same photo objects (a photo edited in place is no change of the
  // project), but soundtracks of its own, so an edited selection is.
  snapshot.photos_ = saved.photos_;
  snapshot.soundtracks_.clear();
  for (const QVSSoundtrackPtr& soundtrack : saved.soundtracks_) {
    QVSSoundtrackPtr copy =
        QVSSoundtrack::soundtrackWithURL(soundtrack->soundtrackURL(), soundtrack->selection());
    copy->setOriginalPath(soundtrack->originalPath());
    snapshot.soundtracks_.append(std::move(copy));
  }
}

bool QVSCurrentDocument::documentChangedComparedToOriginal() const {
  if (!originalDocument_) return true;
  const QVSCurrentDocument& original = *originalDocument_;
  if (soundtracks_.size() != original.soundtracks_.size()) return true;
  if (photos_.size() != original.photos_.size()) return true;
  if (shouldLoopSoundtrack_ != original.shouldLoopSoundtrack_) return true;
  if (!(durationPerPhoto_ == original.durationPerPhoto_)) return true;  // NaN differs
  if (reduceBorders_ != original.reduceBorders_) return true;
  if (quality_ != original.quality_) return true;
  if (durationBasedOnSoundtrack_ != original.durationBasedOnSoundtrack_) return true;
  for (qsizetype i = 0; i < soundtracks_.size(); ++i) {
    const QVSSoundtrack& now = *soundtracks_[i];
    const QVSSoundtrack& then = *original.soundtracks_[i];
    if (now.soundtrackURL() != then.soundtrackURL()) return true;
    const QVSSoundtrackSelection a = now.selection(), b = then.selection();
    if (!(a.start == b.start && a.end == b.end && a.duration == b.duration)) return true;
  }
  for (qsizetype i = 0; i < photos_.size(); ++i)
    if (photos_[i]->photoURL() != original.photos_[i]->photoURL()) return true;
  return false;
}
