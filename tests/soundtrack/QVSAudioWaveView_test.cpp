// The waveform view over real audio files, driven through its events with
// fake players (and once with the real player on the silent output).
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

#include "soundtrack/QVSAudioWaveView.h"
#include "platform/strings/localized_strings.h"
#include "tests/soundtrack/wave_view_fixture.h"

namespace {

using namespace wavefixture;
constexpr double kEps = 1e-9;

// Each test gets a view 677 points wide and 157 high whose players come from the fixture's
// factory. That width sets the numbers the tests check: a ten-second tone gives 10/677 s per
// point, and a Shift+Arrow step is floor(677/100) = 6 points.
class WaveView : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(677, 157);
    view.setPlayerFactory(players.factory());
  }
  bool loadTone(double seconds) { return load(view, asset(tone(seconds))); }
  // Returns what players.last() hands back, typed as the fake player the tests drive with
  // advance() and inspect through rate() and seeks().
  media::FakeAudioPlayer* player() { return players.last(); }
  // The view's own bottom-left point -> Qt's position.
  QPointF qt(double x) const { return QPointF(x, view.height() / 2.0); }
  // Every event is at half the view's height and names the left button as its cause. On a release
  // the held-buttons state is NoButton, as Qt reports after a button comes up; otherwise it is the
  // given buttons. Modifiers pass through unchanged.
  void mouse(QEvent::Type type, double x, Qt::KeyboardModifiers mods = Qt::NoModifier,
             Qt::MouseButtons buttons = Qt::LeftButton) {
    const QPointF p = qt(x);
    QMouseEvent e(type, p, view.mapToGlobal(p), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : buttons, mods);
    QCoreApplication::sendEvent(&view, &e);
  }
  // The repeat flag marks the event as an auto-repeat, the way a held key arrives; the Space test
  // uses it to show a held key does not toggle again.
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
    QKeyEvent e(QEvent::KeyPress, k, mods, QString(), repeat);
    QCoreApplication::sendEvent(&view, &e);
  }
  // Compares field by field within a tolerance instead of with operator==. Callers widen it to one
  // pixel's duration where the result comes back through marker positions, as after an undo.
  void expectSelection(const QVSSoundtrackSelection& want, double tolerance = 1e-6) {
    const QVSSoundtrackSelection got = view.currentSelection();
    EXPECT_NEAR(got.start, want.start, tolerance);
    EXPECT_NEAR(got.end, want.end, tolerance);
    EXPECT_NEAR(got.duration, want.duration, tolerance);
  }

  Players players;
  QVSAudioWaveView view;
};

// A ten-second tone over 677 points gives 10/677, about 0.0148 s per point. The base selection is
// the whole track, the current selection is None, and there is no open button, which only the
// failed-load test expects to find.
TEST_F(WaveView, AfterALoadEveryMarkerStandsAtTheStartWithNoSelection) {
  ASSERT_TRUE(loadTone(10));
  EXPECT_EQ(view.baseSelection(), (QVSSoundtrackSelection{0, 10, 10}));
  EXPECT_DOUBLE_EQ(view.durationPerPixel(), 10.0 / 677);
  EXPECT_EQ(view.currentSelection(), QVSSoundtrackSelectionNone);
  for (auto* m : {view.selectionStartMarker(), view.selectionEndMarker(), view.playbackMarker()}) EXPECT_EQ(m->x(), 0);
  EXPECT_FALSE(view.findChild<QPushButton*>("openButton"));
  // The rounded border comes a little after the load.
  EXPECT_TRUE(testenv::waitUntil([&] { return view.showsBorder(); }));
}

