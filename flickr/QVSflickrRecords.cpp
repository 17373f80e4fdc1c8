/*
 * Implements the records declared in QVSflickrRecords.h: the mutex-guarded result page, the
 * account's keyed-archive encoding and strict decoding, the description texts, and the image
 * loaders. Each loader first recovers a shared pointer to its record, then builds an address with
 * buddyIconURL or farmImageURL. It hands that address to loadRecordImage through loadInto, which
 * holds the record only weakly, so an image that arrives after the record is gone is dropped.
 * Records with a user image start from the shared generic image and return to it whenever a null
 * image is set.
 */
#include "flickr/QVSflickrRecords.h"

#include <QBuffer>
#include <QStringList>

#include "flickr/QVSflickrRecordImages.h"
#include "platform/archive/keyed_archive.h"
#include "platform/log/log.h"
#include "platform/runloop/run_loop.h"

using platform::ArchiveObject;
using platform::ArchiveValue;

namespace {

// Booleans appear in descriptions as "1" or "0".
QString boolText(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// QRectF(1.5, 2, 30, 40) gives "{{1.5, 2}, {30, 40}}".
QString rectText(const QRectF& r) {
  return QStringLiteral("{{%1, %2}, {%3, %4}}")
      .arg(QString::number(r.x()), QString::number(r.y()), QString::number(r.width()), QString::number(r.height()));
}

// Loads an image for a record held weakly: nothing is set once the record
// has gone. apply runs on the main thread with a non-null image.
template <class Record>
void loadInto(const std::shared_ptr<Record>& self, const QUrl& url, qvsflickr::RecordImageKind kind,
              std::function<void(Record&, const QImage&)> apply, QVSflickrImageLoaded done) {
  // Only a weak pointer enters the callback, so a pending fetch does not keep the record alive. If
  // the record has gone when the image arrives, apply is skipped and done gets false.
  std::weak_ptr<Record> weak = self;
  qvsflickr::loadRecordImage(url, kind, [weak, apply = std::move(apply), done = std::move(done)](QImage image) {
    const auto record = weak.lock();
    // A null image also counts as not loaded. So apply never receives a null image, and a failed
    // fetch leaves the field as it was.
    const bool loaded = record && !image.isNull();
    if (loaded) apply(*record, image);
    if (done) done(loaded);
  });
}

// A record not owned by a shared pointer gives null here. Its loader then reports false instead of
// starting a fetch.
template <class Record>
std::shared_ptr<Record> sharedSelf(Record* record) {
  // Records live in shared pointers; one that does not cannot be loaded into.
  return std::dynamic_pointer_cast<Record>(record->weak_from_this().lock());
}

// Reports a load that never started. done still runs on the main thread, as it does for a finished
// load.
void reportNotLoaded(QVSflickrImageLoaded done) {
  if (done) platform::runOnMainThread([done = std::move(done)] { done(false); });
}

// This is why setUserImage(QImage()) restores the generic image.
QImage orGeneric(const QImage& image) { return image.isNull() ? qvsflickr::genericUserImage() : image; }

}  // namespace

// --- Result page -------------------------------------------------------------

QVSflickrObjectPtr QVSflickrReturnObjectsContainer::objectAtIndex(quint64 index) const {
  QMutexLocker lock(&mutex_);
  // The index is compared as quint64 before it is narrowed to qsizetype, so a huge index returns
  // null instead of reaching at().
  if (index >= quint64(objects_.size())) return nullptr;
  return objects_.at(qsizetype(index));
}

void QVSflickrReturnObjectsContainer::appendObject(const QVSflickrObjectPtr& object) {
  QMutexLocker lock(&mutex_);
  objects_.append(object);
}

quint64 QVSflickrReturnObjectsContainer::count() const {
  QMutexLocker lock(&mutex_);
  return quint64(objects_.size());
}

QString QVSflickrReturnObjectsContainer::description() const {
  const auto list = objects();
  QStringList lines;
  for (const auto& o : list) lines.append(QStringLiteral("    ") + (o ? o->description() : QStringLiteral("(null)")));
  // An empty page prints "(\n)". Two records print "(\n    a,\n    b\n)", and a null entry prints
  // "(null)".
  const QString body = lines.isEmpty() ? QStringLiteral("(\n)") : QStringLiteral("(\n%1\n)").arg(lines.join(QStringLiteral(",\n")));
  return QStringLiteral("Page: %1\nPages: %2\nTotal: %3\nObjects: %4").arg(page()).arg(pages()).arg(total()).arg(body);
}

// --- Account -------------------------------------------------------------------

QVSflickrUser::QVSflickrUser() : userImage_(qvsflickr::genericUserImage()) {}

QImage QVSflickrUser::userImage() const {
  QMutexLocker lock(&mutex_);
  return userImage_;
}

// genericImage_ is true exactly when the stored image has the generic image's cacheKey. That
// happens after a null image or after setting genericUserImage() itself. A loaded icon that looks
// the same but is a separate QImage counts as not generic.
void QVSflickrUser::setUserImage(const QImage& image) {
  QMutexLocker lock(&mutex_);
  userImage_ = orGeneric(image);
  genericImage_ = userImage_.cacheKey() == qvsflickr::genericUserImage().cacheKey();
}

bool QVSflickrUser::hasGenericUserImage() const {
  QMutexLocker lock(&mutex_);
  return genericImage_;
}

// A user ID with characters outside the plain set gives an empty address. loadRecordImage answers
// that with a null image, so done gets false.
void QVSflickrUser::loadBuddyIcon(QVSflickrImageLoaded done) {
  auto self = sharedSelf(this);
  if (!self) return reportNotLoaded(std::move(done));
  loadInto<QVSflickrUser>(self, qvsflickr::buddyIconURL(userID()), qvsflickr::RecordImageKind::UserImages,
                          [](QVSflickrUser& u, const QImage& i) { u.setUserImage(i); }, std::move(done));
}

namespace {

// A null text is stored as a null value, but an empty non-null text is stored as an empty string.
// An empty address is also stored as null.
ArchiveValue textValue(const QString& s) { return s.isNull() ? ArchiveValue() : ArchiveValue(s); }
ArchiveValue urlValue(const QUrl& u) { return u.isEmpty() ? ArchiveValue() : ArchiveValue(u.toString()); }

}  // namespace

ArchiveObject QVSflickrUser::encodeWithCoder() const {
  QMutexLocker lock(&mutex_);
  ArchiveObject coder{kClassName, {}};
  coder.fields.insert(QStringLiteral("fullname"), textValue(fullname_));
  coder.fields.insert(QStringLiteral("username"), textValue(username_));
  coder.fields.insert(QStringLiteral("userID"), textValue(userID_));
  coder.fields.insert(QStringLiteral("location"), textValue(location_));
  coder.fields.insert(QStringLiteral("photosURL"), urlValue(photosURL_));
  coder.fields.insert(QStringLiteral("profileURL"), urlValue(profileURL_));
  // The generic image is never archived, so a decoded account keeps its new generic image and
  // reports hasGenericUserImage. If PNG encoding fails, the field is simply left out.
  if (!genericImage_ && !userImage_.isNull()) {
    QByteArray png;
    QBuffer buffer(&png);
    if (buffer.open(QIODevice::WriteOnly) && userImage_.save(&buffer, "PNG"))
      coder.fields.insert(QStringLiteral("userImage"), png);
  }
  coder.fields.insert(QStringLiteral("isPro"), isPro_);
  coder.fields.insert(QStringLiteral("isFamily"), isFamily_);
  coder.fields.insert(QStringLiteral("isFriend"), isFriend_);
  coder.fields.insert(QStringLiteral("amountOfItems"), qint64(amountOfItems_));
  coder.fields.insert(QStringLiteral("groupMemberType"), qint64(groupMemberType_));
  return coder;
}

// A field of the wrong type sets wrongType, but reading carries on; the record is refused only at
// the end. Absent or null fields leave the new record's defaults.
std::shared_ptr<QVSflickrUser> QVSflickrUser::initWithCoder(const ArchiveObject& coder) {
  if (coder.className != kClassName) return nullptr;
  auto user = std::make_shared<QVSflickrUser>();
  bool wrongType = false;
  // Only a string value is accepted. Any other non-null type marks the record as damaged.
  auto text = [&](const char* key, QString* out) {
    const auto it = coder.fields.constFind(QLatin1String(key));
    if (it == coder.fields.cend() || it->isNull()) return;
    if (const QString* s = it->string())
      *out = *s;
    else
      wrongType = true;
  };
  auto url = [&](const char* key, QUrl* out) {
    QString s;
    text(key, &s);
    if (s.isEmpty()) return;
    // Only web addresses: the profile and photos pages open in a browser.
    const QUrl u(s, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) *out = u;
  };
  // A value that numberAsInteger cannot read sets wrongType and yields nullopt, leaving the field
  // at its default.
  auto integer = [&](const char* key) -> std::optional<qint64> {
    const auto it = coder.fields.constFind(QLatin1String(key));
    if (it == coder.fields.cend() || it->isNull()) return std::nullopt;
    const auto v = it->numberAsInteger();
    if (!v) wrongType = true;
    return v;
  };
  text("fullname", &user->fullname_);
  text("username", &user->username_);
  text("userID", &user->userID_);
  text("location", &user->location_);
  url("photosURL", &user->photosURL_);
  url("profileURL", &user->profileURL_);
  // Any non-zero number reads as true.
  if (const auto v = integer("isPro")) user->isPro_ = *v != 0;
  if (const auto v = integer("isFamily")) user->isFamily_ = *v != 0;
  if (const auto v = integer("isFriend")) user->isFriend_ = *v != 0;
  // Negative counts are clamped to 0 before the unsigned cast.
  if (const auto v = integer("amountOfItems")) user->amountOfItems_ = *v < 0 ? 0 : quint64(*v);
  if (const auto v = integer("groupMemberType")) user->groupMemberType_ = *v < 0 ? 0 : quint64(*v);
  // The icon must be data. Bytes that decode to no picture are only logged, and the account keeps
  // the generic image.
  if (const auto it = coder.fields.constFind(QStringLiteral("userImage")); it != coder.fields.cend() && !it->isNull()) {
    if (const QByteArray* data = it->data()) {
      const QImage image = QImage::fromData(*data);
      // A damaged picture is no reason to lose the account: it keeps the
      // generic image.
      if (!image.isNull())
        user->setUserImage(image);
      else
        QVS_LOG(QStringLiteral("account %1: its stored buddy icon is no picture").arg(user->userID_));
    } else {
      wrongType = true;
    }
  }
  if (wrongType) {
    QVS_LOG(QStringLiteral("account record with a field of the wrong type"));
    return nullptr;
  }
  return user;
}

QByteArray QVSflickrUser::archivedData(platform::Error* error) const {
  return platform::archivedData(ArchiveValue(encodeWithCoder()), error);
}

std::shared_ptr<QVSflickrUser> QVSflickrUser::userWithArchivedData(const QByteArray& data, platform::Error* error) {
  // The decoder allows only plain values and this class. A root that is no object, or a record
  // that initWithCoder refuses (including one of another class), sets error "archive" with code 3.
  const auto root = platform::unarchivedValue(data, platform::ArchiveAllowedClasses::plainValues().with(kClassName), error);
  if (!root) return nullptr;
  const ArchiveObject* object = root->object();
  if (!object) {
    platform::setError(error, QStringLiteral("archive"), 3, QStringLiteral("the archive holds no account record"));
    return nullptr;
  }
  auto user = initWithCoder(*object);
  if (!user)
    platform::setError(error, QStringLiteral("archive"), 3, QStringLiteral("the account record is damaged"));
  return user;
}

QString QVSflickrUser::description() const {
  QMutexLocker lock(&mutex_);
  // location and profileURL are not part of this text.
  return QStringLiteral("QVSflickrUser - %1 (%2), %3, %4, %5, %6, %7, %8")
      .arg(username_, fullname_, userID_, photosURL_.toString(), boolText(isPro_), boolText(isFamily_),
           boolText(isFriend_), QString::number(amountOfItems_));
}

// --- Photo set -------------------------------------------------------------------

void QVSflickrPhotoSet::loadSetImage(QVSflickrImageLoaded done) {
  auto self = sharedSelf(this);
  if (!self) return reportNotLoaded(std::move(done));
  // Suffix "s" selects the cover's square image. A missing or non-numeric farm, or an unplain
  // part, gives an empty address and done(false).
  const QUrl url = qvsflickr::farmImageURL(primaryFarm(), primaryServer(), primaryID(), primarySecret(),
                                           QStringLiteral("s"));
  loadInto<QVSflickrPhotoSet>(
      self, url, qvsflickr::RecordImageKind::PhotosetImages,
      [](QVSflickrPhotoSet& set, const QImage& image) {
        // The image is scaled without keeping its aspect ratio, so a 100 x 50 picture is squeezed
        // to 16 x 16 rather than letterboxed.
        set.setSetImage(image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      },
      std::move(done));
}

QString QVSflickrPhotoSet::description() const {
  QMutexLocker lock(&mutex_);
  return QStringLiteral("QVSflickrPhotoSet - %1 (%2), %3").arg(title_, photosetID_, photosetDescription_);
}

// --- Group -------------------------------------------------------------------------

void QVSflickrGroup::loadGroupImage(QVSflickrImageLoaded done) {
  auto self = sharedSelf(this);
  if (!self) return reportNotLoaded(std::move(done));
  // Group icons use the same buddyicons address form as accounts, keyed by groupID, but are cached
  // in GroupImages. The image is stored unscaled.
  loadInto<QVSflickrGroup>(self, qvsflickr::buddyIconURL(groupID()), qvsflickr::RecordImageKind::GroupImages,
                           [](QVSflickrGroup& g, const QImage& i) { g.setGroupImage(i); }, std::move(done));
}

QString QVSflickrGroup::description() const {
  QMutexLocker lock(&mutex_);
  return QStringLiteral("QVSflickrGroup - %1 (%2)").arg(groupTitle_, groupID_);
}

// --- Topic and reply -------------------------------------------------------------------

void QVSflickrGroupTopic::loadAuthorIcon(QVSflickrImageLoaded done) { reportNotLoaded(std::move(done)); }

QString QVSflickrGroupTopic::description() const {
  QMutexLocker lock(&mutex_);
  return QStringLiteral("QVSflickrGroupTopic - %1 (%2)").arg(title_, topicID_);
}

QString QVSflickrGroupTopicReply::description() const {
  // The base's topicID is fetched through its accessor before mutex_ is locked here. Only replyID_
  // is read under the lock.
  const QString topic = topicID();
  QMutexLocker lock(&mutex_);
  return QStringLiteral("QVSflickrGroupTopicReply - %1 in %2").arg(replyID_, topic);
}

// --- Gallery -------------------------------------------------------------------------------

void QVSflickrGallery::loadGalleryImage(QVSflickrImageLoaded done) {
  auto self = sharedSelf(this);
  if (!self) return reportNotLoaded(std::move(done));
  // This works like the set cover, but the image is stored unscaled.
  const QUrl url = qvsflickr::farmImageURL(primaryPhotoFarm(), primaryPhotoServer(), primaryPhotoID(),
                                           primaryPhotoSecret(), QStringLiteral("s"));
  loadInto<QVSflickrGallery>(self, url, qvsflickr::RecordImageKind::GalleryImages,
                             [](QVSflickrGallery& g, const QImage& i) { g.setGalleryImage(i); }, std::move(done));
}

QString QVSflickrGallery::description() const {
  QMutexLocker lock(&mutex_);
  return QStringLiteral("QVSflickrGallery - %1 (%2), %3").arg(galleryTitle_, galleryID_, galleryDescription_);
}

// --- Collection ------------------------------------------------------------------------------

QString QVSflickrCollection::description() const {
  QMutexLocker lock(&mutex_);
  // The last two numbers are counts, for example "..., 2, 5" for two sub-collections and five
  // sets.
  return QStringLiteral("QVSflickrCollection - %1, \"%2\", \"%3\", %4, %5")
      .arg(collectionID_, title_, collectionDescription_)
      .arg(containedCollections_.size())
      .arg(containedSets_.size());
}

// --- Comment ------------------------------------------------------------------------------------

QVSflickrComment::QVSflickrComment() : userImage_(qvsflickr::genericUserImage()) {}

QImage QVSflickrComment::userImage() const {
  QMutexLocker lock(&mutex_);
  return userImage_;
}

void QVSflickrComment::setUserImage(const QImage& image) {
  QMutexLocker lock(&mutex_);
  // Unlike the account, a comment keeps no generic flag, so the archive logic above does not apply
  // here.
  userImage_ = orGeneric(image);
}

void QVSflickrComment::loadBuddyIcon(QVSflickrImageLoaded done) {
  auto self = sharedSelf(this);
  if (!self) return reportNotLoaded(std::move(done));
  // The author's icon goes to the UserImages folder that accounts use. The cache file is named
  // after the address's "<ID>.jpg", so the same ID shares one file across accounts, comments and
  // people.
  loadInto<QVSflickrComment>(self, qvsflickr::buddyIconURL(authorID()), qvsflickr::RecordImageKind::UserImages,
                             [](QVSflickrComment& c, const QImage& i) { c.setUserImage(i); }, std::move(done));
}

QString QVSflickrComment::description() const {
  QMutexLocker lock(&mutex_);
  return QStringLiteral("QVSflickrComment - %1 by %2: %3").arg(commentID_, authorname_, commentText_);
}

// --- Note ------------------------------------------------------------------------------------------

QString QVSflickrPhotoNote::description() const {
  QMutexLocker lock(&mutex_);
  return QStringLiteral("QVSflickrPhotoNote - %1, %2").arg(noteText_, rectText(noteRect_));
}

// --- Person in a photo -------------------------------------------------------------------------------

QVSflickrPeople::QVSflickrPeople() : userImage_(qvsflickr::genericUserImage()) {}

QImage QVSflickrPeople::userImage() const {
  QMutexLocker lock(&mutex_);
  return userImage_;
}

void QVSflickrPeople::setUserImage(const QImage& image) {
  QMutexLocker lock(&mutex_);
  userImage_ = orGeneric(image);
}

void QVSflickrPeople::loadBuddyIcon(QVSflickrImageLoaded done) {
  auto self = sharedSelf(this);
  if (!self) return reportNotLoaded(std::move(done));
  // The icon is looked up by peopleID and cached in the same UserImages file as an account with
  // that ID.
  loadInto<QVSflickrPeople>(self, qvsflickr::buddyIconURL(peopleID()), qvsflickr::RecordImageKind::UserImages,
                            [](QVSflickrPeople& p, const QImage& i) { p.setUserImage(i); }, std::move(done));
}

QString QVSflickrPeople::description() const {
  QMutexLocker lock(&mutex_);
  // The text is realname, username and peopleID only; the rectangle and photo are left out.
  return QStringLiteral("QVSflickrPeople - %1 (%2), %3").arg(realname_, username_, peopleID_);
}
