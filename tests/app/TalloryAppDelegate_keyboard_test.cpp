// The main window and its popovers with the keyboard alone, through the real
// controller: a running movie is stopped with Escape, or Tab to Stop and
// Space, through the same confirmation as a click; the settings popover opens
// on the chosen quality and its arrows change it; the window's shortcuts work
// in a popover (and beep in one that is editing); the soundtrack editor's
// Escape cancels and its Save hands the keyboard back to Edit in the popover;
// every control of the window and its popovers shows a focus mark that stands
// out at 3:1 or more.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QPointer>
#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/QVSCreationProgressCancelViewController.h"
#include "app/QVSVideoSettingsViewController.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/accessory_strip.h"
#include "platform/ui/focus_ring.h"
#include "platform/ui/popover.h"
#include "platform/ui/screen_tab_order.h"
#include "platform/ui/segmented_control.h"
#include "soundtrack/QVSAudioWaveView.h"
#include "soundtrack/QVSSoundtrackEditViewController.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/app/app_waits.h"
#include "tests/app/create_support.h"
#include "tests/platform/ui/focus_mark_measure.h"

namespace {

using namespace createtest;

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
    platform::UserDefaults::standard().setValue(QStringLiteral("showNoSoundtrackWarning"), false);
    platform::UserDefaults::standard().setValue(QStringLiteral("showSoundtrackShortWarning"), false);
    app = std::make_unique<TalloryAppDelegate>();
    app->window()->resize(900, 600);
    app->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), apptest::kEventWait));
    app->window()->activateWindow();
    ASSERT_EVENTUALLY(QApplication::activeWindow() == app->window());
  }
  void TearDown() override {
    EXPECT_TRUE(testenv::waitUntil([&] { return !app->_isImportingOrCreating(); }, 120000));
    app.reset();
  }
  // Sends a key to whatever has the keyboard, as the window system does.
  static void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_TRUE(target);
    QTest::keyClick(target, Qt::Key(key), mods);
  }
  // Tabs until `w` has the keyboard; false after a full round without it.
  static bool tabTo(QWidget* w) {
    for (int i = 0; i < 40; ++i) {
      if (QApplication::focusWidget() == w) return true;
      press(Qt::Key_Tab);
    }
    return QApplication::focusWidget() == w;
  }

  std::unique_ptr<TalloryAppDelegate> app;
};

