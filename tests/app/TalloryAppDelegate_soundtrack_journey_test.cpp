// A user's way through the soundtrack popover into a movie, with the real
// controller and the real rendering service: two songs added through the
// popover's Add and the open panel, a range of the first chosen in the editor
// and saved, then Create. The movie's sound is decoded by ffmpeg and must start
// with the chosen range (a tone of known pitch) and go on with the second song.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "app/QVSOpenPanel.h"
#include "app/QVSShareWindowController.h"
#include "soundtrack/QVSSoundtrackEditViewController.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/app/app_waits.h"
#include "tests/app/create_support.h"
#include "tests/support/movie_probe.h"

namespace {

using namespace createtest;

// The pitch of a stretch of a file's sound: ffmpeg decodes it to mono 8 kHz
// samples and the zero crossings (with a small dead band against noise) are
// counted. NaN when ffmpeg fails or the stretch is silent.
double pitchOf(const QString& path, double from, double seconds) {
  const QString raw = testenv::makeTempDir(QStringLiteral("pitch")) + QStringLiteral("/sound.raw");
  if (!testenv::ffmpeg({"-ss", QString::number(from), "-t", QString::number(seconds), "-i", path, "-vn", "-ac", "1",
                        "-ar", "8000", "-f", "s16le", raw}))
    return std::nan("");
  QFile file(raw);
  if (!file.open(QIODevice::ReadOnly)) return std::nan("");
  const QByteArray bytes = file.readAll();
  const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
  const int count = int(bytes.size() / 2);
  if (count < 800) return std::nan("");
  int crossings = 0, side = 0;
  for (int i = 0; i < count; ++i) {
    const int now = samples[i] > 300 ? 1 : samples[i] < -300 ? -1 : 0;
    if (now != 0 && side != 0 && now != side) ++crossings;
    if (now != 0) side = now;
  }
  if (crossings == 0) return std::nan("");
  return crossings / 2.0 / (count / 8000.0);
}

TEST(SoundtrackJourney, ARangeChosenInTheEditorIsWhatTheMovieStartsWith) {
  TalloryAppDelegate::registerDefaults();
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  useService(realService());
  const QString dir = testenv::makeTempDir(QStringLiteral("songs"));
  // The first song: 440 Hz for five seconds, then 880 Hz for five.
  const QString first = dir + QStringLiteral("/a-first.wav");
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i",
                               "aevalsrc=0.25*sin(2*PI*t*if(lt(t\\,5)\\,440\\,880)):s=44100:d=10", "-ac", "2", first}));
  const QString second = dir + QStringLiteral("/b-second.wav");
  ASSERT_TRUE(testenv::makeTone(second, 6, 660, -12));
  // Sanity of the fixture itself.
  ASSERT_NEAR(pitchOf(first, 1, 2), 440, 15);
  ASSERT_NEAR(pitchOf(first, 6, 2), 880, 15);

  auto app = std::make_unique<TalloryAppDelegate>();
  app->window()->resize(900, 600);
  app->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), apptest::kEventWait));
  // 12 s of pictures: the 5 s range and the 6 s second song both play.
  makeProject(12, 1.0);

  // Add, through the popover and the open panel.
  app->showSoundtrackPopover(app->soundtrackButton());
  QVSSoundtrackViewController* popover = app->soundtrackViewController();
  ASSERT_TRUE(popover);
  auto* add = popover->findChild<QPushButton*>(QStringLiteral("noSoundtrackAddButton"));
  ASSERT_TRUE(add);
  QTest::mouseClick(add, Qt::LeftButton);
  auto* panel = app->window()->findChild<QVSOpenPanel*>(QStringLiteral("importPanel"));
  ASSERT_TRUE(panel);
  panel->chooseForTesting({first, second});
  ASSERT_TRUE(apptest::waitUntil([&] { return !app->_isImporting(); }));
  auto document = QVSCurrentDocument::currentDocument();
  ASSERT_EQ(document->soundtracks().size(), 2);
  if (!app->soundtrackPopover()) app->showSoundtrackPopover(app->soundtrackButton());
  popover = app->soundtrackViewController();
  ASSERT_TRUE(popover);
  QVSSoundtrackViewController::setCurrentSoundtrackIndex(0);
  popover->soundtracksChanged();
  const QVSSoundtrackPtr edited = document->soundtracks().at(0);
  ASSERT_TRUE(apptest::waitUntil([&] { return popover->editButton()->isEnabled(); }));
  ASSERT_EQ(popover->currentSoundtrack(), edited);

  // Edit: the range 5-10 s of the first song, saved.
  QTest::mouseClick(popover->editButton(), Qt::LeftButton);
  QVSSoundtrackEditViewController* editor = popover->editController();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(apptest::waitUntil(
      [&] { return editor->isVisible() && editor->waveView()->hasWaveImage() && !editor->waveView()->isLoading(); }));
  editor->waveView()->setSelection({5, 10, 5}, false);
  ASSERT_TRUE(editor->saveButton()->isEnabled());
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(apptest::waitUntil([&] { return !popover->isEditing(); }));
  EXPECT_NEAR(edited->selection().start, 5, 0.05);
  EXPECT_NEAR(edited->selection().end, 10, 0.05);
  EXPECT_TRUE(app->isDocumentEdited());

  // Create: the movie's sound is the range, then the second song.
  app->createVideo();
  ASSERT_EVENTUALLY(app->_isCreating());  // once the songs' lengths are known
  ASSERT_TRUE(apptest::waitUntil([&] { return !app->_isCreating(); }, 120000));
  ASSERT_TRUE(app->shareCtr()) << (openAlert(*app) ? openAlert(*app)->informativeText().toStdString() : "");
  const QString movie = app->shareCtr()->videoURL();
  ASSERT_EQ(testenv::probeStreams(testenv::ffprobe(movie), "audio").size(), 1);
  EXPECT_NEAR(pitchOf(movie, 0.1, 0.8), 880, 20);
  EXPECT_NEAR(pitchOf(movie, 3.0, 1.5), 880, 20);
  EXPECT_NEAR(pitchOf(movie, 6.5, 1.5), 660, 20);
  app.reset();
}

