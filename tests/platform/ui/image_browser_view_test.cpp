// The image browser view: key hooks, pinch and Ctrl+wheel zoom with its
// deferred report, reordering drops, selection through reloads, and the
// preview-panel hooks, the mark of the current item. Driven in-process
// (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <set>

#include "platform/ui/image_browser_cell.h"
#include "platform/ui/image_browser_item_model.h"
#include "platform/ui/focus_ring.h"
#include "platform/ui/image_browser_view.h"
#include "tests/platform/ui/focus_mark_measure.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

// Items named A, B, C... with a plain list behind them.
class LetterModel : public ImageBrowserItemModel {
 public:
  explicit LetterModel(int count) {
    for (int i = 0; i < count; ++i) letters.append(QString(QChar('A' + i)));
  }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(letters.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= letters.size()) return {};
    if (role == Qt::DisplayRole) return letters[index.row()];
    if (role == PixelSizeRole) return QSizeF(400, 300);
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
  }
  QStringList letters;
};

// Records every message; answers those it was told to.
class RecordingDelegate : public ImageBrowserViewWithKeyDownDelegateDelegateMethods {
 public:
  std::set<ImageBrowserMessage> answers;
  QStringList calls;
  LetterModel* model = nullptr;

  bool respondsToImageBrowserMessage(ImageBrowserMessage m) const override { return answers.count(m) > 0; }
  void imageBrowserViewDidPressEnter(ImageBrowserViewWithKeyDownDelegate*) override { calls << "enter"; }
  void imageBrowserViewDidPressSpace(ImageBrowserViewWithKeyDownDelegate*) override { calls << "space"; }
  void imageBrowserViewZoomValueChanged(ImageBrowserViewWithKeyDownDelegate* v) override {
    calls << QString::asprintf("zoom %.2f", v->zoomValue());
  }
  void imageBrowserViewShowedQuickLookPanel(ImageBrowserViewWithKeyDownDelegate*) override { calls << "showed"; }
  void imageBrowserViewDismissedQuickLookPanel(ImageBrowserViewWithKeyDownDelegate*) override {
    calls << "dismissed";
  }
  void imageBrowserRemoveItemsAtIndexes(ImageBrowserViewWithKeyDownDelegate*, const QList<int>& indexes) override {
    QStringList parts;
    for (int i : indexes) parts << QString::number(i);
    calls << "remove " + parts.join(',');
  }
  bool imageBrowserMoveItemsAtIndexes(ImageBrowserViewWithKeyDownDelegate*, const QList<int>& indexes,
                                      int destination) override {
    QStringList moved;
    int before = 0;
    for (int i : indexes) {
      moved << model->letters[i];
      if (i < destination) ++before;
    }
    for (int k = int(indexes.size()) - 1; k >= 0; --k) model->letters.removeAt(indexes[k]);
    for (int k = 0; k < moved.size(); ++k) model->letters.insert(destination - before + k, moved[k]);
    calls << QStringLiteral("move to %1").arg(destination);
    return true;
  }
};

class FakePanel : public ImageBrowserPreviewPanel {
 public:
  bool visible = false;
  ImageBrowserViewWithKeyDownDelegate* grid = nullptr;
  bool isPreviewPanelVisible() const override { return visible; }
  void showPreviewPanel(ImageBrowserViewWithKeyDownDelegate* g) override {
    visible = true;
    grid = g;
    g->beginPreviewPanelControl();
  }
  void closePreviewPanel() override {
    visible = false;
    if (grid) grid->endPreviewPanelControl();
  }
};

struct Grid {
  explicit Grid(int count = 6) : model(count) {
    delegate.model = &model;
    view.setModel(&model);
    view.setDelegate(&delegate);
    view.resize(800, 600);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  LetterModel model;
  RecordingDelegate delegate;
  ImageBrowserViewWithKeyDownDelegate view;
};

}  // namespace

