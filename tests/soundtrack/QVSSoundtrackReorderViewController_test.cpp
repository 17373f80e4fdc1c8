// The reorder table over a real project's soundtracks: drops through the
// table's own drop handling change the project's list in place, drops from
// elsewhere are refused, the total is the project's, and the popover opens
// and closes the table around the soundtrack it showed.
#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "model/QVSCurrentDocument.h"
#include "platform/strings/localized_strings.h"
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

// From the keyboard: the arrows choose a song, Alt+Up and Alt+Down move it
// (not past either end), the list tells each row's place, and Escape is Done.
TEST_F(Reorder, TheKeyboardChoosesAndMovesSongsAndEscapeIsDone) {
  QVSSoundtrackReorderViewController table(doc(), &done);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  QTableView* view = table.tableView();
  EXPECT_NE(view->focusPolicy(), Qt::NoFocus);
  table.chooseRow(0);
  auto place = [&](int row) { return view->model()->index(row, 0).data(Qt::AccessibleDescriptionRole).toString(); };
  struct Step {
    int key;
    Qt::KeyboardModifiers modifiers;
    int chosen;
    QList<QVSSoundtrackPtr> order;
  };
  const QList<Step> steps = {
      {Qt::Key_Down, Qt::NoModifier, 1, {a, b, c}},  {Qt::Key_Down, Qt::AltModifier, 2, {a, c, b}},
      {Qt::Key_Down, Qt::AltModifier, 2, {a, c, b}},  // at the end: stays
      {Qt::Key_Up, Qt::NoModifier, 1, {a, c, b}},    {Qt::Key_Up, Qt::AltModifier, 0, {c, a, b}},
      {Qt::Key_Up, Qt::AltModifier, 0, {c, a, b}},    // at the top: stays
  };
  for (int i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    QTest::keyClick(view, steps[i].key, steps[i].modifiers);
    EXPECT_EQ(table.chosenRow(), steps[i].chosen);
    // The chosen song is the current row alone: the list has nothing
    // selected, so a reader's filter tells the row as the user's choice.
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    EXPECT_EQ(songs(), steps[i].order);
    EXPECT_EQ(rowsShown(table), steps[i].order);
  }
  EXPECT_EQ(place(0), platform::localizedFormat(QStringLiteral("SoundtrackReorderPlace"), {"1", "3"}));
  EXPECT_EQ(place(2), platform::localizedFormat(QStringLiteral("SoundtrackReorderPlace"), {"3", "3"}));
  // A guard that refuses leaves the order as it is.
  table.setChangeGuard([] { return true; });
  QTest::keyClick(view, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(songs(), (QList<QVSSoundtrackPtr>{c, a, b}));
  ASSERT_EQ(done.received, nullptr);
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_EQ(done.received, &songs());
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

  // Order… has the keyboard: the list takes it, on the shown song, and
  // gives it back to Order… once the song view is back.
  // (The window's keyboard: the popover's window need not be active here.)
  view->orderButton()->setFocus();
  ASSERT_EQ(view->window()->focusWidget(), view->orderButton());
  view->changeOrder();
  ASSERT_TRUE(view->reorderController());
  EXPECT_EQ(view->window()->focusWidget(), view->reorderController()->tableView());
  EXPECT_EQ(view->reorderController()->chosenRow(), 0);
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
  EXPECT_EQ(view->window()->focusWidget(), view->orderButton());
  using C = QVSSoundtrackViewController;
  EXPECT_EQ(view->popoverTouchBar()->defaultItemIdentifiers(),
            (QStringList{C::kDoneItem, C::kScrubberItem, C::kEditItem, C::kAddItem, C::kLoopItem}));
  EXPECT_EQ(view->popoverTouchBar()->principalItemIdentifier(), QString());
}

}  // namespace
