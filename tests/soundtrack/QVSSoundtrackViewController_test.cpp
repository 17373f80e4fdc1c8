// The soundtrack popover over real files in a real project: stepping through
// the soundtracks, removing them, the shared index, the touch bar, files that
// cannot be opened and editing a range.
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "model/QVSCurrentDocument.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/animation_group.h"
#include "platform/ui/popover.h"
#include "soundtrack/QVSAudioWaveViewMarker.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/soundtrack/wave_view_fixture.h"

namespace {

using namespace wavefixture;

// Stands in for the popover's delegate and only counts calls: adds for requests to add
// soundtracks, edits for each report that the soundtracks changed; tests read the counts before
// and after a step.
struct Recorder : QObject, QVSSoundtrackViewControllerDelegate {
  int adds = 0, edits = 0;
  void soundtrackViewWantsToAddSoundtracks(QVSSoundtrackViewController*) override { ++adds; }
  void soundtrackViewEditedSoundtracks(QVSSoundtrackViewController*) override { ++edits; }
};

// Each test builds the current document with project(), opens a popover on it with open(), and
// waits out slides with settle(); gtest makes a new fixture per test, so the delegate's counts
// start at zero in each.
class Popover : public ::testing::Test {
 protected:
  // A project with soundtracks of the given lengths (distinct files).
  void project(const QList<double>& lengths, const QStringList& extra = {}) {
    QVSCurrentDocument::createEmptyDocument();
    QList<QVSSoundtrackPtr> list;
    // tone() makes one file per length, so different lengths give different paths; the tests rely
    // on soundtrack i of project({2, 3, 4}) lasting 2 + i seconds.
    for (double seconds : lengths) list << QVSSoundtrack::soundtrackWithURL(tone(seconds), QVSSoundtrackSelectionNone);
    for (const QString& path : extra) list << QVSSoundtrack::soundtrackWithURL(path, QVSSoundtrackSelectionNone);
    QVSCurrentDocument::currentDocument()->setSoundtracks(list);
    // Kept in list order, so paths[i] is the file of soundtrack i, and loaded() knows which files
    // to wait for.
    paths.clear();
    for (const auto& s : list) paths << s->soundtrackURL();
  }
  QList<QVSSoundtrackPtr>& soundtracks() { return QVSCurrentDocument::currentDocument()->soundtracks(); }
  std::unique_ptr<QVSSoundtrackViewController> open() {
    // Made with no parent; the unique_ptr owns it, so leaving a block closes that popover before
    // the next one opens.
    auto c = std::make_unique<QVSSoundtrackViewController>(nullptr, &delegate);
    c->show();
    // Waits before handing the popover back, so titles and lengths are known when a test first
    // reads the fields.
    loaded(*c);
    return c;
  }
  // Waits until what the worker reads about every file is known.
  void loaded(QVSSoundtrackViewController&) {
    // The worker's answers are looked up by path; a file whose answer never comes fails here, with
    // its path in the message.
    for (const QString& path : paths)
      EXPECT_TRUE(testenv::waitUntil([&] { return QVSSoundtrackViewController::cachedInfo(path).loaded; }))
          << path.toStdString();
    // A short wait after the last answer gives the event loop a turn before the test reads the
    // fields.
    QTest::qWait(10);
  }
  void settle() {
    // The animating flag is read from the class, not from one popover.
    EXPECT_TRUE(testenv::waitUntil([] { return !QVSSoundtrackViewController::isAnimatingSoundtrackChange(); }));
  }
  // The place of the shown soundtrack in the document's list, or -1 when it is not in the list.
  int shownIndex(QVSSoundtrackViewController& c) { return int(soundtracks().indexOf(c.currentSoundtrack())); }
  // Formats a length the way the popover does, so expected texts need not spell out the format.
  QString base(double seconds) { return QVSAudioWaveViewMarker::formattedStringForTimeInterval(seconds); }

