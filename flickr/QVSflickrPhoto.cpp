/*
 * Implements the photo record's size-code lookups and its two image loads. Each size code maps
 * through a switch to its address and pixel-size fields; downloadURLForSize walks a per-size
 * fall-back chain, and cached files are found as "<stem>.<ext>" in photoImagesDirectory(). A
 * preview load goes from the lookup pool to the preview pool and reports through
 * QVSflickrPhotoLoads on the main thread. A best-size load records a BestLoad under mutex_,
 * downloads on the download pool and posts its progress and end back to the asking thread through
 * a receiver object. Every report reaches the photo only through a weak reference, and the
 * delegate only through its lifetime pointer.
 */
#include "flickr/QVSflickrPhoto.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QThreadPool>

#include "flickr/QVSflickrCachePaths.h"
#include "flickr/QVSflickrFileNames.h"
#include "flickr/QVSflickrImageFetch.h"
#include "flickr/QVSflickrRecords.h"
#include "platform/log/log.h"
#include "platform/runloop/run_loop.h"

namespace S = QVSflickrPhotoSize;

namespace {

// Previews: at most two fetches at a time in the whole process, so a grid of
// hundreds of photos does not open hundreds of connections.
QThreadPool* previewPool() {
  // Made once on first use; a function-local static is initialised thread-safely, so concurrent
  // first callers share one pool.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(2);
    return p;
  }();
  return pool;
}

// Cache look-ups (a few file tests each), apart from the fetch queue so a
// cached preview never waits behind downloads; and best-size downloads.
// Neither pool is ever destroyed: a transfer still running at exit cannot
// hold the process up.
QThreadPool* lookupPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(2);
    return p;
  }();
  return pool;
}

// Best-size downloads may run four at a time, apart from the two preview fetches.
QThreadPool* downloadPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(4);
    return p;
  }();
  return pool;
}

// The order is the search order: cachedFile answers the first extension whose file exists.
const QStringList& cachedExtensions() {
  static const QStringList kExtensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                          QStringLiteral("gif"), QStringLiteral("tiff"), QStringLiteral("webp"),
                                          QStringLiteral("heic")};
  return kExtensions;
}

// The fall-back chain of each size: the size itself, the nearest smaller
// ones, then the larger ones.
const QList<unsigned>& fallbackChain(unsigned code) {
  // Example: for Small (240) the chain tries 240, 150, 100, 75, then 320, 500 and upward to the
  // original.
  static const QHash<unsigned, QList<unsigned>> kChains = {
      {S::Square, {S::Square, S::Thumbnail, S::LargeSquare, S::Small, S::Small320, S::Medium, S::Medium640,
                   S::Medium800, S::Large, S::Large1600, S::Large2048, S::Original}},
      {S::Thumbnail, {S::Thumbnail, S::Square, S::LargeSquare, S::Small, S::Small320, S::Medium, S::Medium640,
                      S::Medium800, S::Large, S::Large1600, S::Large2048, S::Original}},
      {S::LargeSquare, {S::LargeSquare, S::Thumbnail, S::Square, S::Small, S::Small320, S::Medium, S::Medium640,
                        S::Medium800, S::Large, S::Large1600, S::Large2048, S::Original}},
      {S::Small, {S::Small, S::LargeSquare, S::Thumbnail, S::Square, S::Small320, S::Medium, S::Medium640,
                  S::Medium800, S::Large, S::Large1600, S::Large2048, S::Original}},
      {S::Small320, {S::Small320, S::Small, S::LargeSquare, S::Thumbnail, S::Square, S::Medium, S::Medium640,
                     S::Medium800, S::Large, S::Large1600, S::Large2048, S::Original}},
      {S::Medium, {S::Medium, S::Small320, S::Small, S::LargeSquare, S::Thumbnail, S::Square, S::Medium640,
                   S::Medium800, S::Large, S::Large1600, S::Large2048, S::Original}},
      {S::Medium640, {S::Medium640, S::Medium, S::Small320, S::Small, S::LargeSquare, S::Thumbnail, S::Square,
                      S::Medium800, S::Large, S::Large1600, S::Large2048, S::Original}},
      {S::Medium800, {S::Medium800, S::Medium640, S::Medium, S::Small320, S::Small, S::LargeSquare, S::Thumbnail,
                      S::Square, S::Large, S::Large1600, S::Large2048, S::Original}},
      {S::Large, {S::Large, S::Medium800, S::Medium640, S::Medium, S::Small320, S::Small, S::LargeSquare,
                  S::Thumbnail, S::Square, S::Large1600, S::Large2048, S::Original}},
      {S::Large1600, {S::Large1600, S::Large, S::Medium800, S::Medium640, S::Medium, S::Small320, S::Small,
                      S::LargeSquare, S::Thumbnail, S::Square, S::Original}},
      {S::Large2048, {S::Large2048, S::Large1600, S::Large, S::Medium800, S::Medium640, S::Medium, S::Small320,
                      S::Small, S::LargeSquare, S::Thumbnail, S::Square, S::Original}},
      {S::Original, {S::Original, S::Large2048, S::Large1600, S::Large, S::Medium800, S::Medium640, S::Medium,
                     S::Small320, S::Small, S::LargeSquare, S::Thumbnail, S::Square}},
  };
  // A code with no chain, such as 0 or 999, tries only the medium address.
  static const QList<unsigned> kOther = {S::Medium};
  const auto it = kChains.constFind(code);
  return it == kChains.cend() ? kOther : *it;
}

