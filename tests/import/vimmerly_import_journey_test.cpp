// The built application under Xvfb, pointed at a local stand-in of the photo
// service, used as a new user would: the import panel comes back on Flickr,
// sign-in goes through the browser (a stand-in that follows the service's
// redirect and hands the callback to a second launch), the albums come,
// an album's previews load, Import of an album with two missing originals
// lists them in the failed-import sheet; after a restart the account is still
// signed in without the browser, and the Instagram source can be shown.
// Screenshots of each step are written to the test's folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/import/FlickrAlbumsService.h"
#include "tests/import/flickr_journey.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

// $1 the application, $2 the folder for screenshots, $3 the preview cache
// folder, $4 the failed-import window's title. Every wait is for an event (a
// window, a call to the service, files in the cache, the screen settling)
// with a limit far beyond what a machine busy on every core takes.
const char* kJourney = R"SH(
app=$1; shots=$2; previews=$3; failedTitle=$4
export VIMMERLY_APP=$app
shot() { xdotool windowraise "$pwid"; import -window "$pwid" "$shots/$1.png"; }
count() { cat "$HOME/rest.log" 2>/dev/null | grep -c "$1" || true; }
opened() { [ "$(cat "$HOME/opened.log" 2>/dev/null | wc -l)" -ge 1 ]; }
countAtLeast() { [ "$(count "$1")" -ge "$2" ]; }
launch() {
  "$app" 2>>"$HOME/app.log" & pid=$!
  pwid=$(window '^Import Photos$')
  [ -n "$pwid" ] || { echo "no import panel"; why; kill $pid; exit 10; }
}
# Opens the album popup and moves down $1 rows.
choose() {
  xdotool mousemove --window "$pwid" 180 20 click 1
  settle "menu-$2" "$3" || { echo "the album menu did not open"; exit 16; }
  for i in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
}

launch
settle 01-sign-in-screen; shot 01-sign-in
# Sign in: the panel has the keyboard, which it gives Sign In.
keyboard 01-keyboard
xdotool key space
within 180 opened || { echo "Sign In opened no browser"; why; exit 23; }
within 180 countAtLeast getList 1 || { echo "no albums after the sign-in"; why; exit 17; }
settle 02-albums-screen; shot 02-albums
[ "$(wc -l < "$HOME/opened.log")" = 1 ] || { echo "the browser opened $(wc -l < "$HOME/opened.log") times"; exit 11; }

# The first album (sorted: "Holidays" before "Two missing"): 247 previews.
choose 1 first 02-albums-screen
previewed() { [ "$(find "$previews" -name '*_240.*' 2>/dev/null | wc -l)" -ge 247 ]; }
within 60 previewed
n=$(find "$previews" -name '*_240.*' | wc -l)
[ "$n" = 247 ] || { echo "$n previews"; exit 12; }
settle 03-album-screen; shot 03-album

# The album with two missing originals: Import (nothing selected) offers the
# whole album; the failed imports are listed.
choose 1 second 03-album-screen
settle 04-second-album-screen menu-second || { echo "choosing the second album changed nothing"; exit 18; }
shot 04-second-album
# Every photo of the album selected, then Import (Ctrl+I).
xdotool mousemove --window "$pwid" 125 100 click 1
xdotool key ctrl+a
settle 04-selected 04-second-album-screen || { echo "nothing was selected"; exit 19; }
before=$(wins)
xdotool key ctrl+i
# The downloads run; then an alert on the main window offers the list.
import -window root "$shots/04-importing.png"
within 60 countAtLeast original 5 || { echo "$(count original) originals asked for"; exit 20; }
within 60 added "$before" || { echo "no alert of failed imports"; why; exit 15; }
awid=$w
echo "alert: $awid $(xdotool getwindowname "$awid")"
xdotool windowraise "$awid"; import -window "$awid" "$shots/05-alert.png"
xdotool windowfocus --sync "$awid"; xdotool key Tab space
fwid=$(window "$failedTitle")
[ -n "$fwid" ] || { echo "no failed-import sheet"; why; exit 13; }
xdotool windowraise "$fwid"; settle 06-failed-screen; import -window "$fwid" "$shots/06-failed.png"
kill $pid; wait $pid 2>/dev/null

# A restart: the panel comes back signed in, without the browser (the albums
# may come from the answer cache, without a call): unlike the first launch's
# sign-in screen.
launch
settle 07-restarted-screen 01-sign-in-screen || { echo "the restarted panel shows the sign-in screen"; exit 21; }
shot 07-restarted
[ "$(wc -l < "$HOME/opened.log")" = 1 ] || { echo "the browser was opened again"; exit 14; }
# The Instagram source.
xdotool mousemove --window "$pwid" 32 133 click 1
settle 08-instagram-screen 07-restarted-screen || { echo "the Instagram source did not show"; exit 22; }
shot 08-instagram
kill $pid; wait $pid 2>/dev/null
exit 0
)SH";

}  // namespace

TEST(VimmerlyImportJourney, SignInAlbumsPreviewsFailedOriginalsAndRestart) {
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();

  testenv::FlickrAlbumsService service;
  service.setAlbums({{"big", "Holidays", 250, 3}, {"few", "Two missing", 5, 0}});
  service.setMissingOriginals({testenv::FlickrAlbumsService::photoID("few", 1),
                               testenv::FlickrAlbumsService::photoID("few", 3)});
  const QString home = testenv::makeTempDir(QStringLiteral("journey-home"));
  testenv::Journey journey;
  ASSERT_NO_FATAL_FAILURE(testenv::prepareFlickrJourney(journey, home, service.base(), testenv::kAgreeingBrowser));
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();

  // The service's log of REST methods and originals, for the script to wait on.
  service.server().setHandler([&service, home](const testenv::HttpTestServer::Request& r) {
    QFile log(home + "/rest.log");
    if (log.open(QIODevice::Append)) {
      if (r.path == "/services/rest") log.write(r.query.contains("getList") ? "getList\n" : "call\n");
      if (r.path.startsWith("/img/few") && r.path.endsWith("_o.jpg")) log.write("original\n");
    }
    return service.answerFor(r);
  });

  const QString shots = testenv::makeTempDir(QStringLiteral("journey-shots"));
  const QString previews = home + "/cache/qvsflickr/Caches/Images/Photos";
  const testenv::JourneyRun run =
      journey.run(QString::fromLatin1(testenv::kFlickrJourneyShell) + QString::fromLatin1(kJourney),
                  {app, shots, previews, QStringLiteral("Failed Imports")});
  // Kept for a look when asked (the test's own folder goes with the process).
  testenv::keepFiles(shots, {QStringLiteral("*.png")}, "VIMMERLY_JOURNEY_SHOTS");
  testenv::keepFiles(home, {QStringLiteral("app.log")}, "VIMMERLY_JOURNEY_SHOTS");
  EXPECT_EQ(run.code, 0) << run.report() << testenv::requestsReport(service.server());

  // The two missing originals were asked for; the three others downloaded.
  int originals = 0;
  for (const auto& r : service.server().requests())
    if (r.path.startsWith("/img/few") && r.path.endsWith("_o.jpg")) ++originals;
  EXPECT_GE(originals, 5);
  // The token secret lives in the keyring only.
  QFile config(home + "/config/Quorvale/Vimmerly.ini");
  ASSERT_TRUE(config.open(QIODevice::ReadOnly));
  EXPECT_FALSE(config.readAll().contains("AS1"));
}
