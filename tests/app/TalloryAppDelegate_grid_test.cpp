// The grid roles of the real main-window controller, with real photo files:
// drag reordering (through the grid's own drop), removal and its new
// selection, zoom commands and their settings, tool tips, selection
// observation without reloads, the filters, the sorts and the context menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "app/QVSTalloryWindow.h"
#include "import/QVSProgressTitlebarAccessoryViewController.h"
#include "app/TalloryAppDelegate.h"
#include "platform/strings/localized_strings.h"
#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/image_browser_item_model.h"
#include "platform/ui/image_browser_view.h"
#include "tests/app/app_waits.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

// The standard defaults store is shared by the delegate and these tests, so a zoom the delegate
// stores can be read back here.
auto& defaults() { return platform::UserDefaults::standard(); }

// A project of photos named by the letters given, each a real JPEG of the size given.
QVSCurrentDocumentPtr projectWith(const QStringList& titles, QList<QSize> sizes = {}) {
  auto doc = std::make_shared<QVSCurrentDocument>();
  const QString dir = testenv::makeTempDir();
  for (int i = 0; i < titles.size(); ++i) {
    // A photo has no size in the list when `sizes` is shorter than `titles`, and it then gets 120
    // x 90; the JPEG on disk and the model's size agree unless a test changes the size later.
    const QSize size = i < sizes.size() ? sizes[i] : QSize(120, 90);
    const QString path = dir + "/" + titles[i] + ".jpg";
    EXPECT_TRUE(testenv::writeJpeg(path, testenv::cornerMarkedImage(size.width(), size.height())));
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(titles[i]);
    photo->setSize(QSizeF(size));
    photo->setFileSize(QFileInfo(path).size());
    doc->photos().append(photo);
  }
  // Makes the photos as they are now the baseline for isDocumentEdited. A project just shown is
  // therefore not edited, and a move that leaves the order as it was also reads as not edited.
  doc->updateOriginalDocument();
  QVSCurrentDocument::setCurrentDocument(doc);
  return doc;
}

QStringList titlesOf(const QList<QVSPhotoPtr>& photos) {
  QStringList out;
  for (const auto& p : photos) out << p->title();
  return out;
}

// Defaults are registered and the splash is turned off before the delegate is built and finishes
// launching, so the launch runs with those values.
struct App {
  App() {
    TalloryAppDelegate::registerDefaults();
    defaults().setValue(QStringLiteral("showSplash"), false);
    d = std::make_unique<TalloryAppDelegate>();
    d->applicationDidFinishLaunching();
  }
  // qobject_cast gives null when the browser view is not of this grid type; tests that need the
  // grid check for null first.
  ImageBrowserViewWithKeyDownDelegate* grid() const {
    return qobject_cast<ImageBrowserViewWithKeyDownDelegate*>(d->browserView());
  }
  // The document is made current before the interface refresh, so the grid reloads from it; the
  // edited flag is then taken from that project.
  void show(const QVSCurrentDocumentPtr& doc) {
    QVSCurrentDocument::setCurrentDocument(doc);
    d->activateOrHideInterfaceElements();
    d->updateDocumentEditedFromProject();
  }
  std::unique_ptr<TalloryAppDelegate> d;
};

}  // namespace