// The photo ID as the first part of a cache file name; empty when it can
// name no file.
QString fileStem(const QString& photoID, unsigned code) {
  // No safe name part for the ID gives an empty stem, which every caller treats as "no file".
  // Example: ID "123" with code 240 gives "123_240".
  const auto part = qvsflickr::safeNamePart(photoID);
  if (!part) return {};
  return *part + QLatin1Char('_') + QString::number(code);
}

QString cachedFile(const QString& photoID, unsigned code) {
  const QString stem = fileStem(photoID, code);
  if (stem.isEmpty()) return {};
  // The base ends in a dot, so each try only appends its extension.
  const QString base = QVSflickrPhoto::photoImagesDirectory() + QLatin1Char('/') + stem + QLatin1Char('.');
  for (const QString& ext : cachedExtensions()) {
    const QFileInfo info(base + ext);
    // isFile() skips a directory that happens to carry the name.
    if (info.isFile()) return info.filePath();
  }
  return {};
}

}  // namespace

// One running best-size download. The photo keeps it while it runs; the
// worker keeps it until it has reported.
struct QVSflickrPhoto::BestLoad {
  // Handed to downloadImageFile as its stop flag and set by the photo's destructor; the worker's
  // shared copy keeps the flag alive after the photo is gone.
  std::atomic<bool> cancel{false};
};

// What the loads do on their threads, with access to the photo's insides.
struct QVSflickrPhotoLoads {
  // The weak photo is locked on the main thread, when the queued call runs, so a photo destroyed
  // in between gets no report; a destroyed delegate has an expired lifetime and is skipped as
  // well.
  static void reportPreview(const std::weak_ptr<QVSflickrObject>& weak, unsigned code, const QString& path) {
    platform::runOnMainThread([weak, code, path] {
      const auto photo = std::static_pointer_cast<QVSflickrPhoto>(weak.lock());
      if (!photo) return;
      const auto delegate = photo->delegateLifetime();
      if (delegate && (*delegate)->implements(QVSflickrPhotoLoading::Method::DidLoadPreviewPhoto))
        (*delegate)->flickrPhotoDidLoadPreviewPhotoOfSize(photo.get(), code, path);
    });
  }

  // Runs on whatever thread calls it and needs a live photo; the best-size load calls it only from
  // posts that have locked the photo.
  static void reportBytes(QVSflickrPhoto* photo) {
    const auto delegate = photo->delegateLifetime();
    if (delegate && (*delegate)->implements(QVSflickrPhotoLoading::Method::LoadedBytes))
      (*delegate)->flickrPhotoLoadedBytes(photo, photo->loadedBytes(), photo->totalBytesToLoad());
  }

  static void reportFinished(QVSflickrPhoto* photo, bool failed, unsigned code, const QString& path) {
    const auto delegate = photo->delegateLifetime();
    if (delegate && (*delegate)->implements(QVSflickrPhotoLoading::Method::FinishedLoading))
      (*delegate)->flickrPhotoFinishedLoadingEncounteringError(photo, failed, code, path);
  }
};