TEST_F(WaveView, SetSelectionOrdersLowersOrRefuses) {
  ASSERT_TRUE(loadTone(10));
  struct Case {
    QVSSoundtrackSelection in;
    QVSSoundtrackSelection want;  // None: refused
  };
  // Reversed ends are swapped and the length made positive: {3,1,-2} becomes {1,3,2}. An end past
  // the 10 s track is cut to 10, so {2,12} becomes {2,10,8}. A negative start, a zero length, or a
  // start at the track's end is refused and leaves None. WholeTrack is kept as itself.
  const Case cases[] = {
      {{3, 1, -2}, {1, 3, 2}},
      {{2, 12, 10}, {2, 10, 8}},
      {{-1, 5, 6}, QVSSoundtrackSelectionNone},
      {{4, 4, 0}, QVSSoundtrackSelectionNone},
      {{10, 12, 2}, QVSSoundtrackSelectionNone},
      {QVSSoundtrackSelectionWholeTrack, QVSSoundtrackSelectionWholeTrack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QVSStringFromSoundtrackSelection(c.in).toStdString());
    // Clearing first means each case starts from no selection, so a refused case cannot pass by
    // leaving the previous case's selection in place.
    view.setSelection(QVSSoundtrackSelectionNone, false);
    view.setSelection(c.in, false);
    // None and WholeTrack are compared exactly as whole values; ordinary selections only within
    // expectSelection's tolerance.
    if (c.want.isNone() || c.want.isWholeTrack()) EXPECT_EQ(view.currentSelection(), c.want);
    else expectSelection(c.want);
  }
}

TEST_F(WaveView, AnEndUpToAHundredthShortStillCountsAsTheWholeTrack) {
  ASSERT_TRUE(loadTone(10));
  const double D = view.asset()->duration();
  struct Case {
    double short_;
    bool whole;
  };
  // The cutoff is one hundredth of a second: an end at 9.99 s still counts as the whole track, but
  // one at 9.989 s does not.
  for (const Case c : {Case{0, true}, Case{0.01, true}, Case{0.011, false}, Case{0.5, false}}) {
    SCOPED_TRACE(c.short_);
    // The markers are placed directly rather than through setSelection, so the whole-track test
    // runs on the marker positions themselves.
    view.selectionStartMarker()->setPosition(QPointF(0, 0));
    view.selectionEndMarker()->setPosition(view.pointAtTime(D - c.short_));
    EXPECT_EQ(view.currentSelection().isWholeTrack(), c.whole);
  }
}

// A two-second tone over 677 points gives 338.5 points per second, so each 0.1 s advance should
// move the marker 33.85 points, always to the right.
TEST_F(WaveView, SpacePlaysTheMarkerMovesTenTimesASecondAndStopsAtTheEnd) {
  ASSERT_TRUE(loadTone(2));
  key(Qt::Key_Space);
  ASSERT_EQ(player()->rate(), 1.0);
  key(Qt::Key_Space, Qt::NoModifier, true);  // a held Space does not toggle
  EXPECT_EQ(player()->rate(), 1.0);
  double last = view.playbackMarker()->x();
  for (int i = 1; i <= 10; ++i) {
    player()->advance(0.1);
    EXPECT_NEAR(view.playbackMarker()->x(), view.pointAtTime(0.1 * i).x(), 1e-6);
    EXPECT_GT(view.playbackMarker()->x(), last);
    last = view.playbackMarker()->x();
  }
  // Advancing well past the end stops the player (rate 0) and leaves the marker at the right edge,
  // x = 677.
  player()->advance(5);
  EXPECT_EQ(player()->rate(), 0);
  EXPECT_NEAR(view.playbackMarker()->x(), view.width(), 1e-6);
  // Play again from the right edge starts over from the left.
  key(Qt::Key_Space);
  // The restart is waited for rather than checked at once. The check then shows playback began
  // again from 0 s.
  ASSERT_TRUE(testenv::waitUntil([&] { return player()->rate() == 1.0; }));
  EXPECT_DOUBLE_EQ(player()->currentTime(), 0);
}

