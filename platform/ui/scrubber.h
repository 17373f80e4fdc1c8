#pragma once
// A scrubber: a horizontal strip of items that scrolls freely and selects one
// item, with an outline around the selected item.
//
//   scrubber->setDataSource(this);           // not owned
//   scrubber->setDelegate(this);             // not owned
//   scrubber->reloadData();
//   scrubber->setSelectedIndex(7);
//   scrubber->scrollItemToCenter(7, /*animated=*/true);
//
// The first showing loads the data when reloadData has not run yet.
// Items come from the data source as widgets (the scrubber owns them and
// deletes them when it reloads or when they scroll far out of view: only the
// items near the visible area exist). An item's width is the delegate's
// sizeForItemAtIndex, or else the fitting width of its view (sizeHint).
// A selection by the user is reported to the delegate when the press ends
// (continuous: on every press and drag over an item); setSelectedIndex from
// code reports nothing. Like every item of a touch bar, it never takes the
// keyboard.
//
// Threads: main thread only.
#include <QAbstractScrollArea>
#include <QLabel>
#include <QPointer>
#include <QVector>

class QVariantAnimation;

namespace platform::ui {

class Scrubber;

class ScrubberDataSource {
 public:
  virtual ~ScrubberDataSource() = default;
  virtual int numberOfItemsForScrubber(Scrubber* scrubber) = 0;
  // A new widget for the item (the scrubber takes ownership).
  virtual QWidget* scrubberViewForItemAtIndex(Scrubber* scrubber, int index) = 0;
};

class ScrubberDelegate {
 public:
  virtual ~ScrubberDelegate() = default;
  // The item's size; an invalid size means the fitting size of its view.
  virtual QSize scrubberSizeForItemAtIndex(Scrubber* scrubber, int index) { return {}; }
  virtual void scrubberDidSelectItemAtIndex(Scrubber* scrubber, int index) {}
};

// A text item (the platform's text item view): centred text.
class ScrubberTextItemView : public QLabel {
  Q_OBJECT
 public:
  explicit ScrubberTextItemView(const QString& title = {}, QWidget* parent = nullptr);
  // Width of `title` in a font of `pixelSize` plus 8 on each side (the size
  // the text scrubbers of the application ask for).
  static int fittingWidth(const QString& title, int pixelSize = 16);
};

// An image item: the image scaled to fill the item.
class ScrubberImageItemView : public QWidget {
  Q_OBJECT
 public:
  explicit ScrubberImageItemView(QWidget* parent = nullptr);
  void setImage(const QImage& image);
  QImage image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

class Scrubber : public QAbstractScrollArea {
  Q_OBJECT
 public:
  enum class Mode { Free, Fixed };
  enum class Alignment { None, Leading, Trailing, Center };

  explicit Scrubber(QWidget* parent = nullptr);
  ~Scrubber() override;

  void setDataSource(ScrubberDataSource* source) { dataSource_ = source; }
  ScrubberDataSource* dataSource() const { return dataSource_; }
  void setDelegate(ScrubberDelegate* delegate) { delegate_ = delegate; }
  ScrubberDelegate* delegate() const { return delegate_; }

  void setMode(Mode mode) { mode_ = mode; }
  Mode mode() const { return mode_; }
  void setContinuous(bool continuous) { continuous_ = continuous; }
  bool isContinuous() const { return continuous_; }
  // Where the items sit when they do not fill the width.
  void setItemAlignment(Alignment alignment);
  Alignment itemAlignment() const { return alignment_; }
  void setShowsSelectionOutline(bool shows);
  void setShowsAdditionalContentIndicators(bool shows);
  void setItemSpacing(int spacing);

  // Asks the data source again for the count and the items. Keeps the
  // selection when it is still in range, else none.
  void reloadData();
  int numberOfItems() const { return count_; }

  // -1: none. Out-of-range indexes select none.
  int selectedIndex() const { return selected_; }
  void setSelectedIndex(int index, bool animated = false);

  // Scrolls so that the item is centred (as far as the ends allow).
  void scrollItemToCenter(int index, bool animated = false);
  // The item's rectangle in content coordinates (x from the content's start).
  QRect itemRect(int index) const;
  // The item's view if it exists now (near the visible area), else null.
  QWidget* itemViewAtIndex(int index) const;
  // The item's rectangle in viewport coordinates.
  QRect visibleItemRect(int index) const;
  bool isAnimatingScroll() const;

 signals:
  void selectedIndexChanged(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  void relayout();
  void updateVisibleItems();
  int indexAt(const QPoint& viewportPos) const;
  int contentOffset() const;  // x shift of the content for the alignment
  void userSelect(int index);

  ScrubberDataSource* dataSource_ = nullptr;
  ScrubberDelegate* delegate_ = nullptr;
  Mode mode_ = Mode::Free;
  Alignment alignment_ = Alignment::None;
  bool continuous_ = false;
  bool outline_ = true;
  bool indicators_ = true;
  int spacing_ = 4;
  int count_ = 0;
  int selected_ = -1;
  int contentWidth_ = 0;
  QVector<int> x_;       // item i starts at x_[i]
  QVector<QSize> size_;  // item i's size
  QVector<QPointer<QWidget>> views_;  // existing item views (owned), by index
  QWidget* outlineOverlay_ = nullptr;
  QVariantAnimation* scrollAnimation_ = nullptr;
  int pressIndex_ = -1;
  QPoint pressPos_;
  int pressScroll_ = 0;
  bool dragging_ = false;
  bool loaded_ = false;  // reloadData ran at least once
};

}  // namespace platform::ui
