// Trimming and M4A conversion of audio assets, and the accepted audio types.
// The FFmpeg work is platform/media's; this file chooses names and folders
// and reports the way the editor and the rendering service expect.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "model/QVSAudioWaveImage.h"
#include "model/QVSAudioWaveImage_p.h"
#include "platform/files/open_folder.h"
#include "platform/files/private_temp_dir.h"
#include "platform/log/log.h"
#include "platform/media/audio_export.h"
#include "platform/types/type_identifier.h"

namespace {

using qvsaudiowave::Delivery;

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the reference
// date of the numbers in trimmed file names.
constexpr qint64 kReferenceDateOffset = 978307200;

// Trimmed files this process made in the private temporary folder. They are
// scratch copies for the editor, removed on request and when the process ends.
class TrimmedFiles {
 public:
  ~TrimmedFiles() { removeAll(); }
  void add(const QString& path) {
    QMutexLocker lock(&mutex_);
    paths_.append(path);
  }
  void removeAll() {
    QMutexLocker lock(&mutex_);
    for (const QString& p : std::as_const(paths_)) QFile::remove(p);
    paths_.clear();
  }

 private:
  QMutex mutex_;
  QStringList paths_;
};

TrimmedFiles& trimmedFiles() {
  static TrimmedFiles files;
  return files;
}

platform::Error fileError(int code, const QString& message) {
  return platform::Error{QStringLiteral("files"), code, message};
}

// The folder for trimmed files: the private temporary folder, else
// "AVAsset+QVSAudioWaveImage" in the user's data folder.
QString trimFolder(platform::Error* error) {
  const QString temp = platform::privateTemporaryDirectory();
  if (!temp.isEmpty()) return temp;
  const QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (support.isEmpty()) return {};
  const QString folder = support + QStringLiteral("/AVAsset+QVSAudioWaveImage");
  if (!QDir().mkpath(folder)) {
    *error = fileError(EIO, QStringLiteral("cannot create %1").arg(folder));
    return {};
  }
  return folder;
}

// Claims "trimmed_<seconds>.m4a", or "-2", "-3", ... after the number when
// that name is taken, by creating the file exclusively: two trims in the same
// second, in this process or another, never share a name.
QString claimTrimmedName(const QString& folder, platform::Error* error) {
  const qint64 seconds = QDateTime::currentSecsSinceEpoch() - kReferenceDateOffset;
  platform::Error openError;
  const std::optional<platform::OpenFolder> held = platform::OpenFolder::open(folder, &openError);
  if (!held) {
    *error = openError;
    return {};
  }
  for (int n = 1; n < 10000; ++n) {
    const QString name = n == 1 ? QStringLiteral("trimmed_%1.m4a").arg(seconds)
                                : QStringLiteral("trimmed_%1-%2.m4a").arg(seconds).arg(n);
    const QString path = folder + QLatin1Char('/') + name;
    // Made in the folder held open, never through a link at the name.
    const int fd = ::openat(held->fd(), QFile::encodeName(name).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    const int code = errno;
    if (code == EEXIST) continue;
    *error = fileError(code, QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
    return {};
  }
  *error = fileError(EEXIST, QStringLiteral("no free trimmed file name in %1").arg(folder));
  return {};
}

// Copies the packets when the codec fits an M4A file, else encodes AAC.
bool writeTrim(const QString& source, const QString& output, const media::TimeRange& range,
               platform::Error* error) {
  if (media::canCopyToM4A(source)) return media::copyRangeToM4A(source, output, range, error);
  return media::convertToM4A(source, output, range, error);
}

// The trim itself, on a pool thread. Answers the new file's path, or empty.
QString trim(const QString& source, const media::TimeRange& range, const QString& outputURL,
             platform::Error* error) {
  if (!outputURL.isEmpty()) return writeTrim(source, outputURL, range, error) ? outputURL : QString();

  const QString folder = trimFolder(error);
  if (folder.isEmpty()) return {};
  const QString claimed = claimTrimmedName(folder, error);
  if (claimed.isEmpty()) return {};
  // Written aside and renamed over the claimed (empty) file, so the name
  // never shows a half-written file.
  const QString part = folder + QStringLiteral("/.trimmed-%1.part").arg(QUuid::createUuid().toString(QUuid::Id128));
  if (!writeTrim(source, part, range, error)) {
    QFile::remove(claimed);
    return {};
  }
  if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(claimed).constData()) != 0) {
    *error = fileError(errno, QStringLiteral("cannot rename %1 to %2").arg(part, claimed));
    QFile::remove(part);
    QFile::remove(claimed);
    return {};
  }
  trimmedFiles().add(claimed);
  return claimed;
}

}  // namespace

