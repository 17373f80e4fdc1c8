// The built application under Xvfb, for what only shows in a real run: the
// import panel open at a quit comes back at the next launch, and the copies
// of a run that was killed do not stay for good.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "import/QVSImportContainerWindowController.h"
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