// Clearing the delegate under the mutex stops any later report to it; the cancel flag ends a
// running best-size download, whose worker still holds the BestLoad.
QVSflickrPhoto::~QVSflickrPhoto() {
  QMutexLocker lock(&mutex_);
  delegate_.reset();
  delegateRaw_ = nullptr;
  if (bestLoad_) bestLoad_->cancel = true;
}

QString QVSflickrPhoto::description() const {
  QMutexLocker lock(&mutex_);
  return QStringLiteral("QVSflickrPhoto - %1 (%2), %3").arg(title_, photoID_, photoDescription_);
}

const QList<unsigned>& QVSflickrPhoto::sizeCodes() {
  static const QList<unsigned> kCodes = {S::Square,    S::Thumbnail, S::LargeSquare, S::Small,
                                         S::Small320,  S::Medium,    S::Medium640,   S::Medium800,
                                         S::Large,     S::Large1600, S::Large2048,   S::Original};
  return kCodes;
}

QUrl QVSflickrPhoto::urlForSize(unsigned code) const {
  switch (code) {
    case S::Square: return squareURL();
    case S::Thumbnail: return thumbnailURL();
    case S::LargeSquare: return largeSquareURL();
    case S::Small: return smallURL();
    case S::Small320: return nsmallURL();
    case S::Medium: return mediumURL();
    case S::Medium640: return medium640URL();
    case S::Medium800: return medium800URL();
    case S::Large: return largeURL();
    case S::Large1600: return large1600URL();
    case S::Large2048: return large2048URL();
    case S::Original: return originalURL();
    default: return {};
  }
}

void QVSflickrPhoto::setURLForSize(unsigned code, const QUrl& url) {
  switch (code) {
    case S::Square: return setSquareURL(url);
    case S::Thumbnail: return setThumbnailURL(url);
    case S::LargeSquare: return setLargeSquareURL(url);
    case S::Small: return setSmallURL(url);
    case S::Small320: return setNsmallURL(url);
    case S::Medium: return setMediumURL(url);
    case S::Medium640: return setMedium640URL(url);
    case S::Medium800: return setMedium800URL(url);
    case S::Large: return setLargeURL(url);
    case S::Large1600: return setLarge1600URL(url);
    case S::Large2048: return setLarge2048URL(url);
    case S::Original: return setOriginalURL(url);
    default: return;
  }
}

QSizeF QVSflickrPhoto::pixelSizeForSize(unsigned code) const {
  switch (code) {
    case S::Square: return squareSize();
    case S::Thumbnail: return thumbnailSize();
    case S::LargeSquare: return largeSquareSize();
    case S::Small: return smallSize();
    case S::Small320: return nsmallSize();
    case S::Medium: return mediumSize();
    case S::Medium640: return medium640Size();
    case S::Medium800: return medium800Size();
    case S::Large: return largeSize();
    case S::Large1600: return large1600Size();
    case S::Large2048: return large2048Size();
    case S::Original: return originalSize();
    default: return QSizeF(0, 0);
  }
}

void QVSflickrPhoto::setPixelSizeForSize(unsigned code, const QSizeF& size) {
  switch (code) {
    case S::Square: return setSquareSize(size);
    case S::Thumbnail: return setThumbnailSize(size);
    case S::LargeSquare: return setLargeSquareSize(size);
    case S::Small: return setSmallSize(size);
    case S::Small320: return setNsmallSize(size);
    case S::Medium: return setMediumSize(size);
    case S::Medium640: return setMedium640Size(size);
    case S::Medium800: return setMedium800Size(size);
    case S::Large: return setLargeSize(size);
    case S::Large1600: return setLarge1600Size(size);
    case S::Large2048: return setLarge2048Size(size);
    case S::Original: return setOriginalSize(size);
    default: return;
  }
}

QVSflickrPhotoLoading* QVSflickrPhoto::delegate() const {
  QMutexLocker lock(&mutex_);
  // The raw pointer is answered only while the delegate's lifetime_ still exists; that shared
  // pointer is destroyed with the delegate, which expires this weak copy.
  return delegate_.expired() ? nullptr : delegateRaw_;
}

void QVSflickrPhoto::setDelegate(QVSflickrPhotoLoading* delegate) {
  QMutexLocker lock(&mutex_);
  delegateRaw_ = delegate;
  // A null delegate clears both the pointer and the weak lifetime.
  delegate_ = delegate ? delegate->lifetime_ : std::weak_ptr<QVSflickrPhotoLoading*>();
}

