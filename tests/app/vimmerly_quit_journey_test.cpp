// Quitting the built application under Xvfb and a window manager after the
// About window was shown, closed or left open: the process must exit 0 every
// time. glibc's heap checks are on, so a window torn down after the
// application object (which corrupts the heap rather than crashing at once)
// aborts the run instead of passing by luck.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/strings/localized_strings.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

// $1 the application, $2 the About window's title, $3 how many runs.
// Odd runs close the About window (Alt+F4 through the window manager) before
// Ctrl+Q; even runs quit with it open. Every wait is for an event (a window,
// a process) with a limit far beyond what a machine busy on every core takes.
const char* kJourney = R"SH(
app=$1; about=$2; runs=$3
aboutGone() { ! xdotool search --onlyvisible --name "^$about\$" >/dev/null; }
export MALLOC_CHECK_=3 MALLOC_PERTURB_=165
for run in $(seq "$runs"); do
  "$app" 2>"$HOME/app.log" & pid=$!
  wid=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid --name '.' | head -1)
  [ -n "$wid" ] || { echo "run $run: no main window"; cat "$HOME/app.log"; kill $pid; exit 10; }
  xdotool windowactivate --sync "$wid"
  xdotool key --clearmodifiers alt+h
  xdotool key --clearmodifiers a
  awid=$(timeout 60 xdotool search --sync --onlyvisible --name "^$about\$" | head -1)
  [ -n "$awid" ] || { echo "run $run: no About window"; cat "$HOME/app.log"; kill $pid; exit 11; }
  if [ $((run % 2)) = 1 ]; then
    xdotool windowactivate --sync "$awid"
    xdotool key --clearmodifiers alt+F4
    within 30 aboutGone || { echo "run $run: the About window stayed after Alt+F4"; kill $pid; exit 12; }
  fi
  xdotool windowactivate --sync "$wid"
  xdotool key --clearmodifiers ctrl+q
  within 60 gone
  if kill -0 $pid 2>/dev/null; then echo "run $run: still running after Ctrl+Q"; kill -9 $pid; exit 13; fi
  wait $pid; rc=$?
  [ $rc = 0 ] || { echo "run $run: exit status $rc"; cat "$HOME/app.log"; exit 14; }
done
exit 0
)SH";

}  // namespace

TEST(VimmerlyQuitJourney, QuitsCleanAfterTheAboutWindowOpenOrClosed) {
  testenv::Journey journey;
  journey.windowManager = true;
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  // No tour on this first launch: it would take the focus from the main window.
  const QString config = QDir::homePath() + QStringLiteral("/.config/Quorvale");
  ASSERT_TRUE(QDir().mkpath(config));
  QFile settings(config + QStringLiteral("/Vimmerly.ini"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("[General]\nshowSplash=false\n");
  settings.close();

  const testenv::JourneyRun run =
      journey.run(QString::fromLatin1(kJourney),
                  {app, platform::localizedString(QStringLiteral("AboutWindowTitle")), QStringLiteral("4")});
  EXPECT_EQ(run.code, 0) << run.report();
}
