// Menus and the keyboard: a menu opened with Alt+letter stays open when the
// press of Alt reaches it only afterwards (as a screen reader's bridge hands
// keys on: a copy posted to the window once the reader has seen it, while the
// shortcut opened the menu at once); a press of Alt made once the menu is
// open still closes it. Escape that leaves the menu bar with the keyboard and
// no title (Alt+E, Escape, Alt+P, Escape, Escape) gives it back to the
// control that had it.
#include "platform/ui/menu_keyboard.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include "tests/platform/ui/ui_test_util.h"

namespace {

struct MenuWindow {
  QMainWindow window;
  QListWidget* list = new QListWidget;
  QMenu* edit = nullptr;
  QMenu* photos = nullptr;

  MenuWindow() {
    edit = window.menuBar()->addMenu("&Edit");
    edit->addAction("Delete");
    edit->addAction("Preferences");
    photos = window.menuBar()->addMenu("&Photos");
    photos->addAction("Sort by Date");
    photos->addAction("Sort by Title");
    list->addItems({"one", "two", "three"});
    window.setCentralWidget(list);
    window.resize(400, 300);
    platform::ui::installMenuKeyboard(window.menuBar());
  }
  bool show() {
    window.show();
    window.activateWindow();
    if (!uitest::waitFor([&] { return window.isActiveWindow(); })) return false;
    list->setFocus();
    return QApplication::focusWidget() == list;
  }
  // A key as the window system gives it: through the window (shortcuts
  // first), with the keyboard's modifiers.
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyPress(window.windowHandle(), Qt::Key(key), modifiers);
  }
  void click(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window.windowHandle(), Qt::Key(key), modifiers);
  }
  // A key as a reader's bridge hands it on: a copy, posted to the window.
  void postLate(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool repeat = false) {
    QCoreApplication::postEvent(window.windowHandle(), new QKeyEvent(type, key, modifiers, QString(), repeat));
    QCoreApplication::processEvents();
  }
};

