#pragma once
// Shared pieces of the frame preparation and movie writer tests: photo
// fixtures written with QImage and colour checks on decoded frames; the
// renderer context and the ffprobe/ffmpeg helpers come from tests/support.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <atomic>
#include <functional>

#include "model/QVSPhoto.h"
#include "service/QVSRendererContext.h"
#include "tests/support/fake_renderer_context.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace frametest {

// The suite-wide helpers, under the names these tests use.
using testenv::FakeRendererContext;
using testenv::decodedFrames;
using testenv::ffprobe;
using testenv::topLevelAtoms;

// Writes `image` to `path` and answers its record (size and file size as the
// import would set them).
inline QVSPhotoPtr writePhoto(const QString& path, const QImage& image, int jpegQuality = 90) {
  image.save(path, nullptr, jpegQuality);
  auto photo = std::make_shared<QVSPhoto>();
  photo->setPhotoURL(path);
  photo->setSize(image.size());
  photo->setFileSize(QFileInfo(path).size());
  return photo;
}

inline QVSPhotoPtr solidPhoto(const QString& path, QSize size, QColor color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return writePhoto(path, image);
}

inline bool near(QRgb p, QColor c, int tolerance) {
  return std::abs(qRed(p) - c.red()) <= tolerance && std::abs(qGreen(p) - c.green()) <= tolerance &&
         std::abs(qBlue(p) - c.blue()) <= tolerance;
}

inline QColor meanColor(const QImage& image, QRect area) {
  qint64 r = 0, g = 0, b = 0, n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
    }
  if (n == 0) return {};
  return QColor(int(r / n), int(g / n), int(b / n));
}

}  // namespace frametest
