// The built application under Xvfb, for what only shows in a real run: the
// import panel open at a quit comes back at the next launch, the copies
// of a run that was killed do not stay for good, and a save in one session
// leaves the unsaved copies of an instance in another session alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "import/QVSImportContainerWindowController.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/defaults/user_defaults.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

// The tour of a first launch would stand over the main window.
void noTour() {
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  platform::UserDefaults::standard().sync();
}

// Shared by the scripts: start, quit with Ctrl+Q. Every wait is for an event
// (a window, a folder, a process) with a limit far beyond what a machine busy
// on every core takes (under 500 s in all, within the run's own limit).
const char* kHelpers = R"SH(
start() { "$app" "$@" 2>>"$HOME/app.log" & pid=$!; }
quit() {
  local wid; wid=$(window '^Untitled')
  [ -n "$wid" ] || { echo "no main window"; cat "$HOME/app.log"; kill $pid; exit 20; }
  xdotool windowfocus --sync "$wid"; xdotool key --clearmodifiers ctrl+q
  within 60 gone
  if kill -0 $pid 2>/dev/null; then echo "still running after Ctrl+Q"; kill -9 $pid; exit 21; fi
  wait $pid || { echo "exit status $?"; cat "$HOME/app.log"; exit 22; }
}
)SH";

// $1 the application, $2 the import panel's title, $3 its state file.
const char* kPanelJourney = R"SH(
app=$1; panel=$2; state=$3
start
[ -n "$(window "^$panel\$")" ] || { echo "no import panel at the first launch"; cat "$HOME/app.log"; kill $pid; exit 10; }
quit
[ -f "$state" ] || { echo "the quit removed the import panel's state"; exit 11; }
start
[ -n "$(window "^$panel\$")" ] || { echo "no import panel after a quit"; kill $pid; exit 12; }
quit
exit 0
)SH";

// $1 the application, $2 a photo, $3 the temporary folder.
const char* kKilledJourney = R"SH(
app=$1; photo=$2; temp=$3
start
[ -n "$(window '^Untitled')" ] || { echo "no main window"; kill $pid; exit 10; }
"$app" "$photo" || { echo "the second launch failed"; kill $pid; exit 11; }
copied() { [ -n "$(find "$temp" -name '*.jpg' 2>/dev/null)" ]; }
within 90 copied || { echo "no imported copy"; kill $pid; exit 12; }
kill -9 $pid; wait $pid 2>/dev/null
[ -d "$temp" ] || { echo "the killed run left nothing to test with"; exit 13; }
start
cleaned() { [ ! -d "$temp" ]; }
within 90 cleaned || { echo "the next start left the killed run's copies"; ls -la "$temp"; kill $pid; exit 14; }
quit
exit 0
)SH";

// $1 the application, $2 and $3 photos for sessions A and B, $4 B's
// project, $5 the temporary folder, $6 where screenshots go. Two sessions of one user (two runtime
// folders: two instances). A imports a photo and keeps it unsaved; B opens
// its project, imports a photo and saves with Ctrl+S. A's copy must stay.
const char* kTwoSessionsJourney = R"SH(
app=$1; photoA=$2; photoB=$3; shared=$4; temp=$5; shots=$6
mkdir -m 700 -p "$HOME/runA" "$HOME/runB"
XDG_RUNTIME_DIR=$HOME/runA "$app" 2>>"$HOME/a.log" & pidA=$!
[ -n "$(window '^Untitled')" ] || { echo "no window of session A"; cat "$HOME/a.log"; kill $pidA; exit 10; }
XDG_RUNTIME_DIR=$HOME/runA "$app" "$photoA" || { echo "A's import launch failed"; kill $pidA; exit 11; }
copyA() { find "$temp" -name "$(basename "$photoA")" 2>/dev/null | grep -q .; }
within 90 copyA || { echo "no copy of A's import"; cat "$HOME/a.log"; kill $pidA; exit 12; }
XDG_RUNTIME_DIR=$HOME/runB "$app" "$shared" 2>>"$HOME/b.log" & pidB=$!
wid=$(window "^$(basename "$shared" .vimmerly)")
[ -n "$wid" ] || { echo "no window of session B"; cat "$HOME/b.log"; kill $pidA $pidB; exit 13; }
XDG_RUNTIME_DIR=$HOME/runB "$app" "$photoB" || { echo "B's import launch failed"; kill $pidA $pidB; exit 14; }
copyB() { find "$temp" -name "$(basename "$photoB")" 2>/dev/null | grep -q .; }
within 90 copyB || { echo "no copy of B's import"; cat "$HOME/b.log"; kill $pidA $pidB; exit 15; }
settle before-save
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers ctrl+s
saved() { find "$shared/Resources/photos" -name "$(basename "$photoB")" | grep -q . && ! copyB; }
within 120 saved || { echo "B's save did not finish"; cat "$HOME/b.log"; kill $pidA $pidB; exit 16; }
settle after-save
copyA || { echo "B's save deleted A's unsaved copy"; ls -laR "$temp"; cat "$HOME/b.log"; kill $pidA $pidB; exit 17; }
# Both still hold unsaved edits (A its import): ended as a logout would.
kill -9 $pidA $pidB; wait $pidA $pidB 2>/dev/null
exit 0
)SH";

}  // namespace