TEST_F(Keyboard, EscapeOrTabToStopAndSpaceAskToStopAMovieAsAClickDoes) {
  useService(scriptedService(), QStringLiteral("video=wait"));
  makeProject(8, 1.0, {makeSoundtrack(8.0)});
  app->_updateWindowTitle();
  for (const bool byTab : {false, true}) {
    SCOPED_TRACE(byTab ? "Tab to Stop, Space" : "Escape");
    app->createVideo();
    ASSERT_EVENTUALLY(app->_isCreating());  // once the song's length is measured
    ASSERT_NE(accessory(*app), nullptr);
    QVSCreationProgressTitlebarAccessoryViewController* progress = accessory(*app);
    app->window()->activateWindow();
    ASSERT_EVENTUALLY(QApplication::activeWindow() == app->window());
    if (byTab) {
      ASSERT_TRUE(tabTo(progress->cancelButton()));
      press(Qt::Key_Space);
    } else {
      press(Qt::Key_Escape);
    }
    // The confirmation: the popover of the stop button, with the keyboard on
    // its button; Escape there only closes it.
    ASSERT_EVENTUALLY(progress->pop() && progress->pop()->isShown());
    auto* confirm = progress->pop()->contentWidget()->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_TRUE(confirm);
    ASSERT_EVENTUALLY(QApplication::focusWidget() == confirm);
    press(Qt::Key_Escape);
    ASSERT_EVENTUALLY(!progress->pop());
    EXPECT_FALSE(progress->cancelled());
    EXPECT_TRUE(app->_isCreating());
    // Again, and this time Space confirms.
    app->window()->activateWindow();
    ASSERT_EVENTUALLY(QApplication::activeWindow() == app->window());
    press(Qt::Key_Escape);
    ASSERT_EVENTUALLY(progress->pop() && progress->pop()->isShown());
    ASSERT_EVENTUALLY(QApplication::focusWidget() ==
                      progress->pop()->contentWidget()->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    press(Qt::Key_Space);
    ASSERT_EVENTUALLY(!app->_isCreating());
  }
}

TEST_F(Keyboard, TheSettingsPopoverOpensOnTheChosenQualityAndArrowsChangeIt) {
  auto doc = makeProject(3, 1.0);
  doc->setQuality(720);
  app->_updateWindowTitle();
  app->settingsButton()->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  ASSERT_EVENTUALLY(app->vsettingsPopover() && app->vsettingsPopover()->isActiveWindow());
  auto* settings = app->vsettingsPopover()->findChild<QVSVideoSettingsViewController*>();
  ASSERT_TRUE(settings);
  platform::ui::SegmentedControl* quality = settings->qualityControl();
  const int chosen = int(QVSVideoSettingsViewController::qualityTags().indexOf(720));
  ASSERT_EVENTUALLY(QApplication::focusWidget() == quality->button(chosen));
  press(Qt::Key_Right);
  EXPECT_EQ(doc->quality(), 480);
  EXPECT_EQ(QApplication::focusWidget(), quality->button(chosen + 1));
  press(Qt::Key_Left);
  press(Qt::Key_Left);
  EXPECT_EQ(doc->quality(), 1080);
  // Escape closes the popover; the keyboard is back in the window.
  press(Qt::Key_Escape);
  ASSERT_EVENTUALLY(!app->vsettingsPopover());
  ASSERT_EVENTUALLY(QApplication::activeWindow() == app->window());
}

TEST_F(Keyboard, TheWindowsShortcutsWorkInAPopoverAndBeepInOneThatIsEditing) {
  makeProject(3, 1.0, {makeSoundtrack(4)});
  app->_updateWindowTitle();
  const auto before = QVSCurrentDocument::currentDocument();
  app->showVideoSettingsPopover(app->settingsButton());
  ASSERT_EVENTUALLY(app->vsettingsPopover() && app->vsettingsPopover()->isActiveWindow());
  // New: the popover closes and New asks about the unsaved project.
  press(Qt::Key_N, Qt::ControlModifier);
  ASSERT_EVENTUALLY(!app->vsettingsPopover());
  ASSERT_EVENTUALLY(!app->openAlertButtonKeys().isEmpty());
  app->answerOpenAlert(1001);  // Don't Save: the project is replaced
  ASSERT_EVENTUALLY(QVSCurrentDocument::currentDocument() != before);

  // A popover that edits refuses: a beep, and the project stays.
  makeProject(3, 1.0, {makeSoundtrack(4)});
  app->_updateWindowTitle();
  app->showSoundtrackPopover(app->soundtrackButton());
  QVSSoundtrackViewController* content = app->soundtrackViewController();
  ASSERT_TRUE(content);
  const QString song = QVSCurrentDocument::currentDocument()->soundtracks().first()->soundtrackURL();
  ASSERT_EVENTUALLY(QVSSoundtrackViewController::cachedInfo(song).loaded);
  ASSERT_TRUE(content->editSoundtrack());
  ASSERT_EVENTUALLY(content->editController() && content->editController()->isVisible() &&
                    QApplication::focusWidget() == content->editController()->waveView());
  const auto editing = QVSCurrentDocument::currentDocument();
  const int beeps = platform::beepCountForTesting();
  press(Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(platform::beepCountForTesting(), beeps + 1);
  EXPECT_EQ(QVSCurrentDocument::currentDocument(), editing);
  EXPECT_TRUE(app->soundtrackPopover() && app->soundtrackPopover()->isVisible());
  content->editController()->cancel();
  ASSERT_EVENTUALLY(!content->isEditing());
}

TEST_F(Keyboard, TheEditorsEscapeCancelsAndSaveGivesTheKeyboardBackToEdit) {
  makeProject(3, 1.0, {makeSoundtrack(12)});
  app->_updateWindowTitle();
  const QVSSoundtrackPtr soundtrack = QVSCurrentDocument::currentDocument()->soundtracks().first();
  app->soundtrackButton()->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  ASSERT_EVENTUALLY(app->soundtrackPopover() && app->soundtrackPopover()->isActiveWindow());
  QVSSoundtrackViewController* content = app->soundtrackViewController();
  ASSERT_TRUE(content);
  ASSERT_EVENTUALLY(content->editButton()->isEnabled());
  ASSERT_TRUE(tabTo(content->editButton()));

  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "Return saves" : "Escape cancels");
    const QVSSoundtrackSelection stored = soundtrack->selection();
    press(Qt::Key_Space);
    ASSERT_EVENTUALLY(content->editController() && content->editController()->isSaveEnabled() &&
                      QApplication::focusWidget() == content->editController()->waveView());
    QVSAudioWaveView* wave = content->editController()->waveView();
    for (int i = 0; i < 20; ++i) press(Qt::Key_Right, Qt::ShiftModifier);
    // The range the presses make: where the markers are headed (Return right
    // away saves it, as it does once they have arrived).
    ASSERT_EVENTUALLY(content->editController()->isSaveEnabled() && !wave->selectionHeadedFor().isNone());
    const QVSSoundtrackSelection made = wave->selectionHeadedFor();
    press(save ? Qt::Key_Return : Qt::Key_Escape);
    ASSERT_EVENTUALLY(!content->isEditing());
    // The popover stays, with the keyboard on Edit.
    ASSERT_EVENTUALLY(QApplication::focusWidget() == content->editButton());
    EXPECT_TRUE(app->soundtrackPopover() && app->soundtrackPopover()->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), app->soundtrackPopover());
    if (save)
      EXPECT_NEAR(soundtrack->selection().end, made.end, 0.05);
    else
      EXPECT_EQ(soundtrack->selection(), stored);
  }
  // Once nothing is being edited, Escape closes the popover.
  press(Qt::Key_Escape);
  ASSERT_EVENTUALLY(!app->soundtrackPopover());
}


