#include "model/QVSSoundtrack.h"

#include <QCache>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <cmath>

#include "model/QVSRecordCoding.h"
#include "model/QVSTalloryCommons.h"
#include "platform/archive/keyed_archive.h"
#include "platform/bookmark/bookmark.h"
#include "platform/files/outside_file.h"
#include "platform/log/log.h"

using platform::ArchiveDictionary;
using platform::ArchiveObject;
using platform::ArchiveValue;

namespace {

// Whole-file lengths by original path, for the life of the process: the
// length of a file is measured once per path. Locked, since the rendering
// service and the application's background work may ask from any thread.
class DurationCache {
 public:
  std::optional<double> find(const QString& path) {
    QMutexLocker lock(&mutex_);
    const auto it = seconds_.constFind(path);
    return it == seconds_.cend() ? std::nullopt : std::optional<double>(*it);
  }
  void store(const QString& path, double seconds) {
    QMutexLocker lock(&mutex_);
    seconds_.insert(path, seconds);
  }

 private:
  QMutex mutex_;
  QHash<QString, double> seconds_;
};

DurationCache& durationCache() {
  static DurationCache cache;
  return cache;
}

// Assets by the file's URL text. The most recent ones are held here; beyond
// that an asset stays shared as long as anybody still holds it, so callers
// that keep an asset always get that same object back, and memory is not
// held for files nobody uses any more.
class AssetCache {
 public:
  std::shared_ptr<media::AudioAsset> asset(const QString& path) {
    const QString key = QVSFileURLText(path);
    if (auto hit = find(key)) return hit;
    // Opened outside the lock: a precise duration may scan the whole file.
    platform::Error error;
    std::shared_ptr<media::AudioAsset> opened = media::AudioAsset::open(path, true, &error);
    if (!opened) {
      QVS_LOG(QStringLiteral("%1: %2").arg(path, error.text()));
      return nullptr;
    }
    QMutexLocker lock(&mutex_);
    if (auto raced = findLocked(key)) return raced;  // another thread was quicker
    keep(key, opened);
    return opened;
  }

 private:
  struct Held {
    std::shared_ptr<media::AudioAsset> asset;
  };
  static constexpr int kHeldAssets = 16;

  std::shared_ptr<media::AudioAsset> find(const QString& key) {
    QMutexLocker lock(&mutex_);
    return findLocked(key);
  }
  std::shared_ptr<media::AudioAsset> findLocked(const QString& key) {
    if (Held* held = recent_.object(key)) return held->asset;
    if (auto alive = shared_.value(key).lock()) {
      recent_.insert(key, new Held{alive});
      return alive;
    }
    return nullptr;
  }
  void keep(const QString& key, const std::shared_ptr<media::AudioAsset>& asset) {
    recent_.insert(key, new Held{asset});
    shared_.insert(key, asset);
    if (shared_.size() > 4 * kHeldAssets) {
      for (auto it = shared_.begin(); it != shared_.end();)
        it = it->expired() ? shared_.erase(it) : std::next(it);
    }
  }

  QMutex mutex_;
  QCache<QString, Held> recent_{kHeldAssets};
  QHash<QString, std::weak_ptr<media::AudioAsset>> shared_;
};

AssetCache& assetCache() {
  static AssetCache cache;
  return cache;
}

// Files whose length could not be measured, by path, with the size and time
// they had then: such a file is unreadable until it changes (a copy that is
// still being written is measured again once it has grown).
class UnreadableFiles {
 public:
  void store(const QString& path) {
    const Mark mark = markOf(path);
    QMutexLocker lock(&mutex_);
    marks_.insert(path, mark);
  }
  void forget(const QString& path) {
    QMutexLocker lock(&mutex_);
    marks_.remove(path);
  }
  bool contains(const QString& path) {
    const Mark mark = markOf(path);
    QMutexLocker lock(&mutex_);
    const auto it = marks_.constFind(path);
    return it != marks_.cend() && *it == mark;
  }

 private:
  using Mark = std::pair<qint64, qint64>;
  static Mark markOf(const QString& path) {
    const QFileInfo info(path);
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
  }
  QMutex mutex_;
  QHash<QString, Mark> marks_;
};

UnreadableFiles& unreadableFiles() {
  static UnreadableFiles files;
  return files;
}

// The MeasuredLengthsOnly in force on this thread, innermost first.
thread_local QVSSoundtrack::MeasuredLengthsOnly* tMeasuredLengthsOnly = nullptr;

// Measurements under way, by file, with the requests waiting for each.
struct MeasureRequest {
  std::atomic<int> remaining{0};
  QPointer<QObject> context;
  std::function<void()> done;
};

class Measurements {
 public:
  // True when path is measured by a new task that the caller starts.
  bool join(const QString& path, const std::shared_ptr<MeasureRequest>& request) {
    QMutexLocker lock(&mutex_);
    auto it = waiting_.find(path);
    if (it != waiting_.end()) {
      it->append(request);
      return false;
    }
    waiting_.insert(path, {request});
    return true;
  }
  void finished(const QString& path) {
    QList<std::shared_ptr<MeasureRequest>> requests;
    {
      QMutexLocker lock(&mutex_);
      requests = waiting_.take(path);
    }
    for (const auto& request : requests) {
      if (--request->remaining != 0) continue;
      QCoreApplication* app = QCoreApplication::instance();
      if (!app) continue;
      // The context lives on the main thread: it is looked at there.
      QMetaObject::invokeMethod(app, [request] {
        if (request->context) request->done();
      }, Qt::QueuedConnection);
    }
  }

