// The built application under Xvfb, driven with real key presses: start with
// a package, a second launch hands its file over and exits 0, Ctrl+Q quits
// with nothing left running and no temporary folder left behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <memory>

#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/colour_photos.h"
#include "tests/support/movie_probe.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

QString writePackage(const QString& folder) {
  QVSCurrentDocument doc;
  for (int i = 0; i < 8; ++i)
    doc.photos() << apptest::writeColourPhoto(folder + QStringLiteral("/src/p%1.jpg").arg(i),
                                              QColor::fromHsv(i * 40, 200, 220));
  doc.setDurationPerPhoto(1.0);
  // A soundtrack as long as the photos: no alert stands between Create and the movie.
  const QString song = folder + "/src/song.wav";
  EXPECT_TRUE(testenv::makeTone(song, 8.0, 440, -12));
  doc.soundtracks() << QVSSoundtrack::soundtrackWithURL(song, QVSSoundtrackSelectionNone);
  const QString package = folder + "/Trip.vimmerly";
  EXPECT_TRUE(doc.saveAtURL(package));
  return package;
}

// $1 the application, $2 the package, $3 a screenshot, $4 the result window's title.
// Every wait is for an event (a window, a file, a process), with a limit far
// beyond what a machine busy on every core takes (510 s in all, within the
// run's own limit below).
const char* kJourney = R"SH(
app=$1; package=$2; photo=$3; shot=$4; result=$5
"$app" "$package" 2>"$HOME/app.log" & pid=$!
wid=$(window '^Trip')
[ -n "$wid" ] || { echo "no window named Trip"; cat "$HOME/app.log"; kill $pid; exit 10; }
# A second launch hands its file to the running instance and exits 0.
"$app" "$photo"; second=$?
[ $second = 0 ] || { echo "second launch exited $second"; kill $pid; exit 11; }
kill -0 $pid || { echo "first instance died"; exit 12; }
# The forwarded photo is imported, which edits the project: the window's
# title takes the edited mark ("Trip*") in the same step that ends the import
# (a save is refused while it runs), so a key sent after it comes after that
# step. Ctrl+S once; the save ends with the mark gone in the same way (the
# movie is refused while it runs).
titled() { [ "$(xdotool getwindowname "$wid" 2>/dev/null)" = "$1" ]; }
within 120 titled 'Trip*' || { echo "the handed-over photo was not imported: the window is called '$(xdotool getwindowname "$wid")'"; cat "$HOME/app.log"; kill $pid; exit 17; }
xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers ctrl+s
within 120 titled Trip || { echo "Ctrl+S did not save: the window is called '$(xdotool getwindowname "$wid")'"; cat "$HOME/app.log"; kill $pid; exit 19; }
[ "$(find "$package/Resources/photos" -name '*.jpg' | wc -l)" = 9 ] ||
  { echo "the package holds $(find "$package/Resources/photos" -name '*.jpg' | wc -l) photos, not nine with the handed-over one"; kill $pid; exit 20; }
# Ctrl+Return makes the movie: the service it starts for the run (or, for a
# run over before it is seen, the result window) shows it was taken.
xdotool windowfocus --sync "$wid"
started() { [ -n "$(pgrep -P $pid)" ] || xdotool search --onlyvisible --name "^$result\$" >/dev/null; }
xdotool key --clearmodifiers ctrl+Return
within 60 started || { echo "Ctrl+Return started nothing"; cat "$HOME/app.log"; kill $pid; exit 18; }
children=$(pgrep -P $pid | tr '\n' ' ')
rwid=$(timeout 300 xdotool search --sync --onlyvisible --name "^$result\$" | head -1)
[ -n "$rwid" ] || { echo "no result window"; cat "$HOME/app.log"; kill $pid; exit 16; }
command -v import >/dev/null && import -window root "$shot"
# The main window has the focus, Ctrl+Q quits.
xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers ctrl+q
within 30 gone
if kill -0 $pid 2>/dev/null; then echo "still running after Ctrl+Q"; kill -9 $pid; exit 13; fi
wait $pid; rc=$?
[ $rc = 0 ] || { echo "exit code $rc"; cat "$HOME/app.log"; exit 14; }
# Nothing it started is left running.
for c in $children; do
  kill -0 "$c" 2>/dev/null && { echo "child $c left running: $(cat /proc/$c/cmdline | tr '\0' ' ')"; exit 15; }
done
exit 0
)SH";

}  // namespace

