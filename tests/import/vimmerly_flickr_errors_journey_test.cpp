// The built application under Xvfb, its Flickr source pointed at a local
// stand-in of the service, used as a user would when things go wrong: a
// sign-in abandoned in the browser is started again from the same panel; a
// sign-in withdrawn on Flickr's site offers Sign In, which signs in anew; no
// connection, and Flickr answering an error, each say what happened and Try
// Again recovers; an empty album says so, and Import on it says so too.
// Screenshots of each step go to VIMMERLY_JOURNEY_SHOTS when it is set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/import/FlickrAlbumsService.h"
#include "tests/import/flickr_journey.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

// The browser: records the page; only once $HOME/follow exists does it follow
// the authorization page's redirect and hand the callback to a second launch
// (before that, the user closes it without an answer).
const char* kBrowser = R"SH(#!/bin/bash
echo "$1" >> "$HOME/opened.log"
[ -e "$HOME/follow" ] || exit 0
location=$(curl -s -D - -o /dev/null "$1" | sed -n 's/^[Ll]ocation: //p' | tr -d '\r')
[ -n "$location" ] && "$VIMMERLY_APP" "$location" >> "$HOME/second.log" 2>&1
exit 0
)SH";

// $1 the application, $2 the folder for screenshots. The stand-in writes a
// line to $HOME/rest.log for every REST call: the method ("albums",
// "photos", "other") and how it was answered ("ok", "failed", or the fault:
// "down", "withdrawn", "unavailable"). Every step waits for the event it
// needs (the browser opened, a call answered, the panel changed on screen and
// settled), never for a fixed time; each key is pressed once, when the panel
// has the keyboard, and what it starts is waited for.
const char* kJourney = R"SH(
app=$1; shots=$2
export VIMMERLY_APP=$app
shot() { xdotool windowraise "$pwid"; import -window "$pwid" "$shots/$1.png"; }
lines() { [ -e "$1" ] && wc -l < "$1" || echo 0; }
atLeast() { [ "$(lines "$1")" -ge "$2" ]; }
calls() { cat "$HOME/rest.log" 2>/dev/null | grep -c "$1" || true; }
callsAtLeast() { [ "$(calls "$1")" -ge "$2" ]; }
# once KEY: the panel has the keyboard (waited for), KEY is pressed once.
once() {
  within 60 panelHasKeyboard || { echo "the panel did not have the keyboard for $1"; why; exit 9; }
  xdotool key "$1"
}
# fault NAME STEP: Reload with the service answering NAME; waits for the call
# and for the panel to change and settle, shot as STEP.
fault() {
  local before; before=$(calls "$1")
  touch "$HOME/$1"
  settle "before-$2"
  xdotool key ctrl+r
  within 60 callsAtLeast "$1" $((before + 1)) || { echo "Reload called nothing ($1)"; exit 17; }
  settle "$2-screen" "before-$2" || { echo "the panel did not change after $1"; exit 18; }
  shot "$2"
}

"$app" 2>>"$HOME/app.log" & pid=$!
pwid=$(window '^Import Photos$')
[ -n "$pwid" ] || { echo "no import panel"; why; kill $pid; exit 10; }
settle 00-start
# The panel has the keyboard, which it gives Sign In.
keyboard 00-keyboard

# Sign In, and the browser is closed without an answer.
once space
within 60 atLeast "$HOME/opened.log" 1 || { echo "Sign In opened no browser"; why; exit 11; }
shot 01-sign-in-waiting
# Sign In stays, with the keyboard: pressed again once the browser has the
# page, it opens the browser again.
once space
within 60 atLeast "$HOME/opened.log" 2 || { echo "Sign In pressed again opened no browser"; shot 01-stuck; why; exit 12; }
# This time the user finishes the sign-in.
touch "$HOME/follow"
once space
within 60 atLeast "$HOME/opened.log" 3 || { echo "Sign In opened no browser"; shot 02-stuck; why; exit 13; }
within 180 callsAtLeast "albums ok" 1 || { echo "no albums after the sign-in"; shot 02-no-albums; why; exit 13; }
settle 02-albums-screen; shot 02-albums