TEST(ProjectJourney, TheImportPanelOpenAtAQuitComesBack) {
  const testenv::Journey journey;
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  // The panel was open when the application last ended.
  const QString state = QVSImportContainerWindowController::restorationStateFile();
  QDir().mkpath(QFileInfo(state).absolutePath());
  QFile file(state);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"" + QVSImportContainerWindowController::kWindowIdentifier.toUtf8() + "\": {}}");
  file.close();
  noTour();

  const testenv::JourneyRun run =
      journey.run(QString::fromLatin1(kHelpers) + kPanelJourney,
                  {app, platform::localizedString(QStringLiteral("ImportPanelTitle")), state});
  EXPECT_EQ(run.code, 0) << run.report();
}

TEST(ProjectJourney, AKilledRunsCopiesGoAtTheNextStart) {
  const testenv::Journey journey;
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  const QString photo = testenv::makeTempDir() + "/photo.jpg";
  QImage image(320, 240, QImage::Format_RGB32);
  image.fill(Qt::darkRed);
  ASSERT_TRUE(image.save(photo, "JPEG"));
  noTour();
  const QString temp = QVSTalloryCommons::customSaveDirectory() + "/" + QVSTalloryCommons::kTemporaryFolderName;

  const testenv::JourneyRun run = journey.run(QString::fromLatin1(kHelpers) + kKilledJourney, {app, photo, temp});
  EXPECT_EQ(run.code, 0) << run.report();
}

// One user, two sessions at once (two runtime folders, so two instances):
// a save in one removes its own copies, never those the other instance
// imported and has not saved.
TEST(ProjectJourney, ASaveInOneSessionKeepsAnotherSessionsUnsavedCopies) {
  testenv::Journey journey;
  journey.windowManager = true;
  journey.tools << QStringLiteral("import") << QStringLiteral("cmp");
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  const QString folder = testenv::makeTempDir();
  const auto drawn = [&](const QString& name, Qt::GlobalColor colour) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(folder + "/" + name, "JPEG"));
    return folder + "/" + name;
  };
  const QString photoA = drawn(QStringLiteral("from-session-a.jpg"), Qt::darkRed);
  const QString photoB = drawn(QStringLiteral("from-session-b.jpg"), Qt::darkBlue);
  // B's project, saved before either session starts.
  const QString shared = folder + "/Shared.vimmerly";
  {
    QVSCurrentDocument project;
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(drawn(QStringLiteral("first.jpg"), Qt::darkGreen));
    photo->setTitle(QStringLiteral("first.jpg"));
    photo->setSize(QSizeF(320, 240));
    project.photos() << photo;
    platform::Error error;
    ASSERT_TRUE(project.saveAtURL(shared, &error)) << error.text().toStdString();
  }
  noTour();
  const QString temp = QVSTalloryCommons::customSaveDirectory() + "/" + QVSTalloryCommons::kTemporaryFolderName;

  const QString shots = folder + "/shots";
  QDir().mkpath(shots);

  const testenv::JourneyRun run =
      journey.run(QString::fromLatin1(kTwoSessionsJourney), {app, photoA, photoB, shared, temp, shots});
  testenv::keepFiles(shots, {QStringLiteral("*.png")}, "VIMMERLY_SCREENSHOT_DIR", QStringLiteral("two-sessions"));
  EXPECT_EQ(run.code, 0) << run.report();
}
