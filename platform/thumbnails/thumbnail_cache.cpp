#include "platform/thumbnails/thumbnail_cache.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/files/outside_file.h"
#include "platform/log/log.h"

namespace platform {
namespace {

constexpr char kDomain[] = "thumbnails";
constexpr qint64 kMaxImageFileBytes = 64ll << 20;
constexpr qint64 kMaxImagePixels = 100'000'000;
constexpr int kMaxDecodeMegabytes = 512;  // 100 megapixels at 4 bytes, and some

bool failWith(Error* error, const char* call, int code, const QString& path) {
  setError(error, QString::fromLatin1(kDomain), code,
           QStringLiteral("%1: %2 (%3)")
               .arg(QString::fromLatin1(call), QString::fromLocal8Bit(std::strerror(code)), path));
  return false;
}

// CRC-32 of PNG chunks (ISO 3309, reflected, polynomial 0xEDB88320).
quint32 crc32(const QByteArray& bytes) {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  quint32 c = 0xFFFFFFFFu;
  for (const char byte : bytes) c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void appendBigEndian(QByteArray* out, quint32 value) {
  out->append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

QByteArray textChunk(const QByteArray& key, const QByteArray& value) {
  const QByteArray typeAndData = QByteArray("tEXt") + key + '\0' + value;
  QByteArray chunk;
  appendBigEndian(&chunk, quint32(typeAndData.size() - 4));
  chunk += typeAndData;
  appendBigEndian(&chunk, crc32(typeAndData));
  return chunk;
}

// The cache root as the desktop's readers find it: $XDG_CACHE_HOME when it is
// an absolute path, else ~/.cache.
QString cacheRoot() {
  const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  return QDir::homePath() + QStringLiteral("/.cache");
}

// Makes each missing folder of the chain with mode 0700; existing folders
// keep their mode.
bool makePrivateFolder(const QString& folder, Error* error) {
  const QString parent = QFileInfo(folder).absolutePath();
  if (QFileInfo(folder).isDir()) return true;
  if (parent != folder && !QFileInfo(parent).isDir() && !makePrivateFolder(parent, error)) return false;
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
    return failWith(error, "mkdir", errno, folder);
  return true;
}

QImage fitted(const QImage& image, int size) {
  if (image.width() <= size && image.height() <= size) return image;
  return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool storeEntries(const QString& path, const QImage& image, const QString& mimeType, Error* error) {
  if (image.isNull()) {
    setError(error, QString::fromLatin1(kDomain), 0, QStringLiteral("no thumbnail image for %1").arg(path));
    return false;
  }
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return failWith(error, "stat", errno, path);
  const QString uri = thumbnailURIForFile(path);
  if (uri.isEmpty()) {
    setError(error, QString::fromLatin1(kDomain), 0, QStringLiteral("no file URI for %1").arg(path));
    return false;
  }
  PngTextChunks texts = {{"Thumb::URI", uri.toLatin1()},
                         {"Thumb::MTime", QByteArray::number(qint64(info.st_mtime))}};
  if (!mimeType.isEmpty()) texts.append(qMakePair(QByteArray("Thumb::Mimetype"), mimeType.toLatin1()));
  texts.append(qMakePair(QByteArray("Software"), QByteArray("Vimmerly")));

  for (const ThumbnailFlavor& flavor : {kThumbnailNormal, kThumbnailLarge}) {
    const QString entry = thumbnailCachePath(path, flavor);
    if (!makePrivateFolder(QFileInfo(entry).absolutePath(), error)) return false;
    const QByteArray png = pngWithTextChunks(fitted(image, flavor.size), texts);
    if (png.isEmpty()) {
      setError(error, QString::fromLatin1(kDomain), 0, QStringLiteral("cannot encode %1").arg(entry));
      return false;
    }
    if (!writeFileReplacingAtomically(entry, png, 0600, error)) return false;
  }
  return true;
}

}  // namespace

QString thumbnailURIForFile(const QString& path) {
  const QByteArray absolute = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
  gchar* uri = g_filename_to_uri(absolute.constData(), nullptr, nullptr);
  if (!uri) return {};
  const QString answer = QString::fromUtf8(uri);
  g_free(uri);
  return answer;
}

QString thumbnailCachePath(const QString& path, const ThumbnailFlavor& flavor) {
  const QByteArray md5 =
      QCryptographicHash::hash(thumbnailURIForFile(path).toUtf8(), QCryptographicHash::Md5).toHex();
  return cacheRoot() + QStringLiteral("/thumbnails/") + QString::fromLatin1(flavor.folder) + '/' +
         QString::fromLatin1(md5) + QStringLiteral(".png");
}

QByteArray pngWithTextChunks(const QImage& image, const PngTextChunks& texts) {
  if (image.isNull()) return {};
  // A copy without the image's own text keys: Qt would write those as
  // compressed chunks, and the keys here must be plain tEXt.
  const QImage bare = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                             image.format())
                          .copy();
  QImage withColours = bare;
  if (!image.colorTable().isEmpty()) withColours.setColorTable(image.colorTable());
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(withColours)) return {};
  buffer.close();
  // Signature (8 bytes), then the IHDR chunk: length, type, 13 bytes, CRC.
  constexpr qsizetype kAfterHeader = 8 + 4 + 4 + 13 + 4;
  if (png.size() < kAfterHeader || png.mid(12, 4) != "IHDR") return {};
  QByteArray chunks;
  for (const auto& [key, value] : texts) chunks += textChunk(key, value);
  png.insert(kAfterHeader, chunks);
  return png;
}

bool writeFileReplacingAtomically(const QString& path, const QByteArray& data, int mode, Error* error) {
  const QFileInfo target(path);
  QByteArray temporary =
      QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()) + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return failWith(error, "mkstemp", errno, path);
  const auto abandon = [&](const char* call, int code) {
    ::close(fd);
    ::unlink(temporary.constData());
    return failWith(error, call, code, path);
  };
  if (::fchmod(fd, mode_t(mode)) != 0) return abandon("fchmod", errno);
  const char* bytes = data.constData();
  qint64 left = data.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, bytes, size_t(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return abandon("write", written < 0 ? errno : EIO);
    bytes += written;
    left -= written;
  }
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temporary.constData());
    return failWith(error, "close", code, path);
  }
  if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    const int code = errno;
    ::unlink(temporary.constData());
    return failWith(error, "rename", code, path);
  }
  return true;
}

