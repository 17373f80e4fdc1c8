// A reader is told what each removal did, where the keyboard is: Delete in
// the grid names the photo removed (or how many) and how many are left, on
// the photo chosen after it or on Import Photos… when none is left; Remove
// in the soundtrack popover names the song it removed (not the one it would
// remove next, which Remove says again once the keyboard comes back); Remove
// All Soundtracks says how many songs went.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/image_browser_view.h"
#include "platform/ui/popover.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/app/create_support.h"
#include "tests/support/movie_probe.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/accessible_events.h"

namespace {

using apptest::tones;
using createtest::makeProject;

QString format(const char* key, const QStringList& args) {
  return platform::localizedFormat(QString::fromLatin1(key), args);
}

class RemovalsTold : public apptest::MainWindowTest {
 protected:
  void SetUp() override {
    platform::UserDefaults::standard().setValue(QStringLiteral("showNoSoundtrackWarning"), false);
    MainWindowTest::SetUp();
  }
  ImageBrowserViewWithKeyDownDelegate* grid() const {
    return qobject_cast<ImageBrowserViewWithKeyDownDelegate*>(app->browserView());
  }
  // The focus events sent after the log started, once the turn is through.
  static QList<testenv::AccessibleEventRecord> heard(const testenv::AccessibleEventLog& log) {
    QApplication::processEvents();
    return log.of(QAccessible::Focus);
  }
};

TEST_F(RemovalsTold, DeleteInTheGridIsToldOnThePhotoChosenAfterAndOnImportPhotosWhenNoneIsLeft) {
  makeProject(4, 1.0);
  app->activateOrHideInterfaceElements();
  grid()->setFocus();
  ASSERT_TRUE(apptest::waitUntil([&] { return grid()->hasFocus(); }));
  app->setGridSelectionIndexes({1});
  QApplication::processEvents();

  {
    SCOPED_TRACE("one photo");
    testenv::AccessibleEventLog log;
    QTest::keyClick(grid(), Qt::Key_Delete);
    ASSERT_TRUE(apptest::waitUntil([&] { return !log.of(QAccessible::Focus).isEmpty(); })) << log.transcript().toStdString();
    const auto told = heard(log);
    ASSERT_EQ(told.size(), 1) << log.transcript().toStdString();
    EXPECT_EQ(told[0].name, QStringLiteral("photo0.png"));
    EXPECT_EQ(told[0].description, format("PhotoRemovedTold", {"photo1.png", "3"}));
  }
  {
    SCOPED_TRACE("another photo chosen: the note goes, the photo says its place");
    app->setGridSelectionIndexes({1});
    QApplication::processEvents();
    EXPECT_EQ(grid()->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(), format("PhotoGridPlace", {"1", "3"}));
    EXPECT_EQ(grid()->model()->index(1, 0).data(Qt::AccessibleDescriptionRole).toString(), format("PhotoGridPlace", {"2", "3"}));
  }
  {
    SCOPED_TRACE("every photo");
    testenv::AccessibleEventLog log;
    QTest::keyClick(grid(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(grid(), Qt::Key_Delete);
    ASSERT_TRUE(apptest::waitUntil([&] { return app->emptyImportPhotosButton()->hasFocus(); }));
    QList<testenv::AccessibleEventRecord> onImport;
    for (const auto& e : heard(log))
      if (e.object == app->emptyImportPhotosButton()) onImport << e;
    ASSERT_EQ(onImport.size(), 1) << log.transcript().toStdString();
    EXPECT_EQ(onImport[0].description, format("PhotosRemovedTold", {"3", "0"}));
  }
  // The note ends with the keyboard's leaving: Import Photos… says what it
  // said before.
  QTest::keyClick(app->emptyImportPhotosButton(), Qt::Key_Tab);
  ASSERT_TRUE(apptest::waitUntil([&] { return !app->emptyImportPhotosButton()->hasFocus(); }));
  EXPECT_NE(app->emptyImportPhotosButton()->accessibleDescription(), format("PhotosRemovedTold", {"3", "0"}));
}

TEST_F(RemovalsTold, RemoveInThePopoverNamesTheSongItRemovedAndLaterWhatItWouldRemove) {
  const QStringList songs = tones(3);
  makeProject(2, 1.0, songs);
  QVSSoundtrackViewController* content = openSoundtrackPopover();
  ASSERT_TRUE(content);
  QPushButton* remove = content->deleteButton();
  remove->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(apptest::waitUntil([&] { return remove->hasFocus(); }));
  // The first song shows: Remove removes it.
  const QString first = QVSSoundtrackViewController::removedTitle(
      QVSCurrentDocument::currentDocument()->soundtracks().at(0));
  const QString second = QVSSoundtrackViewController::removedTitle(
      QVSCurrentDocument::currentDocument()->soundtracks().at(1));
  EXPECT_TRUE(first.contains(QStringLiteral("song0"))) << first.toStdString();
  EXPECT_TRUE(remove->accessibleDescription().contains(first)) << remove->accessibleDescription().toStdString();

  testenv::AccessibleEventLog log;
  QTest::keyClick(remove, Qt::Key_Space);
  ASSERT_EQ(QVSCurrentDocument::currentDocument()->soundtracks().size(), 2);
  ASSERT_TRUE(apptest::waitUntil([&] { return !QVSSoundtrackViewController::isAnimatingSoundtrackChange(); }));
  QApplication::processEvents();
  // Told once on Remove, which keeps the keyboard: the song it removed.
  QStringList toldOnRemove;
  for (const auto& e : log.of(QAccessible::DescriptionChanged))
    if (e.object == remove) toldOnRemove << e.description;
  EXPECT_EQ(toldOnRemove, QStringList{format("SongRemovedTold", {first})}) << log.transcript().toStdString();
  EXPECT_TRUE(remove->hasFocus());
  // Away and back: Remove names the song it would remove now.
  remove->clearFocus();
  remove->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(remove->accessibleDescription().contains(second)) << remove->accessibleDescription().toStdString();
  EXPECT_FALSE(remove->accessibleDescription().contains(first)) << remove->accessibleDescription().toStdString();
}

TEST_F(RemovalsTold, RemoveAllSoundtracksSaysHowManySongsWentWhereTheKeyboardIs) {
  makeProject(2, 1.0, tones(3));
  app->activateOrHideInterfaceElements();
  QPushButton* soundtrack = app->soundtrackButton();
  soundtrack->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(apptest::waitUntil([&] { return soundtrack->hasFocus(); }));
  testenv::AccessibleEventLog log;
  app->removeAllSoundtracks();
  EXPECT_TRUE(QVSCurrentDocument::currentDocument()->soundtracks().isEmpty());
  QStringList told;
  for (const auto& e : log.of(QAccessible::DescriptionChanged))
    if (e.object == soundtrack) told << e.description;
  EXPECT_EQ(told, QStringList{format("SongsRemovedTold", {"3"})}) << log.transcript().toStdString();
}

}  // namespace
