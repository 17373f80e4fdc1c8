// What a screen reader gets while a selection is made in the waveform with
// the keys: the view's description names the selection's start and length,
// changed once per key (not per frame of the markers' slide), and the edit
// view's host hears of each change once, so a label that shows it changes
// its name once per key too.
#include <cmath>

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/strings/localized_strings.h"
#include "soundtrack/QVSAudioWaveView.h"
#include "soundtrack/QVSAudioWaveViewMarker.h"
#include "soundtrack/QVSSoundtrackEditViewController.h"
#include "tests/soundtrack/wave_view_fixture.h"
#include "tests/support/accessible_events.h"

namespace {

using namespace wavefixture;

void press(QWidget* target, int key, Qt::KeyboardModifiers mods) {
  QKeyEvent e(QEvent::KeyPress, key, mods, QString());
  QCoreApplication::sendEvent(target, &e);
}

QString spoken(const QVSSoundtrackSelection& s) {
  return platform::localizedFormat(QStringLiteral("WaveformSelection"),
                                   {QVSAudioWaveViewMarker::formattedStringForTimeInterval(s.start),
                                    QVSAudioWaveViewMarker::formattedStringForTimeInterval(s.duration)},
                                   QStringLiteral("QVSAudioWaveStrings"));
}

QList<testenv::AccessibleEventRecord> from(const testenv::AccessibleEventLog& log, QAccessible::Event type,
                                           const QObject* object) {
  QList<testenv::AccessibleEventRecord> out;
  for (const testenv::AccessibleEventRecord& e : log.of(type))
    if (e.object == object) out << e;
  return out;
}

class WaveViewReader : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(677, 157);
    view.setPlayerFactory(players.factory());
    ASSERT_TRUE(load(view, asset(tone(30))));
  }
  Players players;
  QVSAudioWaveView view;
};

TEST_F(WaveViewReader, EachShiftArrowIsToldOnceWithStartAndLength) {
  struct Case {
    const char* name;
    bool waitForEachSlide;  // a user who waits, or one who holds the key down
  } cases[] = {{"one press at a time", true}, {"presses quicker than the slide", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.setSelection({10, 12, 2}, false);
    settle(view);
    // Where it starts, before any key: what the reader hears on reaching it.
    EXPECT_EQ(view.accessibleDescription(), spoken(view.currentSelection()));
    testenv::AccessibleEventLog log;
    QStringList expected;
    for (int i = 0; i < 10; ++i) {
      press(&view, Qt::Key_Right, Qt::ShiftModifier);
      expected << spoken(view.selectionHeadedFor());
      if (c.waitForEachSlide) settle(view);
    }
    settle(view);
    const QList<testenv::AccessibleEventRecord> told = from(log, QAccessible::DescriptionChanged, &view);
    QStringList heard;
    for (const auto& e : told) heard << e.description;
    EXPECT_EQ(heard, expected) << log.transcript().toStdString();
    EXPECT_EQ(view.accessibleDescription(), spoken(view.currentSelection()));
    // The waveform's name stays what it is.
    EXPECT_TRUE(from(log, QAccessible::NameChanged, &view).isEmpty()) << log.transcript().toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&view)->text(QAccessible::Description), spoken(view.currentSelection()));
  }
}

