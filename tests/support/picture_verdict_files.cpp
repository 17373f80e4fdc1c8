/*
 * Writes a set of 320x240 gradient pictures into one directory and pairs each file with the
 * verdict a reader should give. Whole files in seven forms come first. Then come cut copies at
 * half each whole file's size, a JPEG short by its last 2 bytes, and the HEIF file copied under a
 * .jpg name. Whole files get an empty reason, cut ones the localized damaged message, and both
 * HEIF files the not-a-photo message.
 */
#include "tests/support/picture_verdict_files.h"

#include <QFile>
#include <QImage>
#include <QMimeDatabase>

#include "platform/strings/localized_strings.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/large_pictures.h"
#include "tests/support/row_pictures.h"

namespace testenv {
namespace {

QImage picture() {
  QImage image(320, 240, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 255 / 320, y * 255 / 240, (x * y) % 256));
  return image;
}

qint64 sizeOf(const QString& path) { return QFile(path).size(); }

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

QList<VerdictFile> writeVerdictFiles(const QString& dir) {
  const QImage image = picture();
  const auto at = [&dir](const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); };
  // The && chain stops at the first writer that fails, and any failure returns an empty list.
  bool ok = writeJpeg(at("whole.jpg"), image) && image.save(at("whole.png")) && image.save(at("whole.bmp")) &&
            image.save(at("whole.tif")) && writeBytes(at("whole.gif"), bandedGif(image.size())) &&
            writeTiledJp2(at("whole.jp2"), image.size()) && writeHeic(at("photo.heic"), image);
  if (!ok) return {};
  // Each kind cut in the middle of its picture data.
  for (const char* kind : {"jpg", "png", "bmp", "tif", "gif", "jp2"}) {
    const QString whole = at("whole.") + QLatin1String(kind);
    ok = ok && writeCutCopy(whole, at("cut.") + QLatin1String(kind), sizeOf(whole) / 2);
  }
  // A JPEG whose end marker is missing: its picture is all there.
  ok = ok && writeCutCopy(at("whole.jpg"), at("no-end.jpg"), sizeOf(at("whole.jpg")) - 2);
  ok = ok && QFile::copy(at("photo.heic"), at("heif-named.jpg"));
  if (!ok) return {};
  const QString damaged = platform::localizedString(QStringLiteral("ImageErrorDamaged"));
  // The HEIF reason is formatted with the MIME database's comment for image/heif.
  const QString heif = platform::localizedFormat(QStringLiteral("ImportKindNotPhoto"),
                                                 {QMimeDatabase().mimeTypeForName(QStringLiteral("image/heif")).comment()});
  QList<VerdictFile> files;
  for (const char* name : {"whole.jpg", "whole.png", "whole.bmp", "whole.tif", "whole.gif", "whole.jp2", "no-end.jpg"})
    files.append({QLatin1String(name), at(name), {}});
  for (const char* name : {"cut.jpg", "cut.png", "cut.jp2", "cut.bmp", "cut.gif", "cut.tif"})
    files.append({QLatin1String(name), at(name), damaged});
  for (const char* name : {"photo.heic", "heif-named.jpg"}) files.append({QLatin1String(name), at(name), heif});
  return files;
}

}  // namespace testenv
