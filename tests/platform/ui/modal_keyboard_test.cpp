// Dialogs and the keyboard: a modal dialog takes the keyboard when it opens,
// and when it goes, the window that had it before (a popover-like tool window
// over the main window, not the dialog's parent) gets it back on the same
// widget. Dialog buttons get access keys: Alt+D answers "Don't Save".
#include "platform/ui/modal_keyboard.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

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

}  // namespace