TEST(ImageBrowserView, KeyHooksReachTheDelegateOnlyWhenItAnswers) {
  struct Case {
    Qt::Key key;
    bool answers;
    QString expectedCall;
    bool consumed;
  } cases[] = {
      {Qt::Key_Return, true, "enter", true},   {Qt::Key_Enter, true, "enter", true},
      {Qt::Key_Return, false, "", false},      {Qt::Key_Space, true, "space", true},
      {Qt::Key_Space, false, "", false},       {Qt::Key_A, true, "", false},
  };
  for (const auto& c : cases) {
    Grid g;
    if (c.answers)
      g.delegate.answers = {ImageBrowserMessage::DidPressEnter, ImageBrowserMessage::DidPressSpace};
    const QString text = c.key == Qt::Key_Return ? "\r" : (c.key == Qt::Key_Space ? " " : "a");
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, text);
    press.setAccepted(false);
    QApplication::sendEvent(&g.view, &press);
    EXPECT_EQ(g.delegate.calls, c.expectedCall.isEmpty() ? QStringList() : QStringList{c.expectedCall})
        << "key " << c.key << " answers " << c.answers;
    if (c.consumed) EXPECT_TRUE(press.isAccepted());
  }
}

TEST(ImageBrowserView, SpaceWithoutItsHookTogglesThePreviewPanelAndReportsIt) {
  Grid g;
  FakePanel panel;
  g.view.setPreviewPanel(&panel);
  g.view.setCanControlQuickLookPanel(true);
  g.delegate.answers = {ImageBrowserMessage::ShowedQuickLookPanel, ImageBrowserMessage::DismissedQuickLookPanel};
  QTest::keyClick(&g.view, Qt::Key_Space);
  EXPECT_TRUE(panel.visible);
  EXPECT_TRUE(g.view.hasPreviewPanelControl());
  QTest::keyClick(&g.view, Qt::Key_Space);
  EXPECT_FALSE(panel.visible);
  EXPECT_EQ(g.delegate.calls, (QStringList{"showed", "dismissed"}));

  // A delegate without the hooks hears nothing; the panel still toggles.
  g.delegate.answers.clear();
  g.delegate.calls.clear();
  QTest::keyClick(&g.view, Qt::Key_Space);
  EXPECT_TRUE(panel.visible);
  EXPECT_TRUE(g.delegate.calls.isEmpty());
}

TEST(ImageBrowserView, PinchZoomClampsAndReportsOnceAfterHalfASecond) {
  struct Case {
    float start;
    std::vector<double> pinches;
    bool canZoom;
    float expectedZoom;
    bool reported;
  } cases[] = {
      {1.0f, {0.3}, true, 1.0f, false},          // pinching out at 1.0 leaves 1.0, no report
      {0.25f, {-0.1}, true, 0.2f, true},         // pinching in from 0.25 by 0.1 gives 0.2
      {0.5f, {0.1, 0.1}, true, 0.7f, true},      // two pinches: one report, of the last value
      {0.5f, {0.2}, false, 0.5f, false},         // canZoom off: swallowed
      {0.9f, {0.4}, true, 1.0f, true},           // clamped at 1.0
      {0.5f, {0.0}, true, 0.5f, false},          // no magnification, no change
  };
  for (const auto& c : cases) {
    Grid g;
    g.delegate.answers = {ImageBrowserMessage::ZoomValueChanged};
    g.view.setZoomValue(c.start);
    g.view.setCanZoom(c.canZoom);
    for (double m : c.pinches) g.view.magnifyWithEvent(m);
    EXPECT_NEAR(g.view.zoomValue(), c.expectedZoom, 1e-6) << c.start;
    EXPECT_TRUE(g.delegate.calls.isEmpty()) << "reported before the half second";
    if (c.reported) ASSERT_TRUE(testenv::waitUntil([&] { return !g.delegate.calls.isEmpty(); })) << c.start;
    QTest::qWait(800);  // past the half second: no other report may come
    EXPECT_EQ(g.delegate.calls.size(), c.reported ? 1 : 0) << c.start << " " << g.delegate.calls.join('|').toStdString();
    if (c.reported) EXPECT_EQ(g.delegate.calls.value(0), QString::asprintf("zoom %.2f", c.expectedZoom));
  }
}

