#include "platform/ui/image_browser_view.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/ui/image_browser_cell.h"
#include "platform/ui/image_browser_item_model.h"

namespace {

// Rows of a selection, ascending and unique.
QList<int> sortedRows(const QModelIndexList& indexes) {
  QList<int> rows;
  rows.reserve(indexes.size());
  for (const QModelIndex& index : indexes) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// The drag data of a grid: "<grid token>:<row>,<row>,...". The token tells
// a drag that started in this very grid (also for drags Qt hands over without
// their source, such as synthetic ones).
QByteArray gridToken(const void* grid) {
  return QByteArray::number(QCoreApplication::applicationPid()) + '-' + QByteArray::number(quintptr(grid), 16);
}

QByteArray encodeRows(const void* grid, const QList<int>& rows) {
  QByteArray text = gridToken(grid) + ':';
  for (int i = 0; i < rows.size(); ++i) {
    if (i) text += ',';
    text += QByteArray::number(rows[i]);
  }
  return text;
}

QList<int> decodeRows(const QByteArray& data) {
  QList<int> rows;
  const qsizetype colon = data.indexOf(':');
  if (colon < 0) return rows;
  for (const QByteArray& part : data.mid(colon + 1).split(',')) {
    bool ok = false;
    const int row = part.toInt(&ok);
    if (ok) rows.append(row);
  }
  return rows;
}

// Ctrl+wheel: one notch (120) zooms by 0.05, like a short pinch.
constexpr double kZoomPerWheelNotch = 0.05;

}  // namespace

ImageBrowserViewWithKeyDownDelegate::ImageBrowserViewWithKeyDownDelegate(QWidget* parent) : QListView(parent) {
  setViewMode(QListView::IconMode);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setSpacing(0);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(false);
  setDefaultDropAction(Qt::MoveAction);
  setItemDelegate(new QVSMainImageBrowserCell(this));
  setMouseTracking(true);
  viewport()->grabGesture(Qt::PinchGesture);
  applyZoomLayout();
}

ImageBrowserViewWithKeyDownDelegate::~ImageBrowserViewWithKeyDownDelegate() {
  if (hasPreviewPanelControl_ && previewPanel_) previewPanel_->closePreviewPanel();
}

// --- Model, delegate, cell ---

void ImageBrowserViewWithKeyDownDelegate::setModel(QAbstractItemModel* model) {
  Q_ASSERT(!model || qobject_cast<ImageBrowserItemModel*>(model));
  QListView::setModel(model);
  connectSelectionModel();
  lastSelection_.clear();
  appliedCellSide_ = 0;
  applyZoomLayout();
}

ImageBrowserItemModel* ImageBrowserViewWithKeyDownDelegate::itemModel() const {
  return qobject_cast<ImageBrowserItemModel*>(model());
}

void ImageBrowserViewWithKeyDownDelegate::setCellDelegate(QAbstractItemDelegate* cell) {
  QAbstractItemDelegate* previous = itemDelegate();
  if (cell) cell->setParent(this);
  setItemDelegate(cell);
  if (previous && previous != cell && previous->parent() == this) previous->deleteLater();
}

void ImageBrowserViewWithKeyDownDelegate::connectSelectionModel() {
  if (!selectionModel()) return;
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ImageBrowserViewWithKeyDownDelegate::onSelectionChanged, Qt::UniqueConnection);
}

void ImageBrowserViewWithKeyDownDelegate::onSelectionChanged() {
  if (reloading_) return;
  const QList<int> now = selectionIndexes();
  if (now == lastSelection_) return;
  lastSelection_ = now;
  emit selectionIndexesChanged();
}

int ImageBrowserViewWithKeyDownDelegate::numberOfItems() const { return model() ? model()->rowCount() : 0; }

void ImageBrowserViewWithKeyDownDelegate::reloadData() {
  ImageBrowserItemModel* m = itemModel();
  if (!m) return;
  const QList<int> before = lastSelection_;
  const int scroll = verticalScrollBar()->value();
  reloading_ = true;
  m->reload();
  // A reset clears the selection model; put back what still exists.
  const int count = numberOfItems();
  QItemSelection selection;
  for (int row : before)
    if (row >= 0 && row < count) selection.select(m->index(row), m->index(row));
  if (selectionModel()) {
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!selection.isEmpty())
      selectionModel()->setCurrentIndex(selection.first().topLeft(), QItemSelectionModel::NoUpdate);
  }
  reloading_ = false;
  verticalScrollBar()->setValue(scroll);
  const QList<int> now = selectionIndexes();
  if (now != before) {
    lastSelection_ = now;
    emit selectionIndexesChanged();
  }
  viewport()->update();
}

