#include "service/QVSFramePreparation.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/faces/face_detector.h"
#include "platform/geometry/flipped_rect.h"
#include "platform/image/image_source.h"
#include "platform/image/jpeg_rows.h"
#include "platform/log/log.h"
#include "platform/media/movie_writer.h"
#include "platform/memory/large_buffer.h"
#include "platform/memory/memory_budget.h"
#include "service/QVSFrameCaption.h"
#include "service/QVSFrameGeometry.h"

namespace {

constexpr int kIconSide = 53;
// Frames in progress and frames ready for the writer may hold about this
// much memory together (decoded photos or their windows of rows, grey
// copies, encoder pictures). Large frames thus run on fewer workers at a time, and a 2160p run stays within its memory whatever the
// photo count; one frame is always allowed, however large.
constexpr qint64 kPreparationBudget = qint64(256) << 20;
// A photo shrunk by at most half is decoded whole (or, for JPEG, at the
// reduced scale just above the picture's size) and drawn scaled straight into
// the frame, so no second large picture is held; bilinear drawing shows no
// aliasing at these scales. Photos shrunk further, other than JPEG, are
// shrunk smoothly first.
constexpr double kDirectDrawScale = 0.5;
// Decodes larger than this are drawn from rows (rowDecodingThreshold()): a
// 4000x3000 photo at full size for 2160p (46 MiB) is, one decoded at half
// size for 1080p (11 MiB) is not, nor 24-megapixel photos there (23 MiB).
constexpr qint64 kRowDecodingAbove = qint64(32) << 20;
// Rows a window holds beyond those a band of kBandRows frame rows samples:
// a row of margin either side, the bilinear neighbours at both ends, a copy
// of the photo's last row, and rounding.
constexpr int kWindowSlack = 8;
// A photo drawn from rows whose faces are searched: the search's grey copy
// and what the detector allocates while it runs, and a second decoder when
// the faces move the photo. Set from the peaks of 2160p H.264 fill runs,
// where the most photos in flight search at once.
constexpr qint64 kFaceSearchBytes = qint64(8) << 20;
// Frames are drawn and converted this many rows at a time: the picture of a
// whole frame in RGB never exists, only the encoder's.
constexpr int kBandRows = 128;

// Decoded photos and frame pictures handed back for the next photo. Faulting
// in and clearing fresh pages for every photo cost more than a tenth of a
// render's CPU; a picture is now either in use by a worker or waiting here,
// so the pictures held never exceed what the workers used at once. Only the
// two sizes given back last are kept (a run's decoded photos and its frames).
class PictureRecycler {
 public:
  static PictureRecycler& shared() {
    static PictureRecycler recycler;
    return recycler;
  }
  // A picture of `size` and `format`, unshared; contents undefined.
  QImage take(QSize size, QImage::Format format) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = free_.rbegin(); it != free_.rend(); ++it)
        if (it->size() == size && it->format() == format) {
          QImage image = std::move(*it);
          free_.erase(std::next(it).base());
          return image;
        }
    }
    return platform::largeImage(size, format);
  }
  // Takes `image` back when nothing else holds it.
  void give(QImage&& image) {
    if (image.isNull() || !image.isDetached()) return;
    std::lock_guard lock(mutex_);
    if (image.size() != recent_[0]) {
      if (image.size() != recent_[1]) {
        const QSize dropped = recent_[1];
        std::erase_if(free_, [&](const QImage& f) { return f.size() == dropped; });
      }
      recent_[1] = recent_[0];
      recent_[0] = image.size();
    }
    free_.push_back(std::move(image));
  }

 private:
  std::mutex mutex_;
  std::vector<QImage> free_;
  QSize recent_[2];
};

// Smooth scaling costs in proportion to the source: an icon is averaged
// down from a picture of this size, every few pixels of a large photo
// picked first.
QSize iconSourceSize(QSize picture) {
  const int coarse = 4 * kIconSide;
  return std::max(picture.width(), picture.height()) > 2 * coarse
             ? picture.scaled(coarse, coarse, Qt::KeepAspectRatio)
             : picture;
}

