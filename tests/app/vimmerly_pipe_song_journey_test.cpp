// A package whose song is a named pipe (unpacked from an archive, or made to
// harm), in the built application under Xvfb and a window manager. Fitted to
// its music, the project opens and the window answers: Create names the song
// unreadable in an alert; Ctrl+Q quits. The next launch, which opens the
// last project again, answers the same way. A project not fitted to its
// music answers Create the same way. Every wait has a limit far beyond what
// a busy machine takes; a window that never answers fails the journey there.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <sys/stat.h>

#include "model/QVSCurrentDocument.h"
#include "tests/app/colour_photos.h"
#include "tests/app/reader_journey.h"
#include "tests/support/journey.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

// A package of four photos and a song, saved, whose song is then replaced
// by a named pipe that nobody writes to.
QString writePackageWithPipeSong(const QString& folder, const QString& name, bool fitted) {
  QVSCurrentDocument doc;
  for (int i = 0; i < 4; ++i)
    doc.photos() << apptest::writeColourPhoto(folder + QStringLiteral("/src/%1%2.jpg").arg(name).arg(i),
                                              QColor::fromHsv(i * 60, 200, 220));
  doc.setDurationPerPhoto(2.0);
  doc.setDurationBasedOnSoundtrack(fitted);
  const QString song = folder + QStringLiteral("/src/%1-song.wav").arg(name);
  EXPECT_TRUE(testenv::makeTone(song, 8.0, 440, -12));
  doc.soundtracks() << QVSSoundtrack::soundtrackWithURL(song, QVSSoundtrackSelectionNone);
  const QString package = folder + QLatin1Char('/') + name + QStringLiteral(".vimmerly");
  EXPECT_TRUE(doc.saveAtURL(package));
  // The package's own copy of the song becomes a pipe.
  QStringList songs;
  for (QDirIterator it(package, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    songs << it.next();
  EXPECT_EQ(songs.size(), 1) << songs.join(',').toStdString();
  for (const QString& copy : songs) {
    EXPECT_TRUE(QFile::remove(copy));
    EXPECT_EQ(::mkfifo(QFile::encodeName(copy).constData(), 0600), 0);
  }
  return package;
}

// $1 the application, $2 the fitted package ("Fitted"), $3 the other ("Plain"),
// $4 the folder for screenshots. A project is opened when its window is named
// after it and its photos are shown.
const char* kJourney = R"SH(
app=$1; fitted=$2; plain=$3; shots=$4
# The window answers: Ctrl+Return brings an alert (the song cannot be read),
# which Return takes away.
answersCreate() {
  xdotool windowactivate --sync "$wid"
  local before; before=$(wins)
  xdotool key --clearmodifiers ctrl+Return
  within 60 added "$before" || { echo "$1: no alert after Ctrl+Return"; import -window root "$shots/$1-no-alert.png"; cat "$HOME/app.log"; kill -9 $pid; exit 11; }
  settle "$1-alert"
  alert=$w
  echo "$1: alert '$(xdotool getwindowname "$alert")'"
  alertGone() { ! wins | grep -qx "$alert"; }
  xdotool windowactivate --sync "$alert"
  xdotool key --clearmodifiers Return
  within 60 alertGone || { echo "$1: the alert stayed after Return"; kill -9 $pid; exit 12; }
}
quits() {
  xdotool windowactivate --sync "$wid"
  xdotool key --clearmodifiers ctrl+q
  within 30 gone
  if kill -0 $pid 2>/dev/null; then echo "$1: still running 30 s after Ctrl+Q"; kill -9 $pid; exit 13; fi
  wait $pid; rc=$?
  [ $rc = 0 ] || { echo "$1: exit status $rc"; cat "$HOME/app.log"; exit 14; }
}
opened() {
  wid=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid --name "^$2" | head -1)
  [ -n "$wid" ] || { echo "$1: no window named $2 within 60 s"; cat "$HOME/app.log"; kill -9 $pid; exit 10; }
  # Create answers once the photos are in the grid (before, with no photos,
  # it is off): the first photo is red.
  within 60 photosShown || { echo "$1: no photos shown"; import -window root "$shots/$1-no-photos.png"; kill -9 $pid; exit 15; }
  settle "$1-opened"
}
photosShown() {
  import -window "$wid" png:- 2>/dev/null | convert - -scale 10% -depth 8 txt:- 2>/dev/null |
    awk -F'[(),]' 'NR > 1 && $3 > 180 && $4 < 90 && $5 < 90 { red = 1 } END { exit !red }'
}

"$app" "$fitted" 2>"$HOME/app.log" & pid=$!
opened "fitted" Fitted
answersCreate "fitted"
quits "fitted"

# The next launch opens the last project again.
"$app" 2>"$HOME/app.log" & pid=$!
opened "fitted-again" Fitted
answersCreate "fitted-again"
quits "fitted-again"

"$app" "$plain" 2>"$HOME/app.log" & pid=$!
opened "plain" Plain
answersCreate "plain"
quits "plain"
exit 0
)SH";

}  // namespace

TEST(VimmerlyPipeSongJourney, APipeAsTheSongNeitherFreezesOpeningNorCreate) {
  testenv::Journey journey;
  journey.windowManager = true;
  journey.tools << QStringLiteral("import") << QStringLiteral("convert") << QStringLiteral("cmp")
                << QStringLiteral("awk");
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  ASSERT_TRUE(readerjourney::useHomeWithoutTour(journey, testenv::makeTempDir(QStringLiteral("pipesonghome"))));
  const QString folder = testenv::makeTempDir(QStringLiteral("pipesong"));
  const QString fitted = writePackageWithPipeSong(folder, QStringLiteral("Fitted"), true);
  const QString plain = writePackageWithPipeSong(folder, QStringLiteral("Plain"), false);
  const QString shots = testenv::makeTempDir(QStringLiteral("pipesongshots"));
  const testenv::JourneyRun run = journey.run(QString::fromLatin1(kJourney), {app, fitted, plain, shots});
  EXPECT_EQ(run.code, 0) << run.report();
  testenv::keepFiles(shots, {QStringLiteral("*.png")}, "VIMMERLY_JOURNEY_SHOTS", QStringLiteral("pipe-song"));
}
