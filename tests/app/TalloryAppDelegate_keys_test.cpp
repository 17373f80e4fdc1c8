// The main window with the keyboard: the keyboard comes back where it was when
// a popover closes, Ctrl+= and "+" do what users expect, every window closes
// with Ctrl+W and the dialogs with Escape, a window shown again is never
// taken away by the report of its earlier close, and the windows are placed
// and laid out to the screen and the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "app/QVSOpenPanel.h"
#include "app/QVSPhotoPreviewWindow.h"
#include "app/QVSPreferencesWindowController.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/image_browser_view.h"
#include "platform/ui/popover.h"
#include "platform/ui/touch_bar.h"
#include "platform/ui/touch_bar_strip.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/app/app_waits.h"
#include "tests/app/create_support.h"
#include "tour/QVSAboutWindow.h"
#include "tour/QVSSplashWindowController.h"

namespace {

using namespace createtest;

// The preferences, the tour and the other windows report their close 0.25 s
// after it; a test past that report waits this long.
constexpr int kPastCloseReport = 1000;

QString stripId(const char* name) { return QStringLiteral("Quorvale.Vimmerly.mainwindow.") + QString::fromLatin1(name); }

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
    platform::UserDefaults::standard().setValue(QStringLiteral("imageBrowserZoomValue"), 0.2);
    app = std::make_unique<TalloryAppDelegate>();
    app->applicationDidFinishLaunching();
    app->window()->resize(960, 640);
    app->window()->show();
    app->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window(), apptest::kEventWait));
  }
  void TearDown() override {
    EXPECT_TRUE(apptest::waitUntil([&] { return !app->_isImportingOrCreating(); }));
    app.reset();
  }
  ImageBrowserViewWithKeyDownDelegate* grid() const {
    return qobject_cast<ImageBrowserViewWithKeyDownDelegate*>(app->browserView());
  }
  void show(int photos, double seconds = 1.0, const QStringList& soundtracks = {}) {
    makeProject(photos, seconds, soundtracks);
    app->activateOrHideInterfaceElements();
    app->updateDocumentEditedFromProject();
  }
  QAction* menuItem(const char* name) const {
    return app->window()->menuBar()->findChild<QAction*>(QString::fromLatin1(name));
  }
  // The window that has the keyboard now.
  static QWidget* active() { return QApplication::activeWindow(); }
  std::unique_ptr<TalloryAppDelegate> app;
};

// A popover closed with Escape gives the keyboard back where it was: to the
// grid after a click on its strip button (Right then moves the selection and
// Space opens the preview, where they used to reach the bottom buttons and
// press Create), to the strip button when the user had tabbed to it.
TEST_F(Keys, AfterThePopoverClosesTheKeyboardIsWhereItWasWhenItOpened) {
  show(8, 1.0, {makeSoundtrack(10.0)});
  grid()->setSelectionIndexes({0});
  for (const char* button : {"settingsButton", "soundtrackButton"}) {
    QPushButton* b = app->window()->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr);
    for (const bool byKeyboard : {true, false}) {
      SCOPED_TRACE(std::string(button) + (byKeyboard ? ", tabbed to and Space" : ", clicked"));
      app->window()->activateWindow();
      ASSERT_TRUE(apptest::waitUntil([&] { return active() == app->window(); }));
      if (byKeyboard) {
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key_Space);
      } else {
        grid()->setFocus();
        QTest::mouseClick(b, Qt::LeftButton);
      }
      ASSERT_TRUE(apptest::waitUntil([&] { return active() && active() != app->window(); }));
      QWidget* inside = QApplication::focusWidget();
      ASSERT_NE(inside, nullptr);
      QTest::keyClick(inside, Qt::Key_Escape);
      ASSERT_TRUE(apptest::waitUntil([&] { return active() == app->window(); }));
      QWidget* expected = byKeyboard ? static_cast<QWidget*>(b) : grid();
      // Past the popover's close report, which used to send it to the grid.
      ASSERT_TRUE(apptest::waitUntil([&] {
        return !app->vsettingsPopover() && !app->soundtrackPopover() && app->window()->focusWidget() == expected;
      })) << "the keyboard is on "
          << (app->window()->focusWidget() ? app->window()->focusWidget()->objectName().toStdString() : "nothing");
      QTest::qWait(kPastCloseReport);
      EXPECT_EQ(app->window()->focusWidget(), expected);
    }
  }
  // The last popover was opened by a click: the keys act on the grid.
  const QVSIndexSet before = grid()->selectionIndexes();
  QTest::keyClick(app->window()->focusWidget(), Qt::Key_Right);
  QTest::keyClick(app->window()->focusWidget(), Qt::Key_Space);
  QTest::qWait(kPastAlertFollowUp);  // nothing may follow: no alert, no run
  EXPECT_FALSE(app->_isCreating());
  EXPECT_EQ(openAlert(*app), nullptr);
  EXPECT_EQ(grid()->selectionIndexes(), (QVSIndexSet{before.first() + 1}));
  EXPECT_TRUE(grid()->isQuickLookPanelVisible()) << "Space should have opened the preview";
  grid()->toggleQuickLookPanel();
}

