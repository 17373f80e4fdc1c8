#include "platform/files/file_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/strings/localized_strings.h"

namespace platform {

QString fileErrorReason(int err) {
  const char* key = nullptr;
  switch (err) {
    case ENOSPC: key = "FileErrorNoSpace"; break;
    case EDQUOT: key = "FileErrorQuota"; break;
    case EFBIG: key = "FileErrorTooLarge"; break;
    case EROFS: key = "FileErrorReadOnly"; break;
    case EACCES:
    case EPERM: key = "FileErrorPermission"; break;
    case ENOENT: key = "FileErrorMissing"; break;
    case ENOTDIR: key = "FileErrorNotAFolder"; break;
    case EISDIR: key = "FileErrorIsAFolder"; break;
    case EEXIST: key = "FileErrorExists"; break;
    case ENAMETOOLONG: key = "FileErrorNameTooLong"; break;
    case EIO: key = "FileErrorInputOutput"; break;
    case EMFILE:
    case ENFILE: key = "FileErrorTooManyOpen"; break;
    case ELOOP: key = "FileErrorLinks"; break;
    case EBUSY: key = "FileErrorBusy"; break;
    // What an outside file that is no regular file is refused with (see
    // outside_file.h), and what opening a socket gives.
    case ENODEV:
    case ENXIO: key = "FileErrorNotAFile"; break;
    default: break;
  }
  if (key) return localizedString(QString::fromLatin1(key));
  // Anything else: the system's own words, which at least say what it was.
  return QString::fromLocal8Bit(std::strerror(err));
}

QString fileErrorText(FileAction action, const QString& path, int err, const QString& other) {
  const char* key = "FileErrorOpen";
  switch (action) {
    case FileAction::Open: key = "FileErrorOpen"; break;
    case FileAction::Read: key = "FileErrorRead"; break;
    case FileAction::Write: key = "FileErrorWrite"; break;
    case FileAction::Create: key = "FileErrorCreate"; break;
    case FileAction::MakeFolder: key = "FileErrorMakeFolder"; break;
    case FileAction::Copy: key = "FileErrorCopy"; break;
    case FileAction::Move: key = "FileErrorMove"; break;
    case FileAction::Remove: key = "FileErrorRemove"; break;
  }
  const QString shown = path.isEmpty() ? localizedString(QStringLiteral("FileErrorNoName")) : path;
  QStringList args{shown, fileErrorReason(err)};
  if (action == FileAction::Copy || action == FileAction::Move) args.insert(1, other);
  return localizedFormat(QString::fromLatin1(key), args);
}

Error fileError(FileAction action, const QString& path, int err, const QString& other) {
  return Error{QStringLiteral("file"), err, fileErrorText(action, path, err, other)};
}

bool makeFolders(const QString& path, Error* error) {
  if (path.isEmpty()) {
    if (error) *error = fileError(FileAction::MakeFolder, path, ENOENT);
    return false;
  }
  const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
  // From the top down, each missing folder made in turn: the first that
  // cannot be made tells why.
  QString made;
  for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    made += QLatin1Char('/') + part;
    const QByteArray bytes = QFile::encodeName(made);
    if (::mkdir(bytes.constData(), 0777) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // A file in the way of a folder: that part of the path is no folder.
    if (error) *error = fileError(FileAction::MakeFolder, absolute, err == EEXIST ? ENOTDIR : err);
    return false;
  }
  return true;
}

}  // namespace platform
