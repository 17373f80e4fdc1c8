#include "model/QVSImageCategory.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

#include "platform/image/image_source.h"

namespace QVSImageCategory {

std::optional<platform::RGBColor> averageColorOfImage(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  // One conversion up front instead of a colour object per pixel.
  const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
  double red = 0, green = 0, blue = 0;
  qint64 count = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      red += qRed(line[x]) / 255.0;
      green += qGreen(line[x]) / 255.0;
      blue += qBlue(line[x]) / 255.0;
      ++count;
    }
  }
  if (count == 0) return std::nullopt;
  const double r = red / count, g = green / count, b = blue / count;
  const double mean = (r + g + b) / 3;
  const auto near = [mean](double c) { return c - kGreyTolerance <= mean && mean <= c + kGreyTolerance; };
  if (near(r) && near(g) && near(b)) return platform::RGBColor{mean, mean, mean, 1.0};
  return platform::RGBColor{r, g, b, 1.0};
}

std::optional<platform::RGBColor> averageColorOfImageAtURL(const QString& path) {
  const std::unique_ptr<platform::ImageSource> source = platform::ImageSource::open(path);
  if (!source) return std::nullopt;
  return averageColorOfImage(source->thumbnailWithin(kAverageColorThumbnailSize, kAverageColorDecodeMemory));
}

QSizeF fittedSize(QSizeF imageSize, QSizeF target) {
  if (target.width() == 0 && target.height() == 0) return imageSize;
  const double ratio = imageSize.width() / imageSize.height();
  if (imageSize.width() > imageSize.height()) return QSizeF(target.width(), target.width() / ratio);
  return QSizeF(target.height() * ratio, target.height());
}

FittedImage initWithCGImage(const QImage& image, QSizeF fitInSizeRespectingAspectRatio) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
  const QSizeF size = fittedSize(QSizeF(image.size()), fitInSizeRespectingAspectRatio);
  if (!(size.width() > 0 && size.height() > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
    return {};
  if (size == QSizeF(image.size())) return {image, size};
  const QSize pixels(int(std::ceil(size.width())), int(std::ceil(size.height())));
  QImage fitted(pixels, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (fitted.isNull()) return {};
  fitted.fill(Qt::transparent);
  QPainter painter(&fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(QPointF(0, 0), size), image);
  painter.end();
  return {fitted, size};
}

QByteArray representationForFileType(const QImage& image, BitmapFileType type, double withCompression) {
  if (image.isNull()) return {};
  const char* format = nullptr;
  switch (type) {
    case BitmapFileType::TIFF: format = "tiff"; break;
    case BitmapFileType::BMP: format = "bmp"; break;
    case BitmapFileType::JPEG: format = "jpeg"; break;
    case BitmapFileType::PNG: format = "png"; break;
    case BitmapFileType::GIF:
    case BitmapFileType::JPEG2000: return {};
  }
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (type == BitmapFileType::JPEG)
    writer.setQuality(std::clamp(int(std::lround(withCompression * 100)), 0, 100));
  if (!writer.write(image)) return {};
  return data;
}

QByteArray JPEGRepresentationWithCompression(const QImage& image, double factor) {
  return representationForFileType(image, BitmapFileType::JPEG, factor);
}

QByteArray PNGRepresentation(const QImage& image) {
  return representationForFileType(image, BitmapFileType::PNG, 1.0);
}

QByteArray BMPRepresentation(const QImage& image) {
  return representationForFileType(image, BitmapFileType::BMP, 1.0);
}

}  // namespace QVSImageCategory
