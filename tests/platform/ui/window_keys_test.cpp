// The keys that close windows: Ctrl+W closes whichever window has the
// keyboard (a dialog as if cancelled), a window's own Ctrl+W shortcut still
// wins, and Escape closes a window set up for it.
#include "platform/ui/window_keys.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include "platform/ui/alert.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace platform::ui;

namespace {

// A window with a line edit that has the keyboard.
struct Window {
  QWidget widget;
  QLineEdit* edit;
  Window() {
    auto* column = new QVBoxLayout(&widget);
    edit = new QLineEdit(&widget);
    column->addWidget(edit);
    widget.resize(300, 120);
    widget.show();
    widget.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
    edit->setFocus();
  }
};

}  // namespace

TEST(WindowKeys, CtrlWClosesTheWindowThatHasTheKeyboard) {
  installCloseWindowKey();
  installCloseWindowKey();  // once is enough; a second call adds nothing
  Window w;
  QTest::keyClick(w.edit, Qt::Key_W, Qt::ControlModifier);
  EXPECT_TRUE(uitest::waitFor([&] { return !w.widget.isVisible(); }));
  EXPECT_TRUE(w.edit->text().isEmpty());
}

TEST(WindowKeys, ADialogClosedWithCtrlWIsCancelled) {
  installCloseWindowKey();
  QDialog dialog;
  auto* edit = new QLineEdit(&dialog);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_W, Qt::ControlModifier);
  EXPECT_TRUE(uitest::waitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(WindowKeys, AnAlertClosedWithCtrlWAnswersItsCancelButton) {
  installCloseWindowKey();
  QWidget main;
  main.show();
  QPointer<Alert> alert = Alert::alertWithStyle(Alert::Style::Warning, "m", "Create Anyway", "Cancel", "Edit", "");
  alert->setCancelButtonIndex(1);
  QString answered;
  alert->beginSheetModalForWindow(&main, [&](const QString& key, int) { answered = key; });
  alert->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(alert.data()));
  QTest::keyClick(alert.data(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_TRUE(uitest::waitFor([&] { return answered == "Cancel"; }));
}

TEST(WindowKeys, AWindowsOwnCtrlWShortcutWins) {
  installCloseWindowKey();
  Window w;
  int own = 0;
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &w.widget);
  QObject::connect(shortcut, &QShortcut::activated, [&] { ++own; });
  QTest::keyClick(w.edit, Qt::Key_W, Qt::ControlModifier);
  QTest::qWait(50);  // a while in which the window's own close may not follow
  EXPECT_EQ(own, 1);
  EXPECT_TRUE(w.widget.isVisible());
}

TEST(WindowKeys, EscapeClosesAWindowSetUpForIt) {
  Window plain;
  Window dialogLike;
  closeOnEscape(&dialogLike.widget);
  dialogLike.widget.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialogLike.widget));
  QTest::keyClick(dialogLike.edit, Qt::Key_Escape);
  EXPECT_FALSE(dialogLike.widget.isVisible());

  plain.widget.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&plain.widget));
  QTest::keyClick(plain.edit, Qt::Key_Escape);
  EXPECT_TRUE(plain.widget.isVisible());
}
