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

// The browser: records the page, follows the authorization page's redirect
// and hands the callback address to a second launch of the application.
const char* kBrowser = R"SH(#!/bin/bash
echo "$1" >> "$HOME/opened.log"
location=$(curl -s -D - -o /dev/null "$1" | sed -n 's/^[Ll]ocation: //p' | tr -d '\r')
[ -n "$location" ] && "$VIMMERLY_APP" "$location" >> "$HOME/second.log" 2>&1
exit 0
)SH";

// $1 the application, $2 the folder for screenshots, $3 the preview cache folder.
const char* kJourney = R"SH(
set -u
unset QT_QPA_PLATFORM
app=$1; shots=$2; previews=$3
export VIMMERLY_APP=$app
export PATH="$HOME/bin:$PATH"
echo -n journey | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
# The panel; "$1" is the step's name.
panel() { timeout 60 xdotool search --sync --onlyvisible --name '^Import Photos$' | head -1; }
shot() { xdotool windowraise "$pwid"; sleep 0.5; import -window "$pwid" "$shots/$1.png"; }
launch() {
  "$app" 2>>"$HOME/app.log" & pid=$!
  pwid=$(panel)
  [ -n "$pwid" ] || { echo "no import panel"; cat "$HOME/app.log"; kill $pid; exit 10; }
}
# Opens the album popup and moves down $1 rows.
choose() {
  xdotool mousemove --window "$pwid" 180 20 click 1; sleep 0.7
  for i in $(seq "$1"); do xdotool key Down; sleep 0.1; done
  xdotool key Return
}

launch
sleep 1; shot 01-sign-in
# Sign in: the button has the keyboard.
xdotool windowfocus --sync "$pwid"; xdotool key space
for i in $(seq 150); do grep -q getList "$HOME/rest.log" 2>/dev/null && break; sleep 0.2; done
sleep 1; shot 02-albums
[ "$(wc -l < "$HOME/opened.log")" = 1 ] || { echo "the browser opened $(wc -l < "$HOME/opened.log") times"; exit 11; }

# The first album (sorted: "Holidays" before "Two missing"): 247 previews.
choose 1
for i in $(seq 300); do
  [ "$(find "$previews" -name '*_240.*' 2>/dev/null | wc -l)" -ge 247 ] && break; sleep 0.2
done
n=$(find "$previews" -name '*_240.*' | wc -l)
[ "$n" = 247 ] || { echo "$n previews"; exit 12; }
sleep 1; shot 03-album

# The album with two missing originals: Import (nothing selected) offers the
# whole album; the failed imports are listed.
choose 1
sleep 2; shot 04-second-album
wins() { xdotool search --onlyvisible --pid $pid | sort; }
# The first window of the application that is not in the list $1.
newwin() {
  for i in $(seq 300); do
    w=$(comm -13 <(echo "$1") <(wins) | head -1)
    [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.2
  done
}
# Every photo of the album selected, then Import (Ctrl+I).
xdotool mousemove --window "$pwid" 125 100 click 1; sleep 0.3
xdotool key ctrl+a; sleep 0.3
before=$(wins)
xdotool key ctrl+i; sleep 1
import -window root "$shots/04-importing.png"
# The downloads run; then an alert on the main window offers the list.
for i in $(seq 300); do [ "$(grep -c original "$HOME/rest.log")" -ge 5 ] && break; sleep 0.2; done
awid=$(newwin "$before")
[ -n "$awid" ] || { echo "no alert of failed imports"; import -window root "$shots/05-no-alert.png"; cat "$HOME/app.log"; exit 15; }
echo "alert: $awid $(xdotool getwindowname "$awid")"
xdotool windowraise "$awid"; sleep 0.3; import -window "$awid" "$shots/05-alert.png"
xdotool windowfocus --sync "$awid"; xdotool key Tab; sleep 0.2; xdotool key space
fwid=$(timeout 60 xdotool search --sync --onlyvisible --name "$FAILED_TITLE" | head -1)
[ -n "$fwid" ] || { echo "no failed-import sheet"; cat "$HOME/app.log"; exit 13; }
xdotool windowraise "$fwid"; sleep 0.5; import -window "$fwid" "$shots/06-failed.png"
kill $pid; wait $pid 2>/dev/null

# A restart: the panel comes back signed in, without the browser.
launch
for i in $(seq 100); do [ "$(grep -c getList "$HOME/rest.log")" -ge 2 ] && break; sleep 0.2; done
sleep 1; shot 07-restarted
[ "$(wc -l < "$HOME/opened.log")" = 1 ] || { echo "the browser was opened again"; exit 14; }
# The Instagram source.
xdotool mousemove --window "$pwid" 32 133 click 1
sleep 1.5; shot 08-instagram
kill $pid; wait $pid 2>/dev/null
exit 0
)SH";

}  // namespace

TEST(VimmerlyImportJourney, SignInAlbumsPreviewsFailedOriginalsAndRestart) {
  if (!haveTools()) GTEST_SKIP() << "xvfb-run, xdotool, xauth, dbus-run-session, gnome-keyring, curl and import are needed";
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();

  testenv::FlickrAlbumsService service;
  service.setAlbums({{"big", "Holidays", 250, 3}, {"few", "Two missing", 5, 0}});
  service.setMissingOriginals({testenv::FlickrAlbumsService::photoID("few", 1),
                               testenv::FlickrAlbumsService::photoID("few", 3)});

  // The application's own home: settings pointing at the service, the panel
  // open on Flickr at the last quit, the browser stand-in.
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
  // The service's log of REST methods, for the script to wait on.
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
  QByteArray out, err;
  const QString script = QStringLiteral(
      "export HOME='%1' XDG_CONFIG_HOME='%1/config' XDG_CACHE_HOME='%1/cache' XDG_DATA_HOME='%1/data' "
      "XDG_STATE_HOME='%1/state' XDG_RUNTIME_DIR='%1/run' FAILED_TITLE='%2'; ")
                             .arg(home, QStringLiteral("Failed Imports")) +
                         QString::fromLatin1(kJourney);
  const int rc = testenv::run(QStringLiteral("xvfb-run"),
                              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                               QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("bash"),
                               QStringLiteral("-c"), script, QStringLiteral("journey"), app, shots, previews},
                              &out, &err, 420000);
  EXPECT_EQ(rc, 0) << out.toStdString() << err.toStdString();
  // Kept for a look when asked (the test's own folder goes with the process).
  const QString keep = qEnvironmentVariable("VIMMERLY_JOURNEY_SHOTS");
  if (!keep.isEmpty() && QDir().mkpath(keep)) {
    for (const QString& name : QDir(shots).entryList({"*.png"}, QDir::Files)) {
      QFile::remove(keep + "/" + name);
      QFile::copy(shots + "/" + name, keep + "/" + name);
    }
    QFile::copy(home + "/app.log", keep + "/app.log");
  }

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