// The keyboard follows the window's content: when the grid empties (every
// photo deleted, a new project) it lands on Import Photos…, as at start, not
// nowhere; when photos come it is in the grid, on a photo the grid still holds
// (the one a reader heard); a control of the bottom bar keeps it while photos
// go (an alert's Remove and Save).
TEST_F(Keyboard, TheKeyboardFollowsTheGridAsItEmptiesAndFillsAndStaysOnTheBottomBar) {
  struct Case {
    const char* name;
    std::function<void(TalloryAppDelegate*)> empty;
  } cases[] = {
      {"every photo deleted",
       [](TalloryAppDelegate* d) {
         d->browserView()->selectAll();
         press(Qt::Key_Delete);
       }},
      {"a new project", [](TalloryAppDelegate* d) { d->newProject(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeProject(3, 1.0, {});
    QVSCurrentDocument::currentDocument()->updateOriginalDocument();
    app->activateOrHideInterfaceElements();
    app->updateDocumentEditedFromProject();
    app->browserView()->setFocus(Qt::TabFocusReason);
    ASSERT_EVENTUALLY(QApplication::focusWidget() == app->browserView());
    c.empty(app.get());
    ASSERT_EVENTUALLY(app->numberOfItemsInImageBrowser() == 0);
    ASSERT_EVENTUALLY(app->emptyImportPhotosButton()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), app->emptyImportPhotosButton());

    // Photos come (as an import brings them): the grid has the keyboard, on
    // its first photo, still there after the grid took them in.
    makeProject(3, 1.0, {});
    app->activateOrHideInterfaceElements();
    EXPECT_EQ(QApplication::focusWidget(), app->browserView());
    EXPECT_EQ(app->browserView()->currentIndex().row(), 0);
  }

  // Photos that go while the keyboard is on Soundtrack leave it there.
  app->soundtrackButton()->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), app->soundtrackButton());
  app->imageBrowserRemoveItemsAtIndexes({1});
  app->activateOrHideInterfaceElements();
  EXPECT_EQ(app->numberOfItemsInImageBrowser(), 2);
  EXPECT_EQ(QApplication::focusWidget(), app->soundtrackButton());
}