  Recorder delegate;
  QStringList paths;
};

TEST_F(Popover, NextAndPreviousWrapAroundAndPressesDuringTheSlideAreIgnored) {
  project({2, 3, 4});
  struct Case {
    int from;
    bool next;
    int to;
  };
  // Two plain steps and two that wrap: Next from the last (2) goes to 0, and Previous from 0 goes
  // to 2.
  const Case cases[] = {{0, true, 1}, {2, true, 0}, {0, false, 2}, {1, false, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.from);
    // The index is shared by every popover; set before opening so the popover starts on k.from.
    QVSSoundtrackViewController::setCurrentSoundtrackIndex(k.from);
    auto c = open();
    ASSERT_EQ(shownIndex(*c), k.from);
    if (k.next)
      QTest::mouseClick(c->nextButton(), Qt::LeftButton);
    else
      QTest::mouseClick(c->previousButton(), Qt::LeftButton);
    // The click starts a slide, so the Next press and the removal that follow land while it runs.
    EXPECT_TRUE(QVSSoundtrackViewController::isAnimatingSoundtrackChange());
    // Presses while the slide runs change nothing.
    QTest::mouseClick(c->nextButton(), Qt::LeftButton);
    c->deleteCurrentSoundtrack();
    // The removal was ignored, so all three are still there.
    EXPECT_EQ(soundtracks().size(), 3);
    settle();
    EXPECT_EQ(shownIndex(*c), k.to);
    EXPECT_EQ(QVSSoundtrackViewController::currentSoundtrackIndex(), k.to);
    // Soundtrack k.to lasts 2 + k.to seconds; for the case {2, true, 0} the field must read
    // base(2).
    EXPECT_EQ(c->durationField()->text(), base(2 + k.to));
  }
}

// A reader hears which song the popover shows with the control the keyboard
// is on (as it opens, and at each Next: its place, title and length), and
// Edit and Remove say which song they act on.
TEST_F(Popover, TheControlsTellTheShownSongAndEditAndRemoveNameIt) {
  project({2, 3, 4});
  QVSSoundtrackViewController::setCurrentSoundtrackIndex(0);
  auto c = open();
  // The wording follows whether the worker found an artist; the length is 2 + index from
  // project({2, 3, 4}).
  auto said = [&](int index) {
    // Title, artist (as the popover shows it) and length.
    const auto info = QVSSoundtrackViewController::cachedInfo(paths[index]);
    return info.artist.isEmpty()
               ? platform::localizedFormat(QStringLiteral("SoundtrackSongWithoutArtist"), {info.title, base(2 + index)})
               : platform::localizedFormat(QStringLiteral("SoundtrackSongWithArtist"),
                                           {info.title, info.artist, base(2 + index)});
  };
  auto showing = [&](int index) {
    // The place counts from 1 and the total is the three soundtracks of this project.
    return platform::localizedFormat(QStringLiteral("SoundtrackPopoverShowing"),
                                     {QString::number(index + 1), QStringLiteral("3"), said(index)});
  };
  // An empty title would let the wording match without naming the song.
  ASSERT_FALSE(QVSSoundtrackViewController::cachedInfo(paths[0]).title.isEmpty());
  for (int step : {0, 1, 2}) {
    SCOPED_TRACE(step);
    // Step 0 checks what is told as the popover opens, without a click.
    if (step > 0) {
      QTest::mouseClick(c->nextButton(), Qt::LeftButton);
      // Told at once, as the slide starts.
      EXPECT_EQ(c->nextButton()->accessibleDescription(), showing(step));
      settle();
    }
    // All four stepping controls carry the same description.
    for (QWidget* control : std::initializer_list<QWidget*>{c->nextButton(), c->previousButton(), c->orderButton(),
                                                            c->loopButton()})
      EXPECT_EQ(control->accessibleDescription(), showing(step)) << control->objectName().toStdString();
    EXPECT_EQ(c->editButton()->accessibleDescription(),
              platform::localizedFormat(QStringLiteral("SoundtrackPopoverEditSongDescription"), {said(step)}));
    EXPECT_EQ(c->deleteButton()->accessibleDescription(),
              platform::localizedFormat(QStringLiteral("SoundtrackPopoverRemoveSongDescription"), {said(step)}));
  }
  // Removing tells the song that takes its place.
  c->deleteCurrentSoundtrack();
  settle();
  // The loop ended on index 2; removing the last brings in its left neighbour, index 1, whose file
  // is still paths[1].
  EXPECT_TRUE(c->nextButton()->accessibleDescription().contains(said(1))) << c->nextButton()->accessibleDescription().toStdString();
}

TEST_F(Popover, DeletingBringsInTheNeighbourFromTheRightSide) {
  struct Case {
    int deleted;
    int newIndex;
    bool fromBelow;
  };
  // Removing the first brings in the next (from below, new index 0); removing any other brings in
  // the one before it (from above).
  const Case cases[] = {{0, 0, true}, {1, 0, false}, {2, 1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.deleted);
    project({2, 3, 4});
    // Read before the removal, while the list still holds all three.
    const QVSSoundtrackPtr expected = soundtracks().at(k.deleted == 0 ? 1 : k.deleted - 1);
    QVSSoundtrackViewController::setCurrentSoundtrackIndex(k.deleted);
    auto c = open();
    // Compared with the count before, since earlier cases of the loop also added to it.
    const int editsBefore = delegate.edits;
    c->deleteCurrentSoundtrack();
    EXPECT_EQ(delegate.edits, editsBefore + 1);
    EXPECT_EQ(soundtracks().size(), 2);
    // The removed entry must leave the list, not a null in its place.
    EXPECT_FALSE(soundtracks().contains(QVSSoundtrackPtr()));
    auto* second = c->findChild<QWidget*>(QStringLiteral("secondSongInfoView"));
    ASSERT_TRUE(second);
    // The second info view exists only while the slide runs; a place below the top means it comes
    // in from below.
    EXPECT_EQ(second->y() > 0, k.fromBelow);
    settle();
    EXPECT_EQ(c->currentSoundtrack(), expected);
    EXPECT_EQ(QVSSoundtrackViewController::currentSoundtrackIndex(), k.newIndex);
    // Once the slide ends the second view is gone.
    EXPECT_FALSE(c->findChild<QWidget*>(QStringLiteral("secondSongInfoView")));
  }
}

TEST_F(Popover, RemovingTheOnlyOrAllSoundtracksShowsTheEmptyView) {
  struct Case {
    QList<double> lengths;
    bool all;
    int left;
  };
  // One song removed leaves none, removing all of three leaves none, and removing the last of two
  // leaves one.
  const Case cases[] = {{{2}, false, 0}, {{2, 3, 4}, true, 0}, {{2, 3}, false, 1}};
  for (const Case& k : cases) {
    project(k.lengths);
    QVSSoundtrackViewController::setCurrentSoundtrackIndex(k.lengths.size() - 1);
    auto c = open();
    c->deleteCurrentSoundtrack(k.all);
    settle();
    EXPECT_EQ(soundtracks().size(), k.left);
    EXPECT_EQ(c->isShowingNoSoundtrackView(), k.left == 0);
    // With nothing left the shared index goes back to 0.
    if (k.left == 0) EXPECT_EQ(QVSSoundtrackViewController::currentSoundtrackIndex(), 0);
  }
}

TEST_F(Popover, AnIndexPastTheListIsBroughtBackAndReopeningShowsTheSameSoundtrack) {
  project({2, 3});
  // Seven lies past a list of two; the popover shows the first and writes 0 back as the shared
  // index.
  QVSSoundtrackViewController::setCurrentSoundtrackIndex(7);
  {
    auto c = open();
    EXPECT_EQ(shownIndex(*c), 0);
    EXPECT_EQ(QVSSoundtrackViewController::currentSoundtrackIndex(), 0);
    // The step to 1 is stored in the shared index and outlives this popover, which closes at the
    // end of the block.
    c->switchToNextSoundtrack();
    settle();
  }
  auto again = open();
  EXPECT_EQ(shownIndex(*again), 1);
  // Soundtrack 1 lasts 3 seconds.
  EXPECT_EQ(again->durationField()->text(), base(3));
}

TEST_F(Popover, ButtonsAndTouchBarFollowTheNumberOfSoundtracks) {
  using C = QVSSoundtrackViewController;
  struct Case {
    QList<double> lengths;
    const char* loopKey;
    bool stepping;
    QStringList items;
    QString principal;
  };
  // No songs: no Edit item and Add is principal; one song: singular loop text and Edit is
  // principal; two: a scrubber, stepping buttons and no principal item.
  const Case cases[] = {
      {{}, "Loop Songs", false, {C::kDoneItem, C::kAddItem, C::kLoopItem}, C::kAddItem},
      {{2}, "Loop Song", false, {C::kDoneItem, C::kEditItem, C::kAddItem, C::kLoopItem}, C::kEditItem},
      {{2, 3}, "Loop Songs", true, {C::kDoneItem, C::kScrubberItem, C::kEditItem, C::kAddItem, C::kLoopItem}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lengths.size());
    project(k.lengths);
    auto c = open();
    auto* bar = c->popoverTouchBar();
    // Compared with the plain text, not with a localized string.
    EXPECT_EQ(c->loopButton()->text(), QString::fromUtf8(k.loopKey));
    EXPECT_EQ(c->nextButton()->isVisibleTo(c.get()), k.stepping);
    EXPECT_EQ(c->orderButton()->isEnabled(), k.stepping);
    EXPECT_EQ(bar->defaultItemIdentifiers(), k.items);
    EXPECT_EQ(bar->principalItemIdentifier(), k.principal);
    EXPECT_EQ(c->isShowingNoSoundtrackView(), k.lengths.isEmpty());
  }
}

TEST_F(Popover, LoopIsWrittenToTheProjectAndTheStripFollows) {
  project({2});
  auto c = open();
  auto* bar = c->popoverTouchBar();
  auto* stripLoop = qobject_cast<QPushButton*>(bar->itemForIdentifier(QVSSoundtrackViewController::kLoopItem)->view());
  ASSERT_TRUE(stripLoop);
  // Each toggle, from the popover and then from the strip, shows in the other control, and the
  // delegate hears of both (two edits).
  QTest::mouseClick(c->loopButton(), Qt::LeftButton);
  EXPECT_TRUE(QVSCurrentDocument::currentDocument()->shouldLoopSoundtrack());
  EXPECT_TRUE(stripLoop->isChecked());
  QTest::mouseClick(stripLoop, Qt::LeftButton);
  EXPECT_FALSE(QVSCurrentDocument::currentDocument()->shouldLoopSoundtrack());
  EXPECT_FALSE(c->loopButton()->isChecked());
  EXPECT_EQ(delegate.edits, 2);
}

// A file that is not there says so; one that is there but holds no sound
// that plays says that instead. Either names the file in full words that fit
// the popover, cannot be edited, and can be removed.
TEST_F(Popover, AFileThatCannotBeUsedSaysWhyNamesItAndCannotBeEdited) {
  // The folder exists but the file is never made, so only the file is missing, under a name too
  // long for one line.
  const QString longName = testenv::makeTempDir(QStringLiteral("names")) +
                           QStringLiteral("/a rather long name for a song that was never there at all.mp3");
  struct Case {
    QString path;
    const char* title;
  };
  // Two missing files and two files that are present but hold no sound that plays.
  const Case cases[] = {
      {QStringLiteral("/nonexistent/gone.mp3"), "SoundtrackPopoverFileMissing"},
      {longName, "SoundtrackPopoverFileMissing"},
      {audiofixtures::fixtures().textMp3, "SoundtrackPopoverFileUnreadable"},
      {audiofixtures::fixtures().coverPng, "SoundtrackPopoverFileUnreadable"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path.toStdString());
    project({}, {k.path});
    auto c = open();
    // Laid out at the popover's real size so the wrap and fit checks below mean something.
    c->resize(QVSSoundtrackViewController::kSongViewSize);
    QCoreApplication::processEvents();
    EXPECT_TRUE(c->isShowingFileMissing());
    EXPECT_EQ(c->titleField()->text(), platform::localizedString(QString::fromLatin1(k.title)));
    auto* detail = c->findChild<QLabel*>(QStringLiteral("songArtistField"));
    ASSERT_TRUE(detail);
    // Only the last part of the path is shown.
    const QString name = QFileInfo(k.path).fileName();
    // The name, or its two ends around an ellipsis when it is too long.
    EXPECT_TRUE(detail->text().contains(name) ||
                (detail->text().contains(name.left(6)) && detail->text().contains(name.right(6))))
        << detail->text().toStdString();
    EXPECT_TRUE(detail->wordWrap());
    // The wrapped text needs no more height than the label has, and the label ends within its
    // parent.
    EXPECT_LE(detail->heightForWidth(detail->width()), detail->height()) << detail->text().toStdString();
    EXPECT_LE(detail->geometry().bottom(), detail->parentWidget()->height());
    EXPECT_FALSE(c->editButton()->isEnabled());
    EXPECT_FALSE(c->popoverTouchBar()->itemForIdentifier(QVSSoundtrackViewController::kEditItem)->view()->isEnabled());
    // The request is refused and no edit starts.
    EXPECT_FALSE(c->editSoundtrack());
    EXPECT_FALSE(c->isEditing());
    // It can still be removed.
    c->deleteCurrentSoundtrack();
    settle();
    EXPECT_TRUE(soundtracks().isEmpty());
  }
}

// A file that goes away after a popover showed it: the next popover shows
// it missing (not a flat waveform that plays nothing), and editing it is
// refused.
TEST_F(Popover, AFileThatWentAwayAfterItWasShownIsShownMissing) {
  const QString path = testenv::makeTempDir(QStringLiteral("gone")) + QStringLiteral("/going.wav");
  // A copy, so that removing it later leaves the shared tone in place.
  ASSERT_TRUE(QFile::copy(tone(3), path));
  project({}, {path});
  {
    auto c = open();
    EXPECT_FALSE(c->isShowingFileMissing());
    EXPECT_TRUE(c->editButton()->isEnabled());
  }
  ASSERT_TRUE(QFile::remove(path));
  auto c = open();
  // Waited for, since open() only waits for the cached answer, which the first popover already
  // filled.
  ASSERT_TRUE(testenv::waitUntil([&] { return c->isShowingFileMissing(); }));
  EXPECT_EQ(c->titleField()->text(), platform::localizedString(QStringLiteral("SoundtrackPopoverFileMissing")));
  EXPECT_FALSE(c->editButton()->isEnabled());
  EXPECT_FALSE(c->editSoundtrack());
}

// While a movie is being made from the project, the commands that would
// change it beep and change nothing; stepping through the songs goes on.
TEST_F(Popover, WhileBusyTheCommandsThatChangeTheProjectBeep) {
  project({2, 3});
  // Start 0.5, end 1.5, length 1; the checks below prove it stays so.
  soundtracks().at(0)->setSelection({0.5, 1.5, 1});
  bool busy = false;
  auto c = open();
  // The popover asks this function; the test flips the local flag to make it busy.
  c->setBusyCheck([&] { return busy; });
  // An edit that began before the run.
  ASSERT_TRUE(c->editSoundtrack());
  QVSSoundtrackEditViewController* edit = c->editController();
  ASSERT_TRUE(testenv::waitUntil([&] { return edit->isSaveEnabled(); }));
  edit->waveView()->setSelection({1, 2, 1}, false);
  busy = true;
  const int beeps = platform::beepCountForTesting();
  // The save is refused with one beep; the edit stays open and the range stays as it was.
  edit->save();
  EXPECT_EQ(platform::beepCountForTesting(), beeps + 1);
  EXPECT_TRUE(c->isEditing());
  EXPECT_EQ(soundtracks().at(0)->selection(), (QVSSoundtrackSelection{0.5, 1.5, 1}));
  // Cancel changes nothing and ends the edit.
  edit->cancel();
  ASSERT_TRUE(testenv::waitUntil([&] { return !c->isEditing(); }));
  EXPECT_EQ(soundtracks().at(0)->selection(), (QVSSoundtrackSelection{0.5, 1.5, 1}));

  // Each command below is checked against this list and these counts.
  const QList<QVSSoundtrackPtr> before = soundtracks();
  const int edits = delegate.edits, adds = delegate.adds;
  struct Case {
    const char* name;
    std::function<void()> command;
  };
  const Case cases[] = {
      {"loop button", [&] { QTest::mouseClick(c->loopButton(), Qt::LeftButton); }},
      {"remove", [&] { c->deleteCurrentSoundtrack(); }},
      {"remove all", [&] { c->deleteCurrentSoundtrack(true); }},
      {"edit", [&] { EXPECT_FALSE(c->editSoundtrack()); }},
      {"order", [&] { c->changeOrder(); }},
      {"add", [&] { c->selectSoundtracks(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int now = platform::beepCountForTesting();
    k.command();
    EXPECT_EQ(platform::beepCountForTesting(), now + 1);
    EXPECT_FALSE(c->isEditing());
    EXPECT_EQ(soundtracks(), before);
    // Loop was off, and the refused loop press must not turn it on.
    EXPECT_FALSE(QVSCurrentDocument::currentDocument()->shouldLoopSoundtrack());
    EXPECT_FALSE(c->loopButton()->isChecked());
    EXPECT_EQ(delegate.edits, edits);
    EXPECT_EQ(delegate.adds, adds);
  }
  // Looking through the songs changes nothing and is not refused.
  const int now = platform::beepCountForTesting();
  c->switchToNextSoundtrack();
  settle();
  EXPECT_EQ(platform::beepCountForTesting(), now);
  EXPECT_EQ(shownIndex(*c), 1);

  // A reorder that began before the run refuses its drops.
  busy = false;
  c->changeOrder();
  ASSERT_TRUE(c->reorderController());
  busy = true;
  // The drag data for row 0, dropped at row 2, must be refused and leave the order as it was.
  std::unique_ptr<QMimeData> drag(c->reorderController()->writeRow(0));
  EXPECT_FALSE(c->reorderController()->acceptDrop(drag.get(), 2));
  EXPECT_EQ(soundtracks(), before);
}

// Loop on and Loop off look different, in the popover and in the strip.
TEST_F(Popover, LoopOnAndOffLookDifferent) {
  project({2});
  auto c = open();
  auto* strip = qobject_cast<QPushButton*>(
      c->popoverTouchBar()->itemForIdentifier(QVSSoundtrackViewController::kLoopItem)->view());
  ASSERT_TRUE(strip);
  strip->resize(strip->sizeHint());
  // Each button is drawn off, then on, then set off again, and the two pictures compared.
  for (QPushButton* button : {c->loopButton(), strip}) {
    SCOPED_TRACE(button->text().toStdString());
    button->setChecked(false);
    const QImage off = button->grab().toImage();
    button->setChecked(true);
    const QImage on = button->grab().toImage();
    button->setChecked(false);
    ASSERT_EQ(off.size(), on.size());
    // Count the pixels that differ clearly, not by a shade of the bevel.
    int differing = 0;
    for (int y = 0; y < off.height(); ++y)
      for (int x = 0; x < off.width(); ++x) {
        const QColor a = off.pixelColor(x, y), b = on.pixelColor(x, y);
        // A pixel counts only if its lightness (0 to 255) moves by more than 60, so bevel shading
        // does not count.
        if (std::abs(a.lightness() - b.lightness()) > 60) ++differing;
      }
    // At least 13 such pixels must differ.
    EXPECT_GT(differing, 12);
  }
}

TEST_F(Popover, AnAnswerAboutAnotherSoundtrackNeverFillsTheShownOne) {
  // Files no popover has read yet: every answer comes after the switch below.
  const QString first = testenv::makeTempDir("late") + "/first.wav";
  const QString second = testenv::makeTempDir("late") + "/second.wav";
  ASSERT_TRUE(QFile::copy(tone(7), first));
  ASSERT_TRUE(QFile::copy(tone(3), second));
  project({}, {first, second});
  QVSSoundtrackViewController::setCurrentSoundtrackIndex(0);
  // Made directly rather than with open(), so nothing waits before the switch.
  QVSSoundtrackViewController c(nullptr, &delegate);
  c.show();
  // Switched before any answer arrives; the 7 second file's answer must not fill the fields of the
  // 3 second one.
  c.switchToSoundtrackAtIndex(1);
  loaded(c);
  settle();
  ASSERT_TRUE(testenv::waitUntil([&] { return c.durationField()->text() == base(3); }));
  EXPECT_EQ(c.currentSoundtrack(), soundtracks().at(1));
  EXPECT_EQ(c.durationField()->text(), base(3));
}

TEST_F(Popover, TheDelegateMayGoAwayFirst) {
  project({2});
  auto* gone = new Recorder;
  QVSSoundtrackViewController c(nullptr, gone);
  // Deleted before the popover ever calls it.
  delete gone;
  c.toggleLoop(true);
  c.selectSoundtracks();
  // The loop setting still reaches the project with no delegate.
  EXPECT_TRUE(QVSCurrentDocument::currentDocument()->shouldLoopSoundtrack());
}

TEST_F(Popover, DurationLineAddsTheSelectedLengthOnlyForARange) {
  project({2});
  auto c = open();
  struct Case {
    QVSSoundtrackSelection selection;
    QString expected;
  };
  // No selection and the whole track show only the length; a range from 1 to 3 adds its 2 seconds,
  // as in the third case.
  const Case cases[] = {
      {QVSSoundtrackSelectionNone, base(10)},
      {QVSSoundtrackSelectionWholeTrack, base(10)},
      {{1, 3, 2}, base(10) + " (" + base(2) + " selected)"},
  };
  for (const Case& k : cases) EXPECT_EQ(c->formattedStringForTimeInterval(10, k.selection), k.expected);
}

TEST_F(Popover, EditingStoresTheRangeAndTheStripAndSizeComeBack) {
  project({6});
  platform::ui::Popover popover;
  // Inside a real popover, so its content size can be checked after each edit.
  auto* c = new QVSSoundtrackViewController(&popover, &delegate);
  popover.setContentWidget(c);
  c->popoverTouchBar();
  c->show();
  loaded(*c);
  struct Case {
    bool save;
    QVSSoundtrackSelection stored;
  };
  // Saving stores the range set below; cancelling leaves no selection.
  const Case cases[] = {{true, {1, 3, 2}}, {false, QVSSoundtrackSelectionNone}};
  for (const Case& k : cases) {
    // Reset so each case starts with no range.
    soundtracks().at(0)->setSelection(QVSSoundtrackSelectionNone);
    ASSERT_TRUE(c->editSoundtrack());
    EXPECT_TRUE(c->isEditing());
    // While editing, the strip leads with the edit's Done item.
    EXPECT_EQ(c->popoverTouchBar()->defaultItemIdentifiers().first(), QVSSoundtrackViewController::kEditDoneItem);
    QVSSoundtrackEditViewController* edit = c->editController();
    ASSERT_TRUE(edit);
    ASSERT_TRUE(testenv::waitUntil([&] { return !edit->isHidden(); }));
    // The range is set only once the waveform is drawn and no longer loading.
    ASSERT_TRUE(testenv::waitUntil([&] { return edit->waveView()->hasWaveImage() && !edit->waveView()->isLoading(); }));
    QTest::qWait(50);
    edit->waveView()->setSelection({1, 3, 2}, false);
    const int before = delegate.edits;
    if (k.save)
      edit->save();
    else
      edit->cancel();
    // The delegate hears once on save and once on cancel.
    EXPECT_EQ(delegate.edits, before + 1);
    // Waits until the edit view is gone and Edit is enabled again.
    EXPECT_TRUE(testenv::waitUntil([&] { return !c->editController() && c->editButton()->isEnabled(); }));
    EXPECT_FALSE(c->isEditing());
    // Markers stand on points: a time comes back to within a rounding.
    const QVSSoundtrackSelection stored = soundtracks().at(0)->selection();
    EXPECT_NEAR(stored.start, k.stored.start, 1e-9);
    EXPECT_NEAR(stored.end, k.stored.end, 1e-9);
    EXPECT_NEAR(stored.duration, k.stored.duration, 1e-9);
    // The popover returns to the song view's size.
    EXPECT_EQ(popover.contentSize(), QVSSoundtrackViewController::kSongViewSize);
    EXPECT_EQ(c->popoverTouchBar()->defaultItemIdentifiers().first(), QVSSoundtrackViewController::kDoneItem);
  }
}

}  // namespace
