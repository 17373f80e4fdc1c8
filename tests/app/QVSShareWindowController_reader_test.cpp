// The result window's preview controls as a screen reader reads them: the
// play button is named for what a press does now and described alike, and
// both follow playback; the time fields give the time they show (as their
// text and their value), not only their names.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "app/QVSShareWindowController.h"
#include "app/delegates/QVSShareWindowDelegate.h"
#include "platform/media/movie_player.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/app_waits.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using Window = QVSShareWindowController;

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

struct Recorder : QVSShareWindowDelegate {
  void shareWindowIsDone(QVSShareWindowController*) override {}
};

// A movie of `seconds` with sound, a picture every tenth of a second.
QString movie(double seconds) {
  const QString path = testenv::makeTempDir(QStringLiteral("movie")) + QStringLiteral("/Read.mov");
  EXPECT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=s=320x240:r=10:d=%1").arg(seconds), "-f",
                               "lavfi", "-i", QStringLiteral("sine=d=%1").arg(seconds), "-c:v", "mjpeg", "-c:a",
                               "pcm_s16le", "-shortest", path}));
  return path;
}

// What a reader gets of a time field: its name, its text and its value.
struct Told {
  QString name, text, value;
  bool operator==(const Told&) const = default;
};
void PrintTo(const Told& t, std::ostream* os) {
  *os << '{' << t.name.toStdString() << " | " << t.text.toStdString() << " | " << t.value.toStdString() << '}';
}

class ResultWindowReader : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("VIMMERLY_AUDIO_OUTPUT", "silent");
    window.reset(Window::initWithDelegate(&delegate, movie(4.0)));
    ASSERT_TRUE(window);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), apptest::kEventWait));
    if (!window->movieInfo()) ASSERT_TRUE(QSignalSpy(window.get(), &Window::movieInfoLoaded).wait(apptest::kEventWait));
    player = window->player();
    ASSERT_NE(player, nullptr);
    ASSERT_EVENTUALLY(player->isOpen() && window->positionSlider()->isEnabled());
  }
  void TearDown() override { window.reset(); }

  static QAccessibleInterface* read(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }
  static Told told(QLabel* field) {
    QAccessibleInterface* a = read(field);
    if (!a) return {};
    QAccessibleTextInterface* t = a->textInterface();
    return {a->text(QAccessible::Name), t ? t->text(0, t->characterCount()) : QStringLiteral("(no text)"),
            a->text(QAccessible::Value)};
  }

  Recorder delegate;
  std::unique_ptr<Window> window;
  media::MoviePlayer* player = nullptr;
};

TEST_F(ResultWindowReader, ThePlayButtonIsNamedAndDescribedForWhatAPressDoesNow) {
  QToolButton* button = window->playButton();
  const auto heard = [&] {
    QAccessibleInterface* a = read(button);
    return a ? QStringList{a->text(QAccessible::Name), a->text(QAccessible::Description)} : QStringList();
  };
  // Paused: a press plays.
  const QStringList paused{text("ShareWindowPlayButton"), text("ShareWindowPlayButtonDescription")};
  const QStringList playing{text("ShareWindowPauseButton"), text("ShareWindowPauseButtonDescription")};
  EXPECT_EQ(heard(), paused);
  EXPECT_EQ(read(button)->role(), QAccessible::Button);
  // What the eye reads stays as it was: the tip says the same as the name.
  EXPECT_EQ(button->toolTip(), paused.first());

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EVENTUALLY(player->isPlaying());
  EXPECT_EQ(heard(), playing);
  EXPECT_EQ(button->toolTip(), playing.first());

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EVENTUALLY(!player->isPlaying());
  EXPECT_EQ(heard(), paused);

  // Played to its end, the movie stops by itself: the button says Play.
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EVENTUALLY(player->isPlaying());
  EXPECT_EQ(heard(), playing);
  ASSERT_TRUE(apptest::waitUntil([&] { return !player->isPlaying(); }, 60000));
  EXPECT_EQ(heard(), paused);
}

TEST_F(ResultWindowReader, TheTimeFieldsGiveTheTimeTheyShow) {
  struct Case {
    Qt::Key key;
    const char *elapsed, *remaining;
  };
  const Case cases[] = {
      {Qt::Key_unknown, "0:00", "-0:04"}, {Qt::Key_End, "0:04", "-0:00"}, {Qt::Key_Left, "0:03", "-0:01"},
      {Qt::Key_Home, "0:00", "-0:04"},    {Qt::Key_Right, "0:01", "-0:03"},
  };
  window->positionSlider()->setFocus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    if (c.key != Qt::Key_unknown) QTest::keyClick(window->positionSlider(), c.key);
    ASSERT_EQ(window->elapsedField()->text(), c.elapsed);
    EXPECT_EQ(told(window->elapsedField()),
              (Told{text("ShareWindowElapsedTime"), QString::fromLatin1(c.elapsed), QString::fromLatin1(c.elapsed)}));
    EXPECT_EQ(told(window->remainingField()), (Told{text("ShareWindowRemainingTime"), QString::fromLatin1(c.remaining),
                                                    QString::fromLatin1(c.remaining)}));
  }
  // Read as labels: not controls, nothing to press.
  for (QLabel* field : {window->elapsedField(), window->remainingField()}) {
    EXPECT_EQ(read(field)->role(), QAccessible::StaticText);
    EXPECT_FALSE(field->focusPolicy() & Qt::TabFocus);
  }
}

}  // namespace
