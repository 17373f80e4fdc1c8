#include "app/QVSScrubberImageItemView.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include "platform/image/image_source.h"

// What an item shares with its pending operations: the address it shows now
// (readable from any thread) and, on the main thread, the item itself (null
// once the item is gone).
struct QVSScrubberImageItemView::Shared {
  mutable QMutex mutex;
  QString url;
  QVSScrubberImageItemView* item = nullptr;  // main thread only

  QString currentURL() const {
    QMutexLocker lock(&mutex);
    return url;
  }
};

namespace {

struct ThumbnailCache {
  QMutex mutex;
  QHash<QString, QImage> images;
};

ThumbnailCache& cache() {
  static ThumbnailCache c;
  return c;
}

QImage lookUp(const QString& key) {
  if (key.isEmpty()) return {};
  auto& c = cache();
  QMutexLocker lock(&c.mutex);
  return c.images.value(key);
}

// Hands an image to the item on the main thread, if the item still shows the
// address the image was made for (empty key: clear the item).
void deliver(const std::shared_ptr<QVSScrubberImageItemView::Shared>& shared, const QString& key,
             const QImage& image) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [shared, key, image] {
        auto* item = shared->item;
        if (!item) return;
        if (shared->currentURL() != key) return;
        item->setImage(image);
        item->QWidget::update();
      },
      Qt::QueuedConnection);
}

}  // namespace

QVSScrubberImageItemView::QVSScrubberImageItemView(QWidget* parent)
    : platform::ui::ScrubberImageItemView(parent), shared_(std::make_shared<Shared>()) {
  shared_->item = this;
}

QVSScrubberImageItemView::~QVSScrubberImageItemView() {
  shared_->item = nullptr;
  QMutexLocker lock(&shared_->mutex);
  shared_->url.clear();
}

QString QVSScrubberImageItemView::photoURL() const { return shared_->currentURL(); }

void QVSScrubberImageItemView::setPhotoURL(const QString& url) {
  QMutexLocker lock(&shared_->mutex);
  shared_->url = url;
}

void QVSScrubberImageItemView::prepareForReuse() {
  setPhotoURL(QString());
  showImage(QImage());
}

void QVSScrubberImageItemView::showImage(const QImage& image) {
  setImage(image);
  QWidget::update();
}

QThreadPool* QVSScrubberImageItemView::operationQueue() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setThreadPriority(QThread::LowPriority);
    return p;
  }();
  return pool;
}

void QVSScrubberImageItemView::emptyCaches() {
  auto& c = cache();
  QMutexLocker lock(&c.mutex);
  c.images.clear();
}

QImage QVSScrubberImageItemView::cachedThumbnail(const QString& url) { return lookUp(url); }

QImage QVSScrubberImageItemView::makeThumbnail(const QString& path) {
  // The decode the grid, the preview and the movie use: oriented, reduced
  // while decoding where the format allows, and in sRGB when the photo
  // carries a colour profile, so the four show the same colours.
  return platform::decodeImage(path, kMaximumPixelSize);
}

void QVSScrubberImageItemView::update() {
  const QString key = photoURL();
  if (key.isEmpty()) return;
  const QImage cached = lookUp(key);
  if (!cached.isNull()) {
    showImage(cached);
    return;
  }
  std::shared_ptr<Shared> shared = shared_;
  operationQueue()->start([shared, key] {
    const QString now = shared->currentURL();
    if (now.isEmpty()) {  // reused and cleared
      deliver(shared, QString(), QImage());
      return;
    }
    const QImage ready = lookUp(now);
    if (!ready.isNull()) {
      deliver(shared, now, ready);
      return;
    }
    if (now != key) return;
    QImage thumbnail = makeThumbnail(key);
    if (thumbnail.isNull()) return;
    if (shared->currentURL() != key) return;  // given another photo meanwhile: thrown away
    {
      auto& c = cache();
      QMutexLocker lock(&c.mutex);
      c.images.insert(key, thumbnail);
    }
    deliver(shared, key, thumbnail);
  });
}
