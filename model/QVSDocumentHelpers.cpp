/*
 * Wraps Qt and platform calls for the temporary folder, JPEG encoding, thumbnails and the package
 * type, keeping no state of its own.
 */
#include "model/QVSDocumentHelpers.h"

#include <QBuffer>
#include <QDir>
#include <QStandardPaths>

#include "platform/image/image_source.h"
#include "platform/types/type_identifier.h"

namespace QVSDocumentHelpers {

QString temporarySaveDirectory() {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) +
                       QStringLiteral("/Vimmerly/.QVSVimmerlyTemporaryFiles");
  // The folder is made on each call when absent, so a caller can write into it without making it
  // first.
  QDir().mkpath(path);
  return path;
}

QByteArray jpegData(const QImage& image, double compressionFactor) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // The factor becomes Qt's 0–100 quality, rounded: 0.8 gives 80.5, cut to 80; a failed encode
  // answers empty data.
  if (!image.save(&buffer, "JPEG", int(compressionFactor * 100 + 0.5))) return {};
  return data;
}

QImage thumbnail(const QString& path, int maxPixelSize) {
  return platform::decodeImage(path, maxPixelSize);
}

bool isProjectPackage(const QString& path) {
  return platform::types::conformsTo(platform::types::typeOfFile(path),
                                     platform::types::kVimmerlyProject);
}

}  // namespace QVSDocumentHelpers
