#include "service/QVSFramePreparation.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "platform/defaults/user_defaults.h"
#include "platform/faces/face_detector.h"
#include "platform/geometry/flipped_rect.h"
#include "platform/image/image_source.h"
#include "platform/log/log.h"
#include "platform/memory/large_buffer.h"

namespace {

struct Rung {
  qint64 quality;
  int width;
};
// The standard sizes, smallest first; the height is the quality itself.
constexpr Rung kRungs[] = {{240, 320},   {360, 640},   {480, 854},  {720, 1280},
                           {1080, 1920}, {1440, 2560}, {2160, 3840}};

// Waits are woken by new frames and by the writer taking one; a cancel is a
// flag on the renderer without a signal, so waits also look at it this often.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

constexpr int kIconSide = 53;
// Frames in progress may hold about this much memory at once (decoded photo,
// scaled picture, frame, encoder copy). Large frames thus run on fewer
// workers at a time, and a 2160p run stays within its memory whatever the
// photo count; one frame is always allowed, however large.
constexpr qint64 kPreparationBudget = qint64(384) << 20;
// A photo shrunk by at most half is decoded whole (or, for JPEG, at the
// reduced scale just above the picture's size) and drawn scaled straight into
// the frame, so no second large picture is held; bilinear drawing shows no
// aliasing at these scales. Photos shrunk further, other than JPEG, are
// shrunk smoothly first.
constexpr double kDirectDrawScale = 0.5;
// The caption font: Debian's fonts-dejavu-core.
const char* const kCaptionFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kCaptionSecondLineKey = "VideoCreationCaptionSecondLine";
const char* const kCaptionSecondLineDefault = "vimmerly.app";

QString captionFontFamily() {
  static const QString family = [] {
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(kCaptionFontPath));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
      QVS_LOG(QStringLiteral("caption font %1 not found; using the default sans font")
                  .arg(QString::fromUtf8(kCaptionFontPath)));
      return QStringLiteral("DejaVu Sans");
    }
    return families.first();
  }();
  return family;
}

void drawCaption(QPainter& painter, QSize frame) {
  const int s = frame.height() / 10;
  if (s <= 0) return;
  // Qt draws text only in a process with a QGuiApplication (the service
  // makes one on the offscreen platform); without one a font would abort.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    static std::once_flag logged;
    std::call_once(logged, [] { QVS_LOG(QStringLiteral("no QGuiApplication: frames go without caption")); });
    return;
  }
  QFont font(captionFontFamily());
  font.setBold(true);
  font.setPixelSize(s);
  // The lines keep their places (they follow the frame's height), but the
  // font shrinks until the longer line fits between the 5-pixel margins: our
  // font is wider than the one the caption was designed with, and on 4:3
  // frames the text at a tenth of the height would run off the right edge.
  const double room = frame.width() - 10;
  const double widest = std::max(QFontMetricsF(font).horizontalAdvance(captionFirstLine()),
                                 QFontMetricsF(font).horizontalAdvance(captionSecondLine()));
  if (widest > room && room > 0)
    font.setPixelSize(std::max(1, int(std::floor(s * room / widest))));
  const QFontMetricsF metrics(font);
  // Stroke width is a percentage of the font size: 1 % below 50 px, 3 % above.
  const int size = font.pixelSize();
  const double strokePercent = size < 50 ? 1.0 : 3.0;

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Each line's box rests on its point, measured from the bottom left; the
  // baseline sits the descent above it.
  auto drawLine = [&](const QString& text, double bottomLeftY) {
    if (text.isEmpty()) return;
    const double baseline = frame.height() - (bottomLeftY + metrics.descent());
    QPainterPath path;
    path.addText(QPointF(5, baseline), font, text);
    painter.fillPath(path, QColor::fromRgbF(1, 1, 1, 0.25));
    painter.strokePath(path, QPen(QColor::fromRgbF(0, 0, 0, 0.5), size * strokePercent / 100.0));
  };
  drawLine(captionFirstLine(), s + s / 2);
  drawLine(captionSecondLine(), s / 4);
  painter.restore();
}

