// Starting a desktop application on files: the paths reach the program as
// its arguments, unread by any shell, whatever characters they hold.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "platform/apps/application_launch.h"
#include "tests/support/test_environment.h"

// The path below holds a command substitution, backticks, both quote kinds, a space and a
// semicolon; it must reach the script as one argument, byte for byte, and none of the commands
// inside it may run.
TEST(ApplicationLaunch, PathsArriveAsArgumentsWithoutAShell) {
  const QString dir = testenv::makeTempDir();
  const QString out = dir + "/args.txt";
  const QString script = dir + "/record-args";
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes each argument on its own line to a temporary file and then renames it, so
    // the output file appears only when the list is complete and the wait below never reads half
    // of it.
    f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                .arg(out)
                .toUtf8());
    f.close();
    // Owner execute permission lets the Exec line run the script directly.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  const QString entry = dir + "/recorder.desktop";
  {
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // %F is the desktop entry field code for a list of files, each as its own argument.
    f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nIcon=image-x-generic\nExec=%1 %F\n")
                .arg(script)
                .toUtf8());
  }
  const platform::ApplicationInfo info = platform::applicationInfo(entry);
  EXPECT_EQ(info.name, "Recorder");
  EXPECT_EQ(info.iconName, "image-x-generic");

  const QString tricky = dir + "/a photo $(touch pwned); `touch pwned2` 'q\".jpg";
  const QString plain = dir + "/b.jpg";
  for (const QString& p : {tricky, plain}) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  platform::Error error;
  ASSERT_TRUE(platform::launchApplicationWithFiles(entry, {tricky, plain}, &error)) << error.text().toStdString();
  // The launch returns before the program has run, so the test polls for the output file.
  ASSERT_TRUE(testenv::waitUntil([&] { return QFile::exists(out); }));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), tricky + "\n" + plain + "\n");
  // Both the temporary directory and the current working directory are checked, since a shell
  // would run touch in its working directory.
  for (const QString& p : {dir + "/pwned", dir + "/pwned2", QStringLiteral("pwned"), QStringLiteral("pwned2")})
    EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
}

TEST(ApplicationLaunch, AnUnreadableEntryIsAnError) {
  platform::Error error;
  // A missing entry makes the launch return false and set the error, while applicationInfo gives
  // an empty name instead of failing.
  EXPECT_FALSE(platform::launchApplicationWithFiles(testenv::makeTempDir() + "/none.desktop", {"/x.jpg"}, &error));
  EXPECT_TRUE(error.isSet());
  EXPECT_TRUE(platform::applicationInfo("/nonexistent.desktop").name.isEmpty());
}