TEST(GridController, DraggingBAndEBeforeDGivesACBEDFMarksEditedAndTheSavedPackageKeepsIt) {
  App app;
  auto doc = projectWith({"A", "B", "C", "D", "E", "F"});
  app.show(doc);
  ASSERT_NE(app.grid(), nullptr);
  app.d->window()->resize(1000, 700);
  app.d->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app.d->window(), apptest::kEventWait));
  EXPECT_FALSE(app.d->isDocumentEdited());

  // The grid's own drag: B and E dropped before D (index 3).
  auto* grid = app.grid();
  // Rows 1 and 4 are B and E.
  grid->setSelectionIndexes({1, 4});
  const QRect d = grid->itemFrameAtIndex(3);
  // A point a fifth of the way into D's frame lies on D's left side, so the insertion index is D's
  // own, 3.
  const QPoint at(d.left() + d.width() / 5, d.center().y());
  ASSERT_EQ(grid->insertionIndexAtPoint(at), 3);
  QMimeData data;
  // The payload names this process and this grid (the pid, then the grid's address in hex) and
  // then the moved rows. The grid's drop then treats the data as its own internal move.
  data.setData(ImageBrowserViewWithKeyDownDelegate::kGridIndexesMimeType,
               QByteArray::number(QCoreApplication::applicationPid()) + '-' + QByteArray::number(quintptr(grid), 16) +
                   ":1,4");
  QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid->viewport(), &enter);
  QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid->viewport(), &drop);

  // Taking B and E out of ABCDEF leaves ACDF, and putting them before D gives ACBEDF.
  EXPECT_EQ(titlesOf(doc->photos()).join(""), "ACBEDF");
  EXPECT_TRUE(app.d->isDocumentEdited());
  // The selection follows the moved photos to their new rows 2 and 3.
  EXPECT_EQ(app.d->gridSelectionIndexes(), (QList<int>{2, 3}));
  EXPECT_EQ(grid->model()->index(2, 0).data(Qt::DisplayRole).toString(), "B");

  // Saving and reading back shows the new order is in the package, not only in memory.
  const QString package = testenv::makeTempDir() + "/Order.vimmerly";
  platform::Error error;
  ASSERT_TRUE(doc->saveAtURL(package, &error)) << error.text().toStdString();
  auto reread = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(reread) << error.text().toStdString();
  EXPECT_EQ(titlesOf(reread->photos()).join(""), "ACBEDF");
}

TEST(GridController, MoveTable) {
  struct Case {
    QList<int> moved;
    int destination;
    QString expected;
  } cases[] = {
      {{1, 4}, 3, "ACBEDF"}, {{0}, 6, "BCDEFA"}, {{5}, 0, "FABCDE"},
      {{0, 1}, 1, "ABCDEF"}, {{2, 3}, 2, "ABCDEF"}, {{0, 5}, 3, "BCAFDE"},
  };
  App app;
  for (const auto& c : cases) {
    auto doc = projectWith({"A", "B", "C", "D", "E", "F"});
    app.show(doc);
    EXPECT_TRUE(app.d->imageBrowserMoveItemsAtIndexes(c.moved, c.destination));
    EXPECT_EQ(titlesOf(doc->photos()).join(""), c.expected) << c.destination;
    // A move that gives back the original order must not mark the project edited.
    EXPECT_EQ(app.d->isDocumentEdited(), c.expected != "ABCDEF");
  }
}

TEST(GridController, RemovalSelectsThePhotoBeforeTheFirstRemoved) {
  struct Case {
    int count;
    QList<int> removed;
    QList<int> selection;
    QString left;
  } cases[] = {
      {7, {3, 4, 5}, {2}, "ABCG"},
      {7, {0}, {0}, "BCDEFG"},
      {3, {0, 1, 2}, {}, ""},
      {4, {}, {1}, "ABCD"},  // nothing to remove: the selection stays
  };
  App app;
  for (const auto& c : cases) {
    QStringList titles;
    for (int i = 0; i < c.count; ++i) titles << QString(QChar('A' + i));
    auto doc = projectWith(titles);
    app.show(doc);
    // Set before every removal, so the empty-removal case can show that the selection is left as
    // it was.
    app.d->setGridSelectionIndexes({1});
    app.d->imageBrowserRemoveItemsAtIndexes(c.removed);
    EXPECT_EQ(titlesOf(doc->photos()).join(""), c.left);
    EXPECT_EQ(app.d->gridSelectionIndexes(), c.selection) << c.left.toStdString();
    EXPECT_EQ(app.grid()->numberOfItems(), c.left.size());
    EXPECT_EQ(app.d->isDocumentEdited(), !c.removed.isEmpty());
  }
}