TEST(ImageBrowserView, DeferredCheckReportsOnlyAnUnchangedZoom) {
  Grid g;
  g.delegate.answers = {ImageBrowserMessage::ZoomValueChanged};
  g.view.setZoomValue(0.4f);
  g.view._qvschangedZoomValueTo(0.5f);
  EXPECT_TRUE(g.delegate.calls.isEmpty());
  g.view._qvschangedZoomValueTo(0.4f);
  EXPECT_EQ(g.delegate.calls, QStringList{"zoom 0.40"});
}

TEST(ImageBrowserView, ControlWheelZoomsLikeAPinchAndNativeGesturesToo) {
  Grid g;
  g.view.setCanZoom(true);
  g.view.setZoomValue(0.5f);
  const QPointF at(100, 100);
  QWheelEvent wheel(at, g.view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(g.view.viewport(), &wheel);
  EXPECT_NEAR(g.view.zoomValue(), 0.6f, 1e-6);

  QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                            g.view.mapToGlobal(at), -0.3, QPointF());
  QApplication::sendEvent(&g.view, &pinch);
  EXPECT_NEAR(g.view.zoomValue(), 0.3f, 1e-6);
  EXPECT_TRUE(pinch.isAccepted());
}

TEST(ImageBrowserView, ZoomSetsTheCellSizeAndTheThumbnailTier) {
  Grid g;
  g.view.setZoomValue(0.2f);
  const int small = g.view.gridSize().width();
  const int smallTier = g.model.thumbnailPixelSize();
  g.view.setZoomValue(1.0f);
  EXPECT_EQ(g.view.gridSize().width(), ImageBrowserViewWithKeyDownDelegate::kCellSideAtFullZoom);
  EXPECT_EQ(small, ImageBrowserViewWithKeyDownDelegate::kCellSideAtFullZoom / 5);
  EXPECT_GT(g.model.thumbnailPixelSize(), smallTier);
  g.view.setZoomValue(std::nanf(""));  // lays out as 0.2
  EXPECT_EQ(g.view.gridSize().width(), small);
}

TEST(ImageBrowserView, ReloadKeepsTheSelectionAndStaysQuietWhenItDidNotChange) {
  Grid g(7);
  QSignalSpy changed(&g.view, &ImageBrowserViewWithKeyDownDelegate::selectionIndexesChanged);
  g.view.setSelectionIndexes({2, 5});
  EXPECT_EQ(changed.count(), 1);
  g.view.reloadData();
  EXPECT_EQ(g.view.selectionIndexes(), (QList<int>{2, 5}));
  EXPECT_EQ(changed.count(), 1) << "a reload that keeps the selection must not report a change";

  // Items gone from the model leave the selection; that is a change.
  g.model.letters.resize(4);
  g.view.reloadData();
  EXPECT_EQ(g.view.selectionIndexes(), (QList<int>{2}));
  EXPECT_EQ(changed.count(), 2);

  g.view.setSelectionIndexes({0}, true);
  EXPECT_EQ(g.view.selectionIndexes(), (QList<int>{0, 2}));
  g.view.setSelectionIndexes({3, 99});
  EXPECT_EQ(g.view.selectionIndexes(), (QList<int>{3}));
}