void QVSAudioWaveImage::trimAssetAsynchronouslyWithTimeRange(const media::AudioAssetPtr& asset,
                                                             const media::TimeRange& range,
                                                             const QString& outputURL, QObject* context,
                                                             TrimCompletion completionHandler) {
  if (!completionHandler) return;
  const Delivery to(context);
  if (!asset || !range.isValid() || range.isIndefinite() || range.isEmpty()) {
    to.post([completionHandler] { completionHandler(nullptr, {}); });
    return;
  }
  (void)QtConcurrent::run([asset, range, outputURL, to, completionHandler] {
    platform::Error error;
    const QString path = trim(asset->path(), range, outputURL, &error);
    media::AudioAssetPtr trimmed;
    if (!error.isSet() && !path.isEmpty() && QFileInfo::exists(path))
      trimmed = media::AudioAsset::open(path, true, &error);
    to.post([completionHandler, trimmed, error] {
      completionHandler(error.isSet() ? nullptr : trimmed, error);
    });
  });
}

void QVSAudioWaveImage::removeTrimmedFiles() { trimmedFiles().removeAll(); }

const QStringList& QVSAudioWaveImage::supportedAudioTypes() {
  namespace t = platform::types;
  static const QStringList types{t::kMP3,       t::kMPEG4Audio,       t::kAIFFAudio,
                                 t::kAIFCAudio, t::kCoreAudioFormat, t::kWaveformAudio};
  return types;
}

QString QVSAudioWaveImage::synchronouslyConvertedAssetToM4AAtTempURL(const media::AudioAssetPtr& asset,
                                                                     const QString& folderURL,
                                                                     const media::TimeRange& range,
                                                                     platform::Error* error,
                                                                     const std::atomic<bool>* cancel) {
  if (!asset) return {};
  platform::Error local;
  QString base = folderURL;
  if (base.isEmpty()) base = platform::privateTemporaryDirectory(&local);
  if (base.isEmpty()) {
    if (error) *error = local;
    return {};
  }
  // The new folder keeps conversions of files with the same name apart.
  const QString folder = base + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const bool made = QDir().mkpath(folder);
  if (!made) {
    local = fileError(EIO, QStringLiteral("cannot create %1").arg(folder));
    if (error) *error = local;
    if (!QFileInfo(folder).isDir()) return {};
  }
  const QString output =
      folder + QLatin1Char('/') + QFileInfo(asset->path()).completeBaseName() + QStringLiteral(".m4a");
  const media::TimeRange wanted = range.meansWholeFile() ? media::TimeRange::invalid() : range;
  platform::Error conversion;
  const bool ok = media::convertToM4A(asset->path(), output, wanted, &conversion, cancel);
  if (error) *error = ok ? platform::Error{} : conversion;
  if (!ok) {
    // Only our own folder, and only when empty: the writer already removed
    // its file.
    if (made) QDir().rmdir(folder);
    return {};
  }
  return QFileInfo::exists(output) ? output : QString();
}

void QVSAudioWaveImage::audioAssetConvertedToM4AAtTempURL(const media::AudioAssetPtr& asset,
                                                          const QString& folderURL, const media::TimeRange& range,
                                                          ConversionCompletion completionHandler) {
  if (!completionHandler) return;
  if (!asset) {
    completionHandler(QString(), {});
    return;
  }
  (void)QtConcurrent::run([asset, folderURL, range, completionHandler] {
    platform::Error error;
    const QString url = synchronouslyConvertedAssetToM4AAtTempURL(asset, folderURL, range, &error);
    completionHandler(url, error);
  });
}

void QVSAudioWaveImage::audioAssetAtURL(const QString& sourceURL, const QString& folderURL,
                                        const media::TimeRange& range, ConversionCompletion completionHandler) {
  if (!completionHandler) return;
  if (sourceURL.isEmpty()) {
    completionHandler(QString(), {});
    return;
  }
  (void)QtConcurrent::run([sourceURL, folderURL, range, completionHandler] {
    platform::Error error;
    const media::AudioAssetPtr asset = media::AudioAsset::open(sourceURL, true, &error);
    if (!asset) {
      completionHandler(QString(), error);
      return;
    }
    const QString url = synchronouslyConvertedAssetToM4AAtTempURL(asset, folderURL, range, &error);
    completionHandler(url, error);
  });
}
