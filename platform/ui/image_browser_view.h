#pragma once
// The photo grids of the application: a QListView in icon mode over an
// ImageBrowserItemModel, drawn by a QVSMainImageBrowserCell (or a subclass's
// own cell), with the hooks the windows around it need:
//   - Return/Enter and Space hooks, sent to the delegate when it answers them;
//   - zoom from 0.2 to 1.0 by pinch (QNativeGestureEvent) and Ctrl+wheel while
//     canZoom() answers true, reported once, 0.5 s after the last change;
//   - drag reordering inside the grid (the delegate moves the items) and drops
//     from outside, handed to the delegate with the drop index kept here;
//   - removal of the selection by Delete/Backspace;
//   - control of a preview panel: Space toggles it, and the delegate hears when
//     the grid takes and gives up control of it.
//
// The main window's grid uses this class as it is; the online import panel's
// grids subclass it (answering false to canZoom() and installing their own
// cell with setCellDelegate()).
//
// Main thread only.
#include <QList>
#include <QListView>
#include <QPointer>

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class ImageBrowserItemModel;
class ImageBrowserViewWithKeyDownDelegate;

// What a grid may send to its delegate. Every message is optional: before a
// send the view asks respondsToImageBrowserMessage().
enum class ImageBrowserMessage {
  // Key and preview-panel hooks.
  DidPressEnter,            // imageBrowserViewDidPressEnter
  DidPressSpace,            // imageBrowserViewDidPressSpace
  ZoomValueChanged,         // imageBrowserViewZoomValueChanged
  ShowedQuickLookPanel,     // imageBrowserViewShowedQuickLookPanel
  DismissedQuickLookPanel,  // imageBrowserViewDismissedQuickLookPanel
  // The grid's ordinary delegate and data-source messages.
  CellWasDoubleClicked,     // imageBrowserCellWasDoubleClickedAtIndex
  RemoveItems,              // imageBrowserRemoveItemsAtIndexes
  MoveItems,                // imageBrowserMoveItemsAtIndexes
  WriteItems,               // imageBrowserWriteItemsAtIndexes (drag out)
  // Drops from outside the grid (the dragging destination).
  DraggingEntered,          // draggingEntered
  DraggingUpdated,          // draggingUpdated
  PerformDragOperation,     // performDragOperation
};

// The grid's delegate, data source and dragging destination in one interface.
// A controller implements the messages it wants and lists them in
// respondsToImageBrowserMessage(). The view holds its delegate weakly: the
// delegate must call setDelegate(nullptr) (or outlive the view).
class ImageBrowserViewWithKeyDownDelegateDelegateMethods {
 public:
  virtual ~ImageBrowserViewWithKeyDownDelegateDelegateMethods() = default;

  virtual bool respondsToImageBrowserMessage(ImageBrowserMessage message) const = 0;

  // Return, Enter or line feed pressed in the grid.
  virtual void imageBrowserViewDidPressEnter(ImageBrowserViewWithKeyDownDelegate* view) {}
  // Space pressed in the grid (without this the grid toggles its preview panel).
  virtual void imageBrowserViewDidPressSpace(ImageBrowserViewWithKeyDownDelegate* view) {}
  // 0.5 s after a pinch or Ctrl+wheel changed the zoom, if it has not moved since.
  virtual void imageBrowserViewZoomValueChanged(ImageBrowserViewWithKeyDownDelegate* view) {}
  // The grid took (showed) or gave up (dismissed) control of the preview panel.
  virtual void imageBrowserViewShowedQuickLookPanel(ImageBrowserViewWithKeyDownDelegate* view) {}
  virtual void imageBrowserViewDismissedQuickLookPanel(ImageBrowserViewWithKeyDownDelegate* view) {}

