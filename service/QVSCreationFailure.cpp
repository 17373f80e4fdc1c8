#include "service/QVSCreationFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "model/QVSAudioWaveImage.h"
#include "platform/log/log.h"
#include "platform/media/audio_asset.h"
#include "platform/strings/localized_strings.h"

namespace {

// The system's error number behind an error of the file layer or of the
// media layer (an AVERROR made of an errno); 0 for any other.
int systemError(const platform::Error& error) {
  if (error.domain == QLatin1String("media")) return error.code < 0 && error.code > -4096 ? -error.code : 0;
  if (error.domain == QLatin1String("file") || error.domain == QLatin1String("files")) return error.code;
  return 0;
}

QString songTitle(const QString& path) {
  const media::AudioAssetPtr asset = media::AudioAsset::open(path, false);
  return asset ? QVSAudioWaveImage::audioTrackTitle(asset) : QFileInfo(path).completeBaseName();
}

platform::Error inWords(const platform::Error& error, const char* key, const QString& name) {
  return platform::Error{error.domain, error.code, platform::localizedFormat(QString::fromLatin1(key), {name})};
}

// The folder's failure for a system error, or none.
// namesRunFile: the error names a file the run made in the movie's folder
// or in its temporary folder.
std::optional<platform::Error> folderFailure(const platform::Error& error, int err, const QString& folder,
                                             bool namesRunFile) {
  const QString shown = QDir::toNativeSeparators(folder);
  switch (err) {
    case ENOSPC:
    case EDQUOT: return inWords(error, "CreateFailureDiskFull", shown);
    case EROFS:
    case EACCES:
    case EPERM: return inWords(error, "CreateFailureFolderNotWritable", shown);
    case ENOENT:
    case ENOTDIR:
      if (QFileInfo(folder).isFile()) return inWords(error, "CreateFailureFolderIsAFile", shown);
      if (!QFileInfo(folder).isDir()) return inWords(error, "CreateFailureFolderGone", shown);
      // A folder is there by that name, but a file the run made in it is
      // not: the folder was replaced (by another folder, or a link to one)
      // or emptied while the movie was made.
      if (namesRunFile) return inWords(error, "CreateFailureFolderChanged", shown);
      break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace

platform::Error QVSCreationFailure(const platform::Error& error, const QString& movieFolder,
                                   const QList<QVSSoundtrackPtr>& soundtracks, const QString& temporaryFolder) {
  const int err = systemError(error);
  bool namesRunFile = false;
  for (const QString& folder : {movieFolder, temporaryFolder})
    if (!folder.isEmpty() && error.message.contains(QDir::cleanPath(folder) + QLatin1Char('/'))) namesRunFile = true;
  std::optional<platform::Error> told;
  if (err == ENOSPC || err == EDQUOT) told = folderFailure(error, err, movieFolder, namesRunFile);
  // A failure that names a song's own file is the song's: it is read, never written.
  for (const QVSSoundtrackPtr& soundtrack : soundtracks) {
    if (told || !soundtrack) break;
    const QString path = soundtrack->soundtrackURL();
    if (path.isEmpty() || !error.message.contains(path)) continue;
    told = inWords(error, err == ENOENT || !QFileInfo::exists(path) ? "CreateFailureSongGone" : "CreateFailureSongUnreadable",
                   songTitle(path));
  }
  if (!told && err) told = folderFailure(error, err, movieFolder, namesRunFile);
  if (!told) return error;
  QVS_LOG(QStringLiteral("%1 (told as: %2)").arg(error.text(), told->text()));
  return *told;
}

bool QVSCheckMovieFolder(const QString& movieFolder, platform::Error* error) {
  const QByteArray name = QFile::encodeName(movieFolder);
  int err = 0;
  // A file without a name: it never shows in the folder, and goes with its
  // descriptor. File systems without such files get a hidden named one.
  const int fd = ::open(name.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  err = errno;
  if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
    QTemporaryFile probe(QDir(movieFolder).filePath(QStringLiteral(".vimmerly-probe-XXXXXX")));
    if (probe.open()) return true;
    err = QFileInfo(movieFolder).isDir() ? (QFileInfo(movieFolder).isWritable() ? EIO : EACCES) : ENOENT;
  }
  if (error)
    *error = platform::Error{QStringLiteral("file"), err,
                             QStringLiteral("open: %1 (%2)").arg(QString::fromLocal8Bit(std::strerror(err)), movieFolder)};
  return false;
}
