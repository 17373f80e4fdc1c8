// Camera raw files through libraw (its thread-safe build, libraw_r).
#include <libraw/libraw.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/image/image_decoders_p.h"

namespace platform::imagedecoders {
namespace {

struct MemImageDeleter {
  void operator()(libraw_processed_image_t* i) const { LibRaw::dcraw_clear_mem(i); }
};
using MemImagePtr = std::unique_ptr<libraw_processed_image_t, MemImageDeleter>;

// libraw's flip code as an EXIF orientation. The code's bits: 1 mirrors the
// columns, 2 the rows, 4 swaps rows and columns.
int orientationForFlip(int flip) {
  static const int orientations[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return flip >= 0 && flip < 8 ? orientations[flip] : 1;
}

// The LibRaw object is large; it lives on the heap.
std::unique_ptr<LibRaw> openRaw(const QString& path, Error* error) {
  auto raw = std::make_unique<LibRaw>();
  const int rc = raw->open_file(QFile::encodeName(path).constData());
  if (rc != LIBRAW_SUCCESS) {
    setError(error, QStringLiteral("libraw"), rc,
             QStringLiteral("open_file: %1 (%2)").arg(QString::fromUtf8(libraw_strerror(rc)), path));
    return nullptr;
  }
  return raw;
}

}  // namespace

bool readRawHeader(const QString& path, ImageProperties* properties, Error* error) {
  const auto raw = openRaw(path, error);
  if (!raw) return false;
  const auto& sizes = raw->imgdata.sizes;
  properties->format = QStringLiteral("raw");
  properties->pixelSize = QSize(sizes.width, sizes.height);
  if (properties->pixelSize.isEmpty()) properties->pixelSize = QSize();
  properties->orientation = orientationForFlip(sizes.flip);
  return true;
}

QImage decodeRaw(const QString& path, int maxPixelSize, Error* error) {
  const auto raw = openRaw(path, error);
  if (!raw) return {};
  const auto& sizes = raw->imgdata.sizes;
  if (qint64(sizes.width) * sizes.height > kMaxPixels) {
    setError(error, QStringLiteral("libraw"), EINVAL,
             QStringLiteral("unsupported picture size %1x%2 (%3)").arg(sizes.width).arg(sizes.height).arg(path));
    return {};
  }
  auto& params = raw->imgdata.params;
  params.output_bps = 8;
  params.use_camera_wb = 1;
  // Half-size demosaicing is four times less work and still large enough
  // whenever the thumbnail is at most half the picture's longest side.
  if (maxPixelSize > 0 && std::max<int>(sizes.width, sizes.height) / 2 >= maxPixelSize) params.half_size = 1;
  int rc = raw->unpack();
  if (rc == LIBRAW_SUCCESS) rc = raw->dcraw_process();
  MemImagePtr mem;
  if (rc == LIBRAW_SUCCESS) mem.reset(raw->dcraw_make_mem_image(&rc));
  if (rc != LIBRAW_SUCCESS || !mem) {
    setError(error, QStringLiteral("libraw"), rc,
             QStringLiteral("decoding: %1 (%2)").arg(QString::fromUtf8(libraw_strerror(rc)), path));
    return {};
  }
  if (mem->type != LIBRAW_IMAGE_BITMAP || mem->bits != 8 || (mem->colors != 3 && mem->colors != 1)) {
    setError(error, QStringLiteral("libraw"), EINVAL, QStringLiteral("unexpected picture layout (%1)").arg(path));
    return {};
  }
  // libraw's picture is already turned to the file's orientation.
  const int width = mem->width, height = mem->height;
  QImage result(width, height, mem->colors == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
  if (result.isNull()) {
    setError(error, QStringLiteral("libraw"), ENOMEM, QStringLiteral("out of memory (%1)").arg(path));
    return {};
  }
  const size_t rowBytes = size_t(width) * mem->colors;
  for (int y = 0; y < height; ++y)
    std::memcpy(result.scanLine(y), mem->data + size_t(y) * rowBytes, rowBytes);
  return scaledToFit(result, maxPixelSize);
}

}  // namespace platform::imagedecoders
