/*
 * Serves a list of photo items as a flat model for an image browser: setItems replaces the rows,
 * and data answers titles, accessible names, image paths and thumbnails. Thumbnails come from a
 * thumbnail cache owned by the model; when the cache reports one ready, thumbnailReady signals a
 * decoration change for each row whose lowResPath matches. itemChanged signals a full change for
 * each row holding a given item.
 */
#include "import/QVSInstagramImageBrowserModel.h"

#include <QImage>

#include "app/QVSThumbnailCache.h"
#include "platform/strings/localized_strings.h"

QVSInstagramImageBrowserModel::QVSInstagramImageBrowserModel(QObject* parent)
    : ImageBrowserItemModel(parent), thumbnails_(new QVSThumbnailCache(this)) {
  // A cost limit of 32 × 1024 × 1024 = 33,554,432; how much one thumbnail costs is the cache's own
  // rule.
  thumbnails_->setCostLimit(32ll * 1024 * 1024);
  connect(thumbnails_, &QVSThumbnailCache::thumbnailReady, this,
          [this](const QString& uid, const QString&, bool) { thumbnailReady(uid); });
}

QVSInstagramImageBrowserModel::~QVSInstagramImageBrowserModel() = default;

void QVSInstagramImageBrowserModel::setItems(const QList<QVSInstagramItemRef>& items) {
  beginResetModel();
  items_ = items;
  endResetModel();
}

int QVSInstagramImageBrowserModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has rows.
  return parent.isValid() ? 0 : int(items_.size());
}

Qt::ItemFlags QVSInstagramImageBrowserModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QVariant QVSInstagramImageBrowserModel::data(const QModelIndex& index, int role) const {
  // The row check keeps an index from before a shrinking reset out of range.
  if (!index.isValid() || index.row() >= items_.size()) return {};
  const QVSInstagramItemRef& item = items_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return item->imageTitle();
    // Rows count from 0, so the third untitled photo is named with "3".
    case Qt::AccessibleTextRole:
      // A photo without a caption is read by its place in the group.
      return item->imageTitle().trimmed().isEmpty()
                 ? platform::localizedFormat(QStringLiteral("ImportPanelUntitledPhotoName"), {QString::number(index.row() + 1)})
                 : item->imageTitle();
    case ImagePathRole:
      return item->imageRepresentation();
    case Qt::DecorationRole: {
      const QString path = item->imageRepresentation();
      // No path: an empty image, and the cache is not asked.
      if (path.isEmpty()) return QImage();
      // The version and pixel size are part of the key, so a changed image or cell size gets its
      // own entry.
      QVSThumbnailCache::Key key{path, item->imageVersion(), thumbnailPixelSize()};
      return thumbnails_->thumbnail(key, path);
    }
    case PixelSizeRole: {
      return QSizeF();  // unknown until decoded: the cell fills its square
    }
    default:
      return {};
  }
}

void QVSInstagramImageBrowserModel::thumbnailReady(const QString& uid) {
  // The loop does not stop at the first match: each row holding that path is signalled.
  for (int row = 0; row < items_.size(); ++row) {
    if (items_.at(row)->lowResPath() == uid) {
      const QModelIndex changed = index(row);
      emit dataChanged(changed, changed, {Qt::DecorationRole});
    }
  }
}

void QVSInstagramImageBrowserModel::itemChanged(const QVSInstagramItem* item) {
  for (int row = 0; row < items_.size(); ++row) {
    if (items_.at(row).get() == item) {
      const QModelIndex changed = index(row);
      // No roles given: every role of the row counts as changed.
      emit dataChanged(changed, changed);
    }
  }
}