# The sign-in is withdrawn on Flickr's site: Reload; the panel offers Sign In,
# which signs in anew (the new access token mends the service).
fault withdrawn 03-sign-in-again
pages=$(lines "$HOME/opened.log"); albums=$(calls "albums ok")
once space
within 60 atLeast "$HOME/opened.log" $((pages + 1)) || { echo "Sign In after the withdrawal opened no browser"; why; exit 14; }
within 180 callsAtLeast "albums ok" $((albums + 1)) || { echo "no albums after signing in again"; shot 03-stuck; why; exit 14; }
settle 04-signed-in-again-screen; shot 04-signed-in-again

# No connection: the panel says Flickr could not be reached; Try Again mends it.
fault down 05-not-reached
rm "$HOME/down"
albums=$(calls "albums ok")
once space
within 60 callsAtLeast "albums ok" $((albums + 1)) || { echo "Try Again read nothing"; why; exit 15; }
settle 05-mended

# Flickr answers an error of its own.
fault unavailable 06-flickr-answered
rm "$HOME/unavailable"
albums=$(calls "albums ok")
once space
within 60 callsAtLeast "albums ok" $((albums + 1)) || { echo "Try Again read nothing"; why; exit 16; }
settle 06-mended

# The empty album ("Empty" sorts before "Trip"): it says so, and so does Import.
xdotool mousemove --window "$pwid" 180 20 click 1
settle 07-menu 06-mended || { echo "the album menu did not open"; exit 19; }
xdotool key Down Return
settle 07-empty-album-screen 07-menu || { echo "choosing the empty album changed nothing"; exit 19; }
shot 07-empty-album
xdotool key ctrl+i
settle 08-import-empty-album 07-empty-album-screen || { echo "Import on the empty album said nothing"; exit 20; }
kill $pid; wait $pid 2>/dev/null
exit 0
)SH";

}  // namespace

TEST(VimmerlyFlickrErrorsJourney, AbandonedAndWithdrawnSignInsErrorsAndAnEmptyAlbum) {
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();

  testenv::FlickrAlbumsService service;
  service.setAlbums({{"t", "Trip", 4, 0}, {"e", "Empty", 0, 0}});
  const QString home = testenv::makeTempDir(QStringLiteral("journey-home"));
  testenv::Journey journey;
  ASSERT_NO_FATAL_FAILURE(testenv::prepareFlickrJourney(journey, home, service.base(), kBrowser));
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();

  // The script switches the service's faults with files in the home folder.
  using Reply = testenv::HttpTestServer::Reply;
  service.server().setHandler([&service, home](const testenv::HttpTestServer::Request& r) {
    const bool rest = r.path == "/services/rest";
    if (r.path == "/services/oauth/access_token") QFile::remove(home + "/withdrawn");
    QByteArray fault;
    Reply reply;
    if (QFileInfo::exists(home + "/down")) {
      fault = "down";
      reply.hangUp = true;
    } else if (rest && QFileInfo::exists(home + "/withdrawn") && r.header("Authorization").contains("oauth_token=")) {
      fault = "withdrawn";
      reply = Reply::ok(R"({"stat":"fail","code":98,"message":"Invalid auth token"})", "application/json");
    } else if (rest && QFileInfo::exists(home + "/unavailable")) {
      fault = "unavailable";
      reply = Reply::ok(R"({"stat":"fail","code":105,"message":"Service currently unavailable"})",
                        "application/json");
    } else {
      reply = service.answerFor(r);
    }
    if (rest) {
      const QByteArray method = r.query.contains("getList")     ? "albums"
                                : r.query.contains("getPhotos") ? "photos"
                                                                : "other";
      const QByteArray answer = !fault.isEmpty() ? fault : QByteArray(reply.status == 200 ? "ok" : "failed");
      QFile log(home + "/rest.log");
      if (log.open(QIODevice::Append)) log.write(method + " " + answer + "\n");
    }
    return reply;
  });

  const QString shots = testenv::makeTempDir(QStringLiteral("journey-shots"));
  const testenv::JourneyRun run =
      journey.run(QString::fromLatin1(testenv::kFlickrJourneyShell) + QString::fromLatin1(kJourney), {app, shots});
  testenv::keepFiles(shots, {QStringLiteral("*.png")}, "VIMMERLY_JOURNEY_SHOTS");
  testenv::keepFiles(home, {QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS");
  EXPECT_EQ(run.code, 0) << run.report() << testenv::requestsReport(service.server());
  // The browser was opened for the abandoned sign-in, its second try, the
  // finished one and the sign-in after the withdrawal: once for each press.
  QFile opened(home + "/opened.log");
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  EXPECT_EQ(opened.readAll().count('\n'), 4);
}
