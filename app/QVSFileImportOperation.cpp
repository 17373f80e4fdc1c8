#include "app/QVSFileImportOperation.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <cerrno>

#include "app/QVSFileImportDates.h"
#include "app/QVSFileImportNames.h"
#include "app/QVSFileImportThreads.h"
#include "app/QVSFileImportTypes.h"
#include "app/QVSFileImportWalk.h"
#include "model/QVSTalloryCommons.h"
#include "platform/files/file_errors.h"
#include "platform/files/move_file.h"
#include "platform/image/picture_verdict.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"
#include "platform/strings/localized_strings.h"
#include "platform/types/type_identifier.h"

namespace {

namespace t = platform::types;

QString newUuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

// The step of one item: "Importing <name>", index and total from 1.
QVSImportStep itemStep(const QString& name, const QString& url, const QString& imageURL, qint64 index,
                       qint64 total) {
  return {platform::localizedFormat(QStringLiteral("ImportingURLTextField"), {name}), url, imageURL, index,
          total, true};
}

QVSImportStep indeterminateStep(const QString& key) {
  return {platform::localizedString(key), {}, {}, -1, -1, true};
}

// Answers that are pages, not pictures: a server's error or sign-in page.
bool isPage(const QByteArray& mimeType) {
  return mimeType == "text/html" || mimeType == "application/xhtml+xml";
}

}  // namespace

QVSFileImportOperation::QVSFileImportOperation(Kind kind, Options options, QObject* parent)
    : QObject(parent), kind_(kind), options_(std::move(options)) {
  if (!options_.cancel) options_.cancel = std::make_shared<std::atomic<bool>>(false);
  if (options_.temporaryFolder.isEmpty()) options_.temporaryFolder = QVSTalloryCommons::temporarySaveDirectory();
}

QVSFileImportOperation* QVSFileImportOperation::importFiles(const QStringList& paths, Options options,
                                                            QObject* parent) {
  auto* operation = new QVSFileImportOperation(Kind::Files, std::move(options), parent);
  operation->paths_ = paths;
  return operation;
}

QVSFileImportOperation* QVSFileImportOperation::importDropItems(const QList<DropItem>& items, Options options,
                                                                QObject* parent) {
  auto* operation = new QVSFileImportOperation(Kind::Drop, std::move(options), parent);
  operation->dropItems_ = items;
  return operation;
}

QVSFileImportOperation* QVSFileImportOperation::downloadPhotos(const QList<QVSImportRequestItem>& requests,
                                                               Options options, QObject* parent) {
  options.acceptAudio = false;
  auto* operation = new QVSFileImportOperation(Kind::Downloads, std::move(options), parent);
  operation->requests_ = requests;
  return operation;
}

QVSFileImportOperation::~QVSFileImportOperation() {
  abandon_ = true;
  options_.cancel->store(true);
  if (worker_.joinable()) worker_.join();
}

void QVSFileImportOperation::start() {
  if (worker_.joinable()) return;
  worker_ = std::thread([this] { run(); });
}

bool QVSFileImportOperation::isCancelled() const {
  return abandon_.load(std::memory_order_relaxed) || options_.cancel->load(std::memory_order_relaxed);
}

void QVSFileImportOperation::postStep(const QVSImportStep& step) {
  if (abandon_) return;
  // Queued without waiting: the window may show a step after the work has
  // moved on. A destroyed operation drops it.
  QMetaObject::invokeMethod(this, [this, step] { emit stepChanged(step); }, Qt::QueuedConnection);
}

void QVSFileImportOperation::run() {
  QVSFileImportThreads::lowerPriorityOfThisThread();
  QVSImportOutcome outcome;
  outcome.dropIndex = options_.dropIndex;
  switch (kind_) {
    case Kind::Files:
      outcome.placement = options_.sortAll ? QVSImportOutcome::Placement::SortAll
                                           : QVSImportOutcome::Placement::InsertSorted;
      runFiles(outcome);
      break;
    case Kind::Drop:
      outcome.placement = QVSImportOutcome::Placement::InsertSorted;
      runDrop(outcome);
      break;
    case Kind::Downloads:
      outcome.placement = QVSImportOutcome::Placement::InsertInOrder;
      runDownloads(outcome);
      break;
  }
  if (abandon_) return;
  outcome.cancelled = options_.cancel->load();

  // Dates, also after a cancel: what was imported is kept, dated and placed.
  postStep(indeterminateStep(QStringLiteral("ImportingURLLoadingDates")));
  QList<QVSPhotoPtr> dated = outcome.photos;
  if (outcome.placement == QVSImportOutcome::Placement::SortAll) dated = options_.alsoDate + outcome.photos;
  QVSFileImportDates::datePhotosConcurrently(dated);
  postStep(indeterminateStep(QStringLiteral("ImportingURLFinishingUpImport")));

  if (abandon_) return;
  QMetaObject::invokeMethod(
      this,
      [this, outcome] {
        finished_ = true;
        emit finished(outcome);
      },
      Qt::QueuedConnection);
}

