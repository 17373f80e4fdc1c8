#include "platform/files/path_register.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log/log.h"

namespace platform {

namespace {

constexpr qint64 kMaxRegisterBytes = 1024 * 1024;

QStringList readPaths(const QString& file) {
  QFile in(file);
  if (in.size() > kMaxRegisterBytes || !in.open(QIODevice::ReadOnly)) return {};
  QStringList paths;
  for (const QByteArray& line : in.readAll().split('\n')) {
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

// The lock of other processes: held from the reading to the renaming.
class ProcessLock {
 public:
  explicit ProcessLock(const QString& file) {
    fd_ = ::open(QFile::encodeName(file + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                 0600);
    if (fd_ < 0) return;  // a folder we cannot write: the change fails anyway
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~ProcessLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

 private:
  int fd_ = -1;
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
  const QStringList listed = readPaths(file_);
  const QStringList changed = change(listed);
  if (changed != listed) writePaths(file_, changed);
}

}  // namespace platform
