// Dialogs and the keyboard: a modal dialog takes the keyboard when it opens,
// and when it goes, the window that had it before (a popover-like tool window
// over the main window, not the dialog's parent) gets it back on the same
// widget, also when that widget shows again only a moment after the dialog
// went (its view was being rebuilt). Dialog buttons get access keys: Alt+D
// answers "Don't Save".
#include "platform/ui/modal_keyboard.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>

#include "tests/platform/ui/ui_test_util.h"

namespace {

TEST(AccessKeys, FirstFreeLetterOfEachTitle) {
  struct Case {
    QStringList titles;
    QStringList expected;
  } cases[] = {
      {{"Save", "Don't Save", "Cancel"}, {"&Save", "&Don't Save", "&Cancel"}},
      {{"Save", "Save As", "Stop"}, {"&Save", "S&ave As", "S&top"}},
      {{"&Open", "Other"}, {"&Open", "O&ther"}},               // a given key is kept and taken
      {{"Fish && Chips", "Fetch"}, {"&Fish && Chips", "F&etch"}},  // "&&" is a character
      {{"...", "OK"}, {"...", "&OK"}},                          // nothing to take
  };
  for (const Case& c : cases) {
    QList<QPushButton*> owned;
    QList<QAbstractButton*> buttons;
    for (const QString& t : c.titles) {
      owned << new QPushButton(t);
      buttons << owned.last();
    }
    platform::ui::assignAccessKeys(buttons);
    QStringList got;
    for (QPushButton* b : owned) got << b->text();
    EXPECT_EQ(got, c.expected);
    qDeleteAll(owned);
  }
}

TEST(ModalKeyboard, TheDialogTakesTheKeyboardAndGivesItBackToTheWindowThatHadIt) {
  platform::ui::installModalKeyboard();
  QWidget main;
  main.setWindowTitle("main");
  main.resize(400, 300);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  // The popover: a tool window over the main window, with the keyboard.
  QWidget tool(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  auto* column = new QVBoxLayout(&tool);
  auto* one = new QPushButton("one", &tool);
  auto* two = new QPushButton("two", &tool);
  column->addWidget(one);
  column->addWidget(two);
  tool.show();
  tool.activateWindow();
  ASSERT_TRUE(uitest::waitFor([&] { return tool.isActiveWindow(); }));
  two->setFocus();

  QMessageBox box(QMessageBox::Warning, "", "Unsaved", QMessageBox::NoButton, &main);
  box.setWindowModality(Qt::WindowModal);
  QPushButton* save = box.addButton("Save", QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton("Don't Save", QMessageBox::DestructiveRole);
  box.addButton("Cancel", QMessageBox::RejectRole);
  box.open();
  ASSERT_TRUE(uitest::waitFor([&] { return box.isActiveWindow(); }));
  EXPECT_EQ(save->text(), "&Save");
  EXPECT_EQ(discard->text(), "&Don't Save");

  QTest::keyClick(&box, Qt::Key_D, Qt::AltModifier);
  ASSERT_TRUE(uitest::waitFor([&] { return !box.isVisible(); }));
  EXPECT_EQ(box.clickedButton(), discard);
  ASSERT_TRUE(uitest::waitFor([&] { return tool.isActiveWindow(); }));
  EXPECT_EQ(QApplication::focusWidget(), two);
}

// The widget that had the keyboard is hidden when the dialog goes: it gets the
// keyboard back when it shows again, later than the window system hands the
// keyboard over, unless the user has moved it meanwhile.
TEST(ModalKeyboard, AWidgetHiddenWhenTheDialogGoesGetsTheKeyboardWhenItShows) {
  platform::ui::installModalKeyboard();
  enum class Then { ShowsLater, UserTabsFirst };
  struct Case {
    const char* name;
    Then then;
    const char* expected;
  } cases[] = {
      {"shown again after a moment", Then::ShowsLater, "two"},
      {"the user pressed Tab before it showed", Then::UserTabsFirst, "three"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget main;
    main.resize(400, 300);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QWidget tool(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    auto* column = new QVBoxLayout(&tool);
    QPushButton* buttons[3];
    for (int i = 0; i < 3; ++i) {
      buttons[i] = new QPushButton(QStringList{"one", "two", "three"}[i], &tool);
      buttons[i]->setObjectName(buttons[i]->text());
      column->addWidget(buttons[i]);
    }
    tool.show();
    tool.activateWindow();
    ASSERT_TRUE(uitest::waitFor([&] { return tool.isActiveWindow(); }));
    buttons[1]->setFocus();

    QMessageBox box(QMessageBox::Question, "", "Choose", QMessageBox::Ok, &main);
    box.setWindowModality(Qt::WindowModal);
    box.open();
    ASSERT_TRUE(uitest::waitFor([&] { return box.isActiveWindow(); }));
    buttons[1]->hide();  // its view is rebuilt while the dialog is up
    QTest::keyClick(&box, Qt::Key_Return);
    ASSERT_TRUE(uitest::waitFor([&] { return !box.isVisible(); }));
    ASSERT_TRUE(uitest::waitFor([&] { return tool.isActiveWindow() && QApplication::focusWidget(); }));
    if (c.then == Then::UserTabsFirst) {
      buttons[0]->setFocus();  // where Tab leads from the stand-in: the last button
      QTest::keyClick(buttons[0], Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), buttons[2]);
    }
    // Later than the window system's own hand-over, which the old code waited
    // for at most.
    QTimer::singleShot(300, buttons[1], [&] { buttons[1]->show(); });
    ASSERT_TRUE(uitest::waitFor([&] {
      return tool.isActiveWindow() && QApplication::focusWidget() &&
             QApplication::focusWidget()->objectName() == c.expected && buttons[1]->isVisible();
    })) << "the keyboard is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    // Nothing moves it afterwards (the last hand-back attempt comes a second
    // after the dialog went, the wait for the widget ends later).
    QTest::qWait(3500);
    EXPECT_EQ(QApplication::focusWidget(), tool.findChild<QWidget*>(c.expected));
  }
}

}  // namespace

namespace {

// The window system's time of input events: monotonic milliseconds, 32 bits.
quint32 eventTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return quint32(quint64(now.tv_sec) * 1000u + quint64(now.tv_nsec) / 1000000u);
}

// Escape with a time: pressed that many milliseconds before now.
bool escapeReaches(QWidget* window, qint64 pressedMsAgo) {
  struct Catcher : QObject {
    bool got = false;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) got = true;
      return false;
    }
  } catcher;
  window->installEventFilter(&catcher);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  press.setTimestamp(pressedMsAgo < 0 ? 0 : ulong(quint32(eventTimeNow() - quint32(pressedMsAgo))));
  QCoreApplication::sendEvent(window, &press);
  window->removeEventFilter(&catcher);
  return catcher.got;
}

}  // namespace

// A key pressed before a window came up (a busy machine handed it on late)
// is not given to that window: the Escape meant for a question does not
// close the window that came up as the question went. Keys pressed after it
// came, and keys from code (no time), are.
TEST(ModalKeyboard, AKeyPressedBeforeAWindowCameUpIsNotHandedToIt) {
  platform::ui::installModalKeyboard();
  struct Case {
    const char* what;
    int waitAfterShowMs;  // before the key reaches the window
    qint64 pressedMsAgo;  // when the key was pressed, from then; -1: no time (from code)
    bool reaches;
  } cases[] = {
      {"pressed 300 ms before the window came", 0, 300, false},
      {"pressed 4 s before", 0, 4000, false},
      {"pressed after the window came", 100, 20, true},
      {"a time of another clock (an hour off)", 0, 3600 * 1000, true},
      {"a key from code, with no time", 0, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget window;
    window.show();  // comes up now
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (c.waitAfterShowMs) QTest::qWait(c.waitAfterShowMs);
    EXPECT_EQ(escapeReaches(&window, c.pressedMsAgo), c.reaches);
  }
}
