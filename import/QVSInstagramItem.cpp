/*
 * Turns one feed media object into a QVSInstagramItem and downloads its previews and full-size
 * pictures into the images directory in the background. Each item holds a shared reference to its
 * feed. Once the feed is dropped, no new request starts, running ones are cancelled through its
 * flag, and writes are refused under one process-wide cache lock, so a cleared cache is not filled
 * again. Low-resolution previews go through a two-thread queue and report back on the main thread
 * only while their context object lives. Standard-resolution pictures run on Qt's global pool.
 */
#include "import/QVSInstagramItem.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QCoreApplication>
#include <optional>

#include "flickr/QVSflickrFileNames.h"
#include "flickr/QVSflickrImageFetch.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"

namespace {

using Json = nlohmann::ordered_json;

// A feed value as text: a text answers itself, a number its decimal text,
// anything else (null, missing, objects) the empty text.
QString stringValue(const Json& value) {
  // Integers keep their exact decimal text, floats use 17 significant digits so a double
  // round-trips, and booleans become "1" or "0".
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_number_integer()) return QString::number(value.get<qint64>());
  if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
  if (value.is_number_float()) return QString::number(value.get<double>(), 'g', 17);
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
  return {};
}

// A non-object or a missing key gives a shared static null. That lets chains such as
// member(member(media, "images"), "thumbnail") skip a check at every step.
const Json& member(const Json& object, const char* key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// An empty text gives an empty QUrl instead of one parsed from nothing.
QUrl urlValue(const Json& value) {
  const QString text = stringValue(value);
  return text.isEmpty() ? QUrl() : QUrl(text);
}

// The one process-wide queue of preview downloads: two at a time.
QThreadPool* previewQueue() {
  // Created once on first use, even if first called from two threads, and never deleted.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(2);
    return p;
  }();
  return pool;
}

// Counts preview downloads queued or running. It is raised before a job is queued and lowered when
// the job ends by any path; previewDownloadsInFlight reads it.
std::atomic<int> gPreviewsInFlight{0};

constexpr int kTimeOutSeconds = 60;
// Far above any preview; an answer beyond it is no image of ours.
constexpr qint64 kMaxImageBytes = 64 * 1024 * 1024;

// The body of a 2xx answer that is a picture, fetched until cancel turns
// true; nothing otherwise. The address is logged without its query (a
// service may sign its image addresses).
std::optional<QByteArray> fetchPicture(const QUrl& url, const std::atomic<bool>* cancel) {
  // Nothing is requested for an address that qvsflickr does not count as followable.
  if (!qvsflickr::isFollowableAddress(url)) return std::nullopt;
  platform::net::Request request;
  request.url = url.toString(QUrl::FullyEncoded);
  request.connectTimeoutSeconds = kTimeOutSeconds;
  request.idleTimeoutSeconds = kTimeOutSeconds;
  request.maxMemoryBytes = kMaxImageBytes;
  // The feed's cancel flag aborts the transfer midway. A null flag lets it run until it ends or
  // times out.
  request.cancel = cancel;
  request.headers.append(platform::net::Header{"Cache-Control", "no-cache"});
  platform::Error error;
  const auto response = platform::net::perform(request, &error);
  const QString shown = url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
  if (!response) {
    platform::logLine("QVSInstagramItem", QStringLiteral("%1: %2").arg(shown, error.message));
    return std::nullopt;
  }
  if (!response->isSuccess()) {
    platform::logLine("QVSInstagramItem", QStringLiteral("%1: HTTP %2").arg(shown).arg(response->status));
    return std::nullopt;
  }
  // The format is sniffed from the bytes, not from the content type, so an HTML error page sent
  // with status 200 is rejected.
  QBuffer buffer;
  buffer.setData(response->body);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  if (!buffer.open(QIODevice::ReadOnly) || !reader.canRead()) {
    platform::logLine("QVSInstagramItem", QStringLiteral("%1: the answer is no picture").arg(shown));
    return std::nullopt;
  }
  return response->body;
}

