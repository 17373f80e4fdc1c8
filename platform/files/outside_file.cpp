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

std::optional<OutsideFile> OutsideFile::open(const QString& path, Error* error, qint64 maxBytes) {
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty()) {
    fail(error, FileAction::Open, path, ENOENT);
    return std::nullopt;
  }
  // O_NONBLOCK: a named pipe opens at once instead of waiting for a writer.
  // O_NOCTTY: a terminal never becomes ours. Nothing is read before the
  // check below.
  int fd;
  do {
    fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail(error, FileAction::Open, path, errno);
    return std::nullopt;
  }
  OutsideFile file;
  file.fd_ = fd;
  file.path_ = path;
  file.maxBytes_ = maxBytes;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    fail(error, FileAction::Open, path, errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    fail(error, FileAction::Open, path, ENODEV);
    return std::nullopt;
  }
  if (maxBytes >= 0 && info.st_size > maxBytes) {
    fail(error, FileAction::Open, path, EFBIG);
    return std::nullopt;
  }
  file.size_ = info.st_size;
  // A regular file: reads may block again as usual (libraries expect it).
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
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
