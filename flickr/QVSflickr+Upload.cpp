// The photo upload: a signed multipart POST whose body is streamed from the
// item's file on a worker thread, with the callbacks brought back to the
// thread that started it.
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrCache.h"
#include "flickr/QVSflickrUpload.h"
#include "platform/files/outside_file.h"
#include "platform/log/log.h"
#include "platform/oauth/oauth_signer.h"

namespace qvsflickr {

// --- The body ----------------------------------------------------------------

QByteArray MultipartUploadBody::escapedFileName(const QString& fileName) {
  // Works on the UTF-8 bytes. Only the quote, CR and LF bytes are percent-escaped, so the name
  // cannot close the quoted `filename` value or begin a new header line. For example, `a"b.jpg`
  // becomes `a%22b.jpg`.
  QByteArray escaped;
  for (const char c : fileName.toUtf8()) {
    if (c == '"')
      escaped += "%22";
    else if (c == '\r')
      escaped += "%0D";
    else if (c == '\n')
      escaped += "%0A";
    else
      escaped += c;
  }
  return escaped;
}

// The body is `head_`, then the file's bytes, then `tail_`. `head_` holds one part per form field
// followed by the header of the "photo" part. `tail_` closes the photo part and the whole form.
// Only the two texts are built here; the file is read later, in `read`.
MultipartUploadBody::MultipartUploadBody(const QList<QPair<QString, QString>>& fields, const QString& fileName,
                                         const QString& path)
    : path_(path) {
  const QByteArray boundary(kUploadBoundary);
  for (const auto& [name, value] : fields) {
    head_ += "--" + boundary + "\r\n";
    head_ += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
    head_ += value.toUtf8() + "\r\n";
  }
  head_ += "--" + boundary + "\r\n";
  head_ += "Content-Disposition: form-data; name=\"photo\"; filename=\"" + escapedFileName(fileName) + "\"\r\n\r\n";
  tail_ = "\r\n--" + boundary + "--\r\n";
}

bool MultipartUploadBody::open() {
  // The movie is opened as any file from outside is: a pipe or a device
  // put where it was is refused at once, never waited on.
  std::optional<platform::OutsideFile> opened = platform::OutsideFile::open(path_);
  // When `OutsideFile` refuses the path, `fileSize_` stays at whatever it was. On a fresh body
  // that means `read` keeps returning -1.
  if (!opened) return false;
  const int fd = opened->fd();
  if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return false;
  opened->release();  // file_ closes it now
  // Resetting `offset_` makes `read` start over from the first byte of `head_` after each
  // successful open.
  fileSize_ = file_.size();
  offset_ = 0;
  return fileSize_ >= 0;
}

// Before a successful open the file counts as zero bytes, so the size is just `head_` plus
// `tail_`.
qint64 MultipartUploadBody::size() const {
  return head_.size() + std::max<qint64>(fileSize_, 0) + tail_.size();
}

// Serves the body in three zones, chosen by `offset_`, and each call copies from one zone only.
// Example with a 100-byte head, a 1000-byte file and `maxBytes` 64: the first call returns 64 head
// bytes, the second returns the last 36, and only the third reads the file. The result is -1 when
// not opened, when `maxBytes` is not positive, or on a short file, and 0 once the tail is sent.
qint64 MultipartUploadBody::read(char* buffer, qint64 maxBytes) {
  if (fileSize_ < 0 || maxBytes <= 0) return -1;
  const qint64 headEnd = head_.size();
  const qint64 fileEnd = headEnd + fileSize_;
  if (offset_ < headEnd) {
    const qint64 count = std::min(maxBytes, headEnd - offset_);
    memcpy(buffer, head_.constData() + offset_, size_t(count));
    offset_ += count;
    return count;
  }
  if (offset_ < fileEnd) {
    const qint64 count = file_.read(buffer, std::min(maxBytes, fileEnd - offset_));
    // The file ended before the size it had when the upload began, or could
    // not be read: the body would be short.
    if (count <= 0) return -1;
    offset_ += count;
    return count;
  }
  // `offset_` is past the file, so what remains is an offset into `tail_`.
  const qint64 tailOffset = offset_ - fileEnd;
  if (tailOffset >= tail_.size()) return 0;
  const qint64 count = std::min<qint64>(maxBytes, tail_.size() - tailOffset);
  memcpy(buffer, tail_.constData() + tailOffset, size_t(count));
  offset_ += count;
  return count;
}

// --- Parameters and answer -------------------------------------------------

namespace {

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Each tag is wrapped in double quotes and followed by a space. For example, {a, b c} gives `"a"
// "b c" ` with a trailing space, and an empty list gives an empty text.
QString tagText(const QStringList& tags) {
  QString text;
  for (const QString& tag : tags) text += QLatin1Char('"') + tag + QStringLiteral("\" ");
  return text;
}

}  // namespace

// These are the ten pairs the OAuth signature covers in `runUpload`. "hidden" is "2" when the item
// is hidden from searches and "1" otherwise. "async" is always "0", so the answer carries the
// photo ID directly.
QList<QPair<QString, QString>> uploadParameters(const UploadOptions& o) {
  return {{QStringLiteral("title"), o.title},
          {QStringLiteral("description"), o.description},
          {QStringLiteral("tags"), tagText(o.tags)},
          {QStringLiteral("is_public"), flag(o.isPublic)},
          {QStringLiteral("is_family"), flag(o.isFamily)},
          {QStringLiteral("is_friend"), flag(o.isFriend)},
          {QStringLiteral("safety_level"), QString::number(o.safetyLevel)},
          {QStringLiteral("content_type"), QString::number(o.contentType)},
          {QStringLiteral("hidden"), o.hiddenFromSearches ? QStringLiteral("2") : QStringLiteral("1")},
          {QStringLiteral("async"), QStringLiteral("0")}};
}

QList<QPair<QString, QString>> uploadFormFields(const UploadOptions& o) {
  const auto p = uploadParameters(o);
  // The form lists "hidden" before "safety_level" and "content_type".
  return {p[0], p[1], p[2], p[3], p[4], p[5], p[8], p[6], p[7], p[9]};
}

// Returns the text between `<photoid>` and the next `</photo`, trimmed. If there is no closing
// tag, it takes the rest of the answer. For example, `<photoid> 123 </photoid>` gives "123". An
// empty answer, bytes that are not valid UTF-8, a failure marker, a missing tag or an empty ID all
// give nullopt.
std::optional<QString> photoIDOfUploadAnswer(const QByteArray& answer) {
  if (answer.isEmpty()) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(answer);
  if (decoder.hasError()) return std::nullopt;
  if (text.contains(QStringLiteral("<rsp stat=\"fail")) || text.contains(QStringLiteral("<err code=\"")))
    return std::nullopt;
  const qsizetype start = text.indexOf(QStringLiteral("<photoid>"));
  if (start < 0) return std::nullopt;
  const qsizetype from = start + qsizetype(strlen("<photoid>"));
  const qsizetype end = text.indexOf(QStringLiteral("</photo"), from);
  const QString id = (end < 0 ? text.mid(from) : text.mid(from, end - from)).trimmed();
  if (id.isEmpty()) return std::nullopt;
  return id;
}

// --- The running upload ------------------------------------------------------

namespace {

// One upload, shared by `shared_ptr` among the starting thread, the worker and every queued
// callback. It lives until the last of them lets go.
struct UploadJob {
  quint64 id = 0;
  // The client, reached only while the job is its client's running upload:
  // the client's destructor takes the job out of the registry first.
  QVSflickr* flickr = nullptr;
  quint64 client = 0;  // the client's serial: the registry's key
  // Set by `cancelUpload` or at exit by `~UploadPool`. It is read by the progress callback, by the
  // transport through `request.cancel`, and by `isCurrent` and `finish`.
  std::atomic<bool> cancel{false};
  QPointer<QObject> delegate;
  // Lives on the starting thread: callbacks posted to it run there, and are
  // dropped once it is gone.
  std::unique_ptr<QObject> context;
  // Starts at -1, so the first progress value, even 0, is always posted. After that, only a value
  // different from the last one is posted.
  std::atomic<qint64> lastReported{-1};
};

QMutex& registryMutex() {
  static QMutex mutex;
  return mutex;
}
// The running upload of each client, by the client's serial.
QHash<quint64, std::shared_ptr<UploadJob>>& registry() {
  static QHash<quint64, std::shared_ptr<UploadJob>> jobs;
  return jobs;
}
// Starts at 1 because `uploadItemAtURL` returns 0 to mean the upload was refused.
std::atomic<quint64> nextUploadID{1};

// The workers. At exit, running uploads are cancelled before the pool
// waits for its workers, so that a stalled transfer cannot hold the process.
struct UploadPool {
  QThreadPool pool;
  ~UploadPool() {
    {
      QMutexLocker lock(&registryMutex());
      for (const auto& job : std::as_const(registry())) job->cancel.store(true);
    }
    // Cancelling first lets transfers that are waiting on the network return, so that
    // `waitForDone` can end.
    pool.waitForDone();
  }
};
QThreadPool& uploadPool() {
  (void)registryMutex();  // made first, so they outlive the pool
  (void)registry();
  // Created on first use, after the mutex and registry above. Function-local statics are destroyed
  // in reverse order of creation.
  static UploadPool workers;
  return workers.pool;
}

// Checked before each progress callback, so a cancelled or replaced job posts nothing to the
// delegate.
bool isCurrent(const std::shared_ptr<UploadJob>& job) {
  QMutexLocker lock(&registryMutex());
  return !job->cancel.load() && registry().value(job->client) == job;
}

// Ends the job as the client's running upload; false when it was no longer
// (cancelled, or replaced).
bool finish(const std::shared_ptr<UploadJob>& job) {
  QMutexLocker lock(&registryMutex());
  // Check and removal happen under one lock. A `cancelUpload` racing with the end of the transfer
  // therefore wins or loses as a whole, and at most one of Finished or Failed can be sent.
  if (job->cancel.load() || registry().value(job->client) != job) return false;
  registry().remove(job->client);
  return true;
}

// Any `QObject` may be passed as the delegate. Only one that is a `QVSflickrUploaderDelegate`,
// still alive, and implements `method` gets the call; otherwise this returns null.
QVSflickrUploaderDelegate* delegateFor(const std::shared_ptr<UploadJob>& job,
                                       QVSflickrUploaderDelegate::Method method) {
  QObject* object = job->delegate.data();
  auto* delegate = dynamic_cast<QVSflickrUploaderDelegate*>(object);
  return delegate && delegate->implements(method) ? delegate : nullptr;
}

// Runs `call` on the starting thread.
template <class Call>
void post(const std::shared_ptr<UploadJob>& job, Call call) {
  QMetaObject::invokeMethod(job->context.get(), std::move(call), Qt::QueuedConnection);
}

void deleteContextLater(const std::shared_ptr<UploadJob>& job) {
  // Takes the context out of the `unique_ptr` and has it deleted on its own thread. The job itself
  // may be destroyed last on the worker thread, which must not delete the context directly.
  if (QObject* context = job->context.release()) context->deleteLater();
}

// The worker: one signed POST with the streamed body.
void runUpload(const std::shared_ptr<UploadJob>& job, const QVSflickrSession& session, const QString& path,
               const UploadOptions& options) {
  bool ok = false;
  QString photoID;
  // The form's file name is only the last path component; the directories are not sent.
  MultipartUploadBody body(uploadFormFields(options), QFileInfo(path).fileName(), path);
  const QVSflickrSettings& settings = session.settings;
  const QUrl endpoint(settings.uploadBase + QStringLiteral("/services/upload/"));
  if (!body.open()) {
    QVS_LOG(QStringLiteral("upload: cannot read %1").arg(path));
  } else {
    // The token is not checked here because `uploadItemAtURL` starts a job only with a non-empty
    // token.
    platform::oauth::Credentials credentials{settings.apiKey, settings.sharedSecret, session.authToken->key,
                                             session.authToken->secret};
    const platform::oauth::OAuthSigner signer(credentials, settings.signatureMethod);
    platform::oauth::Request toSign;
    toSign.httpMethod = "POST";
    toSign.url = endpoint;
    // Only the text fields are signed. The photo part is streamed in the body but is not among the
    // signed parameters.
    toSign.bodyParameters = uploadParameters(options);
    platform::oauth::SignedRequest signedRequest;
    platform::Error error;
    if (!signer.sign(toSign, &signedRequest, &error)) {
      QVS_LOG(QStringLiteral("upload: cannot sign: %1").arg(error.message));
    } else {
      platform::net::Request request;
      request.url = endpoint.toString(QUrl::FullyEncoded);
      request.method = "POST";
      request.headers.append(platform::net::Header{"Authorization", signedRequest.authorization});
      request.headers.append(platform::net::Header{
          "Content-Type", QByteArray("multipart/form-data; boundary=\"") + kUploadBoundary + '"'});
      // `body` is a local of this function, and `perform` returns before it goes out of scope.
      // That keeps the pointer valid for the whole transfer.
      request.bodySource = &body;
      request.connectTimeoutSeconds = 60;
      request.idleTimeoutSeconds = 60;
      request.cancel = &job->cancel;
      request.uploadProgress = [job](qint64 sent, qint64 total) {
        if (job->cancel.load()) return false;
        // `exchange` both records the new value and tells whether it changed, in one step. A
        // repeated byte count is therefore not posted twice.
        if (job->lastReported.exchange(sent) != sent) {
          post(job, [job, sent, total] {
            if (!isCurrent(job)) return;
            if (auto* d = delegateFor(job, QVSflickrUploaderDelegate::Method::Updated))
              d->flickrUploaderUpdated(job->flickr, job->id, sent, total);
          });
        }
        return true;
      };
      const auto response = platform::net::perform(request, &error);
      if (!response) {
        QVS_LOG(QStringLiteral("upload failed: %1").arg(error.message));
      } else if (const auto id = photoIDOfUploadAnswer(response->body)) {
        ok = true;
        photoID = *id;
        // A new item changes the account's photo list, so every cached file whose name holds that
        // list's cache name is removed. The next read then fetches the list again.
        if (const auto stream = cache::cacheFileName(QStringLiteral("photosByUser%1"), {session.userID}))
          cache::removeAllContaining(session.cacheFolder, *stream);
      } else {
        QVS_LOG(QStringLiteral("upload: the service refused the item (status %1)").arg(response->status));
      }
    }
  }
  // Posted on every path, including failure and cancellation, so the context is always deleted.
  // Finished or Failed reaches the delegate only if `finish` finds the job still current.
  post(job, [job, ok, photoID] {
    const bool current = finish(job);
    if (current) {
      if (ok) {
        if (auto* d = delegateFor(job, QVSflickrUploaderDelegate::Method::Finished))
          d->flickrUploaderFinished(job->flickr, job->id, photoID);
      } else if (auto* d = delegateFor(job, QVSflickrUploaderDelegate::Method::Failed)) {
        d->flickrUploaderFailed(job->flickr, job->id);
      }
    }
    deleteContextLater(job);
  });
}

}  // namespace

// Returns 0 and does nothing when the URL is not a non-empty local file, the settings lack
// credentials, there is no token, the account has read privileges only, or this client already has
// an upload running. Otherwise it returns the new job's ID, which is 1 or more.
quint64 uploadItemAtURL(QVSflickr& flickr, const QUrl& url, const QString& title, const QString& description,
                        const QStringList& tags, bool isPublic, bool isFamily, bool isFriend, quint64 safetyLevel,
                        quint64 contentType, bool hiddenFromSearches, QObject* uploadDelegate) {
  if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()) return 0;
  const QVSflickrSession session = flickr.snapshot();
  if (!session.settings.hasCredentials()) return 0;
  if (!session.authToken || session.authToken->isEmpty()) return 0;
  if (session.privileges == QVSflickrPrivilegesRead) return 0;

