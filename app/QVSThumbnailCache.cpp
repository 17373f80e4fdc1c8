#include "app/QVSThumbnailCache.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/image/image_source.h"
#include "platform/log/log.h"

namespace {

// What a failed decode costs in the bound (so failures cannot grow without end).
constexpr qint64 kFailedEntryCost = 256;

qint64 costOf(const QImage& image) { return image.isNull() ? kFailedEntryCost : qint64(image.sizeInBytes()); }

}  // namespace

QString QVSThumbnailCache::Key::text() const {
  return QStringLiteral("%1|%2|%3").arg(uid).arg(version).arg(pixelSize);
}

QVSThumbnailCache::QVSThumbnailCache(QObject* parent)
    : QObject(parent), stopped_(std::make_shared<std::atomic<bool>>(false)) {
  pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
  pool_.setExpiryTimeout(5000);
}

QVSThumbnailCache::~QVSThumbnailCache() {
  stopped_->store(true);
  {
    QMutexLocker lock(&queueMutex_);
    queue_.clear();
  }
  pool_.waitForDone();
}

namespace {
QPointer<QVSThumbnailCache>& sharedCache() {
  static QPointer<QVSThumbnailCache> cache;
  return cache;
}
}  // namespace

QVSThumbnailCache* QVSThumbnailCache::shared() {
  // Stopped and deleted (its workers joined) as the application object starts
  // to go: a post routine runs first thing in its destructor, while the image
  // plug-ins the workers decode with are still loaded. The parent only keeps
  // it from leaking where no application object is ever destroyed.
  QPointer<QVSThumbnailCache>& cache = sharedCache();
  if (!cache) {
    cache = new QVSThumbnailCache(QCoreApplication::instance());
    qAddPostRoutine([] { delete sharedCache().data(); });
  }
  return cache;
}

bool QVSThumbnailCache::contains(const Key& key) const { return entries_.contains(key.text()); }

QImage QVSThumbnailCache::thumbnail(const Key& key, const QString& path) {
  const QString text = key.text();
  auto found = entries_.find(text);
  if (found != entries_.end()) {
    found->lastUse = ++useClock_;
    return found->image;
  }
  if (!path.isEmpty() && !requested_.contains(text)) {
    requested_.insert(text, true);
    std::vector<QString> dropped;
    {
      QMutexLocker lock(&queueMutex_);
      queue_.push_back(Request{key, path});
      while (int(queue_.size()) > kMaximumPendingRequests) {
        dropped.push_back(queue_.front().key.text());
        queue_.pop_front();
      }
    }
    // Dropped requests are asked again if their items come back into view.
    for (const QString& d : dropped) requested_.remove(d);
    startWorkers();
  }
  // A stand-in: the same version at any size (the closest), else any version.
  const QStringList keys = keysByUid_.value(key.uid);
  const Entry* best = nullptr;
  for (const QString& k : keys) {
    const auto e = entries_.constFind(k);
    if (e == entries_.constEnd() || e->image.isNull()) continue;
    if (!best) {
      best = &*e;
      continue;
    }
    const bool sameVersion = e->key.version == key.version;
    const bool bestSameVersion = best->key.version == key.version;
    if (sameVersion != bestSameVersion) {
      if (sameVersion) best = &*e;
      continue;
    }
    if (std::abs(e->key.pixelSize - key.pixelSize) < std::abs(best->key.pixelSize - key.pixelSize)) best = &*e;
  }
  return best ? best->image : QImage();
}

void QVSThumbnailCache::startWorkers() {
  QMutexLocker lock(&queueMutex_);
  while (activeWorkers_ < pool_.maxThreadCount() && activeWorkers_ < int(queue_.size())) {
    ++activeWorkers_;
    pool_.start([this] { workerLoop(); });
  }
}

void QVSThumbnailCache::workerLoop() {
  const auto stopped = stopped_;
  for (;;) {
    Request request;
    {
      QMutexLocker lock(&queueMutex_);
      if (stopped->load() || queue_.empty()) {
        --activeWorkers_;
        return;
      }
      request = std::move(queue_.back());
      queue_.pop_back();
      ++running_;
    }
    platform::Error error;
    QImage image;
    if (auto source = platform::ImageSource::open(request.path, &error)) {
      // Stopped (closing) while it waits for decode memory: nothing drawn.
      image = source->thumbnail(request.key.pixelSize, &error, QImage(), stopped.get());
    }
    if (image.isNull()) {
      QVS_LOG(QStringLiteral("no thumbnail of %1: %2").arg(request.path, error.text()));
    } else if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied) {
      // The formats the painter draws without converting.
      image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
    }
    decodeCount_.fetch_add(1);
    const Key key = request.key;
    QMetaObject::invokeMethod(
        this, [this, key, image] { deliver(key, image); }, Qt::QueuedConnection);
    QMutexLocker lock(&queueMutex_);
    --running_;
  }
}

void QVSThumbnailCache::deliver(const Key& key, const QImage& image) {
  const QString text = key.text();
  requested_.remove(text);
  // A newer version makes the older ones of the photo useless.
  QStringList& keys = keysByUid_[key.uid];
  for (auto it = keys.begin(); it != keys.end();) {
    const auto e = entries_.find(*it);
    if (e != entries_.end() && e->key.version < key.version) {
      totalCost_ -= e->cost;
      entries_.erase(e);
      it = keys.erase(it);
    } else {
      ++it;
    }
  }
  auto existing = entries_.find(text);
  if (existing != entries_.end()) {
    totalCost_ -= existing->cost;
  } else {
    keys.append(text);
  }
  Entry entry{image, costOf(image), ++useClock_, key};
  totalCost_ += entry.cost;
  entries_.insert(text, entry);
  evictToLimit();
  emit thumbnailReady(key.uid, text, image.isNull());
}

void QVSThumbnailCache::evictToLimit() {
  if (totalCost_ <= costLimit_) return;
  // Evict the least recently used down to 90 % of the bound in one pass, so
  // a full cache does not scan on every insert.
  std::vector<std::pair<quint64, QString>> byAge;
  byAge.reserve(entries_.size());
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) byAge.emplace_back(it->lastUse, it.key());
  std::sort(byAge.begin(), byAge.end());
  const qint64 target = costLimit_ - costLimit_ / 10;
  for (const auto& [use, text] : byAge) {
    if (totalCost_ <= target) break;
    const auto e = entries_.find(text);
    if (e == entries_.end()) continue;
    totalCost_ -= e->cost;
    QStringList& keys = keysByUid_[e->key.uid];
    keys.removeAll(text);
    if (keys.isEmpty()) keysByUid_.remove(e->key.uid);
    entries_.erase(e);
  }
}

void QVSThumbnailCache::setCostLimit(qint64 bytes) {
  costLimit_ = std::max<qint64>(bytes, 0);
  evictToLimit();
}

void QVSThumbnailCache::clear() {
  entries_.clear();
  keysByUid_.clear();
  totalCost_ = 0;
}

int QVSThumbnailCache::pendingCount() const {
  QMutexLocker lock(&queueMutex_);
  return int(queue_.size()) + running_;
}

bool QVSThumbnailCache::waitForIdle(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (pendingCount() == 0) {
      // Results already queued to this thread arrive with the next turn.
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (pendingCount() == 0 && requested_.isEmpty()) return true;
    }
    QThread::msleep(2);
  }
  return pendingCount() == 0;
}