TEST_F(WaveViewReader, CommandsAndTheEdgesAreToldOnceOrNotAtAll) {
  view.setSelection({10, 12, 2}, false);
  settle(view);
  struct Step {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    int told;  // description changes
    QString description;
    bool marker = false;  // told where the playback marker stands
  };
  const QString none = platform::localizedString(QStringLiteral("WaveformNoSelection"), QStringLiteral("QVSAudioWaveStrings"));
  const QString whole =
      platform::localizedString(QStringLiteral("WaveformWholeSongSelected"), QStringLiteral("QVSAudioWaveStrings"));
  const Step steps[] = {
      {"select all", Qt::Key_A, Qt::ControlModifier, 1, whole},
      {"undo", Qt::Key_Z, Qt::ControlModifier, 1, {}},
      {"a plain arrow moves the playback marker and tells where", Qt::Key_Right, Qt::NoModifier, 1, {}, true},
      {"the start to the beginning", Qt::Key_Up, Qt::ShiftModifier, 1, {}},
      {"the start to the beginning again", Qt::Key_Up, Qt::ShiftModifier, 0, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    testenv::AccessibleEventLog log;
    press(&view, s.key, s.mods);
    settle(view);
    const QList<testenv::AccessibleEventRecord> told = from(log, QAccessible::DescriptionChanged, &view);
    EXPECT_EQ(told.size(), s.told) << log.transcript().toStdString();
    if (s.marker)
      EXPECT_EQ(view.accessibleDescription(),
                view.playbackDescription(view.timeIntervalAtPoint(view.playbackMarker()->position())));
    else if (s.description == whole || s.description == none) EXPECT_EQ(view.accessibleDescription(), s.description);
    else EXPECT_EQ(view.accessibleDescription(), spoken(view.currentSelection()));
  }
  view.clearSelection();
  settle(view);
  EXPECT_EQ(view.accessibleDescription(), none);
}

// The waveform takes the keyboard: a reader announces it as a pane (not a
// "filler" it passes over), and hears where each arrow leaves the playback
// marker, in the time its label shows; an arrow that leaves it where it was
// tells nothing.
TEST_F(WaveViewReader, IsAPaneAndTellsWhereTheArrowsLeaveThePlaybackMarker) {
  testenv::AccessibleEventLog log;
  // In a window, as the editor shows it (a view alone is a window itself).
  QWidget window;
  auto* inner = new QVSAudioWaveView(&window);
  QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(inner);
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->role(), QAccessible::Pane);
  EXPECT_EQ(pane->text(QAccessible::Name), inner->accessibleName());
  view.setSelection({10, 12, 2}, false);
  settle(view);
  struct Step {
    const char* name;
    int key;
    int told;
    double at;  // where the marker is told to stand, from 0 (the start) to 1 (the end); NaN: where it is
  } steps[] = {
      {"Right", Qt::Key_Right, 1, std::nan("")},
      {"Right again", Qt::Key_Right, 1, std::nan("")},
      {"Left", Qt::Key_Left, 1, std::nan("")},
      {"Up: to the start", Qt::Key_Up, 1, 0.0},
      {"Down: to the end", Qt::Key_Down, 1, 1.0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    log.clear();
    press(&view, s.key, Qt::NoModifier);
    settle(view);
    const QList<testenv::AccessibleEventRecord> told = from(log, QAccessible::DescriptionChanged, &view);
    ASSERT_EQ(told.size(), s.told) << log.transcript().toStdString();
    const double at = view.timeIntervalAtPoint(std::isnan(s.at) ? view.playbackMarker()->position()
                                                                : QPointF(s.at * view.width(), 0));
    EXPECT_EQ(told.last().description, view.playbackDescription(at));
  }
  // At the end already: Right moves nothing and tells nothing.
  log.clear();
  press(&view, Qt::Key_Right, Qt::NoModifier);
  settle(view);
  EXPECT_TRUE(from(log, QAccessible::DescriptionChanged, &view).isEmpty()) << log.transcript().toStdString();
}

struct QuietHost : QVSSoundtrackEditDelegate {
  bool implements(Method) const override { return false; }
  void soundtrackEditViewControllerCompletedWithSelection(QVSSoundtrackEditViewController*,
                                                          const QVSSoundtrackSelection&) override {
    ++completed;
  }
  int completed = 0;
};

// Return with a selection too short to be a soundtrack saves nothing, and
// says why where the keyboard is, each time it is pressed.
TEST(EditViewReader, ReturnWithASelectionTooShortToSaveSaysWhyEachTime) {
  Players players;
  QuietHost host;
  std::unique_ptr<QVSSoundtrackEditViewController> editor(QVSSoundtrackEditViewController::create(
      asset(tone(30)), {2, 5, 3}, &host, nullptr, players.factory()));
  ASSERT_TRUE(editor);
  ASSERT_TRUE(testenv::waitUntil([&] { return editor->isWaveLoaded(); }));
  QVSAudioWaveView* view = editor->waveView();
  view->setSelection({2, 2.3, 0.3}, true);
  settle(*view);
  ASSERT_FALSE(editor->isSaveEnabled());
  const QVSSoundtrackSelection s = view->currentSelection();
  const QString why = platform::localizedFormat(
      QStringLiteral("WaveformSelectionTooShort"),
      {QVSAudioWaveViewMarker::formattedStringForTimeInterval(s.duration),
       QVSAudioWaveViewMarker::formattedStringForTimeInterval(QVSSoundtrackEditViewController::kShortestSelection)},
      QStringLiteral("QVSAudioWaveStrings"));
  testenv::AccessibleEventLog log;
  for (int i = 0; i < 2; ++i) {
    // As the window system sends it: to the waveform, which has the keyboard.
    QTest::keyClick(view, Qt::Key_Return);
  }
  const QList<testenv::AccessibleEventRecord> told = from(log, QAccessible::DescriptionChanged, view);
  ASSERT_EQ(told.size(), 2) << log.transcript().toStdString();
  EXPECT_EQ(told[0].description, why);
  EXPECT_EQ(told[1].description, why);
  EXPECT_EQ(host.completed, 0);
}

// The popover's duration line stands for any host that shows the reported
// selection in a label: ten presses change it ten times, not once per frame.
struct LabelHost : QVSSoundtrackEditDelegate {
  QLabel label;
  bool implements(Method) const override { return true; }
  void soundtrackEditViewControllerCompletedWithSelection(QVSSoundtrackEditViewController*,
                                                          const QVSSoundtrackSelection&) override {}
  void soundtrackEditViewControllerChangedSelection(QVSSoundtrackEditViewController*,
                                                    const QVSSoundtrackSelection& s) override {
    ++reports;
    label.setText(QVSStringFromSoundtrackSelection(s));
  }
  int reports = 0;
};

TEST(EditViewReader, TenShiftRightsChangeTheHostsLabelTenTimes) {
  Players players;
  LabelHost host;
  std::unique_ptr<QVSSoundtrackEditViewController> editor(QVSSoundtrackEditViewController::create(
      asset(tone(30)), {10, 12, 2}, &host, nullptr, players.factory()));
  ASSERT_TRUE(editor);
  ASSERT_TRUE(testenv::waitUntil([&] { return editor->isWaveLoaded() && host.reports > 0; }));
  QVSAudioWaveView* view = editor->waveView();
  settle(*view);
  testenv::AccessibleEventLog log;
  host.reports = 0;
  for (int i = 0; i < 10; ++i) {
    press(view, Qt::Key_Right, Qt::ShiftModifier);
    settle(*view);
  }
  EXPECT_EQ(host.reports, 10);
  EXPECT_EQ(from(log, QAccessible::NameChanged, &host.label).size(), 10) << log.transcript().toStdString();
  EXPECT_EQ(from(log, QAccessible::DescriptionChanged, view).size(), 10) << log.transcript().toStdString();
  // The last report is where the keys left the selection.
  EXPECT_EQ(host.label.text(), QVSStringFromSoundtrackSelection(view->currentSelection()));
}

}  // namespace
