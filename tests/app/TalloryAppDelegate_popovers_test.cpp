// The main window's two popovers through the real controller: refused during
// a creation run but not during an import, the soundtrack popover held open
// while it edits or reorders, its content following an import, the edited
// mark after a reorder, and each popover released on its own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/QVSFileImportSession.h"
#include "tests/app/app_waits.h"
#include "tests/app/create_support.h"
#include "tests/app/main_window_fixture.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/animation_group.h"
#include "platform/ui/popover.h"
#include "soundtrack/QVSSoundtrackEditViewController.h"
#include "soundtrack/QVSSoundtrackReorderViewController.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/support/image_fixtures.h"

namespace {

using namespace createtest;
using apptest::tones;

class Popovers : public apptest::MainWindowTest {
 protected:
  void SetUp() override {
    platform::UserDefaults::standard().setValue(QStringLiteral("showNoSoundtrackWarning"), false);
    MainWindowTest::SetUp();
  }
  static bool waitUntilNotEditing(QVSSoundtrackViewController* content) {
    return apptest::waitUntil([&] { return !content->isEditing(); });
  }
};

TEST_F(Popovers, BothButtonsBeepDuringACreationRunAndOpenDuringAnImport) {
  useService(scriptedService());
  makeProject(8, 1.0);
  const int beeps = platform::beepCountForTesting();
  app->createVideo();
  ASSERT_TRUE(app->_isCreating());
  app->showSoundtrackPopover(app->soundtrackButton());
  app->showVideoSettingsPopover(app->settingsButton());
  EXPECT_EQ(platform::beepCountForTesting(), beeps + 2);
  EXPECT_EQ(app->soundtrackPopover(), nullptr);
  EXPECT_EQ(app->vsettingsPopover(), nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return !app->_isCreating(); }, 120000));

  const QString folder = testenv::makeTempDir(QStringLiteral("photos"));
  for (int i = 0; i < 3; ++i) {
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 90, 200, 200));
    ASSERT_TRUE(testenv::writeJpeg(folder + QStringLiteral("/%1.jpg").arg(i), image));
  }
  app->_handleOpenFiles({folder}, true, true, true);
  ASSERT_TRUE(app->_isImporting());
  const int importBeeps = platform::beepCountForTesting();
  app->showSoundtrackPopover(app->soundtrackButton());
  app->showVideoSettingsPopover(app->settingsButton());
  EXPECT_EQ(platform::beepCountForTesting(), importBeeps);
  ASSERT_NE(app->soundtrackPopover(), nullptr);
  ASSERT_NE(app->vsettingsPopover(), nullptr);
  EXPECT_TRUE(app->vsettingsPopover()->isVisible());
}

