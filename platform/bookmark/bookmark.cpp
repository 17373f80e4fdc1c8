/*
 * Makes and reads bookmark data: a CBOR map whose magic key holds the format version, beside the
 * absolute path and the device and inode that stat reports. createBookmark stats the file and
 * encodes these fields. resolveBookmark bounds the input's size, parses it whole, and checks the
 * version and that the path is absolute. It then stats the path again and compares device and
 * inode to tell whether the bookmark is stale.
 */
#include "platform/bookmark/bookmark.h"

#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace platform {
namespace {

// The magic string is a map key and the version is its value, so data with another version is
// refused on reading.
const QString kMagic = QStringLiteral("vimmerly-bookmark");
constexpr qint64 kVersion = 1;
// Larger input is refused before any parsing.
constexpr qsizetype kMaxBookmarkSize = 64 * 1024;

// Answers false on any stat failure and leaves the outputs as they were; stat follows symbolic
// links, so the ids are those of the link's target.
bool statPath(const QString& path, qint64* device, qint64* inode) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  *device = static_cast<qint64>(st.st_dev);
  *inode = static_cast<qint64>(st.st_ino);
  return true;
}

}  // namespace

QByteArray createBookmark(const QString& path, Error* error) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  qint64 device = 0, inode = 0;
  if (path.isEmpty() || !statPath(absolute, &device, &inode)) {
    setError(error, QStringLiteral("bookmark"), ENOENT,
             QStringLiteral("cannot make bookmark: no file at %1").arg(path));
    return {};
  }
  QCborMap map;
  map.insert(kMagic, kVersion);
  map.insert(QStringLiteral("path"), absolute);
  map.insert(QStringLiteral("device"), device);
  map.insert(QStringLiteral("inode"), inode);
  return map.toCborValue().toCbor();
}

QString resolveBookmark(const QByteArray& data, bool* isStale, Error* error) {
  if (isStale) *isStale = false;
  if (data.isEmpty() || data.size() > kMaxBookmarkSize) {
    setError(error, QStringLiteral("bookmark"), EINVAL, QStringLiteral("not bookmark data"));
    return {};
  }
  QCborParserError parseError;
  const QCborValue value = QCborValue::fromCbor(data, &parseError);
  // Qt 6.4 crashes on lookups in a map that failed to parse part-way (found
  // by fuzzing the records that carry bookmarks), so nothing is looked up
  // before the parse is known to be whole.
  if (parseError.error != QCborError::NoError || !value.isMap()) {
    setError(error, QStringLiteral("bookmark"), EINVAL, QStringLiteral("not bookmark data"));
    return {};
  }
  const QCborMap map = value.toMap();
  const QString path = map.value(QStringLiteral("path")).toString();
  // toInteger(-1) gives -1 for a missing or non-integer entry, which never equals the version;
  // relative paths are refused too.
  if (map.value(kMagic).toInteger(-1) != kVersion || path.isEmpty() || !path.startsWith('/')) {
    setError(error, QStringLiteral("bookmark"), EINVAL, QStringLiteral("not bookmark data"));
    return {};
  }
  qint64 device = 0, inode = 0;
  if (!statPath(path, &device, &inode)) {
    setError(error, QStringLiteral("bookmark"), ENOENT,
             QStringLiteral("bookmarked file is gone: %1").arg(path));
    return {};
  }
  // A bookmark lacking the device or inode entry reads them as 0, so it is stale unless stat also
  // gives 0.
  if (isStale)
    *isStale = device != map.value(QStringLiteral("device")).toInteger() ||
               inode != map.value(QStringLiteral("inode")).toInteger();
  return path;
}

}  // namespace platform
