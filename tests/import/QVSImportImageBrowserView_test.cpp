// The import grid and its cell: no zoom, its own cell, the selection veil and
// the dashed placeholder drawn once per frame size.
#include <gtest/gtest.h>

#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

#include "import/QVSImportImageBrowserCell.h"
#include "import/QVSImportImageBrowserView.h"
#include "platform/ui/focus_ring.h"
#include "platform/ui/image_browser_item_model.h"
#include "tests/platform/ui/focus_mark_measure.h"
#include "tests/support/event_wait.h"

namespace {

// Two items: one with a preview, one still waiting for it.
class Items : public ImageBrowserItemModel {
 public:
  // Only the root has children: two rows, row 0 with a preview and row 1 without one.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
  // Row 0 decorates with a solid 240x160 green image. Both rows report a pixel size of 240x160, so
  // both get the same frame, while row 1 stays "waiting" because it has no decoration.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DecorationRole && index.row() == 0) {
      QImage preview(240, 160, QImage::Format_RGB32);
      preview.fill(QColor(20, 120, 40));
      return preview;
    }
    if (role == PixelSizeRole) return QSizeF(240, 160);
    return {};
  }
};

// Paints one cell with a fresh import cell into a black image, 160x160 unless given. Any pixel the
// cell leaves untouched therefore reads black.
QImage paintCell(const QModelIndex& index, bool selected, const QSize& cellSize = {160, 160}) {
  QImage image(cellSize, QImage::Format_ARGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  QStyleOptionViewItem option;
  option.rect = QRect(QPoint(0, 0), cellSize);
  option.state = selected ? QStyle::State_Selected : QStyle::State_None;
  QVSImportImageBrowserCell cell;
  cell.paint(&painter, option, index);
  return image;
}

}  // namespace

// canZoom is false, and a pinch through magnifyWithEvent leaves zoomValue as it was. The view's
// delegate is the import cell.
TEST(ImportImageBrowserView, NeverZoomsAndDrawsWithItsOwnCell) {
  QVSImportImageBrowserView view;
  EXPECT_FALSE(view.canZoom());
  EXPECT_FALSE(view.mouseDownCanMoveWindow());
  EXPECT_NE(qobject_cast<QVSImportImageBrowserCell*>(view.itemDelegate()), nullptr);
  const float before = view.zoomValue();
  view.magnifyWithEvent(0.5);
  EXPECT_EQ(view.zoomValue(), before) << "a pinch does nothing";
}