TEST(ImageBrowserView, DroppingItsOwnItemsMovesThemThroughTheDelegateAndKeepsThemSelected) {
  Grid g(6);
  g.delegate.answers = {ImageBrowserMessage::MoveItems};
  g.view.setAllowsReordering(true);
  g.view.setZoomValue(0.2f);
  g.view.setSelectionIndexes({1, 4});

  // Drop before item 3 (D): the left quarter of its frame.
  const QRect d = g.view.itemFrameAtIndex(3);
  ASSERT_FALSE(d.isNull());
  const QPoint at(d.left() + d.width() / 4, d.center().y());
  EXPECT_EQ(g.view.insertionIndexAtPoint(at), 3);
  EXPECT_EQ(g.view.insertionIndexAtPoint(QPoint(d.right() - d.width() / 4, d.center().y())), 4);

  // Start a drag as the grid does, then drop its data.
  auto* data = new QMimeData;
  {
    // The grid writes its drag data in startDrag(); take the same format.
    QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '-' +
                      QByteArray::number(quintptr(&g.view), 16) + ":1,4";
    data->setData(ImageBrowserViewWithKeyDownDelegate::kGridIndexesMimeType, text);
  }
  QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(g.view.viewport(), &enter);
  QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(g.view.viewport(), &drop);
  EXPECT_EQ(g.model.letters.join(""), "ACBEDF");
  EXPECT_EQ(g.delegate.calls, QStringList{"move to 3"});
  EXPECT_EQ(g.view.selectionIndexes(), (QList<int>{2, 3}));

  // A drop of another grid's items is not a reordering here.
  g.delegate.calls.clear();
  auto* foreign = new QMimeData;
  foreign->setData(ImageBrowserViewWithKeyDownDelegate::kGridIndexesMimeType, "1-abc:0,1");
  QDropEvent other(QPointF(at), Qt::MoveAction | Qt::CopyAction, foreign, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(g.view.viewport(), &other);
  EXPECT_TRUE(g.delegate.calls.isEmpty());
  EXPECT_EQ(g.model.letters.join(""), "ACBEDF");
  delete data;
  delete foreign;
}

TEST(ImageBrowserView, DeleteKeyAsksTheDelegateToRemoveTheSelection) {
  Grid g(5);
  g.delegate.answers = {ImageBrowserMessage::RemoveItems};
  g.view.setSelectionIndexes({1, 3});
  g.view.setFocus();
  QTest::keyClick(&g.view, Qt::Key_Backspace);
  EXPECT_EQ(g.delegate.calls, QStringList{"remove 1,3"});
}

TEST(ImageBrowserCell, SelectionOverlayIsMadeOncePerSizeWithTheFillAndOutline) {
  const int before = QVSMainImageBrowserCell::selectionOverlayCacheCountForTesting();
  const QPixmap a = QVSMainImageBrowserCell::selectionOverlay(QSize(60, 40));
  const QPixmap b = QVSMainImageBrowserCell::selectionOverlay(QSize(60, 40));
  EXPECT_EQ(a.cacheKey(), b.cacheKey());
  EXPECT_EQ(QVSMainImageBrowserCell::selectionOverlayCacheCountForTesting(), before + 1);
  const QImage image = a.toImage();
  const QColor edge = image.pixelColor(0, 20);
  EXPECT_GT(edge.red(), 150);  // orange outline
  EXPECT_LT(edge.blue(), 40);
  const QColor middle = image.pixelColor(30, 20);
  EXPECT_EQ(middle.alpha(), 64);  // white at 0.25
  EXPECT_EQ(QVSMainImageBrowserCell::selectionFrame(QRectF(10, 10, 100, 80)), QRectF(12, 12, 96, 76));
}

// The current item, moved with Ctrl+arrows (which leave the selection as it
// is), shows a mark around its picture that stands out at 3:1 or more from
// the grid's background, dark as in the main window or light.
TEST(ImageBrowserCell, CurrentItemMovedWithControlArrowsShowsAMarkThatStandsOut) {
  platform::ui::installFocusRing();
  for (const QColor background : {QColor(0x26, 0x26, 0x28), QColor(0xf4, 0xf4, 0xf4)}) {
    SCOPED_TRACE(background.name().toStdString());
    Grid g;
    g.view.setBackgroundColor(background);
    g.view.setSelectionIndexes({0});
    g.view.activateWindow();
    g.view.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(uitest::waitFor([&] { return g.view.hasFocus(); }));
    uitest::settle();
    const QImage before = g.view.grab().toImage();
    QTest::keyClick(&g.view, Qt::Key_Right, Qt::ControlModifier);
    ASSERT_EQ(g.view.currentIndex().row(), 1);
    EXPECT_EQ(g.view.selectionIndexes(), QList<int>{0}) << "Ctrl+Right moved the selection";
    uitest::settle();
    const QImage after = g.view.grab().toImage();
    const QRect cell = g.view.visualRect(g.model.index(1, 0));
    const QRect frame = QVSMainImageBrowserCell::imageFrame(cell, QSizeF(400, 300)).toAlignedRect();
    const QRect inWindow(g.view.viewport()->mapTo(&g.view, frame.topLeft()), frame.size());
    EXPECT_GE(focusmark::markedShare(inWindow, before, after), 0.9);
  }
}