// Shift+Space plays only the selection, starting from its start at 2 s.
TEST_F(WaveView, ShiftPlayPlaysTheSelectionAndTheEndMarkerSnapsToTheStop) {
  ASSERT_TRUE(loadTone(10));
  view.setSelection({2, 4, 2}, false);
  key(Qt::Key_Space, Qt::ShiftModifier);
  ASSERT_TRUE(testenv::waitUntil([&] { return player()->rate() == 1.0; }));
  EXPECT_DOUBLE_EQ(player()->currentTime(), 2.0);
  EXPECT_TRUE(view.isSelectionPlayback());
  // Twenty-five 0.1 s steps (2.5 s) are more than the 2 s selection needs, and the loop leaves as
  // soon as the player stops.
  for (int i = 0; i < 25 && player()->rate() != 0; ++i) player()->advance(0.1);
  EXPECT_EQ(player()->rate(), 0);
  // After the stop, the last seek lands exactly on the selection's end. The end marker and the
  // playback marker then share one x, and the selection itself is unchanged.
  ASSERT_TRUE(testenv::waitUntil([&] { return !player()->hasPendingSeek(); }));
  QCoreApplication::processEvents();
  ASSERT_FALSE(player()->seeks().isEmpty());
  EXPECT_DOUBLE_EQ(player()->seeks().last().time, view.currentSelection().end);
  EXPECT_TRUE(player()->seeks().last().exact);
  EXPECT_FALSE(view.isSelectionPlayback());
  EXPECT_EQ(view.selectionEndMarker()->x(), view.playbackMarker()->x());
  expectSelection({2, 4, 2});
}

TEST_F(WaveView, DraggingTheStartMarkerPastTheEndCarriesOnWithTheEndMarker) {
  ASSERT_TRUE(loadTone(10));
  view.setSelection({2, 4, 2}, false);
  const double startX = view.selectionStartMarker()->x();
  // Pressing 2 points right of the start marker grabs it.
  mouse(QEvent::MouseButtonPress, startX + 2);
  // Dragging the start marker to 5 s, then 6 s, takes it past the end at 4 s. The old end becomes
  // the new start and the drag goes on as the end, which gives {4,6,2}.
  mouse(QEvent::MouseMove, view.pointAtTime(5).x());
  mouse(QEvent::MouseMove, view.pointAtTime(6).x());
  mouse(QEvent::MouseButtonRelease, view.pointAtTime(6).x());
  expectSelection({4, 6, 2}, 1e-6);
  ASSERT_TRUE(view.undoHistory().canUndo());
  key(Qt::Key_Z, Qt::ControlModifier);
  settle(view);
  // Undo brings back {2,4,2}, checked only within one pixel's duration.
  expectSelection({2, 4, 2}, view.durationPerPixel());
}

TEST_F(WaveView, ADoubleClickTogglesPlaybackAndLeavesNoUndoStep) {
  ASSERT_TRUE(loadTone(10));
  const double x = view.pointAtTime(5).x();
  // This is the order in which Qt delivers a double click: press, release, double-click, release.
  // It starts playback but adds no undo step and makes no selection.
  mouse(QEvent::MouseButtonPress, x);
  mouse(QEvent::MouseButtonRelease, x);
  mouse(QEvent::MouseButtonDblClick, x);
  mouse(QEvent::MouseButtonRelease, x);
  EXPECT_EQ(player()->rate(), 1.0);
  EXPECT_FALSE(view.undoHistory().canUndo());
  EXPECT_EQ(view.currentSelection(), QVSSoundtrackSelectionNone);
}

TEST_F(WaveView, CtrlClickGrabsThePlaybackMarkerAndSeeksExactlyOnRelease) {
  ASSERT_TRUE(loadTone(10));
  const double x = view.pointAtTime(7).x();
  // A Ctrl-click at 7 s moves only the playback marker, to the point clicked. On release the
  // player gets an exact seek to 7 s, and no selection is made.
  mouse(QEvent::MouseButtonPress, x, Qt::ControlModifier);
  mouse(QEvent::MouseButtonRelease, x, Qt::ControlModifier);
  EXPECT_NEAR(view.playbackMarker()->x(), x, 1e-9);
  ASSERT_FALSE(player()->seeks().isEmpty());
  EXPECT_TRUE(player()->seeks().last().exact);
  EXPECT_NEAR(player()->seeks().last().time, 7, 1e-9);
  EXPECT_EQ(view.currentSelection(), QVSSoundtrackSelectionNone);
}