QVSProgressImage iconForThumbnail(const QImage& thumbnail, const QString& path) {
  QVSProgressImage icon;
  if (!thumbnail.isNull()) {
    const QSize coarse = iconSourceSize(thumbnail.size());
    const QImage source = coarse != thumbnail.size()
                              ? thumbnail.scaled(coarse, Qt::IgnoreAspectRatio, Qt::FastTransformation)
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

}  // namespace

qint64 preparationBudget() { return kPreparationBudget; }

qint64 rowDecodingThreshold() { return kRowDecodingAbove; }

namespace {

// How a photo is decoded for its frame, from its header alone.
struct DecodePlan {
  QSize full;            // oriented size
  int longest = 0;       // of `full`
  double scale = 0;      // of the picture in the frame to `full`
  int denominator = 1;   // JPEG DCT scale
  bool jpeg = false;
  QSize reuse;           // the size a JPEG's whole decode comes out in, when known
  bool byRows = false;   // drawn from rows rather than decoded whole
  QSizeF pictureSize;    // in frame pixels; empty when the decode decides it
};

DecodePlan decodePlan(const platform::ImageProperties& properties, double L,
                      qint64 rowDecodingAbove) {
  DecodePlan plan;
  plan.full = properties.orientedPixelSize();
  plan.longest = std::max(plan.full.width(), plan.full.height());
  plan.scale = plan.longest > 0 ? std::min(1.0, L / plan.longest) : 0.0;
  plan.jpeg = properties.format == QLatin1String("jpeg");
  // A JPEG decodes at the smallest DCT scale still at least as large as the
  // picture, and the drawing shrinks the rest.
  plan.denominator = plan.jpeg ? jpegScaleDenominator(plan.longest, L) : 1;
  const QSize stored = properties.pixelSize;
  if (plan.jpeg && stored.isValid() && properties.orientation == 1 &&
      (plan.denominator > 1 || plan.scale > kDirectDrawScale)) {
    // (The size is the one the source decodes to: the stored size fitted
    // within the longest side asked for.)
    QSize target = stored;
    if (plan.denominator > 1) {
      const double k = double(plan.longest / plan.denominator) / plan.longest;
      target = QSize(std::max(1, int(std::lround(stored.width() * k))),
                     std::max(1, int(std::lround(stored.height() * k))));
    }
    plan.reuse = target;
    // Rows come at the stored size divided and rounded up; drawn from rows
    // only where that is the very picture the whole decode gives.
    const int d = plan.denominator;
    const QSize rowsSize((stored.width() + d - 1) / d, (stored.height() + d - 1) / d);
    plan.byRows = rowsSize == target && qint64(target.width()) * target.height() * 4 > rowDecodingAbove;
  }
  if (plan.denominator > 1 || plan.scale > kDirectDrawScale)
    plan.pictureSize = QSizeF(std::max(1.0, std::round(plan.full.width() * plan.scale)),
                              std::max(1.0, std::round(plan.full.height() * plan.scale)));
  return plan;
}

// Rows of a picture of `decodedHeight` a window holds to draw a band of the
// frame when the picture is `pictureHeight` frame rows tall, its last row
// copied once more below it.
int windowRows(int decodedHeight, double pictureHeight) {
  const double perFrameRow = pictureHeight > 0 ? decodedHeight / pictureHeight : 1.0;
  return std::min(decodedHeight + 1, int(std::ceil(kBandRows * perFrameRow)) + kWindowSlack);
}

}  // namespace

// The decoded photo (a JPEG at 1/1, 1/2, 1/4 or 1/8 of its size; other
// formats whole, plus the shrunk picture when they are shrunk by more than
// half), the encoder's picture (the frame is drawn a band at a time into
// it), and a byte a pixel more when faces are searched. The search's own grey
// copies are small (under a megabyte), but that byte keeps fewer photos in
// flight: without it a 2160p run takes one more photo at a time, 50-70 MiB
// more at its peak. A photo drawn from rows holds only its window of rows
// (and the search's grey copy).
qint64 preparationBytes(const QVSPhoto& photo, QSize frame, bool reduceBorders,
                        qint64 rowDecodingAbove) {
  const QSizeF size = photo.size();
  const double longest = std::max(size.width(), size.height());
  const double frameBytes = double(frame.width()) * (frame.height() * 1.5 + 128 * 4);
  if (longest <= 0) return qint64(frameBytes);
  const double L = thumbnailLongestSide(size, frame, reduceBorders);
  const double scale = std::min(1.0, L / longest);
  const double photoBytes = size.width() * size.height() * (reduceBorders ? 5 : 4);
  const QString suffix = QFileInfo(photo.photoURL()).suffix().toLower();
  if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
    // The DCT scale the decode itself picks (decodePlan), for the picture's
    // longest side rounded up as it is there.
    const double pictureLongest = std::ceil(L - 1e-6);
    const int denominator = jpegScaleDenominator(int(longest), pictureLongest);
    const double wholeBytes = photoBytes / (denominator * denominator);
    // Only a decode this large may be drawn from rows; the header says
    // whether it is (an upright JPEG of a size the rows give exactly).
    if (wholeBytes * 4 / (reduceBorders ? 5 : 4) > rowDecodingAbove) {
      if (auto source = platform::ImageSource::open(photo.photoURL())) {
        const DecodePlan plan =
            decodePlan(source->properties(), pictureLongest, rowDecodingAbove);
        if (plan.byRows) {
          const double rows = windowRows(plan.reuse.height(), plan.pictureSize.height());
          // And what libjpeg keeps beyond a few rows: all the coefficients of
          // a progressive JPEG.
          qint64 coefficients = 0;
          (void)platform::JpegRowReader::workingMemory(photo.photoURL(), 8 / plan.denominator, nullptr,
                                                       &coefficients);
          return qint64(double(plan.reuse.width()) * rows * 4 + frameBytes +
                        (reduceBorders ? kFaceSearchBytes : 0)) + coefficients;
        }
      }
    }
    return qint64(wholeBytes + frameBytes);
  }
  if (scale > kDirectDrawScale) return qint64(photoBytes + frameBytes);
  return qint64(photoBytes * (1 + scale * scale) + frameBytes);
}

