#pragma once
// Uploading one photo or video to the signed-in account's photostream.
//
// The upload is the client's one asynchronous operation: the start builds a
// signed multipart request and returns at once; a worker streams the body
// (form fields, then the file itself, then the closing boundary) straight
// from the file through the network layer's body source, with its length
// known before the first byte is sent. Nothing is copied to a temporary
// file. Progress, failure and the new photo's ID reach the upload delegate
// on the thread that started the upload (it needs an event loop).
//
// One upload runs per client at a time; a start while one runs is ignored.
// cancelUpload() stops it at once: no callback follows, and a new upload can
// start right away.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "platform/net/http_client.h"

class QVSflickr;

// The upload's callbacks. A delegate is a QObject that also derives from
// this class; each callback is optional: it is sent only when implements()
// answers true for it. `upload` names the upload the callback is about (the
// value uploadItemAtURL() answered).
class QVSflickrUploaderDelegate {
 public:
  enum class Method { StartedUpload, Updated, Failed, Finished };
  virtual ~QVSflickrUploaderDelegate() = default;
  virtual bool implements(Method method) const = 0;

  // The upload has started (sent before uploadItemAtURL returns).
  virtual void flickrUploaderStartedUpload(QVSflickr* flickr, quint64 upload) {}
  // Body bytes sent so far of the total.
  virtual void flickrUploaderUpdated(QVSflickr* flickr, quint64 upload, qint64 sentBytes, qint64 totalBytes) {}
  // The transfer failed, the file could not be read whole, or the service
  // refused the item.
  virtual void flickrUploaderFailed(QVSflickr* flickr, quint64 upload) {}
  // The service took the item; photoID is its new ID.
  virtual void flickrUploaderFinished(QVSflickr* flickr, quint64 upload, const QString& photoID) {}
};

namespace qvsflickr {

// The fixed boundary between the parts of an upload's body.
inline constexpr char kUploadBoundary[] = "8k3dsEqj5hFUzBcvZjreOgDkQcRSvhFMXlmh1p5h";

// The body of one upload, read piece by piece: the head (form fields and the
// file part's opening) from memory, then the file, then the tail. Its size is
// fixed when the file is opened; a file that ends early or cannot be read
// fails the read, so a short file is never sent as whole.
class MultipartUploadBody : public platform::net::BodySource {
 public:
  // `fields` in order; `fileName` goes, escaped, into the file part's
  // header.
  MultipartUploadBody(const QList<QPair<QString, QString>>& fields, const QString& fileName, const QString& path);
  // False when the file cannot be opened for reading.
  bool open();
  qint64 size() const override;
  qint64 read(char* buffer, qint64 maxBytes) override;

  const QByteArray& head() const { return head_; }
  const QByteArray& tail() const { return tail_; }
  // A file name as it may stand between the double quotes of a part's
  // header: double quotes, CR and LF are percent-escaped (%22, %0D, %0A).
  static QByteArray escapedFileName(const QString& fileName);

 private:
  QByteArray head_;
  QByteArray tail_;
  QString path_;
  QFile file_;  // opened on the descriptor of an OutsideFile
  qint64 fileSize_ = -1;
  qint64 offset_ = 0;  // bytes handed out so far
};

// The request parameters of an upload, in the order they are signed.
struct UploadOptions {
  QString title;
  QString description;
  QStringList tags;
  bool isPublic = false;
  bool isFamily = false;
  bool isFriend = false;
  quint64 safetyLevel = 1;
  quint64 contentType = 1;
  bool hiddenFromSearches = false;
};
// The signed parameters ("title", "description", "tags", "is_public",
// "is_family", "is_friend", "safety_level", "content_type", "hidden",
// "async") and the body's form fields (the same, "hidden" before
// "safety_level").
QList<QPair<QString, QString>> uploadParameters(const UploadOptions& options);
QList<QPair<QString, QString>> uploadFormFields(const UploadOptions& options);

// Starts uploading the local file at `url`. Nothing at all happens (no
// request, no callback; the answer is 0) unless the address is a local
// file, the client has its application credentials, an account with more
// than read rights is signed in, and no upload of this client runs. The
// callbacks go to `uploadDelegate`, or to the client's delegate when it is
// null. Answers the upload's number (never 0) when it started.
quint64 uploadItemAtURL(QVSflickr& flickr, const QUrl& url, const QString& title, const QString& description,
                        const QStringList& tags, bool isPublic, bool isFamily, bool isFriend, quint64 safetyLevel,
                        quint64 contentType, bool hiddenFromSearches, QObject* uploadDelegate = nullptr);
// Stops the client's running upload, if any; no callback follows.
void cancelUpload(QVSflickr& flickr);
// True while an upload of this client runs.
bool isUploading(const QVSflickr& flickr);
// Blocks until every upload worker, cancelled ones included, has ended
// (tests, the command-line tool before it exits). Never on the UI thread.
void waitForUploadWorkers();

// The new photo's ID in an upload answer; nothing when the answer is a
// failure (a "fail" status or an error code, even beside an ID), empty, not
// UTF-8, or names no ID.
std::optional<QString> photoIDOfUploadAnswer(const QByteArray& answer);

}  // namespace qvsflickr
