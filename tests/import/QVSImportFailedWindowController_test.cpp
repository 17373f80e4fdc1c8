// The list of failed imports, driven in-process.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "import/QVSFileTypeIcon.h"
#include "import/QVSImportFailedWindowController.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/accessible_tree.h"
#include "tests/support/test_environment.h"

namespace {

// Test delegate: `listens` sets what implementsImportFailedWindowDone reports, and `done` records
// every controller passed to importFailedWindowDone. Tests use it to count Done calls and check
// which window sent them. With `listens` false, the window has to close itself.
struct Delegate : QVSImportFailedWindowDelegate {
  bool listens = true;
  QList<QVSImportFailedWindowController*> done;
  bool implementsImportFailedWindowDone() const override { return listens; }
  void importFailedWindowDone(QVSImportFailedWindowController* c) override { done << c; }
};

// Returns the widget in column 0 of `row` as a cell view. qobject_cast yields null when the row
// has no widget or one of another type, so callers assert on it before use.
QVSImportFailedTableCellView* cell(QVSImportFailedWindowController* w, int row) {
  return qobject_cast<QVSImportFailedTableCellView*>(w->failedTableView()->cellWidget(row, 0));
}

// Converts to ARGB32 so that comparisons with the icons, which are converted the same way, compare
// pixels rather than trip on differing formats.
QImage pixmapImage(const QLabel* label) {
  return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// An empty list of failed items creates no window at all, so the caller gets nullptr.
TEST(ImportFailedWindow, NoListNoWindow) {
  Delegate delegate;
  EXPECT_EQ(QVSImportFailedWindowController::initWithURLs({}, &delegate), nullptr);
}

// Four rows: a local file; a web address with a query and an empty preview path; a web address
// with a readable preview and a reason; and a web address whose preview file does not exist.
TEST(ImportFailedWindow, RowsShowNamePathPictureAndWhatShowDoes) {
  // An 80x60 solid red PNG, so any sampled pixel of the shown preview must read pure red.
  const QString dir = testenv::makeTempDir();
  const QString preview = dir + "/preview.png";
  QImage red(80, 60, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(preview));
  const QList<QVSFailedImportItem> items = {
      QVSImportItems::failedItem("/home/me/Notes/todo.txt"),
      QVSImportItems::failedItem("https://photos.example/a/b/sunset.jpg?s=big", QString()),
      QVSImportItems::failedItem("https://photos.example/c/dune.jpg", preview, "the server answered 404"),
      QVSImportItems::failedItem("https://photos.example/d/gone.jpg", dir + "/no-preview.png"),
  };
  QList<QPair<QString, bool>> opened;
  // Clicking Show records the address and the file flag instead of opening anything. The opener is
  // cleared at the end because the lambda captures a local of this test.
  QVSImportFailedTableCellView::setOpenerForTesting(
      [&opened](const QString& url, bool isFile) { opened.append({url, isFile}); });

  Delegate delegate;
  std::unique_ptr<QVSImportFailedWindowController> window(
      QVSImportFailedWindowController::initWithURLs(items, &delegate));
  ASSERT_NE(window, nullptr);
  window->show();
  ASSERT_EQ(window->failedTableView()->rowCount(), 4);
  EXPECT_EQ(window->failedTableView()->selectionMode(), QAbstractItemView::NoSelection);

  struct Row {
    QString name, path, tooltipKey;
    bool isFile;
    // Rows with an image expect the file-type icon at 40x40; rows with a null image expect the red
    // preview.
    QImage picture;  // null: the preview image
  };
  const auto icon = [](const QString& ext) {
    return QVSFileTypeIcon::iconForFileExtension(ext).pixmap(40, 40).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  // The name is the last path component without the query: "sunset.jpg?s=big" shows as
  // "sunset.jpg", while the path field keeps the full address. Only the local path counts as a
  // file and gets the file tooltip.
  const std::vector<Row> rows = {
      {"todo.txt", "/home/me/Notes/todo.txt", "ImportFailedWindowShowTooltipFileURL", true, icon("txt")},
      {"sunset.jpg", "https://photos.example/a/b/sunset.jpg?s=big", "ImportFailedWindowShowTooltipWebURL", false,
       icon("jpg")},
      {"dune.jpg", "https://photos.example/c/dune.jpg", "ImportFailedWindowShowTooltipWebURL", false, QImage()},
      {"gone.jpg", "https://photos.example/d/gone.jpg", "ImportFailedWindowShowTooltipWebURL", false, icon("jpg")},
  };
  for (int i = 0; i < int(rows.size()); ++i) {
    SCOPED_TRACE(i);
    QVSImportFailedTableCellView* c = cell(window.get(), i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->textField()->text(), rows[i].name);
    EXPECT_EQ(c->pathField()->text(), rows[i].path);
    EXPECT_EQ(c->showButton()->toolTip(), platform::localizedString(rows[i].tooltipKey));
    if (rows[i].picture.isNull()) {
      // The preview may load after the row appears, so QTRY polls. Point (20, 15) lies inside the
      // 80x60 red image.
      QTRY_COMPARE(QColor(pixmapImage(c->imageView()).pixel(20, 15)), QColor(Qt::red));
    } else {
      QTest::qWait(50);  // a preview that fails falls back to an icon
      QTRY_COMPARE(pixmapImage(c->imageView()), rows[i].picture);
    }
    // Each click calls the opener exactly once, so after row i there are i + 1 calls. The address
    // passed is the item's stored "url", query included.
    QTest::mouseClick(c->showButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), i + 1);
    EXPECT_EQ(opened.last().first, items[i].value("url").toString());
    EXPECT_EQ(opened.last().second, rows[i].isFile);
  }
  // Only the third item has a reason, and it shows as the path field's tooltip.
  EXPECT_EQ(cell(window.get(), 2)->pathField()->toolTip(), "the server answered 404");

  // With a listening delegate, Done reports exactly once, passing this window.
  QTest::mouseClick(window->doneButton(), Qt::LeftButton);
  ASSERT_EQ(delegate.done.size(), 1);
  EXPECT_EQ(delegate.done[0], window.get());
  QVSImportFailedTableCellView::setOpenerForTesting({});
}

// Here the delegate declines, so Escape alone must hide the window, and the delegate records no
// call.
TEST(ImportFailedWindow, DoneClosesTheSheetItselfWhenNoDelegateListens) {
  Delegate delegate;
  delegate.listens = false;
  QWidget parent;
  parent.show();
  auto* window = QVSImportFailedWindowController::initWithURLs({QVSImportItems::failedItem("/x/y.txt")}, &delegate,
                                                               &parent);
  ASSERT_NE(window, nullptr);
  window->open();
  ASSERT_TRUE(window->isVisible());
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(delegate.done.isEmpty());
}

// A screen reader gets the list by its name, the heading above it as its
// label, and each row by the item's name with why it failed (the reason also
// as the row's description); no control of the window is without a name.
TEST(ImportFailedWindow, AReaderHearsTheListAndEachItemWithItsReason) {
  // Two items carry reasons and one does not. This decides whether a row's accessible name is
  // "name: reason" or the bare name, and whether its description is empty.
  const QList<QVSFailedImportItem> items = {
      QVSImportItems::failedItem("/home/me/Notes/todo.txt", std::nullopt, "not a picture or a sound file"),
      QVSImportItems::failedItem("https://photos.example/c/dune.jpg", QString(), "the server answered 404"),
      QVSImportItems::failedItem("/home/me/gone.jpg"),
  };
  Delegate delegate;
  std::unique_ptr<QVSImportFailedWindowController> window(
      QVSImportFailedWindowController::initWithURLs(items, &delegate));
  ASSERT_NE(window, nullptr);
  window->show();
  // Waits until the window is on screen before walking its accessible tree.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), testenv::kEventWait));

  // Lists every control without an accessible name; on failure they print one per line.
  const QStringList unnamed = testenv::unnamedControls(window.get());
  EXPECT_TRUE(unnamed.isEmpty()) << "no name:\n" << unnamed.join('\n').toStdString();

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window->failedTableView());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->text(QAccessible::Name), platform::localizedString("ImportFailedListName"));
  // The heading is the list's label (Qt's table tells no relation of its
  // own: the heading tells it).
  QLabel* heading = window->findChild<QLabel*>("heading");
  ASSERT_NE(heading, nullptr);
  // The heading must label exactly one object, and that object is the table.
  const auto labelled = QAccessible::queryAccessibleInterface(heading)->relations(QAccessible::Labelled);
  ASSERT_EQ(labelled.size(), 1);
  EXPECT_EQ(labelled[0].first->object(), window->failedTableView());