QImage decodeThumbnail(const QString& path, double longestSide, platform::Error* error) {
  std::unique_ptr<platform::ImageSource> source = platform::ImageSource::open(path, error);
  if (!source) return {};
  // The source decodes JPEG (and raw, JPEG 2000) straight at a reduced scale,
  // applies the orientation and never enlarges.
  const int maxPixelSize = longestSide > 0 ? int(std::ceil(longestSide - 1e-6)) : 0;
  return source->thumbnail(std::max(1, maxPixelSize), error);
}

namespace {

// A coarse copy of a picture that comes a few rows at a time, for its icon:
// every few pixels picked, as iconForThumbnail does with a whole picture.
class IconSampler {
 public:
  explicit IconSampler(QSize picture) : picture_(picture) {
    copy_ = QImage(iconSourceSize(picture).expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    columns_.resize(copy_.width());
    for (int x = 0; x < copy_.width(); ++x)
      columns_[x] = std::min(picture.width() - 1, int((x + 0.5) * picture.width() / copy_.width()));
  }
  // Rows `at` onwards of `rows` are the picture's rows `first` to `first + count`.
  void add(const QImage& rows, int at, int count, int first) {
    while (next_ < copy_.height()) {
      const int source =
          std::min(picture_.height() - 1, int((next_ + 0.5) * picture_.height() / copy_.height()));
      if (source >= first + count) return;
      if (source >= first) {
        const auto* in = reinterpret_cast<const quint32*>(rows.constScanLine(at + source - first));
        auto* out = reinterpret_cast<quint32*>(copy_.scanLine(next_));
        for (int x = 0; x < copy_.width(); ++x) out[x] = in[columns_[x]];
      }
      ++next_;
    }
  }
  const QImage& picture() const { return copy_; }

 private:
  QSize picture_;
  QImage copy_;
  std::vector<int> columns_;
  int next_ = 0;
};

// The rows of a picture a band of the frame is drawn from, decoded top to
// bottom as the bands move down. The window stays one contiguous picture:
// rows no longer needed leave the top, the few still needed move up, and
// new ones are decoded under them.
class RowWindow {
 public:
  // `seen` is shown every row as it is decoded (rows `at` onwards of the
  // buffer are the picture's rows `first` onwards).
  using RowsSeen = std::function<void(const QImage& rows, int at, int count, int first)>;

