#pragma once
// The Instagram grid's items: one row per QVSInstagramItem of the chosen
// group, drawn from the item's cached preview. Previews are decoded by a
// thumbnail cache of its own in the background; a row without a preview yet
// draws the cell's placeholder.
//
// Main thread only.
#include <QList>

#include "import/QVSInstagramItem.h"
#include "platform/ui/image_browser_item_model.h"

class QVSThumbnailCache;

class QVSInstagramImageBrowserModel : public ImageBrowserItemModel {
  Q_OBJECT

 public:
  explicit QVSInstagramImageBrowserModel(QObject* parent = nullptr);
  ~QVSInstagramImageBrowserModel() override;

  void setItems(const QList<QVSInstagramItemRef>& items);
  const QList<QVSInstagramItemRef>& items() const { return items_; }
  // The item's preview arrived: its rows draw again.
  void itemChanged(const QVSInstagramItem* item);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void thumbnailReady(const QString& uid);

  QList<QVSInstagramItemRef> items_;
  QVSThumbnailCache* thumbnails_;
};
