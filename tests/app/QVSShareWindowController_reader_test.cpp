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
#include "platform/media/movie_player.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/app_waits.h"
#include "tests/app/share_window_fixture.h"

namespace {

using Window = QVSShareWindowController;

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

// What a reader gets of a time field: its name, its text and its value.
struct Told {
  QString name, text, value;
  bool operator==(const Told&) const = default;
};
void PrintTo(const Told& t, std::ostream* os) {
  *os << '{' << t.name.toStdString() << " | " << t.text.toStdString() << " | " << t.value.toStdString() << '}';
}

class ResultWindowReader : public apptest::ShareWindowFixture {
 protected:
  static QAccessibleInterface* read(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }
  static Told told(QLabel* field) {
    QAccessibleInterface* a = read(field);
    if (!a) return {};
    QAccessibleTextInterface* t = a->textInterface();
    return {a->text(QAccessible::Name), t ? t->text(0, t->characterCount()) : QStringLiteral("(no text)"),
            a->text(QAccessible::Value)};
  }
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