// Space on Edit: the keyboard goes from Edit to the waveform and nowhere on
// the way (the song's controls fade out meanwhile).
TEST_F(Keyboard, EditHandsTheKeyboardStraightToTheWaveform) {
  makeProject(3, 1.0, {makeSoundtrack(12)});
  app->_updateWindowTitle();
  app->soundtrackButton()->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  ASSERT_EVENTUALLY(app->soundtrackPopover() && app->soundtrackPopover()->isActiveWindow());
  QVSSoundtrackViewController* content = app->soundtrackViewController();
  ASSERT_TRUE(content);
  ASSERT_EVENTUALLY(content->editButton()->isEnabled());
  ASSERT_TRUE(tabTo(content->editButton()));
  QList<QPointer<QWidget>> stops;
  const QMetaObject::Connection watch = QObject::connect(
      qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) { stops << QPointer<QWidget>(now); });
  press(Qt::Key_Space);
  ASSERT_EVENTUALLY(content->editController() && content->editController()->isVisible() &&
                    QApplication::focusWidget() == content->editController()->waveView());
  QObject::disconnect(watch);
  QStringList names;
  for (const QPointer<QWidget>& w : stops) names << (w ? w->objectName() : QStringLiteral("(none)"));
  EXPECT_EQ(names, QStringList{content->editController()->waveView()->objectName()});
  EXPECT_FALSE(content->editButton()->isEnabled());
  content->editController()->cancel();
  ASSERT_EVENTUALLY(!content->isEditing());
}

// Music added with Add Music... of the empty soundtrack popover: the popover
// then shows the song, and the keyboard is on that view's Add Music..., in
// whichever order the music chooser goes and the song arrives.
TEST_F(Keyboard, MusicAddedFromTheEmptyPopoverLeavesTheKeyboardOnAddMusic) {
  for (const bool songFirst : {true, false}) {
    SCOPED_TRACE(songFirst ? "the song arrives while the chooser is up" : "the song arrives after it went");
    const auto document = makeProject(3, 1.0);
    app->projectReplaced();
    app->_updateWindowTitle();
    app->window()->activateWindow();
    ASSERT_EVENTUALLY(QApplication::activeWindow() == app->window());
    app->soundtrackButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_EVENTUALLY(app->soundtrackPopover() && app->soundtrackPopover()->isActiveWindow());
    QVSSoundtrackViewController* content = app->soundtrackViewController();
    ASSERT_TRUE(content && content->isShowingNoSoundtrackView());
    auto* emptyAdd = content->findChild<QPushButton*>(QStringLiteral("noSoundtrackAddButton"));
    auto* songAdd = content->findChild<QPushButton*>(QStringLiteral("addButton"));
    ASSERT_TRUE(emptyAdd && songAdd);
    ASSERT_EVENTUALLY(QApplication::focusWidget() == emptyAdd);

    // The chooser stands in as a modal dialog of the main window.
    QMessageBox chooser(QMessageBox::NoIcon, QString(), QStringLiteral("song"), QMessageBox::Ok, app->window());
    chooser.setWindowModality(Qt::WindowModal);
    chooser.open();
    ASSERT_EVENTUALLY(chooser.isActiveWindow());
    auto addSong = [&] {
      document->soundtracks() << QVSSoundtrack::soundtrackWithURL(makeSoundtrack(6), QVSSoundtrackSelectionNone);
      app->soundtracksChanged();
    };
    if (songFirst) addSong();
    chooser.accept();
    if (!songFirst) {
      ASSERT_EVENTUALLY(app->soundtrackPopover()->isActiveWindow() && QApplication::focusWidget() == emptyAdd);
      addSong();
    }
    ASSERT_EVENTUALLY(!content->isShowingNoSoundtrackView() && app->soundtrackPopover()->isActiveWindow() &&
                      QApplication::focusWidget() == songAdd);
    press(Qt::Key_Escape);
    ASSERT_EVENTUALLY(!app->soundtrackPopover());
  }
}

