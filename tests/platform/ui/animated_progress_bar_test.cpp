// The animated progress bar: one animation in the whole process, the running
// one first set to its own target; doubles kept exactly; bad targets ignored.
#include "platform/ui/animated_progress_bar.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/log/log.h"
#include "tests/platform/ui/ui_test_util.h"

using platform::ui::AnimatedProgressBar;

namespace {

struct TwoCallsCase {
  const char* name;
  bool sameBar;
};

void PrintTo(const TwoCallsCase& c, std::ostream* os) { *os << c.name; }

class AnimatedProgressBarTwoCalls : public ::testing::TestWithParam<TwoCallsCase> {};

// Two calls 0.05 s apart: the first animation ends at its target the moment
// the second call comes, and the second animates from there to its target.
TEST_P(AnimatedProgressBarTwoCalls, FirstEndsAtItsTargetSecondAnimates) {
  AnimatedProgressBar first;
  AnimatedProgressBar otherBar;
  AnimatedProgressBar& second = GetParam().sameBar ? first : otherBar;
  first.setDoubleRange(0.0, 100.0);
  second.setDoubleRange(0.0, 100.0);

  first.animateToDoubleValue(10.0);
  EXPECT_EQ(AnimatedProgressBar::animatingBar(), &first);
  QTest::qWait(50);

  const double secondStart = GetParam().sameBar ? 10.0 : second.doubleValue();
  std::vector<double> seen;
  QObject::connect(&second, &AnimatedProgressBar::doubleValueChanged,
                   [&seen](double v) { seen.push_back(v); });
  second.animateToDoubleValue(20.0);

  EXPECT_EQ(first.doubleValue(), 10.0);
  EXPECT_EQ(AnimatedProgressBar::animatingBar(), &second);
  // The second has only started: it stands at its start, not at its target.
  EXPECT_EQ(second.doubleValue(), secondStart);

  ASSERT_TRUE(uitest::waitFor([&] { return second.doubleValue() == 20.0; }));
  EXPECT_EQ(AnimatedProgressBar::animatingBar(), nullptr);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 20.0);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GE(seen[i], secondStart);
    EXPECT_LE(seen[i], 20.0);
    if (i > 0) {
      EXPECT_GE(seen[i], seen[i - 1]);
    }
  }
  // The first bar was not touched by the second animation.
  EXPECT_EQ(first.doubleValue(), GetParam().sameBar ? 20.0 : 10.0);
}

INSTANTIATE_TEST_SUITE_P(Bars, AnimatedProgressBarTwoCalls,
                         ::testing::Values(TwoCallsCase{"TwoBars", false},
                                           TwoCallsCase{"OneBar", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnimatedProgressBar, EndsExactlyOnAFractionalTargetAndShowsItInFineSteps) {
  AnimatedProgressBar bar;
  bar.setDoubleRange(0.0, 12.0);
  const double target = 3.000000123456789;
  bar.animateToDoubleValue(target);
  ASSERT_TRUE(uitest::waitFor([&] { return AnimatedProgressBar::animatingBar() == nullptr; }));
  EXPECT_EQ(bar.doubleValue(), target);  // exactly, not through an int
  // A quarter of the bar, in the widget's own steps.
  EXPECT_NEAR(double(bar.value()) / bar.maximum(), 0.25, 1e-6);
}

TEST(AnimatedProgressBar, NaNAndInfiniteTargetsAreIgnoredWithALogLine) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    AnimatedProgressBar bar;
    bar.setDoubleRange(0.0, 100.0);
    bar.setDoubleValue(40.0);
    AnimatedProgressBar other;
    other.animateToDoubleValue(30.0);  // a running animation elsewhere
    platform::LogCapture log;
    bar.animateToDoubleValue(bad);
    EXPECT_EQ(bar.doubleValue(), 40.0);
    EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().value(0).startsWith("animateToDoubleValue - "))
        << log.lines().value(0).toStdString();
    // The running animation goes on untouched.
    EXPECT_EQ(AnimatedProgressBar::animatingBar(), &other);
    ASSERT_TRUE(uitest::waitFor([&] { return other.doubleValue() == 30.0; }));
  }
}

TEST(AnimatedProgressBar, ABarDestroyedWhileAnimatingEndsOnlyItsAnimation) {
  AnimatedProgressBar survivor;
  {
    auto doomed = std::make_unique<AnimatedProgressBar>();
    doomed->animateToDoubleValue(50.0);
    ASSERT_EQ(AnimatedProgressBar::animatingBar(), doomed.get());
  }
  EXPECT_EQ(AnimatedProgressBar::animatingBar(), nullptr);
  QTest::qWait(200);  // nothing may touch the dead bar
  survivor.animateToDoubleValue(5.0);
  ASSERT_TRUE(uitest::waitFor([&] { return survivor.doubleValue() == 5.0; }));
}

TEST(AnimatedProgressBar, AnimationDeallocStopsWhereItStands) {
  AnimatedProgressBar bar;
  bar.animateToDoubleValue(80.0);
  AnimatedProgressBar::animationDealloc();
  EXPECT_EQ(AnimatedProgressBar::animatingBar(), nullptr);
  const double stood = bar.doubleValue();
  QTest::qWait(200);  // a while in which the stopped bar may not move
  EXPECT_EQ(bar.doubleValue(), stood);
  EXPECT_LT(stood, 80.0);
}

TEST(AnimatedProgressBar, IndeterminateKeepsTheValueAndDeterminateShowsItAgain) {
  AnimatedProgressBar bar;
  bar.setDoubleRange(0.0, 12.0);
  bar.setDoubleValue(3.0);
  bar.setIndeterminate(true);
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 0);  // Qt's busy bar
  EXPECT_EQ(bar.doubleValue(), 3.0);
  bar.setIndeterminate(false);
  EXPECT_NEAR(double(bar.value()) / bar.maximum(), 0.25, 1e-6);
}

}  // namespace

namespace {

// What a reader reads of the bar: per cent of its range as a number, never
// the fine steps the base bar counts in, never outside 0-100, 0 while busy.
TEST(AnimatedProgressBarReader, TellsPerCentOfItsRangeAsANumber) {
  struct Case {
    const char* what;
    double minimum, maximum, value;
    bool busy;
    double told;
  } cases[] = {
      {"a quarter", 0, 12, 3, false, 25},
      {"nothing done yet", 0, 12, 0, false, 0},
      {"past the end", 0, 10, 20, false, 100},
      {"below the start", 5, 10, 2, false, 0},
      {"a range of nothing", 0, 0, 0, false, 0},
      {"busy", 0, 10, 7, true, 0},
      {"a tiny step", 0, 1000000, 2, false, 0.0002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimatedProgressBar bar;
    bar.setDoubleRange(c.minimum, c.maximum);
    bar.setDoubleValue(c.value);
    bar.setIndeterminate(c.busy);
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(told, nullptr);
    ASSERT_NE(told->valueInterface(), nullptr);
    const QVariant current = told->valueInterface()->currentValue();
    EXPECT_EQ(current.typeId(), QMetaType::Double);
    EXPECT_NEAR(current.toDouble(), c.told, 1e-9);
    EXPECT_EQ(told->valueInterface()->minimumValue().toDouble(), 0.0);
    EXPECT_EQ(told->valueInterface()->maximumValue().toDouble(), 100.0);
    EXPECT_EQ(told->role(), QAccessible::ProgressBar);
  }
}

}  // namespace