  RowWindow(std::unique_ptr<platform::JpegRowReader> reader, QImage buffer, RowsSeen seen)
      : reader_(std::move(reader)), buffer_(std::move(buffer)), seen_(std::move(seen)) {}

  int first() const { return first_; }
  int count() const { return count_; }
  QSize pictureSize() const { return reader_->size(); }
  QImage& buffer() { return buffer_; }
  QImage takeBuffer() { return std::move(buffer_); }

  // Holds rows `lo` to `hi` (inclusive, within the picture, never above the
  // rows held before) from row 0 of the buffer on. False, error set, when
  // the photo turns out damaged.
  bool hold(int lo, int hi, platform::Error* error) {
    const qsizetype line = buffer_.bytesPerLine();
    if (lo > first_) {
      const int keep = std::max(0, first_ + count_ - lo);
      if (keep > 0) std::memmove(buffer_.bits(), buffer_.bits() + (lo - first_) * line, keep * line);
      count_ = keep;
      // Rows above `lo` never held are decoded and passed over.
      while (reader_->rowsRead() < lo)
        if (!decode(0, std::min<int>(buffer_.height(), lo - reader_->rowsRead()), error)) return false;
      first_ = lo;
    }
    while (first_ + count_ <= hi) {
      if (!decode(count_, hi + 1 - (first_ + count_), error)) return false;
      count_ += lastRead_;
    }
    return true;
  }
  // Decodes the rows never held, to the end, when someone looks at the rows
  // (the icon, the face search): damage there then fails as the whole decode
  // would.
  bool finish(platform::Error* error) {
    if (!seen_) return true;
    while (reader_->rowsRead() < reader_->size().height()) {
      if (!decode(0, buffer_.height(), error)) return false;
      first_ = reader_->rowsRead();
      count_ = 0;
    }
    return true;
  }

 private:
  bool decode(int at, int rows, platform::Error* error) {
    const int first = reader_->rowsRead();
    lastRead_ = reader_->read(buffer_, at, rows, error);
    if (lastRead_ <= 0) {
      if (lastRead_ == 0) platform::setError(error, "image", 0, QStringLiteral("the picture ended early"));
      return false;
    }
    if (seen_) seen_(buffer_, at, lastRead_, first);
    return true;
  }

  std::unique_ptr<platform::JpegRowReader> reader_;
  QImage buffer_;
  RowsSeen seen_;
  int first_ = 0;
  int count_ = 0;
  int lastRead_ = 0;
};

// A photo prepared for its frame, and where it goes (top-left frame pixels):
// decoded whole, or drawn from rows.
struct PlacedPicture {
  QImage decoded;
  QRectF placed;

  // A photo drawn from rows: its window, its icon's picture, and while the
  // first decode runs, the search of the faces that may move it.
  std::unique_ptr<RowWindow> rows;
  std::unique_ptr<IconSampler> icon;
  std::unique_ptr<platform::FaceSearch> search;
  // The reader's share of the process's decode memory (libjpeg's buffers:
  // a progressive JPEG's coefficients), held while rows may be read.
  std::unique_ptr<platform::MemoryReservation> share;
  qint64 working = 0;
  QString path;
  int denominator = 1;
  QSizeF pictureSize;

