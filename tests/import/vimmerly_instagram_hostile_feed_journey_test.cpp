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

#include "tests/support/fake_instagram_service.h"
#include "tests/support/http_test_server.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

// $1 the application, $2 the folder for screenshots.
// Every wait is for an event (a window, a line in a log, the screen settling)
// with a limit far beyond what a machine busy on every core takes.
const char* kJourney = R"SH(
app=$1; shots=$2
lines() { [ -e "$1" ] && wc -l < "$1" || echo 0; }
refusals() { grep -c 'not a feed answer' "$HOME/app.log"; }
# The feed is asked for, and refused: the log says so, or the process ends.
refusedOrGone() { [ "$(refusals)" -ge $run ] || gone; }
mainWindow() { mwid=$(wins | grep -v "^$pwid\$" | head -1); [ -n "$mwid" ]; }
for run in 1 2; do
  "$app" 2>>"$HOME/app.log" & pid=$!
  pwid=$(window '^Import Photos$')
  [ -n "$pwid" ] || { echo "run $run: no import panel"; tail -5 "$HOME/app.log"; kill $pid; exit 10; }
  within 60 refusedOrGone || echo "run $run: neither a refusal nor an end in time"  # the checks below fail
  [ "$(lines "$HOME/feed.log")" -ge $run ] || { echo "run $run: the feed was not asked for"; exit 11; }
  kill -0 $pid 2>/dev/null || { wait $pid; echo "run $run: the application ended ($?)"; exit 12; }
  [ "$(refusals)" -ge $run ] || { echo "run $run: no refusal logged"; exit 13; }
  xdotool windowraise "$pwid"
  settle "0$run-screen" || { echo "run $run: the screen never settled"; kill $pid; exit 16; }
  import -window "$pwid" "$shots/0$run-refused.png"
  # The main window is there too, and answers.
  within 60 mainWindow || { echo "run $run: no main window"; kill $pid; exit 14; }
  kill $pid; wait $pid 2>/dev/null
done
exit 0
)SH";

}  // namespace

TEST(VimmerlyInstagramHostileFeedJourney, AFeedNestedTooDeepIsRefusedAtEveryLaunchWithoutACrash) {
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  const QString home = testenv::makeTempDir(QStringLiteral("journey-home"));
  testenv::Journey journey;
  journey.keyring = true;
  journey.screen = QSize(1600, 1000);
  journey.tools << QStringLiteral("import") << QStringLiteral("cmp");
  journey.useHome(home);
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();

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
  const testenv::JourneyRun run = journey.run(QString::fromLatin1(kJourney), {app, shots});
  testenv::keepFiles(shots, {QStringLiteral("*.png")}, "VIMMERLY_JOURNEY_SHOTS");
  testenv::keepFiles(home, {QStringLiteral("app.log")}, "VIMMERLY_JOURNEY_SHOTS");
  EXPECT_EQ(run.code, 0) << run.report();
  // Nothing of the answer stayed in the cache.
  QDirIterator pages(home, {"feed*"}, QDir::Files, QDirIterator::Subdirectories);
  while (pages.hasNext()) {
    const QString page = pages.next();
    EXPECT_TRUE(page.endsWith("/feed.log")) << page.toStdString();
  }
}