  QAccessibleTableInterface* table = list->tableInterface();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 3);
  // Expected name is "file name: reason" with the reason repeated as the description. The item
  // without a reason ("gone.jpg") gets its bare name and an empty description.
  const struct {
    const char* name;
    const char* description;
  } rows[] = {
      {"todo.txt: not a picture or a sound file", "not a picture or a sound file"},
      {"dune.jpg: the server answered 404", "the server answered 404"},
      {"gone.jpg", ""},
  };
  for (int row = 0; row < 3; ++row) {
    QAccessibleInterface* item = table->cellAt(row, 0);
    ASSERT_NE(item, nullptr) << row;
    EXPECT_EQ(item->text(QAccessible::Name), QString::fromUtf8(rows[row].name)) << row;
    EXPECT_EQ(item->text(QAccessible::Description), QString::fromUtf8(rows[row].description)) << row;
    // Tab reaches a row only on its Show button: it tells which item, why,
    // and what Show does.
    QAccessibleInterface* show = QAccessible::queryAccessibleInterface(cell(window.get(), row)->showButton());
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->text(QAccessible::Name), platform::localizedString("ImportFailedWindowShowButton"));
    const QString told = show->text(QAccessible::Description);
    // The Show description starts with the row's accessible name and ends with the button's
    // tooltip, so one control carries the item, the reason and the action.
    EXPECT_TRUE(told.startsWith(QString::fromUtf8(rows[row].name)) &&
                told.endsWith(cell(window.get(), row)->showButton()->toolTip()))
        << row << ": " << told.toStdString();
  }
}