TEST_F(WaveView, ShiftRightMovesTheEndMarkerOneHundredthOfTheWidthAndUndoes) {
  ASSERT_TRUE(loadTone(10));
  view.setSelection({2, 4, 2}, false);
  const double endX = view.selectionEndMarker()->x();
  key(Qt::Key_Right, Qt::ShiftModifier);
  settle(view);
  // The step is floor(677/100) = 6 points, so the end marker goes from endX to endX + 6.
  EXPECT_NEAR(view.selectionEndMarker()->x(), endX + 6, 1e-9);
  // Undo texts keep six decimals of a second: a ten-thousandth of a point here.
  key(Qt::Key_Z, Qt::ControlModifier);
  settle(view);
  EXPECT_NEAR(view.selectionEndMarker()->x(), endX, 1e-3);
  // Ctrl+Shift+Z redoes the step, bringing the marker back to endX + 6.
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  settle(view);
  EXPECT_NEAR(view.selectionEndMarker()->x(), endX + 6, 1e-3);

  // At the right edge it stays there, and the step is registered anyway.
  view.setSelection(QVSSoundtrackSelectionWholeTrack, false);
  key(Qt::Key_Right, Qt::ShiftModifier);
  settle(view);
  EXPECT_EQ(view.selectionEndMarker()->x(), view.width());
  EXPECT_TRUE(view.undoHistory().canUndo());
}

TEST_F(WaveView, ClearAndSelectAllAreUndoneStepByStep) {
  ASSERT_TRUE(loadTone(10));
  // With no selection to clear, clearSelection records nothing, so there is nothing to undo.
  view.clearSelection();  // nothing to clear: no step
  EXPECT_FALSE(view.undoHistory().canUndo());
  view.setSelection({2, 4, 2}, false);
  // Shift+Backspace clears the selection and Ctrl+A selects the whole track. Each is its own undo
  // step, so two undos walk back from whole track to None to {2,4,2}, and one redo reapplies the
  // clear.
  key(Qt::Key_Backspace, Qt::ShiftModifier);
  settle(view);
  EXPECT_EQ(view.currentSelection(), QVSSoundtrackSelectionNone);
  key(Qt::Key_A, Qt::ControlModifier);
  settle(view);
  EXPECT_EQ(view.currentSelection(), QVSSoundtrackSelectionWholeTrack);
  view.undo();
  settle(view);
  EXPECT_EQ(view.currentSelection(), QVSSoundtrackSelectionNone);
  view.undo();
  settle(view);
  expectSelection({2, 4, 2}, view.durationPerPixel());
  view.redo();
  settle(view);
  EXPECT_EQ(view.currentSelection(), QVSSoundtrackSelectionNone);
}