// --- Selection ---

QList<int> ImageBrowserViewWithKeyDownDelegate::selectionIndexes() const {
  if (!selectionModel()) return {};
  return sortedRows(selectionModel()->selectedIndexes());
}

void ImageBrowserViewWithKeyDownDelegate::setSelectionIndexes(const QList<int>& indexes, bool byExtendingSelection) {
  if (!model() || !selectionModel()) return;
  const int count = numberOfItems();
  QItemSelection selection;
  int first = -1;
  for (int row : indexes) {
    if (row < 0 || row >= count) continue;
    selection.select(model()->index(row, 0), model()->index(row, 0));
    if (first < 0 || row < first) first = row;
  }
  const auto flags = byExtendingSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect;
  if (first >= 0) selectionModel()->setCurrentIndex(model()->index(first, 0), QItemSelectionModel::NoUpdate);
  selectionModel()->select(selection, flags);
}

void ImageBrowserViewWithKeyDownDelegate::scrollIndexToVisible(int index) {
  if (!model() || index < 0 || index >= numberOfItems()) return;
  layoutItemsNow();
  scrollTo(model()->index(index, 0), QAbstractItemView::EnsureVisible);
}

QRect ImageBrowserViewWithKeyDownDelegate::itemFrameAtIndex(int index) const {
  if (!model() || index < 0 || index >= numberOfItems()) return {};
  return visualRect(model()->index(index, 0));
}

int ImageBrowserViewWithKeyDownDelegate::indexOfItemAtPoint(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  return index.isValid() ? index.row() : -1;
}

// --- Zoom ---

void ImageBrowserViewWithKeyDownDelegate::setZoomValue(float zoom) {
  if (zoom == zoomValue_ || (std::isnan(zoom) && std::isnan(zoomValue_))) return;
  zoomValue_ = zoom;
  applyZoomLayout();
  emit zoomValueChanged(zoom);
}

void ImageBrowserViewWithKeyDownDelegate::applyZoomLayout() {
  float zoom = zoomValue_;
  if (std::isnan(zoom)) zoom = kMinimumZoom;
  zoom = std::clamp(zoom, kMinimumZoom, kMaximumZoom);
  const int side = fittedCellSide(std::max(32, int(std::lround(zoom * kCellSideAtFullZoom))));
  if (side == appliedCellSide_) return;
  appliedCellSide_ = side;
  // Keep the first visible item in view across the change of layout.
  const QModelIndex anchor = indexAt(QPoint(side / 2, side / 2));
  setGridSize(QSize(side, side));
  setIconSize(QSize(side, side));
  if (ImageBrowserItemModel* m = itemModel()) {
    const qreal dpr = devicePixelRatioF();
    const int wanted = int(std::ceil((side - 2 * QVSMainImageBrowserCell::kCellMargin) * dpr));
    // Thumbnails come in a few sizes, so a zoom step rarely needs new ones.
    int tier = 128;
    while (tier < wanted && tier < 1024) tier += 128;
    m->setThumbnailPixelSize(tier);
  }
  if (anchor.isValid()) scrollTo(anchor, QAbstractItemView::PositionAtTop);
}

int ImageBrowserViewWithKeyDownDelegate::fittedCellSide(int side) const {
  if (!fitsCellsToWidth_) return side;
  // The width the cells share: the viewport's, less a vertical scroll bar
  // whether or not it shows now, so showing it never changes the columns
  // (which could show and hide it in turn).
  int width = contentsRect().width() - viewportMargins().left() - viewportMargins().right();
  if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
  if (width < 32) return side;
  const int columns = std::max(1, int(std::lround(double(width) / side)));
  // The list wraps a row once a cell would reach the last pixel: one less.
  return std::max(32, (width - 1) / columns);
}

void ImageBrowserViewWithKeyDownDelegate::setFitsCellsToWidth(bool on) {
  if (on == fitsCellsToWidth_) return;
  fitsCellsToWidth_ = on;
  applyZoomLayout();
}

void ImageBrowserViewWithKeyDownDelegate::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  if (fitsCellsToWidth_) applyZoomLayout();
}