  virtual void imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserViewWithKeyDownDelegate* view, int index) {}
  // Delete/Backspace with a selection, and the Delete command.
  virtual void imageBrowserRemoveItemsAtIndexes(ImageBrowserViewWithKeyDownDelegate* view,
                                                const QList<int>& indexes) {}
  // A drag inside the grid dropped the items (ascending indexes) before
  // destination (0...count). True when the delegate moved them in its list.
  virtual bool imageBrowserMoveItemsAtIndexes(ImageBrowserViewWithKeyDownDelegate* view,
                                              const QList<int>& indexes, int destination) {
    return false;
  }
  // A drag out of the grid: write the items into data; answer how many were written.
  virtual int imageBrowserWriteItemsAtIndexes(ImageBrowserViewWithKeyDownDelegate* view,
                                              const QList<int>& indexes, QMimeData* data) {
    return 0;
  }

  // Drops whose source is not this grid. The answers are the operation to show
  // (Qt::IgnoreAction for none) and whether the drop was taken.
  virtual Qt::DropAction draggingEntered(ImageBrowserViewWithKeyDownDelegate* view, QDragEnterEvent* event) {
    return Qt::IgnoreAction;
  }
  virtual Qt::DropAction draggingUpdated(ImageBrowserViewWithKeyDownDelegate* view, QDragMoveEvent* event) {
    return Qt::IgnoreAction;
  }
  virtual bool performDragOperation(ImageBrowserViewWithKeyDownDelegate* view, QDropEvent* event) {
    return false;
  }
};

// A window that previews a grid's selection (the application's preview
// window). The grid toggles it on Space; the panel calls the grid's
// beginPreviewPanelControl() when it opens for that grid and
// endPreviewPanelControl() when it closes.
class ImageBrowserPreviewPanel {
 public:
  virtual ~ImageBrowserPreviewPanel() = default;
  virtual bool isPreviewPanelVisible() const = 0;
  virtual void showPreviewPanel(ImageBrowserViewWithKeyDownDelegate* grid) = 0;
  virtual void closePreviewPanel() = 0;
};

class ImageBrowserViewWithKeyDownDelegate : public QListView {
  Q_OBJECT

 public:
  // Where a drop lands relative to dropIndex(): before it (the only kind this
  // application uses) or onto the item.
  enum DropOperation { DropOn = 0, DropBefore = 1 };

  static constexpr float kMinimumZoom = 0.2f;
  static constexpr float kMaximumZoom = 1.0f;
  // Cell side in device-independent pixels at zoom 1.0; a zoom z shows cells
  // of z times this side.
  static constexpr int kCellSideAtFullZoom = 480;
  // The MIME type of a drag that starts in a grid (the dragged rows).
  static inline const char* const kGridIndexesMimeType = "application/x-vimmerly-grid-indexes";

  explicit ImageBrowserViewWithKeyDownDelegate(QWidget* parent = nullptr);
  ~ImageBrowserViewWithKeyDownDelegate() override;

  // --- Model, delegate, cell ---
  // The model must be an ImageBrowserItemModel (or null).
  void setModel(QAbstractItemModel* model) override;
  ImageBrowserItemModel* itemModel() const;
  void setDelegate(ImageBrowserViewWithKeyDownDelegateDelegateMethods* delegate) { delegate_ = delegate; }
  ImageBrowserViewWithKeyDownDelegateDelegateMethods* delegate() const { return delegate_; }
  // The cell that draws every item (the view takes ownership). The default is
  // a QVSMainImageBrowserCell.
  void setCellDelegate(QAbstractItemDelegate* cell);

  // Re-reads the model. The selection survives: indexes still in range stay
  // selected, and selectionIndexesChanged() is emitted only when the
  // selection actually changed.
  void reloadData();
  int numberOfItems() const;

  // --- Selection (ascending, without duplicates) ---
  QList<int> selectionIndexes() const;
  // Replaces the selection (or adds to it) and makes the first index current.
  // Indexes out of range are ignored.
  void setSelectionIndexes(const QList<int>& indexes, bool byExtendingSelection = false);
  void scrollIndexToVisible(int index);
  // Lays the items out now instead of on the next turn of the event loop
  // (after a reload or a zoom), so scroll positions can be set at once.
  void layoutItemsNow() { executeDelayedItemsLayout(); }
  // The frame of item i in viewport coordinates (null for an index out of range).
  QRect itemFrameAtIndex(int index) const;
  // The item under a viewport point, or -1.
  int indexOfItemAtPoint(const QPoint& point) const;

  // --- Zoom ---
  float zoomValue() const { return zoomValue_; }
  // Sets the zoom as given (clamping is the callers' rule); a value that is
  // not a number lays out as 0.2.
  void setZoomValue(float zoom);
  // Cells fitted to the width: the zoom's cell side chooses the number of
  // columns (the nearest whole number that fits the viewport's width), and
  // the cells share the whole width, so no empty band stays at the right.
  // Off: cells are exactly zoom x kCellSideAtFullZoom.
  void setFitsCellsToWidth(bool on);
  bool fitsCellsToWidth() const { return fitsCellsToWidth_; }
  // The side of a cell as laid out now.
  int cellSide() const { return appliedCellSide_; }
  virtual bool canZoom() const { return canZoom_; }
  void setCanZoom(bool on) { canZoom_ = on; }
  // A pinch of magnification m (the gesture's delta): see the .cpp.
  void magnifyWithEvent(double magnification);
  // The deferred check after a pinch: reports the zoom only when it is still
  // exactly the given value.
  void _qvschangedZoomValueTo(float zoom);