QVSProgressImage iconForThumbnail(const QImage& thumbnail, const QString& path) {
  QVSProgressImage icon;
  if (!thumbnail.isNull()) {
    // Smooth scaling costs in proportion to the source: pick every few pixels
    // of a large photo first, then average down to the icon.
    const int coarse = 4 * kIconSide;
    const QImage source =
        std::max(thumbnail.width(), thumbnail.height()) > 2 * coarse
            ? thumbnail.scaled(coarse, coarse, Qt::KeepAspectRatio, Qt::FastTransformation)
            : thumbnail;
    const QImage small =
        source.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QBuffer buffer(&icon.png);
    buffer.open(QIODevice::WriteOnly);
    if (!small.isNull() && small.save(&buffer, "PNG")) return icon;
    icon.png.clear();
  }
  icon.fileType = QFileInfo(path).suffix().toLower();
  return icon;
}

// What preparing one photo holds at its peak: the decoded photo (a JPEG at
// 1/1, 1/2, 1/4 or 1/8 of its size; other formats whole, plus the shrunk
// picture when they are shrunk by more than half), the frame and the
// encoder's copy of it.
qint64 preparationBytes(const QVSPhoto& photo, QSize frame, bool reduceBorders) {
  const QSizeF size = photo.size();
  const double longest = std::max(size.width(), size.height());
  const double frameBytes = double(frame.width()) * frame.height() * (4 + 1.5);
  if (longest <= 0) return qint64(frameBytes);
  const double scale =
      std::min(1.0, thumbnailLongestSide(size, frame, reduceBorders) / longest);
  const double photoBytes = size.width() * size.height() * 4;
  const QString suffix = QFileInfo(photo.photoURL()).suffix().toLower();
  if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
    int denominator = 1;
    while (denominator < 8 && scale * denominator * 2 <= 1.0) denominator *= 2;
    return qint64(photoBytes / (denominator * denominator) + frameBytes);
  }
  if (scale > kDirectDrawScale) return qint64(photoBytes + frameBytes);
  return qint64(photoBytes * (1 + scale * scale) + frameBytes);
}

bool photoIsReadable(const QString& path) {
  return platform::ImageSource::open(path) != nullptr;
}

}  // namespace

QSize frameSizeForQuality(qint64 quality) {
  for (const Rung& r : kRungs)
    if (r.quality == quality) return QSize(r.width, int(r.quality));
  return {};
}

QSize automaticVideoSize(double smallestWidth, double smallestHeight) {
  const Rung* heightRung = &kRungs[0];
  const Rung* widthRung = &kRungs[0];
  for (const Rung& r : kRungs) {
    if (r.quality <= smallestHeight) heightRung = &r;
    if (r.width <= smallestWidth) widthRung = &r;
  }
  // The rungs grow in both dimensions, so the smaller rung is the one that
  // fits both limits.
  const Rung* pick = heightRung->quality <= widthRung->quality ? heightRung : widthRung;
  return QSize(pick->width, int(pick->quality));
}