QString QVSFileImportOperation::importFileAtURL(const QString& path, const QString& temporaryFolder,
                                                platform::Error* error) {
  if (path.isEmpty()) return {};
  const QString folder = QDir(temporaryFolder).filePath(newUuidText());
  platform::Error failure;
  if (temporaryFolder.isEmpty()) {
    failure = platform::fileError(platform::FileAction::MakeFolder, folder, ENOENT);
  } else if (platform::makeFolders(folder, &failure)) {
    // Ours from now on: another instance's clean-up of the shared temporary
    // folder leaves it, before any record names the copy.
    QVSTalloryCommons::claimTemporaryFile(folder);
    // The copy keeps the file's times, so a photo without EXIF date still
    // dates from when it was made, not from its import.
    const QString copy = QDir(folder).filePath(fileNameOf(path));
    if (platform::copyFileWithoutReplacing(path, copy, &failure, true)) return copy;
  }
  QVS_LOG(failure.text());
  if (error) *error = failure;
  return {};
}

void QVSFileImportOperation::addPhoto(const QString& photoPath, const QString& failedURL, qint64 fileSize,
                                      const std::optional<QString>& imageURL, QVSImportOutcome& outcome) {
  auto photo = std::make_shared<QVSPhoto>();
  photo->setPhotoURL(photoPath);
  photo->setTitle(fileNameOf(photoPath));
  photo->setFileSize(fileSize);
  // The one verdict on a photo, by its content (picture_verdict.h): a
  // picture cut short or of a kind not taken is named here, in the words
  // the movie and vimmerly-render use.
  const platform::PictureVerdict verdict = platform::pictureVerdict(photoPath);
  if (!verdict.taken) {
    QVS_LOG(verdict.error.text());
    outcome.failures.append(QVSImportItems::failedItem(failedURL, imageURL, verdict.reason));
    return;
  }
  photo->setSize(QSizeF(verdict.orientedSize));
  outcome.photos.append(photo);
}

void QVSFileImportOperation::runFiles(QVSImportOutcome& outcome) {
  // The walk runs here, off the main thread, and stops at a cancel.
  const QVSFileImportWalk walk = QVSFileImportWalk::collect(paths_, options_.acceptPhotos, options_.acceptAudio,
                                                            options_.cancel.get());
  outcome.failures = walk.failures;
  QHash<QString, qint64> firstIndex;
  for (qsizetype i = walk.files.size() - 1; i >= 0; --i) firstIndex.insert(walk.files[i], i);
  const qint64 total = walk.files.size();

  qint64 position = 0;
  for (const QString& file : walk.files) {
    if (isCancelled()) break;
    if (options_.willImportItem) options_.willImportItem(++position);
    postStep(itemStep(fileNameOf(file), file, {}, firstIndex.value(file) + 1, total));
    const QString type = t::typeOfFile(file);
    if (type.isEmpty()) continue;  // gone since the walk
    const bool isPhoto = options_.acceptPhotos && QVSFileImportTypes::typeIsSupportedImageType(type);
    const bool isAudio = !isPhoto && options_.acceptAudio && QVSFileImportTypes::typeIsSupportedAudioType(type);
    if (!isPhoto && !isAudio) continue;
    platform::Error error;
    const QString copy = importFileAtURL(file, options_.temporaryFolder, &error);
    if (copy.isEmpty()) {
      // Every failed copy joins the one failure list shown at the end.
      outcome.failures.append(QVSImportItems::failedItem(file, std::nullopt, error.text()));
      continue;
    }
    if (isPhoto) {
      addPhoto(copy, file, QFileInfo(copy).size(), std::nullopt, outcome);
    } else {
      auto soundtrack = QVSSoundtrack::soundtrackWithURL(copy, QVSSoundtrackSelectionNone);
      soundtrack->setOriginalPath(file);
      outcome.soundtracks.append(soundtrack);
    }
  }
}

bool QVSFileImportOperation::download(const QString& address, const QString& destination, qint64* bytes,
                                      QString* reason) {
  for (int attempt = 0; attempt < qMax(1, options_.downloadAttempts); ++attempt) {
    if (isCancelled()) {
      reason->clear();
      return false;
    }
    platform::net::Request request;
    request.url = address;
    request.downloadPath = destination;
    request.connectTimeoutSeconds = options_.downloadTimeoutSeconds;
    request.idleTimeoutSeconds = options_.downloadTimeoutSeconds;
    request.cancel = options_.cancel.get();
    platform::Error error;
    const auto response = platform::net::perform(request, &error);
    if (!response) {
      if (error.code == platform::net::Cancelled || isCancelled()) {
        reason->clear();
        return false;
      }
      if (error.code == platform::net::BadAddress || error.code == platform::net::RefusedRedirect ||
          error.code == platform::net::FileFailed) {
        *reason = error.text();
        return false;  // trying again changes nothing
      }
      *reason = error.text();
      continue;  // nothing came back: try again
    }
    if (!response->isSuccess()) {
      *reason = QStringLiteral("the server answered %1").arg(response->status);
      return false;
    }
    if (isPage(response->mimeType())) {
      QFile::remove(destination);
      *reason = QStringLiteral("the server answered with a page, not a picture");
      return false;
    }
    if (response->bodyBytes == 0) {
      QFile::remove(destination);
      *reason = QStringLiteral("the server answered with no data");
      continue;
    }
    *bytes = response->bodyBytes;
    return true;
  }
  return false;
}