  auto job = std::make_shared<UploadJob>();
  job->flickr = &flickr;
  job->client = flickr.serial();
  // With no delegate passed, the client's own delegate as it is at this moment is used.
  job->delegate = uploadDelegate ? uploadDelegate : flickr.delegate();
  // Made on the calling thread, so queued callbacks for this job run on the thread that started
  // it.
  job->context = std::make_unique<QObject>();
  {
    QMutexLocker lock(&registryMutex());
    // The check and the insertion share one lock, so two concurrent calls on the same client
    // cannot both start an upload.
    if (registry().contains(job->client)) return 0;
    job->id = nextUploadID.fetch_add(1);
    registry().insert(job->client, job);
  }
  UploadOptions options{title, description, tags, isPublic, isFamily, isFriend, safetyLevel, contentType,
                        hiddenFromSearches};
  const QString path = url.toLocalFile();
  // The worker gets its own copy of the session. Signing out or changing settings after this point
  // does not affect the running upload.
  uploadPool().start([job, session, path, options] { runUpload(job, session, path, options); });
  // Called synchronously, before any callback the worker posts. Those callbacks are queued to this
  // thread and can only run after this call returns.
  if (auto* d = delegateFor(job, QVSflickrUploaderDelegate::Method::StartedUpload))
    d->flickrUploaderStartedUpload(&flickr, job->id);
  return job->id;
}

// Removes the entry at once, so `isUploading` turns false and a new upload may start right away.
// The old worker ends in its own time, and its final callback finds `finish` false, so it reports
// neither Finished nor Failed.
void cancelUpload(QVSflickr& flickr) {
  QMutexLocker lock(&registryMutex());
  const auto job = registry().take(flickr.serial());
  if (job) job->cancel.store(true);
}

// Blocks until every upload worker in the shared pool has returned, for all clients, not just one.
void waitForUploadWorkers() { uploadPool().waitForDone(); }

bool isUploading(const QVSflickr& flickr) {
  QMutexLocker lock(&registryMutex());
  return registry().contains(flickr.serial());
}

}  // namespace qvsflickr