TEST(GridController, ZoomCommandsStepClampAndStoreAtOnce) {
  struct Case {
    double start;
    bool increase;
    double expected;
  } cases[] = {
      {0.95, true, 1.0}, {1.0, true, 1.0},  {0.25, false, 0.2},
      {0.2, false, 0.2}, {0.5, true, 0.6},  {std::nan(""), true, 0.3},
      {0.5, false, 0.4},
  };
  App app;
  projectWith({"A"});
  app.d->activateOrHideInterfaceElements();
  for (const auto& c : cases) {
    app.d->setGridZoomValue(c.start);
    // Zooming is switched off before each command, so the check that follows shows the command
    // turns it back on.
    app.grid()->setCanZoom(false);
    if (c.increase)
      app.d->increaseThumbSize();
    else
      app.d->decreaseThumbSize();
    EXPECT_DOUBLE_EQ(app.d->gridZoomValue(), c.expected) << c.start;
    // The new value is in the defaults straight after the command, with no delay.
    EXPECT_DOUBLE_EQ(defaults().doubleValue("imageBrowserZoomValue"), c.expected) << c.start;
    EXPECT_TRUE(app.grid()->canZoom());
  }
}

TEST(GridController, APinchIsStoredHalfASecondAfterItEnds) {
  App app;
  projectWith({"A"});
  app.d->activateOrHideInterfaceElements();
  app.d->setGridZoomValue(0.5);
  defaults().setValue("imageBrowserZoomValue", 0.5);
  // Two pinches of 0.1 from 0.5 should give 0.7. The defaults still hold 0.5 right after the
  // pinches and change only once the wait passes.
  app.grid()->magnifyWithEvent(0.1);
  app.grid()->magnifyWithEvent(0.1);
  EXPECT_DOUBLE_EQ(defaults().doubleValue("imageBrowserZoomValue"), 0.5);
  ASSERT_TRUE(apptest::waitUntil([] { return defaults().doubleValue("imageBrowserZoomValue") != 0.5; }));
  EXPECT_DOUBLE_EQ(defaults().doubleValue("imageBrowserZoomValue"), 0.7);
}

TEST(GridController, ToolTipIsTitleLineBreakAndPixelSize) {
  App app;
  auto doc = projectWith({"IMG_4032"});
  // The file is a 120 x 90 JPEG, so a tool tip that reads 4032 x 3024 shows the size comes from
  // the model, not from the file.
  doc->photos()[0]->setSize(QSizeF(4032, 3024));
  app.show(doc);
  EXPECT_EQ(app.grid()->model()->index(0, 0).data(Qt::ToolTipRole).toString(), "IMG_4032\n4032 x 3024");
}

TEST(GridController, ASelectionChangeRefreshesMenusWithoutReloadingTheGrid) {
  App app;
  auto doc = projectWith({"A", "B", "C"});
  app.show(doc);
  // A modelReset means a full reload of the grid; a selection change must cause none.
  QSignalSpy resets(app.grid()->model(), &QAbstractItemModel::modelReset);
  QSignalSpy changed(app.d.get(), &TalloryAppDelegate::selectionChanged);
  EXPECT_FALSE(app.d->deleteMenuItem()->isEnabled());
  app.d->setGridSelectionIndexes({1, 2});
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_TRUE(app.d->deleteMenuItem()->isEnabled());
  EXPECT_TRUE(app.d->editPhotosMenuItem()->isEnabled());
  // An interface refresh reloads the grid and keeps the selection, quietly.
  app.d->activateOrHideInterfaceElements();
  EXPECT_EQ(app.d->gridSelectionIndexes(), (QList<int>{1, 2}));
  // Restoring the selection during the refresh must not send selectionChanged again.
  EXPECT_EQ(changed.count(), 1);
  app.d->setGridSelectionIndexes({});
  EXPECT_FALSE(app.d->deleteMenuItem()->isEnabled());
}

