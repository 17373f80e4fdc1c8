#pragma once
// How the records fetch and cache their images (photo previews and sizes,
// buddy icons, covers). Used by QVSflickrPhoto and QVSflickrRecordImages
// only; not part of the client's interface.
//
// Every function blocks: call it on a worker, never on the UI thread.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <optional>

namespace qvsflickr {

// An absolute http or https address with a host.
bool isFollowableAddress(const QUrl& url);

// The body of a 2xx answer that is a picture (its bytes name an image format
// the platform reads); nothing for a transport failure, another status, an
// HTML page or any other body. Time-outs of 60 s without progress.
std::optional<QByteArray> fetchImageData(const QUrl& url);

// Writes data to folder/name in one rename (the folder is created when
// missing). The path, or empty (logged) when it could not be written.
QString writeCacheFile(const QString& folder, const QString& name, const QByteArray& data);

struct FileDownload {
  QString path;           // the cached file, empty on failure
  QString suggestedName;  // the last path component of the address that answered
};

// Downloads a 2xx picture answer to folder/<baseName>.<extension>, where the
// extension comes from the answering address's file name through
// imageExtension(). The body goes to a private file first and replaces the
// cached file only once it is complete and is a picture; on any failure the
// cached file stays as it was. progress(received, expected) runs on the
// calling thread; cancel is polled.
FileDownload downloadImageFile(const QUrl& url, const QString& folder, const QString& baseName,
                               const QList<QPair<QByteArray, QByteArray>>& headers,
                               const std::function<void(qint64 received, qint64 expected)>& progress,
                               const std::atomic<bool>* cancel);

}  // namespace qvsflickr