TEST_F(WaveView, ZoomNeedsOneSecondNestsAndUndoes) {
  ASSERT_TRUE(loadTone(10));
  QSignalSpy beeps(&view, &QVSAudioWaveView::beeped);
  // A 0.9 s selection is under the one-second minimum: the view beeps once and does not zoom.
  view.setSelection({2, 2.9, 0.9}, false);
  view.zoomIntoSelection();
  EXPECT_EQ(beeps.count(), 1);
  EXPECT_FALSE(view.isZooming());

  view.setSelection({2, 3, 1}, false);
  view.zoomIntoSelection();
  // A second call while the first zoom is still running beeps (count 2) instead of starting
  // another zoom.
  view.zoomIntoSelection();  // one zoom at a time
  EXPECT_EQ(beeps.count(), 2);
  ASSERT_TRUE(testenv::waitUntil([&] { return !view.isZooming(); }));
  // Zoomed in, the base selection becomes 2–3 s. The start marker stands at 0 and the end marker
  // at the full width, the selection is still {2,3,1}, and the player has been sent to 2 s.
  EXPECT_NEAR(view.baseSelection().start, 2, 1e-6);
  EXPECT_NEAR(view.baseSelection().end, 3, 1e-6);
  // The range zoomed into stays selected from edge to edge; both edges of a
  // zoomed view are not the whole track.
  EXPECT_EQ(view.selectionStartMarker()->x(), 0);
  EXPECT_EQ(view.selectionEndMarker()->x(), view.width());
  expectSelection({2, 3, 1}, 1e-6);
  EXPECT_NEAR(player()->seeks().last().time, 2, 1e-6);

  // Undo animates back to the 0–10 s base, which is why the test waits for the base's end to reach
  // 10; the range that was zoomed into stays selected.
  key(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(testenv::waitUntil([&] { return view.baseSelection().end == 10; }));
  EXPECT_EQ(view.baseSelection(), (QVSSoundtrackSelection{0, 10, 10}));
  expectSelection({2, 3, 1}, 1e-6);  // the range zoomed into is selected

  // Redo zooms in again, which is waited for until the base ends before 10 s.
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(testenv::waitUntil([&] { return view.baseSelection().end < 10; }));
  EXPECT_NEAR(view.baseSelection().start, 2, 1e-6);
  EXPECT_EQ(view.selectionStartMarker()->x(), 0);
  EXPECT_EQ(view.selectionEndMarker()->x(), view.width());

  // A new asset starts a new history.
  ASSERT_TRUE(loadTone(10));
  EXPECT_FALSE(view.undoHistory().canUndo());
  EXPECT_FALSE(view.undoHistory().canRedo());
}

TEST_F(WaveView, TheContextMenuFollowsTheState) {
  ASSERT_TRUE(loadTone(10));
  // With string echo on, the menu texts are their string keys. Each title is suffixed with + when
  // enabled and - when disabled. The echo is switched off again at the end.
  platform::setStringEchoForTesting(true);
  auto enabledTitles = [&] {
    std::unique_ptr<QMenu> menu(view.menuForEvent());
    QStringList titles;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) titles << a->text() + (a->isEnabled() ? "+" : "-");
    return titles;
  };
  // Stopped with no selection, only StartPlayback is enabled.
  EXPECT_EQ(enabledTitles(), (QStringList{"StartPlayback+", "StartPlaybackOfSelection-", "ClearSelection-",
                                           "SetStartSelectionToPlaybackPosition-",
                                           "SetEndSelectionToPlaybackPosition-", "ZoomIntoCurrentSelection-"}));
  view.setSelection({2, 4, 2}, false);
  view.allowsTrimming = true;
  player()->play();
  // With a selection, trimming allowed and the player running, the first two entries both read
  // PausePlayback. Setting the end to the playback position stays disabled while setting the start
  // is enabled, and TrimSelection is added last.
  EXPECT_EQ(enabledTitles(), (QStringList{"PausePlayback+", "PausePlayback+", "ClearSelection+",
                                           "SetStartSelectionToPlaybackPosition+",
                                           "SetEndSelectionToPlaybackPosition-", "ZoomIntoCurrentSelection+",
                                           "TrimSelection+"}));
  platform::setStringEchoForTesting(false);
}