void ImageBrowserViewWithKeyDownDelegate::magnifyWithEvent(double magnification) {
  if (!canZoom()) return;
  const float oldValue = zoomValue_;
  const double zoom = zoomValue_;
  float next = zoomValue_;
  if (magnification > 0) {
    next = zoom < 1.0 ? float(zoom + magnification) : 1.0f;
  } else if (magnification < 0) {
    next = zoom + magnification > 0.2 ? float(zoom + magnification) : 0.2f;
  }
  if (next < kMinimumZoom) next = kMinimumZoom;
  if (next > kMaximumZoom) next = kMaximumZoom;
  setZoomValue(next);
  if (zoomValue_ != oldValue) {
    const float given = zoomValue_;
    QPointer<ImageBrowserViewWithKeyDownDelegate> self(this);
    QTimer::singleShot(500, this, [self, given] {
      if (self) self->_qvschangedZoomValueTo(given);
    });
  }
}

void ImageBrowserViewWithKeyDownDelegate::_qvschangedZoomValueTo(float zoom) {
  if (zoomValue_ != zoom) return;
  if (delegateResponds(ImageBrowserMessage::ZoomValueChanged)) delegate_->imageBrowserViewZoomValueChanged(this);
}

// --- Drops ---

void ImageBrowserViewWithKeyDownDelegate::setDropIndex(int index, DropOperation operation) {
  if (index == dropIndex_ && operation == dropOperation_) return;
  dropIndex_ = index;
  dropOperation_ = operation;
  viewport()->update();
}

int ImageBrowserViewWithKeyDownDelegate::insertionIndexAtPoint(const QPoint& point) const {
  const int count = numberOfItems();
  if (count == 0) return 0;
  const QRect first = itemFrameAtIndex(0);
  const int side = std::max(1, gridSize().width());
  // Items lie in a uniform grid: count the columns of the first row.
  const int usable = viewport()->width() - first.left();
  const int columns = std::max(1, usable / side);
  const int rows = (count + columns - 1) / columns;
  const int row = std::clamp(int(std::floor(double(point.y() - first.top()) / side)), 0, rows - 1);
  const double columnPosition = double(point.x() - first.left()) / side;
  int column = std::clamp(int(std::floor(columnPosition)), 0, columns - 1);
  int index = row * columns + column;
  if (columnPosition - column >= 0.5 || columnPosition >= columns) ++index;
  if (point.y() < first.top()) index = 0;
  return std::clamp(index, 0, count);
}

void ImageBrowserViewWithKeyDownDelegate::setContentInsets(const QMargins& insets) {
  setViewportMargins(insets);
  if (fitsCellsToWidth_) applyZoomLayout();
}

void ImageBrowserViewWithKeyDownDelegate::setBackgroundColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Base, color);
  p.setColor(QPalette::Window, color);
  setPalette(p);
  viewport()->setAutoFillBackground(true);
  viewport()->setPalette(p);
}

// --- Preview panel ---

bool ImageBrowserViewWithKeyDownDelegate::isQuickLookPanelVisible() const {
  return previewPanel_ && previewPanel_->isPreviewPanelVisible();
}

void ImageBrowserViewWithKeyDownDelegate::toggleQuickLookPanel() {
  if (!previewPanel_) return;
  if (previewPanel_->isPreviewPanelVisible())
    previewPanel_->closePreviewPanel();
  else
    previewPanel_->showPreviewPanel(this);
}

void ImageBrowserViewWithKeyDownDelegate::beginPreviewPanelControl() {
  hasPreviewPanelControl_ = true;
  if (delegateResponds(ImageBrowserMessage::ShowedQuickLookPanel))
    delegate_->imageBrowserViewShowedQuickLookPanel(this);
}

void ImageBrowserViewWithKeyDownDelegate::endPreviewPanelControl() {
  hasPreviewPanelControl_ = false;
  if (delegateResponds(ImageBrowserMessage::DismissedQuickLookPanel))
    delegate_->imageBrowserViewDismissedQuickLookPanel(this);
}

// --- Events ---

bool ImageBrowserViewWithKeyDownDelegate::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // A pinch never reaches the standard handling, zooming or not.
      magnifyWithEvent(gesture->value());
      event->accept();
      return true;
    }
  }
  return QListView::event(event);
}

