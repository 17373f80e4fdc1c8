#include "platform/defaults/own_file.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>

#include "platform/files/move_file.h"
#include "platform/files/outside_file.h"
#include "platform/log/log.h"

namespace platform {
namespace {

// What OutsideFile says of a path that leads to no regular file: ENODEV (a
// pipe, a device), ENXIO (a socket, or a device with nothing behind it),
// EISDIR (a folder).
bool isNoRegularFile(const Error& error) {
  return error.code == ENODEV || error.code == ENXIO || error.code == EISDIR;
}

// Renames path to "NAME.set-aside-STAMP" (with a number after it should
// that name be taken), never over anything.
bool setAside(const QString& path, const Error& why) {
  const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  for (int n = 0; n < 100; ++n) {
    const QString aside = path + QStringLiteral(".set-aside-") + stamp +
                          (n ? QStringLiteral("-%1").arg(n) : QString());
    Error error;
    if (moveFileWithoutReplacing(path, aside, &error)) {
      QVS_LOG(QStringLiteral("%1 set aside as %2; defaults are used instead").arg(why.text(), aside));
      return true;
    }
    if (error.code != EEXIST) {
      QVS_LOG(QStringLiteral("%1, and it cannot be set aside: %2").arg(why.text(), error.text()));
      return false;
    }
  }
  return false;
}

}  // namespace

std::optional<QByteArray> readOwnFile(const QString& path, qint64 maxBytes, Error* error) {
  Error failure;
  std::optional<QByteArray> bytes = readOutsideFile(path, maxBytes, &failure);
  if (!bytes && isNoRegularFile(failure)) setAside(path, failure);
  if (!bytes && error) *error = failure;
  return bytes;
}

bool setAsideUnlessRegularFile(const QString& path) {
  Error failure;
  if (OutsideFile::open(path, &failure) || !isNoRegularFile(failure)) return true;
  return setAside(path, failure);
}

}  // namespace platform