TEST(GridController, FiltersSelectAndSortsReorderTheProject) {
  App app;
  // The areas are 5000, 5000 and 40000 pixels, so the smallest filter selects both tied photos.
  // 200 x 200 is square, neither portrait nor landscape.
  auto doc = projectWith({"IMG_10", "img_2", "IMG_1"}, {QSize(100, 50), QSize(50, 100), QSize(200, 200)});
  app.show(doc);
  app.d->showSmallestPhoto();
  EXPECT_EQ(app.d->gridSelectionIndexes(), (QList<int>{0, 1}));
  app.d->showPortraits();
  EXPECT_EQ(app.d->gridSelectionIndexes(), (QList<int>{1}));
  app.d->showLandscapes();
  EXPECT_EQ(app.d->gridSelectionIndexes(), (QList<int>{0}));

  app.d->sortPhotosByTitle();
  // The title sort ignores case and compares numbers by value, so 2 comes before 10.
  EXPECT_EQ(titlesOf(doc->photos()), (QStringList{"IMG_1", "img_2", "IMG_10"}));
  EXPECT_TRUE(app.d->isDocumentEdited());
  EXPECT_EQ(app.grid()->model()->index(0, 0).data(Qt::DisplayRole).toString(), "IMG_1");

  // A square photo is neither: portraits with none selects nothing new.
  auto square = projectWith({"S"}, {QSize(100, 100)});
  app.show(square);
  app.d->setGridSelectionIndexes({0});
  app.d->showPortraits();
  app.d->showLandscapes();
  EXPECT_EQ(app.d->gridSelectionIndexes(), (QList<int>{0}));

  // Shuffling keeps every photo.
  auto many = projectWith({"a", "b", "c", "d", "e", "f", "g", "h"});
  app.show(many);
  app.d->sortPhotosRandomly();
  QStringList sorted = titlesOf(many->photos());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted.join(""), "abcdefgh");
}

TEST(GridController, ContextMenuEditWithFollowsTheSelection) {
  App app;
  auto doc = projectWith({"A", "B"});
  app.show(doc);
  QMenu* menu = app.grid()->findChild<QMenu*>("gridContextMenu");
  ASSERT_NE(menu, nullptr);
  QAction* editWith = menu->findChild<QAction*>("gridEditWithMenuItem");
  // An action added to a menu need not be a QObject child of it, so the menu's action list is
  // searched too.
  if (!editWith) {
    for (QAction* a : menu->actions())
      if (a->objectName() == "gridEditWithMenuItem") editWith = a;
  }
  ASSERT_NE(editWith, nullptr);
  EXPECT_EQ(editWith->data().toInt(), 700);
  app.d->menuWillOpen(menu);
  // With nothing selected, opening the menu disables the item; with one photo selected it is
  // enabled.
  EXPECT_FALSE(editWith->isEnabled());
  app.d->setGridSelectionIndexes({1});
  app.d->menuWillOpen(menu);
  EXPECT_TRUE(editWith->isEnabled());

  // The submenu shows the loading item at once, then the applications or
  // the "none found" item.
  QMenu* sub = editWith->menu();
  // The loading item appears as soon as the menu opens. The wait ends when the item count or its
  // text changes, which happens once the application lookup replaces it.
  app.d->menuWillOpen(sub);
  ASSERT_EQ(sub->actions().size(), 1);
  EXPECT_FALSE(sub->actions().first()->isEnabled());
  ASSERT_TRUE(apptest::waitUntil([&] {
    return sub->actions().size() != 1 ||
           sub->actions().first()->text() != platform::localizedString("EditPhotosLoadingApps");
  }));
  ASSERT_FALSE(sub->actions().isEmpty());
}

namespace {

// Solid-colour photos, so their average colours (and the colour order) are known.
QVSCurrentDocumentPtr colourProject(const QList<QPair<QString, QColor>>& photos) {
  auto doc = std::make_shared<QVSCurrentDocument>();
  const QString dir = testenv::makeTempDir();
  for (const auto& [title, color] : photos) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir + "/" + title + ".jpg";
    // Quality 98 keeps each solid fill close to its colour, so its average colour stays near the
    // colour given.
    EXPECT_TRUE(testenv::writeJpeg(path, image, 0, {}, 98));
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(title);
    photo->setSize(QSizeF(160, 120));
    doc->photos() << photo;
  }
  doc->updateOriginalDocument();
  QVSCurrentDocument::setCurrentDocument(doc);
  return doc;
}

// Listed out of hue order. By hue the order is red 0, yellow 60, green 120, cyan 180, blue 240,
// magenta 300, which is the order the sort should end with.
const QList<QPair<QString, QColor>> kRainbow = {
    {"blue", Qt::blue}, {"red", Qt::red}, {"green", Qt::green}, {"yellow", QColor(255, 255, 0)},
    {"cyan", Qt::cyan}, {"magenta", Qt::magenta}};

}  // namespace

