#pragma once
// The cell of the import grids: the preview fitted into the cell, a selection
// drawn as a half-white veil with a 4-pixel orange outline, and, until the
// preview has arrived, a dashed rounded placeholder. Both pictures are drawn
// once per image-frame size and then taken from process-wide caches, so
// scrolling a grid of equal cells draws no new pictures.
//
// Main thread only.
#include <QColor>
#include <QPixmap>

#include "platform/ui/image_browser_cell.h"

class QVSImportImageBrowserCell : public QVSMainImageBrowserCell {
  Q_OBJECT

 public:
  static inline const QColor kSelectionVeilColor = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.5f);

  using QVSMainImageBrowserCell::QVSMainImageBrowserCell;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The selection picture and the placeholder picture of an image-frame size
  // (null for an empty size), each made once per size.
  static QPixmap importSelectionOverlay(const QSize& size);
  static QPixmap placeholder(const QSize& size);
  static int cachedPictureCountForTesting();

 protected:
  void paintSelection(QPainter* painter, const QRectF& imageFrame) const override;
};