// Downloads url into path: only a 2xx answer that is a picture writes the
// file (in one rename); an error page, even with status 200, leaves none.
// Nothing is asked for, or written, once feed (when given) is dropped.
bool download(const QUrl& url, const QString& path, const QVSInstagramFeedRef& feed) {
  // An empty path (no usable photo ID or no directory) or an already dropped feed gives false
  // without any request.
  if (path.isEmpty() || (feed && feed->isDropped())) return false;
  const std::optional<QByteArray> data = fetchPicture(url, feed ? feed->cancelFlag() : nullptr);
  if (!data) return false;
  const QFileInfo file(path);
  // The write runs only under the cache lock: directly when there is no feed, or inside
  // writeWhileCurrent, which checks the drop again after the download.
  const auto write = [&] { return !qvsflickr::writeCacheFile(file.absolutePath(), file.fileName(), *data).isEmpty(); };
  if (!feed) {
    QMutexLocker lock(&QVSInstagramFeed::cacheLock());
    return write();
  }
  if (feed->writeWhileCurrent(write)) return true;
  platform::logLine("QVSInstagramItem",
                    QStringLiteral("the feed was dropped: its preview %1 is not kept").arg(file.fileName()));
  return false;
}

}  // namespace

// One lock for all feeds and items, held by every cache write in this file, so each write either
// happens wholly or is refused by the drop check.
QMutex& QVSInstagramFeed::cacheLock() {
  static QMutex lock;
  return lock;
}

// The drop check and the write happen under the same lock, so a drop that is marked before the
// lock is taken is seen here and no file is written.
bool QVSInstagramFeed::writeWhileCurrent(const std::function<bool()>& write) const {
  QMutexLocker lock(&cacheLock());
  if (isDropped()) return false;
  return write();
}

int QVSInstagramItem::previewDownloadsInFlight() { return gPreviewsInFlight.load(); }

QVSInstagramItemRef QVSInstagramItem::fromMedia(const Json& media, const QString& imagesDirectory,
                                                QVSInstagramFeedRef feed) {
  // Each field is read through member and stringValue, so a missing or mistyped key gives an empty
  // text or URL rather than an exception.
  auto item = std::make_shared<QVSInstagramItem>();
  item->imagesDirectory_ = imagesDirectory;
  item->feed_ = std::move(feed);
  item->photoID = stringValue(member(media, "id"));
  // Never null: a media object without a caption has the empty title.
  item->title = stringValue(member(member(media, "caption"), "text"));
  if (item->title.isNull()) item->title = QString("");
  const Json& tags = member(media, "tags");
  if (tags.is_array()) {
    QStringList list;
    for (const Json& tag : tags) list << stringValue(tag);
    // Tags are stored as one comma-joined text; for example, ["sea","sun"] gives "sea,sun".
    // Without a tags array the text stays empty.
    item->tags = list.join(QLatin1Char(','));
  }
  const Json& user = member(media, "user");
  item->username = stringValue(member(user, "username"));
  item->fullUsername = stringValue(member(user, "full_name"));
  item->userID = stringValue(member(user, "id"));
  const Json& picture = member(user, "profile_picture");
  if (picture.is_string()) item->userProfilePictureURL = QUrl(QString::fromStdString(picture.get<std::string>()));
  const Json& created = member(media, "created_time");
  qint64 seconds = 0;
  // created_time may be a number or a numeric string. Anything else, or text that does not parse,
  // gives 0, the Unix epoch.
  if (created.is_number()) seconds = created.get<qint64>();
  else if (created.is_string()) seconds = stringValue(created).toLongLong();
  item->dateCreated = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
  const Json& location = member(media, "location");
  if (location.is_object()) {
    const QString lat = stringValue(member(location, "latitude"));
    const QString lon = stringValue(member(location, "longitude"));
    bool latOk = false, lonOk = false;
    // Either both coordinates parse and are set, or neither is. Both values pass through float
    // before being stored as double.
    const float latitude = lat.toFloat(&latOk);
    const float longitude = lon.toFloat(&lonOk);
    if (latOk && lonOk) {
      item->latitude = double(latitude);
      item->longitude = double(longitude);
    }
  }
  const Json& images = member(media, "images");
  item->lowResURL = urlValue(member(member(images, "low_resolution"), "url"));
  item->thumbnailURL = urlValue(member(member(images, "thumbnail"), "url"));
  item->standardURL = urlValue(member(member(images, "standard_resolution"), "url"));
  item->instagramURL = urlValue(member(media, "link"));
  return item;
}

QString QVSInstagramItem::lowResPath() const {
  // The file name comes from safeNamePart of the photo ID; for example, ID "123" gives "123.png"
  // here and "123_standard.png" for the standard picture. An ID it rejects, or no images
  // directory, gives an empty path, which each download treats as nothing to do.
  const auto name = qvsflickr::safeNamePart(photoID);
  if (!name || imagesDirectory_.isEmpty()) return {};
  return QDir(imagesDirectory_).filePath(*name + QStringLiteral(".png"));
}

