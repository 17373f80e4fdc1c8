#include "model/QVSProjectPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>
#include <QUuid>

#include "model/QVSRecordCoding.h"
#include "platform/archive/keyed_archive.h"
#include "platform/files/file_errors.h"
#include "platform/files/file_names.h"
#include "platform/files/folder_claim.h"
#include "platform/files/open_folder.h"
#include "platform/files/outside_file.h"
#include "platform/files/path_inside.h"
#include "platform/files/path_register.h"
#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QVSProjectPackage {

namespace {

// A settings record holds a few numbers and one small record per medium; a
// file far beyond that is no record of ours and is not read into memory.
constexpr qint64 kMaxSettingsRecordBytes = 256ll * 1024 * 1024;

// The packages being written, listed for a later start (no file: not listed).
platform::PathRegister& unfinishedPackages() {
  static platform::PathRegister listed;
  return listed;
}

void listPackage(const QString& package, bool listed) {
  if (listed)
    unfinishedPackages().add(package);
  else
    unfinishedPackages().remove(package);
}

QString markPath(const QString& package) { return package + '/' + kUnfinishedMark; }

// A listed item is one line of the mark: its path inside the package, its
// bytes percent-encoded (a name may hold a line break).
QByteArray itemLine(const QString& relative) { return QFile::encodeName(relative).toPercentEncoding("/") + '\n'; }

// Whether a path below a package is one a save writes there, and so one a
// mark may be honoured for: the media folders, a medium's folder in one of
// them, a medium's copy in such a folder (see copyMediumIn() of the
// project). The record, the preview and everything else are never listed by
// a save of this program; a mark that lists them came from elsewhere.
bool isWrittenBySave(const QString& relative) {
  const QStringList parts = relative.split('/');
  if (parts[0] != kResources) return false;
  if (parts.size() == 1) return true;
  if (parts[1] != kPhotos && parts[1] != kSoundtracks) return false;
  if (parts.size() == 2) return true;
  if (!isMediumFolderName(parts[2])) return false;
  return parts.size() == 3 || (parts.size() == 4 && !parts[3].isEmpty());
}

// A mark lists a few lines for each medium a save writes; one far beyond
// that is no mark of a save and is not read.
constexpr qint64 kMaxMarkBytes = 64ll * 1024 * 1024;

// The machine a mark was written on: its first lines are a sentence for
// people and this line. In a synced folder a mark may come from another
// machine whose save is still running there, delivered ahead of its record:
// only the machine that wrote a mark can tell whether its save was cut off.
const QByteArray kMachineLine = QByteArrayLiteral("#machine ");

}  // namespace

QByteArray thisMachine() {
  static const QByteArray id = [] {
    QByteArray machine = QSysInfo::machineUniqueId();
    if (machine.isEmpty()) machine = "host " + QSysInfo::machineHostName().toUtf8();
    return machine;
  }();
  return id;
}

