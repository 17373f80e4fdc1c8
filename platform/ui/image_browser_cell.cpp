#include "platform/ui/image_browser_cell.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/focus_ring.h"
#include "platform/ui/image_browser_item_model.h"

namespace {

// Process-wide, main thread only: overlays by the text of their size.
QHash<QString, QPixmap>& overlayCache() {
  static QHash<QString, QPixmap> cache;
  return cache;
}

}  // namespace

QRectF QVSMainImageBrowserCell::imageFrame(const QRect& cellRect, const QSizeF& pixelSize) {
  const QRectF inner = QRectF(cellRect).adjusted(kCellMargin, kCellMargin, -kCellMargin, -kCellMargin);
  if (inner.width() <= 0 || inner.height() <= 0) return QRectF(cellRect.center(), QSizeF(0, 0));
  if (!(pixelSize.width() > 0) || !(pixelSize.height() > 0)) return inner;
  const QSizeF fitted = pixelSize.scaled(inner.size(), Qt::KeepAspectRatio);
  return QRectF(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2, fitted.width(),
                fitted.height());
}

QRectF QVSMainImageBrowserCell::selectionFrame(const QRectF& frame) {
  return QRectF(frame.x() + 2, frame.y() + 2, frame.width() - 4, frame.height() - 4);
}

QPixmap QVSMainImageBrowserCell::selectionOverlay(const QSize& size) {
  if (size.isEmpty()) return {};
  const QString key = QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
  auto& cache = overlayCache();
  const auto found = cache.constFind(key);
  if (found != cache.constEnd()) return *found;
  QPixmap overlay(size);
  overlay.fill(Qt::transparent);
  {
    QPainter p(&overlay);
    p.fillRect(QRect(QPoint(0, 0), size), kSelectionFillColor);
    QPen pen(kSelectionStrokeColor);
    pen.setWidth(4);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen straddles the outline: half of it lies inside the picture.
    p.drawRect(QRectF(0, 0, size.width(), size.height()));
  }
  cache.insert(key, overlay);
  return overlay;
}

int QVSMainImageBrowserCell::selectionOverlayCacheCountForTesting() { return int(overlayCache().size()); }

QSize QVSMainImageBrowserCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const QSize icon = option.decorationSize.isValid() ? option.decorationSize : QSize(96, 96);
  return icon;
}

void QVSMainImageBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  const QSizeF pixelSize = index.data(ImageBrowserItemModel::PixelSizeRole).toSizeF();
  const QVariant decoration = index.data(Qt::DecorationRole);
  QImage thumbnail;
  if (decoration.canConvert<QImage>()) thumbnail = decoration.value<QImage>();
  QSizeF aspect = pixelSize;
  if (!(aspect.width() > 0 && aspect.height() > 0) && !thumbnail.isNull()) aspect = thumbnail.size();
  const QRectF frame = imageFrame(option.rect, aspect);

  painter->save();
  if (!thumbnail.isNull()) {
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(frame, thumbnail);
  } else {
    // Not made yet (or not readable): a quiet placeholder of the right shape.
    painter->fillRect(frame, QColor(255, 255, 255, 18));
  }
  if (option.state & QStyle::State_Selected) paintSelection(painter, frame);
  if ((option.state & QStyle::State_HasFocus) && platform::ui::keyboardInUse())
    paintCurrentMark(painter, frame, option.palette);
  painter->restore();
}

QRectF QVSMainImageBrowserCell::currentMarkFrame(const QRectF& frame) {
  return frame.adjusted(-kCurrentMarkOutset, -kCurrentMarkOutset, kCurrentMarkOutset, kCurrentMarkOutset);
}

void QVSMainImageBrowserCell::paintCurrentMark(QPainter* painter, const QRectF& frame, const QPalette& palette) const {
  // Around the picture, on the grid's background: the ring's colour there.
  const QColor color = platform::ui::focusRingColor({palette.color(QPalette::Base)}, palette.color(QPalette::Highlight));
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(color, kCurrentMarkWidth));
  painter->setBrush(Qt::NoBrush);
  const double half = kCurrentMarkWidth / 2.0;
  painter->drawRoundedRect(currentMarkFrame(frame).adjusted(half, half, -half, -half), 3, 3);
  painter->restore();
}

void QVSMainImageBrowserCell::paintSelection(QPainter* painter, const QRectF& frame) const {
  const QRect pixels = frame.toAlignedRect();
  const QPixmap overlay = selectionOverlay(pixels.size());
  if (!overlay.isNull()) painter->drawPixmap(pixels.topLeft(), overlay);
}
