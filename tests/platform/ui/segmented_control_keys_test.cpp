// A select-one segmented control with the keyboard: Tab stops once, on the
// selected segment; each arrow press selects the next segment and runs the
// action once, whichever segment the focus came from; the ends hold; Home
// and End; right to left swaps Left and Right. Momentary segments are plain
// buttons for Tab.
#include "platform/ui/segmented_control.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "tests/platform/ui/ui_test_util.h"

using platform::ui::SegmentedControl;

namespace {

struct Fixture {
  QWidget window;
  QPushButton* before;
  SegmentedControl* control;
  QPushButton* after;
  QList<int> actions;
  explicit Fixture(int selected, Qt::LayoutDirection direction = Qt::LeftToRight) {
    window.setLayoutDirection(direction);
    auto* column = new QVBoxLayout(&window);
    before = new QPushButton("before", &window);
    control = new SegmentedControl(&window);
    for (const char* s : {"Auto", "2160p", "1080p", "720p", "480p"}) control->addSegment(s);
    control->setSelectedSegment(selected);
    control->setAction([this](SegmentedControl* c) { actions << c->selectedSegment(); });
    after = new QPushButton("after", &window);
    for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(control), static_cast<QWidget*>(after)})
      column->addWidget(w);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(uitest::waitFor([this] { return window.isActiveWindow(); }));
  }
  int focusedSegment() const {
    for (int i = 0; i < control->segmentCount(); ++i)
      if (control->button(i)->hasFocus()) return i;
    return -1;
  }
};

TEST(SegmentedControlKeys, TabStopsOnceOnTheSelectedSegment) {
  Fixture f(3);
  f.before->setFocus();
  QTest::keyClick(f.before, Qt::Key_Tab);
  EXPECT_EQ(f.focusedSegment(), 3);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), f.after);
  QTest::keyClick(f.after, Qt::Key_Backtab);
  EXPECT_EQ(f.focusedSegment(), 3);
  EXPECT_TRUE(f.actions.isEmpty());
}

TEST(SegmentedControlKeys, ArrowsSelectAndRunTheActionOncePerPress) {
  struct Case {
    const char* name;
    Qt::LayoutDirection direction;
    int start;
    QList<Qt::Key> keys;
    QList<int> selected;  // after each key
  } cases[] = {
      {"right", Qt::LeftToRight, 3, {Qt::Key_Right, Qt::Key_Right}, {4, 4}},
      {"left", Qt::LeftToRight, 1, {Qt::Key_Left, Qt::Key_Left}, {0, 0}},
      {"down and up", Qt::LeftToRight, 2, {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}, {3, 2, 1}},
      {"home and end", Qt::LeftToRight, 2, {Qt::Key_End, Qt::Key_Home}, {4, 0}},
      {"right to left", Qt::RightToLeft, 2, {Qt::Key_Left, Qt::Key_Right}, {3, 2}},
  };
  for (const Case& c : cases) {
    Fixture f(c.start, c.direction);
    f.control->button(c.start)->setFocus(Qt::TabFocusReason);
    QList<int> expectedActions;
    for (int i = 0; i < c.keys.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), c.keys[i]);
      EXPECT_EQ(f.control->selectedSegment(), c.selected[i]) << c.name << " key " << i;
      EXPECT_EQ(f.focusedSegment(), c.selected[i]) << c.name << " key " << i;
      const int previous = i == 0 ? c.start : c.selected[i - 1];
      if (c.selected[i] != previous) expectedActions << c.selected[i];
    }
    EXPECT_EQ(f.actions, expectedActions) << c.name;
  }
}

TEST(SegmentedControlKeys, MomentarySegmentsAreButtonsOfTheirOwn) {
  Fixture f(-1);
  f.control->setTracking(SegmentedControl::Tracking::Momentary);
  f.before->setFocus();
  QTest::keyClick(f.before, Qt::Key_Tab);
  EXPECT_EQ(f.focusedSegment(), 0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(f.focusedSegment(), 1);
}

}  // namespace