TEST_F(WaveView, FilesWithoutUsableSoundEndInTheNoAudioState) {
  // There are four inputs with no usable sound: a video-only file made by ffmpeg, a zero-byte
  // .mp3, a .wav made of 16 header bytes followed by 4000 copies of one byte, and the fixtures'
  // textMp3.
  const QString dir = testenv::makeTempDir("bad");
  const QString picture = dir + "/picture.mp4";
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-c:v", "mpeg4", picture}));
  const QString empty = dir + "/empty.mp3";
  QFile(empty).open(QIODevice::WriteOnly);
  const QString garbage = dir + "/garbage.wav";
  {
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ", 16) + QByteArray(4000, '\x7f'));
  }
  for (const QString& path : {picture, empty, garbage, audiofixtures::fixtures().textMp3}) {
    SCOPED_TRACE(path.toStdString());
    QVSAudioWaveView v;
    v.resize(677, 157);
    v.setPlayerFactory(players.factory());
    media::AudioAssetPtr a = asset(path);
    // When asset() gives nothing, the view is loaded with a null asset directly. Either way it
    // must end not loading, with no wave picture, and showing the open button once pending events
    // have run.
    if (a) {
      EXPECT_FALSE(load(v, a));
    } else {
      v.setAsset(nullptr);
      v.loadWaveWithCompletionHandler();
    }
    EXPECT_FALSE(v.isLoading());
    EXPECT_FALSE(v.hasWaveImage());
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.findChild<QPushButton*>("openButton"));
    // A screenshot of the no-audio state is saved only when VIMMERLY_SCREENSHOT_DIR is set.
    if (!qEnvironmentVariableIsEmpty("VIMMERLY_SCREENSHOT_DIR"))
      v.grab().save(qEnvironmentVariable("VIMMERLY_SCREENSHOT_DIR") + "/no-audio.png");
  }
}

TEST_F(WaveView, AViewTooSmallForAPictureFailsInsteadOfLoadingForever) {
  struct Case {
    QSize size;
  };
  // The three sizes are zero width, a height of 35 and a height of 20. Each load must report
  // failure and leave the view not loading.
  for (const QSize size : {QSize(0, 157), QSize(677, 35), QSize(677, 20)}) {
    // The trace packs the size into one number: 677×35 becomes 677035.
    SCOPED_TRACE(size.width() * 1000 + size.height());
    QVSAudioWaveView v;
    v.resize(size);
    v.setPlayerFactory(players.factory());
    EXPECT_FALSE(load(v, asset(tone(10))));
    EXPECT_FALSE(v.isLoading());
  }
}

// A real file whose duration is reported as something no timeline can have.
struct OddDurationAsset : media::AudioAsset {
  media::AudioAssetPtr real;
  double d;
  OddDurationAsset(media::AudioAssetPtr r, double duration) : real(std::move(r)), d(duration) {}
  QString path() const override { return real->path(); }
  double duration() const override { return d; }
  bool hasAudioTrack() const override { return true; }
  media::AudioStreamInfo audioStream() const override { return real->audioStream(); }
  QString formatName() const override { return real->formatName(); }
  QList<media::MetadataItem> metadata() const override { return {}; }
};

TEST_F(WaveView, ADurationOfZeroNegativeOrNaNIsAFailedLoad) {
  // A zero, negative or NaN duration fails the load and leaves durationPerPixel at 0.
  for (const double d : {0.0, -1.0, double(NAN)}) {
    SCOPED_TRACE(d);
    QVSAudioWaveView v;
    v.resize(677, 157);
    v.setPlayerFactory(players.factory());
    EXPECT_FALSE(load(v, std::make_shared<OddDurationAsset>(asset(tone(2)), d)));
    EXPECT_FALSE(v.isLoading());
    EXPECT_EQ(v.durationPerPixel(), 0);
  }
}

TEST_F(WaveView, AfterAResizeTheLabelsAndTheSelectionAgree) {
  ASSERT_TRUE(loadTone(10));
  view.show();
  view.setSelection({2, 5, 3}, false);
  // Resizing from 677 to 400 points changes the scale to 10/400 = 0.025 s per point. The selection
  // stays {2,5,3} in seconds, and the end marker's label shows the end's formatted time.
  view.resize(400, 157);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(view.durationPerPixel(), 10.0 / 400);
  expectSelection({2, 5, 3}, 1e-6);
  EXPECT_EQ(view.selectionEndMarker()->timeString(),
            QVSAudioWaveViewMarker::formattedStringForTimeInterval(view.currentSelection().end));
  // A picture of the new size follows.
  EXPECT_TRUE(testenv::waitUntil(
      [&] { return view._waveImageWithSelectionStartPoint({}, {}).deviceIndependentSize() == QSizeF(400, 157); }));
}

