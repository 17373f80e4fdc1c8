#include "platform/faces/face_detector.h"

#include <QFile>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <utility>
#include <vector>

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

// The grey copy is made this many rows of the picture at a time.
constexpr int kGreyStripRows = 16;

std::atomic<int> searchThreads{1};

cv::CascadeClassifier* threadClassifier() {
  // Faces are searched on the renderer's preparation workers, several photos
  // at once, which keep the cores busy. OpenCV's own pool inside each search
  // only added hand-overs and spinning threads: a search of a 1080p frame's
  // photo cost about 60 ms of CPU that way against 40 on its caller's thread
  // alone, with the same faces found. Nothing else here uses OpenCV. (A
  // caller running few searches at once may allow more: setFaceSearchThreads.)
  static std::once_flag serial;
  std::call_once(serial, [] { cv::setNumThreads(searchThreads.load()); });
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

double detectionScale(const QImage& image) {
  const double pixels = double(image.width()) * image.height();
  return pixels > kDetectionPixels ? std::sqrt(kDetectionPixels / pixels) : 1.0;
}

// The picture as OpenCV sees it. Its grey copy is made with OpenCV's own
// luma (the weights the cascade was trained with); Qt's grey conversion works
// in linear light and hides faces from the cascade.
cv::Mat bgraOf(const QImage& rgb) {
  return cv::Mat(rgb.height(), rgb.width(), CV_8UC4, const_cast<uchar*>(rgb.constBits()),
                 static_cast<size_t>(rgb.bytesPerLine()));
}

// The source pixels a reduced row or column averages, with their weights:
// taps[first[d]] to taps[first[d + 1]] for destination index d. A cell of
// `step` source pixels starting at d * step: whole pixels weigh 1 / cell,
// the partial ones at either end their share. The same cells, weights and
// float arithmetic as cv::resize's INTER_AREA for a non-integer step, so the
// result is that function's, byte for byte.
struct AreaTaps {
  std::vector<int> first;
  std::vector<std::pair<int, float>> taps;
};

AreaTaps areaTaps(int sourceSize, int size, double step) {
  AreaTaps t;
  t.first.reserve(size + 1);
  t.taps.reserve(size_t(sourceSize) + 2 * size);
  for (int d = 0; d < size; ++d) {
    t.first.push_back(int(t.taps.size()));
    const double begin = d * step;
    const double end = begin + step;
    const double cell = std::min(step, sourceSize - begin);
    const int last = std::min(cvFloor(end), sourceSize - 1);
    const int whole = std::min(cvCeil(begin), last);
    if (whole - begin > 1e-3) t.taps.emplace_back(whole - 1, float((whole - begin) / cell));
    for (int s = whole; s < last; ++s) t.taps.emplace_back(s, float(1.0 / cell));
    if (end - last > 1e-3)
      t.taps.emplace_back(last, float(std::min(std::min(end - last, 1.0), cell) / cell));
  }
  t.first.push_back(int(t.taps.size()));
  return t;
}

// The grey copy faces are searched on: `image` in OpenCV's luma, shrunk by
// `scale` with area averaging (no aliasing). Made from a few grey rows at a
// time, so the grey copy of the whole picture (12 MB for a 2160p frame's
// photo: fresh pages for every photo) never exists; the bytes are those of
// cv::cvtColor then cv::resize(INTER_AREA), which `whole` runs instead (and
// which an integer step, averaged by another method, always runs).
cv::Mat reducedGrey(const QImage& image, double scale, bool whole) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const cv::Mat bgra = bgraOf(rgb);
  const int width = cv::saturate_cast<int>(rgb.width() * scale);
  const int height = cv::saturate_cast<int>(rgb.height() * scale);
  const double step = 1.0 / scale;
  const bool integerStep = std::abs(step - cv::saturate_cast<int>(step)) < DBL_EPSILON;
  if (whole || scale >= 1.0 || integerStep || (width == rgb.width() && height == rgb.height())) {
    cv::Mat grey;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);  // then shrink one channel, not four
    if (scale >= 1.0) return grey;
    cv::Mat reduced;
    cv::resize(grey, reduced, cv::Size(), scale, scale, cv::INTER_AREA);
    return reduced;
  }

  const AreaTaps columns = areaTaps(rgb.width(), width, step);
  const AreaTaps rows = areaTaps(rgb.height(), height, step);
  // The column taps laid out tap by tap: the n-th tap of every column, then
  // the (n+1)-th. A row is then reduced in passes over all its columns at
  // once instead of a chain of additions per column. Columns with fewer taps
  // add their last pixel with weight 0, which leaves their sum as it was.
  int depth = 0;
  for (int x = 0; x < width; ++x) depth = std::max(depth, columns.first[x + 1] - columns.first[x]);
  thread_local std::vector<int> tapColumn;
  thread_local std::vector<float> tapWeight;
  tapColumn.assign(size_t(depth) * width, 0);
  tapWeight.assign(size_t(depth) * width, 0.f);
  for (int x = 0; x < width; ++x)
    for (int n = 0; n < depth; ++n) {
      const int k = std::min(columns.first[x] + n, columns.first[x + 1] - 1);
      tapColumn[size_t(n) * width + x] = columns.taps[size_t(k)].first;
      if (columns.first[x] + n < columns.first[x + 1])
        tapWeight[size_t(n) * width + x] = columns.taps[size_t(k)].second;
    }
  cv::Mat reduced(height, width, CV_8UC1);
  // Kept per thread: a worker searching photo after photo touches no fresh
  // pages for them.
  thread_local cv::Mat strip;
  thread_local std::vector<float> line, sum;
  line.resize(size_t(width));
  sum.resize(size_t(width));
  int stripTop = 0, stripRows = 0;
  for (int y = 0; y < height; ++y) {
    for (int j = rows.first[y]; j < rows.first[y + 1]; ++j) {
      const auto [sourceRow, rowWeight] = rows.taps[size_t(j)];
      if (sourceRow < stripTop || sourceRow >= stripTop + stripRows) {
        // Cells share their partial rows: a strip starts at the row asked for.
        stripTop = sourceRow;
        stripRows = std::min(kGreyStripRows, rgb.height() - sourceRow);
        strip.create(kGreyStripRows, rgb.width(), CV_8UC1);
        cv::Mat into = strip.rowRange(0, stripRows);
        cv::cvtColor(bgra.rowRange(stripTop, stripTop + stripRows), into, cv::COLOR_BGRA2GRAY);
      }
      const uchar* source = strip.ptr<uchar>(sourceRow - stripTop);
      float* reducedRow = line.data();
      std::fill(line.begin(), line.end(), 0.f);
      for (int n = 0; n < depth; ++n) {
        const int* at = tapColumn.data() + size_t(n) * width;
        const float* weight = tapWeight.data() + size_t(n) * width;
        for (int x = 0; x < width; ++x) reducedRow[x] += source[at[x]] * weight[x];
      }
      if (j == rows.first[y])
        for (int x = 0; x < width; ++x) sum[size_t(x)] = rowWeight * line[size_t(x)];
      else
        for (int x = 0; x < width; ++x) sum[size_t(x)] += rowWeight * line[size_t(x)];
    }
    uchar* out = reduced.ptr<uchar>(y);
    for (int x = 0; x < width; ++x) out[x] = cv::saturate_cast<uchar>(sum[size_t(x)]);
  }
  return reduced;
}

}  // namespace

