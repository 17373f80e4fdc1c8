// The list of failed imports, driven in-process.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "import/QVSFileTypeIcon.h"
#include "import/QVSImportFailedWindowController.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/test_environment.h"

namespace {

struct Delegate : QVSImportFailedWindowDelegate {
  bool listens = true;
  QList<QVSImportFailedWindowController*> done;
  bool implementsImportFailedWindowDone() const override { return listens; }
  void importFailedWindowDone(QVSImportFailedWindowController* c) override { done << c; }
};

QVSImportFailedTableCellView* cell(QVSImportFailedWindowController* w, int row) {
  return qobject_cast<QVSImportFailedTableCellView*>(w->failedTableView()->cellWidget(row, 0));
}

QImage pixmapImage(const QLabel* label) {
  return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(ImportFailedWindow, NoListNoWindow) {
  Delegate delegate;
  EXPECT_EQ(QVSImportFailedWindowController::initWithURLs({}, &delegate), nullptr);
}

TEST(ImportFailedWindow, RowsShowNamePathPictureAndWhatShowDoes) {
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
    QImage picture;  // null: the preview image
  };
  const auto icon = [](const QString& ext) {
    return QVSFileTypeIcon::iconForFileExtension(ext).pixmap(40, 40).toImage().convertToFormat(QImage::Format_ARGB32);
  };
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
      QTRY_COMPARE(QColor(pixmapImage(c->imageView()).pixel(20, 15)), QColor(Qt::red));
    } else {
      QTest::qWait(50);  // a preview that fails falls back to an icon
      QTRY_COMPARE(pixmapImage(c->imageView()), rows[i].picture);
    }
    QTest::mouseClick(c->showButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), i + 1);
    EXPECT_EQ(opened.last().first, items[i].value("url").toString());
    EXPECT_EQ(opened.last().second, rows[i].isFile);
  }
  EXPECT_EQ(cell(window.get(), 2)->pathField()->toolTip(), "the server answered 404");

  QTest::mouseClick(window->doneButton(), Qt::LeftButton);
  ASSERT_EQ(delegate.done.size(), 1);
  EXPECT_EQ(delegate.done[0], window.get());
  QVSImportFailedTableCellView::setOpenerForTesting({});
}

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