// Empty once the delegate is destroyed; otherwise *result is the delegate pointer.
std::shared_ptr<QVSflickrPhotoLoading*> QVSflickrPhoto::delegateLifetime() const {
  QMutexLocker lock(&mutex_);
  return delegate_.lock();
}

bool QVSflickrPhoto::isLoadingBestImage() const {
  QMutexLocker lock(&mutex_);
  // True from the moment a load registers until its end report clears it, or until a cached hit
  // clears it at once.
  return bool(bestLoad_);
}

QString QVSflickrPhoto::photoImagesDirectory() { return qvsflickr::imagesDirectory() + QStringLiteral("/Photos"); }

QString QVSflickrPhoto::fileURLForSize(unsigned code) const { return cachedFile(photoID(), code); }

QUrl QVSflickrPhoto::downloadURLForSize(unsigned code) const {
  // Example: Medium640 with no 640 address but an http medium address answers the medium one, the
  // second entry of its chain.
  for (const unsigned c : fallbackChain(code)) {
    const QUrl url = urlForSize(c);
    if (qvsflickr::isFollowableAddress(url)) return url;
  }
  return {};
}

void QVSflickrPhoto::loadPreviewImageOfSizeAsynchronously(unsigned code) {
  // Empty when the photo is not owned by a shared pointer; then every report below is dropped.
  const std::weak_ptr<QVSflickrObject> weak = weak_from_this();
  const QString id = photoID();
  const QUrl url = downloadURLForSize(code);
  // The photo ID and address are read here, on the caller's thread; the tasks capture values and
  // never this.
  lookupPool()->start([weak, id, url, code] {
    const QString cached = cachedFile(id, code);
    if (!cached.isEmpty()) return QVSflickrPhotoLoads::reportPreview(weak, code, cached);
    const QString stem = fileStem(id, code);
    // Neither a nameable stem nor an address: the report carries an empty path, the failure case.
    if (stem.isEmpty() || url.isEmpty()) return QVSflickrPhotoLoads::reportPreview(weak, code, {});
    previewPool()->start([weak, url, code, stem] {
      // A photo dropped while its preview waited needs no fetch.
      if (weak.expired()) return;
      QString path;
      // A failed fetch leaves path empty; a preview is always written with the ".jpg" extension,
      // whatever its format.
      if (const auto data = qvsflickr::fetchImageData(url))
        path = qvsflickr::writeCacheFile(QVSflickrPhoto::photoImagesDirectory(), stem + QStringLiteral(".jpg"), *data);
      // Reported on success and on failure alike; an empty path means no preview.
      QVSflickrPhotoLoads::reportPreview(weak, code, path);
    });
  });
}

unsigned QVSflickrPhoto::bestSizeCodeForScreenSize(const QSizeF& size) {
  // The original (1025) is left out: it names no edge, and 1024 is smaller than 1025.
  static const unsigned kEdges[] = {S::Square,   S::Thumbnail, S::LargeSquare, S::Small,
                                    S::Small320, S::Medium,    S::Medium640,   S::Medium800,
                                    S::Large,    S::Large1600, S::Large2048};
  // Only when both sides are non-positive; 0x300 still goes through the loop and gives 320.
  if (size.width() <= 0 && size.height() <= 0) return S::Original;
  for (const unsigned edge : kEdges)
    if (edge >= size.width() && edge >= size.height()) return edge;
  return S::Original;
}

