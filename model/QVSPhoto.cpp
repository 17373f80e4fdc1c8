#include "model/QVSPhoto.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <atomic>
#include <chrono>

#include "model/QVSRecordCoding.h"
#include "model/QVSTalloryCommons.h"
#include "platform/archive/keyed_archive.h"
#include "platform/bookmark/bookmark.h"
#include "platform/log/log.h"

using platform::ArchiveDictionary;
using platform::ArchiveObject;
using platform::ArchiveValue;

namespace {

// Seconds since 2001-01-01, strictly increasing from call to call, so two
// texts made within the same microsecond still differ.
double uniqueSecondsSinceReferenceDate() {
  static std::atomic<double> last{0};
  constexpr double kReferenceDateInUnixSeconds = 978307200.0;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  double seconds =
      std::chrono::duration<double>(now).count() - kReferenceDateInUnixSeconds;
  double previous = last.load();
  for (;;) {
    const double next = seconds > previous + 1e-6 ? seconds : previous + 1e-6;
    if (last.compare_exchange_weak(previous, next)) return next;
  }
}

// Strict field reads for secure decoding: absent and null fields are
// nothing; a field of another type is an error (*wrongType set).
template <typename T, typename Get>
std::optional<T> field(const ArchiveObject& coder, const char* key, Get get, bool* wrongType) {
  const auto it = coder.fields.constFind(QString::fromLatin1(key));
  if (it == coder.fields.cend() || it->isNull()) return std::nullopt;
  if (const auto* v = ((*it).*get)()) return *v;
  *wrongType = true;
  return std::nullopt;
}

std::optional<double> numberField(const ArchiveObject& coder, const char* key, bool* wrongType) {
  const auto it = coder.fields.constFind(QString::fromLatin1(key));
  if (it == coder.fields.cend() || it->isNull()) return std::nullopt;
  if (auto n = it->number()) return n;
  *wrongType = true;
  return std::nullopt;
}

}  // namespace

QVSPhoto::QVSPhoto() = default;

QString QVSPhoto::photoURL() const {
  QMutexLocker lock(&mutex_);
  return photoURL_;
}
void QVSPhoto::setPhotoURL(const QString& path) {
  // An import's copy is this process's own until the project is saved.
  QVSTalloryCommons::claimTemporaryFile(path);
  QMutexLocker lock(&mutex_);
  photoURL_ = path;
}
QString QVSPhoto::title() const {
  QMutexLocker lock(&mutex_);
  return title_;
}
void QVSPhoto::setTitle(const QString& title) {
  QMutexLocker lock(&mutex_);
  title_ = title;
}
std::optional<platform::ArchiveDate> QVSPhoto::dateCreated() const {
  QMutexLocker lock(&mutex_);
  return dateCreated_;
}
void QVSPhoto::setDateCreated(std::optional<platform::ArchiveDate> date) {
  QMutexLocker lock(&mutex_);
  dateCreated_ = date;
}
std::optional<platform::RGBColor> QVSPhoto::averageImageColor() const {
  QMutexLocker lock(&mutex_);
  return averageImageColor_;
}
void QVSPhoto::setAverageImageColor(std::optional<platform::RGBColor> color) {
  QMutexLocker lock(&mutex_);
  averageImageColor_ = color;
}
QSizeF QVSPhoto::size() const {
  QMutexLocker lock(&mutex_);
  return size_;
}
void QVSPhoto::setSize(QSizeF size) {
  QMutexLocker lock(&mutex_);
  size_ = size;
}
qint64 QVSPhoto::fileSize() const {
  QMutexLocker lock(&mutex_);
  return fileSize_;
}
void QVSPhoto::setFileSize(qint64 bytes) {
  QMutexLocker lock(&mutex_);
  fileSize_ = bytes;
}
bool QVSPhoto::isFeatured() const {
  QMutexLocker lock(&mutex_);
  return isFeatured_;
}
void QVSPhoto::setIsFeatured(bool featured) {
  QMutexLocker lock(&mutex_);
  isFeatured_ = featured;
}

ArchiveObject QVSPhoto::encodeWithCoder() const {
  QMutexLocker lock(&mutex_);
  ArchiveObject coder{kClassName, {}};
  // A file that cannot be bookmarked (it is gone) travels as nothing, and the
  // other side gets no URL, as it would for a bookmark that does not resolve.
  const QByteArray bookmark = photoURL_.isEmpty() ? QByteArray() : platform::createBookmark(photoURL_);
  coder.fields.insert(QStringLiteral("photoURL"), bookmark.isEmpty() ? ArchiveValue() : ArchiveValue(bookmark));
  coder.fields.insert(QStringLiteral("title"), title_.isNull() ? ArchiveValue() : ArchiveValue(title_));
  coder.fields.insert(QStringLiteral("size"), QVSStringFromSize(size_));
  coder.fields.insert(QStringLiteral("fileSize"), fileSize_);
  coder.fields.insert(QStringLiteral("isFeatured"), isFeatured_);
  if (dateCreated_) coder.fields.insert(QStringLiteral("dateCreated"), *dateCreated_);
  if (averageImageColor_) coder.fields.insert(QStringLiteral("averageImageColor"), *averageImageColor_);
  return coder;
}