TEST(MenuKeyboard, AMenuOpenedWithAltLetterStaysOpenWhenItsAltPressComesLate) {
  MenuWindow w;
  ASSERT_TRUE(w.show());
  // Alt+E, as it goes with a reader's bridge: the shortcut opens the menu
  // at once; the keys that reach widgets (Alt) are held.
  w.press(Qt::Key_E, Qt::AltModifier);
  ASSERT_TRUE(uitest::waitFor([&] { return w.edit->isVisible(); }));

  // The press of Alt that began Alt+E, handed on now: the menu stays.
  w.postLate(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  // Alt held down: its repeats do not close it either.
  w.postLate(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, true);
  uitest::settle();
  EXPECT_TRUE(w.edit->isVisible()) << "the menu closed on the late press of Alt";
  EXPECT_EQ(QApplication::activePopupWidget(), w.edit);

  // E and Alt come up, then the user presses Alt: the menu closes.
  w.postLate(QEvent::KeyRelease, Qt::Key_E, Qt::AltModifier);
  w.postLate(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
  w.postLate(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  EXPECT_TRUE(uitest::waitFor([&] { return !w.edit->isVisible(); })) << "a press of Alt made in the menu kept it open";
}

TEST(MenuKeyboard, EscapeEscapeHandedOnLateToTheMenuGivesTheKeyboardBack) {
  MenuWindow w;
  ASSERT_TRUE(w.show());
  w.list->setCurrentRow(1);
  w.press(Qt::Key_E, Qt::AltModifier);
  ASSERT_TRUE(uitest::waitFor([&] { return w.edit->isVisible(); }));
  // Escape, Escape pressed while the bridge still held the first: both were
  // taken while the menu was open, so both are posted to the menu's window.
  QWindow* menuWindow = w.edit->windowHandle();
  ASSERT_NE(menuWindow, nullptr);
  QCoreApplication::postEvent(menuWindow, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  QCoreApplication::postEvent(menuWindow, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  EXPECT_TRUE(uitest::waitFor([&] { return QApplication::focusWidget() == w.list; }))
      << "the keyboard is on "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
  EXPECT_FALSE(w.edit->isVisible());
  EXPECT_EQ(w.window.menuBar()->activeAction(), nullptr) << "a title of the bar is still highlighted";
  w.click(Qt::Key_Down);
  EXPECT_EQ(w.list->currentRow(), 2);
}

TEST(MenuKeyboard, EscapeFromTheMenuBarGivesTheKeyboardBackToTheControlThatHadIt) {
  MenuWindow w;
  ASSERT_TRUE(w.show());
  w.list->setCurrentRow(1);
  QWidget* bar = w.window.menuBar();
  // Alt+E, Escape, Alt+P, Escape, Escape: each menu closes, and the bar lets
  // the keyboard go.
  w.click(Qt::Key_E, Qt::AltModifier);
  ASSERT_TRUE(uitest::waitFor([&] { return w.edit->isVisible(); }));
  w.click(Qt::Key_Escape);
  ASSERT_TRUE(uitest::waitFor([&] { return !w.edit->isVisible() && QApplication::focusWidget() == bar; }));
  w.click(Qt::Key_P, Qt::AltModifier);
  ASSERT_TRUE(uitest::waitFor([&] { return w.photos->isVisible(); }));
  w.click(Qt::Key_Escape);
  ASSERT_TRUE(uitest::waitFor([&] { return !w.photos->isVisible(); }));
  w.click(Qt::Key_Escape);
  EXPECT_TRUE(uitest::waitFor([&] { return QApplication::focusWidget() == w.list; }))
      << "the keyboard is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
  EXPECT_EQ(w.list->currentRow(), 1);
  // The arrows work there again.
  w.click(Qt::Key_Down);
  EXPECT_EQ(w.list->currentRow(), 2);
}

}  // namespace

namespace {

// F10 opens the bar's first menu, Shift+F10 the context menu of the control
// that has the keyboard (as the Menu key does), each with its first item
// highlighted; a context menu with no title is named after its control; a
// submenu filled only after it opened highlights its first item then.
TEST(MenuKeyboardKeys, FunctionKeysOpenMenusWithTheirFirstItemHighlighted) {
  MenuWindow w;
  ASSERT_TRUE(w.show());
  w.list->setAccessibleName("Photos");
  QMenu context;
  QAction* disabled = context.addAction("Unavailable");
  disabled->setEnabled(false);
  QAction* sort = context.addAction("Sort");
  w.list->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(w.list, &QWidget::customContextMenuRequested, &context,
                   [&](const QPoint& at) { context.popup(w.list->viewport()->mapToGlobal(at)); });

  w.click(Qt::Key_F10);
  ASSERT_TRUE(uitest::waitFor([&] { return w.edit->isVisible(); })) << "F10 opened no menu";
  EXPECT_TRUE(uitest::waitFor([&] { return w.edit->activeAction() == w.edit->actions().first(); }));
  w.edit->close();
  w.list->setFocus();
  ASSERT_TRUE(uitest::waitFor([&] { return QApplication::focusWidget() == w.list; }));

  w.click(Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(uitest::waitFor([&] { return context.isVisible(); })) << "Shift+F10 opened no context menu";
  EXPECT_TRUE(uitest::waitFor([&] { return context.activeAction() == sort; }))
      << "not the first item the keyboard can act on";
  EXPECT_EQ(context.accessibleName(), "Photos");
  context.close();

  // Filled after it opened: nothing to highlight, then the first item.
  QMenu later;
  later.addAction("Loading…")->setEnabled(false);
  later.popup(w.window.geometry().center());
  ASSERT_TRUE(uitest::waitFor([&] { return later.isVisible(); }));
  later.clear();
  QAction* first = later.addAction("Editor");
  platform::ui::highlightFirstItem(&later);
  EXPECT_EQ(later.activeAction(), first);
  later.close();
}

}  // namespace
