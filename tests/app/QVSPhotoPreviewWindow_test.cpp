// The preview window over the real grid and real photo files: Space opens
// it, the arrows walk the selection (or every photo), the grid's selection
// follows, Space or Escape closes it, and the grid's delegate hears both.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "app/QVSPhotoGridModel.h"
#include "app/QVSPhotoPreviewWindow.h"
#include "app/QVSThumbnailCache.h"
#include "platform/ui/image_browser_view.h"
#include "tests/app/app_waits.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

// Records, in order, the grid's delegate calls; it answers yes only for the showed and dismissed
// messages, and keeps the grid's selection as it was when the window opened.
class Hooks : public ImageBrowserViewWithKeyDownDelegateDelegateMethods {
 public:
  QStringList calls;
  bool respondsToImageBrowserMessage(ImageBrowserMessage m) const override {
    return m == ImageBrowserMessage::ShowedQuickLookPanel || m == ImageBrowserMessage::DismissedQuickLookPanel;
  }
  void imageBrowserViewShowedQuickLookPanel(ImageBrowserViewWithKeyDownDelegate* v) override {
    calls << "showed";
    selectionAtShow = v->selectionIndexes();
  }
  void imageBrowserViewDismissedQuickLookPanel(ImageBrowserViewWithKeyDownDelegate*) override {
    calls << "dismissed";
  }
  QList<int> selectionAtShow;
};

// Five photos, photoN 800 + 100·N wide and 600 high, so each one's aspect ratio tells which file
// the window shows.
struct Fixture {
  Fixture() {
    const QString dir = testenv::makeTempDir();
    for (int i = 0; i < 5; ++i) {
      const QString path = dir + QString("/photo%1.jpg").arg(i);
      EXPECT_TRUE(testenv::writeJpeg(path, testenv::cornerMarkedImage(800 + 100 * i, 600)));
      auto p = std::make_shared<QVSPhoto>();
      p->setPhotoURL(path);
      p->setTitle(QString("photo%1").arg(i));
      p->setSize(QSizeF(800 + 100 * i, 600));
      photos << p;
    }
    // The provider hands out the fixture's own list, so clearing or replacing photos and then
    // reloading changes what the grid shows.
    model.setPhotoListProvider([this] { return &photos; });
    grid.setModel(&model);
    grid.setDelegate(&hooks);
    grid.setPreviewPanel(&preview);
    // Without this call the grid would not open or close the preview window itself.
    grid.setCanControlQuickLookPanel(true);
    grid.resize(600, 400);
    grid.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid, apptest::kEventWait));
  }
  // Detaches the hooks first, so tearing down the grid and the window records nothing more.
  ~Fixture() { grid.setDelegate(nullptr); }
  // True once the window has finished decoding and shows a picture; apptest::waitUntil sets how
  // long it waits.
  bool waitForPicture() {
    return apptest::waitUntil([&] { return !preview.isDecoding() && !preview.shownImage().isNull(); });
  }
  // Declaration order matters: cache comes before model, whose constructor takes its address, and
  // photos comes before the provider that reads it.
  QList<QVSPhotoPtr> photos;
  QVSThumbnailCache cache;
  QVSPhotoGridModel model{&cache};
  Hooks hooks;
  ImageBrowserViewWithKeyDownDelegate grid;
  QVSPhotoPreviewWindow preview;
};

}  // namespace

