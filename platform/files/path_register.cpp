#include "platform/files/path_register.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QMutexLocker>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/defaults/own_file.h"
#include "platform/files/outside_file.h"
#include "platform/log/log.h"

namespace platform {

namespace {

constexpr qint64 kMaxRegisterBytes = 1024 * 1024;

QStringList readPaths(const QString& file) {
  // The register is the application's own file: one that is no regular file
  // (a pipe would hold every launch, a link to /dev/zero would never end) is
  // set aside and logged, and reads as empty, as does one too large.
  Error error;
  const std::optional<QByteArray> bytes = readOwnFile(file, kMaxRegisterBytes, &error);
  if (!bytes) {
    if (error.code != ENOENT) QVS_LOG(QStringLiteral("%1 is read as empty: %2").arg(file, error.text()));
    return {};
  }
  QStringList paths;
  for (const QByteArray& line : bytes->split('\n')) {
    if (line.isEmpty()) continue;
    const QString path = QFile::decodeName(line);
    if (!paths.contains(path)) paths << path;
  }
  return paths;
}

void writePaths(const QString& file, const QStringList& paths) {
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    QVS_LOG(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
    return;
  }
  for (const QString& path : paths) out.write(QFile::encodeName(path) + '\n');
  if (!out.commit()) QVS_LOG(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
}

// The lock of other processes: held from the reading to the renaming. A
// lock file that is no regular file is set aside (a pipe is never opened);
// the lock is waited for at most kLockWaitMs: a process that holds it
// longer is stuck, and this change is given up rather than the launch.
constexpr int kLockWaitMs = 5000;

class ProcessLock {
 public:
  explicit ProcessLock(const QString& file) {
    const QString path = file + QStringLiteral(".lock");
    Error error;
    std::optional<OutsideFile> lockFile = OutsideFile::openForWriting(path, O_CREAT, &error, 0600);
    if (!lockFile && error.code != ENOENT && error.code != EACCES && setAsideUnlessRegularFile(path))
      lockFile = OutsideFile::openForWriting(path, O_CREAT, &error, 0600);
    if (!lockFile) {
      QVS_LOG(QStringLiteral("%1 is changed without its lock: %2").arg(file, error.text()));
      held_ = true;  // a folder we cannot write: the change fails anyway
      return;
    }
    fd_ = lockFile->release();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        held_ = true;  // no locks on this file system: as without a lock file
        return;
      }
      if (waited.elapsed() > kLockWaitMs) break;
      QThread::msleep(5);
    }
    QVS_LOG(QStringLiteral("%1 is left unchanged: another process has held its lock for more than %2 s")
                .arg(file)
                .arg(kLockWaitMs / 1000));
  }
  ~ProcessLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  // False when another process holds the lock for too long.
  bool isHeld() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace

PathRegister::PathRegister(const QString& file) : file_(file) {}

void PathRegister::setFile(const QString& file) {
  QMutexLocker lock(&mutex_);
  file_ = file;
}

QString PathRegister::file() const {
  QMutexLocker lock(&mutex_);
  return file_;
}

QStringList PathRegister::paths() const {
  QMutexLocker lock(&mutex_);
  if (file_.isEmpty()) return {};
  return readPaths(file_);
}

void PathRegister::add(const QStringList& paths) {
  update([&paths](const QStringList& listed) {
    QStringList result = listed;
    for (const QString& path : paths)
      if (!path.isEmpty() && !result.contains(path)) result << path;
    return result;
  });
}

void PathRegister::remove(const QString& path) {
  update([&path](const QStringList& listed) {
    QStringList result = listed;
    result.removeAll(path);
    return result;
  });
}

void PathRegister::update(const std::function<QStringList(const QStringList&)>& change) {
  QMutexLocker lock(&mutex_);
  if (file_.isEmpty()) return;
  QDir().mkpath(QFileInfo(file_).absolutePath());
  const ProcessLock processLock(file_);
  if (!processLock.isHeld()) return;
  const QStringList listed = readPaths(file_);
  const QStringList changed = change(listed);
  if (changed != listed) writePaths(file_, changed);
}

}  // namespace platform