QSize videoSizeForQuality(QVSRendererContext& context, qint64 quality,
                          const QList<QVSPhotoPtr>& photos, qint64* totalFileSize,
                          QList<QVSPhotoPtr>* failedPhotos) {
  const QSize fixed = frameSizeForQuality(quality);
  const bool automatic = !fixed.isValid();
  double smallestWidth = std::numeric_limits<double>::max();
  double smallestHeight = std::numeric_limits<double>::max();
  qint64 total = 0;
  QList<QVSPhotoPtr> failed;

  const double count = photos.size();
  int done = 0;
  for (const QVSPhotoPtr& photo : photos) {
    if (context.isCancelled()) return {};
    // A photo that cannot be read is left out of the movie here, before any
    // frame is queued, so the writer never waits for a frame that cannot come.
    if (!photo || !photoIsReadable(photo->photoURL())) {
      QVS_LOG(QStringLiteral("could not instantiate image source for URL: %1")
                  .arg(photo ? photo->photoURL() : QString()));
      if (photo) failed << photo;
    } else {
      total += photo->fileSize();
      if (automatic) {
        smallestWidth = std::min(smallestWidth, photo->size().width());
        smallestHeight = std::min(smallestHeight, photo->size().height());
      }
    }
    ++done;
    context.reportProgress(QVSProgressReport{QStringLiteral("VideoCreationTitleCalculatingVideoSize"),
                                             QVSProgressImage{QStringLiteral("mov"), {}}, true,
                                             double(done), count, QVSTimeIntervalNone});
  }
  if (totalFileSize) *totalFileSize = total;
  if (failedPhotos) *failedPhotos = failed;
  return automatic ? automaticVideoSize(smallestWidth, smallestHeight) : fixed;
}

double thumbnailLongestSide(QSizeF photo, QSizeF frame, bool reduceBorders) {
  const double W = photo.width(), H = photo.height();
  const double MW = frame.width(), MH = frame.height();
  if (W <= 0 || H <= 0) return 0;
  const double r = H / W;
  double L;
  if (!reduceBorders) {
    if (H <= W) {
      const double n = std::min(MW, W);
      L = MH < r * n ? MH / r : n;
    } else {
      const double m = std::min(MH, H);
      L = MW < m / r ? r * MW : m;
    }
    return L;
  }
  if (H > W)
    L = H >= r * MW ? r * MW : std::max(H, MH);
  else
    L = r * MW <= H ? MW : W;
  if (W >= MW && H >= MH) L = W > H ? std::max(MW, MH / r) : std::max(MH, r * MW);
  return L;
}

QRectF drawingRect(QSizeF picture, QSizeF frame, std::optional<QRectF> faces) {
  const double tw = picture.width(), th = picture.height();
  const double MW = frame.width(), MH = frame.height();
  QRectF d((MW - tw) / 2, (MH - th) / 2, tw, th);
  if (!faces) return d;
  const QRectF f = faces->translated(d.topLeft());  // bottom-left convention throughout
  const QRectF frameRect(0, 0, MW, MH);
  if (frameRect.contains(f)) return d;
  if (tw >= MW && (f.left() < 0 || f.right() > MW)) {
    d.moveLeft(d.x() - (f.x() - (MW - f.width()) / 2));
    if (d.x() > 0)
      d.moveLeft(0);
    else if (d.x() + tw < MW)
      d.moveLeft(MW - tw);
  }
  if (th >= MH && (f.y() < 0 || f.y() + f.height() > MH)) {
    d.moveTop(d.y() - (f.y() - (MH - f.height()) / 2));
    if (d.y() > 0)
      d.moveTop(0);
    else if (d.y() + th < MH)
      d.moveTop(MH - th);
  }
  return d;
}

bool frameHasCaption(int index, int count) {
  if (index == 0 || index == count - 1) return true;
  if (count < 10) return false;
  const int half = count / 2;
  return half - 5 < index && index < half + 5;
}

QString captionFirstLine() { return QStringLiteral("Created with Vimmerly for Linux"); }

QString captionSecondLine() {
  const QVariant v = platform::UserDefaults::standard().value(QString::fromUtf8(kCaptionSecondLineKey));
  return v.isValid() ? v.toString() : QString::fromUtf8(kCaptionSecondLineDefault);
}

QImage decodeThumbnail(const QString& path, double longestSide, platform::Error* error) {
  std::unique_ptr<platform::ImageSource> source = platform::ImageSource::open(path, error);
  if (!source) return {};
  // The source decodes JPEG (and raw, JPEG 2000) straight at a reduced scale,
  // applies the orientation and never enlarges.
  const int maxPixelSize = longestSide > 0 ? int(std::ceil(longestSide - 1e-6)) : 0;
  return source->thumbnail(std::max(1, maxPixelSize), error);
}

