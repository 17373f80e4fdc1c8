#include "service/QVSFrameGeometry.h"

#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <limits>

#include "platform/image/image_source.h"
#include "platform/log/log.h"
#include "service/QVSQualityLadder.h"

QSize frameSizeForQuality(qint64 quality) { return qualityladder::frameSizeForQuality(quality); }

QSize automaticVideoSize(double smallestWidth, double smallestHeight) {
  return qualityladder::automaticVideoSize(smallestWidth, smallestHeight);
}

namespace {

// Whether a photo's file is there to be read: a stat, no read.
bool fileReadable(const QVSPhotoPtr& photo) {
  if (!photo) return false;
  const QFileInfo info(photo->photoURL());
  return info.isFile() && info.isReadable();
}

// Among `candidates`, the first in the order of `smaller` whose header can be
// read; the ones before it that cannot are added to `failed`.
const QVSPhoto* smallestReadable(QList<const QVSPhoto*> candidates,
                                 const std::function<bool(const QVSPhoto*, const QVSPhoto*)>& smaller,
                                 QList<const QVSPhoto*>* failed) {
  std::stable_sort(candidates.begin(), candidates.end(), smaller);
  for (const QVSPhoto* photo : candidates) {
    if (failed->contains(photo)) continue;
    if (platform::ImageSource::open(photo->photoURL())) return photo;
    failed->append(photo);
  }
  return nullptr;
}

}  // namespace

QSize videoSizeForQuality(QVSRendererContext& context, qint64 quality,
                          const QList<QVSPhotoPtr>& photos, qint64* totalFileSize,
                          QList<QVSPhotoPtr>* failedPhotos) {
  const QSize fixed = frameSizeForQuality(quality);
  const bool automatic = !fixed.isValid();
  QList<const QVSPhoto*> present;
  QList<const QVSPhoto*> unreadable;

  // The records carry each photo's size (orientation applied) and file size:
  // no photo is read here beyond a stat. A file that is gone is left out of
  // the movie here, before any frame is queued; one that is there but holds
  // no picture the frame workers report, and the writer leaves it out then.
  const double count = photos.size();
  int done = 0;
  for (const QVSPhotoPtr& photo : photos) {
    if (context.isCancelled()) return {};
    if (!fileReadable(photo)) {
      QVS_LOG(QStringLiteral("could not instantiate image source for URL: %1")
                  .arg(photo ? photo->photoURL() : QString()));
      if (photo) unreadable << photo.get();
    } else {
      present << photo.get();
    }
    ++done;
    context.reportProgress(QVSProgressReport{QStringLiteral("VideoCreationTitleCalculatingVideoSize"),
                                             QVSProgressImage{QStringLiteral("mov"), {}}, true,
                                             double(done), count, QVSTimeIntervalNone});
  }

  // The automatic size is decided by the narrowest and the lowest photo
  // alone, and only those (or, when one cannot be read, the next) are
  // opened: a photo that cannot be read does not decide the size.
  double smallestWidth = std::numeric_limits<double>::max();
  double smallestHeight = std::numeric_limits<double>::max();
  if (automatic && !present.isEmpty()) {
    QList<const QVSPhoto*> unopened;
    const QVSPhoto* narrowest = smallestReadable(
        present, [](const QVSPhoto* a, const QVSPhoto* b) { return a->size().width() < b->size().width(); },
        &unopened);
    const QVSPhoto* lowest = smallestReadable(
        present, [](const QVSPhoto* a, const QVSPhoto* b) { return a->size().height() < b->size().height(); },
        &unopened);
    if (narrowest) smallestWidth = narrowest->size().width();
    if (lowest) smallestHeight = lowest->size().height();
    for (const QVSPhoto* photo : unopened) {
      QVS_LOG(QStringLiteral("could not instantiate image source for URL: %1").arg(photo->photoURL()));
      present.removeAll(photo);
      unreadable << photo;
    }
  }
  if (context.isCancelled()) return {};
  qint64 total = 0;
  for (const QVSPhoto* photo : present) total += photo->fileSize();
  if (totalFileSize) *totalFileSize = total;
  if (failedPhotos) {
    failedPhotos->clear();
    for (const QVSPhotoPtr& photo : photos)
      if (photo && unreadable.contains(photo.get())) *failedPhotos << photo;
  }
  return automatic ? automaticVideoSize(smallestWidth, smallestHeight) : fixed;
}

int jpegScaleDenominator(int longest, double pictureLongest) {
  int denominator = 1;
  while (denominator < 8 && longest / (denominator * 2) >= pictureLongest) denominator *= 2;
  return denominator;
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
