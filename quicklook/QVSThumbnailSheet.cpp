#include "quicklook/QVSThumbnailSheet.h"


#include <QFile>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "model/QVSPhoto.h"
#include "model/QVSProjectPackage.h"
#include "model/QVSQuickLookImageGenerator.h"
#include "platform/files/outside_file.h"
#include "platform/image/image_source.h"
#include "platform/image/picture_verdict.h"
#include "platform/log/log.h"
#include "platform/thumbnails/embedded_thumbnail.h"

namespace QVSThumbnailSheet {
namespace {

namespace pkg = QVSProjectPackage;
using Generator = QVSQuickLookImageGenerator;

// The longest side of the thumbnail the stored preview makes of a photo of
// this size (the generator's rule): the shorter side covers the 150 cut, with
// an extra margin for elongated photos.
double previewLongestSide(QSizeF size) {
  const double cut = Generator::kCutSize;
  const double w = size.width(), h = size.height();
  const double r = w / h;
  if (!std::isfinite(r) || r <= 0) return cut;
  const double longest = w > h ? cut * r : h > w ? cut / r : cut;
  return longest + std::max({0.0, longest - longest / r, longest - longest * r});
}

// How much of a picture's shorter side the tile shows: the stored preview
// cuts 150 pixels from a thumbnail whose shorter side this gives (more than
// 1 for a photo smaller than the cut, which then sits inside its tile).
double cutFraction(QSizeF size, QSize picture) {
  double longSide = std::max(size.width(), size.height());
  double shortSide = std::min(size.width(), size.height());
  if (!(longSide > 0) || !(shortSide > 0)) {
    longSide = std::max(picture.width(), picture.height());
    shortSide = std::min(picture.width(), picture.height());
  }
  const double scale = std::min(1.0, previewLongestSide(size) / longSide);
  return Generator::kCutSize / std::max(1.0, shortSide * scale);
}

// The picture for one tile: the embedded preview when it has the photo's
// shape and enough pixels, else the photo decoded at the reduced size.
QImage tilePicture(const QVSPhoto& photo, double neededLongestSide) {
  const QString path = photo.photoURL();
  if (!platform::isRegularFileAt(path)) return {};  // a pipe or a device would never end
  // A photo the import would not take (picture_verdict.h) is not drawn,
  // not even from an embedded preview that outlived its damage.
  if (const platform::PictureVerdict verdict = platform::pictureVerdict(path); !verdict.taken) {
    QVS_LOG(QStringLiteral("%1: %2").arg(path, verdict.reason));
    return {};
  }
  const QSizeF size = photo.size();
  const QImage embedded = platform::embeddedThumbnail(path);
  if (!embedded.isNull() && size.width() > 0 && size.height() > 0 &&
      std::max(embedded.width(), embedded.height()) >= neededLongestSide / 2) {
    const double photoRatio = size.width() / size.height();
    const double embeddedRatio = double(embedded.width()) / embedded.height();
    if (std::abs(embeddedRatio / photoRatio - 1.0) < 0.03) return embedded;
  }
  return platform::decodeImage(path, int(std::ceil(neededLongestSide)));
}

}  // namespace

QSize sheetSize(int size) {
  const QSize full(Generator::kSheetWidth, Generator::kSheetHeight);
  if (size >= full.width() && size >= full.height()) return full;
  return full.scaled(size, size, Qt::KeepAspectRatio);
}

bool isBackgroundOnly(const QImage& picture) {
  if (picture.isNull()) return false;
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  const int tolerance = 3;  // JPEG rounding of a flat area
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      if (std::abs(qRed(row[x]) - qRed(kBackground)) > tolerance ||
          std::abs(qGreen(row[x]) - qGreen(kBackground)) > tolerance ||
          std::abs(qBlue(row[x]) - qBlue(kBackground)) > tolerance)
        return false;
  }
  return true;
}

std::optional<Photos> photosOfPackage(const QString& package, platform::Error* error) {
  const std::optional<platform::ArchiveDictionary> record = pkg::readSettingsRecord(package, error);
  if (!record) return std::nullopt;
  const platform::ArchiveValue photosValue = record->value(QStringLiteral("photos"));
  const platform::ArchiveArray* items = photosValue.array();
  if (!items) {
    platform::setError(error, QStringLiteral("thumbnailer"), 0, QStringLiteral("no photo list in %1").arg(package));
    return std::nullopt;
  }
  Photos photos;
  for (const platform::ArchiveValue& item : *items) {
    if (int(photos.size()) >= Generator::kMaxPhotos) break;
    const QByteArray* data = item.data();
    QVSPhotoPtr photo = data ? QVSPhoto::photoWithSaveData(*data, package) : nullptr;
    if (!photo || !pkg::isOwnMedium(photo->photoURL(), package, pkg::kPhotos)) continue;
    photos.push_back(std::move(photo));
  }
  return photos;
}

QImage sheetForPackage(const QString& package, int size, platform::Error* error) {
  const std::optional<Photos> photos = photosOfPackage(package, error);
  if (!photos) return {};
  return sheetForPhotos(*photos, size);
}

QImage sheetForPhotos(const Photos& photos, int size, int* drawn) {
  if (drawn) *drawn = 0;
  const QSize out = sheetSize(size);
  const double scale = double(out.width()) / Generator::kSheetWidth;
  std::vector<QImage> pictures(photos.size());
  std::vector<int> positions(photos.size());
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = int(i);
  QThreadPool pool;
  pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
  QtConcurrent::blockingMap(&pool, positions, [&](int position) {
    const QVSPhoto& photo = *photos[size_t(position)];
    // Each picture is written by its own task only.
    pictures[size_t(position)] = tilePicture(photo, std::max(1.0, previewLongestSide(photo.size()) * scale));
  });

  QImage sheet(out, QImage::Format_RGB32);
  sheet.fill(kBackground);
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.scale(double(out.width()) / Generator::kSheetWidth, double(out.height()) / Generator::kSheetHeight);
  const double tile = Generator::kTileSize;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const QImage& picture = pictures[i];
    if (picture.isNull()) continue;  // this tile stays empty, the others keep their place
    if (drawn) ++*drawn;
    const double side = cutFraction(photos[i]->size(), picture.size()) *
                        std::min(picture.width(), picture.height());
    const QRectF source((picture.width() - side) / 2, (picture.height() - side) / 2, side, side);
    const QRectF target(tile * (int(i) % Generator::kTilesPerRow), tile * (int(i) / Generator::kTilesPerRow), tile,
                        tile);
    painter.drawImage(target, picture, source);
  }
  painter.end();
  return sheet;
}

}  // namespace QVSThumbnailSheet
