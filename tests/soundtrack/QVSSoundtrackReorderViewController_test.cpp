// The reorder table over a real project's soundtracks: drops through the
// table's own drop handling change the project's list in place, drops from
// elsewhere are refused, the total is the project's, and the popover opens
// and closes the table around the soundtrack it showed.
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "model/QVSCurrentDocument.h"
#include "platform/ui/popover.h"
#include "soundtrack/QVSAudioWaveViewMarker.h"
#include "soundtrack/QVSSoundtrackReorderViewController.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/soundtrack/wave_view_fixture.h"

namespace {

using namespace wavefixture;

struct DoneRecorder : QObject, QVSSoundtrackReorderDelegate {
  QList<QVSSoundtrackPtr>* received = nullptr;
  void soundtrackReorderViewControllerIsDoneWithSongs(QVSSoundtrackReorderViewController*,
                                                      QList<QVSSoundtrackPtr>& songs) override {
    received = &songs;
  }
};

struct PopoverRecorder : QObject, QVSSoundtrackViewControllerDelegate {
  bool edited = false;
  void soundtrackViewWantsToAddSoundtracks(QVSSoundtrackViewController*) override {}
  void soundtrackViewEditedSoundtracks(QVSSoundtrackViewController*) override { edited = true; }
};

class Reorder : public ::testing::Test {
 protected:
  // A project with soundtracks a, b, c (2, 3 and 4 seconds).
  void SetUp() override {
    QVSCurrentDocument::createEmptyDocument();
    QList<QVSSoundtrackPtr> list;
    for (double seconds : {2.0, 3.0, 4.0})
      list << QVSSoundtrack::soundtrackWithURL(tone(seconds), QVSSoundtrackSelectionNone);
    doc()->setSoundtracks(list);
    a = list[0], b = list[1], c = list[2];
  }
  static QVSCurrentDocumentPtr doc() { return QVSCurrentDocument::currentDocument(); }
  static QList<QVSSoundtrackPtr>& songs() { return doc()->soundtracks(); }

  // Drops `data` (taking it) on the table's viewport at a point whose drop position is
  // `position`: the top quarter of that row, or the bottom quarter of the
  // last row for the position below it.
  static bool drop(QVSSoundtrackReorderViewController& table, QMimeData* dragged, int position) {
    std::unique_ptr<QMimeData> data(dragged);
    QTableView* view = table.tableView();
    const int rows = view->model()->rowCount();
    QRect cell = view->visualRect(view->model()->index(std::min(position, rows - 1), 0));
    const QPoint point(cell.center().x(), position < rows ? cell.top() + cell.height() / 4
                                                          : cell.bottom() - cell.height() / 4);
    EXPECT_EQ(table.dropPositionForPoint(point), position);
    return table.dropAtPoint(data.get(), point);
  }
  static QList<QVSSoundtrackPtr> rowsShown(QVSSoundtrackReorderViewController& table) {
    QList<QVSSoundtrackPtr> shown;
    for (int row = 0; row < table.tableView()->model()->rowCount(); ++row)
      shown << (table.cellViewForRow(row) ? table.cellViewForRow(row)->representedItem() : nullptr);
    return shown;
  }

  QVSSoundtrackPtr a, b, c;
  DoneRecorder done;
};

TEST_F(Reorder, ADraggedRowLandsWhereItIsDroppedInTheProjectsOwnList) {
  struct Case {
    int from, position;
    const char* order;
  };
  const Case cases[] = {
      {0, 3, "bca"},  // a below the last row
      {2, 0, "cab"},  // c to the top
      {0, 1, "abc"},  // just below itself: no change
      {1, 1, "abc"},  // on its own place
      {1, 0, "bac"},
      {0, 2, "bac"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.from) + "->" + std::to_string(k.position));
    songs() = {a, b, c};
    QList<QVSSoundtrackPtr>* projectList = &songs();
    QVSSoundtrackReorderViewController table(doc(), &done);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    EXPECT_TRUE(drop(table, table.writeRow(k.from), k.position));
    QString order;
    for (const auto& s : songs()) order += s == a ? 'a' : s == b ? 'b' : 'c';
    // The project's order changed at once, in the project's own list.
    EXPECT_EQ(order, QString::fromLatin1(k.order));
    EXPECT_EQ(&table.songs(), projectList);
    EXPECT_EQ(rowsShown(table), songs());
    table.done();
    EXPECT_EQ(done.received, projectList);
  }
}