TEST(GridPreviewWindow, ArrowsWalkTheSelectionAndTheGridFollows) {
  Fixture f;
  f.grid.setSelectionIndexes({1, 3});
  f.grid.setFocus();
  QTest::keyClick(&f.grid, Qt::Key_Space);
  ASSERT_TRUE(f.preview.isVisible());
  EXPECT_EQ(f.hooks.calls, QStringList{"showed"});
  // With two or more photos selected the window walks only those, starting at the first one:
  // photo1, 900 x 600.
  EXPECT_EQ(f.preview.currentIndex(), 1);
  EXPECT_EQ(f.preview.walkedIndexes(), (QList<int>{1, 3}));
  ASSERT_TRUE(f.waitForPicture());
  const QImage first = f.preview.shownImage();
  EXPECT_EQ(testenv::markedCorner(first), "top-left");
  EXPECT_NEAR(double(first.width()) / first.height(), 900.0 / 600.0, 0.02);

  struct Step {
    Qt::Key key;
    int expected;
  } steps[] = {{Qt::Key_Right, 3}, {Qt::Key_Down, 3}, {Qt::Key_Left, 1}, {Qt::Key_Up, 1}, {Qt::Key_Right, 3}};
  for (const auto& s : steps) {
    QTest::keyClick(&f.preview, s.key);
    EXPECT_EQ(f.preview.currentIndex(), s.expected);
    // Each step leaves the grid with just the shown photo selected.
    EXPECT_EQ(f.grid.selectionIndexes(), QList<int>{s.expected});
  }
  ASSERT_TRUE(f.waitForPicture());
  // photo3 is 1100 x 600.
  EXPECT_NEAR(double(f.preview.shownImage().width()) / f.preview.shownImage().height(), 1100.0 / 600.0, 0.02);

  QTest::keyClick(&f.preview, Qt::Key_Escape);
  EXPECT_FALSE(f.preview.isVisible());
  // Escape also hands back control of the preview window.
  EXPECT_FALSE(f.grid.hasPreviewPanelControl());
  EXPECT_EQ(f.hooks.calls, (QStringList{"showed", "dismissed"}));
}

TEST(GridPreviewWindow, OneSelectedPhotoWalksAllAndFollowsTheGrid) {
  Fixture f;
  f.grid.setSelectionIndexes({4});
  f.grid.toggleQuickLookPanel();
  ASSERT_TRUE(f.preview.isVisible());
  // With a single photo selected the window walks every photo and starts at the selected one.
  EXPECT_EQ(f.preview.walkedIndexes(), (QList<int>{0, 1, 2, 3, 4}));
  QTest::keyClick(&f.preview, Qt::Key_Right);  // at the end: stays
  EXPECT_EQ(f.preview.currentIndex(), 4);
  QTest::keyClick(&f.preview, Qt::Key_Left);
  EXPECT_EQ(f.grid.selectionIndexes(), QList<int>{3});

  // A selection made in the grid (or by the scrubber) shows in the window.
  f.grid.setSelectionIndexes({0});
  // Changing the grid's selection while the window is open moves the window too.
  EXPECT_EQ(f.preview.currentIndex(), 0);

  // Space in the window closes it, Space in the grid opens it again.
  QTest::keyClick(&f.preview, Qt::Key_Space);
  EXPECT_FALSE(f.preview.isVisible());
  f.grid.setFocus();
  QTest::keyClick(&f.grid, Qt::Key_Space);
  EXPECT_TRUE(f.preview.isVisible());
  QTest::keyClick(&f.grid, Qt::Key_Space);
  EXPECT_FALSE(f.preview.isVisible());
  EXPECT_EQ(f.hooks.calls, (QStringList{"showed", "dismissed", "showed", "dismissed"}));
}

TEST(GridPreviewWindow, AnEmptyGridOpensNothingAndAnUnreadableFileSaysSo) {
  Fixture f;
  const auto kept = f.photos;
  f.photos.clear();
  // The model reads the list only on reload, so this is the step that empties the grid.
  f.model.reload();
  f.grid.toggleQuickLookPanel();
  EXPECT_FALSE(f.preview.isVisible());
  // With no photos nothing opens and no delegate call is made.
  EXPECT_TRUE(f.hooks.calls.isEmpty());

  auto broken = std::make_shared<QVSPhoto>();
  broken->setPhotoURL(testenv::makeTempDir() + "/missing.jpg");
  broken->setTitle("missing");
  f.photos = {broken};
  f.model.reload();
  QSignalSpy decoded(&f.preview, &QVSPhotoPreviewWindow::shownImageChanged);
  f.grid.toggleQuickLookPanel();
  ASSERT_TRUE(f.preview.isVisible());
  // The signal may already have been sent when the window opened, so the spy waits only if it has
  // not seen it yet.
  ASSERT_TRUE(decoded.count() > 0 || decoded.wait(apptest::kEventWait));
  EXPECT_FALSE(f.preview.isDecoding());
  // A missing file ends its decode with no picture instead of leaving the window decoding.
  EXPECT_TRUE(f.preview.shownImage().isNull());
  f.preview.closePreviewPanel();
  EXPECT_EQ(f.hooks.calls, (QStringList{"showed", "dismissed"}));
}
