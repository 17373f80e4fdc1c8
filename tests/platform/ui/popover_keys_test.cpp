// The keyboard in a popover: the window's shortcuts (menu items and window
// shortcuts with Ctrl, Alt or function keys) work while the popover has the
// keyboard; the popover closes first, as for a click on the window, and a
// popover that refuses to close beeps and runs nothing. Plain keys stay with
// the popover. Tab goes through the content in screen order. A press inside
// a modal dialog opened meanwhile leaves the popover open.
#include "platform/ui/popover.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include "platform/runloop/run_loop.h"
#include "tests/platform/ui/ui_test_util.h"

using platform::ui::Popover;

namespace {

struct Veto : platform::ui::PopoverDelegate {
  bool allow = true;
  bool popoverShouldClose(Popover*) override { return allow; }
};

class PopoverKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QMainWindow>();
    QMenu* file = window->menuBar()->addMenu("File");
    newItem = file->addAction("New");
    newItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QObject::connect(newItem, &QAction::triggered, [this] { ++news; });
    deleteItem = file->addAction("Delete");
    deleteItem->setShortcut(QKeySequence(Qt::Key_Backspace));
    QObject::connect(deleteItem, &QAction::triggered, [this] { ++deletes; });
    auto* create = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), window.get());
    QObject::connect(create, &QShortcut::activated, [this] { ++creates; });
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    anchor = new QPushButton("Settings", central);
    column->addStretch();
    column->addWidget(anchor);
    window->setCentralWidget(central);
    window->setGeometry(100, 300, 500, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    popover = new Popover(window.get());
    auto* content = new QWidget;
    // Made right to left and bottom up: Tab must still read the screen.
    second = new QPushButton("Order...", content);
    second->setGeometry(120, 50, 90, 28);
    first = new QPushButton("Edit", content);
    first->setGeometry(10, 52, 90, 26);
    top = new QPushButton("Loop", content);
    top->setGeometry(10, 8, 90, 26);
    for (QPushButton* b : {second, first, top}) b->setFocusPolicy(Qt::StrongFocus);
    popover->setContentWidget(content);
    popover->setContentSize(QSize(230, 90));
    popover->setBehavior(Popover::Behavior::Transient);
    popover->setDelegate(&veto);
  }
  void show() {
    popover->showRelativeTo(QRect(), anchor, Popover::Edge::Top);
    ASSERT_TRUE(uitest::waitFor([this] { return popover->window()->isActiveWindow(); }));
  }

  Veto veto;
  std::unique_ptr<QMainWindow> window;
  QAction* newItem = nullptr;
  QAction* deleteItem = nullptr;
  QPushButton* anchor = nullptr;
  Popover* popover = nullptr;
  QPushButton *first = nullptr, *second = nullptr, *top = nullptr;
  int news = 0, deletes = 0, creates = 0;
};

TEST_F(PopoverKeys, TheWindowsShortcutsWorkAndClosePopoverFirst) {
  show();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(news, 1);
  EXPECT_FALSE(popover->isShown());

  show();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(creates, 1);
  EXPECT_FALSE(popover->isShown());
}

TEST_F(PopoverKeys, APopoverThatRefusesToCloseBeepsAndRunsNothing) {
  show();
  veto.allow = false;
  const int beeps = platform::beepCountForTesting();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(news, 0);
  EXPECT_TRUE(popover->isShown());
  EXPECT_EQ(platform::beepCountForTesting(), beeps + 1);
  veto.allow = true;
}

TEST_F(PopoverKeys, PlainKeysStayWithThePopover) {
  show();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  EXPECT_EQ(deletes, 0);
  EXPECT_TRUE(popover->isShown());
}

TEST_F(PopoverKeys, TabFollowsTheScreen) {
  show();
  EXPECT_EQ(QApplication::focusWidget(), top);  // the first in screen order
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), first);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), second);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), top);
}

TEST_F(PopoverKeys, APressInADialogOpenedFromThePopoverLeavesItOpen) {
  show();
  QDialog dialog(window.get());
  dialog.setWindowModality(Qt::WindowModal);
  auto* ok = new QPushButton("OK", &dialog);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  dialog.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(popover->isShown());
}

}  // namespace
