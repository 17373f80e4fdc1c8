// The built application with each of its own files (the registers of what a
// run left behind and their locks, the instance lock and socket, the
// settings, the window and import panel state) replaced by a named pipe or
// by a link to /dev/zero: every launch reached its window, none waited on
// the pipe for ever or read /dev/zero until memory ran out. What stood
// there is set aside beside it, and the log says so.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <sys/types.h>

#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));

// Below the home the journey gives the application (XDG_STATE_HOME is
// state/, XDG_CONFIG_HOME config/, XDG_RUNTIME_DIR run/).
// (The lock of the register of unfinished packages is taken only when a
// save lists one, never at a launch: tests/platform/files/own_file_kinds_test.cpp
// covers it.)
const QStringList kOwnFiles = {
    QStringLiteral("state/vimmerly/temporary-folders"),
    QStringLiteral("state/vimmerly/temporary-folders.lock"),
    QStringLiteral("state/vimmerly/unfinished-packages"),
    QStringLiteral("state/vimmerly/window-state.json"),
    QStringLiteral("state/vimmerly/import-panel-state.json"),
    QStringLiteral("config/Quorvale/Vimmerly.ini"),
    QStringLiteral("config/Quorvale/Vimmerly.ini.lock"),
    QStringLiteral("config/Quorvale.ini"),
    QStringLiteral("run/vimmerly/vimmerly.instance.lock"),
};

// $1 the application, $2 how many of its own files were replaced. Prints
// "outcome: window" once a window of it shows, "outcome: status N" when it
// ended by itself (a crash: bad_alloc is an abort). Some files are read only
// once the window shows (the import panel's state comes back after it), so
// the launch is ended only once every one was set aside, or after the limit
// when one never is (the assertions then name it). The limits are generous
// (a launch on a busy machine); the hang they look for is for ever.
const char* kLaunch = R"SH(
app=$1
count=$2
"$app" 2>"$HOME/err.log" & pid=$!
ended_or_shown() { gone || [ -n "$(wins)" ]; }
within 120 ended_or_shown || { echo "neither a window nor an end in time"; cat "$HOME/err.log"; kill -9 $pid; exit 10; }
all_aside() { gone || [ "$(find "$HOME" -name '*.set-aside-*' | wc -l)" -ge "$count" ]; }
if ! gone; then within 60 all_aside || echo "not every file set aside in time"; fi
if gone; then wait $pid; echo "outcome: status $?"; else echo "outcome: window"; kill $pid; wait $pid 2>/dev/null; fi
cat "$HOME/err.log" >&2
exit 0
)SH";

mode_t typeAt(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

struct Kind {
  const char* name;
  mode_t type;  // what is put there (lstat)
};

TEST(VimmerlyOwnFilesKinds, APipeOrALinkToADeviceAtAnyOwnFileIsSetAsideAndTheWindowShows) {
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  for (const Kind kind : {Kind{"a named pipe", S_IFIFO}, Kind{"a link to /dev/zero", S_IFLNK}}) {
    SCOPED_TRACE(kind.name);
    testenv::Journey journey;
    if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    const QString home = testenv::makeTempDir(QStringLiteral("home"));
    journey.useHome(home);
    for (const QString& own : kOwnFiles) {
      const QString path = home + "/" + own;
      ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
      const QByteArray name = QFile::encodeName(path);
      if (kind.type == S_IFIFO)
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0) << own.toStdString();
      else
        ASSERT_EQ(::symlink("/dev/zero", name.constData()), 0) << own.toStdString();
    }
    // The runtime folder is the user's own (0700), as a session makes it.
    ASSERT_EQ(::chmod(QFile::encodeName(home + "/run").constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home + "/run/vimmerly").constData(), 0700), 0);

    const testenv::JourneyRun run = journey.run(QString::fromLatin1(kLaunch), {app, QString::number(kOwnFiles.size())});
    ASSERT_EQ(run.code, 0) << run.report();
    ASSERT_TRUE(run.out.contains("outcome: window")) << run.report();
    for (const QString& own : kOwnFiles) {
      SCOPED_TRACE(own.toStdString());
      const QFileInfo where(home + "/" + own);
      // The file is the application's own again (or not there yet), never
      // what was put there.
      const mode_t now = typeAt(where.absoluteFilePath());
      EXPECT_TRUE(now == 0 || now == S_IFREG) << std::oct << now;
      const QStringList aside = where.dir().entryList({where.fileName() + ".set-aside-*"}, QDir::System);
      EXPECT_EQ(aside.size(), 1) << where.dir().entryList(QDir::AllEntries | QDir::System).join(" ").toStdString();
      if (aside.size() != 1) continue;
      EXPECT_EQ(typeAt(where.absolutePath() + "/" + aside.first()), kind.type);
      EXPECT_TRUE(run.err.contains(aside.first().toUtf8())) << run.report();
    }
  }
}

}  // namespace