 private:
  QMutex mutex_;
  QHash<QString, QList<std::shared_ptr<MeasureRequest>>> waiting_;
};

Measurements& measurements() {
  static Measurements m;
  return m;
}

}  // namespace

QVSSoundtrack::MeasuredLengthsOnly::MeasuredLengthsOnly() : outer_(tMeasuredLengthsOnly) {
  tMeasuredLengthsOnly = this;
}

QVSSoundtrack::MeasuredLengthsOnly::~MeasuredLengthsOnly() {
  tMeasuredLengthsOnly = outer_;
  if (outer_ && missed_) outer_->missed_ = true;
}

std::shared_ptr<QVSSoundtrack> QVSSoundtrack::soundtrackWithURL(const QString& path,
                                                                const QVSSoundtrackSelection& selection) {
  // An import's copy is this process's own until the project is saved.
  QVSTalloryCommons::claimTemporaryFile(path);
  std::shared_ptr<QVSSoundtrack> soundtrack(new QVSSoundtrack);
  soundtrack->soundtrackURL_ = path;
  soundtrack->originalPath_ = path;
  soundtrack->selection_ = selection;
  return soundtrack;
}

QString QVSSoundtrack::soundtrackURL() const {
  QMutexLocker lock(&mutex_);
  return soundtrackURL_;
}
void QVSSoundtrack::setSoundtrackURL(const QString& path) {
  QVSTalloryCommons::claimTemporaryFile(path);
  QMutexLocker lock(&mutex_);
  soundtrackURL_ = path;
}
QString QVSSoundtrack::originalPath() const {
  QMutexLocker lock(&mutex_);
  return originalPath_;
}
void QVSSoundtrack::setOriginalPath(const QString& path) {
  QMutexLocker lock(&mutex_);
  originalPath_ = path;
}
QVSSoundtrackSelection QVSSoundtrack::selection() const {
  QMutexLocker lock(&mutex_);
  return selection_;
}
void QVSSoundtrack::setSelection(const QVSSoundtrackSelection& selection) {
  QMutexLocker lock(&mutex_);
  selection_ = selection;
}

double QVSSoundtrack::duration() const {
  if (MeasuredLengthsOnly* only = tMeasuredLengthsOnly) {
    const std::optional<double> known = knownDuration();
    if (known) return *known;
    only->missed_ = true;
    return std::nan("");
  }
  const QString path = soundtrackURL();
  // A file that went away after it was measured plays nothing: it has no
  // length, whatever its selection, so that whoever adds the lengths up
  // meets the missing file and can name it. So does a pipe or a device.
  if (path.isEmpty() || !platform::isRegularFileAt(path)) return std::nan("");
  const QVSSoundtrackSelection current = selection();
  if (!current.meansWholeFile()) return current.duration;
  const QString key = originalPath();
  if (auto seconds = durationCache().find(key)) return *seconds;
  // A plain asset, not the cached one: only its length is wanted.
  platform::Error error;
  const auto plain = media::AudioAsset::open(path, false, &error);
  // A file without sound (a silent video, a picture) is no music, whatever
  // its container says about its length.
  const double seconds = plain && plain->hasAudioTrack() ? plain->duration() : std::nan("");
  // An unreadable file (not there yet, still being copied) is asked again next
  // time rather than counting as no length for the rest of the process.
  if (std::isnan(seconds)) {
    QVS_LOG(QStringLiteral("no duration for %1 %2").arg(path, error.text()));
    unreadableFiles().store(path);
    return seconds;
  }
  unreadableFiles().forget(path);
  durationCache().store(key, seconds);
  return seconds;
}

std::optional<double> QVSSoundtrack::knownDuration() const {
  const QString path = soundtrackURL();
  if (path.isEmpty() || !platform::isRegularFileAt(path)) return std::nan("");
  const QVSSoundtrackSelection current = selection();
  if (!current.meansWholeFile()) return current.duration;
  if (auto seconds = durationCache().find(originalPath())) return *seconds;
  if (unreadableFiles().contains(path)) return std::nan("");
  return std::nullopt;
}

