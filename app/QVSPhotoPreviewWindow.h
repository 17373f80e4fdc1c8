#pragma once
// The preview window of the photo grid: the selected photo large. Space in
// the grid opens it (the grid's standard Space handling) and Space or Escape
// closes it; the arrow keys, here or in the grid, move through the photos
// (through the selection when more than one photo was selected on opening,
// through all photos otherwise), and the grid's selection follows.
//
// It tells its grid when it opens and closes (beginPreviewPanelControl() /
// endPreviewPanelControl()), which reports to the grid's delegate: the touch
// bar's scrubber follows the window through those reports.
//
// Pictures are decoded off the main thread, fitted to the window.
//
// Main thread only.
#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "platform/ui/image_browser_view.h"

class QVSPhotoPreviewWindow : public QWidget, public ImageBrowserPreviewPanel {
  Q_OBJECT

 public:
  explicit QVSPhotoPreviewWindow(QWidget* parent = nullptr);
  ~QVSPhotoPreviewWindow() override;

  // ImageBrowserPreviewPanel
  bool isPreviewPanelVisible() const override { return isVisible(); }
  void showPreviewPanel(ImageBrowserViewWithKeyDownDelegate* grid) override;
  void closePreviewPanel() override;

  // The grid index shown now (-1 for none), and the indexes the arrows walk.
  int currentIndex() const { return current_; }
  QList<int> walkedIndexes() const { return items_; }
  // Moves by delta through the walked indexes (clamped at both ends) and
  // selects the photo in the grid.
  void moveBy(int delta);
  // The decoded picture shown now (null while it is being decoded).
  QImage shownImage() const { return image_; }
  bool isDecoding() const { return watcher_.isRunning(); }

  // Where the window opens: its frame's top-left corner and its client size
  // (the frame adds `decoration` around the client area): beside the main window on the side with more room, or, without
  // room, above the main window's strip, never over it. All in global
  // coordinates; the strip may be null.
  static QRect placementBeside(const QRect& mainFrame, const QRect& strip, const QRect& screenArea,
                               const QMargins& decoration);

 signals:
  void shownImageChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showIndex(int index);
  void decodeCurrent();
  void onGridSelectionChanged();
  void endControl();

  QPointer<ImageBrowserViewWithKeyDownDelegate> grid_;
  QList<int> items_;
  int current_ = -1;
  QString path_;
  QString title_;
  QSizeF pixelSize_;
  QImage image_;
  bool failed_ = false;
  int decodedSide_ = 0;
  quint64 generation_ = 0;
  bool movingSelection_ = false;
  QFutureWatcher<QImage> watcher_;
};
