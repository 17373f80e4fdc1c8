#include "quicklook/QVSProjectThumbnailer.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QUrl>

#include "model/QVSProjectPackage.h"
#include "platform/log/log.h"
#include "platform/thumbnails/thumbnail_cache.h"
#include "platform/files/path_inside.h"
#include "quicklook/QVSThumbnailSheet.h"

namespace QVSProjectThumbnailer {
namespace {

namespace pkg = QVSProjectPackage;

bool fail(platform::Error* error, const QString& message) {
  platform::setError(error, QStringLiteral("thumbnailer"), 0, message);
  return false;
}

// True when the entry itself (not what a link points to) is a regular file.
bool isRegularFileNoFollow(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QImage fitted(const QImage& image, int size) {
  if (image.width() <= size && image.height() <= size) return image;
  return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QString packagePathForArgument(const QString& argument, platform::Error* error) {
  if (argument.isEmpty()) {
    fail(error, QStringLiteral("no input given"));
    return {};
  }
  QString path = argument;
  if (argument.contains(QStringLiteral("://")) || argument.startsWith(QStringLiteral("file:"))) {
    const QUrl url(argument, QUrl::StrictMode);
    const QString host = url.host();
    if (!url.isValid() || !url.isLocalFile() || !(host.isEmpty() || host == QStringLiteral("localhost"))) {
      fail(error, QStringLiteral("not a local file URI: %1").arg(argument));
      return {};
    }
    // "file://localhost/x" names the local file /x (RFC 8089); QUrl would
    // make it the network path //localhost/x.
    QUrl local = url;
    local.setHost(QString());
    path = local.toLocalFile();
  }
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QImage thumbnailForPackage(const QString& package, int size, platform::Error* error) {
  if (size <= 0) {
    fail(error, QStringLiteral("no thumbnail size"));
    return {};
  }
  if (!QFileInfo(package).isDir()) {
    fail(error, QStringLiteral("%1 is not a project package (no folder)").arg(package));
    return {};
  }
  // A settings record that is a link, a pipe or a device is no package's
  // own: reading it could block or never end.
  const QString infoPlist = pkg::infoPlistPath(package);
  if (!isRegularFileNoFollow(infoPlist)) {
    fail(error, QStringLiteral("%1 is not a project package (no settings file)").arg(package));
    return {};
  }
  platform::Error recordError;
  const std::optional<QVSThumbnailSheet::Photos> photos = QVSThumbnailSheet::photosOfPackage(package, &recordError);
  if (!photos) {
    fail(error, recordError.text());
    return {};
  }
  // A project without photos has no picture of its own: no thumbnail, so
  // the file manager shows the project type's icon (its stored preview is
  // only the empty sheet's background).
  if (photos->empty()) {
    fail(error, QStringLiteral("the project %1 has no photos").arg(package));
    return {};
  }

  // The stored preview, when the package has a usable one of its own that
  // shows a photo (one saved while no photo could be read is the background
  // alone).
  platform::Error storedError;
  const QImage stored = platform::readImageNoFollow(
      package, pkg::kQuickLookFolder + '/' + pkg::kQuickLookImage, &storedError);
  if (!stored.isNull() && !QVSThumbnailSheet::isBackgroundOnly(stored)) return fitted(stored, size);
  struct stat entry {};
  if (!stored.isNull())
    QVS_LOG(QStringLiteral("stored preview not used: it shows no photo"));
  else if (::lstat(QFile::encodeName(pkg::quickLookImagePath(package)).constData(), &entry) == 0)
    QVS_LOG(QStringLiteral("stored preview not used: %1").arg(storedError.text()));

  int drawn = 0;
  const QImage sheet = QVSThumbnailSheet::sheetForPhotos(*photos, size, &drawn);
  if (drawn == 0) {
    fail(error, QStringLiteral("none of the photos of %1 can be read").arg(package));
    return {};
  }
  return sheet;
}

bool writeThumbnail(const QString& package, int size, const QString& output, platform::Error* error) {
  const QString target = QDir::cleanPath(QFileInfo(output).absoluteFilePath());
  if (platform::isInsideFolder(target, package, platform::FolderItself::Inside))
    return fail(error, QStringLiteral("the output %1 lies inside the package %2").arg(output, package));

  const QImage image = thumbnailForPackage(package, size, error);
  if (image.isNull()) return false;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image))
    return fail(error, QStringLiteral("cannot encode the thumbnail: %1").arg(writer.errorString()));
  buffer.close();
  return platform::writeFileReplacingAtomically(target, png, 0600, error);
}

}  // namespace QVSProjectThumbnailer
