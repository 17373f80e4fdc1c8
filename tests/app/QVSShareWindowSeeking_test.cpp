// The result window's preview controls: a position slider with the time
// played and the time to go, Left/Right, Home/End and Space from anywhere in
// the window, Escape closes it; every control named, the keyboard going
// through them in the order they stand on the screen.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "app/QVSShareWindowController.h"
#include "platform/media/movie_player.h"
#include "tests/app/app_waits.h"
#include "tests/app/share_window_fixture.h"

namespace {

using Window = QVSShareWindowController;

using Seeking = apptest::ShareWindowFixture;

TEST_F(Seeking, ControlsAreNamedAndTheKeyboardGoesLeftToRight) {
  QSlider* slider = window->positionSlider();
  EXPECT_EQ(slider->maximum(), 4000);
  EXPECT_EQ(window->elapsedField()->text(), "0:00");
  EXPECT_EQ(window->remainingField()->text(), "-0:04");
  const QList<QWidget*> named{window->playButton(), slider, window->elapsedField(), window->remainingField(),
                              window->shareButton(), window->showButton()};
  // As assistive technology reads them.
  for (QWidget* w : named) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_TRUE(a) << w->objectName().toStdString();
    EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << w->objectName().toStdString();
  }
  // The icon-only button says what it does.
  EXPECT_FALSE(window->playButton()->toolTip().isEmpty());

  // Tab from the play button visits the controls row, then the buttons, each
  // to the right of (or below) the one before.
  window->playButton()->setFocus();
  QList<QWidget*> visited{window->playButton()};
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget();
  }
  EXPECT_EQ(visited, (QList<QWidget*>{window->playButton(), slider, window->shareButton(), window->showButton()}));
  for (int i = 1; i < visited.size(); ++i) {
    const QPoint a = visited[i - 1]->mapTo(window.get(), QPoint());
    const QPoint b = visited[i]->mapTo(window.get(), QPoint());
    EXPECT_TRUE(b.y() > a.y() + visited[i - 1]->height() / 2 || (std::abs(b.y() - a.y()) < 20 && b.x() > a.x()))
        << visited[i]->objectName().toStdString();
  }
}

TEST_F(Seeking, KeysMoveThePreviewWhereverTheKeyboardIs) {
  struct Case {
    Qt::Key key;
    double position;
    const char *elapsed, *remaining;
  };
  const Case cases[] = {
      {Qt::Key_End, 4.0, "0:04", "-0:00"},   {Qt::Key_Left, 3.0, "0:03", "-0:01"},
      {Qt::Key_Home, 0.0, "0:00", "-0:04"},  {Qt::Key_Right, 1.0, "0:01", "-0:03"},
      {Qt::Key_Right, 2.0, "0:02", "-0:02"}, {Qt::Key_Left, 1.0, "0:01", "-0:03"},
      {Qt::Key_Left, 0.0, "0:00", "-0:04"},  {Qt::Key_Left, 0.0, "0:00", "-0:04"},
  };
  for (QWidget* focus : {static_cast<QWidget*>(window->playButton()), static_cast<QWidget*>(window->positionSlider()),
                         static_cast<QWidget*>(window->showButton())}) {
    SCOPED_TRACE(focus->objectName().toStdString());
    focus->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), focus);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.position);
      QTest::keyClick(focus, k.key);
      EXPECT_EQ(window->positionSlider()->value(), int(k.position * 1000));
      EXPECT_EQ(window->elapsedField()->text(), k.elapsed);
      EXPECT_EQ(window->remainingField()->text(), k.remaining);
      // The picture in view at that time comes.
      ASSERT_EVENTUALLY(std::abs(player->pictureTime() - std::min(k.position, 3.9)) < 0.11);
      EXPECT_NEAR(player->position(), k.position, 1e-3);
    }
    EXPECT_FALSE(player->isPlaying());
  }
}

TEST_F(Seeking, SpacePlaysAndTheSliderFollowsThenADragSeeks) {
  window->positionSlider()->setFocus();
  QTest::keyClick(window->positionSlider(), Qt::Key_Space);
  ASSERT_TRUE(player->isPlaying());
  ASSERT_EVENTUALLY(window->positionSlider()->value() >= 1000);
  EXPECT_EQ(window->elapsedField()->text(), "0:01");
  QTest::keyClick(window->positionSlider(), Qt::Key_Space);
  EXPECT_FALSE(player->isPlaying());

  // The user moves the slider: the preview shows that time.
  window->positionSlider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  const double expected = window->positionSlider()->value() / 1000.0;
  ASSERT_EVENTUALLY(std::abs(player->position() - expected) < 1e-3);
  EXPECT_EQ(window->elapsedField()->text(), Window::elapsedText(expected));
}

TEST_F(Seeking, EscapeClosesTheWindow) {
  window->positionSlider()->setFocus();
  QTest::keyClick(window->positionSlider(), Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  ASSERT_EVENTUALLY(!delegate.done.isEmpty());
  EXPECT_EQ(delegate.done, QList<Window*>{window.get()});
}

TEST(ResultWindowClock, Texts) {
  struct Case {
    double seconds, duration;
    const char *elapsed, *remaining;
  };
  const Case cases[] = {
      {0, 30, "0:00", "-0:30"},          {0.99, 30, "0:00", "-0:30"},     {1.0, 30, "0:01", "-0:29"},
      {29.5, 30, "0:29", "-0:01"},       {30, 30, "0:30", "-0:00"},       {605, 3600, "10:05", "-49:55"},
      {3725, 7200, "1:02:05", "-57:55"}, {0, std::nan(""), "0:00", "-0:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(Window::elapsedText(c.seconds), c.elapsed);
    EXPECT_EQ(Window::remainingText(c.seconds, c.duration), c.remaining);
  }
}

}  // namespace
