#pragma once
// Image helpers: the average colour of an image file (for the sort by
// colour), a picture fitted into a size (progress thumbnails) and bitmap
// encodings (the package's preview JPEG).
#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <optional>

#include "platform/color/rgb_color.h"

namespace QVSImageCategory {

// The side of the thumbnail the average colour is taken from.
constexpr int kAverageColorThumbnailSize = 48;
// Components this close to their mean make the colour a grey.
constexpr double kGreyTolerance = 0.025;
// The most memory one decode for an average colour may take. The thumbnail
// is decoded within it or not at all: never at full size when the small
// decode fails (a damaged photo fails there as well, after taking its whole
// picture's memory).
constexpr qint64 kAverageColorDecodeMemory = qint64(256) << 20;

// The mean of the pixels of a thumbnail at most 48 pixels on its longest
// side; when every component lies within 0.025 of the mean of the three, the
// grey of that mean. Empty when the file gives no picture, or none within
// kAverageColorDecodeMemory.
std::optional<platform::RGBColor> averageColorOfImageAtURL(const QString& path);
// The same rule over a picture already in memory (empty for a null one).
std::optional<platform::RGBColor> averageColorOfImage(const QImage& image);

// A picture fitted into a target size by one side only: a landscape picture
// takes the target's width, a portrait or square one the target's height.
// size is exact (400x200 into 53x53 is 53x26.5); image is drawn at size
// rounded up to whole pixels.
struct FittedImage {
  QImage image;
  QSizeF size;
  bool isNull() const { return image.isNull(); }
};
// Null result for a null or empty picture; a 0x0 target keeps the picture's
// own size.
FittedImage initWithCGImage(const QImage& image, QSizeF fitInSizeRespectingAspectRatio);
// The size part of the rule above.
QSizeF fittedSize(QSizeF imageSize, QSizeF target);

enum class BitmapFileType { TIFF, BMP, GIF, JPEG, PNG, JPEG2000 };

// Encoded data, or empty when the picture is null or the type cannot be
// written here (GIF and JPEG 2000 have no encoder in this program). The
// compression factor runs from 0 (smallest) to 1 (best quality).
QByteArray representationForFileType(const QImage& image, BitmapFileType type, double withCompression);
QByteArray JPEGRepresentationWithCompression(const QImage& image, double factor);
QByteArray PNGRepresentation(const QImage& image);
QByteArray BMPRepresentation(const QImage& image);

}  // namespace QVSImageCategory