TEST_F(WaveView, AReplacedPlayerGoesWithItsObserver) {
  ASSERT_TRUE(loadTone(2));
  // A QPointer turns null once its object is destroyed. Loading again must destroy the first
  // player, and each live player must have exactly one time observer.
  QPointer<media::FakeAudioPlayer> first = player();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->timeObserverCount(), 1);
  ASSERT_TRUE(loadTone(2));
  EXPECT_FALSE(first);
  EXPECT_EQ(player()->timeObserverCount(), 1);
  QPointer<media::FakeAudioPlayer> second = player();
  {
    QVSAudioWaveView other;
    other.resize(677, 157);
    other.setPlayerFactory(players.factory());
    ASSERT_TRUE(load(other, asset(tone(2))));
    second = player();
  }
  EXPECT_FALSE(second);
}

TEST_F(WaveView, SkimmingStopsShortlyAfterTheLastScrollEvent) {
  ASSERT_TRUE(loadTone(10));
  const QPointF p = qt(100);
  // This is a horizontal pixel delta of -30 with no scroll phase, as a mouse wheel sends it.
  QWheelEvent e(p, view.mapToGlobal(p), QPoint(-30, 0), QPoint(), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                false);
  QCoreApplication::sendEvent(&view, &e);
  // One step at once: 30 points gathered, a fifteenth of them per step.
  EXPECT_NEAR(view.playbackMarker()->x(), 2, 1e-9);
  EXPECT_TRUE(view.isSkimming());
  // No end phase ever comes; the skim still stops.
  ASSERT_TRUE(testenv::waitUntil([&] { return !view.isSkimming(); }));
  const double stopped = view.playbackMarker()->x();
  QTest::qWait(3 * QVSAudioWaveView::kSkimStepMs);  // three steps' time, in which the marker may not move
  EXPECT_EQ(view.playbackMarker()->x(), stopped);
  EXPECT_GT(stopped, 0);

  // A touchpad that does send its end phase stops the skim at once.
  QWheelEvent swipe(p, view.mapToGlobal(p), QPoint(-45, 0), QPoint(), Qt::NoButton, Qt::NoModifier,
                    Qt::ScrollUpdate, false);
  QCoreApplication::sendEvent(&view, &swipe);
  EXPECT_TRUE(view.isSkimming());
  EXPECT_NEAR(view.playbackMarker()->x(), stopped + 3, 1e-9);
  QWheelEvent end(p, view.mapToGlobal(p), QPoint(), QPoint(), Qt::NoButton, Qt::NoModifier, Qt::ScrollEnd, false);
  QCoreApplication::sendEvent(&view, &end);
  EXPECT_FALSE(view.isSkimming());
}

