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
#include <opencv2/imgproc/hal/hal.hpp>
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

double detectionScale(QSize picture) {
  const double pixels = double(picture.width()) * picture.height();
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

// The grey copy faces are searched on, made from the picture's rows as they
// come, top to bottom: each is turned grey (OpenCV's luma) and folded into
// the one or two rows of the copy it falls in. The grey copy of the whole
// picture (12 MB for a 2160p frame's photo) never exists; the bytes are
// those of cv::cvtColor then cv::resize(INTER_AREA) on the whole picture.
//  - At most kDetectionPixels (scale >= 1), or a scale that leaves the size
//    as it is: the grey rows themselves.
//  - An integer step n (1280x960, 2560x1920...): OpenCV averages those by
//    another method; each block of n grey rows goes through the same OpenCV
//    call, which gives the block's row of the whole picture's result.
//  - Any other step: the area taps above, the same float additions in the
//    same order as cv::resize.
class GreyReduction {
 public:
  GreyReduction(QSize picture, double scale)
      : sourceWidth_(picture.width()),
        sourceHeight_(picture.height()),
        scale_(scale),
        width_(cv::saturate_cast<int>(picture.width() * scale)),
        height_(cv::saturate_cast<int>(picture.height() * scale)) {
    if (picture.isEmpty() || width_ < 1 || height_ < 1) {
      mode_ = Mode::Nothing;
      return;
    }
    const double step = 1.0 / scale;
    if (scale >= 1.0 || (width_ == sourceWidth_ && height_ == sourceHeight_)) {
      mode_ = Mode::Keep;
      reduced_ = cv::Mat(sourceHeight_, sourceWidth_, CV_8UC1, cv::Scalar(0));
      return;
    }
    reduced_ = cv::Mat(height_, width_, CV_8UC1, cv::Scalar(0));
    if (std::abs(step - cv::saturate_cast<int>(step)) < DBL_EPSILON) {
      mode_ = Mode::IntegerStep;
      blockRows_ = cv::saturate_cast<int>(step);
      block_.create(blockRows_, sourceWidth_, CV_8UC1);
      return;
    }
    mode_ = Mode::Taps;
    const AreaTaps columns = areaTaps(sourceWidth_, width_, step);
    rows_ = areaTaps(sourceHeight_, height_, step);
    // The column taps laid out tap by tap: the n-th tap of every column, then
    // the (n+1)-th. A row is then reduced in passes over all its columns at
    // once instead of a chain of additions per column. Columns with fewer
    // taps add their last pixel with weight 0, which leaves their sum as it
    // was.
    for (int x = 0; x < width_; ++x)
      depth_ = std::max(depth_, columns.first[x + 1] - columns.first[x]);
    tapColumn_.assign(size_t(depth_) * width_, 0);
    tapWeight_.assign(size_t(depth_) * width_, 0.f);
    for (int x = 0; x < width_; ++x)
      for (int n = 0; n < depth_; ++n) {
        const int k = std::min(columns.first[x] + n, columns.first[x + 1] - 1);
        tapColumn_[size_t(n) * width_ + x] = columns.taps[size_t(k)].first;
        if (columns.first[x] + n < columns.first[x + 1])
          tapWeight_[size_t(n) * width_ + x] = columns.taps[size_t(k)].second;
      }
    line_.resize(size_t(width_));
    sum_.resize(size_t(width_));
  }

  // The picture's next rows, Format_RGB32 bytes (CV_8UC4).
  void add(const cv::Mat& bgra) {
    const int count = std::min(bgra.rows, sourceHeight_ - next_);
    if (count <= 0) return;
    if (mode_ == Mode::Nothing) {
      next_ += count;
      return;
    }
    if (mode_ == Mode::Keep) {
      cv::Mat into = reduced_.rowRange(next_, next_ + count);
      cv::cvtColor(bgra.rowRange(0, count), into, cv::COLOR_BGRA2GRAY);
      next_ += count;
      return;
    }
    // Turned grey a few rows at a time (one call per row is slower), into a
    // strip small enough to stay in the cache.
    for (int top = 0; top < count; top += kGreyStripRows) {
      const int rows = std::min(kGreyStripRows, count - top);
      strip_.create(kGreyStripRows, sourceWidth_, CV_8UC1);
      cv::Mat into = strip_.rowRange(0, rows);
      cv::cvtColor(bgra.rowRange(top, top + rows), into, cv::COLOR_BGRA2GRAY);
      for (int i = 0; i < rows; ++i) addGrey(strip_.ptr<uchar>(i));
    }
  }

  // The copy, once every row was added (rows still missing are black);
  // empty for an empty picture.
  const cv::Mat& result() const { return reduced_; }
  // The picture's rows added so far.
  int rowsAdded() const { return next_; }

 private:
  enum class Mode { Nothing, Keep, IntegerStep, Taps };

  void addGrey(const uchar* grey) {
    const int sourceRow = next_++;
    if (mode_ == Mode::IntegerStep) {
      const int y = sourceRow / blockRows_;
      if (y >= height_) return;  // the last rows of a height rounded down
      const int top = y * blockRows_;
      std::memcpy(block_.ptr<uchar>(sourceRow - top), grey, size_t(sourceWidth_));
      const int rows = std::min(blockRows_, sourceHeight_ - top);
      if (sourceRow - top + 1 == rows)
        cv::hal::resize(CV_8UC1, block_.data, block_.step, sourceWidth_, rows, reduced_.ptr<uchar>(y),
                        reduced_.step, width_, 1, scale_, scale_, cv::INTER_AREA);
      return;
    }
    // The copy's rows this row falls in, in order: the tail of one cell,
    // the head of the next.
    bool lineMade = false;
    for (; nextTap_ < rows_.first.back() && rows_.taps[size_t(nextTap_)].first == sourceRow; ++nextTap_) {
      while (rows_.first[size_t(y_) + 1] <= nextTap_) ++y_;
      if (!lineMade) {
        reduceAcross(grey);
        lineMade = true;
      }
      const float rowWeight = rows_.taps[size_t(nextTap_)].second;
      if (nextTap_ == rows_.first[size_t(y_)])
        for (int x = 0; x < width_; ++x) sum_[size_t(x)] = rowWeight * line_[size_t(x)];
      else
        for (int x = 0; x < width_; ++x) sum_[size_t(x)] += rowWeight * line_[size_t(x)];
      if (nextTap_ + 1 == rows_.first[size_t(y_) + 1]) {
        uchar* out = reduced_.ptr<uchar>(y_);
        for (int x = 0; x < width_; ++x) out[x] = cv::saturate_cast<uchar>(sum_[size_t(x)]);
      }
    }
  }

  // One grey row averaged across into line_.
  void reduceAcross(const uchar* source) {
    float* reducedRow = line_.data();
    std::fill(line_.begin(), line_.end(), 0.f);
    for (int n = 0; n < depth_; ++n) {
      const int* at = tapColumn_.data() + size_t(n) * width_;
      const float* weight = tapWeight_.data() + size_t(n) * width_;
      for (int x = 0; x < width_; ++x) reducedRow[x] += source[at[x]] * weight[x];
    }
  }

  const int sourceWidth_, sourceHeight_;
  const double scale_;
  const int width_, height_;
  Mode mode_ = Mode::Nothing;
  cv::Mat reduced_;
  cv::Mat strip_;
  int next_ = 0;  // source rows added so far
  // IntegerStep: the grey rows of one block.
  int blockRows_ = 0;
  cv::Mat block_;
  // Taps: the row taps, the next one due, the copy's row it belongs to.
  AreaTaps rows_;
  int nextTap_ = 0, y_ = 0;
  int depth_ = 0;
  std::vector<int> tapColumn_;
  std::vector<float> tapWeight_;
  std::vector<float> line_, sum_;
};

// The grey copy of `image` shrunk by `scale`: row by row through
// GreyReduction, or with `whole`, OpenCV's plain calls on a grey copy of the
// whole picture (kept to check the first against).
cv::Mat reducedGrey(const QImage& image, double scale, bool whole) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const cv::Mat bgra = bgraOf(rgb);
  if (whole) {
    cv::Mat grey;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);  // then shrink one channel, not four
    if (scale >= 1.0) return grey;
    cv::Mat reduced;
    cv::resize(grey, reduced, cv::Size(), scale, scale, cv::INTER_AREA);
    return reduced;
  }
  GreyReduction reduction(rgb.size(), scale);
  reduction.add(bgra);
  return reduction.result();
}

