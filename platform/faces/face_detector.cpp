#include "platform/faces/face_detector.h"

#include <QFile>
#include <cmath>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "platform/geometry/flipped_rect.h"
#include "platform/log/log.h"

namespace platform {
namespace {

// Of the frontal-face cascades Debian ships, "alt" found every face in the
// sample photos of opencv-doc with no false hit on the textured ones
// (baboon, starry night, fruits, home), where "default" and "alt2" each
// reported faces in paintings and backgrounds.
const char* const kCascadePaths[] = {
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml",
    "/usr/share/opencv/haarcascades/haarcascade_frontalface_alt.xml",
};
// Faces are searched on a copy of at most this many pixels: fast, and whatever
// the shape of the photo, a face of a twentieth of its width stays above the
// cascade's 20-pixel window.
constexpr double kDetectionPixels = 800.0 * 600.0;

cv::CascadeClassifier* threadClassifier() {
  thread_local std::unique_ptr<cv::CascadeClassifier> classifier;
  thread_local bool tried = false;
  if (!tried) {
    tried = true;
    for (const char* path : kCascadePaths) {
      if (!QFile::exists(QString::fromUtf8(path))) continue;
      auto c = std::make_unique<cv::CascadeClassifier>();
      if (c->load(path)) {
        classifier = std::move(c);
        break;
      }
    }
    if (!classifier) QVS_LOG(QStringLiteral("no face cascade could be loaded"));
  }
  return classifier.get();
}

}  // namespace

bool faceDetectorAvailable() { return threadClassifier() != nullptr; }

QList<QRectF> faceRects(const QImage& image) {
  QList<QRectF> faces;
  cv::CascadeClassifier* classifier = threadClassifier();
  if (!classifier || image.isNull()) return faces;

  const double pixels = double(image.width()) * image.height();
  const double scale = pixels > kDetectionPixels ? std::sqrt(kDetectionPixels / pixels) : 1.0;
  // OpenCV's own luma (the weights the cascade was trained with); Qt's grey
  // conversion works in linear light and hides faces from the cascade.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const cv::Mat bgra(rgb.height(), rgb.width(), CV_8UC4, const_cast<uchar*>(rgb.constBits()),
                     static_cast<size_t>(rgb.bytesPerLine()));
  cv::Mat view;
  cv::cvtColor(bgra, view, cv::COLOR_BGRA2GRAY);
  cv::Mat reduced;
  if (scale < 1.0)
    cv::resize(view, reduced, cv::Size(), scale, scale, cv::INTER_AREA);  // averages, no aliasing
  else
    reduced = view;
  cv::Mat equalized;
  cv::equalizeHist(reduced, equalized);

  std::vector<cv::Rect> found;
  classifier->detectMultiScale(equalized, found, 1.1, 4, 0, cv::Size(20, 20));
  const double back = 1.0 / scale;
  for (const cv::Rect& r : found) {
    const QRectF topLeft(r.x * back, r.y * back, r.width * back, r.height * back);
    faces << flippedRect(topLeft, image.height());
  }
  return faces;
}

std::optional<QRectF> faceUnionRect(const QImage& image) {
  const QList<QRectF> faces = faceRects(image);
  if (faces.isEmpty()) return std::nullopt;
  QRectF u = faces.first();
  for (const QRectF& f : faces) u = u.united(f);
  if (u.right() <= 0 && u.bottom() <= 0) return std::nullopt;
  return u;
}

}  // namespace platform