void ImageBrowserViewWithKeyDownDelegate::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const QString text = event->text();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter || text == QStringLiteral("\n") ||
                     text == QString(QChar(3));
  if (enter) {
    if (delegateResponds(ImageBrowserMessage::DidPressEnter)) {
      delegate_->imageBrowserViewDidPressEnter(this);
      event->accept();
      return;
    }
    // Standard handling: leave Return to the window (its default button).
    event->ignore();
    return;
  }
  if (key == Qt::Key_Space && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    if (delegateResponds(ImageBrowserMessage::DidPressSpace)) {
      delegate_->imageBrowserViewDidPressSpace(this);
      event->accept();
      return;
    }
    if (canControlQuickLookPanel_ && previewPanel_) {
      toggleQuickLookPanel();
      event->accept();
      return;
    }
  }
  // A command's key, taken here as a key press (a shortcut would leave the
  // window's menu bar thinking Alt was pressed alone, and open it).
  const QKeySequence pressed(event->keyCombination());
  for (const QPointer<QAction>& action : keyActions_) {
    if (!action || !action->shortcuts().contains(pressed)) continue;
    if (action->isEnabled()) action->trigger();
    event->accept();
    return;
  }
  if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && event->modifiers() == Qt::NoModifier &&
      delegateResponds(ImageBrowserMessage::RemoveItems)) {
    const QList<int> selection = selectionIndexes();
    if (!selection.isEmpty()) delegate_->imageBrowserRemoveItemsAtIndexes(this, selection);
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void ImageBrowserViewWithKeyDownDelegate::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0) magnifyWithEvent(notches * kZoomPerWheelNotch);
    event->accept();
    return;
  }
  QListView::wheelEvent(event);
}

void ImageBrowserViewWithKeyDownDelegate::mouseDoubleClickEvent(QMouseEvent* event) {
  const int index = indexOfItemAtPoint(event->position().toPoint());
  if (index >= 0 && delegateResponds(ImageBrowserMessage::CellWasDoubleClicked)) {
    delegate_->imageBrowserCellWasDoubleClickedAtIndex(this, index);
    event->accept();
    return;
  }
  QListView::mouseDoubleClickEvent(event);
}


void ImageBrowserViewWithKeyDownDelegate::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  if (dropIndex_ < 0 || dragLocationIndex_ < 0 || dropOperation_ != DropBefore) return;
  // The insertion mark: a bar at the left edge of the item the drop goes before.
  const int count = numberOfItems();
  QRect at;
  bool after = false;
  if (dropIndex_ < count) {
    at = itemFrameAtIndex(dropIndex_);
  } else if (count > 0) {
    at = itemFrameAtIndex(count - 1);
    after = true;
  } else {
    return;
  }
  QPainter p(viewport());
  const int x = after ? at.right() : at.left();
  p.fillRect(QRect(x - 2, at.top() + 6, 4, at.height() - 12), QVSMainImageBrowserCell::kSelectionStrokeColor);
}