void QVSflickrPhoto::loadBestImageForScreenSize(const QSizeF& size) {
  // The worker needs a weak reference, so a photo not held by a shared pointer is refused with
  // only a log line.
  auto self = std::static_pointer_cast<QVSflickrPhoto>(weak_from_this().lock());
  if (!self) {
    QVS_LOG(QStringLiteral("a photo outside a shared pointer cannot load"));
    return;
  }
  const unsigned code = bestSizeCodeForScreenSize(size);
  // Made before the lock, so that the test and the registration are one step under the mutex.
  auto load = std::make_shared<BestLoad>();
  {
    QMutexLocker lock(&mutex_);
    // A second call while a load runs returns without any report.
    if (bestLoad_) return;
    bestLoad_ = load;
  }
  // Progress is reset before any report, so the first report reads 0 of 1.
  totalBytesToLoad_ = 1;
  loadedBytes_ = 0;
  const QString cached = fileURLForSize(code);
  // Cached: the registration is undone and the end is reported synchronously, on this thread.
  if (!cached.isEmpty()) {
    {
      QMutexLocker lock(&mutex_);
      bestLoad_.reset();
    }
    QVSflickrPhotoLoads::reportFinished(this, false, code, cached);
    return;
  }
  // Reports are queued to this thread through an object that lives in it.
  // It is deleted (in this thread) after the last report.
  auto* receiver = new QObject;
  const std::weak_ptr<QVSflickrObject> weak = self;
  const QString stem = fileStem(photoID(), code);
  const QUrl url = downloadURLForSize(code);
  auto post = [receiver](std::function<void()> fn) { platform::runOnMainThread(std::move(fn), receiver); };
  // Even the first progress report is queued and arrives later through the event loop.
  post([weak] {
    if (const auto p = std::static_pointer_cast<QVSflickrPhoto>(weak.lock())) QVSflickrPhotoLoads::reportBytes(p.get());
  });
  // Capturing `load` keeps the cancel flag valid for the whole download, even after the photo is
  // destroyed.
  downloadPool()->start([weak, load, stem, url, code, receiver, post] {
    qvsflickr::FileDownload result;
    if (!stem.isEmpty() && !url.isEmpty()) {
      // Drops repeated callbacks that carry an unchanged byte count.
      qint64 lastReceived = -1;
      result = qvsflickr::downloadImageFile(
          url, QVSflickrPhoto::photoImagesDirectory(), stem,
          {{QByteArrayLiteral("QVSFlickr-Photo-Size"), QByteArray::number(code)}},
          [&](qint64 received, qint64 expected) {
            if (received == lastReceived) return;
            lastReceived = received;
            const auto p = std::static_pointer_cast<QVSflickrPhoto>(weak.lock());
            if (!p) return;
            // An unknown or non-positive length keeps the total at 1; a negative count is shown as
            // 0.
            p->totalBytesToLoad_ = expected > 0 ? quint64(expected) : 1;
            p->loadedBytes_ = received < 0 ? 0 : quint64(received);
            // Each posted report reads the atomics when it runs, so it shows the latest values,
            // not those of this callback.
            post([weak] {
              if (const auto q = std::static_pointer_cast<QVSflickrPhoto>(weak.lock()))
                QVSflickrPhotoLoads::reportBytes(q.get());
            });
          },
          &load->cancel);
    }
    // Empty when there was no stem or address, or the download failed or was cancelled.
    const QString path = result.path;
    post([weak, load, code, path] {
      const auto p = std::static_pointer_cast<QVSflickrPhoto>(weak.lock());
      if (!p) return;
      {
        QMutexLocker lock(&p->mutex_);
        // The comparison ensures the load clears only its own registration.
        if (p->bestLoad_ == load) p->bestLoad_.reset();
      }
      if (path.isEmpty())
        QVSflickrPhotoLoads::reportFinished(p.get(), true, code, {});
      else
        QVSflickrPhotoLoads::reportFinished(p.get(), false, code, p->fileURLForSize(code));
    });
    // Queued from the worker after the end report was posted.
    QMetaObject::invokeMethod(receiver, &QObject::deleteLater, Qt::QueuedConnection);
  });
}

QString QVSflickrPhoto::imageUID() const {
  // Once the 240 preview is cached the ID is stable, so the grid stops asking.
  if (!fileURLForSize(S::Small).isEmpty()) return photoID();
  // Seconds since 2001-01-01 UTC, and never the same text twice.
  static std::atomic<qint64> last{0};
  // Milliseconds times 1000, that is microseconds. The loop claims a value strictly above the last
  // one issued: two calls in the same millisecond get X and X+1.
  qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
  qint64 previous = last.load();
  while (true) {
    const qint64 next = now > previous ? now : previous + 1;
    if (last.compare_exchange_weak(previous, next)) {
      now = next;
      break;
    }
  }
  // Microseconds become seconds, shifted from the 1970 epoch by 978307200 seconds; six decimals
  // keep each one-microsecond step as different text.
  const double seconds = double(now) / 1e6 - 978307200.0;
  return QString::number(seconds, 'f', 6);
}

// Empty until the 240 preview is cached; the value is read from disk on every call.
QString QVSflickrPhoto::imageRepresentation() const { return fileURLForSize(S::Small); }
