#include "tests/support/image_fixtures.h"

#include <libheif/heif.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QtEndian>
#include <cstring>

namespace testenv {
namespace {

void put16(QByteArray& b, quint16 v) {
  b.append(char(v & 0xff));
  b.append(char(v >> 8));
}
void put32(QByteArray& b, quint32 v) {
  put16(b, quint16(v & 0xffff));
  put16(b, quint16(v >> 16));
}
// One little-endian IFD entry.
void entry(QByteArray& b, quint16 tag, quint16 type, quint32 count, quint32 value) {
  put16(b, tag);
  put16(b, type);
  put32(b, count);
  put32(b, value);
}

bool isRed(QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }

}  // namespace

QImage cornerMarkedImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0, 0, 255));
  QPainter p(&image);
  p.fillRect(0, 0, std::max(1, width / 4), std::max(1, height / 4), QColor(255, 0, 0));
  return image;
}

QString markedCorner(const QImage& image) {
  if (image.isNull()) return {};
  const int w = image.width(), h = image.height();
  const int dx = std::max(1, w / 16), dy = std::max(1, h / 16);
  QString found;
  const struct { const char* name; int x, y; } corners[] = {
      {"top-left", dx, dy}, {"top-right", w - 1 - dx, dy},
      {"bottom-left", dx, h - 1 - dy}, {"bottom-right", w - 1 - dx, h - 1 - dy}};
  for (const auto& c : corners)
    if (isRed(image.pixelColor(c.x, c.y))) {
      if (!found.isEmpty()) return QStringLiteral("several");
      found = QString::fromLatin1(c.name);
    }
  return found;
}

QByteArray exifSegment(int orientation, const QString& dateTimeOriginal) {
  const bool withDate = !dateTimeOriginal.isEmpty();
  QByteArray tiff("II*\0", 4);
  put32(tiff, 8);  // IFD0 follows the header
  const quint16 count = withDate ? 2 : 1;
  const quint32 ifd0Size = 2 + 12 * count + 4;
  const quint32 subIfdOffset = 8 + ifd0Size;
  put16(tiff, count);
  entry(tiff, 0x0112, 3, 1, quint32(orientation));  // Orientation, SHORT
  if (withDate) entry(tiff, 0x8769, 4, 1, subIfdOffset);  // Exif sub-IFD pointer
  put32(tiff, 0);
  if (withDate) {
    const QByteArray text = dateTimeOriginal.toLatin1() + '\0';
    put16(tiff, 1);
    entry(tiff, 0x9003, 2, quint32(text.size()), subIfdOffset + 18);  // DateTimeOriginal
    put32(tiff, 0);
    tiff += text;
  }
  QByteArray segment("\xff\xe1", 2);
  const quint16 length = quint16(2 + 6 + tiff.size());
  segment.append(char(length >> 8));
  segment.append(char(length & 0xff));
  segment.append("Exif\0\0", 6);
  return segment + tiff;
}

bool writeJpeg(const QString& path, const QImage& image, int orientation,
               const QString& dateTimeOriginal, int quality) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", quality)) return false;
  if (orientation > 0 || !dateTimeOriginal.isEmpty())
    jpeg.insert(2, exifSegment(orientation > 0 ? orientation : 1, dateTimeOriginal));  // after SOI
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size();
}

bool writeHeic(const QString& path, const QImage& source, int orientation) {
  if (!heif_have_encoder_for_format(heif_compression_HEVC)) return false;
  const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
                heif_error_Ok &&
            heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                              heif_chroma_interleaved_RGB, &image).code == heif_error_Ok &&
            heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code ==
                heif_error_Ok;
  if (ok) {
    heif_encoder_set_lossy_quality(encoder, 90);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
      std::memcpy(plane + size_t(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation(orientation);
    ok = heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok &&
         heif_context_write_to_file(context, QFile::encodeName(path).constData()).code == heif_error_Ok;
    heif_encoding_options_free(options);
  }
  if (image) heif_image_release(image);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  return ok;
}

}  // namespace testenv
