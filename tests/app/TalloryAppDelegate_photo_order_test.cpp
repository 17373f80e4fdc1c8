// Photos put in order from the keyboard and the menus: Alt+Left, Alt+Right,
// Alt+Home and Alt+End (Move Earlier, Move Later, Move to Start, Move to End
// in the Photos menu and the grid's context menu) move the selected photos
// as a drag does, mark the window edited, keep the new order in the saved
// package, wait while the project is busy, and a reader hears the first
// moved photo with its new place.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/image_browser_view.h"
#include "tests/support/movie_probe.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/accessible_events.h"
#include "tests/support/image_fixtures.h"

namespace {

using Move = TalloryAppDelegate::PhotoMove;

QString place(int at, int of) {
  return platform::localizedFormat(QStringLiteral("PhotoGridPlace"), {QString::number(at), QString::number(of)});
}

class PhotoOrder : public apptest::EmptyProjectWindowTest {
 protected:
  // Photos named by the letters given, real JPEG files, the project as it
  // was opened (not edited).
  void photos(const QString& letters) {
    const QString dir = testenv::makeTempDir();
    project()->photos().clear();
    for (const QChar letter : letters) {
      const QString path = dir + QLatin1Char('/') + letter + QStringLiteral(".jpg");
      ASSERT_TRUE(testenv::writeJpeg(path, testenv::cornerMarkedImage(120, 90)));
      auto photo = std::make_shared<QVSPhoto>();
      photo->setPhotoURL(path);
      photo->setTitle(letter);
      photo->setSize(QSizeF(120, 90));
      photo->setFileSize(QFileInfo(path).size());
      project()->photos().append(photo);
    }
    project()->updateOriginalDocument();
    app->activateOrHideInterfaceElements();
    app->updateDocumentEditedFromProject();
  }
  QString order() const {
    QString out;
    for (const auto& p : project()->photos()) out += p->title();
    return out;
  }
  ImageBrowserViewWithKeyDownDelegate* grid() const {
    return qobject_cast<ImageBrowserViewWithKeyDownDelegate*>(app->browserView());
  }
  QAction* item(const char* name) const {
    return app->window()->findChild<QAction*>(QString::fromLatin1(name));
  }
};

TEST_F(PhotoOrder, EachMoveGoesWhereItSaysAndKeepsThePhotosSelected) {
  struct Case {
    const char* name;
    QList<int> selected;
    Move move;
    const char* order;      // after the move
    QList<int> selection;   // after the move
  } cases[] = {
      {"second earlier", {1}, Move::Earlier, "BACDEF", {0}},
      {"second later", {1}, Move::Later, "ACBDEF", {2}},
      {"second to the start", {1}, Move::ToStart, "BACDEF", {0}},
      {"second to the end", {1}, Move::ToEnd, "ACDEFB", {5}},
      {"first earlier: stays", {0}, Move::Earlier, "ABCDEF", {0}},
      {"last later: stays", {5}, Move::Later, "ABCDEF", {5}},
      {"last to the end: stays", {5}, Move::ToEnd, "ABCDEF", {5}},
      {"a block later", {1, 2}, Move::Later, "ADBCEF", {2, 3}},
      {"a block earlier", {2, 3}, Move::Earlier, "ACDBEF", {1, 2}},
      {"apart, to the end", {0, 2}, Move::ToEnd, "BDEFAC", {4, 5}},
      {"apart, earlier: gathered", {1, 4}, Move::Earlier, "BEACDF", {0, 1}},
      {"apart, later: gathered", {1, 3}, Move::Later, "ACEBDF", {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    photos(QStringLiteral("ABCDEF"));
    app->setGridSelectionIndexes(c.selected);
    const bool moves = QString::fromLatin1(c.order) != QStringLiteral("ABCDEF");
    EXPECT_EQ(app->moveSelectedPhotos(c.move), moves);
    EXPECT_EQ(order(), QString::fromLatin1(c.order));
    EXPECT_EQ(app->gridSelectionIndexes(), moves ? c.selection : c.selected);
    EXPECT_EQ(app->isDocumentEdited(), moves);
    // The grid shows the project's order.
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(grid()->model()->index(i, 0).data(Qt::DisplayRole).toString(), QString(QChar(c.order[i])));
  }
}

TEST_F(PhotoOrder, TheKeysMoveTheSecondToTheEndAndBackEachHeardWithItsPlaceAndTheSavedOrderFollows) {
  photos(QStringLiteral("ABC"));
  grid()->setFocus();
  ASSERT_TRUE(apptest::waitUntil([&] { return grid()->hasFocus(); }));
  app->setGridSelectionIndexes({1});
  QApplication::processEvents();
  const QString package = testenv::makeTempDir() + QStringLiteral("/Order.vimmerly");
  platform::Error error;

  struct Step {
    Qt::Key key;
    const char* order;
    int at;  // the moved photo's place, from 1
  } steps[] = {{Qt::Key_End, "ACB", 3}, {Qt::Key_Left, "ABC", 2}, {Qt::Key_Home, "BAC", 1}, {Qt::Key_Right, "ABC", 2}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.order);
    testenv::AccessibleEventLog log;
    QTest::keyClick(grid(), step.key, Qt::AltModifier);
    EXPECT_EQ(order(), QString::fromLatin1(step.order));
    EXPECT_EQ(app->gridSelectionIndexes(), QList<int>{step.at - 1});
    // Heard once: B, with its new place.
    ASSERT_TRUE(apptest::waitUntil([&] { return !log.of(QAccessible::Focus).isEmpty(); })) << log.transcript().toStdString();
    QApplication::processEvents();
    const auto heard = log.of(QAccessible::Focus);
    ASSERT_EQ(heard.size(), 1) << log.transcript().toStdString();
    // On the grid's current photo: B, told with its new place. (What the
    // event names is read from the item as a reader reads it; this process
    // has no reader, so Qt keeps stale items of a list it reset: the item is
    // read from the grid itself.)
    EXPECT_EQ(heard.first().object, grid()) << log.transcript().toStdString();
    const QModelIndex current = grid()->currentIndex();
    EXPECT_EQ(current.row(), step.at - 1);
    EXPECT_EQ(current.data(Qt::DisplayRole).toString(), QStringLiteral("B"));
    EXPECT_EQ(current.data(Qt::AccessibleDescriptionRole).toString(), place(step.at, 3));
    EXPECT_TRUE(grid()->hasFocus());
    // Saved like a drag: the package keeps the order.
    ASSERT_TRUE(project()->saveAtURL(package, &error)) << error.text().toStdString();
    const auto reread = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    ASSERT_TRUE(reread) << error.text().toStdString();
    QString saved;
    for (const auto& p : reread->photos()) saved += p->title();
    EXPECT_EQ(saved, QString::fromLatin1(step.order));
  }
}

TEST_F(PhotoOrder, ThePhotosMenuAndTheContextMenuOfferTheMovesWithTheirKeysWhilePhotosAreSelected) {
  photos(QStringLiteral("ABC"));
  const struct {
    const char* name;
    QKeySequence keys;
  } items[] = {{"movePhotosEarlierMenuItem", QKeySequence(Qt::ALT | Qt::Key_Left)},
               {"movePhotosLaterMenuItem", QKeySequence(Qt::ALT | Qt::Key_Right)},
               {"movePhotosToStartMenuItem", QKeySequence(Qt::ALT | Qt::Key_Home)},
               {"movePhotosToEndMenuItem", QKeySequence(Qt::ALT | Qt::Key_End)}};
  auto* photosMenu = app->window()->menuBar()->findChild<QMenu*>(QStringLiteral("photosMenu"));
  auto* context = grid()->findChild<QMenu*>(QStringLiteral("gridContextMenu"));
  ASSERT_TRUE(photosMenu && context);
  app->setGridSelectionIndexes({});
  for (const auto& i : items) {
    QAction* action = item(i.name);
    ASSERT_TRUE(action) << i.name;
    EXPECT_EQ(action->shortcut(), i.keys) << i.name;
    EXPECT_TRUE(photosMenu->actions().contains(action)) << i.name;
    EXPECT_TRUE(context->actions().contains(action)) << i.name;
    EXPECT_FALSE(action->isEnabled()) << i.name << ": nothing selected";
  }
  app->setGridSelectionIndexes({0});
  for (const auto& i : items) EXPECT_TRUE(item(i.name)->isEnabled()) << i.name;
  // The menu's item moves as its key does.
  item("movePhotosToEndMenuItem")->trigger();
  EXPECT_EQ(order(), QStringLiteral("BCA"));
  EXPECT_TRUE(app->isDocumentEdited());
}

TEST_F(PhotoOrder, NothingMovesWhileTheProjectIsBusyButABeepSaysSo) {
  photos(QStringLiteral("ABCD"));
  app->setGridSelectionIndexes({1});
  platform::resetBeepCountForTesting();
  // The colour sort is busy from its start.
  app->sortPhotosByColor();
  ASSERT_TRUE(app->_isImportingOrCreating());
  EXPECT_FALSE(app->moveSelectedPhotos(Move::ToEnd));
  item("movePhotosLaterMenuItem")->trigger();
  EXPECT_EQ(platform::beepCountForTesting(), 2);
  EXPECT_EQ(order(), QStringLiteral("ABCD"));
}

}  // namespace
