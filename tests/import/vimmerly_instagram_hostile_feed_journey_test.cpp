// The built application under Xvfb with the import panel left open on
// Instagram and the user signed in, against a stand-in of the service whose
// feed nests 50,000 arrays deep (about 100 KB): at launch the panel fetches
// the feed, refuses it and says so; the application stays up, and does so
// again at the next launch, with the project's window still there.
// Screenshots go to VIMMERLY_JOURNEY_SHOTS when it is set.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "tests/support/fake_instagram_service.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_environment.h"

namespace {

bool haveTools() {
  for (const char* tool : {"xvfb-run", "xdotool", "xauth", "dbus-run-session", "gnome-keyring-daemon", "import"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return false;
  return true;
}

// $1 the application, $2 the folder for screenshots.
const char* kJourney = R"SH(
set -u
unset QT_QPA_PLATFORM
app=$1; shots=$2
echo -n journey | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
lines() { [ -e "$1" ] && wc -l < "$1" || echo 0; }
for run in 1 2; do
  "$app" 2>>"$HOME/app.log" & pid=$!
  pwid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Import Photos$' | head -1)
  [ -n "$pwid" ] || { echo "run $run: no import panel"; tail -5 "$HOME/app.log"; kill $pid; exit 10; }
  # The feed is asked for, and refused: the log says so, or the process ends.
  for i in $(seq 300); do
    [ "$(grep -c 'not a feed answer' "$HOME/app.log")" -ge $run ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.2
  done
  [ "$(lines "$HOME/feed.log")" -ge $run ] || { echo "run $run: the feed was not asked for"; exit 11; }
  kill -0 $pid 2>/dev/null || { wait $pid; echo "run $run: the application ended ($?)"; exit 12; }
  [ "$(grep -c 'not a feed answer' "$HOME/app.log")" -ge $run ] || { echo "run $run: no refusal logged"; exit 13; }
  xdotool windowraise "$pwid"; sleep 0.5; import -window "$pwid" "$shots/0$run-refused.png"
  # The main window is there too, and answers.
  mwid=$(xdotool search --onlyvisible --pid $pid | grep -v "^$pwid\$" | head -1)
  [ -n "$mwid" ] || { echo "run $run: no main window"; exit 14; }
  import -window root "$shots/0$run-screen.png"
  kill $pid; wait $pid 2>/dev/null
done
exit 0
)SH";

}  // namespace

TEST(VimmerlyInstagramHostileFeedJourney, AFeedNestedTooDeepIsRefusedAtEveryLaunchWithoutACrash) {
  if (!haveTools()) GTEST_SKIP() << "xvfb-run, xdotool, xauth, dbus-run-session, gnome-keyring and import are needed";
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();

  const QString home = testenv::makeTempDir(QStringLiteral("journey-home"));
  for (const char* sub : {"config", "cache", "data", "state", "run"}) QDir(home).mkpath(sub);
  QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // The service: every feed request is logged and answered with the feed.
  const QByteArray feed = "{\"data\":[" + QByteArray(50000, '[') + QByteArray(50000, ']') + "]}";
  testenv::HttpTestServer service;
  service.setHandler([home, feed](const testenv::HttpTestServer::Request& r) {
    if (!r.path.startsWith("/v1/")) return testenv::HttpTestServer::Reply::withStatus(404);
    QFile log(home + "/feed.log");
    if (log.open(QIODevice::Append)) log.write("feed\n");
    return testenv::HttpTestServer::Reply::ok(feed, "application/json");
  });
  const QString base = service.url(QString());

  {
    QSettings settings(home + "/config/Quorvale/Vimmerly.ini", QSettings::IniFormat);
    settings.setValue("QVSInstagramAPIBaseURL", base);
    settings.setValue("QVSInstagramWebBaseURL", base);
    settings.setValue("QVSInstagramClientID", testenv::FakeInstagramService::kClientID);
    settings.setValue("QVSInstagramRedirectURL", testenv::FakeInstagramService::kRedirectURL);
    // Signed in: a token where an earlier version kept it; the first launch
    // moves it into the keyring.
    settings.setValue("qvsinstagramAccessToken", testenv::FakeInstagramService::kToken.toUtf8());
    settings.setValue("showSplash", false);
  }
  QDir(home).mkpath("state/vimmerly");
  {
    QFile state(home + "/state/vimmerly/import-panel-state.json");
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write(R"({"importPanel":{"sourceSelection":1}})");
  }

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
                              &out, &err, 300000);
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
  // Nothing of the answer stayed in the cache.
  QDirIterator pages(home, {"feed*"}, QDir::Files, QDirIterator::Subdirectories);
  while (pages.hasNext()) {
    const QString page = pages.next();
    EXPECT_TRUE(page.endsWith("/feed.log")) << page.toStdString();
  }
}