TEST_F(Keys, CtrlEqualsZoomsInLikeCtrlPlus) {
  show(4);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    double from, to;
  };
  for (const Case& c : {Case{Qt::Key_Equal, Qt::ControlModifier, 0.2, 0.3},
                        Case{Qt::Key_Plus, Qt::ControlModifier, 0.4, 0.5},
                        Case{Qt::Key_Minus, Qt::ControlModifier, 0.5, 0.4}}) {
    SCOPED_TRACE(c.to);
    app->setGridZoomValue(c.from);
    QTest::keyClick(grid(), c.key, c.modifiers);
    EXPECT_NEAR(app->gridZoomValue(), c.to, 1e-6);
    EXPECT_NEAR(platform::UserDefaults::standard().value("imageBrowserZoomValue").toDouble(), c.to, 1e-6);
  }
}

// "+" picks photos, as the tour says; from the grid and from the empty window.
TEST_F(Keys, PlusOpensTheImportPanel) {
  for (const int photos : {0, 3}) {
    // (Shift++ of a real keyboard is matched by the desktop's key map; the
    // journey under Xvfb presses it.)
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
      SCOPED_TRACE(testing::Message() << photos << " photos, modifiers " << int(modifiers));
      show(photos);
      app->window()->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(app->window(), apptest::kEventWait));
      QWidget* target = app->window()->focusWidget() ? app->window()->focusWidget() : app->window();
      QTest::keyClick(target, Qt::Key_Plus, modifiers);
      QPointer<QVSOpenPanel> panel;
      ASSERT_TRUE(apptest::waitUntil([&] {
        panel = app->window()->findChild<QVSOpenPanel*>("importPanel");
        return panel && panel->isVisible();
      }));
      panel->reject();
      ASSERT_TRUE(apptest::waitUntil([&] { return !panel; }));
    }
  }
}

// "Remove All Soundtracks" from the menu, with the popover closed or open.
TEST_F(Keys, RemoveAllSoundtracksHasAMenuItem) {
  QAction* item = menuItem("removeAllSoundtracksMenuItem");
  ASSERT_NE(item, nullptr);
  QMenu* edit = app->window()->menuBar()->findChild<QMenu*>("editMenu");
  ASSERT_NE(edit, nullptr);
  for (const bool popoverOpen : {false, true}) {
    SCOPED_TRACE(popoverOpen ? "popover open" : "popover closed");
    show(4);
    emit edit->aboutToShow();
    EXPECT_FALSE(item->isEnabled()) << "nothing to remove";
    const QString a = makeSoundtrack(3.0), b = makeSoundtrack(4.0);
    auto doc = makeProject(4, 1.0, {a, b});
    doc->updateOriginalDocument();
    app->activateOrHideInterfaceElements();
    app->updateDocumentEditedFromProject();
    if (popoverOpen) {
      app->showSoundtrackPopover(app->soundtrackButton());
      ASSERT_NE(app->soundtrackViewController(), nullptr);
    }
    emit edit->aboutToShow();
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(doc->soundtracks().isEmpty());
    EXPECT_TRUE(app->isDocumentEdited());
    if (popoverOpen) {
      EXPECT_TRUE(apptest::waitUntil([&] { return app->soundtrackViewController()->isShowingNoSoundtrackView(); }));
      app->soundtrackButton()->click();  // still usable
    }
  }
}