TEST(VimmerlyExecutable, StartsWithAPackageMakesTheMovieAndQuitsClean) {
  const testenv::Journey journey;
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder);
  const QString photo = folder + "/src/p0.jpg";
  const QString shot = folder + "/result.png";
  const QString temp = QVSTalloryCommons::temporarySaveDirectory();
  ASSERT_TRUE(QFileInfo(temp).isDir());

  const testenv::JourneyRun run =
      journey.run(QString::fromLatin1(kJourney), {app, package, photo, shot,
                                                  platform::localizedString(QStringLiteral("ShareWindowTitle"))});
  EXPECT_EQ(run.code, 0) << run.report();
  EXPECT_FALSE(QFileInfo::exists(temp)) << "the temporary folder outlived the application";
  // The movie is in the save folder: nine photos of a second, with sound.
  const QStringList movies = QDir(QVSTalloryCommons::customSaveDirectory()).entryList({"*.mov", "*.mp4"}, QDir::Files);
  ASSERT_EQ(movies.size(), 1) << movies.join(",").toStdString();
  const QJsonObject probed = testenv::ffprobe(QVSTalloryCommons::customSaveDirectory() + "/" + movies.first());
  ASSERT_EQ(testenv::probeStreams(probed, "video").size(), 1);
  ASSERT_EQ(testenv::probeStreams(probed, "audio").size(), 1);
  EXPECT_NEAR(testenv::probeNumber(probed.value("format").toObject(), "duration"), 9.0, 0.6);
  // The state written at quit names the package for the next launch.
  QFile state(QDir::homePath() + "/.local/state/vimmerly/window-state.json");
  ASSERT_TRUE(state.open(QIODevice::ReadOnly));
  EXPECT_TRUE(state.readAll().contains("lastOpenedProject"));
}

// Without a display the start script says so and fails before doing anything.
TEST(VimmerlyExecutable, RunScriptWithoutADisplaySaysSo) {
  QByteArray out, err;
  const int rc = testenv::run(QStringLiteral("env"),
                              {QStringLiteral("-u"), QStringLiteral("DISPLAY"), QStringLiteral("-u"),
                               QStringLiteral("WAYLAND_DISPLAY"),
                               QStringLiteral(VIMMERLY_SOURCE_DIR "/scripts/run.sh")},
                              &out, &err, 60000);
  EXPECT_NE(rc, 0);
  EXPECT_TRUE(err.contains("no display")) << err.toStdString();
}

namespace {

// The command line on a working display (an Xvfb of the test's own): what the
// application says on stderr, how it ends, and whether a window came.
struct CommandLineCase {
  const char* name;
  QStringList arguments;
  int status;         // -1: still running with its window (killed by the script)
  const char* said;   // in stderr
  const char* notSaid;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

// $1 the application, then its arguments. Prints "outcome: window" when a
// window of it showed and "outcome: status N" when it ended by itself.
const char* kCommandLine = R"SH(
app=$1; shift
"$app" "$@" 2>"$HOME/err.log" & pid=$!
ended_or_shown() { gone || [ -n "$(wins)" ]; }
within 120 ended_or_shown || { echo "neither a window nor an end"; kill $pid; exit 10; }
if gone; then wait $pid; echo "outcome: status $?"; else echo "outcome: window"; kill $pid; wait $pid 2>/dev/null; fi
cat "$HOME/err.log" >&2
exit 0
)SH";

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, UnknownOptionsAreRefusedAndQtsOwnWorkAndSayWhy) {
  const CommandLineCase& c = GetParam();
  testenv::Journey journey;
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  journey.useHome(testenv::makeTempDir(QStringLiteral("home")));
  const testenv::JourneyRun run = journey.run(QString::fromLatin1(kCommandLine), QStringList{app} + c.arguments);
  ASSERT_EQ(run.code, 0) << run.report();
  // The script's outcome line: a desktop service started on the run's bus
  // (the accessibility registry) may write to the same output before or
  // after it.
  std::string outcome;
  for (const QByteArray& line : run.out.split('\n'))
    if (line.startsWith("outcome: ")) outcome = line.mid(9).trimmed().toStdString();
  EXPECT_EQ(outcome, c.status < 0 ? std::string("window") : "status " + std::to_string(c.status)) << run.report();
  if (*c.said) EXPECT_TRUE(run.err.contains(c.said)) << run.report();
  if (*c.notSaid) EXPECT_FALSE(run.err.contains(c.notSaid)) << run.report();
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        CommandLineCase{"Unknown", {"--bogus"}, 2, "unknown option '--bogus'", ""},
        CommandLineCase{"Misspelt", {"--versoin"}, 2, "unknown option '--versoin'", ""},
        CommandLineCase{"UnknownBesideAFile", {"Trip.vimmerly", "-x"}, 2, "unknown option '-x'", ""},
        CommandLineCase{"UnknownAfterQtsOwn", {"-style", "Fusion", "--bogus"}, 2, "unknown option '--bogus'", ""},
        // A dash after "--" begins a file name.
        CommandLineCase{"AFileAfterTheEndOfOptions", {"--", "-photo.jpg"}, -1, "", "unknown option"},
        CommandLineCase{"QtsOwnOptions", {"-style", "Fusion", "-name", "vimmerly", "--platformtheme", "gtk3"},
                        -1, "", "unknown option"},
        // Qt's own message, not the display's.
        CommandLineCase{"APlatformThatIsNotThere", {"-platform", "nosuch"}, 1,
                        "no Qt platform plugin could be initialized", "cannot open the display"},
        CommandLineCase{"ADisplayThatIsNotThere", {"-display", ":1999"}, 1, "cannot open the display :1999",
                        "Reinstalling"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