// The faces on a grey copy made at `scale` of a picture `height` rows high,
// in the picture's pixels with the origin at the bottom left.
QList<QRectF> facesOnGrey(const cv::Mat& grey, double scale, int height) {
  QList<QRectF> faces;
  cv::CascadeClassifier* classifier = threadClassifier();
  if (!classifier || grey.empty()) return faces;
  cv::Mat equalized;
  cv::equalizeHist(grey, equalized);
  std::vector<cv::Rect> found;
  classifier->detectMultiScale(equalized, found, 1.2, 3, 0, cv::Size(20, 20));
  const double back = 1.0 / scale;
  for (const cv::Rect& r : found) {
    const QRectF topLeft(r.x * back, r.y * back, r.width * back, r.height * back);
    faces << flippedRect(topLeft, height);
  }
  return faces;
}

std::optional<QRectF> unionOf(const QList<QRectF>& faces) {
  if (faces.isEmpty()) return std::nullopt;
  QRectF u = faces.first();
  for (const QRectF& f : faces) u = u.united(f);
  if (u.right() <= 0 && u.bottom() <= 0) return std::nullopt;
  return u;
}

QImage greyImage(const cv::Mat& grey) {
  QImage copy(grey.cols, grey.rows, QImage::Format_Grayscale8);
  for (int y = 0; y < grey.rows; ++y) std::memcpy(copy.scanLine(y), grey.ptr(y), size_t(grey.cols));
  return copy;
}

}  // namespace

