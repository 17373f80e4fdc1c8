#include "app/QVSPhotoGridModel.h"

#include "app/QVSThumbnailCache.h"
#include "model/QVSCurrentDocument.h"
#include "platform/strings/localized_strings.h"

QVSPhotoGridModel::QVSPhotoGridModel(QVSThumbnailCache* cache, QObject* parent)
    : ImageBrowserItemModel(parent), cache_(cache ? cache : QVSThumbnailCache::shared()) {
  connect(cache_, &QVSThumbnailCache::thumbnailReady, this,
          [this](const QString& uid, const QString&, bool) { onThumbnailReady(uid); });
  reload();
}

void QVSPhotoGridModel::setPhotoListProvider(PhotoListProvider provider) {
  provider_ = std::move(provider);
  reload();
}

const QList<QVSPhotoPtr>* QVSPhotoGridModel::photos() const {
  if (provider_) return provider_();
  // The current project may be replaced (New, Open): look it up each time.
  // The process keeps the project alive while it is current.
  const auto document = QVSCurrentDocument::currentDocument();
  return document ? &document->photos() : nullptr;
}

void QVSPhotoGridModel::setImageVersion(quint64 version) {
  if (version == imageVersion_) return;
  imageVersion_ = version;
  if (count_ > 0) emit dataChanged(index(0), index(count_ - 1), {Qt::DecorationRole});
}

QVSPhotoPtr QVSPhotoGridModel::photoAtIndex(int row) const {
  const QList<QVSPhotoPtr>* list = photos();
  if (!list || row < 0 || row >= count_ || row >= list->size()) return nullptr;
  return list->at(row);
}

QString QVSPhotoGridModel::toolTipForPhoto(const QVSPhoto& photo) {
  const QSizeF size = photo.size();
  // Data text: the numbers are formatted in the C locale, "%.0f x %.0f".
  return photo.title() + QLatin1Char('\n') + QString::asprintf("%.0f x %.0f", size.width(), size.height());
}

void QVSPhotoGridModel::setReaderNote(int row, const QString& note) {
  noteRow_ = note.isEmpty() ? -1 : row;
  note_ = noteRow_ < 0 ? QString() : note;
}

void QVSPhotoGridModel::reload() {
  beginResetModel();
  noteRow_ = -1;
  note_.clear();
  const QList<QVSPhotoPtr>* list = photos();
  count_ = list ? int(list->size()) : 0;
  rowsByUid_.clear();
  if (list) {
    for (int i = 0; i < count_; ++i)
      if (const auto& photo = list->at(i)) rowsByUid_[photo->photoURL()].append(i);
  }
  endResetModel();
}

void QVSPhotoGridModel::setThumbnailPixelSize(int pixels) {
  if (pixels == thumbnailPixelSize()) return;
  ImageBrowserItemModel::setThumbnailPixelSize(pixels);
  if (count_ > 0) emit dataChanged(index(0), index(count_ - 1), {Qt::DecorationRole});
}

int QVSPhotoGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

Qt::ItemFlags QVSPhotoGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QVariant QVSPhotoGridModel::data(const QModelIndex& index, int role) const {
  const QVSPhotoPtr photo = photoAtIndex(index.row());
  if (!photo) return {};
  switch (role) {
    case Qt::DisplayRole:
      return photo->title();
    case Qt::ToolTipRole:
      return toolTipForPhoto(*photo);
    case Qt::AccessibleDescriptionRole:
      if (index.row() == noteRow_) return note_;
      // A reader hears each photo with its place in the order ("3 of 6"),
      // which a move changes.
      return platform::localizedFormat(QStringLiteral("PhotoGridPlace"),
                                       {QString::number(index.row() + 1), QString::number(count_)});
    case ImagePathRole:
      return photo->photoURL();
    case PixelSizeRole:
      return photo->size();
    case Qt::DecorationRole: {
      // The item's identifier is its file (no disk access here: the cache
      // finds out in the background whether the file can be read).
      const QString path = photo->photoURL();
      if (path.isEmpty()) return {};
      return cache_->thumbnail(QVSThumbnailCache::Key{path, imageVersion_, thumbnailPixelSize()}, path);
    }
    default:
      return {};
  }
}

void QVSPhotoGridModel::onThumbnailReady(const QString& uid) {
  const auto rows = rowsByUid_.constFind(uid);
  if (rows == rowsByUid_.constEnd()) return;
  for (int row : *rows)
    if (row < count_) emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}