QImage frameImageForPhoto(const QVSPhoto& photo, QSize frameSize, bool reduceBorders, int index,
                          int count, QVSProgressImage* icon, platform::Error* error) {
  const QString path = photo.photoURL();
  // A fraction of a pixel short would leave a black line in fill; round up.
  const double L = std::ceil(thumbnailLongestSide(photo.size(), frameSize, reduceBorders) - 1e-6);

  // `decoded` is drawn into a pictureSize rectangle of the frame.
  QImage decoded;
  QSizeF pictureSize;
  if (std::unique_ptr<platform::ImageSource> source = platform::ImageSource::open(path, error)) {
    const QSize full = source->properties().orientedPixelSize();
    const int longest = std::max(full.width(), full.height());
    const double scale = longest > 0 ? std::min(1.0, L / longest) : 0.0;
    // JPEG decodes at 1/2, 1/4 or 1/8 of its size at no extra cost: decode at
    // the smallest of these still at least as large as the picture, and let
    // the drawing shrink the rest.
    int denominator = 1;
    if (source->properties().format == QLatin1String("jpeg"))
      while (denominator < 8 && longest / (denominator * 2) >= L) denominator *= 2;
    if (denominator > 1) {
      decoded = source->thumbnail(longest / denominator, error);
    } else if (scale > kDirectDrawScale) {
      decoded = source->image(error);
    } else {
      decoded = source->thumbnail(std::max(1, int(L)), error);
      pictureSize = decoded.size();
    }
    if (!decoded.isNull() && pictureSize.isEmpty())
      pictureSize = QSizeF(std::max(1.0, std::round(full.width() * scale)),
                           std::max(1.0, std::round(full.height() * scale)));
  }
  if (decoded.isNull()) {
    platform::setError(error, "image", error ? error->code : 0,
                       QStringLiteral("img couldn't be created for %1: %2")
                           .arg(path, error ? error->text() : QString()));
    return {};
  }

  std::optional<QRectF> faces;
  if (reduceBorders) {
    faces = platform::faceUnionRect(decoded);
    if (faces) {
      const double k = pictureSize.width() / decoded.width();
      faces = QRectF(faces->x() * k, faces->y() * k, faces->width() * k, faces->height() * k);
    }
  }

  QImage frame = platform::largeImage(frameSize, QImage::Format_RGB32);
  frame.fill(Qt::black);
  {
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF placed = drawingRect(pictureSize, frameSize, faces);
    painter.drawImage(platform::flippedRect(placed, frameSize.height()), decoded);
    if (frameHasCaption(index, count)) drawCaption(painter, frameSize);
  }
  if (icon) *icon = iconForThumbnail(decoded, path);
  return frame;
}

// ---------------------------------------------------------------------------

QVSFramePreparation::QVSFramePreparation(QVSRendererContext& context, BufferMaker makeBuffer)
    : context_(context), makeBuffer_(std::move(makeBuffer)), workers_(workerCount()) {}

QVSFramePreparation::~QVSFramePreparation() { stop(); }

int QVSFramePreparation::workerCount() {
  const int n = std::max(1, QThread::idealThreadCount());
  return std::max(1, n - n / 4);
}

// A frame ready for every worker and two more keep the writer fed; at least
// six so the head start (five frames) can always be met.
int QVSFramePreparation::aheadLimit() const { return std::max(workers_ + 2, 6); }

