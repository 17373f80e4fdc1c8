// Timing curves, animation groups bound to a context, delayed steps, and
// snapshots.
#include "platform/ui/animation_group.h"

#include <gtest/gtest.h>

#include <QEasingCurve>
#include <QPainter>
#include <QWidget>
#include <memory>

#include "platform/ui/snapshot_view.h"
#include "platform/ui/timing_function.h"
#include "tests/platform/ui/ui_test_util.h"

using platform::ui::AnimationGroup;
using platform::ui::SnapshotView;
using platform::ui::TimingFunction;

namespace {

// Each case pairs a named curve with the control points it must report; the curve's end points are
// fixed at (0,0) and (1,1), so only the two inner points vary.
struct CurveCase {
  const char* name;
  TimingFunction curve;
  double x1, y1, x2, y2;
};
void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }
class TimingCurves : public ::testing::TestWithParam<CurveCase> {};

// The point of the cubic Bezier at parameter s, straight from its definition.
QPointF bezierPoint(const CurveCase& c, double s) {
  // Cubic Bezier with P0 at the origin (its term drops out) and P3 at (1,1) (its term is s³). For
  // Linear (0,0,1,1) at s = 0.5: x = 3·0.5·0.25·1 + 0.125 = 0.5, and y likewise 0.5.
  const double u = 1 - s;
  return {3 * u * u * s * c.x1 + 3 * u * s * s * c.x2 + s * s * s,
          3 * u * u * s * c.y1 + 3 * u * s * s * c.y2 + s * s * s};
}