QString QVSInstagramItem::standardPath() const {
  const auto name = qvsflickr::safeNamePart(photoID);
  if (!name || imagesDirectory_.isEmpty()) return {};
  return QDir(imagesDirectory_).filePath(*name + QStringLiteral("_standard.png"));
}

bool QVSInstagramItem::isImportable() const { return qvsflickr::isFollowableAddress(standardURL); }

// The preview path is offered only once the file is known to exist, either from a finished
// download or from refreshCachedState.
QString QVSInstagramItem::imageRepresentation() const { return hasLowResFile_.load() ? lowResPath() : QString(); }

QString QVSInstagramItem::imageTitle() const {
  // Falls back to the tags, then the ISO creation date, only when the title is null; an empty but
  // non-null title is returned as it is.
  if (!title.isNull()) return title;
  if (!tags.isEmpty()) return tags;
  return dateCreated.toString(Qt::ISODate);
}

// Sets hasLowResFile_ from the disk, for example for previews already in the cache.
void QVSInstagramItem::refreshCachedState() {
  const QString path = lowResPath();
  hasLowResFile_ = !path.isEmpty() && QFileInfo::exists(path);
}

void QVSInstagramItem::downloadLowResWithBlock(QObject* context, std::function<void()> done) {
  QPointer<QObject> guard(context);
  // The job keeps the item alive through shared_from_this, so the item must be owned by a
  // shared_ptr, as fromMedia makes it.
  auto item = shared_from_this();
  QThreadPool* queue = previewQueue();
  ++gPreviewsInFlight;
  queue->start([item, guard, done = std::move(done), hasContext = context != nullptr] {
    // The counter is lowered in this guard's destructor, so every early return below is counted
    // too.
    struct Done {
      ~Done() { --gPreviewsInFlight; }
    } counted;
    const QString path = item->lowResPath();
    // A preview already on disk returns without calling done and without setting hasLowResFile_ or
    // didLoad_.
    if (path.isEmpty() || QFileInfo::exists(path)) return;
    // Dropped while queued: not asked for, and no report to a grid that
    // shows another feed or none.
    if (item->feed_ && item->feed_->isDropped()) return;
    if (download(item->lowResURL, path, item->feed_)) item->hasLowResFile_ = true;
    // didLoad_ marks that an attempt finished, whether or not it wrote a file.
    item->didLoad_ = true;
    // A null context at the call means no report at all. A context destroyed later is caught by
    // the guard.
    if (!done || !hasContext) return;
    // The guard is read on the main thread only, where its object lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [guard, done] { if (guard) done(); }, Qt::QueuedConnection);
  });
}

void QVSInstagramItem::downloadStandardResWithBlock(QObject* context, std::function<void(const QString&)> done) {
  QPointer<QObject> guard(context);
  auto item = shared_from_this();
  // Unlike previews, these jobs run on Qt's global pool and are not counted. They report the path
  // even when the download failed or was skipped, and that path may be empty, so done must check
  // the file itself.
  QThreadPool::globalInstance()->start([item, guard, done = std::move(done), hasContext = context != nullptr] {
    const QString path = item->standardPath();
    if (!path.isEmpty() && !QFileInfo::exists(path)) download(item->standardURL, path, item->feed_);
    if (!done || !hasContext) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [guard, done, path] { if (guard) done(path); }, Qt::QueuedConnection);
  });
}

QString QVSInstagramItem::description() const {
  // Coordinates are printed with six decimals and each field goes on its own line, separated by
  // carriage returns. The values are split over two arg calls because one multi-argument arg takes
  // at most nine.
  auto lat = QString::number(latitude, 'f', 6);
  auto lon = QString::number(longitude, 'f', 6);
  return QStringLiteral(
             "PhotoID: %1\rTitle: %2\rDate: %3\rTags: %4\rusername: %5\rfullUsername: %6\ruserID: %7\r"
             "Lat: %8, Lon: %9\rLowResURL: %10\rThumbUrl: %11\rStandUrl: %12\rUserProfilePicUrl: %13\r"
             "instaURL: %14\r")
      .arg(photoID, title, dateCreated.toString(Qt::ISODate), tags, username, fullUsername, userID, lat, lon)
      .arg(lowResURL.toString(), thumbnailURL.toString(), standardURL.toString(),
           userProfilePictureURL.toString(), instagramURL.toString());
}