TEST(GridController, ColourSortIsBusyFromTheStartAndOrdersByHue) {
  App app;
  auto doc = colourProject(kRainbow);
  app.show(doc);
  // Each refused command beeps. Counting from zero here lets the test expect exactly the three
  // refusals below.
  platform::resetBeepCountForTesting();
  app.d->sortPhotosByColor();
  // The accessory is in the window before any colour is computed; its
  // button says it stops the sort, not an import.
  ASSERT_NE(app.d->importProgViewCtr(), nullptr);
  EXPECT_EQ(app.d->importProgViewCtr()->cancelButton()->accessibleName(),
            platform::localizedString("SortByColorStopButtonTitle"));
  EXPECT_NE(app.d->importProgViewCtr()->cancelButton()->accessibleName(),
            platform::localizedString("ProgressImportCancelButtonTitle"));
  EXPECT_TRUE(app.d->_isImportingOrCreating());
  // Meanwhile no other command changes the project.
  app.d->sortPhotosByTitle();
  app.d->imageBrowserRemoveItemsAtIndexes({0});
  // A move refused while the sort runs returns false and leaves the order unchanged.
  EXPECT_FALSE(app.d->imageBrowserMoveItemsAtIndexes({0}, 3));
  EXPECT_EQ(platform::beepCountForTesting(), 3);
  EXPECT_EQ(titlesOf(doc->photos()).join(","), "blue,red,green,yellow,cyan,magenta");

  // The accessory leaves the window once the sort has finished.
  ASSERT_TRUE(apptest::waitUntil([&] { return app.d->importProgViewCtr() == nullptr; }));
  EXPECT_FALSE(app.d->_isImportingOrCreating());
  EXPECT_EQ(titlesOf(doc->photos()).join(","), "red,yellow,green,cyan,blue,magenta");
  EXPECT_TRUE(app.d->isDocumentEdited());
  EXPECT_EQ(app.grid()->model()->index(0, 0).data(Qt::DisplayRole).toString(), "red");
}

TEST(GridController, ACancelledColourSortKeepsTheOrderAndTheNextComputesOnlyTheMissingColours) {
  App app;
  auto doc = colourProject(kRainbow);
  app.show(doc);
  app.d->sortPhotosByColor();
  ASSERT_NE(app.d->importProgViewCtr(), nullptr);
  app.d->importProgViewCtr()->popupCancelCreation();
  ASSERT_TRUE(apptest::waitUntil([&] { return app.d->importProgViewCtr() == nullptr; }));
  EXPECT_EQ(app.d->window()->firstTitlebarAccessoryViewController(), nullptr);
  EXPECT_EQ(titlesOf(doc->photos()).join(","), "blue,red,green,yellow,cyan,magenta");
  // A cancelled sort does not reorder the photos, so the project stays unedited.
  EXPECT_FALSE(app.d->isDocumentEdited());

  // Colours computed before the cancel stay. Mark them: a photo that is not
  // computed again keeps its mark.
  const platform::RGBColor mark{0.5, 0.5, 0.5, 1};
  QStringList kept;
  for (const auto& p : doc->photos()) {
    if (p->averageImageColor()) {
      p->setAverageImageColor(mark);
      kept << p->title();
    }
  }
  // Whatever the first run managed, one photo without a colour shows the rest is computed.
  doc->photos()[0]->setAverageImageColor(std::nullopt);
  kept.removeAll(doc->photos()[0]->title());
  app.d->sortPhotosByColor();
  ASSERT_TRUE(apptest::waitUntil([&] { return app.d->importProgViewCtr() == nullptr; }));
  for (const auto& p : doc->photos()) {
    ASSERT_TRUE(p->averageImageColor().has_value()) << p->title().toStdString();
    // Photos whose colour was kept keep the grey mark, and every other photo gets a colour
    // computed from its own fill.
    EXPECT_EQ(*p->averageImageColor() == mark, kept.contains(p->title())) << p->title().toStdString();
  }
}
