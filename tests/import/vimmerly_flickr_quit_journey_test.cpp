// The built application under Xvfb and openbox, its Flickr source pointed at
// a local stand-in of the service that holds the album list's answer back:
// the user signs in, and quits while the list is still on its way. The
// windows close and the process ends at once, not when the service answers
// or the request times out. Screenshots of each step go to
// VIMMERLY_JOURNEY_SHOTS when it is set.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <atomic>
#include <iostream>

#include "tests/import/FlickrAlbumsService.h"
#include "tests/import/flickr_journey.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

// How long the process may take to end after Ctrl+Q. The service holds the
// album list for the whole run and the client's time-out is set to 300 s,
// so a process that waits for that request lives for minutes; one that
// aborts it ends within a second or two. 30 s (90 s with the journeys'
// patience) leaves a machine busy on every core room to tear the windows
// down, and is still far below the hang.
constexpr int kExitLimitSeconds = 30;

// $1 the application, $2 the folder for screenshots, $3 the exit limit in
// seconds. The stand-in writes "albums held" to $HOME/rest.log once it holds
// the album list back. Every step waits for its event, never a fixed time.
const char* kJourney = R"SH(
app=$1; shots=$2; limit=$3
export VIMMERLY_APP=$app
held() { grep -q "albums held" "$HOME/rest.log" 2>/dev/null; }
shot() { import -window root "$shots/$1.png"; }

"$app" 2>>"$HOME/app.log" & pid=$!
pwid=$(window '^Import Photos$')
[ -n "$pwid" ] || { echo "no import panel"; why; kill $pid; exit 10; }
keyboard 00-sign-in
# Sign In, once: the browser agrees, the sign-in ends, the album list is
# asked for and the service holds it back.
xdotool key space
within 120 held || { echo "the album list was never asked for"; why; kill $pid; exit 11; }
# (The fetching view's bar moves: the screen never settles, it is shot as it is.)
shot 01-list-on-its-way

# Quit from the main window while the list is on its way.
mwid=$(for w in $(wins); do [ "$w" != "$pwid" ] && echo "$w"; done | head -1)
[ -n "$mwid" ] || { echo "no main window"; why; kill $pid; exit 13; }
xdotool windowactivate --sync "$mwid"
start=$(date +%s%N)
xdotool key --clearmodifiers ctrl+q
if ! within "$limit" gone; then
  echo "still running $((limit * JOURNEY_PATIENCE)) s after Ctrl+Q"; shot 02-still-running; why; kill -9 $pid; exit 14
fi
end=$(date +%s%N)
wait $pid; rc=$?
echo "the process ended $(( (end - start) / 1000000 )) ms after Ctrl+Q, status $rc"
shot 02-after-quit
[ $rc = 0 ] || { echo "exit status $rc"; cat "$HOME/app.log"; exit 15; }
exit 0
)SH";

}  // namespace

TEST(VimmerlyFlickrQuitJourney, QuittingWhileTheAlbumListIsOnItsWayEndsTheProcessAtOnce) {
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();

  // The album list is held back until the test ends (the flag outlives the
  // server, whose thread asks it).
  std::atomic<bool> release{false};
  testenv::FlickrAlbumsService service;
  service.setAlbums({{"t", "Trip", 4, 0}});
  const QString home = testenv::makeTempDir(QStringLiteral("journey-home"));
  testenv::Journey journey;
  journey.windowManager = true;
  ASSERT_NO_FATAL_FAILURE(testenv::prepareFlickrJourney(journey, home, service.base(), testenv::kAgreeingBrowser));
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  {
    QSettings settings(home + "/config/Quorvale/Vimmerly.ini", QSettings::IniFormat);
    settings.setValue("qvsflickrRequestTimeout", 300);
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
  }

  using Reply = testenv::HttpTestServer::Reply;
  service.server().setHandler([&service, &release, home](const testenv::HttpTestServer::Request& r) {
    Reply reply = service.answerFor(r);
    if (r.path == "/services/rest" && r.query.contains("getList")) {
      reply.holdWhile = [&release] { return !release.load(); };
      QFile log(home + "/rest.log");
      if (log.open(QIODevice::Append)) log.write("albums held\n");
    }
    return reply;
  });

  const QString shots = testenv::makeTempDir(QStringLiteral("journey-shots"));
  const testenv::JourneyRun run =
      journey.run(QString::fromLatin1(testenv::kFlickrJourneyShell) + QString::fromLatin1(kJourney),
                  {app, shots, QString::number(kExitLimitSeconds)});
  release = true;
  testenv::keepFiles(shots, {QStringLiteral("*.png")}, "VIMMERLY_JOURNEY_SHOTS", QStringLiteral("flickr-quit"));
  testenv::keepFiles(home, {QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS", QStringLiteral("flickr-quit"));
  EXPECT_EQ(run.code, 0) << run.report() << testenv::requestsReport(service.server());
  std::cout << run.out.toStdString();
}
