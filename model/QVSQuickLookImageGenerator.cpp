#include "model/QVSQuickLookImageGenerator.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/QVSPhoto.h"
#include "model/QVSProjectPackage.h"
#include "platform/image/image_source.h"
#include "platform/log/log.h"

namespace {

namespace pkg = QVSProjectPackage;
using Generator = QVSQuickLookImageGenerator;

// The longest side a thumbnail needs so that its shorter side still covers
// the 150 square cut from its centre: L is the longer side when the shorter
// one is 150, and the extra term keeps extreme ratios covered.
int thumbnailMaxPixelSize(QSizeF size) {
  const double cut = Generator::kCutSize;
  const double w = size.width(), h = size.height();
  const double r = w / h;
  double longest = cut;
  if (std::isfinite(r) && r > 0) {
    if (w > h)
      longest = cut * r;
    else if (h > w)
      longest = cut / r;
  }
  double extra = 0;
  if (std::isfinite(r) && r > 0) extra = std::max({0.0, longest - longest / r, longest - longest * r});
  return int(std::lround(longest + extra));
}

// Thumbnails by photo position, filled from the pool's threads.
struct ThumbnailTable {
  QMutex mutex;
  QHash<int, QImage> images;
};

}  // namespace

QImage QVSQuickLookImageGenerator::imageForQuickLookOfVimmerlyProjectAtURL(const QString& package,
                                                                          QSizeF /*size*/) {
  platform::Error error;
  const std::optional<platform::ArchiveDictionary> record = pkg::readSettingsRecord(package, &error);
  if (!record) {
    QVS_LOG(error.text());
    return {};
  }
  const platform::ArchiveValue photosValue = record->value(QStringLiteral("photos"));
  const platform::ArchiveArray* items = photosValue.array();
  if (!items) {
    QVS_LOG(QStringLiteral("no photo list in %1").arg(package));
    return {};
  }

  std::vector<QVSPhotoPtr> photos;
  for (const platform::ArchiveValue& item : *items) {
    if (int(photos.size()) >= kMaxPhotos) break;
    const QByteArray* data = item.data();
    QVSPhotoPtr photo = data ? QVSPhoto::photoWithSaveData(*data, package) : nullptr;
    // Only the package's own photos are read, whatever its record says.
    if (!photo || !pkg::isOwnMedium(photo->photoURL(), package, pkg::kPhotos)) continue;
    photos.push_back(std::move(photo));
  }

  ThumbnailTable table;
  std::vector<int> positions(photos.size());
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = int(i);
  QThreadPool pool;
  const int processors = std::max(1, QThread::idealThreadCount());
  pool.setMaxThreadCount(std::max(1, processors - processors / 4));
  QtConcurrent::blockingMap(&pool, positions, [&](int position) {
    const QVSPhoto& photo = *photos[size_t(position)];
    // Oriented, never enlarged, decoded at a reduced size where the format
    // allows; a small photo covers only the middle of its tile.
    QImage thumbnail = platform::decodeImage(photo.photoURL(), thumbnailMaxPixelSize(photo.size()));
    if (thumbnail.isNull()) return;  // this tile stays empty
    QMutexLocker lock(&table.mutex);
    table.images.insert(position, std::move(thumbnail));
  });

  QImage sheet(kSheetWidth, kSheetHeight, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::transparent);
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (auto it = table.images.cbegin(); it != table.images.cend(); ++it) {
    const int i = it.key();
    const QImage& thumbnail = it.value();
    const QRectF target(kTileSize * (i % kTilesPerRow), kTileSize * (i / kTilesPerRow), kTileSize,
                        kTileSize);
    const QRectF source((thumbnail.width() - kCutSize) / 2.0, (thumbnail.height() - kCutSize) / 2.0,
                        kCutSize, kCutSize);
    painter.drawImage(target, thumbnail, source);
  }
  painter.end();
  return sheet;
}

QString QVSQuickLookImageGenerator::quickLookImageURLForVimmerlyProjectAtURL(const QString& package) {
  const QString path = pkg::quickLookImagePath(package);
  return QFileInfo(path).isFile() ? path : QString();
}

QImage QVSQuickLookImageGenerator::quickLookImageForVimmerlyProjectAtURL(const QString& package) {
  if (!pkg::readSettingsRecord(package)) return {};
  const QString stored = quickLookImageURLForVimmerlyProjectAtURL(package);
  if (!stored.isEmpty()) {
    QImage image(stored);
    if (!image.isNull()) return image;
  }
  return imageForQuickLookOfVimmerlyProjectAtURL(package, {});
}