TEST(ImportImageBrowserView, CellDrawsPreviewPlaceholderAndSelection) {
  Items items;
  const QModelIndex withPreview = items.index(0, 0);
  const QModelIndex waiting = items.index(1, 0);
  // The frame of a 240x160 picture fitted in a 160x160 cell, taken from the main grid's cell. The
  // test expects the import cell to place its picture there too.
  const QRectF frame = QVSMainImageBrowserCell::imageFrame(QRect(0, 0, 160, 160), QSizeF(240, 160));
  const QPoint middle = frame.center().toPoint();
  // One pixel inside the frame's left side at its vertical middle, where the selection outline
  // falls.
  const QPoint edge(int(frame.left()) + 1, int(frame.center().y()));

  struct Case {
    const char* name;
    QModelIndex index;
    bool selected;
    QPoint at;
    std::function<bool(QColor)> expected;
  };
  // A half-white veil over (20, 120, 40) gives about (137, 187, 147), inside the >120, >180, >130
  // bounds. The waiting row must leave the middle black, since its dashes have no fill.
  const std::vector<Case> cases = {
      {"preview", withPreview, false, middle, [](QColor c) { return c == QColor(20, 120, 40); }},
      {"selected preview: half-white veil", withPreview, true, middle,
       [](QColor c) { return c.red() > 120 && c.green() > 180 && c.blue() > 130; }},
      {"selected preview: orange outline", withPreview, true, edge,
       [](QColor c) { return c.red() > 150 && c.green() > 60 && c.green() < 140 && c.blue() < 60; }},
      {"waiting: no fill inside the dashes", waiting, false, middle, [](QColor c) { return c == QColor(Qt::black); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QColor colour = paintCell(c.index, c.selected).pixelColor(c.at);
    EXPECT_TRUE(c.expected(colour)) << colour.name().toStdString();
  }
  // The dashed outline: some grey along the left edge of the frame, some gaps.
  const QImage placeholder = paintCell(waiting, false);
  int grey = 0, gaps = 0;
  // Samples the left edge, skipping 12 px at each end. Pixels with red above 100 count as dash,
  // the rest as gaps; a dashed line needs plenty of both.
  for (int y = int(frame.top()) + 12; y < int(frame.bottom()) - 12; ++y) {
    const QColor c = placeholder.pixelColor(int(frame.left()) + 1, y);
    (c.red() > 100 ? grey : gaps)++;
  }
  EXPECT_GT(grey, 10);
  EXPECT_GT(gaps, 5);
}

TEST(ImportImageBrowserView, PicturesAreMadeOncePerFrameSize) {
  // Both pictures are made for one size; a second request of the same size must return a pixmap
  // with the same cacheKey without adding to the cache count.
  const QSize size(151, 101);
  const QPixmap veil = QVSImportImageBrowserCell::importSelectionOverlay(size);
  const QPixmap dashes = QVSImportImageBrowserCell::placeholder(size);
  const int cached = QVSImportImageBrowserCell::cachedPictureCountForTesting();
  EXPECT_EQ(QVSImportImageBrowserCell::importSelectionOverlay(size).cacheKey(), veil.cacheKey());
  EXPECT_EQ(QVSImportImageBrowserCell::placeholder(size).cacheKey(), dashes.cacheKey());
  EXPECT_EQ(QVSImportImageBrowserCell::cachedPictureCountForTesting(), cached);
  // A size with zero width yields a null placeholder.
  EXPECT_TRUE(QVSImportImageBrowserCell::placeholder(QSize(0, 10)).isNull());
}

// The current item, moved with Ctrl+arrows (which leave the selection as it
// is), shows a mark around its picture that stands out at 3:1 or more from
// the grid's background, as in the main window's grid.
TEST(ImportImageBrowserView, CurrentItemMovedWithControlArrowsShowsAMarkThatStandsOut) {
  // The focus ring is installed before the view exists.
  platform::ui::installFocusRing();
  Items items;
  QVSImportImageBrowserView view;
  view.setModel(&items);
  view.resize(600, 400);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.setSelectionIndexes({0});
  view.activateWindow();
  view.setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(testenv::waitUntil([&] { return view.hasFocus(); }));
  QTest::keyClick(&view, Qt::Key_Shift);  // the keyboard in use, nothing moved
  QCoreApplication::processEvents();
  const QImage before = view.grab().toImage();
  // Ctrl+Right moves the current item to row 1 but keeps the selection at {0}.
  QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
  ASSERT_EQ(view.currentIndex().row(), 1);
  EXPECT_EQ(view.selectionIndexes(), QList<int>{0}) << "Ctrl+Right moved the selection";
  QCoreApplication::processEvents();
  const QImage after = view.grab().toImage();
  const QRect cell = view.visualRect(items.index(1, 0));
  // The frame is computed in viewport coordinates, then moved into the view's coordinates, which
  // are those of grab().
  const QRect frame = QVSMainImageBrowserCell::imageFrame(cell, QSizeF(240, 160)).toAlignedRect();
  const QRect inWindow(view.viewport()->mapTo(&view, frame.topLeft()), frame.size());
  // The focus-mark helper compares the grabs taken before and after the move over the frame; at
  // least 0.9 of it must count as marked.
  EXPECT_GE(focusmark::markedShare(inWindow, before, after), 0.9);
}
