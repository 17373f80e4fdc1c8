#include "model/QVSDocumentHelpers.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>

namespace QVSDocumentHelpers {

QString temporarySaveDirectory() {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) +
                       QStringLiteral("/Vimmerly/.QVSVimmerlyTemporaryFiles");
  QDir().mkpath(path);
  return path;
}

QByteArray jpegData(const QImage& image, double compressionFactor) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", int(compressionFactor * 100 + 0.5))) return {};
  return data;
}

QImage thumbnail(const QString& path, int maxPixelSize) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (std::max(image.width(), image.height()) > maxPixelSize)
    image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

bool isProjectPackage(const QString& path) {
  const QFileInfo info(path);
  return info.isDir() && info.suffix() == QStringLiteral("vimmerly");
}

}  // namespace QVSDocumentHelpers
