#include "flickr/QVSflickrRecordImages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QSaveFile>
#include <QThreadPool>

#include "flickr/QVSflickrCachePaths.h"
#include "flickr/QVSflickrFileNames.h"
#include "flickr/QVSflickrImageFetch.h"
#include "platform/defaults/own_file.h"
#include "platform/log/log.h"
#include "platform/runloop/run_loop.h"

namespace qvsflickr {
namespace {

// A cached record image (a buddy icon, a set's cover) larger than this is
// none of ours.
constexpr qint64 kMaxCachedImageBytes = 64 * 1024 * 1024;

QMutex hostsMutex;
RecordImageHosts& hostsStorage() {
  static RecordImageHosts hosts;
  return hosts;
}

// Record images are small and many (one per row of a list): a few at a time,
// apart from the photo previews' own queue. Never destroyed, so a fetch still
// running at exit cannot hold the process up.
QThreadPool* recordImagePool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(4);
    return p;
  }();
  return pool;
}

QString kindFolder(RecordImageKind kind) {
  switch (kind) {
    case RecordImageKind::UserImages: return QStringLiteral("UserImages");
    case RecordImageKind::GroupImages: return QStringLiteral("GroupImages");
    case RecordImageKind::GalleryImages: return QStringLiteral("GalleryImages");
    case RecordImageKind::PhotosetImages: return QStringLiteral("PhotosetImages");
  }
  return QStringLiteral("UserImages");
}

// The cache file of an address: its last path component, with a safe base
// name and an extension from the short list.
QString cacheFileName(const QUrl& url) {
  const QString last = QFileInfo(url.path()).fileName();
  const int dot = last.lastIndexOf(QLatin1Char('.'));
  const QString base = dot > 0 ? last.left(dot) : last;
  const QString ext = dot > 0 ? last.mid(dot + 1) : QString();
  const auto safe = safeNamePart(base);
  if (!safe) return {};
  return *safe + QLatin1Char('.') + imageExtension(ext);
}

// An ID or address part that may stand in a path as it is: letters, digits,
// '@' (account IDs), '-' and '_'.
bool isPlainPart(const QString& part) {
  if (part.isEmpty() || part.size() > 128) return false;
  for (const QChar c : part) {
    const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                       (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('@') || c == QLatin1Char('-') ||
                       c == QLatin1Char('_');
    if (!plain) return false;
  }
  return true;
}

QImage drawGenericUserImage() {
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xB8, 0xB8, 0xB8));
  p.drawEllipse(QRectF(0, 0, 64, 64));
  p.setBrush(QColor(0xF2, 0xF2, 0xF2));
  p.drawEllipse(QRectF(21, 11, 22, 22));
  p.drawChord(QRectF(10, 37, 44, 40), 0, 180 * 16);
  p.end();
  return image;
}

}  // namespace

void setRecordImageHosts(const RecordImageHosts& hosts) {
  QMutexLocker lock(&hostsMutex);
  hostsStorage() = hosts;
}

RecordImageHosts recordImageHosts() {
  QMutexLocker lock(&hostsMutex);
  return hostsStorage();
}

bool isFarmNumber(const QString& farm) {
  if (farm.isEmpty() || farm.size() > 9) return false;
  for (const QChar c : farm)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

QString recordImagesDirectory(RecordImageKind kind) {
  return imagesDirectory() + QLatin1Char('/') + kindFolder(kind);
}

QUrl buddyIconURL(const QString& id) {
  if (!isPlainPart(id)) return {};
  const QUrl url(recordImageHosts().webBase + QStringLiteral("/buddyicons/") + id + QStringLiteral(".jpg"),
                 QUrl::StrictMode);
  return url.isValid() ? url : QUrl();
}

QUrl farmImageURL(const QString& farm, const QString& server, const QString& photoID, const QString& secret,
                  const QString& suffix) {
  if (!isFarmNumber(farm)) return {};
  for (const QString* part : {&server, &photoID, &secret, &suffix})
    if (!isPlainPart(*part)) return {};
  QString host = recordImageHosts().farmHostPattern;
  host.replace(QStringLiteral("{farm}"), farm);
  const QUrl url(host + QLatin1Char('/') + server + QLatin1Char('/') + photoID + QLatin1Char('_') + secret +
                     QLatin1Char('_') + suffix + QStringLiteral(".jpg"),
                 QUrl::StrictMode);
  return url.isValid() ? url : QUrl();
}

void loadRecordImage(const QUrl& url, RecordImageKind kind, std::function<void(QImage)> done) {
  auto finish = [done = std::move(done)](QImage image) {
    if (done) platform::runOnMainThread([done, image] { done(image); });
  };
  const QString name = isFollowableAddress(url) ? cacheFileName(url) : QString();
  if (name.isEmpty()) {
    finish({});
    return;
  }
  const QString folder = recordImagesDirectory(kind);
  recordImagePool()->start([url, folder, name, finish] {
    const QString path = folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(path)) {
      // The cache is the application's own: a file there that is no regular
      // file is set aside and logged, and fetched again.
      const std::optional<QByteArray> bytes = platform::readOwnFile(path, kMaxCachedImageBytes);
      const QImage cached = bytes ? QImage::fromData(*bytes) : QImage();
      if (!cached.isNull()) {
        finish(cached);
        return;
      }
      // A damaged cache file is fetched again below.
    }
    const auto data = fetchImageData(url);
    if (!data) {
      finish({});
      return;
    }
    QImage image = QImage::fromData(*data);
    if (image.isNull()) {
      finish({});
      return;
    }
    writeCacheFile(folder, name, *data);
    finish(image);
  });
}

const QImage& genericUserImage() {
  static const QImage image = drawGenericUserImage();
  return image;
}

}  // namespace qvsflickr