void setFaceSearchThreads(int threads) {
  threads = std::max(1, threads);
  if (searchThreads.exchange(threads) != threads) cv::setNumThreads(threads);
}

bool faceDetectorAvailable() { return threadClassifier() != nullptr; }

QList<QRectF> faceRects(const QImage& image) {
  if (image.isNull() || !threadClassifier()) return {};
  const double scale = detectionScale(image.size());
  return facesOnGrey(reducedGrey(image, scale, false), scale, image.height());
}

std::optional<QRectF> faceUnionRect(const QImage& image) { return unionOf(faceRects(image)); }

QImage faceSearchGrey(const QImage& image, bool wholePicture) {
  if (image.isNull()) return {};
  return greyImage(reducedGrey(image, detectionScale(image.size()), wholePicture));
}

struct FaceSearch::Private {
  Private(QSize size, double s) : picture(size), scale(s), reduction(size, s) {}
  QSize picture;
  double scale;
  GreyReduction reduction;
};

FaceSearch::FaceSearch(QSize picture)
    : d(std::make_unique<Private>(picture, detectionScale(picture))) {}

FaceSearch::~FaceSearch() = default;

void FaceSearch::addRows(const QImage& rows, int from, int count) {
  count = std::min({count, d->picture.height() - d->reduction.rowsAdded(), rows.height() - from});
  if (count <= 0 || from < 0) return;
  if (rows.width() != d->picture.width()) {
    QVS_LOG(QStringLiteral("face search: rows %1 pixels wide for a picture %2 wide left out")
                .arg(rows.width())
                .arg(d->picture.width()));
    return;
  }
  if (rows.format() == QImage::Format_RGB32) {
    d->reduction.add(bgraOf(rows).rowRange(from, from + count));
  } else {
    const QImage rgb = rows.copy(0, from, rows.width(), count).convertToFormat(QImage::Format_RGB32);
    d->reduction.add(bgraOf(rgb));
  }
}

std::optional<QRectF> FaceSearch::faceUnionRect() {
  return unionOf(facesOnGrey(d->reduction.result(), d->scale, d->picture.height()));
}

QImage FaceSearch::grey() const { return greyImage(d->reduction.result()); }

}  // namespace platform