TEST_F(Reorder, DropsFromAnywhereButThisTableAreRefused) {
  QVSSoundtrackReorderViewController table(doc(), &done);
  QVSSoundtrackReorderViewController other(doc(), &done);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  struct Case {
    const char* name;
    std::function<QMimeData*()> make;
    int position;
  };
  const Case cases[] = {
      {"look-alike data",
       [] {
         auto* m = new QMimeData;
         m->setData(QVSSoundtrackReorderViewController::kDragType, "0");
         return m;
       },
       3},
      {"another table's row", [&] { return other.writeRow(0); }, 3},
      {"no payload", [] { return new QMimeData; }, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_FALSE(drop(table, k.make(), k.position));
    EXPECT_EQ(songs(), (QList<QVSSoundtrackPtr>{a, b, c}));
  }
  // A row that left the list since its drag began, and positions outside it.
  std::unique_ptr<QMimeData> last(table.writeRow(2));
  std::unique_ptr<QMimeData> first(table.writeRow(0));
  songs().removeLast();
  table.reloadData();
  EXPECT_FALSE(table.acceptDrop(last.get(), 0));
  EXPECT_FALSE(table.acceptDrop(first.get(), 3));
  EXPECT_FALSE(table.acceptDrop(first.get(), -1));
  EXPECT_EQ(songs(), (QList<QVSSoundtrackPtr>{a, b}));
  EXPECT_EQ(table.writeRow(2), nullptr);
}

TEST_F(Reorder, RowsAreNeverSelectedAndShowTheTotalOfTheProject) {
  b->setSelection({0.5, 2.0, 1.5});
  QVSSoundtrackReorderViewController table(doc(), &done);
  table.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return !table.totalDurationField()->text().isEmpty(); }));
  const QString expected =
      QStringLiteral("Total: ") + QVSAudioWaveViewMarker::formattedStringForTimeInterval(2.0 + 1.5 + 4.0);
  EXPECT_EQ(table.totalDurationField()->text(), expected);
  QTableView* view = table.tableView();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
  EXPECT_FALSE(view->selectionModel()->hasSelection());
  // Moving rows leaves the total as it is.
  EXPECT_TRUE(table.acceptDrop(std::unique_ptr<QMimeData>(table.writeRow(0)).get(), 3));
  QTest::qWait(20);  // a while in which the total may not change
  EXPECT_EQ(table.totalDurationField()->text(), expected);
}

TEST_F(Reorder, ThePopoverShowsTheTableAndComesBackToTheSameSoundtrack) {
  PopoverRecorder recorder;
  platform::ui::Popover popover;
  QVSSoundtrackViewController::setCurrentSoundtrackIndex(0);
  auto* view = new QVSSoundtrackViewController(&popover, &recorder);
  popover.setContentWidget(view);
  view->popoverTouchBar();
  view->show();
  for (const auto& s : songs())
    ASSERT_TRUE(testenv::waitUntil([&] { return QVSSoundtrackViewController::cachedInfo(s->soundtrackURL()).loaded; }));
  ASSERT_EQ(view->currentSoundtrack(), a);

  view->changeOrder();
  EXPECT_TRUE(view->isEditing());
  EXPECT_FALSE(view->orderButton()->isEnabled());
  QVSSoundtrackReorderViewController* table = view->reorderController();
  ASSERT_TRUE(table);
  EXPECT_EQ(&table->songs(), &songs());
  EXPECT_EQ(view->popoverTouchBar()->defaultItemIdentifiers(),
            QStringList{QVSSoundtrackViewController::kReorderDoneItem});
  EXPECT_EQ(popover.contentSize(), QVSSoundtrackReorderViewController::kViewSize);
  EXPECT_FALSE(QVSSoundtrackViewController::savedPopoverSnapshot().isNull());
  ASSERT_TRUE(testenv::waitUntil([&] { return !view->findChild<QWidget*>(QStringLiteral("snapshotView")); }));

  // An import adds a soundtrack while the table is shown: it gets a row.
  const QVSSoundtrackPtr d = QVSSoundtrack::soundtrackWithURL(tone(5), QVSSoundtrackSelectionNone);
  songs().append(d);
  view->soundtracksChanged();
  EXPECT_EQ(rowsShown(*table), songs());

  EXPECT_TRUE(table->acceptDrop(std::unique_ptr<QMimeData>(table->writeRow(0)).get(), 4));
  EXPECT_EQ(songs(), (QList<QVSSoundtrackPtr>{b, c, d, a}));
  // Done in the strip closes the table.
  auto* stripDone = qobject_cast<QPushButton*>(
      view->popoverTouchBar()->itemForIdentifier(QVSSoundtrackViewController::kReorderDoneItem)->view());
  ASSERT_TRUE(stripDone);
  QTest::mouseClick(stripDone, Qt::LeftButton);
  EXPECT_TRUE(recorder.edited);
  EXPECT_EQ(view->reorderController(), nullptr);
  EXPECT_TRUE(view->isEditing());  // until the fade has ended
  ASSERT_TRUE(testenv::waitUntil([&] { return !view->isEditing(); }));
  EXPECT_EQ(view->currentSoundtrack(), a);
  EXPECT_EQ(QVSSoundtrackViewController::currentSoundtrackIndex(), 3);
  EXPECT_EQ(popover.contentSize(), QVSSoundtrackViewController::kSongViewSize);
  EXPECT_TRUE(QVSSoundtrackViewController::savedPopoverSnapshot().isNull());
  EXPECT_TRUE(view->orderButton()->isEnabled());
  using C = QVSSoundtrackViewController;
  EXPECT_EQ(view->popoverTouchBar()->defaultItemIdentifiers(),
            (QStringList{C::kDoneItem, C::kScrubberItem, C::kEditItem, C::kAddItem, C::kLoopItem}));
  EXPECT_EQ(view->popoverTouchBar()->principalItemIdentifier(), QString());
}

}  // namespace