void QVSFramePreparation::fillBufferArrayUsingPhotos(const QList<QVSPhotoPtr>& photos,
                                                     QSize maxVidSize, bool reduceBorders) {
  stop();
  {
    std::lock_guard lock(mutex_);
    imageBuffers_.clear();
    currentNeededPhotoIndex_ = 0;
    nextIndexToPrepare_ = 0;
    inFlightBytes_ = 0;
    stopped_ = false;
    peakReady_ = 0;
    photos_ = photos;
    frameSize_ = maxVidSize;
    reduceBorders_ = reduceBorders;
  }
  if (photos.isEmpty() || context_.isCancelled()) return;
  // Load the font once, before the workers race for it.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) captionFontFamily();
  const int n = std::min<int>(workers_, photos.size());
  for (int i = 0; i < n; ++i) threads_.emplace_back([this] { workerLoop(); });
}

bool QVSFramePreparation::shouldEnd() const { return stopped_ || context_.isCancelled(); }

void QVSFramePreparation::workerLoop() {
  const int count = photos_.size();
  for (;;) {
    int index;
    {
      std::unique_lock lock(mutex_);
      while (!shouldEnd() && nextIndexToPrepare_ < count &&
             nextIndexToPrepare_ >= currentNeededPhotoIndex_ + aheadLimit())
        changed_.wait_for(lock, kCancelPoll);
      if (shouldEnd() || nextIndexToPrepare_ >= count) return;
      index = nextIndexToPrepare_++;
    }
    const QVSPhotoPtr& photo = photos_.at(index);  // at(): never detach the shared list
    const qint64 cost = preparationBytes(*photo, frameSize_, reduceBorders_);
    {
      std::unique_lock lock(mutex_);
      while (!shouldEnd() && inFlightBytes_ > 0 && inFlightBytes_ + cost > kPreparationBudget)
        changed_.wait_for(lock, kCancelPoll);
      if (shouldEnd()) return;
      inFlightBytes_ += cost;
    }

    QVSFrameRecord record;
    record.index = index;
    record.readBytes = photo->fileSize();
    platform::Error error;
    const QImage picture =
        frameImageForPhoto(*photo, frameSize_, reduceBorders_, index, count, &record.icon, &error);
    if (picture.isNull()) {
      // Readable when the run was sized, gone or broken now: the writer shows
      // black for its time rather than waiting for it.
      QVS_LOG(error.text());
      record.icon = iconForThumbnail({}, photo->photoURL());
    } else {
      record.buffer = makeBuffer_(picture, &error);
      if (!record.buffer) QVS_LOG(QStringLiteral("pixelbuffer couldn't be created; %1").arg(error.text()));
    }
    {
      std::lock_guard lock(mutex_);
      inFlightBytes_ -= cost;
      if (shouldEnd()) return;  // the record (and its buffer) is dropped
      imageBuffers_.push_back(std::move(record));
      peakReady_ = std::max<int>(peakReady_, imageBuffers_.size());
    }
    changed_.notify_all();
  }
}

bool QVSFramePreparation::waitForHeadStart(int count) {
  std::unique_lock lock(mutex_);
  while (int(imageBuffers_.size()) < count) {
    if (shouldEnd()) return false;
    changed_.wait_for(lock, kCancelPoll);
  }
  return !context_.isCancelled();
}

std::optional<QVSFrameRecord> QVSFramePreparation::takeRecord(int index) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (shouldEnd()) return std::nullopt;
    auto it = std::find_if(imageBuffers_.begin(), imageBuffers_.end(),
                           [index](const QVSFrameRecord& r) { return r.index == index; });
    if (it != imageBuffers_.end()) {
      QVSFrameRecord record = std::move(*it);
      imageBuffers_.erase(it);
      currentNeededPhotoIndex_ = index + 1;
      lock.unlock();
      changed_.notify_all();  // a worker may go on to the next frame
      return record;
    }
    changed_.wait_for(lock, kCancelPoll);
  }
}

void QVSFramePreparation::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  imageBuffers_.clear();
}

int QVSFramePreparation::peakReadyCount() const {
  std::lock_guard lock(mutex_);
  return peakReady_;
}