bool QVSSoundtrack::measureDurations(const QList<std::shared_ptr<QVSSoundtrack>>& soundtracks, QObject* context,
                                     std::function<void()> done) {
  QHash<QString, std::shared_ptr<QVSSoundtrack>> unknown;
  for (const auto& soundtrack : soundtracks)
    if (soundtrack && !soundtrack->knownDuration()) unknown.insert(soundtrack->soundtrackURL(), soundtrack);
  if (unknown.isEmpty()) return false;
  auto request = std::make_shared<MeasureRequest>();
  request->remaining = int(unknown.size());
  request->context = context;
  request->done = std::move(done);
  for (auto it = unknown.cbegin(); it != unknown.cend(); ++it) {
    if (!measurements().join(it.key(), request)) continue;  // already being measured
    QThreadPool::globalInstance()->start([path = it.key(), soundtrack = it.value()] {
      soundtrack->duration();
      measurements().finished(path);
    });
  }
  return true;
}

std::shared_ptr<media::AudioAsset> QVSSoundtrack::asset() const {
  const QString path = soundtrackURL();
  // An asset opened while the file was there is not handed out once it is
  // gone: it would show a flat waveform and play nothing.
  if (path.isEmpty() || !platform::isRegularFileAt(path)) return nullptr;
  return assetCache().asset(path);
}

ArchiveObject QVSSoundtrack::encodeWithCoder() const {
  QMutexLocker lock(&mutex_);
  ArchiveObject coder{kClassName, {}};
  const QByteArray bookmark =
      soundtrackURL_.isEmpty() ? QByteArray() : platform::createBookmark(soundtrackURL_);
  coder.fields.insert(QStringLiteral("soundtrackURL"), bookmark.isEmpty() ? ArchiveValue() : ArchiveValue(bookmark));
  coder.fields.insert(QStringLiteral("selection"), QVSStringFromSoundtrackSelection(selection_));
  coder.fields.insert(QStringLiteral("originalPath"),
                      originalPath_.isNull() ? ArchiveValue() : ArchiveValue(originalPath_));
  return coder;
}

std::shared_ptr<QVSSoundtrack> QVSSoundtrack::initWithCoder(const ArchiveObject& coder) {
  if (coder.className != kClassName) return nullptr;
  const QByteArray* bookmark = QVSRecordValue(coder.fields, QStringLiteral("soundtrackURL")).data();
  const QString* selection = QVSRecordValue(coder.fields, QStringLiteral("selection")).string();
  const QString* originalPath = QVSRecordValue(coder.fields, QStringLiteral("originalPath")).string();
  if (!bookmark || !selection || !originalPath) return nullptr;
  std::shared_ptr<QVSSoundtrack> soundtrack(new QVSSoundtrack);
  // Staleness and errors ignored, as for photos.
  soundtrack->soundtrackURL_ = platform::resolveBookmark(*bookmark);
  soundtrack->selection_ = QVSSoundtrackSelectionFromString(*selection);
  soundtrack->originalPath_ = *originalPath;
  return soundtrack;
}

QByteArray QVSSoundtrack::saveData() const { return saveDataForFile(soundtrackURL()); }

QByteArray QVSSoundtrack::saveDataForFile(const QString& path) const {
  QMutexLocker lock(&mutex_);
  if (path.isEmpty() || originalPath_.isEmpty()) {
    QVS_LOG(QStringLiteral("soundtrack without file or original path has no save record"));
    return {};
  }
  ArchiveDictionary record{
      {QStringLiteral("soundtrackURL"), path},
      {QStringLiteral("selection"), QVSStringFromSoundtrackSelection(selection_)},
      {QStringLiteral("originalPath"), originalPath_},
  };
  return QVSSaveRecordData(std::move(record));
}

bool QVSSoundtrack::saveRecordIsUnderstood(const QByteArray& data) {
  return QVSSaveRecordIsUnderstood(data, QStringLiteral("soundtrackURL"));
}

std::shared_ptr<QVSSoundtrack> QVSSoundtrack::soundtrackWithSaveData(const QByteArray& data,
                                                                     const QString& saveLocation) {
  QString path;
  const auto fields = QVSOpenSaveRecord(data, QStringLiteral("soundtrackURL"), saveLocation, &path);
  if (!fields) return nullptr;
  const ArchiveDictionary* record = &*fields;

  const QString* selectionText = QVSRecordValue(*record, QStringLiteral("selection")).string();
  auto soundtrack = soundtrackWithURL(
      path, selectionText ? QVSSoundtrackSelectionFromString(*selectionText) : QVSSoundtrackSelectionNone);
  if (auto original = QVSRecordValue(*record, QStringLiteral("originalPath")).string())
    soundtrack->originalPath_ = *original;
  return soundtrack;
}