bool storeThumbnailForFile(const QString& path, const QImage& image, const QString& mimeType,
                           Error* error) {
  Error failure;
  const bool stored = storeEntries(path, image, mimeType, &failure);
  if (!stored) {
    QVS_LOG(failure.text());
    if (error) *error = failure;
  }
  return stored;
}

bool storeThumbnailFromImageFile(const QString& path, const QString& imageFile, const QString& mimeType,
                                 Error* error) {
  Error failure;
  const QFileInfo file(imageFile);
  const QImage image = readImageNoFollow(file.absolutePath(), file.fileName(), &failure);
  if (image.isNull()) {
    QVS_LOG(failure.text());
    if (error) *error = failure;
    return false;
  }
  return storeThumbnailForFile(path, image, mimeType, error);
}

QImage readImageNoFollow(const QString& folder, const QString& relativePath, Error* error) {
  const QString whole = folder + '/' + relativePath;
  const QStringList components = relativePath.split('/', Qt::SkipEmptyParts);
  if (components.isEmpty() || components.contains(QStringLiteral("..")) || QDir::isAbsolutePath(relativePath)) {
    setError(error, QString::fromLatin1(kDomain), 0, QStringLiteral("not a path below its folder: %1").arg(whole));
    return {};
  }
  // The folder itself may be reached through links (the user's own); below
  // it, every step refuses to follow one.
  int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    failWith(error, "open", errno, folder);
    return {};
  }
  // Every folder on the way opened as a folder only (O_DIRECTORY: whatever
  // else stands there is refused before it is opened); the file itself
  // through the opener, looked at first.
  for (qsizetype i = 0; i + 1 < components.size(); ++i) {
    const int next = ::openat(fd, QFile::encodeName(components[i]).constData(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY);
    const int code = errno;
    ::close(fd);
    if (next < 0) {
      failWith(error, "openat", code, whole);
      return {};
    }
    fd = next;
  }
  Error openError;
  std::optional<OutsideFile> file = OutsideFile::openAt(fd, components.last(), &openError, kMaxImageFileBytes);
  ::close(fd);
  if (!file) {
    setError(error, QString::fromLatin1(kDomain), 0,
             QStringLiteral("%1 is not a regular image file of at most %2 bytes: %3")
                 .arg(whole)
                 .arg(kMaxImageFileBytes)
                 .arg(openError.text()));
    return {};
  }
  const qint64 fileSize = file->size();
  fd = file->release();
  QByteArray data(qsizetype(fileSize), Qt::Uninitialized);
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t got = ::read(fd, data.data() + done, size_t(data.size() - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  ::close(fd);
  data.truncate(done);

  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  reader.setAllocationLimit(kMaxDecodeMegabytes);
  const QSize size = reader.size();
  if (!size.isValid() || qint64(size.width()) * size.height() > kMaxImagePixels) {
    setError(error, QString::fromLatin1(kDomain), 0,
             QStringLiteral("%1 has no picture size or one too large to decode").arg(whole));
    return {};
  }
  QImage image;
  if (!reader.read(&image)) {
    setError(error, QString::fromLatin1(kDomain), 0,
             QStringLiteral("%1 does not decode: %2").arg(whole, reader.errorString()));
    return {};
  }
  return image;
}

}  // namespace platform
