#pragma once
// A user journey: the built application driven under a real X server by a
// bash script (xdotool for keys and mouse, ImageMagick's import for
// screenshots), as a user would.
//
//   testenv::Journey journey;                  // options below, then:
//   if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing;
//   const testenv::JourneyRun run = journey.run(kScript, {app, package});
//   EXPECT_EQ(run.code, 0) << run.report();
//
// Each run has an Xvfb of its own on a display nobody else holds (the server
// takes the display's lock, so runs in parallel never share one), with
// openbox when asked and waited for, and a session bus of its own, as a
// desktop session has (dbus-run-session: without one, a bus client started
// under an X display launches a bus through X that outlives the run). It ends
// with everything the script started: the script runs in a process group of
// its own, which goes when it ends or runs out of time, or when the test
// process is killed (the X server and openbox go with it too). The script
// starts with kJourneyShellHelpers.
#include <QByteArray>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <string>

namespace testenv {

// Bash ahead of every journey's script: `set -u`; QT_QPA_PLATFORM unset (the
// tests run offscreen, the journey has a real X server);
//   within SECONDS COMMAND...  runs COMMAND every 0.1 s until it succeeds;
//                              fails after SECONDS times $JOURNEY_PATIENCE
//                              ($VIMMERLY_JOURNEY_PATIENCE, 3 unless set)
//                              and one last run of COMMAND
//   window PATTERN             the id of the first visible window whose name
//                              matches, waiting up to 90 s (times the
//                              patience); empty if none came
//   gone                       true once the process $pid has ended
//   wins                       the visible windows of the process $pid, sorted
//   added BEFORE               true when a window of $pid's is visible that is
//                              not in BEFORE (an earlier `wins`); its id in $w
//   settle NAME [OTHER]        waits until the screen (unlike screenshot
//                              OTHER's, if given) stays the same for half a
//                              second, up to 60 s, then shoots it as
//                              $shots/NAME.png; fails if it never settled
// With a keyring, an unlocked gnome-keyring-daemon runs on the session bus.
extern const char* const kJourneyShellHelpers;

struct JourneyRun {
  int code = -1;  // the script's exit status; -1 when it could not run or ran out of time
  QByteArray out, err;
  std::string report() const;  // for a failed check: the status and both outputs
};

struct Journey {
  QSize screen{1280, 800};
  bool windowManager = false;  // openbox, up before the script starts
  bool keyring = false;        // an unlocked keyring on the run's session bus
  QStringList tools;           // programs the script needs beyond xdotool and bash
  QMap<QString, QString> environment;  // added to the script's environment
  int timeoutMs = 1170000;     // within the test's own limit (1200 s)

  // "" when every program the journey needs is installed, else a sentence
  // naming those that are missing.
  QString missingTools() const;
  // Gives the script a home of its own below `home`: HOME and the XDG
  // folders (config, cache, data, state, run; bin first on PATH), made here.
  void useHome(const QString& home);
  // Runs `script` (after the helpers) as `bash -c` with args as $1, $2...
  JourneyRun run(const QString& script, const QStringList& args = {}) const;
};

// Copies the files of `folder` that match `filters` into the folder named by
// the environment variable `variable` (into its `subfolder`, if given), when
// it is set: screenshots and logs kept for a look after the test's own
// folder is gone.
void keepFiles(const QString& folder, const QStringList& filters, const char* variable,
               const QString& subfolder = {});

}  // namespace testenv