TEST_F(Popovers, TheSoundtrackPopoverStaysOpenWhileItEditsOrReorders) {
  makeProject(3, 1.0, tones(2));
  QVSSoundtrackViewController* content = openSoundtrackPopover();
  ASSERT_TRUE(content);
  QWidget* popover = app->soundtrackPopover();
  ASSERT_TRUE(popover && popover->isVisible());
  EXPECT_TRUE(app->popoverShouldClose(popover));

  struct Case {
    const char* name;
    std::function<void()> begin, end;
    std::function<QWidget*()> view;  // what slides in
  };
  const Case cases[] = {
      {"reorder", [&] { content->changeOrder(); }, [&] { content->reorderController()->done(); },
       [&] { return static_cast<QWidget*>(content->reorderController()); }},
      {"edit", [&] { ASSERT_TRUE(content->editSoundtrack()); }, [&] { content->editController()->cancel(); },
       [&] { return static_cast<QWidget*>(content->editController()); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.begin();
    ASSERT_TRUE(content->isEditing());
    EXPECT_FALSE(app->popoverShouldClose(popover));
    // Escape asks the same question and the popover stays.
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(app->soundtrackPopover(), popover);
    // The slide-in has ended (its view fully shown), so that the end is a real one.
    ASSERT_TRUE(apptest::waitUntil([&] {
      QWidget* view = k.view();
      return view && view->isVisible() && platform::ui::AnimationGroup::alpha(view) >= 0.999;
    }));
    k.end();
    ASSERT_TRUE(waitUntilNotEditing(content));
    EXPECT_TRUE(app->popoverShouldClose(popover));
    EXPECT_EQ(popover->findChild<QVSSoundtrackViewController*>()->size(), QVSSoundtrackViewController::kSongViewSize);
  }
  // Now Escape closes and releases it; the next click makes a new one that
  // shows the same soundtrack.
  content->switchToNextSoundtrack();
  ASSERT_TRUE(apptest::waitUntil([] { return !QVSSoundtrackViewController::isAnimatingSoundtrackChange(); }));
  const QVSSoundtrackPtr shown = content->currentSoundtrack();
  QPointer<QWidget> closed(popover);
  QTest::keyClick(popover, Qt::Key_Escape);
  EXPECT_EQ(app->soundtrackPopover(), nullptr);
  ASSERT_TRUE(apptest::waitUntil([&] { return closed.isNull(); })) << "the closed popover was not released";
  QVSSoundtrackViewController* again = openSoundtrackPopover();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->currentSoundtrack(), shown);
}

TEST_F(Popovers, ARestoredOrderLeavesTheProjectUnedited) {
  auto document = makeProject(3, 1.0, tones(3));
  document->updateOriginalDocument();
  app->soundtrackViewEditedSoundtracks(nullptr);
  ASSERT_FALSE(app->isDocumentEdited());
  QVSSoundtrackViewController* content = openSoundtrackPopover();
  ASSERT_TRUE(content);
  struct Case {
    int from, position;
    bool edited;
  };
  const Case cases[] = {{0, 3, true}, {2, 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.from);
    content->changeOrder();
    QVSSoundtrackReorderViewController* table = content->reorderController();
    ASSERT_TRUE(table);
    std::unique_ptr<QMimeData> drag(table->writeRow(k.from));
    ASSERT_TRUE(table->acceptDrop(drag.get(), k.position));
    table->done();
    EXPECT_EQ(app->isDocumentEdited(), k.edited);
    ASSERT_TRUE(waitUntilNotEditing(content));
  }
}

TEST_F(Popovers, AnImportWhileThePopoverIsOpenIsShownInIt) {
  const QStringList songs = tones(2);
  makeProject(3, 1.0, {songs[0]});
  QVSSoundtrackViewController* content = openSoundtrackPopover();
  ASSERT_TRUE(content);
  EXPECT_FALSE(content->nextButton()->isVisibleTo(content));
  EXPECT_TRUE(content->popoverTouchBar()->defaultItemIdentifiers().contains(QVSSoundtrackViewController::kEditItem));
  app->_handleOpenFiles({songs[1]}, false, false, true);
  ASSERT_TRUE(apptest::waitUntil([&] { return !app->_isImporting(); }));
  ASSERT_EQ(QVSCurrentDocument::currentDocument()->soundtracks().size(), 2);
  EXPECT_TRUE(content->nextButton()->isVisibleTo(content));
  EXPECT_TRUE(content->orderButton()->isEnabled());
  EXPECT_TRUE(
      content->popoverTouchBar()->defaultItemIdentifiers().contains(QVSSoundtrackViewController::kScrubberItem));
}

// With looping on, new music joins the list (the loop plays all of it): the
// songs there and their ranges stay, and an edit in progress goes on.
TEST_F(Popovers, AnImportWithLoopingOnKeepsEverySongAndTheEditGoesOn) {
  const QStringList songs = tones(3);
  auto document = makeProject(3, 1.0, {songs[0]});
  document->soundtracks().first()->setSelection({0.5, 1.5, 1});
  document->setShouldLoopSoundtrack(true);
  QVSSoundtrackViewController* content = openSoundtrackPopover();
  ASSERT_TRUE(content);
  ASSERT_TRUE(content->editSoundtrack());
  app->_handleOpenFiles({songs[1], songs[2]}, false, false, true);
  ASSERT_TRUE(apptest::waitUntil([&] { return !app->_isImporting(); }));
  ASSERT_EQ(document->soundtracks().size(), 3);
  EXPECT_EQ(document->soundtracks().first()->originalPath(), songs[0]);
  EXPECT_EQ(document->soundtracks().first()->selection(), (QVSSoundtrackSelection{0.5, 1.5, 1}));
  EXPECT_TRUE(document->shouldLoopSoundtrack());
  EXPECT_TRUE(content->isEditing());
  EXPECT_FALSE(app->popoverShouldClose(app->soundtrackPopover()));
  content->editController()->cancel();
  ASSERT_TRUE(waitUntilNotEditing(content));
  EXPECT_TRUE(content->nextButton()->isVisibleTo(content));
}

// While the popover edits, a press outside it (on Create) neither closes it
// nor reaches what lies under it; once a run has started, the popover's
// commands beep and leave the project alone, as the other commands do.
TEST_F(Popovers, DuringACreationRunThePopoversCommandsBeepAndAPressOutsideAnEditGoesNowhere) {
  useService(scriptedService());
  auto document = makeProject(8, 1.0, tones(2));
  QVSSoundtrackViewController* content = openSoundtrackPopover();
  ASSERT_TRUE(content);
  QWidget* popover = app->soundtrackPopover();
  ASSERT_TRUE(content->editSoundtrack());
  QTest::mouseClick(app->createButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(app->_isCreating());
  EXPECT_TRUE(popover->isVisible());
  EXPECT_TRUE(content->isEditing());
  content->editController()->cancel();
  ASSERT_TRUE(waitUntilNotEditing(content));

  app->createVideo();
  ASSERT_EVENTUALLY(app->_isCreating());  // once the song's length is measured
  const int beeps = platform::beepCountForTesting();
  QTest::mouseClick(content->loopButton(), Qt::LeftButton);
  EXPECT_EQ(platform::beepCountForTesting(), beeps + 1);
  EXPECT_FALSE(document->shouldLoopSoundtrack());
  EXPECT_FALSE(content->loopButton()->isChecked());
  content->deleteCurrentSoundtrack(true);
  app->removeAllSoundtracks();
  EXPECT_FALSE(content->editSoundtrack());
  EXPECT_EQ(platform::beepCountForTesting(), beeps + 4);
  EXPECT_EQ(document->soundtracks().size(), 2);
}

// The main window's "remove all" command: with or without the popover open;
// a beep when there is nothing to remove.
TEST_F(Popovers, RemoveAllSoundtracksEmptiesTheListWithOrWithoutThePopover) {
  for (bool withPopover : {false, true}) {
    SCOPED_TRACE(withPopover);
    auto document = makeProject(3, 1.0, tones(2));
    // As saved: only the removal can mark it edited.
    document->updateOriginalDocument();
    app->updateDocumentEditedFromProject();
    ASSERT_FALSE(app->isDocumentEdited());
    QVSSoundtrackViewController* content = withPopover ? openSoundtrackPopover() : nullptr;
    app->removeAllSoundtracks();
    EXPECT_TRUE(document->soundtracks().isEmpty());
    EXPECT_TRUE(app->isDocumentEdited());
    if (content) {
      ASSERT_TRUE(apptest::waitUntil([] { return !QVSSoundtrackViewController::isAnimatingSoundtrackChange(); }));
      EXPECT_TRUE(content->isShowingNoSoundtrackView());
      app->popoverDidClose(app->soundtrackPopover());
    }
    const int beeps = platform::beepCountForTesting();
    app->removeAllSoundtracks();
    EXPECT_EQ(platform::beepCountForTesting(), beeps + 1);
  }
}

// A press on one of the editor's strip buttons (in the main window) leaves
// the keyboard with the editor: Space plays, Ctrl+Z undoes in the waveform.
TEST_F(Popovers, TheEditorKeepsTheKeyboardWhenItsStripButtonsArePressed) {
  makeProject(3, 1.0, tones(1));
  QVSSoundtrackViewController* content = openSoundtrackPopover();
  ASSERT_TRUE(content);
  ASSERT_TRUE(content->editSoundtrack());
  QVSSoundtrackEditViewController* edit = content->editController();
  ASSERT_TRUE(apptest::waitUntil([&] { return edit->isVisible() && edit->isSaveEnabled(); }));
  QWidget* wave = edit->waveView();
  for (const QString& id : {QVSSoundtrackViewController::kPlayPauseItem, QVSSoundtrackViewController::kZoomInItem,
                            QVSSoundtrackViewController::kClearSelectionItem}) {
    SCOPED_TRACE(id.toStdString());
    auto* button = qobject_cast<QAbstractButton*>(content->popoverTouchBar()->itemForIdentifier(id)->view());
    ASSERT_TRUE(button);
    // The press activates the main window, as the window manager does.
    app->window()->activateWindow();
    ASSERT_TRUE(apptest::waitUntil([&] { return QApplication::activeWindow() == app->window(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(apptest::waitUntil(
        [&] { return QApplication::activeWindow() == wave->window() && QApplication::focusWidget() == wave; }));
  }
}

TEST_F(Popovers, EachPopoverIsReleasedOnItsOwnAndTheWindowOutlivesNeither) {
  makeProject(3, 1.0, tones(1));
  struct Case {
    const char* name;
    bool closeSoundtrackFirst;
    bool destroyWhileShown;
  };
  const Case cases[] = {
      {"soundtrack closes, settings stays", true, false},
      {"settings closes, soundtrack stays", false, false},
      {"window goes with both shown", false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    app->showVideoSettingsPopover(app->settingsButton());
    ASSERT_TRUE(openSoundtrackPopover());
    QPointer<QWidget> soundtrack = app->soundtrackPopover();
    QPointer<QWidget> settings = app->vsettingsPopover();
    if (k.destroyWhileShown) {
      app.reset();
      EXPECT_TRUE(soundtrack.isNull());
      EXPECT_TRUE(settings.isNull());
      app = std::make_unique<TalloryAppDelegate>();
      app->window()->show();
      continue;
    }
    QWidget* closing = k.closeSoundtrackFirst ? soundtrack.data() : settings.data();
    QWidget* staying = k.closeSoundtrackFirst ? settings.data() : soundtrack.data();
    // As the platform does: the report comes while the popover is shown.
    app->popoverDidClose(closing);
    EXPECT_EQ(k.closeSoundtrackFirst ? app->soundtrackPopover() : app->vsettingsPopover(), nullptr);
    EXPECT_EQ(k.closeSoundtrackFirst ? app->vsettingsPopover() : app->soundtrackPopover(), staying);
    EXPECT_TRUE(apptest::waitUntil([&] { return k.closeSoundtrackFirst ? soundtrack.isNull() : settings.isNull(); }));
    ASSERT_FALSE(staying == nullptr);
    EXPECT_TRUE(staying->isVisible());
    app->popoverDidClose(staying);
    EXPECT_TRUE(apptest::waitUntil([&] { return soundtrack.isNull() && settings.isNull(); }));
  }
}

}  // namespace