  bool isNull() const { return decoded.isNull() && !rows; }
  // The picture its icon is made from.
  QImage iconPicture() const { return icon ? icon->picture() : decoded; }
  // Whether `decoded` is a picture the next photo may decode into (a
  // JPEG's, of the size its whole decode comes in). Any other is let go:
  // kept, a panorama drawn at 21600x2160 would stay beside the next.
  bool reusable = false;
  void recycle() {
    if (rows) PictureRecycler::shared().give(rows->takeBuffer());
    if (reusable) PictureRecycler::shared().give(std::move(decoded));
    decoded = QImage();
  }
};

void setDecodeError(platform::Error* error, const QString& path) {
  platform::setError(error, "image", error ? error->code : 0,
                     QStringLiteral("img couldn't be created for %1: %2")
                         .arg(path, error ? error->text() : QString()));
}

bool overflows(QSizeF pictureSize, QSize frameSize) {
  return pictureSize.width() > frameSize.width() || pictureSize.height() > frameSize.height();
}

// Where a picture goes given the faces found in it (decoded pixels, bottom
// left), scaled to the picture's size in the frame.
QRectF placement(QSizeF pictureSize, QSize decodedSize, QSize frameSize, std::optional<QRectF> faces) {
  if (faces) {
    const double k = pictureSize.width() / decodedSize.width();
    faces = QRectF(faces->x() * k, faces->y() * k, faces->width() * k, faces->height() * k);
  }
  const QRectF placed = drawingRect(pictureSize, frameSize, faces);
  return platform::flippedRect(placed, frameSize.height());
}

// The photo drawn from rows. Until its faces are known it is placed as if it
// had none (centred), and every row decoded goes to the face search and the
// icon as well; drawFrame() draws it again, from a second decode, only where
// the faces then move it. A null picture when the photo cannot be read by
// rows after all (it is decoded whole).
PlacedPicture placedFromRows(const QString& path, const DecodePlan& plan, QSize frameSize,
                             bool reduceBorders) {
  PlacedPicture picture;
  // libjpeg's own buffers are counted in the decode memory every decode of
  // the process shares, as a whole decode's are, and held to that figure.
  const int eighths = 8 / plan.denominator;
  const qint64 working = platform::JpegRowReader::workingMemory(path, eighths);
  if (working < 0) return picture;
  auto share = std::make_unique<platform::MemoryReservation>(platform::imageDecodeMemory(), working);
  if (!share->ok()) return picture;
  std::unique_ptr<platform::JpegRowReader> reader =
      platform::JpegRowReader::openEighths(path, eighths, nullptr, working);
  if (!reader || reader->size() != plan.reuse) return picture;
  picture.share = std::move(share);
  picture.working = working;
  const QSize decoded = reader->size();
  picture.path = path;
  picture.denominator = plan.denominator;
  picture.pictureSize = plan.pictureSize;
  picture.icon = std::make_unique<IconSampler>(decoded);
  // Faces only move a picture that overflows the frame: one that fits (a
  // photo of the frame's shape) is centred whatever they are.
  if (reduceBorders && overflows(plan.pictureSize, frameSize))
    picture.search = std::make_unique<platform::FaceSearch>(decoded);
  QImage buffer = PictureRecycler::shared().take(
      QSize(decoded.width(), windowRows(decoded.height(), plan.pictureSize.height())),
      QImage::Format_RGB32);
  IconSampler* icon = picture.icon.get();
  platform::FaceSearch* search = picture.search.get();
  picture.rows = std::make_unique<RowWindow>(
      std::move(reader), std::move(buffer),
      [icon, search](const QImage& rows, int at, int count, int first) {
        icon->add(rows, at, count, first);
        if (search) search->addRows(rows, at, count);
      });
  picture.placed = placement(plan.pictureSize, decoded, frameSize, std::nullopt);
  return picture;
}

// Whether the whole decode of a photo drawn at `drawn` pixels on its longest
// side is within what a decode may have and costs no more than its decode at
// that size. (A JPEG's whole decode is the one its rows give, which the
// frame drawn from its rows must match: it is decoded whole wherever that
// is within the bound.)
bool wholeDecodeCostsLeast(const platform::ImageSource& source, int drawn, bool jpeg) {
  const qint64 whole = source.decodeMemory(0);
  if (whole < 0 || whole > platform::imageDecodeMemory().total()) return false;
  if (jpeg) return true;
  const qint64 atSize = source.decodeMemory(std::max(1, drawn));
  return atSize < 0 || whole <= atSize;
}

PlacedPicture placedPicture(const QVSPhoto& photo, QSize frameSize, bool reduceBorders,
                            qint64 rowDecodingAbove, platform::Error* error) {
  const QString path = photo.photoURL();
  // A fraction of a pixel short would leave a black line in fill; round up.
  const double L = std::ceil(thumbnailLongestSide(photo.size(), frameSize, reduceBorders) - 1e-6);

  // `decoded` is drawn into a pictureSize rectangle of the frame.
  QImage decoded;
  QSizeF pictureSize;
  bool reusable = false;
  std::unique_ptr<platform::ImageSource> source = platform::ImageSource::open(path, error);
  if (source) {
    const DecodePlan plan = decodePlan(source->properties(), L, rowDecodingAbove);
    if (plan.byRows) {
      PlacedPicture fromRows = placedFromRows(path, plan, frameSize, reduceBorders);
      if (fromRows.rows) return fromRows;
    }
    // A JPEG decodes into a picture handed back by an earlier photo.
    QImage reuse;
    if (plan.reuse.isValid()) reuse = PictureRecycler::shared().take(plan.reuse, QImage::Format_RGB32);
    // Drawn at more than half its size, a photo is decoded whole and shrunk
    // as it is drawn, unless decoding it at the size it is drawn costs less
    // (a picture read in rows, scaled as they come: a panorama, a 16-bit
    // export) or its whole decode is more than a decode may have.
    if (plan.denominator > 1) {
      decoded = source->thumbnail(plan.longest / plan.denominator, error, std::move(reuse));
    } else if (plan.scale > kDirectDrawScale && wholeDecodeCostsLeast(*source, int(L), plan.jpeg)) {
      decoded = source->thumbnail(0, error, std::move(reuse));
    } else {
      decoded = source->thumbnail(std::max(1, int(L)), error);
      pictureSize = decoded.size();
    }
    if (!decoded.isNull() && pictureSize.isEmpty()) pictureSize = plan.pictureSize;
    reusable = plan.reuse.isValid() && decoded.size() == plan.reuse && decoded.format() == QImage::Format_RGB32;
  }
  if (decoded.isNull()) {
    setDecodeError(error, path);
    return {};
  }
  PlacedPicture picture;
  // Faces only move a picture that overflows the frame: one that fits (a
  // photo of the frame's shape) is centred whatever they are.
  std::optional<QRectF> faces;
  if (reduceBorders && overflows(pictureSize, frameSize)) faces = platform::faceUnionRect(decoded);
  picture.placed = placement(pictureSize, decoded.size(), frameSize, faces);
  picture.decoded = std::move(decoded);
  picture.reusable = reusable;
  return picture;
}

// Draws a photo decoded whole, or from the rows of its window, scaled into
// its place. A window is drawn into the part of the place its rows cover,
// and with a row of margin either side of those the band samples, the
// pixels are those of the whole picture drawn at once: the same scale, the
// same columns, the same edges at the photo's first and last rows.
bool drawPicture(QPainter& painter, QImage& band, int top, PlacedPicture& picture,
                 platform::Error* error) {
  const QRectF& placed = picture.placed;
  if (!picture.rows) {
    painter.drawImage(placed, picture.decoded);
    return true;
  }
  RowWindow& window = *picture.rows;
  const QSize size = window.pictureSize();
  const double sy = placed.height() / size.height();
  // The band's rows the photo covers, and the rows of the photo they sample.
  const int from = std::max(0, int(std::floor(placed.top())) - top);
  const int to = std::min(band.height(), int(std::ceil(placed.bottom())) - top);
  if (from >= to) return true;
  const int lo = std::max(0, int(std::floor((top + from + 0.5 - placed.top()) / sy - 0.5)) - 1);
  const int hi = std::min(size.height() - 1,
                          int(std::floor((top + to - 0.5 - placed.top()) / sy - 0.5)) + 2);
  if (!window.hold(std::min(lo, hi), hi, error)) return false;
  int rows = window.count();
  QImage& buffer = window.buffer();
  const bool last = window.first() + rows == size.height();
  painter.save();
  if (last) {
    // The photo's last row once more under it: the window's edge then lies
    // past the photo's, and the clip puts it where the whole picture's is.
    std::memcpy(buffer.scanLine(rows), buffer.constScanLine(rows - 1), size_t(buffer.bytesPerLine()));
    ++rows;
    painter.setClipRect(QRect(0, top, band.width(), qRound(placed.top() - top + placed.height())),
                        Qt::IntersectClip);
  }
  const QImage view(buffer.constBits(), size.width(), rows, buffer.bytesPerLine(), buffer.format());
  painter.drawImage(QRectF(placed.left(), placed.top() + window.first() * sy, placed.width(), rows * sy),
                    view, QRectF(0, 0, size.width(), rows));
  painter.restore();
  return true;
}

// Draws rows `top` to `top + band.height()` of the frame into `band`. Bands
// drawn one under the other make the same picture as the whole frame drawn
// at once: the painter only moves by whole rows. False, error set, when the
// rows of a photo drawn from rows turn out damaged.
bool drawBand(QImage& band, int top, QSize frameSize, PlacedPicture& picture, bool caption,
              platform::Error* error) {
  // Black where the photo leaves the band uncovered. The pixels an opaque
  // picture covers whole are drawn over anyway (no antialiasing), so only
  // the bars and the fractional edge get black first: a filled frame is not
  // cleared for nothing, and the picture is the same. A picture with
  // transparent parts is drawn over black everywhere: the band still holds
  // the rows drawn before it, which would show through.
  const QRectF& placed = picture.placed;
  const bool opaque = picture.rows || !picture.decoded.hasAlphaChannel();
  const int coverLeft = std::max(0, int(std::ceil(placed.left())));
  const int coverRight = std::min(band.width(), int(std::floor(placed.right())));
  const int coverTop = std::max(0, int(std::ceil(placed.top())) - top);
  const int coverBottom = std::min(band.height(), int(std::floor(placed.bottom())) - top);
  if (!opaque || band.format() != QImage::Format_RGB32 || coverLeft >= coverRight || coverTop >= coverBottom) {
    band.fill(Qt::black);
  } else {
    const quint32 black = 0xff000000u;
    for (int y = 0; y < band.height(); ++y) {
      auto* row = reinterpret_cast<quint32*>(band.scanLine(y));
      if (y < coverTop || y >= coverBottom) {
        std::fill_n(row, band.width(), black);
      } else {
        std::fill_n(row, coverLeft, black);
        std::fill(row + coverRight, row + band.width(), black);
      }
    }
  }
  QPainter painter(&band);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.translate(0, -top);
  if (!drawPicture(painter, band, top, picture, error)) return false;
  if (caption && top + band.height() > captionTop(frameSize)) {
    // Laying out, filling and stroking the text costs tens of milliseconds
    // a frame at 1080p, and more where Qt's own threads join in; the caption
    // drawn once and blended in costs a millisecond.
    int overlayTop = 0;
    const QImage overlay = sharedCaptionOverlay(frameSize, &overlayTop);
    if (!overlay.isNull()) painter.drawImage(QPoint(0, overlayTop), overlay);
  }
  return true;
}

enum class DrawResult { Drawn, Damaged, NotTaken };

// Draws the frame band by band into `band` (kBandRows rows, frame wide), each
// band handed to `take` (false: the frame cannot be made). A photo drawn from
// rows decodes the rows no band needed (the icon and the face search see
// every row, and damage there fails as the whole decode would); when the
// faces then move it from where it was drawn, it is drawn again from a
// second decode. Damaged, error set, when its rows turn out damaged.
DrawResult drawFrame(PlacedPicture& picture, QSize frameSize, bool caption, QImage& band,
                     const std::function<bool(QImage& rows, int top)>& take,
                     platform::Error* error) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int top = 0; top < frameSize.height(); top += kBandRows) {
      const int rows = std::min(kBandRows, frameSize.height() - top);
      // The last band may be shorter: a view of the band's first rows. (A
      // copy of `band` would share its pixels, and drawing into the copy
      // would duplicate the whole band into fresh memory, band after band.)
      QImage shortBand;
      if (rows < kBandRows)
        shortBand = QImage(band.bits(), band.width(), rows, band.bytesPerLine(), band.format());
      QImage& rowsView = rows < kBandRows ? shortBand : band;
      if (!drawBand(rowsView, top, frameSize, picture, caption, error)) return DrawResult::Damaged;
      if (!take(rowsView, top)) return DrawResult::NotTaken;
    }
    if (!picture.rows) return DrawResult::Drawn;
    if (!picture.rows->finish(error)) return DrawResult::Damaged;
    if (!picture.search) return DrawResult::Drawn;
    const QSize decoded = picture.rows->pictureSize();
    const QRectF placed =
        placement(picture.pictureSize, decoded, frameSize, picture.search->faceUnionRect());
    picture.search.reset();
    if (placed == picture.placed) return DrawResult::Drawn;
    // The faces move the photo: a second decode, its rows seen by nobody.
    // (The first reader goes before the second comes, within the share.)
    QImage buffer = picture.rows->takeBuffer();
    picture.rows.reset();
    std::unique_ptr<platform::JpegRowReader> reader =
        platform::JpegRowReader::openEighths(picture.path, 8 / picture.denominator, error, picture.working);
    if (!reader || reader->size() != decoded) return DrawResult::Damaged;
    picture.rows = std::make_unique<RowWindow>(std::move(reader), std::move(buffer), RowWindow::RowsSeen());
    picture.placed = placed;
  }
  return DrawResult::Drawn;
}

}  // namespace

