// The edit view over a real file: Save's state, the live and the final
// reports, Return while the selection slides.
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "soundtrack/QVSSoundtrackEditViewController.h"
#include "tests/soundtrack/wave_view_fixture.h"

namespace {

using namespace wavefixture;

struct Recorder : QVSSoundtrackEditDelegate {
  QList<QVSSoundtrackSelection> completed, changed;
  bool implements(Method) const override { return true; }
  void soundtrackEditViewControllerCompletedWithSelection(QVSSoundtrackEditViewController*,
                                                          const QVSSoundtrackSelection& s) override {
    completed << s;
  }
  void soundtrackEditViewControllerChangedSelection(QVSSoundtrackEditViewController*,
                                                    const QVSSoundtrackSelection& s) override {
    changed << s;
  }
};

class EditView : public ::testing::Test {
 protected:
  std::unique_ptr<QVSSoundtrackEditViewController> open(const QVSSoundtrackSelection& initial) {
    std::unique_ptr<QVSSoundtrackEditViewController> c(
        QVSSoundtrackEditViewController::create(asset(tone(10)), initial, &delegate, nullptr, players.factory()));
    EXPECT_TRUE(c);
    EXPECT_TRUE(testenv::waitUntil([&] { return !delegate.changed.isEmpty(); }));
    return c;
  }
  Players players;
  Recorder delegate;
};

TEST_F(EditView, IsNotMadeWithoutAssetOrDelegate) {
  EXPECT_FALSE(QVSSoundtrackEditViewController::create(nullptr, {}, &delegate));
  EXPECT_FALSE(QVSSoundtrackEditViewController::create(asset(tone(10)), {}, nullptr));
}

TEST_F(EditView, AfterLoadingItReportsTheSelectionTheViewTook) {
  struct Case {
    QVSSoundtrackSelection initial, reported;
  };
  const Case cases[] = {
      {QVSSoundtrackSelectionNone, QVSSoundtrackSelectionNone},
      {QVSSoundtrackSelectionWholeTrack, QVSSoundtrackSelectionWholeTrack},
      {{2, 12, 10}, {2, 10, 8}},
      {{-1, 5, 6}, QVSSoundtrackSelectionNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QVSStringFromSoundtrackSelection(c.initial).toStdString());
    delegate.changed.clear();
    auto controller = open(c.initial);
    ASSERT_EQ(delegate.changed.size(), 1);
    EXPECT_NEAR(delegate.changed[0].start, c.reported.start, 1e-6);
    EXPECT_NEAR(delegate.changed[0].end, c.reported.end, 1e-6);
    EXPECT_TRUE(controller->isSaveEnabled());
  }
}

TEST_F(EditView, SaveIsEnabledForNoneWholeOrAtLeastOneSecond) {
  auto controller = open(QVSSoundtrackSelectionNone);
  QVSAudioWaveView* view = controller->waveView();
  QList<bool> strip;
  QObject::connect(controller.get(), &QVSSoundtrackEditViewController::saveEnabledChanged,
                   [&](bool enabled) { strip << enabled; });
  struct Case {
    QVSSoundtrackSelection set;
    bool enabled;
  };
  const Case cases[] = {
      {{2, 2.5, 0.5}, false},
      {{2, 3, 1}, true},
      {{2, 2.3, 0.3}, false},
      {QVSSoundtrackSelectionWholeTrack, true},
      {QVSSoundtrackSelectionNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QVSStringFromSoundtrackSelection(c.set).toStdString());
    // A slide reports where it is headed, once (the pointer reports each move).
    if (c.set.isNone()) view->clearSelection();
    else view->setSelection(c.set, true);
    settle(*view);
    EXPECT_EQ(controller->isSaveEnabled(), c.enabled);
    EXPECT_EQ(controller->saveButton()->isEnabled(), c.enabled);
    if (c.set.isWholeTrack()) EXPECT_EQ(delegate.changed.last(), QVSSoundtrackSelectionWholeTrack);
    if (c.set.isNone()) EXPECT_EQ(delegate.changed.last(), QVSSoundtrackSelectionNone);
    // The strip's Done follows Save (slides pass through short selections).
    ASSERT_FALSE(strip.isEmpty());
    EXPECT_EQ(strip.last(), c.enabled);
  }
}

TEST_F(EditView, AShortSelectionCannotBeSavedWithReturn) {
  auto controller = open({2, 5, 3});
  controller->waveView()->setSelection({2, 2.3, 0.3}, true);
  settle(*controller->waveView());
  ASSERT_FALSE(controller->isSaveEnabled());
  QTest::keyClick(controller.get(), Qt::Key_Return);
  QTest::keyClick(controller->waveView(), Qt::Key_Return);
  controller->save();
  EXPECT_TRUE(delegate.completed.isEmpty());
  // Cancel still works, and reports the untouched start.
  controller->cancel();
  ASSERT_EQ(delegate.completed.size(), 1);
  EXPECT_EQ(delegate.completed[0], (QVSSoundtrackSelection{2, 5, 3}));
}

// Return pressed right after Shift+Arrow, while the markers still slide
// (through selections shorter than a second, from none), saves the range the
// keys made.
TEST_F(EditView, ReturnRightAfterShiftArrowSavesTheRangeTheKeysMade) {
  struct Case {
    const char* name;
    QVSSoundtrackSelection initial;
    Qt::Key key;
    int presses;
  } cases[] = {
      {"from none, the end to the right", QVSSoundtrackSelectionNone, Qt::Key_Right, 20},
      {"from 2-5 s, the start to the left", {2, 5, 3}, Qt::Key_Left, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate.completed.clear();
    delegate.changed.clear();
    auto controller = open(c.initial);
    QVSAudioWaveView* view = controller->waveView();
    settle(*view);
    const double step = std::floor(view->width() / 100.0) * view->durationPerPixel();
    const QVSSoundtrackSelection before = view->currentSelection();
    QVSSoundtrackSelection expected = before.isNone() ? QVSSoundtrackSelection{0, 0, 0} : before;
    if (c.key == Qt::Key_Right) expected.end += c.presses * step;
    else expected.start -= c.presses * step;
    expected.duration = expected.end - expected.start;
    ASSERT_GE(std::fabs(c.presses * step), 1.5);  // a range that can be saved
    for (int i = 0; i < c.presses; ++i) QTest::keyClick(view, c.key, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(delegate.completed.size(), 1) << "Return saved nothing";
    EXPECT_NEAR(delegate.completed[0].start, expected.start, 1e-6);
    EXPECT_NEAR(delegate.completed[0].end, expected.end, 1e-6);
  }
}

TEST_F(EditView, TheEndIsReportedOnceWhicheverButtonsFollow) {
  auto controller = open({2, 5, 3});
  controller->waveView()->setSelection({4, 8, 4}, true);
  settle(*controller->waveView());
  QTest::keyClick(controller.get(), Qt::Key_Return);
  controller->cancel();
  controller->save();
  QTest::mouseClick(controller->cancelButton(), Qt::LeftButton);
  ASSERT_EQ(delegate.completed.size(), 1);
  EXPECT_NEAR(delegate.completed[0].start, 4, 1e-6);
  EXPECT_NEAR(delegate.completed[0].end, 8, 1e-6);
}

// Before the waveform stands nothing can be saved: the view would report no
// selection, and Save would store the whole file over the stored range. A
// file whose waveform cannot be made is named, and leaves Save off for good;
// no button offers to open some other file instead.
TEST_F(EditView, SaveWaitsForTheWaveformOfItsOwnFile) {
  auto controller = std::unique_ptr<QVSSoundtrackEditViewController>(
      QVSSoundtrackEditViewController::create(asset(tone(10)), {1, 3, 2}, &delegate, nullptr, players.factory()));
  ASSERT_TRUE(controller);
  ASSERT_TRUE(controller->waveView()->isLoading());
  EXPECT_FALSE(controller->isSaveEnabled());
  EXPECT_FALSE(controller->saveButton()->isEnabled());
  QTest::keyClick(controller.get(), Qt::Key_Return);
  controller->save();
  EXPECT_TRUE(delegate.completed.isEmpty());
  ASSERT_TRUE(testenv::waitUntil([&] { return controller->isSaveEnabled(); }));
  controller->save();
  ASSERT_EQ(delegate.completed.size(), 1);
  EXPECT_NEAR(delegate.completed[0].start, 1, 0.02);
  EXPECT_NEAR(delegate.completed[0].end, 3, 0.02);

  // A file without sound: the load fails.
  delegate.completed.clear();
  const QString picture = audiofixtures::fixtures().coverPng;
  controller.reset(
      QVSSoundtrackEditViewController::create(asset(picture), {1, 3, 2}, &delegate, nullptr, players.factory()));
  ASSERT_TRUE(controller);
  QSignalSpy finished(controller->waveView(), &QVSAudioWaveView::loadFinished);
  controller->show();
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_FALSE(finished.first().first().toBool());
  EXPECT_FALSE(controller->isSaveEnabled());
  controller->save();
  QTest::keyClick(controller.get(), Qt::Key_Return);
  EXPECT_TRUE(delegate.completed.isEmpty());
  EXPECT_FALSE(controller->waveView()->findChild<QPushButton*>(QStringLiteral("openButton")));
  auto* label = controller->waveView()->findChild<QLabel*>(QStringLiteral("loadFailedLabel"));
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->isVisible());
  EXPECT_TRUE(label->text().contains(QFileInfo(picture).fileName())) << label->text().toStdString();
  // The whole text fits the view.
  EXPECT_LE(label->heightForWidth(label->width()), label->height());
  controller->cancel();
  ASSERT_EQ(delegate.completed.size(), 1);
  EXPECT_EQ(delegate.completed[0], (QVSSoundtrackSelection{1, 3, 2}));
}

// The picture is asked for before the editor is first shown; it is asked
// for at the size the editor is shown at, not the smallest one allowed.
TEST_F(EditView, TheWaveformIsAskedForAtTheEditorsSize) {
  std::unique_ptr<QVSSoundtrackEditViewController> controller(
      QVSSoundtrackEditViewController::create(asset(tone(10)), {}, &delegate, nullptr, players.factory()));
  ASSERT_TRUE(controller);
  EXPECT_GT(controller->waveView()->sizeForWaveFormImage().width(), 0.9 * QVSSoundtrackEditViewController::kViewSize.width());
  EXPECT_GT(controller->waveView()->sizeForWaveFormImage().height(), 60);
}

// What the popover's line says is what Save stores, through a zoom, its
// undo and its redo: the range zoomed into stays selected, and every change
// of the markers is reported.
TEST_F(EditView, ZoomKeepsTheSelectionThatTheLineShowsAndSaveStores) {
  auto controller = open({2, 7, 5});
  QVSAudioWaveView* view = controller->waveView();
  const double onePoint = view->durationPerPixel();
  auto expectNear = [&](const QVSSoundtrackSelection& got, double start, double end) {
    EXPECT_NEAR(got.start, start, onePoint);
    EXPECT_NEAR(got.end, end, onePoint);
  };
  const QVSSoundtrackSelection before = view->currentSelection();
  view->zoomIntoSelection();
  ASSERT_TRUE(testenv::waitUntil([&] { return !view->isZooming(); }));
  EXPECT_NEAR(view->baseSelection().start, before.start, 1e-9);
  expectNear(view->currentSelection(), 2, 7);
  EXPECT_EQ(delegate.changed.last(), view->currentSelection());

  view->undo();
  ASSERT_TRUE(testenv::waitUntil([&] { return view->baseSelection().end == 10; }));
  expectNear(view->currentSelection(), 2, 7);
  EXPECT_EQ(delegate.changed.last(), view->currentSelection());

  view->redo();
  ASSERT_TRUE(testenv::waitUntil([&] { return view->baseSelection().end < 10; }));
  expectNear(view->currentSelection(), 2, 7);
  EXPECT_EQ(delegate.changed.last(), view->currentSelection());

  ASSERT_TRUE(controller->isSaveEnabled());
  controller->save();
  ASSERT_EQ(delegate.completed.size(), 1);
  EXPECT_EQ(delegate.completed[0], delegate.changed.last());
  expectNear(delegate.completed[0], 2, 7);
}

}  // namespace

namespace {

// The editor in a real window with a selection: the band is lighter than the
// rest, the waveform inside it lighter than outside. With
// VIMMERLY_SCREENSHOT_DIR set the window's picture is kept there.
TEST_F(EditView, ShowsTheSelectionAsALighterBandInAWindow) {
  auto controller = open({2, 5, 3});
  controller->setWindowTitle("Soundtrack");
  controller->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.get()));
  QVSAudioWaveView* view = controller->waveView();
  // Show the labels as a drag would.
  view->selectionStartMarker()->hasTimeAttachment = true;
  view->selectionEndMarker()->hasTimeAttachment = true;
  view->selectionStartMarker()->setAttachmentColor(Qt::white);
  view->selectionEndMarker()->setAttachmentColor(Qt::white);
  view->playbackMarker()->setPosition(view->pointAtTime(3.5));
  view->update();
  ASSERT_TRUE(testenv::waitUntil([&] { return view->showsBorder(); }));  // 0.6 s after the load
  const QImage shot = view->grab().toImage();
  if (!qEnvironmentVariableIsEmpty("VIMMERLY_SCREENSHOT_DIR")) {
    controller->grab().save(qEnvironmentVariable("VIMMERLY_SCREENSHOT_DIR") + "/edit-view.png");
    QTest::qWait(qEnvironmentVariableIntValue("VIMMERLY_SCREENSHOT_HOLD_MS"));
  }
  const qreal dpr = shot.devicePixelRatio();
  auto at = [&](double seconds, double y) {
    return shot.pixelColor(int(view->pointAtTime(seconds).x() * dpr), int(y * dpr));
  };
  const double top = 8;                       // background above the waveform
  const double middle = view->height() / 2.0;  // the waveform's centre line
  EXPECT_EQ(at(4.2, top), view->selectedBackgroundColor);
  EXPECT_EQ(at(8, top), view->backgroundColor);
  EXPECT_GT(at(4.2, middle).lightness(), at(8, middle).lightness());
  EXPECT_GT(at(8, middle).lightness(), view->backgroundColor.lightness());
}

}  // namespace
