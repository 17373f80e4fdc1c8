#pragma once
// The cell of the main photo grid: the thumbnail fitted into the cell's image
// frame, and for a selected item an overlay over that frame (a white fill of
// alpha 0.25 and an orange outline 4 pixels wide) instead of the standard
// highlight. Overlays are drawn once per frame size and kept for the process.
// While the keyboard is in use, the grid's current item (the one the arrow
// keys move, and Ctrl+arrows without selecting) has a mark around its
// picture, in the margin: a line of the focus ring's colour against the
// grid's background.
//
// Subclasses (the import grids' cells) may redraw the selection by
// overriding paintSelection(), or the whole cell.
//
// Main thread only.
#include <QColor>
#include <QStyledItemDelegate>

class QVSMainImageBrowserCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static inline const QColor kSelectionFillColor = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.25f);
  static inline const QColor kSelectionStrokeColor = QColor::fromRgbF(199.0f / 255.0f, 98.0f / 255.0f, 0.0f, 1.0f);
  // Space between the cell's edge and the largest image frame.
  static constexpr int kCellMargin = 8;
  // The current item's mark: its line, and how far its outer edge lies from
  // the picture (inside the margin).
  static constexpr int kCurrentMarkWidth = 2;
  static constexpr int kCurrentMarkOutset = 5;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The frame the thumbnail fills: the picture's aspect fitted into the cell
  // less its margin (the whole inner square when the size is unknown).
  static QRectF imageFrame(const QRect& cellRect, const QSizeF& pixelSize);
  // The selection frame: the image frame inset by 2 on every side.
  static QRectF selectionFrame(const QRectF& imageFrame);
  // The outer edge of the current item's mark.
  static QRectF currentMarkFrame(const QRectF& imageFrame);
  // The overlay picture of a frame size, made once per size (its key is the
  // size's text) and shared afterwards.
  static QPixmap selectionOverlay(const QSize& size);
  static int selectionOverlayCacheCountForTesting();

 protected:
  virtual void paintSelection(QPainter* painter, const QRectF& imageFrame) const;
  virtual void paintCurrentMark(QPainter* painter, const QRectF& imageFrame, const QPalette& palette) const;
};