std::shared_ptr<QVSPhoto> QVSPhoto::initWithCoder(const ArchiveObject& coder) {
  if (coder.className != kClassName) return nullptr;
  bool wrongType = false;
  const auto bookmark = field<QByteArray>(coder, "photoURL", &ArchiveValue::data, &wrongType);
  const auto title = field<QString>(coder, "title", &ArchiveValue::string, &wrongType);
  const auto size = field<QString>(coder, "size", &ArchiveValue::string, &wrongType);
  const auto fileSize = numberField(coder, "fileSize", &wrongType);
  const auto isFeatured = numberField(coder, "isFeatured", &wrongType);
  const auto date = field<platform::ArchiveDate>(coder, "dateCreated", &ArchiveValue::date, &wrongType);
  const auto color = field<platform::RGBColor>(coder, "averageImageColor", &ArchiveValue::color, &wrongType);
  if (wrongType) {
    QVS_LOG(QStringLiteral("photo record with a field of the wrong type"));
    return nullptr;
  }
  auto photo = std::make_shared<QVSPhoto>();
  // Staleness and errors are ignored: a bookmark that does not resolve leaves
  // the URL empty, and whoever opens the photo meets the missing file.
  if (bookmark) photo->photoURL_ = platform::resolveBookmark(*bookmark);
  if (title) photo->title_ = *title;
  if (size) photo->size_ = QVSSizeFromString(*size);
  if (fileSize) {
    const auto it = coder.fields.constFind(QStringLiteral("fileSize"));
    photo->fileSize_ = it->numberAsInteger().value_or(0);
  }
  if (isFeatured) photo->isFeatured_ = *isFeatured != 0;
  photo->dateCreated_ = date;
  photo->averageImageColor_ = color;
  return photo;
}

QByteArray QVSPhoto::saveData() const { return saveDataForFile(photoURL()); }

QByteArray QVSPhoto::saveDataForFile(const QString& path) const {
  QMutexLocker lock(&mutex_);
  if (path.isEmpty() || title_.isNull()) {
    QVS_LOG(QStringLiteral("photo without file or title has no save record"));
    return {};
  }
  ArchiveDictionary record{
      {QStringLiteral("photoURL"), path},
      {QStringLiteral("title"), title_},
      {QStringLiteral("size"), QVSStringFromSize(size_)},
      {QStringLiteral("fileSize"), fileSize_},
      {QStringLiteral("isFeatured"), isFeatured_},
  };
  if (dateCreated_) record.insert(QStringLiteral("dateCreated"), *dateCreated_);
  if (averageImageColor_) record.insert(QStringLiteral("averageImageColor"), *averageImageColor_);
  return QVSSaveRecordData(std::move(record));
}

bool QVSPhoto::saveRecordIsUnderstood(const QByteArray& data) {
  return QVSSaveRecordIsUnderstood(data, QStringLiteral("photoURL"));
}

std::shared_ptr<QVSPhoto> QVSPhoto::photoWithSaveData(const QByteArray& data,
                                                      const QString& saveLocation) {
  QString path;
  const auto fields = QVSOpenSaveRecord(data, QStringLiteral("photoURL"), saveLocation, &path);
  if (!fields) return nullptr;
  const ArchiveDictionary* record = &*fields;

  // Values of another type than the record writes read as absent.
  auto photo = std::make_shared<QVSPhoto>();
  photo->photoURL_ = path;
  if (auto t = QVSRecordValue(*record, QStringLiteral("title")).string()) photo->title_ = *t;
  if (auto d = QVSRecordValue(*record, QStringLiteral("dateCreated")).date()) photo->dateCreated_ = *d;
  if (auto c = QVSRecordValue(*record, QStringLiteral("averageImageColor")).color()) photo->averageImageColor_ = *c;
  if (auto s = QVSRecordValue(*record, QStringLiteral("size")).string()) photo->size_ = QVSSizeFromString(*s);
  photo->fileSize_ = QVSRecordValue(*record, QStringLiteral("fileSize")).numberAsInteger().value_or(0);
  photo->isFeatured_ = QVSRecordValue(*record, QStringLiteral("isFeatured")).number().value_or(0) != 0;
  return photo;
}

QString QVSPhoto::imageUID() const {
  const QString path = photoURL();
  if (!path.isEmpty() && QFileInfo::exists(path)) return QVSFileURLText(path);
  return QString::asprintf("%f", uniqueSecondsSinceReferenceDate());
}

QString QVSPhoto::imageRepresentation() const {
  const QString path = photoURL();
  return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}