// Escape closes the dialog-like windows, Ctrl+W every window.
TEST_F(Keys, EscapeClosesTheDialogsAndCtrlWEveryWindow) {
  show(3);
  struct Case {
    const char* name;
    std::function<QWidget*()> open;
    bool escape;
  };
  const Case cases[] = {
      {"preferences", [&] { app->showPreferences(); return app->prefsCtr()->window(); }, true},
      {"about", [&] { app->showAboutWindow(); return QVSAboutWindow::sharedWindow()->window(); }, true},
      {"tour", [&] { app->showQuickHelp(); return app->splashCtr()->window(); }, true},
      {"preview", [&] { grid()->setSelectionIndexes({0}); grid()->toggleQuickLookPanel();
                        return static_cast<QWidget*>(app->window()->findChild<QVSPhotoPreviewWindow*>()); }, true},
  };
  for (const Case& c : cases) {
    for (const bool byEscape : {true, false}) {
      if (byEscape && !c.escape) continue;
      SCOPED_TRACE(testing::Message() << c.name << (byEscape ? " Escape" : " Ctrl+W"));
      QPointer<QWidget> w = c.open();
      ASSERT_TRUE(w);
      w->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(w.data(), apptest::kEventWait));
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w.data();
      if (byEscape)
        QTest::keyClick(target, Qt::Key_Escape);
      else
        QTest::keyClick(target, Qt::Key_W, Qt::ControlModifier);
      EXPECT_TRUE(apptest::waitUntil([&] { return !w || !w->isVisible(); }));
      EXPECT_TRUE(app->window()->isVisible()) << "the main window closed too";
      QTest::qWait(kPastCloseReport);
    }
  }
}

