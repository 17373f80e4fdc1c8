#include "platform/ipc/partial_movie.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log/log.h"

namespace platform::ipc {
namespace {

constexpr int kIdLength = 12;

// The abstract address of an ID: no file anywhere, and gone with the process.
// Binding it claims the ID; a bind refused with EADDRINUSE means a living
// process holds it.
int bindClaim(const QString& id, int* bindErrno) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *bindErrno = errno;
    return -1;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QByteArrayLiteral("vimmerly-partial-movie-") + id.toLatin1();
  // sun_path[0] stays 0: the abstract namespace.
  std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
  const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    *bindErrno = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

QString freshId() { return QUuid::createUuid().toString(QUuid::Id128).left(kIdLength); }

}  // namespace

PartialMovieClaim::PartialMovieClaim() {
  // A clash of 48 random bits with a living run is next to impossible; a
  // few tries cover it all the same.
  for (int attempt = 0; attempt < 8; ++attempt) {
    id_ = freshId();
    int bindErrno = 0;
    fd_ = bindClaim(id_, &bindErrno);
    if (fd_ >= 0) return;
    if (bindErrno != EADDRINUSE) {
      QVS_LOG(QStringLiteral("cannot claim the partial movie %1: %2")
                  .arg(id_, QString::fromLocal8Bit(std::strerror(bindErrno))));
      return;
    }
  }
}

PartialMovieClaim::~PartialMovieClaim() {
  if (fd_ >= 0) ::close(fd_);
}

QString partialMovieFileName(const QString& movieFileName, const QString& id) {
  return QStringLiteral(".%1.%2.partial").arg(movieFileName, id);
}

QString partialMovieID(const QString& fileName) {
  static const QRegularExpression shape(QStringLiteral("^\\..+\\.([0-9a-f]{%1})\\.partial$").arg(kIdLength),
                                        QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = shape.match(fileName);
  return match.hasMatch() ? match.captured(1) : QString();
}

bool isPartialMovieClaimed(const QString& id) {
  int bindErrno = 0;
  const int fd = bindClaim(id, &bindErrno);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  // Anything but "in use" (no sockets at all) cannot tell: the file is kept.
  return true;
}

QStringList removeAbandonedPartialMovies(const QString& folder) {
  QStringList removed;
  if (folder.isEmpty()) return removed;
  const QDir dir(folder);
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QString& name : names) {
    const QString id = partialMovieID(name);
    if (id.isEmpty()) continue;
    const QString path = dir.filePath(name);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (isPartialMovieClaimed(id)) continue;
    if (::unlink(QFile::encodeName(path).constData()) == 0) {
      QVS_LOG(QStringLiteral("removed the partial movie %1 left by a run that ended").arg(path));
      removed << name;
    } else if (errno != ENOENT) {
      QVS_LOG(QStringLiteral("cannot remove the partial movie %1: %2")
                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
  }
  return removed;
}

}  // namespace platform::ipc
