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

// Measured on the sample photos of Debian's opencv-doc (faces: messi5,
// facereg, face_swapped; no faces: baboon, starry_night, fruits, home,
// butterfly, building): the LBP frontal-face cascade finds the same faces as
// the best Haar cascade ("alt") at the sizes that matter for framing, reports
// no face in the textures, and runs five times faster (about 50 ms against
// 250 ms on a 640x480 copy). "default" and "alt2" reported faces in paintings
// and backgrounds. Scale steps of 1.2 with 3 neighbours found every face of
// those photos down to 0.6 of their size, once each, and nothing elsewhere.
const char* const kCascadePaths[] = {
    "/usr/share/opencv4/lbpcascades/lbpcascade_frontalface.xml",
    "/usr/share/opencv/lbpcascades/lbpcascade_frontalface.xml",
};
// Faces are searched on a copy of at most this many pixels: fast, and a face
// of a twentieth of a 4:3 photo's height still fills the cascade's 20-pixel
// window. Smaller faces matter little for framing.
constexpr double kDetectionPixels = 640.0 * 480.0;

// A grey copy up to this size (a 1080p frame's decoded photo) stays with its
// thread for the next photo.
constexpr size_t kKeptGreyPixels = size_t(4) << 20;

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
  // Kept per thread: a worker searching photo after photo of one size then
  // touches no fresh pages for its grey copy.
  thread_local cv::Mat grey;
  cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);  // then shrink one channel, not four
  cv::Mat reduced;
  if (scale < 1.0)
    cv::resize(grey, reduced, cv::Size(), scale, scale, cv::INTER_AREA);  // averages, no aliasing
  else
    reduced = grey;
  cv::Mat equalized;
  cv::equalizeHist(reduced, equalized);
  // A large copy is not kept: memory matters more than page faults there.
  if (grey.total() > kKeptGreyPixels) grey.release();

  std::vector<cv::Rect> found;
  classifier->detectMultiScale(equalized, found, 1.2, 3, 0, cv::Size(20, 20));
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