  // --- Reordering and drops ---
  void setAllowsReordering(bool on) { allowsReordering_ = on; }
  bool allowsReordering() const { return allowsReordering_; }
  void setAllowsDroppingOnItems(bool on) { allowsDroppingOnItems_ = on; }
  bool allowsDroppingOnItems() const { return allowsDroppingOnItems_; }
  // The insertion point under the current drag (0...count); -1 when no drag
  // is over the grid.
  int indexAtLocationOfDroppedItem() const { return dragLocationIndex_; }
  // The drop index the destination chose (the grid draws it); -1 for none.
  void setDropIndex(int index, DropOperation operation);
  int dropIndex() const { return dropIndex_; }
  DropOperation dropOperation() const { return dropOperation_; }
  // The insertion index for a viewport point: before the item under it when
  // the point lies in the item's left half, after it otherwise.
  int insertionIndexAtPoint(const QPoint& point) const;
  // Moves the selected items before destination (0...count) through the
  // delegate, as a drag inside the grid does, and selects them where they
  // went: the first of them is the current item, which a reader hears with
  // its new place. False when the delegate moved nothing.
  bool moveSelectionTo(int destination);
  // Tells a reader the current item again (its place or what changed with
  // it), when the grid has the keyboard: an item whose row a change moved or
  // replaced is not told by the list on its own.
  void tellCurrentItem();
  // Commands whose keys the grid takes while it has the keyboard (the
  // moves: Alt with the arrows): a key press of an enabled one's shortcut
  // triggers it. The grid holds them weakly.
  void setKeyActions(const QList<QAction*>& actions);

  // --- Content insets (the accessory strip above the grid) ---
  void setContentInsets(const QMargins& insets);
  QMargins contentInsets() const { return viewportMargins(); }

  void setBackgroundColor(const QColor& color);

  // --- Preview panel ---
  void setPreviewPanel(ImageBrowserPreviewPanel* panel) { previewPanel_ = panel; }
  ImageBrowserPreviewPanel* previewPanel() const { return previewPanel_; }
  void setCanControlQuickLookPanel(bool on) { canControlQuickLookPanel_ = on; }
  bool canControlQuickLookPanel() const { return canControlQuickLookPanel_; }
  bool isQuickLookPanelVisible() const;
  void toggleQuickLookPanel();
  // Called by the panel: sends the showed/dismissed hook when the delegate
  // answers it.
  virtual void beginPreviewPanelControl();
  virtual void endPreviewPanelControl();
  bool hasPreviewPanelControl() const { return hasPreviewPanelControl_; }

 signals:
  // The selection changed (by the user or by code).
  void selectionIndexesChanged();
  void zoomValueChanged(float zoom);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  bool delegateResponds(ImageBrowserMessage message) const {
    return delegate_ && delegate_->respondsToImageBrowserMessage(message);
  }

 private:
  void applyZoomLayout();
  int fittedCellSide(int side) const;
  void connectSelectionModel();
  void onSelectionChanged();
  bool isOwnDrag(const QDropEvent* event) const;
  void endDrag();
  void selectMovedItems(const QList<int>& rows, int destination);

  ImageBrowserViewWithKeyDownDelegateDelegateMethods* delegate_ = nullptr;
  ImageBrowserPreviewPanel* previewPanel_ = nullptr;
  float zoomValue_ = kMinimumZoom;
  int appliedCellSide_ = 0;
  bool fitsCellsToWidth_ = false;
  bool canZoom_ = false;
  bool allowsReordering_ = false;
  bool allowsDroppingOnItems_ = false;
  bool canControlQuickLookPanel_ = false;
  bool hasPreviewPanelControl_ = false;
  int dragLocationIndex_ = -1;
  int dropIndex_ = -1;
  DropOperation dropOperation_ = DropBefore;
  QList<int> lastSelection_;
  bool reloading_ = false;
  QList<QPointer<QAction>> keyActions_;
  // A drop arriving from outside that the delegate accepted on entering.
  Qt::DropAction externalDragAction_ = Qt::IgnoreAction;
};