void ImageBrowserViewWithKeyDownDelegate::startDrag(Qt::DropActions) {
  const QList<int> rows = selectionIndexes();
  if (rows.isEmpty() || !model()) return;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kGridIndexesMimeType), encodeRows(this, rows));
  if (delegateResponds(ImageBrowserMessage::WriteItems))
    delegate_->imageBrowserWriteItemsAtIndexes(this, rows, data);
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  const QVariant decoration = model()->index(rows.first(), 0).data(Qt::DecorationRole);
  if (decoration.canConvert<QImage>()) {
    const QImage image = decoration.value<QImage>();
    if (!image.isNull()) {
      drag->setPixmap(QPixmap::fromImage(image.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
  }
  const Qt::DropActions actions = allowsReordering_ ? (Qt::MoveAction | Qt::CopyAction) : Qt::CopyAction;
  drag->exec(actions, allowsReordering_ ? Qt::MoveAction : Qt::CopyAction);
  endDrag();
}

bool ImageBrowserViewWithKeyDownDelegate::isOwnDrag(const QDropEvent* event) const {
  const QByteArray data = event->mimeData()->data(QString::fromLatin1(kGridIndexesMimeType));
  return data.startsWith(gridToken(this) + ':');
}

void ImageBrowserViewWithKeyDownDelegate::endDrag() {
  dragLocationIndex_ = -1;
  dropIndex_ = -1;
  externalDragAction_ = Qt::IgnoreAction;
  viewport()->update();
}

void ImageBrowserViewWithKeyDownDelegate::dragEnterEvent(QDragEnterEvent* event) {
  dragLocationIndex_ = insertionIndexAtPoint(event->position().toPoint());
  if (isOwnDrag(event)) {
    if (!allowsReordering_) {
      event->ignore();
      return;
    }
    setDropIndex(dragLocationIndex_, DropBefore);
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return;
  }
  externalDragAction_ = delegateResponds(ImageBrowserMessage::DraggingEntered)
                            ? delegate_->draggingEntered(this, event)
                            : Qt::IgnoreAction;
  if (externalDragAction_ == Qt::IgnoreAction) {
    event->ignore();
    return;
  }
  event->setDropAction(externalDragAction_);
  event->accept();
}

void ImageBrowserViewWithKeyDownDelegate::dragMoveEvent(QDragMoveEvent* event) {
  dragLocationIndex_ = insertionIndexAtPoint(event->position().toPoint());
  if (isOwnDrag(event)) {
    setDropIndex(dragLocationIndex_, DropBefore);
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return;
  }
  const Qt::DropAction action = delegateResponds(ImageBrowserMessage::DraggingUpdated)
                                    ? delegate_->draggingUpdated(this, event)
                                    : externalDragAction_;
  if (action == Qt::IgnoreAction) {
    event->ignore();
    return;
  }
  event->setDropAction(action);
  event->accept();
}

void ImageBrowserViewWithKeyDownDelegate::dragLeaveEvent(QDragLeaveEvent* event) {
  endDrag();
  event->accept();
}

bool ImageBrowserViewWithKeyDownDelegate::moveSelectionTo(int destination) {
  const QList<int> rows = selectionIndexes();
  if (rows.isEmpty() || !allowsReordering_ || !delegateResponds(ImageBrowserMessage::MoveItems)) return false;
  if (!delegate_->imageBrowserMoveItemsAtIndexes(this, rows, destination)) return false;
  selectMovedItems(rows, destination);
  // The keyboard's item stays in view wherever it went, and is heard there.
  if (const QList<int> moved = selectionIndexes(); !moved.isEmpty()) scrollIndexToVisible(moved.first());
  tellCurrentItem();
  return true;
}

void ImageBrowserViewWithKeyDownDelegate::setKeyActions(const QList<QAction*>& actions) {
  keyActions_.clear();
  for (QAction* action : actions) keyActions_ << action;
}

void ImageBrowserViewWithKeyDownDelegate::tellCurrentItem() {
  const QModelIndex current = currentIndex();
  if (!hasFocus() || !current.isValid()) return;
  QAccessibleEvent told(this, QAccessible::Focus);
  told.setChild(current.row());
  QAccessible::updateAccessibility(&told);
}

void ImageBrowserViewWithKeyDownDelegate::selectMovedItems(const QList<int>& rows, int destination) {
  // The moved block now starts where the items before the destination end.
  const int before = int(std::count_if(rows.begin(), rows.end(), [&](int r) { return r < destination; }));
  const int start = std::clamp(destination, 0, numberOfItems()) - before;
  reloadData();
  QList<int> selection;
  for (int i = 0; i < rows.size(); ++i) selection.append(start + i);
  setSelectionIndexes(selection);
}

void ImageBrowserViewWithKeyDownDelegate::dropEvent(QDropEvent* event) {
  dragLocationIndex_ = insertionIndexAtPoint(event->position().toPoint());
  if (isOwnDrag(event)) {
    const QList<int> rows = decodeRows(event->mimeData()->data(QString::fromLatin1(kGridIndexesMimeType)));
    const int destination = dropIndex_ >= 0 ? dropIndex_ : dragLocationIndex_;
    bool moved = false;
    if (allowsReordering_ && !rows.isEmpty() && delegateResponds(ImageBrowserMessage::MoveItems))
      moved = delegate_->imageBrowserMoveItemsAtIndexes(this, rows, destination);
    endDrag();
    if (!moved) {
      event->ignore();
      return;
    }
    selectMovedItems(rows, destination);
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return;
  }
  const bool taken = delegateResponds(ImageBrowserMessage::PerformDragOperation) &&
                     delegate_->performDragOperation(this, event);
  endDrag();
  if (taken)
    event->acceptProposedAction();
  else
    event->ignore();
}