namespace {

QByteArray markHead(const char* sentence) { return QByteArray(sentence) + '\n' + machineMarkLine(); }

// A mark as it was read: whether it could be, the machine it names (empty:
// none), and the items it lists in the order listed; never one that leads
// out of the package, nor one a save does not write (a mark is a file
// anybody may have written, or copied from elsewhere): those go to
// *ignored.
struct Mark {
  bool read = false;
  QByteArray machine;
  QStringList items;
  bool isThisMachines() const { return read && machine == thisMachine(); }
};

Mark readMark(const QString& markFile, QStringList* ignored) {
  Mark mark;
  platform::Error error;
  const std::optional<QByteArray> bytes = platform::readOutsideFile(markFile, kMaxMarkBytes, &error);
  if (!bytes) {
    QVS_LOG(QStringLiteral("cannot read the mark %1: %2").arg(markFile, error.text()));
    return mark;
  }
  mark.read = true;
  const QList<QByteArray> lines = bytes->split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {  // the first: the sentence for people
    const QByteArray line = lines[i].trimmed();
    if (line.startsWith(kMachineLine)) {
      mark.machine = line.mid(kMachineLine.size());
      continue;
    }
    const QString relative = QFile::decodeName(QByteArray::fromPercentEncoding(line));
    if (relative.isEmpty()) continue;
    if (relative.startsWith('/') || QDir::cleanPath(relative) != relative || relative == QLatin1String("..") ||
        relative.startsWith(QLatin1String("../")) || !isWrittenBySave(relative)) {
      if (!ignored->contains(relative)) *ignored << relative;
      continue;
    }
    mark.items << relative;
  }
  return mark;
}

// Logs a mark that is not honoured here.
void logOtherMachinesMark(const QString& markFile, const Mark& mark) {
  QVS_LOG(QStringLiteral("kept %1 and what it lists: %2").arg(markFile,
          mark.machine.isEmpty() ? QStringLiteral("it does not say which machine's save wrote it")
                                 : QStringLiteral("a save on another machine (%1) wrote it, and may still be "
                                                  "writing").arg(QString::fromUtf8(mark.machine))));
}

// Removes one listed item: a file (a link as the link), or a folder when it
// is empty. The way to it is walked one folder at a time from the package,
// each opened without following a link, and the item is removed relative
// to the last of them: a folder on the way that is a link (or is swapped for
// one meanwhile) stops the walk, so no link in the package ever leads a
// removal elsewhere. True when it was there and is gone.
bool removeListedItem(const QString& package, const QString&, const QString& relative) {
  std::optional<platform::OpenFolder> at = platform::OpenFolder::open(package);
  const QStringList parts = relative.split('/');
  for (qsizetype i = 0; at && i + 1 < parts.size(); ++i) at = at->child(parts[i]);
  if (!at) return false;
  struct stat info {};
  const QByteArray name = QFile::encodeName(parts.last());
  if (::fstatat(at->fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return ::unlinkat(at->fd(), name.constData(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) == 0;
}

// What a mark listed that stays: what no save writes, and what is still
// there after the removal (a folder that holds something else, an item
// reached through a link).
void logListedButKept(const QString& package, const QStringList& ignored, const QStringList& stayed) {
  if (!ignored.isEmpty())
    QVS_LOG(QStringLiteral("kept what a mark in %1 listed that no save of this program writes there: %2")
                .arg(package, ignored.join(QStringLiteral(", "))));
  if (!stayed.isEmpty())
    QVS_LOG(QStringLiteral("kept what a mark in %1 listed that holds something else or lies behind a link: %2")
                .arg(package, stayed.join(QStringLiteral(", "))));
}

bool isThere(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// The marks of saves into the package that is there (see SaveIntoPackageMark).
QStringList cutOffSaveMarks(const QString& package) {
  QStringList marks;
  for (const QFileInfo& entry : QDir(package).entryInfoList({kCutOffSaveMarkPrefix + QLatin1Char('*')},
                                                            QDir::Files | QDir::Hidden | QDir::System))
    if (!entry.isSymLink()) marks << entry.absoluteFilePath();
  return marks;
}

// Record files a save began to write and never renamed into place:
// writeFileAtomically() names them ".Info.plist." and six letters or
// digits (mkstemp), and they are files, never links.
void removeHalfWrittenRecords(const QString& package) {
  static const QRegularExpression halfWritten(QStringLiteral("^\\.Info\\.plist\\.[A-Za-z0-9]{6}$"));
  for (const QFileInfo& entry : QDir(package).entryInfoList({QLatin1Char('.') + kInfoPlist + QStringLiteral(".*")},
                                                            QDir::Files | QDir::Hidden | QDir::System))
    if (halfWritten.match(entry.fileName()).hasMatch() && !entry.isSymLink())
      QFile::remove(entry.absoluteFilePath());
}

bool isMarkedWithoutRecord(const QString& package) {
  const QFileInfo info(package);
  return info.isDir() && !info.isSymLink() && QFileInfo(markPath(package)).isFile() &&
         !QFileInfo::exists(infoPlistPath(package));
}

// Whether the package's mark of a new package was written on this machine.
bool isMarkedHere(const QString& package) {
  QStringList ignored;
  return readMark(markPath(package), &ignored).isThisMachines();
}

}  // namespace

namespace {
// Appends bytes to the mark name of the folder fd: only a regular file is
// opened (looked at first, without following a link or waiting on a pipe,
// and checked again once open). 0 or errno.
int appendToMark(int folder, const QString& name, const QByteArray& bytes) {
  const QByteArray encoded = QFile::encodeName(name);
  struct stat seen {};
  if (::fstatat(folder, encoded.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISREG(seen.st_mode)) return EINVAL;
  const int fd = ::openat(folder, encoded.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat opened {};
  int code = ::fstat(fd, &opened) != 0 ? errno
             : opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino ? EINVAL
                                                                            : 0;
  if (code == 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) code = errno != 0 ? errno : EIO;
  ::close(fd);
  return code;
}

// Writes the mark of a new package (appended to it with append), in the
// package folder and never through a link at its name. 0 or errno.
int writeMark(const QString& package, const QByteArray& bytes, bool append) {
  platform::Error error;
  const std::optional<platform::OpenFolder> folder = platform::OpenFolder::open(package, &error);
  if (!folder) return error.code != 0 ? error.code : ENOENT;
  if (append) return appendToMark(folder->fd(), kUnfinishedMark, bytes);
  // A new file: whatever had the name in the new package goes first.
  const QByteArray name = QFile::encodeName(kUnfinishedMark);
  ::unlinkat(folder->fd(), name.constData(), 0);
  const int fd = ::openat(folder->fd(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
  const int code = written ? 0 : errno != 0 ? errno : EIO;
  ::close(fd);
  return code;
}
}  // namespace

bool markUnfinished(const QString& package, platform::Error* error) {
  listPackage(package, true);
  // The mark says who made the folder; its content is for people only.
  const int code = writeMark(package, markHead("A save of this project did not finish."), false);
  if (code != 0 || !platform::claimFolder(package)) {
    platform::setError(error, QStringLiteral("document"), 0,
                       QStringLiteral("cannot mark %1 as being saved: %2")
                           .arg(package, code != 0 ? platform::fileErrorReason(code) : QStringLiteral("no claim")));
    return false;
  }
  return true;
}

bool noteUnfinishedItem(const QString& package, const QString& path) {
  const QString relative = path.startsWith(package + '/') ? path.mid(package.size() + 1) : path;
  const int code = writeMark(package, itemLine(relative), true);
  if (code == 0) return true;
  QVS_LOG(QStringLiteral("cannot list %1 in the mark of %2: %3").arg(relative, package, platform::fileErrorReason(code)));
  return false;
}

void markFinished(const QString& package) {
  platform::releaseFolderClaim(package);
  QFile::remove(package + '/' + platform::kFolderClaimFileName);
  QFile::remove(markPath(package));
  listPackage(package, false);
}

bool isAbandonedPackage(const QString& package) {
  return isMarkedWithoutRecord(package) && !platform::isFolderClaimed(package) && isMarkedHere(package);
}

bool removeUnfinishedPackage(const QString& package) {
  if (!isMarkedWithoutRecord(package)) return false;
  QStringList ignored, stayed;
  const Mark mark = readMark(markPath(package), &ignored);
  if (!mark.isThisMachines()) {
    logOtherMachinesMark(markPath(package), mark);
    return false;
  }
  // Our own claim goes first; another process's claim keeps the folder.
  platform::releaseFolderClaim(package);
  if (platform::isFolderClaimed(package)) return false;
  // Latest first: the files, then the folders they were in, once empty.
  const QString resolvedPackage = platform::resolvedPath(package);
  const QStringList& items = mark.items;
  for (auto it = items.crbegin(); it != items.crend(); ++it)
    if (!removeListedItem(package, resolvedPackage, *it) && isThere(package + '/' + *it)) stayed << *it;
  logListedButKept(package, ignored, stayed);
  removeHalfWrittenRecords(package);  // a record cut off while it was written
  QFile::remove(package + '/' + platform::kFolderClaimFileName);
  QFile::remove(markPath(package));
  listPackage(package, false);
  if (QDir().rmdir(package)) {
    QVS_LOG(QStringLiteral("removed the unfinished %1").arg(package));
  } else {
    const QStringList left =
        QDir(package).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    QVS_LOG(QStringLiteral("removed what the unfinished save of %1 wrote; the folder stays, with what it did not "
                           "write: %2")
                .arg(package, left.join(QStringLiteral(", "))));
  }
  return true;
}

void setUnfinishedPackageRegistry(const QString& file) { unfinishedPackages().setFile(file); }

QStringList removeAbandonedPackages() {
  const QStringList listed = unfinishedPackages().paths();
  QStringList removed;
  for (const QString& package : listed) {
    if (isAbandonedPackage(package) && removeUnfinishedPackage(package)) {
      removed << package;
      continue;
    }
    if (removeCutOffSaves(package)) removed << package;
    // A package finished since, or gone, needs no listing.
    if (!isMarkedWithoutRecord(package) && cutOffSaveMarks(package).isEmpty()) listPackage(package, false);
  }
  return removed;
}

SaveIntoPackageMark::SaveIntoPackageMark(const QString& package) : package_(package) {
  // The claim comes first: a mark nobody claims counts as cut off.
  auto claim = std::make_unique<platform::ScopedFolderClaim>(package);
  std::optional<platform::OpenFolder> folder = platform::OpenFolder::open(package);
  if (!claim->isHeld() || !folder) {
    QVS_LOG(QStringLiteral("cannot claim %1 while saving into it; a kill of this save would leave its copies")
                .arg(package));
    return;
  }
  listPackage(package, true);
  const QString name = kCutOffSaveMarkPrefix + QUuid::createUuid().toString(QUuid::Id128);
  // Written and removed in the package held open: the mark goes with what
  // it lists wherever the package is by then.
  const int fd = ::openat(folder->fd(), QFile::encodeName(name).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  const QByteArray head = markHead("A save into this project did not finish.");
  const bool written = fd >= 0 && ::write(fd, head.constData(), size_t(head.size())) == head.size();
  const int code = errno;
  if (fd >= 0) ::close(fd);
  if (!written) {
    QVS_LOG(QStringLiteral("cannot mark %1 as being saved into: %2").arg(package, platform::fileErrorReason(code)));
    if (fd >= 0) folder->remove(name);
    return;
  }
  claim_ = std::move(claim);
  folder_ = std::make_unique<platform::OpenFolder>(std::move(*folder));
  mark_ = name;
}

SaveIntoPackageMark::~SaveIntoPackageMark() {
  if (mark_.isEmpty()) return;
  folder_->remove(mark_);
  claim_.reset();
  if (!isMarkedWithoutRecord(package_) && cutOffSaveMarks(package_).isEmpty()) listPackage(package_, false);
}

void SaveIntoPackageMark::packageMovedTo(const QString& package) {
  if (mark_.isEmpty() || package.isEmpty()) return;
  listPackage(package_, false);
  package_ = package;
  claim_->folderMovedTo(package);
}

void SaveIntoPackageMark::note(const QString& path) {
  if (mark_.isEmpty()) return;
  const QString relative = path.startsWith(package_ + '/') ? path.mid(package_.size() + 1) : path;
  const int code = appendToMark(folder_->fd(), mark_, itemLine(relative));
  if (code != 0)
    QVS_LOG(QStringLiteral("cannot list %1 in the mark of %2: %3")
                .arg(relative, package_, platform::fileErrorReason(code)));
}

bool removeCutOffSaves(const QString& package) {
  const QFileInfo info(package);
  if (!info.isDir() || info.isSymLink()) return false;
  // Only the marks of this machine's saves: another machine's save may be
  // running there still (a synced folder), and its copies are its own.
  QStringList marks;
  bool othersThere = false;
  QStringList ignored;
  for (const QString& markFile : cutOffSaveMarks(package)) {
    const Mark mark = readMark(markFile, &ignored);
    if (mark.isThisMachines()) {
      marks << markFile;
    } else {
      othersThere = true;
      logOtherMachinesMark(markFile, mark);
    }
  }
  ignored.clear();
  if (marks.isEmpty()) return false;
  // Held throughout: a save that begins meanwhile waits for its claim.
  const auto removal = platform::lockUnclaimedFolder(package);
  if (!removal) return false;  // a save into it is running
  const NamedMedia named = mediaNamedByRecord(package);
  if (named.recordFound && !named.recordRead) {
    QVS_LOG(QStringLiteral("kept what a cut-off save wrote into %1: its record cannot be read, so what it names "
                           "cannot be told")
                .arg(package));
    return false;
  }
  // The media the record names, and the folders they lie in, stay; names
  // compared as the record and the mark write them, in the same form.
  const QString resolvedPackage = platform::resolvedPath(package);
  QSet<QString> keepPaths;
  for (const QString& path : named.paths)
    for (QString above = mediumKey(path); above != QLatin1String(".") && !keepPaths.contains(above);
         above = QFileInfo(above).path())
      keepPaths.insert(above);
  qsizetype removedItems = 0;
  QStringList kept, stayed;
  for (const QString& mark : marks) {
    const QStringList items = readMark(mark, &ignored).items;
    // Latest first: the files, then the folders they were in, once empty.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
      if (keepPaths.contains(mediumKey(*it))) {
        kept << *it;
        continue;
      }
      if (removeListedItem(package, resolvedPackage, *it))
        ++removedItems;
      else if (isThere(package + '/' + *it))
        stayed << *it;
    }
    QFile::remove(mark);
  }
  // A record half written goes only when no other machine's save may be
  // writing one there.
  if (!othersThere) {
    removeHalfWrittenRecords(package);
    QFile::remove(package + '/' + platform::kFolderClaimFileName);
  }
  QVS_LOG(QStringLiteral("removed what a cut-off save into %1 wrote (%2 files and folders)")
              .arg(package, QString::number(removedItems)));
  if (!kept.isEmpty())
    QVS_LOG(QStringLiteral("kept what a cut-off save into %1 wrote that its record names: %2")
                .arg(package, kept.join(QStringLiteral(", "))));
  logListedButKept(package, ignored, stayed);
  return true;
}

QByteArray machineMarkLine() { return kMachineLine + thisMachine() + '\n'; }

QString infoPlistPath(const QString& package) { return package + '/' + kInfoPlist; }

QString photosFolder(const QString& package) {
  return package + '/' + kResources + '/' + kPhotos;
}

QString soundtracksFolder(const QString& package) {
  return package + '/' + kResources + '/' + kSoundtracks;
}

QString quickLookImagePath(const QString& package) {
  return package + '/' + kQuickLookFolder + '/' + kQuickLookImage;
}

bool isOwnMedium(const QString& mediumPath, const QString& package, const QString& kind) {
  if (mediumPath.isEmpty() || package.isEmpty()) return false;
  const QFileInfo medium(mediumPath);
  const QString mediaFolder = platform::resolvedPath(package) + '/' + kResources + '/' + kind;
  if (platform::isResolvedPathInside(platform::resolvedPath(mediumPath), mediaFolder)) return true;
  // A medium's file replaced by a link to a file elsewhere (a duplicate
  // finder's doing), or to one that is not there now (a drive not mounted):
  // the link itself lies in the media folder.
  return medium.isSymLink() && !medium.isDir() &&
         platform::isResolvedPathInside(platform::resolvedPath(medium.absolutePath()), mediaFolder);
}

std::optional<QByteArray> readRecordBytes(const QString& package, platform::Error* error) {
  // A file from outside: opened without blocking, only when it is a regular
  // file, never read past the bound however long it grows meanwhile.
  const QString path = infoPlistPath(package);
  platform::Error reason;
  std::optional<QByteArray> bytes = platform::readOutsideFile(path, kMaxSettingsRecordBytes, &reason);
  if (!bytes) {
    const QString text =
        reason.code == EFBIG
            ? platform::localizedFormat(QStringLiteral("OpenRecordTooLarge"), {path})
            : platform::localizedFormat(QStringLiteral("OpenRecordUnreadable"), {path, platform::fileErrorReason(reason.code)});
    platform::setError(error, QStringLiteral("document"), reason.code, text);
  }
  return bytes;
}

std::optional<platform::ArchiveDictionary> readSettingsRecord(const QString& package,
                                                              platform::Error* error, QByteArray* bytes) {
  const std::optional<QByteArray> read = readRecordBytes(package, error);
  if (!read) return std::nullopt;
  if (bytes) *bytes = *read;
  return decodeSettingsRecord(*read, infoPlistPath(package), error);
}

std::optional<platform::ArchiveDictionary> decodeSettingsRecord(const QByteArray& data, const QString& path,
                                                                platform::Error* error) {
  if (data.isEmpty()) {
    platform::setError(error, QStringLiteral("document"), 0,
                       platform::localizedFormat(QStringLiteral("OpenRecordEmpty"), {path}));
    return std::nullopt;
  }
  platform::ArchiveAllowedClasses allowed;
  allowed.classNames = {QStringLiteral("NSDictionary"), QStringLiteral("NSArray"),
                        QStringLiteral("NSString"), QStringLiteral("NSNumber"),
                        QStringLiteral("NSData")};
  // Past the bounds below, an array is not even decoded (the message then
  // says how many photos it lists, from the raw count).
  allowed.maxArrayEntries = std::max(kMaxPhotoRecords, kMaxSoundtrackRecords);
  platform::Error archiveError;
  const std::optional<platform::ArchiveValue> root =
      platform::unarchivedValue(data, allowed, &archiveError);
  if (!root) {
    // The decoder's reason is for the log; the user hears what it means.
    QVS_LOG(QStringLiteral("%1 does not decode: %2").arg(path, archiveError.text()));
    if (archiveError.code == platform::kArchiveTooManyEntries)
      platform::setError(error, QStringLiteral("document"), E2BIG,
                         platform::localizedFormat(QStringLiteral("OpenRecordTooManyEntries"),
                                                   {QLocale().toString(qlonglong(kMaxPhotoRecords)),
                                                    QLocale().toString(qlonglong(kMaxSoundtrackRecords))}));
    else
      platform::setError(error, QStringLiteral("document"), 0,
                         platform::localizedFormat(QStringLiteral("OpenRecordDamaged"), {path}));
    return std::nullopt;
  }
  const platform::ArchiveDictionary* dictionary = root->dictionary();
  if (!dictionary) {
    QVS_LOG(QStringLiteral("%1 holds no settings record").arg(path));
    platform::setError(error, QStringLiteral("document"), 0,
                       platform::localizedFormat(QStringLiteral("OpenRecordDamaged"), {path}));
    return std::nullopt;
  }
  // More records than any project holds: not read one by one (each is a
  // record of its own to decode and a medium to look for on disk).
  const std::pair<QString, qsizetype> lists[] = {{QStringLiteral("photos"), kMaxPhotoRecords},
                                                 {QStringLiteral("soundtracks"), kMaxSoundtrackRecords}};
  for (const auto& [key, bound] : lists) {
    const platform::ArchiveValue value = dictionary->value(key);
    if (const platform::ArchiveArray* items = value.array(); items && items->size() > bound) {
      platform::setError(error, QStringLiteral("document"), E2BIG,
                         platform::localizedFormat(key == QLatin1String("photos") ? QStringLiteral("OpenRecordTooManyPhotos")
                                                                                 : QStringLiteral("OpenRecordTooManySoundtracks"),
                                                   {QLocale().toString(qlonglong(items->size())),
                                                    QLocale().toString(qlonglong(bound))}));
      return std::nullopt;
    }
  }
  return *dictionary;
}

NamedMedia mediaNamedByRecord(const QString& package) {
  NamedMedia named;
  named.recordFound = isThere(infoPlistPath(package));
  if (!named.recordFound) return named;
  platform::Error error;
  const std::optional<platform::ArchiveDictionary> record = readSettingsRecord(package, &error);
  if (!record) {
    QVS_LOG(error.text());
    return named;
  }
  named.recordRead = true;
  const QString cleanPackage = QDir::cleanPath(QFileInfo(package).absoluteFilePath());
  for (const QString& path : mediaPathsOfRecord(*record, cleanPackage))
    if (path.startsWith(cleanPackage + '/')) named.paths << path.mid(cleanPackage.size() + 1);
  return named;
}

QStringList mediaPathsOfRecord(const platform::ArchiveDictionary& record, const QString& package) {
  // As the project reads them: the path under its key, re-rooted at the
  // package (see QVSRecordCoding.h).
  const QString cleanPackage = QDir::cleanPath(QFileInfo(package).absoluteFilePath());
  QStringList paths;
  const std::pair<const char*, const char*> lists[] = {{"photos", "photoURL"}, {"soundtracks", "soundtrackURL"}};
  for (const auto& [listKey, pathKey] : lists) {
    const platform::ArchiveValue value = record.value(QLatin1String(listKey));
    const platform::ArchiveArray* items = value.array();
    if (!items) continue;
    for (const platform::ArchiveValue& item : *items) {
      const QByteArray* data = item.data();
      QString path;
      if (data && QVSOpenSaveRecord(*data, QLatin1String(pathKey), cleanPackage, &path)) paths << path;
    }
  }
  return paths;
}

QString mediumKey(const QString& relativePath) { return platform::comparableFileName(relativePath); }

QString pathBelowPackage(const QString& path, const QString& package) {
  if (path.isEmpty() || package.isEmpty()) return {};
  const QString cleanPackage = QDir::cleanPath(QFileInfo(package).absoluteFilePath());
  const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (cleanPath.startsWith(cleanPackage + '/')) return cleanPath.mid(cleanPackage.size() + 1);
  // The package by another spelling: the nearest folder above the path that
  // is the package itself.
  const QString resolvedPackage = platform::resolvedPath(package);
  for (QString above = QFileInfo(cleanPath).path(); above.size() > 1; above = QFileInfo(above).path())
    if (platform::resolvedPath(above) == resolvedPackage) return cleanPath.mid(above.size() + 1);
  return {};
}

QString newMediumFolderName() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

bool isMediumFolderName(const QString& name) {
  static const QRegularExpression uuid(
      QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
  return uuid.match(name).hasMatch();
}

bool writesInsidePackage(const QString& path, const QString& package) {
  if (path.isEmpty() || package.isEmpty()) return false;
  return platform::isResolvedPathInside(platform::resolvedPath(QFileInfo(path).absolutePath()),
                                        platform::resolvedPath(package), platform::FolderItself::Inside);
}

RecordStamp recordStamp(const QString& package) {
  struct stat st {};
  if (::stat(QFile::encodeName(infoPlistPath(package)).constData(), &st) != 0) return {};
  return {true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
          qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool writeFileAtomically(const QString& path, const QByteArray& data, platform::Error* error) {
  const QFileInfo target(path);
  std::optional<platform::OpenFolder> folder = platform::OpenFolder::open(target.absolutePath());
  if (!folder) {
    platform::setError(error, QStringLiteral("document"), errno,
                       platform::fileErrorText(platform::FileAction::Write, path, errno));
    return false;
  }
  return writeFileAtomicallyIn(*folder, target.fileName(), data, error, path);
}

bool writeFileAtomicallyIn(const platform::OpenFolder& folder, const QString& name, const QByteArray& data,
                           platform::Error* error, const QString& shownPath,
                           const std::function<bool(const QByteArray&, platform::Error*)>& check) {
  const QString path = shownPath.isEmpty() ? folder.currentPath() + '/' + name : shownPath;
  const auto failWith = [&](int code) {
    platform::setError(error, QStringLiteral("document"), code,
                       platform::fileErrorText(platform::FileAction::Write, path, code));
    return false;
  };
  // A new hidden file beside it, ".NAME." and six letters or digits (as
  // mkstemp names them), made in the folder itself.
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QByteArray temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = QFile::encodeName(QStringLiteral(".") + name) + '.';
    for (int i = 0; i < 6; ++i) temporary += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    // Its mode is what the umask leaves of 0666, as for every file the
    // user's programs make (a save's copies of the media too).
    fd = ::openat(folder.fd(), temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return failWith(errno);
  }
  if (fd < 0) return failWith(EEXIST);
  const auto dropTemporary = [&] { ::unlinkat(folder.fd(), temporary.constData(), 0); };
  const char* bytes = data.constData();
  qint64 left = data.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, bytes, size_t(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int code = written < 0 ? errno : EIO;
      ::close(fd);
      dropTemporary();
      return failWith(code);
    }
    bytes += written;
    left -= written;
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    dropTemporary();
    return failWith(code);
  }
  if (check) {
    // As the disk gives it back, one byte past what was written.
    QByteArray readBack(data.size() + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < readBack.size()) {
      const ssize_t n = ::pread(fd, readBack.data() + got, size_t(readBack.size() - got), off_t(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    readBack.truncate(got);
    platform::Error checkError;
    if (readBack != data || !check(readBack, &checkError)) {
      ::close(fd);
      dropTemporary();
      if (readBack != data) return failWith(EIO);
      if (error) *error = checkError;
      return false;
    }
  }
  if (::close(fd) != 0) {
    const int code = errno;
    dropTemporary();
    return failWith(code);
  }
  if (::renameat(folder.fd(), temporary.constData(), folder.fd(), QFile::encodeName(name).constData()) != 0) {
    const int code = errno;
    dropTemporary();
    return failWith(code);
  }
  // The rename itself lasts once the folder is synced; best effort.
  ::fsync(folder.fd());
  return true;
}

}  // namespace QVSProjectPackage