// A window reopened within the delay of its close report stays: the late
// report takes nothing away.
TEST_F(Keys, AWindowReopenedQuicklyIsNotTakenAwayByItsCloseReport) {
  struct Case {
    const char* name;
    std::function<QWidget*()> open;
    std::function<QObject*()> held;
  };
  const Case cases[] = {
      {"preferences", [&] { app->showPreferences(); return app->prefsCtr()->window(); },
       [&] { return static_cast<QObject*>(app->prefsCtr()); }},
      {"tour", [&] { app->showQuickHelp(); return app->splashCtr()->window(); },
       [&] { return static_cast<QObject*>(app->splashCtr()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QPointer<QWidget> first = c.open();
    QPointer<QObject> controller = c.held();
    first->close();
    // The close's own events, within the delay of its report (no timer runs here).
    QCoreApplication::sendPostedEvents();
    QPointer<QWidget> again = c.open();
    EXPECT_EQ(again.data(), first.data());
    QTest::qWait(kPastCloseReport);
    ASSERT_TRUE(controller) << "the controller of a window on screen was deleted";
    EXPECT_EQ(c.held(), controller.data());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isVisible());
    // A plain close still ends it.
    again->close();
    EXPECT_TRUE(apptest::waitUntil([&] { return !controller; }));
    EXPECT_EQ(c.held(), nullptr);
  }
}

// The tour belongs to the main window: the window manager keeps it in front,
// also when the main window is raised after it (files given at a first launch).
TEST_F(Keys, TheTourStandsInFrontOfTheMainWindow) {
  app->showQuickHelp();
  QWidget* tour = app->splashCtr()->window();
  ASSERT_NE(tour->windowHandle(), nullptr);
  EXPECT_EQ(tour->windowHandle()->transientParent(), app->window()->windowHandle());
}

// One command, one name: the menu, the grid's menu and the strip say the same.
TEST_F(Keys, EachCommandHasOneName) {
  show(3);
  auto plain = [](QString t) {
    t.remove(QLatin1Char('&'));
    if (t.endsWith(QStringLiteral("…"))) t.chop(1);
    return t;
  };
  QMenu* gridMenu = grid()->findChild<QMenu*>("gridContextMenu");
  ASSERT_NE(gridMenu, nullptr);
  platform::ui::TouchBar* bar = app->touchBarStrip()->touchBar();
  ASSERT_NE(bar, nullptr);
  auto stripText = [&](const char* popover, const char* name) {
    auto* item = qobject_cast<platform::ui::PopoverTouchBarItem*>(bar->itemForIdentifier(stripId(popover)));
    if (!item || !item->popoverTouchBar()) return QString();
    platform::ui::TouchBarItem* child = item->popoverTouchBar()->itemForIdentifier(stripId(name));
    auto* button = child ? qobject_cast<QAbstractButton*>(child->view()) : nullptr;
    return button ? button->text() : QString();
  };
  struct Case {
    const char* menu;
    const char* grid;
    const char* popover;
    const char* strip;
  };
  for (const Case& c : {Case{"sortMenuItem", "gridSortByDate", "sortpop", "sortpop.date"},
                        Case{"sortTitleMenuItem", "gridSortByTitle", "sortpop", "sortpop.title"},
                        Case{"sortColorMenuItem", "gridSortByColor", "sortpop", "sortpop.color"},
                        Case{"sortRandomlyMenuItem", "gridSortRandomly", "sortpop", "sortpop.random"},
                        Case{"showSmallestMenuItem", "gridShowSmallest", "showphotos", "showphotos.smallest"},
                        Case{"showPortraitsMenuItem", "gridShowPortraits", "showphotos", "showphotos.portrait"},
                        Case{"showLandscapesMenuItem", "gridShowLandscapes", "showphotos", "showphotos.landscape"}}) {
    SCOPED_TRACE(c.menu);
    QAction* m = menuItem(c.menu);
    QAction* g = gridMenu->findChild<QAction*>(QString::fromLatin1(c.grid));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(plain(m->text()), plain(g->text()));
    EXPECT_EQ(plain(m->text()), plain(stripText(c.popover, c.strip)));
    EXPECT_FALSE(plain(m->text()).contains(QStringLiteral("Colour")));
  }
  auto* create = qobject_cast<QAbstractButton*>(bar->itemForIdentifier(stripId("create"))->view());
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(plain(create->text()), plain(platform::localizedString("CreateButton")));
}

// The strip's Create is enabled exactly while the window's Create is.
TEST_F(Keys, TheStripsCreateFollowsTheWindowsCreate) {
  platform::ui::TouchBar* bar = app->touchBarStrip()->touchBar();
  auto* create = qobject_cast<QAbstractButton*>(bar->itemForIdentifier(stripId("create"))->view());
  ASSERT_NE(create, nullptr);
  for (const int photos : {0, 3, 0}) {
    show(photos);
    EXPECT_EQ(app->createButton()->isEnabled(), photos > 0);
    EXPECT_EQ(create->isEnabled(), app->createButton()->isEnabled());
  }
}

// Escape closes the strip's open group.
TEST_F(Keys, EscapeClosesTheStripsGroup) {
  show(3);
  auto* sort = qobject_cast<QAbstractButton*>(app->touchBarStrip()->controlForIdentifier(stripId("sortpop")));
  ASSERT_NE(sort, nullptr);
  sort->click();
  ASSERT_TRUE(app->touchBarStrip()->shownIdentifiers().contains(stripId("sortpop.date")));
  QTest::keyClick(grid(), Qt::Key_Escape);
  EXPECT_TRUE(app->touchBarStrip()->shownIdentifiers().contains(stripId("sortpop")));
  EXPECT_FALSE(app->touchBarStrip()->shownIdentifiers().contains(stripId("sortpop.date")));
}

// The preview opens beside the main window when the screen has room, else
// above the strip: never over the strip.
TEST(PreviewPlacement, BesideTheWindowOrAboveTheStripNeverOverIt) {
  const QRect screen(0, 0, 1920, 1080);
  struct Case {
    const char* name;
    QRect main;
    bool beside;
  };
  for (const Case& c : {Case{"room on the right", QRect(0, 100, 960, 640), true},
                        Case{"room on the left", QRect(900, 100, 960, 640), true},
                        Case{"no room: above the strip", QRect(300, 100, 1300, 900), false},
                        Case{"small screen corner", QRect(0, 0, 1920, 1080), false}}) {
    SCOPED_TRACE(c.name);
    const QRect strip(c.main.left(), c.main.bottom() - 40, c.main.width(), 40);
    const QMargins decoration(2, 24, 2, 2);
    const QRect p = QVSPhotoPreviewWindow::placementBeside(c.main, strip, screen, decoration);
    const QRect frame(p.topLeft(), QSize(p.width() + 4, p.height() + 26));
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_FALSE(frame.intersects(strip));
    EXPECT_GE(p.width(), 320);
    EXPECT_GE(p.height(), 240);
    EXPECT_EQ(!frame.intersects(c.main), c.beside);
  }
}

// The real window: Space opens it away from the strip.
TEST_F(Keys, ThePreviewWindowLeavesTheStripInSight) {
  show(3);
  const QRect screen = app->window()->screen()->availableGeometry();
  app->window()->resize(screen.width() * 3 / 4, screen.height() * 3 / 4);
  app->window()->move(screen.topLeft());
  grid()->setSelectionIndexes({0});
  grid()->setFocus();
  QTest::keyClick(grid(), Qt::Key_Space);
  auto* preview = app->window()->findChild<QVSPhotoPreviewWindow*>();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(apptest::waitUntil([&] { return preview->isVisible(); }));
  platform::ui::TouchBarStrip* strip = app->touchBarStrip();
  const QRect stripRect(strip->mapToGlobal(QPoint(0, 0)), strip->size());
  EXPECT_FALSE(preview->frameGeometry().intersects(stripRect));
  EXPECT_TRUE(screen.contains(preview->frameGeometry()))
      << "screen " << screen.width() << "x" << screen.height() << " preview " << preview->frameGeometry().x() << ","
      << preview->frameGeometry().y() << " " << preview->frameGeometry().width() << "x"
      << preview->frameGeometry().height() << " strip y " << stripRect.y();
  preview->close();
}

// The grid is laid out to the window's width: cells share the width, at zoom
// 1.0 too (two columns, not one in half the window).
TEST_F(Keys, TheGridFillsTheWindowsWidth) {
  show(30);
  for (const int width : {960, 1280}) {
    for (const double zoom : {0.2, 0.5, 1.0}) {
      SCOPED_TRACE(testing::Message() << width << " zoom " << zoom);
      app->window()->resize(width, 640);
      app->setGridZoomValue(zoom);
      ASSERT_TRUE(apptest::waitUntil([&] { return grid()->width() >= width - 2; }));
      grid()->layoutItemsNow();
      const int viewport = grid()->viewport()->width();
      const int side = grid()->cellSide();
      const int columns = viewport / side;
      EXPECT_GE(columns, zoom == 1.0 ? 2 : 1);
      const int band = viewport - columns * side;
      EXPECT_LE(band, 16 + columns) << "an empty band of " << band << " px at the right";
      // The last cell of the first row ends near the right edge.
      EXPECT_GE(grid()->itemFrameAtIndex(columns - 1).right(), viewport - 18 - columns);
      EXPECT_GT(grid()->itemFrameAtIndex(columns).top(), grid()->itemFrameAtIndex(0).top()) << "one column more";
    }
  }
}

}  // namespace