void setFaceSearchThreads(int threads) {
  threads = std::max(1, threads);
  if (searchThreads.exchange(threads) != threads) cv::setNumThreads(threads);
}

bool faceDetectorAvailable() { return threadClassifier() != nullptr; }

QList<QRectF> faceRects(const QImage& image) {
  QList<QRectF> faces;
  cv::CascadeClassifier* classifier = threadClassifier();
  if (!classifier || image.isNull()) return faces;

  const double scale = detectionScale(image);
  cv::Mat equalized;
  cv::equalizeHist(reducedGrey(image, scale, false), equalized);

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

QImage faceSearchGrey(const QImage& image, bool wholePicture) {
  if (image.isNull()) return {};
  const double scale = detectionScale(image);
  const cv::Mat grey = reducedGrey(image, scale, wholePicture);
  QImage copy(grey.cols, grey.rows, QImage::Format_Grayscale8);
  for (int y = 0; y < grey.rows; ++y) std::memcpy(copy.scanLine(y), grey.ptr(y), size_t(grey.cols));
  return copy;
}

// Stand-in: gathers the whole picture, then searches it.
struct FaceSearch::Private {
  QImage picture;
  int next = 0;
};

FaceSearch::FaceSearch(QSize picture) : d(std::make_unique<Private>()) {
  d->picture = QImage(picture, QImage::Format_RGB32);
}

FaceSearch::~FaceSearch() = default;

void FaceSearch::addRows(const QImage& rows, int from, int count) {
  for (int i = 0; i < count && d->next < d->picture.height(); ++i, ++d->next)
    std::memcpy(d->picture.scanLine(d->next), rows.constScanLine(from + i),
                size_t(d->picture.width()) * 4);
}

std::optional<QRectF> FaceSearch::faceUnionRect() { return platform::faceUnionRect(d->picture); }

}  // namespace platform
