/*
 * Finds or makes a per-user folder, first under $XDG_RUNTIME_DIR when that is a folder, else under
 * the system temporary folder with the user id in its name. A folder is accepted only when lstat
 * shows a directory owned by this user, and any group or other permission bits are removed first.
 * Subfolders are then made inside it, named with the caller's prefix and a random UUID.
 */
#include "platform/files/private_temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Makes the folder if needed and checks that it is ours and closed to others.
bool ensurePrivateFolder(const QString& path) {
  const QByteArray p = QFile::encodeName(path);
  // EEXIST is accepted so that an existing folder is checked below rather than refused. lstat, not
  // stat, is used so that a link placed at the path fails the directory test.
  if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(p.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0) return false;
  return true;
}

}  // namespace

QString privateTemporaryDirectory(Error* error) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
    const QString path = runtime + QStringLiteral("/vimmerly");
    if (ensurePrivateFolder(path)) return path;
  }
  const QString fallback = QDir::tempPath() + QStringLiteral("/vimmerly-%1").arg(::getuid());
  if (ensurePrivateFolder(fallback)) return fallback;
  setError(error, QStringLiteral("files"), EACCES,
           QStringLiteral("no private temporary folder: %1 is not ours").arg(fallback));
  return {};
}

QString makePrivateTemporarySubfolder(const QString& prefix, Error* error) {
  const QString base = privateTemporaryDirectory(error);
  if (base.isEmpty()) return {};
  const QString path =
      base + QStringLiteral("/%1-%2").arg(prefix, QUuid::createUuid().toString(QUuid::WithoutBraces));
  if (!QDir().mkpath(path)) {
    setError(error, QStringLiteral("files"), EIO, QStringLiteral("cannot create %1").arg(path));
    return {};
  }
  return path;
}

}  // namespace platform
