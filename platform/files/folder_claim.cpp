#include "platform/files/folder_claim.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

struct Held {
  int fd = -1;
  ino_t inode = 0;
  dev_t device = 0;
  QSet<QString> entries;  // the entries claimed on fd
};

QMutex& claimsMutex() {
  static QMutex mutex;
  return mutex;
}
// Folder (cleaned absolute path) -> the open, locked lock file.
QHash<QString, Held>& claims() {
  static QHash<QString, Held> held;
  return held;
}

QString key(const QString& folder) { return QDir::cleanPath(QDir(folder).absolutePath()); }
QString lockPath(const QString& folder) { return key(folder) + QLatin1Char('/') + kFolderClaimFileName; }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// True when fd is still the file at path (not removed or replaced since).
bool stillThere(int fd, const QString& path) {
  struct stat atPath {}, open {};
  return ::fstat(fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &atPath) == 0 &&
         sameFile(open, atPath);
}

// Opens the lock file at path with flags: only a regular file, never a
// link (O_NOFOLLOW). Whatever else stands there (a named pipe, which a
// blocking open waits on for ever; a device, which opening disturbs) is
// looked at without being opened, then refused (ENODEV): it carries no
// claim. What was opened is checked again, for one swapped in meanwhile.
int openLockFile(const QString& path, int flags, mode_t mode = 0600) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = S_ISLNK(st.st_mode) ? ELOOP : ENODEV;
    return -1;
  }
  int fd;
  do {
    fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

// A removal holds the exclusive lock for as long as it takes; a look by
// isFolderClaimed() holds it for an instant. A claim waits this long.
constexpr int kClaimWaitMs = 5000;

// Takes a shared lock on fd, waiting while somebody holds it exclusively.
bool lockShared(int fd) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited.elapsed() > kClaimWaitMs) return false;
    QThread::msleep(5);
  }
}

// Opens and locks the lock file of a claim; -1 when it cannot be had.
// Once locked, the file must still be the folder's: a removal that held the
// lock meanwhile has taken the folder (and the file) away.
int openClaim(const QString& path, bool* created = nullptr) {
  const QByteArray name = QFile::encodeName(path);
  int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (created) *created = fd >= 0;
  if (fd < 0) fd = openLockFile(path, O_RDWR | O_CREAT);
  if (fd < 0) return -1;
  if (!lockShared(fd) || !stillThere(fd, path)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The byte of a folder's lock file that stands for one of its entries:
// below 2^62, so a lock of one byte never runs past the largest offset.
off_t entryOffset(const QString& name) {
  const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(name), QCryptographicHash::Sha256);
  quint64 value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | quint8(digest[i]);
  return off_t(value >> 2);
}

// Locks (F_RDLCK, F_WRLCK) or unlocks (F_UNLCK) an entry's byte on fd; with
// wait, a lock held by another waits as long as a claim does.
bool lockEntryByte(int fd, const QString& name, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = entryOffset(name);
  lock.l_len = 1;
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (!wait || waited.elapsed() > kClaimWaitMs) return false;
    QThread::msleep(5);
  }
}

}  // namespace

bool claimFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  const QString path = lockPath(folder);
  QMutexLocker lock(&claimsMutex());
  auto it = claims().find(key(folder));
  if (it != claims().end()) {
    if (stillThere(it->fd, path)) return true;
    ::close(it->fd);  // the folder was removed: its lock went with it
    claims().erase(it);
  }
  const int fd = openClaim(path);
  if (fd < 0) return false;
  struct stat st {};
  ::fstat(fd, &st);
  claims().insert(key(folder), Held{fd, st.st_ino, st.st_dev, {}});
  return true;
}

bool isFolderClaimed(const QString& folder) {
  if (folder.isEmpty()) return false;
  const QString path = lockPath(folder);
  {
    QMutexLocker lock(&claimsMutex());
    const auto it = claims().constFind(key(folder));
    if (it != claims().constEnd() && stillThere(it->fd, path)) return true;
  }
  // No lock file, or one that is no regular file (never opened: a pipe
  // would hold this look for ever): nobody claims it.
  const int fd = openLockFile(path, O_RDONLY);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);  // drops the lock just taken
  return !free;
}