// Each row shows why its item failed; the keyboard opens on Done, Tab goes
// into the list on its first item, the arrows go from item to item, Space
// shows the current one, and Tab leaves the list for Done. A reason that
// ends with a full stop is not followed by a second one.
TEST(ImportFailedWindow, RowsShowTheReasonAndTheKeyboardGoesThroughTheListAndOut) {
  const QList<QVSFailedImportItem> items = {
      QVSImportItems::failedItem("/home/me/a.ogg", std::nullopt, "It is not a sound Vimmerly can read. Add it again."),
      QVSImportItems::failedItem("/home/me/b.jpg", std::nullopt, "The picture is damaged."),
      QVSImportItems::failedItem("/home/me/c.jpg"),
  };
  QStringList shown;
  QVSImportFailedTableCellView::setOpenerForTesting([&](const QString& url, bool) { shown << url; });
  Delegate delegate;
  std::unique_ptr<QVSImportFailedWindowController> window(QVSImportFailedWindowController::initWithURLs(items, &delegate));
  ASSERT_NE(window, nullptr);
  window->show();
  // The window must be active so that key clicks sent to the focus widget reach it.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

  EXPECT_EQ(cell(window.get(), 0)->reasonField()->text(), "It is not a sound Vimmerly can read. Add it again.");
  EXPECT_TRUE(cell(window.get(), 0)->reasonField()->isVisible());
  EXPECT_EQ(cell(window.get(), 1)->reasonField()->text(), "The picture is damaged.");
  // The third item has no reason, so its reason field stays hidden.
  EXPECT_FALSE(cell(window.get(), 2)->reasonField()->isVisible());
  for (int row = 0; row < 3; ++row) {
    const QString told = cell(window.get(), row)->showButton()->accessibleDescription();
    EXPECT_FALSE(told.contains("..")) << told.toStdString();
  }

  QTableWidget* list = window->failedTableView();
  EXPECT_TRUE(window->doneButton()->hasFocus());
  struct Step {
    int key;
    QWidget* focus;
    int row;
  };
  // Tab from Done enters the list on row 0; Down goes to 1, then 2; Up returns to 1. Tab then
  // moves focus to Done with the current row still 1, and Backtab returns to the list on row 1.
  const Step steps[] = {{Qt::Key_Tab, list, 0},     {Qt::Key_Down, list, 1}, {Qt::Key_Down, list, 2},
                        {Qt::Key_Up, list, 1},      {Qt::Key_Tab, window->doneButton(), 1},
                        {Qt::Key_Backtab, list, 1}};
  for (const Step& step : steps) {
    // Each key goes to whatever widget holds focus after the previous step, so the steps depend on
    // their order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(step.key));
    EXPECT_EQ(QApplication::focusWidget(), step.focus) << step.key;
    EXPECT_EQ(list->currentRow(), step.row) << step.key;
  }
  // Space on the list shows the current row (row 1, "b.jpg"), makes one opener call, and leaves
  // the window open.
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(shown, QStringList{"/home/me/b.jpg"});
  EXPECT_TRUE(window->isVisible());
  QVSImportFailedTableCellView::setOpenerForTesting({});
}