QImage frameImageForPhoto(const QVSPhoto& photo, QSize frameSize, bool reduceBorders, int index,
                          int count, QVSProgressImage* icon, platform::Error* error,
                          qint64 rowDecodingAbove) {
  PlacedPicture picture = placedPicture(photo, frameSize, reduceBorders, rowDecodingAbove, error);
  if (picture.isNull()) return {};
  QImage frame(frameSize, QImage::Format_RGB32);
  // Drawn in bands as the renderer draws it (a photo drawn from rows moves
  // its window the same way).
  QImage band(QSize(frameSize.width(), kBandRows), QImage::Format_RGB32);
  const DrawResult result =
      drawFrame(picture, frameSize, frameHasCaption(index, count), band,
                [&](QImage& rows, int top) {
                  for (int y = 0; y < rows.height(); ++y)
                    std::memcpy(frame.scanLine(top + y), rows.constScanLine(y), size_t(rows.bytesPerLine()));
                  return true;
                },
                error);
  if (result != DrawResult::Drawn) {
    setDecodeError(error, photo.photoURL());
    picture.recycle();
    return {};
  }
  if (icon) *icon = iconForThumbnail(picture.iconPicture(), photo.photoURL());
  picture.recycle();
  return frame;
}

QVSFrameRecord prepareFrame(const QVSPhoto& photo, const media::MovieWriter& writer,
                            bool reduceBorders, int index, int count, qint64 rowDecodingAbove) {
  QVSFrameRecord record;
  record.index = index;
  record.readBytes = photo.fileSize();
  const QSize frameSize = writer.frameSize();
  platform::Error error;
  PlacedPicture picture = placedPicture(photo, frameSize, reduceBorders, rowDecodingAbove, &error);
  if (picture.isNull()) {
    // A file no decoder knows, or whose picture fails to decode, is left out
    // of the movie (and named to the user). Either way the writer gets its
    // record rather than waiting for it.
    QVS_LOG(error.text());
    record.unreadable = true;
    record.icon = iconForThumbnail({}, photo.photoURL());
    return record;
  }

  // The frame is drawn band by band, each band converted into the encoder's
  // picture while it is still in the cache.
  media::FramePtr frame = writer.newFrame(&error);
  QImage band = PictureRecycler::shared().take(QSize(frameSize.width(), kBandRows),
                                               QImage::Format_RGB32);
  DrawResult result = DrawResult::NotTaken;
  if (frame)
    result = drawFrame(picture, frameSize, frameHasCaption(index, count), band,
                       [&](QImage& rows, int top) { return writer.convertRows(rows, top, frame, &error); },
                       &error);
  if (result == DrawResult::Damaged) {
    // A photo drawn from rows that breaks off part way: left out, as when
    // its whole decode fails.
    setDecodeError(&error, photo.photoURL());
    QVS_LOG(error.text());
    record.unreadable = true;
    record.icon = iconForThumbnail({}, photo.photoURL());
  } else {
    record.icon = iconForThumbnail(picture.iconPicture(), photo.photoURL());
    if (result == DrawResult::Drawn)
      record.buffer = std::move(frame);
    else
      QVS_LOG(QStringLiteral("pixelbuffer couldn't be created; %1").arg(error.text()));
  }
  PictureRecycler::shared().give(std::move(band));
  picture.recycle();
  return record;
}
