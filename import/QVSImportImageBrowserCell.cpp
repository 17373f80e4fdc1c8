/*
 * Paints each cell of the import grids. The preview is drawn into the frame that imageFrame fits
 * to the photo's aspect, or a dashed placeholder is drawn when there is no preview yet. The
 * selection veil and the keyboard focus mark are painted on top. The placeholder and selection
 * pictures come from a cached helper, which draws each picture once per integer frame size and
 * keeps it in one of two static hashes.
 */
#include "import/QVSImportImageBrowserCell.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/focus_ring.h"
#include "platform/ui/image_browser_item_model.h"

namespace {

// Process-wide, main thread only, keyed by the text of the frame size.
QHash<QString, QPixmap>& selectionCache() {
  static QHash<QString, QPixmap> cache;
  return cache;
}
QHash<QString, QPixmap>& placeholderCache() {
  static QHash<QString, QPixmap> cache;
  return cache;
}

QString sizeKey(const QSize& size) { return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height()); }

template <typename Draw>
QPixmap cached(QHash<QString, QPixmap>& cache, const QSize& size, Draw draw) {
  // An empty size yields a null pixmap and nothing is cached; callers check isNull before drawing
  // it.
  if (size.isEmpty()) return {};
  const QString key = sizeKey(size);
  const auto found = cache.constFind(key);
  if (found != cache.constEnd()) return *found;
  QPixmap picture(size);
  // A transparent start keeps whatever the drawing leaves out (the corners outside the rounded
  // placeholder) see-through over the cell.
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, true);
    draw(p, QRectF(0, 0, size.width(), size.height()));
  }
  // The key holds only the size, so every frame of that size reuses this one picture.
  cache.insert(key, picture);
  return picture;
}

}  // namespace

QPixmap QVSImportImageBrowserCell::importSelectionOverlay(const QSize& size) {
  return cached(selectionCache(), size, [](QPainter& p, const QRectF& r) {
    p.fillRect(r, kSelectionVeilColor);
    QPen pen(kSelectionStrokeColor);
    pen.setWidthF(4.0);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the pixmap's edge, so only its inner half lies inside the picture.
    p.drawRect(r);
  });
}

QPixmap QVSImportImageBrowserCell::placeholder(const QSize& size) {
  return cached(placeholderCache(), size, [](QPainter& p, const QRectF& r) {
    QPen pen(QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f));  // light grey
    pen.setWidthF(2.0);
    // Dashes of 15 on and 10 off, in pixels (Qt counts in pen widths).
    pen.setDashPattern({15.0 / 2.0, 10.0 / 2.0});
    pen.setDashOffset(0);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    // Inset by one pixel, half the pen width, so the 2-pixel stroke stays wholly inside the
    // pixmap.
    path.addRoundedRect(r.adjusted(1, 1, -1, -1), 10, 10);
    p.drawPath(path);
  });
}

int QVSImportImageBrowserCell::cachedPictureCountForTesting() {
  return int(selectionCache().size() + placeholderCache().size());
}

void QVSImportImageBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const QSizeF pixelSize = index.data(ImageBrowserItemModel::PixelSizeRole).toSizeF();
  const QVariant decoration = index.data(Qt::DecorationRole);
  QImage preview;
  if (decoration.canConvert<QImage>()) preview = decoration.value<QImage>();
  QSizeF aspect = pixelSize;
  // A missing or non-positive pixel size falls back to the preview's own size; with neither, the
  // aspect stays as read.
  if (!(aspect.width() > 0 && aspect.height() > 0) && !preview.isNull()) aspect = preview.size();
  const QRectF frame = imageFrame(option.rect, aspect);

  // Save and restore keep the smooth-transform hint from leaking to later painting.
  painter->save();
  if (!preview.isNull()) {
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(frame, preview);
  } else {
    // Rounded outward to whole pixels so the cache key is an integer size, for example a frame 0.5
    // to 159.5 wide becomes 0 to 160.
    const QRect pixels = frame.toAlignedRect();
    const QPixmap dashed = placeholder(pixels.size());
    if (!dashed.isNull()) painter->drawPixmap(pixels.topLeft(), dashed);
  }
  if (option.state & QStyle::State_Selected) paintSelection(painter, frame);
  // The current item, moved with Ctrl+arrows, as in the main window's grid.
  if ((option.state & QStyle::State_HasFocus) && platform::ui::keyboardInUse())
    paintCurrentMark(painter, frame, option.palette);
  painter->restore();
}

void QVSImportImageBrowserCell::paintSelection(QPainter* painter, const QRectF& frame) const {
  const QRect pixels = frame.toAlignedRect();
  const QPixmap overlay = importSelectionOverlay(pixels.size());
  // This uses the same aligned rectangle as the placeholder, so the veil covers it exactly.
  if (!overlay.isNull()) painter->drawPixmap(pixels.topLeft(), overlay);
}