// An MP3 cut short (its header still says 20 s; 5 s decode) under a 12 s
// movie with looping on: the application and the service both take the
// length that decodes, so the song starts again where its sound ends
// instead of leaving the rest of the movie silent.
TEST(SoundtrackJourney, ASongCutShortLoopsWhereItsSoundEnds) {
  TalloryAppDelegate::registerDefaults();
  auto& defaults = platform::UserDefaults::standard();
  defaults.setValue(QStringLiteral("showSplash"), false);
  defaults.setValue(QStringLiteral("showSoundtrackShortWarning"), false);
  useService(realService());
  const QString dir = testenv::makeTempDir(QStringLiteral("cut"));
  const QString whole = dir + QStringLiteral("/whole.mp3"), cut = dir + QStringLiteral("/cut.mp3");
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20", "-af",
                               "volume=-12dB", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", whole}));
  {
    QFile in(whole), out(cut);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    const QByteArray bytes = in.readAll();
    out.write(bytes.left(bytes.size() / 4));
  }
  auto app = std::make_unique<TalloryAppDelegate>();
  app->window()->resize(900, 600);
  app->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), apptest::kEventWait));
  auto document = makeProject(12, 1.0, {cut});
  document->setShouldLoopSoundtrack(true);
  EXPECT_NEAR(document->durationOfSoundtracks(), 5.0, 0.2);

  app->createVideo();
  ASSERT_EVENTUALLY(app->_isCreating());  // once the songs' lengths are known
  ASSERT_TRUE(apptest::waitUntil([&] { return !app->_isCreating(); }, 120000));
  ASSERT_TRUE(app->shareCtr()) << (openAlert(*app) ? openAlert(*app)->informativeText().toStdString() : "");
  const QString movie = app->shareCtr()->videoURL();
  EXPECT_NEAR(pitchOf(movie, 1.0, 2.0), 440, 20);
  EXPECT_NEAR(pitchOf(movie, 6.0, 2.0), 440, 20);
  EXPECT_NEAR(pitchOf(movie, 8.0, 1.5), 440, 20);  // the second play, before the silence after it
  app.reset();
}

// A song whose file went away after it was measured: Create names it at
// once, and no run starts (the service would only say that a record could
// not be decoded).
TEST(SoundtrackJourney, CreateNamesASongWhoseFileWentAway) {
  TalloryAppDelegate::registerDefaults();
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  useService(realService());
  const QString path = testenv::makeTempDir(QStringLiteral("going")) + QStringLiteral("/Going Away.wav");
  ASSERT_TRUE(testenv::makeTone(path, 8, 440, -12));
  auto app = std::make_unique<TalloryAppDelegate>();
  app->window()->resize(900, 600);
  app->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), apptest::kEventWait));
  for (const QVSSoundtrackSelection& selection : {QVSSoundtrackSelectionNone, QVSSoundtrackSelection{1, 5, 4}}) {
    SCOPED_TRACE(QVSStringFromSoundtrackSelection(selection).toStdString());
    if (!QFileInfo::exists(path)) ASSERT_TRUE(testenv::makeTone(path, 8, 440, -12));
    auto document = makeProject(8, 1.0, {path});
    document->soundtracks().first()->setSelection(selection);
    ASSERT_GT(document->durationOfSoundtracks(), 3.9);
    ASSERT_TRUE(QFile::remove(path));
    app->createVideo();
    EXPECT_FALSE(app->_isCreating());
    platform::ui::Alert* alert = waitForAlert(*app);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Going Away.wav")))
        << alert->informativeText().toStdString();
    alert->endSheet(platform::ui::Alert::kFirstButtonResponse);
    ASSERT_TRUE(apptest::waitUntil([&] { return !openAlert(*app); }));
  }
  app.reset();
}

}  // namespace