// Tabs through every control of `window` and measures its mark.
void expectEveryControlMarked(QWidget* window, const char* name) {
  const QList<QWidget*> controls = platform::ui::screenTabOrder(window);
  ASSERT_FALSE(controls.isEmpty()) << name;
  for (QWidget* c : controls) {
    SCOPED_TRACE(std::string(name) + ": " + c->metaObject()->className() + " " + c->objectName().toStdString());
    // Unmarked: the keyboard is elsewhere (a click sets the mark aside).
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(1, 1));
    c->clearFocus();
    ASSERT_EVENTUALLY(platform::ui::focusRingTarget() == nullptr);
    QCoreApplication::processEvents();
    const QImage before = window->grab().toImage();
    // The keyboard in use: Tab, then the control.
    QTest::keyClick(window, Qt::Key_Tab);
    c->setFocus(Qt::TabFocusReason);
    // The mark goes around the control, or around the compound one it is
    // the field of (a spin box).
    ASSERT_EVENTUALLY(platform::ui::focusRingTarget() &&
                      (platform::ui::focusRingTarget() == c || platform::ui::focusRingTarget()->isAncestorOf(c)));
    QWidget* marked = platform::ui::focusRingTarget();
    QCoreApplication::processEvents();
    const QImage after = window->grab().toImage();
    EXPECT_GE(focusmark::markedShare(marked, before, after), 0.9)
        << name << ": " << c->metaObject()->className() << " " << c->objectName().toStdString() << " "
        << (qobject_cast<QAbstractButton*>(c) ? qobject_cast<QAbstractButton*>(c)->text().toStdString() : "");
  }
}

TEST_F(Keyboard, EveryControlOfTheWindowAndItsPopoversShowsAMarkThatStandsOut) {
  // The empty window ("Import Photos...", the bottom bar), then with photos.
  app->_updateWindowTitle();
  expectEveryControlMarked(app->window(), "empty main window");
  makeProject(3, 1.0, {makeSoundtrack(4)});
  app->_updateWindowTitle();
  app->activateOrHideInterfaceElements();
  expectEveryControlMarked(app->window(), "main window");
  app->showVideoSettingsPopover(app->settingsButton());
  ASSERT_EVENTUALLY(app->vsettingsPopover() && app->vsettingsPopover()->isActiveWindow());
  expectEveryControlMarked(app->vsettingsPopover(), "settings popover");
  app->vsettingsPopover()->close();
  app->showSoundtrackPopover(app->soundtrackButton());
  ASSERT_EVENTUALLY(app->soundtrackPopover() && app->soundtrackPopover()->isActiveWindow());
  const QString song = QVSCurrentDocument::currentDocument()->soundtracks().first()->soundtrackURL();
  ASSERT_EVENTUALLY(QVSSoundtrackViewController::cachedInfo(song).loaded);
  ASSERT_EVENTUALLY(app->soundtrackViewController()->editButton()->isEnabled());
  expectEveryControlMarked(app->soundtrackPopover(), "soundtrack popover");
}

}  // namespace
