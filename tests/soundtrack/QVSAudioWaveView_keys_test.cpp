// Shift+Arrow presses quicker than the selection's slide add up: every press
// moves the marker one step from where the previous one was headed, whether
// the presses come all at once or each while the last slide is under way.
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "soundtrack/QVSAudioWaveView.h"
#include "tests/soundtrack/wave_view_fixture.h"

namespace {

using namespace wavefixture;

class WaveViewKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(677, 157);
    view.setPlayerFactory(players.factory());
    ASSERT_TRUE(load(view, asset(tone(30))));
    view.setSelection({10, 12, 2}, false);
  }
  void key(int k, Qt::KeyboardModifiers mods) {
    QKeyEvent e(QEvent::KeyPress, k, mods, QString());
    QCoreApplication::sendEvent(&view, &e);
  }
  Players players;
  QVSAudioWaveView view;
};

TEST_F(WaveViewKeys, QuickPressesAllCount) {
  const double step = std::floor(view.width() / 100.0);
  struct Case {
    const char* name;
    Qt::Key key;
    int presses;
    bool midSlide;  // each press while the previous slide is under way
  } cases[] = {
      {"right, all at once", Qt::Key_Right, 40, false},
      {"right, mid-slide", Qt::Key_Right, 15, true},
      {"left, all at once", Qt::Key_Left, 20, false},
      {"left, mid-slide", Qt::Key_Left, 12, true},
      {"right past the edge", Qt::Key_Right, 80, false},
  };
  for (const Case& c : cases) {
    view.setSelection({10, 12, 2}, false);
    settle(view);
    QVSAudioWaveViewMarker* m = c.key == Qt::Key_Right ? view.selectionEndMarker() : view.selectionStartMarker();
    const double from = m->x();
    for (int i = 0; i < c.presses; ++i) {
      const double before = m->x();
      key(c.key, Qt::ShiftModifier);
      // Let the slide begin (the marker moves), not end.
      if (c.midSlide) ASSERT_TRUE(testenv::waitUntil([&] { return m->x() != before; })) << c.name;
    }
    settle(view);
    const double expected = c.key == Qt::Key_Right ? std::min(from + c.presses * step, double(view.width()))
                                                   : std::max(from - c.presses * step, 0.0);
    EXPECT_NEAR(m->x(), expected, 1e-6) << c.name;
  }
}

}  // namespace
