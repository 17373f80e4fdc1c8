#include "platform/files/open_folder.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/files/file_errors.h"
#include "platform/files/file_names.h"

namespace platform {

namespace {

bool isOneName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
         name != QLatin1String("..");
}

// Folders below a tree's top a removal enters at most: a deeper tree (or a
// loop of bind mounts) keeps what lies below.
constexpr int kMaxRemovalDepth = 512;

// The entry names of the folder fd, as bytes; its listing closed again.
QList<QByteArray> entryNamesOf(int fd) {
  QList<QByteArray> names;
  const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return names;
  DIR* listing = ::fdopendir(listFd);
  if (!listing) {
    ::close(listFd);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..") names << name;
  }
  ::closedir(listing);
  return names;
}

bool removeEntryIn(int fd, const QByteArray& name, int depth);

// Removes everything in the folder fd; true when all of it went. The
// listing is closed before a folder in it is entered: a removal holds one
// descriptor per level, whatever the folders hold.
bool removeAllIn(int fd, int depth) {
  bool all = true;
  for (const QByteArray& name : entryNamesOf(fd)) all = removeEntryIn(fd, name, depth) && all;
  return all;
}

// Removes the entry name of the folder fd: a file or a link as itself, a
// folder with all it holds, entered without following a link (one put in
// its place meanwhile is removed as the link).
bool removeEntryIn(int fd, const QByteArray& name, int depth) {
  struct stat info {};
  if (::fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(info.st_mode)) {
    if (depth >= kMaxRemovalDepth) return false;
    const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) {
      const bool emptied = removeAllIn(child, depth + 1);
      ::close(child);
      if (!emptied) return false;
      return ::unlinkat(fd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    }
    if (errno != ELOOP && errno != ENOTDIR) return errno == ENOENT;
  }
  return ::unlinkat(fd, name.constData(), 0) == 0 || errno == ENOENT;
}

}  // namespace

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::optional<OpenFolder> OpenFolder::open(const QString& path, Error* error) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = name.isEmpty() ? -1 : ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = fileError(FileAction::Open, path, name.isEmpty() ? ENOENT : errno);
    return std::nullopt;
  }
  return OpenFolder(fd);
}

std::optional<OpenFolder> OpenFolder::child(const QString& name, Error* error) const {
  if (fd_ < 0 || !isOneName(name)) {
    if (error) *error = fileError(FileAction::Open, name, EINVAL);
    return std::nullopt;
  }
  const int fd = ::openat(fd_, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = fileError(FileAction::Open, currentPath() + QLatin1Char('/') + name, errno);
    return std::nullopt;
  }
  return OpenFolder(fd);
}

std::optional<OpenFolder> OpenFolder::makeChild(const QString& name, bool* made, Error* error) const {
  if (made) *made = false;
  if (fd_ < 0 || !isOneName(name)) {
    if (error) *error = fileError(FileAction::MakeFolder, name, EINVAL);
    return std::nullopt;
  }
  if (::mkdirat(fd_, QFile::encodeName(name).constData(), 0777) == 0) {
    if (made) *made = true;
  } else if (errno != EEXIST) {
    if (error) *error = fileError(FileAction::MakeFolder, currentPath() + QLatin1Char('/') + name, errno);
    return std::nullopt;
  }
  return child(name, error);
}

bool OpenFolder::has(const QString& name) const {
  struct stat info {};
  return fd_ >= 0 && isOneName(name) &&
         ::fstatat(fd_, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

OpenFolder::Kind OpenFolder::kindOf(const QString& name) const {
  struct stat info {};
  if (fd_ < 0 || !isOneName(name) || ::fstatat(fd_, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return Kind::None;
  if (S_ISLNK(info.st_mode)) return Kind::Link;
  return S_ISDIR(info.st_mode) ? Kind::Folder : Kind::File;
}

QStringList OpenFolder::entries() const {
  QStringList names;
  // A listing of its own (the descriptor's reading position is shared).
  const int fd = fd_ < 0 ? -1 : ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
  }
  ::closedir(listing);
  names.sort();
  return names;
}

QString OpenFolder::entryNamedAlike(const QString& name) const {
  if (!isOneName(name)) return {};
  if (has(name)) return name;
  const QString wanted = comparableFileName(name);
  QString found;
  for (const QString& entry : entries()) {
    if (comparableFileName(entry) != wanted) continue;
    if (!found.isEmpty()) return {};  // which of them is meant cannot be told
    found = entry;
  }
  return found;
}

bool OpenFolder::remove(const QString& name, bool folder) const {
  if (fd_ < 0 || !isOneName(name)) return false;
  return ::unlinkat(fd_, QFile::encodeName(name).constData(), folder ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT;
}

bool OpenFolder::removeTree(const QString& name) const {
  if (fd_ < 0 || !isOneName(name)) return false;
  return removeEntryIn(fd_, QFile::encodeName(name), 0);
}

bool OpenFolder::removeContents() const { return fd_ >= 0 && removeAllIn(fd_, 0); }

QString OpenFolder::currentPath() const {
  if (fd_ < 0) return {};
  char buffer[4096];
  const QByteArray link = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd_);
  const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  const QString path = QFile::decodeName(QByteArray(buffer, n));
  // A folder that was removed reads as "… (deleted)".
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || info.st_nlink == 0) return {};
  return path;
}

bool OpenFolder::isAt(const QString& path) const {
  struct stat mine {}, there {};
  return fd_ >= 0 && ::fstat(fd_, &mine) == 0 && ::stat(QFile::encodeName(path).constData(), &there) == 0 &&
         mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

}  // namespace platform