void QVSFileImportOperation::runDownloads(QVSImportOutcome& outcome) {
  // One folder for the whole request.
  const QString folder = QDir(options_.temporaryFolder).filePath(newUuidText());
  QHash<QString, qint64> firstIndex;
  for (qsizetype i = requests_.size() - 1; i >= 0; --i)
    firstIndex.insert(QVSImportItems::downloadURL(requests_[i]), i);
  const qint64 total = requests_.size();

  qint64 position = 0;
  for (const QVSImportRequestItem& item : requests_) {
    if (isCancelled()) break;
    if (options_.willImportItem) options_.willImportItem(++position);
    const QString address = QVSImportItems::downloadURL(item);
    const QString thumb = QVSImportItems::thumbURL(item);
    QDir().mkpath(folder);
    QVSTalloryCommons::claimTemporaryFile(folder);  // see importFileAtURL()
    // A free name now: two addresses ending in the same name get two files.
    const QString destination = QVSFileImportNames::freeDownloadPath(folder, address);
    const QString name = QUrl(address).fileName();
    postStep(itemStep(name.isEmpty() ? fileNameOf(destination) : name, destination, thumb,
                      firstIndex.value(address) + 1, total));
    qint64 bytes = 0;
    QString reason;
    if (!download(address, destination, &bytes, &reason)) {
      if (reason.isEmpty()) break;  // cancelled in the middle: the photo is dropped, no failure
      outcome.failures.append(QVSImportItems::failedItem(address, thumb, reason));
      continue;
    }
    const qsizetype before = outcome.failures.size();
    addPhoto(destination, address, bytes, thumb, outcome);
    if (outcome.failures.size() != before) QFile::remove(destination);  // our own file, of no use
  }
}

void QVSFileImportOperation::runDrop(QVSImportOutcome& outcome) {
  postStep(indeterminateStep(QStringLiteral("ImportingURLStarting")));
  const QString folder = QDir(options_.temporaryFolder).filePath(newUuidText());
  if (!QDir().mkpath(folder)) {
    QVS_LOG(QStringLiteral("cannot make the drop folder %1").arg(folder));
    for (const DropItem& item : dropItems_)
      outcome.failures.append(QVSImportItems::failedItem(item.address.isEmpty() ? item.fileName : item.address,
                                                         std::nullopt, QStringLiteral("no drop folder")));
    return;
  }
  QVSTalloryCommons::claimTemporaryFile(folder);  // see importFileAtURL()
  const qint64 total = dropItems_.size();
  qint64 index = 0;
  for (const DropItem& item : dropItems_) {
    if (isCancelled()) break;
    ++index;
    if (options_.willImportItem) options_.willImportItem(index);
    const bool remote = !item.address.isEmpty();
    const QString destination = remote ? QVSFileImportNames::freeDownloadPath(folder, item.address)
                                       : QVSFileImportNames::freeFilePath(folder, item.fileName);
    postStep(itemStep(fileNameOf(destination), destination, {}, index, total));
    qint64 bytes = 0;
    if (remote) {
      QString reason;
      if (!download(item.address, destination, &bytes, &reason)) {
        if (reason.isEmpty()) break;
        outcome.failures.append(QVSImportItems::failedItem(item.address, std::nullopt, reason));
        continue;
      }
    } else {
      QByteArray data = item.data;
      if (data.isEmpty() && !item.image.isNull()) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        item.image.save(&buffer, "PNG");
      }
      QFile file(destination);
      if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(data) != data.size()) {
        outcome.failures.append(QVSImportItems::failedItem(destination, std::nullopt, file.errorString()));
        file.remove();
        continue;
      }
      bytes = data.size();
    }
    const QString failedURL = remote ? item.address : destination;
    const QString type = t::typeOfFile(destination);
    if (options_.acceptPhotos && QVSFileImportTypes::typeIsSupportedImageType(type)) {
      addPhoto(destination, failedURL, bytes, std::nullopt, outcome);
    } else if (options_.acceptAudio && QVSFileImportTypes::typeIsSupportedAudioType(type)) {
      outcome.soundtracks.append(QVSSoundtrack::soundtrackWithURL(destination, QVSSoundtrackSelectionNone));
      outcome.soundtracks.last()->setOriginalPath(destination);
    } else {
      outcome.failures.append(QVSImportItems::failedItem(
          failedURL, std::nullopt,
          QVSFileImportTypes::reasonTypeNotTaken(type, options_.acceptPhotos, options_.acceptAudio)));
    }
  }
}