void releaseFolderClaim(const QString& folder) {
  QMutexLocker lock(&claimsMutex());
  const auto it = claims().find(key(folder));
  if (it == claims().end()) return;
  ::close(it->fd);
  claims().erase(it);
}

bool claimEntry(const QString& folder, const QString& name) {
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
    return false;
  if (!claimFolder(folder)) return false;
  QMutexLocker lock(&claimsMutex());
  const auto it = claims().find(key(folder));
  if (it == claims().end()) return false;
  if (it->entries.contains(name)) return true;
  if (!lockEntryByte(it->fd, name, F_RDLCK, true)) return false;
  // A removal that held the byte until now has taken the entry away.
  struct stat st {};
  if (::lstat(QFile::encodeName(key(folder) + QLatin1Char('/') + name).constData(), &st) != 0) {
    bool shared = false;
    for (const QString& other : std::as_const(it->entries)) shared = shared || entryOffset(other) == entryOffset(name);
    if (!shared) lockEntryByte(it->fd, name, F_UNLCK, false);
    return false;
  }
  it->entries.insert(name);
  return true;
}

void releaseEntryClaim(const QString& folder, const QString& name) {
  QMutexLocker lock(&claimsMutex());
  const auto it = claims().find(key(folder));
  if (it == claims().end() || !it->entries.remove(name)) return;
  // Another entry claimed on the same byte keeps it.
  for (const QString& other : std::as_const(it->entries))
    if (entryOffset(other) == entryOffset(name)) return;
  lockEntryByte(it->fd, name, F_UNLCK, false);
}

QStringList claimedEntries(const QString& folder) {
  QMutexLocker lock(&claimsMutex());
  const auto it = claims().constFind(key(folder));
  return it == claims().constEnd() ? QStringList() : QStringList(it->entries.cbegin(), it->entries.cend());
}

ScopedFolderClaim::ScopedFolderClaim(const QString& folder) {
  if (folder.isEmpty()) return;
  path_ = lockPath(folder);
  fd_ = openClaim(path_, &created_);
}

ScopedFolderClaim::~ScopedFolderClaim() {
  if (fd_ < 0) return;
  // A lock file this claim brought along goes with it, unless somebody
  // else claims the folder meanwhile: the folder is left as it was found.
  if (created_ && ::flock(fd_, LOCK_EX | LOCK_NB) == 0 && stillThere(fd_, path_))
    ::unlink(QFile::encodeName(path_).constData());
  ::close(fd_);
}

void ScopedFolderClaim::folderMovedTo(const QString& folder) {
  if (fd_ >= 0 && !folder.isEmpty()) path_ = lockPath(folder);
}

FolderRemovalLock::~FolderRemovalLock() { ::close(fd_); }

std::unique_ptr<FolderRemovalLock> lockUnclaimedFolder(const QString& folder) {
  if (folder.isEmpty()) return nullptr;
  struct stat st {};
  if (::lstat(QFile::encodeName(key(folder)).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  const QString path = lockPath(folder);
  const int fd = openLockFile(path, O_RDWR | O_CREAT);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillThere(fd, path)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FolderRemovalLock>(new FolderRemovalLock(fd));
}

std::unique_ptr<FolderRemovalLock> lockUnclaimedEntry(const QString& folder, const QString& name) {
  if (folder.isEmpty() || name.isEmpty()) return nullptr;
  struct stat st {};
  if (::lstat(QFile::encodeName(key(folder)).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  const QString path = lockPath(folder);
  const int fd = openLockFile(path, O_RDWR | O_CREAT);
  if (fd < 0) return nullptr;
  if (!stillThere(fd, path) || !lockEntryByte(fd, name, F_WRLCK, false)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FolderRemovalLock>(new FolderRemovalLock(fd));
}

}  // namespace platform