// Most mice have only a vertical wheel: it skims like a horizontal one,
// down going forward in time, up going back.
TEST_F(WaveView, AVerticalWheelSkimsLikeAHorizontalOne) {
  ASSERT_TRUE(loadTone(10));
  struct Case {
    const char* name;
    QPoint angle, pixels;
    int direction;
  };
  // A wheel notch sends an angle delta of ±120 with no pixel delta; a touchpad sends both. A
  // negative y moves forward in time and a positive y moves back.
  const Case cases[] = {
      {"wheel down", {0, -120}, {}, +1},
      {"wheel up", {0, 120}, {}, -1},
      {"touchpad down", {0, -30}, {0, -30}, +1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at 5 s leaves room to move either way. Multiplying the movement by the expected
    // direction makes both cases a single "greater than 0" check.
    view.setPlaybackMarkerPosition(5);
    const double from = view.playbackMarker()->x();
    const QPointF p = qt(100);
    QWheelEvent e(p, view.mapToGlobal(p), c.pixels, c.angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &e);
    EXPECT_TRUE(view.isSkimming());
    EXPECT_GT((view.playbackMarker()->x() - from) * c.direction, 0);
    ASSERT_TRUE(testenv::waitUntil([&] { return !view.isSkimming(); }));
  }
}

// A view laid out (or resized) while its picture is being made draws the
// waveform across its whole width at once, where its times are measured,
// not at the size it had when the picture was asked for.
TEST(WaveViewLayout, AResizeWhileLoadingDrawsTheWaveformAcrossTheWholeView) {
  // The tone is a 30 s sine, made loud with volume=8 and in two channels, so each sampled column
  // should show wave rather than background.
  const QString loud = testenv::makeTempDir(QStringLiteral("loud")) + QStringLiteral("/loud.wav");
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=30", "-af",
                               "volume=8", "-ac", "2", loud}));
  Players players;
  QVSAudioWaveView view;
  view.setPlayerFactory(players.factory());
  view.resize(200, 60);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QSignalSpy finished(&view, &QVSAudioWaveView::loadFinished);
  view.setAsset(asset(loud));
  view.loadWaveWithCompletionHandler();
  // The picture cannot have arrived yet: it comes through the event loop.
  ASSERT_TRUE(view.isLoading());
  view.resize(600, 120);
  ASSERT_TRUE(finished.wait(20000));
  ASSERT_TRUE(finished.first().first().toBool());
  // The load must succeed, with the scale measured at the new width: 30/600 = 0.05 s per point.
  EXPECT_DOUBLE_EQ(view.durationPerPixel(), 30.0 / 600);
  // The pixels are sampled on row 60, the middle of the 120-point height, from x = 8 to x = 592
  // across the width.
  auto drawnAt = [&](int x) { return view.grab().toImage().pixelColor(x, 60) != view.backgroundColor; };
  for (int x : {8, 100, 300, 500, 592}) EXPECT_TRUE(drawnAt(x)) << x;
  // And the picture made for the new size replaces the stretched one.
  ASSERT_TRUE(testenv::waitUntil([&] { return !view.isZooming(); }));
  QTest::qWait(400);
  for (int x : {8, 300, 592}) EXPECT_TRUE(drawnAt(x)) << x;
}

// The one run through the real player: the silent output plays in real time.
TEST(WaveViewRealPlayer, PlaysThroughTheSilentOutputToTheEnd) {
  // The environment variable is set before the view exists, so the real player plays through the
  // silent output.
  qputenv("VIMMERLY_AUDIO_OUTPUT", "silent");
  QVSAudioWaveView view;
  view.resize(677, 157);
  struct Recorder : QVSAudioWaveViewDelegate {
    QList<unsigned> states;
    // The recorder answers only for ChangedPlaybackState and appends each state it is told.
    bool implements(Method m) const override { return m == Method::ChangedPlaybackState; }
    void audioWaveViewChangedPlaybackState(QVSAudioWaveView*, unsigned state) override { states << state; }
  } delegate;
  view.setDelegate(&delegate);
  ASSERT_TRUE(load(view, asset(tone(1))));
  ASSERT_TRUE(view.player());
  QTest::keyClick(&view, Qt::Key_Space);
  ASSERT_TRUE(testenv::waitUntil([&] { return view.player()->rate() != 0; }));
  // The test waits for playback to start and then to stop. The marker must end within one point of
  // the right edge, and the states told must be exactly Playing, then Stopped.
  ASSERT_TRUE(testenv::waitUntil([&] { return view.player()->rate() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_NEAR(view.playbackMarker()->x(), view.width(), 1.0);
  EXPECT_EQ(delegate.states, (QList<unsigned>{QVSAudioWaveViewDelegate::Playing, QVSAudioWaveViewDelegate::Stopped}));
  // The recorder is declared after the view and so is destroyed first; clearing the delegate means
  // the view is not left holding it.
  view.setDelegate(nullptr);
}

}  // namespace
