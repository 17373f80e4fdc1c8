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
#include <QSettings>
#include <QStandardPaths>

#include "tests/import/FlickrAlbumsService.h"
#include "tests/support/test_environment.h"

namespace {

bool haveTools() {
  for (const char* tool : {"xvfb-run", "xdotool", "xauth", "dbus-run-session", "gnome-keyring-daemon", "curl",
                           "import"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return false;
  return true;
}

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

// $1 the application, $2 the folder for screenshots.
const char* kJourney = R"SH(
set -u
unset QT_QPA_PLATFORM
app=$1; shots=$2
export VIMMERLY_APP=$app
export PATH="$HOME/bin:$PATH"
echo -n journey | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
shot() { xdotool windowraise "$pwid"; sleep 0.5; import -window "$pwid" "$shots/$1.png"; }
lines() { [ -e "$1" ] && wc -l < "$1" || echo 0; }
# Waits until file $1 has at least $2 lines.
waitlines() { for i in $(seq 150); do [ "$(lines "$1")" -ge "$2" ] && return 0; sleep 0.2; done; return 1; }
"$app" 2>>"$HOME/app.log" & pid=$!
pwid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Import Photos$' | head -1)
[ -n "$pwid" ] || { echo "no import panel"; cat "$HOME/app.log"; kill $pid; exit 10; }
sleep 1
xdotool windowfocus --sync "$pwid"

# Sign In, and the browser is closed without an answer.
xdotool key space
waitlines "$HOME/opened.log" 1 || { echo "no browser"; exit 11; }
sleep 0.3; shot 01-sign-in-waiting
# Sign In comes back: pressed again, it opens the browser again.
for i in $(seq 50); do
  xdotool key space; sleep 0.3
  [ "$(lines "$HOME/opened.log")" -ge 2 ] && break
done
[ "$(lines "$HOME/opened.log")" -ge 2 ] || { echo "Sign In never came back"; shot 01-stuck; exit 12; }
# This time the user finishes the sign-in.
touch "$HOME/follow"; sleep 2
xdotool key space
waitlines "$HOME/getlist.log" 1 || { echo "no albums after the sign-in"; shot 02-no-albums; exit 13; }
sleep 1; shot 02-albums

# The sign-in is withdrawn on Flickr's site: Reload; the panel offers Sign In.
touch "$HOME/withdrawn"
xdotool key ctrl+r; sleep 2; shot 03-sign-in-again
before=$(lines "$HOME/getlist.log")
xdotool key space
waitlines "$HOME/getlist.log" $((before + 1)) || { echo "no albums after signing in again"; shot 03-stuck; exit 14; }
sleep 1; shot 04-signed-in-again

# No connection: the panel says Flickr could not be reached; Try Again mends it.
touch "$HOME/down"
xdotool key ctrl+r; sleep 2; shot 05-not-reached
rm "$HOME/down"
before=$(lines "$HOME/getlist.log")
xdotool key space
waitlines "$HOME/getlist.log" $((before + 1)) || { echo "Try Again read nothing"; exit 15; }

# Flickr answers an error of its own.
touch "$HOME/unavailable"
xdotool key ctrl+r; sleep 2; shot 06-flickr-answered
rm "$HOME/unavailable"
before=$(lines "$HOME/getlist.log")
xdotool key space
waitlines "$HOME/getlist.log" $((before + 1)) || { echo "Try Again read nothing"; exit 16; }
sleep 1

# The empty album ("Empty" sorts before "Trip"): it says so, and so does Import.
xdotool mousemove --window "$pwid" 180 20 click 1; sleep 0.7
xdotool key Down; sleep 0.1; xdotool key Return
sleep 1.5; shot 07-empty-album
xdotool key ctrl+i; sleep 1.5; import -window root "$shots/08-import-empty-album.png"
kill $pid; wait $pid 2>/dev/null
exit 0
)SH";

}  // namespace

TEST(VimmerlyFlickrErrorsJourney, AbandonedAndWithdrawnSignInsErrorsAndAnEmptyAlbum) {
  if (!haveTools()) GTEST_SKIP() << "xvfb-run, xdotool, xauth, dbus-run-session, gnome-keyring, curl and import are needed";
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();

  testenv::FlickrAlbumsService service;
  service.setAlbums({{"t", "Trip", 4, 0}, {"e", "Empty", 0, 0}});

  const QString home = testenv::makeTempDir(QStringLiteral("journey-home"));
  for (const char* sub : {"config", "cache", "data", "state", "bin", "run"}) QDir(home).mkpath(sub);
  QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  {
    QSettings settings(home + "/config/Quorvale/Vimmerly.ini", QSettings::IniFormat);
    settings.setValue("qvsflickrAPIBase", service.base());
    settings.setValue("qvsflickrWebBase", service.base());
    settings.setValue("qvsflickrImageHostPattern", service.base());
    settings.setValue("qvsflickrAPIKey", "key");
    settings.setValue("qvsflickrSharedSecret", "secret");
    settings.setValue("showSplash", false);
  }
  QDir(home).mkpath("state/vimmerly");
  {
    QFile state(home + "/state/vimmerly/import-panel-state.json");
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write(R"({"importPanel":{"sourceSelection":0}})");
  }
  {
    QFile browser(home + "/bin/xdg-open");
    ASSERT_TRUE(browser.open(QIODevice::WriteOnly));
    browser.write(kBrowser);
    browser.close();
    browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // The script switches the service's faults with files in the home folder.
  using Reply = testenv::HttpTestServer::Reply;
  service.server().setHandler([&service, home](const testenv::HttpTestServer::Request& r) {
    const bool rest = r.path == "/services/rest";
    if (r.path == "/services/oauth/access_token") QFile::remove(home + "/withdrawn");
    if (QFileInfo::exists(home + "/down")) {
      Reply reply;
      reply.hangUp = true;
      return reply;
    }
    if (rest && QFileInfo::exists(home + "/withdrawn") && r.header("Authorization").contains("oauth_token="))
      return Reply::ok(R"({"stat":"fail","code":98,"message":"Invalid auth token"})", "application/json");
    if (rest && QFileInfo::exists(home + "/unavailable"))
      return Reply::ok(R"({"stat":"fail","code":105,"message":"Service currently unavailable"})", "application/json");
    const Reply reply = service.answerFor(r);
    if (rest && r.query.contains("getList") && reply.status == 200) {
      QFile log(home + "/getlist.log");
      if (log.open(QIODevice::Append)) log.write("getList\n");
    }
    return reply;
  });

  const QString shots = testenv::makeTempDir(QStringLiteral("journey-shots"));
  QByteArray out, err;
  const QString script = QStringLiteral(
                             "export HOME='%1' XDG_CONFIG_HOME='%1/config' XDG_CACHE_HOME='%1/cache' "
                             "XDG_DATA_HOME='%1/data' XDG_STATE_HOME='%1/state' XDG_RUNTIME_DIR='%1/run'; ")
                             .arg(home) +
                         QString::fromLatin1(kJourney);
  const int rc = testenv::run(QStringLiteral("xvfb-run"),
                              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                               QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("bash"),
                               QStringLiteral("-c"), script, QStringLiteral("journey"), app, shots},
                              &out, &err, 420000);
  EXPECT_EQ(rc, 0) << out.toStdString() << err.toStdString();
  const QString keep = qEnvironmentVariable("VIMMERLY_JOURNEY_SHOTS");
  if (!keep.isEmpty() && QDir().mkpath(keep)) {
    for (const QString& name : QDir(shots).entryList({"*.png"}, QDir::Files)) {
      QFile::remove(keep + "/" + name);
      QFile::copy(shots + "/" + name, keep + "/" + name);
    }
    QFile::remove(keep + "/app.log");
    QFile::copy(home + "/app.log", keep + "/app.log");
  }
  // The browser was opened for the abandoned sign-in, its second try, the
  // finished one and the sign-in after the withdrawal: never for a retry.
  QFile opened(home + "/opened.log");
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  const int pages = int(opened.readAll().count('\n'));
  EXPECT_GE(pages, 4);
  EXPECT_LE(pages, 6);
}
