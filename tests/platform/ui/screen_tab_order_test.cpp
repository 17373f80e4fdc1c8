// Tab in screen order: widgets made in a scrambled order are reached row by
// row from the top and, in a row, from the leading edge; disabled, hidden
// and click-only widgets are passed over; Shift+Tab goes back; the end wraps.
#include "platform/ui/screen_tab_order.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "tests/platform/ui/ui_test_util.h"

namespace {

// A window that tabs in screen order, as the popovers and the main window do.
class ScreenOrderWindow : public QWidget {
 protected:
  bool focusNextPrevChild(bool next) override {
    return platform::ui::focusNextInScreenOrder(this, next) || QWidget::focusNextPrevChild(next);
  }
};

QStringList names(const QList<QWidget*>& widgets) {
  QStringList out;
  for (QWidget* w : widgets) out << w->objectName();
  return out;
}

struct Placement {
  const char* name;
  QRect rect;
};

// Made bottom row first, right to left: the focus chain runs against the eye.
const Placement kScrambled[] = {
    {"edit", {250, 120, 80, 30}},   {"order", {10, 124, 80, 24}},   // bottom row, a few pixels apart
    {"remove", {130, 60, 80, 30}},  {"add", {10, 62, 80, 26}},      // middle row
    {"next", {250, 10, 80, 30}},    {"previous", {10, 10, 80, 30}}, // top row
};

TEST(ScreenTabOrder, ReadsRowsFromTheTopAndEachRowFromTheLeadingEdge) {
  for (const bool rtl : {false, true}) {
    ScreenOrderWindow window;
    window.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    window.resize(360, 170);
    for (const Placement& p : kScrambled) {
      auto* b = new QPushButton(p.name, &window);
      b->setObjectName(p.name);
      b->setGeometry(p.rect);
      b->setFocusPolicy(Qt::StrongFocus);
    }
    const QStringList expected = rtl ? QStringList{"next", "previous", "remove", "add", "edit", "order"}
                                     : QStringList{"previous", "next", "add", "remove", "order", "edit"};
    EXPECT_EQ(names(platform::ui::screenTabOrder(&window)), expected);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(uitest::waitFor([&] { return window.isActiveWindow(); }));
    window.findChild<QWidget*>(expected.first())->setFocus();
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, expected + QStringList{expected.first()}) << (rtl ? "right to left" : "left to right");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), expected.last());
  }
}

TEST(ScreenTabOrder, PassesOverWhatTabCannotReach) {
  ScreenOrderWindow window;
  window.resize(360, 170);
  for (const Placement& p : kScrambled) {
    auto* b = new QPushButton(p.name, &window);
    b->setObjectName(p.name);
    b->setGeometry(p.rect);
  }
  window.findChild<QWidget*>("next")->setEnabled(false);
  window.findChild<QWidget*>("add")->hide();
  window.findChild<QWidget*>("remove")->setFocusPolicy(Qt::ClickFocus);
  EXPECT_EQ(names(platform::ui::screenTabOrder(&window)), (QStringList{"previous", "order", "edit"}));
}

}  // namespace