TEST_P(TimingCurves, FollowTheirBezierAndAgreeWithQtsCurve) {
  const CurveCase& c = GetParam();
  EXPECT_EQ(c.curve.x1(), c.x1);
  EXPECT_EQ(c.curve.y1(), c.y1);
  EXPECT_EQ(c.curve.x2(), c.x2);
  EXPECT_EQ(c.curve.y2(), c.y2);
  EXPECT_EQ(c.curve.valueAt(0.0), 0.0);
  EXPECT_EQ(c.curve.valueAt(1.0), 1.0);
  // valueAt takes progress x, not the parameter s, so the test picks s, computes the point and
  // checks that valueAt(x) returns its y. The curve must match to 1e-6, while Qt's easing curve is
  // allowed 2e-3.
  const QEasingCurve qt = c.curve.easingCurve();
  for (double s = 0.05; s < 1.0; s += 0.05) {
    const QPointF p = bezierPoint(c, s);
    EXPECT_NEAR(c.curve.valueAt(p.x()), p.y(), 1e-6) << "s=" << s;
    EXPECT_NEAR(qt.valueForProgress(p.x()), p.y(), 2e-3) << "s=" << s;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Named, TimingCurves,
    ::testing::Values(CurveCase{"EaseIn", TimingFunction::easeIn(), 0.42, 0, 1, 1},
                      CurveCase{"EaseOut", TimingFunction::easeOut(), 0, 0, 0.58, 1},
                      CurveCase{"EaseInEaseOut", TimingFunction::easeInEaseOut(), 0.42, 0, 0.58, 1},
                      CurveCase{"Default", TimingFunction::defaultTiming(), 0.25, 0.1, 0.25, 1},
                      CurveCase{"Linear", TimingFunction::linear(), 0, 0, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimingFunction, EaseOutLeadsAndEaseInLagsAtTheMiddle) {
  EXPECT_GT(TimingFunction::easeOut().valueAt(0.5), 0.5);
  EXPECT_LT(TimingFunction::easeIn().valueAt(0.5), 0.5);
  // Its control points mirror each other (0.42 and 1 − 0.58, 0 and 1 − 1), so the curve is
  // symmetric about the middle and maps 0.5 to 0.5.
  EXPECT_NEAR(TimingFunction::easeInEaseOut().valueAt(0.5), 0.5, 1e-9);
}

TEST(AnimationGroup, AnimatesEveryTargetAndCompletesOnce) {
  QWidget host;
  auto* a = new QWidget(&host);
  auto* b = new QWidget(&host);
  a->setGeometry(0, 0, 10, 10);
  host.show();
  int completions = 0;
  int value = 0;
  // The setup callback fills the group with one property animation, one opacity animation and one
  // value callback; the duration is in seconds.
  AnimationGroup::run(&host, 0.1, TimingFunction::easeOut(),
                      [&](AnimationGroup& g) {
                        g.animate(a, "geometry", QRect(50, 20, 30, 40));
                        g.animateAlpha(b, 0.0);
                        g.animateValue(&host, 0, 100, [&](const QVariant& v) { value = v.toInt(); });
                      },
                      [&] { ++completions; });
  ASSERT_TRUE(uitest::waitFor([&] { return completions > 0; }));
  // Settling after the first completion gives a second completion the chance to arrive, so the
  // count of exactly one means something.
  uitest::settle();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(a->geometry(), QRect(50, 20, 30, 40));
  EXPECT_EQ(AnimationGroup::alpha(b), 0.0);
  EXPECT_EQ(value, 100);
}

TEST(AnimationGroup, AnEmptyGroupCompletesOnTheNextTurn) {
  QObject context;
  int completions = 0;
  // An empty setup gives a group with nothing to run, yet the completion is still deferred to the
  // event loop.
  AnimationGroup::run(&context, 0.25, TimingFunction::defaultTiming(), {}, [&] { ++completions; });
  EXPECT_EQ(completions, 0);  // never synchronously
  ASSERT_TRUE(uitest::waitFor([&] { return completions == 1; }));
}

TEST(AnimationGroup, TheContextsDeathDropsTheCompletion) {
  auto context = std::make_unique<QWidget>();
  auto* target = new QWidget(context.get());
  int completions = 0;
  // The QPointer lets the test see that the group is destroyed along with its context.
  QPointer<AnimationGroup> group =
      AnimationGroup::run(context.get(), 0.2, TimingFunction::linear(),
                          [&](AnimationGroup& g) { g.animate(target, "pos", QPoint(100, 100)); },
                          [&] { ++completions; });
  // The target is a child of the context, so both are gone before any animation frame has run.
  context.reset();  // also deletes the target
  QTest::qWait(300);  // past the 0.2 s the group would have run: no completion may come
  uitest::settle();
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(group.isNull());
}

TEST(AnimationGroup, ATargetThatDiesDropsOnlyItsOwnAnimation) {
  QWidget host;
  auto* doomed = new QWidget(&host);
  auto* kept = new QWidget(&host);
  int completions = 0;
  AnimationGroup::run(&host, 0.15, TimingFunction::linear(),
                      [&](AnimationGroup& g) {
                        g.animate(doomed, "pos", QPoint(40, 40));
                        // This callback holds a raw pointer to doomed; the test relies on the
                        // group dropping it when doomed dies, or a later frame would move a freed
                        // widget.
                        g.animateValue(doomed, 0, 10, [doomed](const QVariant& v) { doomed->move(v.toInt(), 0); });
                        g.animate(kept, "pos", QPoint(30, 30));
                      },
                      [&] { ++completions; });
  // Deleted before any frame, yet the group still completes once, driven only by kept's animation.
  delete doomed;
  ASSERT_TRUE(uitest::waitFor([&] { return completions == 1; }));
  EXPECT_EQ(kept->pos(), QPoint(30, 30));
}

TEST(AnimationGroup, RunAfterIsDroppedWhenItsContextDies) {
  int ran = 0;
  auto dying = std::make_unique<QObject>();
  QObject living;
  // Weights 1 and 10 make the sum tell which calls ran: 10 means only the living context's, 11
  // would mean the dead one's came too.
  AnimationGroup::runAfter(dying.get(), 0.05, [&] { ran += 1; });
  AnimationGroup::runAfter(&living, 0.05, [&] { ran += 10; });
  dying.reset();
  ASSERT_TRUE(uitest::waitFor([&] { return ran >= 10; }));
  QTest::qWait(60);  // a while in which the dead object's call may not come
  EXPECT_EQ(ran, 10);
}

TEST(AnimationGroup, SetAlphaOneRemovesTheEffect) {
  QWidget w;
  AnimationGroup::setAlpha(&w, 0.25);
  EXPECT_EQ(AnimationGroup::alpha(&w), 0.25);
  // At full opacity the effect is removed, not left in place at 1.0, and alpha still reads 1.0
  // without one.
  AnimationGroup::setAlpha(&w, 1.0);
  EXPECT_EQ(w.graphicsEffect(), nullptr);
  EXPECT_EQ(AnimationGroup::alpha(&w), 1.0);
}

// Left half red, right half blue; width() − width()/2 covers odd widths so no column stays
// unpainted.
class Painted : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(0, 0, width() / 2, height(), Qt::red);
    p.fillRect(width() / 2, 0, width() - width() / 2, height(), Qt::blue);
  }
};

TEST(SnapshotView, GrabsAWidgetAndShowsItScaledToFill) {
  Painted source;
  source.resize(100, 50);
  const QPixmap shot = SnapshotView::snapshot(&source);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.deviceIndependentSize().toSize(), QSize(100, 50));

  SnapshotView view(shot);
  // Stretching 100x50 to 300x60 moves the colour boundary from x = 50 to x = 150, so x = 140 is
  // red and x = 160 blue; y = 55 lies inside only because the height stretched too.
  view.resize(300, 60);  // a different aspect: both axes stretch
  const QImage shown = view.grab().toImage();
  EXPECT_EQ(shown.pixelColor(10, 30), QColor(Qt::red));
  EXPECT_EQ(shown.pixelColor(140, 5), QColor(Qt::red));
  EXPECT_EQ(shown.pixelColor(160, 55), QColor(Qt::blue));
  EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));

  // A null widget and a zero-sized widget both give a null pixmap rather than an empty image.
  EXPECT_TRUE(SnapshotView::snapshot(nullptr).isNull());
  QWidget empty;
  empty.resize(0, 0);
  EXPECT_TRUE(SnapshotView::snapshot(&empty).isNull());
}

}  // namespace
