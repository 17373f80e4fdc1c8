#include "platform/files/outside_file.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/files/file_errors.h"

namespace platform {

namespace {

bool fail(Error* error, FileAction action, const QString& path, int code) {
  if (error) *error = fileError(action, path, code);
  return false;
}

}  // namespace

OutsideFile::~OutsideFile() { close(); }

OutsideFile::OutsideFile(OutsideFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      maxBytes_(other.maxBytes_),
      path_(std::move(other.path_)) {}

OutsideFile& OutsideFile::operator=(OutsideFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    maxBytes_ = other.maxBytes_;
    path_ = std::move(other.path_);
  }
  return *this;
}

namespace {

// What stands at a path (links followed) that is no regular file: EISDIR
// for a folder, ENXIO for a socket (what opening one says), ENODEV for a
// pipe or a device; 0 for a regular file.
int notRegularCode(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  if (S_ISDIR(mode)) return EISDIR;
  return S_ISSOCK(mode) ? ENXIO : ENODEV;
}

// Looks at path without opening it: 0 when it leads to a regular file (as
// far as a look can tell), else the code to refuse it with. Opening is what
// harms: a serial port raises its lines when opened, a tape rewinds when
// closed, a pipe's writer is let go.
int lookAt(const QByteArray& name) {
  struct stat info {};
  int rc;
  do {
    rc = ::stat(name.constData(), &info);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errno;
  return notRegularCode(info.st_mode);
}

// Opens name with flags (O_NONBLOCK, O_NOCTTY and O_CLOEXEC added) once a
// look finds a regular file there, and checks what was opened again: a pipe
// swapped in between the look and the open is refused all the same, having
// been opened only without blocking. The descriptor blocks again as usual.
int openRegular(const QByteArray& name, int flags, mode_t mode, qint64 maxBytes, qint64* size, int* code) {
  *code = 0;
  if (!(flags & O_EXCL)) {
    const int looked = lookAt(name);
    // Nothing there yet: a write that may create it goes on.
    if (looked != 0 && !(looked == ENOENT && (flags & O_CREAT))) {
      *code = looked;
      return -1;
    }
  }
  int fd;
  do {
    fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *code = errno;
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) *code = errno;
  else *code = notRegularCode(info.st_mode);
  if (*code == 0 && maxBytes >= 0 && info.st_size > maxBytes) *code = EFBIG;
  if (*code != 0) {
    ::close(fd);
    return -1;
  }
  *size = info.st_size;
  // A regular file: reads may block again as usual (libraries expect it).
  const int now = ::fcntl(fd, F_GETFL);
  if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::optional<OutsideFile> OutsideFile::open(const QString& path, Error* error, qint64 maxBytes) {
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty()) {
    fail(error, FileAction::Open, path, ENOENT);
    return std::nullopt;
  }
  OutsideFile file;
  int code = 0;
  file.fd_ = openRegular(name, O_RDONLY, 0, maxBytes, &file.size_, &code);
  if (file.fd_ < 0) {
    fail(error, FileAction::Open, path, code);
    return std::nullopt;
  }
  file.path_ = path;
  file.maxBytes_ = maxBytes;
  return file;
}

std::optional<OutsideFile> OutsideFile::openAt(int folderFd, const QString& name, Error* error, qint64 maxBytes,
                                               bool followLinks) {
  const QByteArray bytes = QFile::encodeName(name);
  int code = 0;
  struct stat info {};
  if (bytes.isEmpty() || bytes.contains('/')) code = ENOENT;
  else if (::fstatat(folderFd, bytes.constData(), &info, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) code = errno;
  else if (S_ISLNK(info.st_mode)) code = ELOOP;
  else code = notRegularCode(info.st_mode);
  int fd = -1;
  if (code == 0) {
    do {
      fd = ::openat(folderFd, bytes.constData(),
                    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) code = errno;
  }
  if (fd >= 0) {
    if (::fstat(fd, &info) != 0) code = errno;
    else code = notRegularCode(info.st_mode);
    if (code == 0 && maxBytes >= 0 && info.st_size > maxBytes) code = EFBIG;
    if (code != 0) ::close(std::exchange(fd, -1));
  }
  if (fd < 0) {
    fail(error, FileAction::Open, name, code);
    return std::nullopt;
  }
  const int now = ::fcntl(fd, F_GETFL);
  if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  OutsideFile file;
  file.fd_ = fd;
  file.size_ = info.st_size;
  file.maxBytes_ = maxBytes;
  file.path_ = name;
  return file;
}

std::optional<OutsideFile> OutsideFile::openForWriting(const QString& path, int flags, Error* error,
                                                       mode_t mode) {
  const QByteArray name = QFile::encodeName(path);
  const FileAction action = (flags & O_CREAT) ? FileAction::Create : FileAction::Write;
  if (name.isEmpty()) {
    fail(error, action, path, ENOENT);
    return std::nullopt;
  }
  // Truncated only once it is known to be a regular file.
  const bool truncate = flags & O_TRUNC;
  flags &= O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW;
  OutsideFile file;
  int code = 0;
  file.fd_ = openRegular(name, flags | O_RDWR, mode, kNoSizeBound, &file.size_, &code);
  if (file.fd_ >= 0 && truncate && ::ftruncate(file.fd_, 0) != 0) {
    code = errno;
    file.close();
  }
  if (file.fd_ < 0) {
    fail(error, action, path, code);
    return std::nullopt;
  }
  if (truncate) file.size_ = 0;
  file.path_ = path;
  return file;
}

std::unique_ptr<QFile> OutsideFile::toDevice(QIODevice::OpenMode mode) {
  if (fd_ < 0) return nullptr;
  auto device = std::make_unique<QFile>();
  if (!device->open(fd_, mode, QFileDevice::AutoCloseHandle)) return nullptr;
  fd_ = -1;  // the device closes it now
  return device;
}

std::unique_ptr<QFile> openOutsideDevice(const QString& path, Error* error, qint64 maxBytes) {
  std::optional<OutsideFile> file = OutsideFile::open(path, error, maxBytes);
  if (!file) return nullptr;
  std::unique_ptr<QFile> device = file->toDevice(QIODevice::ReadOnly);
  if (!device && error) *error = fileError(FileAction::Open, path, EBADF);
  return device;
}

int lookAtFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  return name.isEmpty() ? ENOENT : lookAt(name);
}

QString OutsideFile::procPath() const {
  return QStringLiteral("/proc/self/fd/%1").arg(fd_);
}

QByteArray OutsideFile::procPathBytes() const {
  return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd_);
}

std::optional<QByteArray> OutsideFile::readAll(Error* error) {
  if (fd_ < 0) {
    fail(error, FileAction::Read, path_, EBADF);
    return std::nullopt;
  }
  QByteArray data;
  if (size_ > 0 && size_ < (qint64(1) << 30)) data.reserve(qsizetype(size_));
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail(error, FileAction::Read, path_, errno);
      return std::nullopt;
    }
    if (n == 0) break;
    at += n;
    if (maxBytes_ >= 0 && at > maxBytes_) {
      fail(error, FileAction::Read, path_, EFBIG);
      return std::nullopt;
    }
    data.append(buffer, n);
  }
  return data;
}

int OutsideFile::release() { return std::exchange(fd_, -1); }

void OutsideFile::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::optional<QByteArray> readOutsideFile(const QString& path, qint64 maxBytes, Error* error) {
  std::optional<OutsideFile> file = OutsideFile::open(path, error, maxBytes);
  if (!file) return std::nullopt;
  return file->readAll(error);
}

bool isRegularFileAt(const QString& path) {
  struct stat info {};
  const QByteArray name = QFile::encodeName(path);
  return !name.isEmpty() && ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace platform
