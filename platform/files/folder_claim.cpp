#include "platform/files/folder_claim.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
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

// True when fd is still the file at path (not removed or replaced since).
bool stillThere(const Held& held, const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_ino == held.inode &&
         st.st_dev == held.device;
}

}  // namespace

bool claimFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  const QString path = lockPath(folder);
  QMutexLocker lock(&claimsMutex());
  auto it = claims().find(key(folder));
  if (it != claims().end()) {
    if (stillThere(*it, path)) return true;
    ::close(it->fd);  // the folder was removed: its lock went with it
    claims().erase(it);
  }
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  claims().insert(key(folder), Held{fd, st.st_ino, st.st_dev});
  return true;
}

bool isFolderClaimed(const QString& folder) {
  if (folder.isEmpty()) return false;
  const QString path = lockPath(folder);
  {
    QMutexLocker lock(&claimsMutex());
    const auto it = claims().constFind(key(folder));
    if (it != claims().constEnd() && stillThere(*it, path)) return true;
  }
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // no lock file: nobody claims it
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

}  // namespace platform
