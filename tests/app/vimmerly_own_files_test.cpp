// The built application with its own files (settings, window state) that
// are no regular files, and with files named on a second launch that are
// not there: it starts, says what it did, and never waits for ever.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <sys/stat.h>
#include <sys/types.h>

#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));

bool isPipe(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// $1 the application. Prints "outcome: window" once a window of it shows,
// "outcome: status N" when it ended by itself; the limit is generous (a
// launch on a busy machine), the hang it looks for is for ever.
const char* kLaunch = R"SH(
app=$1
"$app" 2>"$HOME/err.log" & pid=$!
ended_or_shown() { gone || [ -n "$(wins)" ]; }
within 120 ended_or_shown || { echo "neither a window nor an end in time"; cat "$HOME/err.log"; kill -9 $pid; exit 10; }
if gone; then wait $pid; echo "outcome: status $?"; else echo "outcome: window"; kill $pid; wait $pid 2>/dev/null; fi
cat "$HOME/err.log" >&2
exit 0
)SH";

// A named pipe where the settings or the window state belongs (made to
// harm, or left by a tool gone wrong) held every launch before any window.
// Now the launch shows its window, the pipe is set aside beside it (the
// log says where), and the next launch finds nothing in the way.
TEST(VimmerlyOwnFiles, APipeAsTheSettingsOrTheStateFileIsSetAsideAndTheLaunchGoesOn) {
  struct Case {
    const char* name;
    QStringList pipes;  // below the home
  };
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  const QString settings = "config/Quorvale/Vimmerly.ini", state = "state/vimmerly/window-state.json";
  for (const Case& c : {Case{"settings", {settings}}, Case{"state", {state}}, Case{"both", {settings, state}}}) {
    SCOPED_TRACE(c.name);
    testenv::Journey journey;
    if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    const QString home = testenv::makeTempDir(QStringLiteral("home"));
    journey.useHome(home);
    for (const QString& pipe : c.pipes) {
      const QString path = home + "/" + pipe;
      ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
      ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
    }
    const testenv::JourneyRun run = journey.run(QString::fromLatin1(kLaunch), {app});
    ASSERT_EQ(run.code, 0) << run.report();
    EXPECT_TRUE(run.out.contains("outcome: window")) << run.report();
    for (const QString& pipe : c.pipes) {
      const QFileInfo where(home + "/" + pipe);
      EXPECT_FALSE(isPipe(where.absoluteFilePath())) << pipe.toStdString();
      const QStringList aside = where.dir().entryList({where.fileName() + ".set-aside-*"}, QDir::System);
      ASSERT_EQ(aside.size(), 1) << pipe.toStdString() << ": " << where.dir().entryList(QDir::AllEntries | QDir::System).join(" ").toStdString();
      EXPECT_TRUE(isPipe(where.absolutePath() + "/" + aside.first()));
      EXPECT_TRUE(run.err.contains(aside.first().toUtf8())) << run.report();
    }
  }
}

// $1 the application, $2 a photo, $3 a path that is not there. The first
// launch runs; a second names the photo and the missing path.
const char* kSecondLaunch = R"SH(
app=$1; photo=$2; missing=$3
"$app" 2>"$HOME/first.log" & pid=$!
shown() { [ -n "$(wins)" ]; }
within 120 shown || { echo "no window"; cat "$HOME/first.log"; kill $pid; exit 10; }
"$app" "$photo" "$missing" 2>"$HOME/second.log"; echo "second: status $?"
"$app" "$missing" 2>>"$HOME/second.log"; echo "alone: status $?"
cat "$HOME/second.log" >&2
kill $pid; wait $pid 2>/dev/null
exit 0
)SH";

// A second launch that names a file which is not there hands it over (the
// running application lists it with the reason) and says so itself, ending
// with status 1 rather than 0 as if all was taken.
TEST(VimmerlyOwnFiles, ASecondLaunchNamingAMissingFileSaysSoAndFails) {
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  testenv::Journey journey;
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  const QString home = testenv::makeTempDir(QStringLiteral("home"));
  journey.useHome(home);
  const QString photo = home + "/photo.png";
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  ASSERT_TRUE(image.save(photo, "PNG"));
  const QString missing = home + "/gone.jpg";
  const testenv::JourneyRun run = journey.run(QString::fromLatin1(kSecondLaunch), {app, photo, missing});
  ASSERT_EQ(run.code, 0) << run.report();
  EXPECT_TRUE(run.out.contains("second: status 1")) << run.report();
  EXPECT_TRUE(run.out.contains("alone: status 1")) << run.report();
  EXPECT_TRUE(run.err.contains((missing + ": the file does not exist").toUtf8())) << run.report();
}

}  // namespace
