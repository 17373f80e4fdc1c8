/*
 * Fetches images over HTTP and stores them under a cache folder. fetchImageData holds a whole
 * answer in memory. downloadImageFile streams the body into a hidden partial file and renames it
 * over the target. Both accept an answer only after QImageReader recognises its bytes as an image,
 * and both refuse any address isFollowableAddress rejects. writeCacheFile stores in-memory data
 * through QSaveFile. Every failure is logged and reported as an empty result.
 */
#include "flickr/QVSflickrImageFetch.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QUuid>
#include <cstdio>

#include "flickr/QVSflickrFileNames.h"
#include "platform/files/outside_file.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"

namespace qvsflickr {
namespace {

constexpr int kTimeOutSeconds = 60;
// Far above any preview or icon; an answer beyond it is no image of ours.
constexpr qint64 kMaxImageBytes = 64 * 1024 * 1024;

// The format is decided from the content, not from a name or a declared type, so an HTML body
// fails canRead().
bool isPicture(QIODevice* device) {
  QImageReader reader(device);
  reader.setDecideFormatFromContent(true);
  return reader.canRead();
}

bool isPictureData(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  return isPicture(&buffer);
}

// The file is opened through the platform helper with the same byte cap as in-memory answers. A
// device that could not be opened counts as no picture.
bool isPictureFile(const QString& path) {
  const std::unique_ptr<QFile> file = platform::openOutsideDevice(path, nullptr, kMaxImageBytes);
  return file && isPicture(file.get());
}

}  // namespace

bool isFollowableAddress(const QUrl& url) {
  return url.isValid() && platform::net::isWebAddress(url.toString(QUrl::FullyEncoded));
}

std::optional<QByteArray> fetchImageData(const QUrl& url) {
  if (!isFollowableAddress(url)) return std::nullopt;
  platform::net::Request request;
  request.url = url.toString(QUrl::FullyEncoded);
  request.connectTimeoutSeconds = kTimeOutSeconds;
  request.idleTimeoutSeconds = kTimeOutSeconds;
  request.maxMemoryBytes = kMaxImageBytes;
  request.headers.append(platform::net::Header{"Cache-Control", "no-cache"});
  platform::Error error;
  const auto response = platform::net::perform(request, &error);
  if (!response) {
    QVS_LOG(QStringLiteral("%1: %2").arg(url.toDisplayString(), error.message));
    return std::nullopt;
  }
  // A status that isSuccess() rejects is logged with its number and dropped before the body is
  // looked at.
  if (!response->isSuccess()) {
    QVS_LOG(QStringLiteral("%1: HTTP %2").arg(url.toDisplayString()).arg(response->status));
    return std::nullopt;
  }
  // The content is checked even when mimeType() claims an image; the declared type only appears in
  // the log.
  if (!isPictureData(response->body)) {
    QVS_LOG(QStringLiteral("%1: the answer is no picture (%2)")
                .arg(url.toDisplayString(), QString::fromLatin1(response->mimeType())));
    return std::nullopt;
  }
  return response->body;
}

QString writeCacheFile(const QString& folder, const QString& name, const QByteArray& data) {
  if (!QDir().mkpath(folder)) {
    QVS_LOG(QStringLiteral("cannot create %1").arg(folder));
    return {};
  }
  const QString path = folder + QLatin1Char('/') + name;
  QSaveFile file(path);
  // QSaveFile writes a temporary file and commit() moves it onto path. A short write or a failed
  // commit therefore leaves any older file at path untouched.
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
    QVS_LOG(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return {};
  }
  return path;
}

FileDownload downloadImageFile(const QUrl& url, const QString& folder, const QString& baseName,
                               const QList<QPair<QByteArray, QByteArray>>& headers,
                               const std::function<void(qint64, qint64)>& progress,
                               const std::atomic<bool>* cancel) {
  FileDownload result;
  if (!isFollowableAddress(url)) return result;
  if (!QDir().mkpath(folder)) {
    QVS_LOG(QStringLiteral("cannot create %1").arg(folder));
    return result;
  }
  // A private name in the cache folder itself, so the final rename stays on
  // one file system; the dot keeps it out of every lookup.
  const QString partial = folder + QStringLiteral("/.download-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  platform::net::Request request;
  request.url = url.toString(QUrl::FullyEncoded);
  request.connectTimeoutSeconds = kTimeOutSeconds;
  request.idleTimeoutSeconds = kTimeOutSeconds;
  request.downloadPath = partial;
  request.cancel = cancel;
  request.headers.append(platform::net::Header{"Cache-Control", "no-cache"});
  for (const auto& h : headers) request.headers.append(platform::net::Header{h.first, h.second});
  if (progress)
    request.progress = [&progress](qint64 received, qint64 expected) {
      progress(received, expected);
      return true;
    };
  platform::Error error;
  const auto response = platform::net::perform(request, &error);
  // Every failure after perform() goes through fail. It deletes the partial file so no hidden
  // download remains, and it returns an empty FileDownload.
  auto fail = [&](const QString& why) {
    QFile::remove(partial);
    QVS_LOG(QStringLiteral("%1: %2").arg(url.toDisplayString(), why));
    return FileDownload{};
  };
  if (!response) return fail(error.message);
  if (!response->isSuccess()) return fail(QStringLiteral("HTTP %1").arg(response->status));
  // When bodyInFile is false the body did not land in partial, so there is nothing to check or
  // rename.
  if (!response->bodyInFile || !isPictureFile(partial)) return fail(QStringLiteral("the answer is no picture"));
  const QUrl answered(response->effectiveUrl.isEmpty() ? request.url : response->effectiveUrl);
  result.suggestedName = QFileInfo(answered.path()).fileName();
  const QString extension = imageExtension(QFileInfo(result.suggestedName).suffix());
  const QString target = folder + QLatin1Char('/') + baseName + QLatin1Char('.') + extension;
  // rename(2) replaces an older file in one step.
  if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
    return fail(QStringLiteral("cannot move the download to %1").arg(target));
  result.path = target;
  return result;
}

}  // namespace qvsflickr
