#pragma once
// Real full and read-only disks for a test: the test binary runs again,
// filtered to one inner test, inside a mount namespace of its own where
// $VIMMERLY_FULL_DISK is a small tmpfs and $VIMMERLY_READ_ONLY_DISK a
// read-only one. Where private mounts are not allowed, the run says so and
// the caller skips.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "tests/support/test_environment.h"

namespace testenv {

struct PrivateDisksRun {
  bool unavailable = false;  // no private mounts here
  int exitCode = -1;
  QString output;
};

// True in the inner run.
inline bool onPrivateDisks() { return !qEnvironmentVariableIsEmpty("VIMMERLY_FULL_DISK"); }

// Runs the inner test (a gtest filter) with a full disk of fullSize ("256k").
inline PrivateDisksRun runOnPrivateDisks(const QString& innerTest, const QString& fullSize,
                                         int timeoutMs = 300000) {
  const QString root = makeTempDir(QStringLiteral("disks"));
  QDir().mkpath(root + "/full");
  QDir().mkpath(root + "/ro");
  QProcess inner;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VIMMERLY_FULL_DISK", root + "/full");
  env.insert("VIMMERLY_READ_ONLY_DISK", root + "/ro");
  env.insert("VIMMERLY_FULL_DISK_SIZE", fullSize);
  inner.setProcessEnvironment(env);
  inner.setProcessChannelMode(QProcess::MergedChannels);
  inner.start("unshare", {"--map-root-user", "--mount", "sh", "-c",
                          "mount -t tmpfs -o size=\"$VIMMERLY_FULL_DISK_SIZE\" tmpfs \"$VIMMERLY_FULL_DISK\" || exit 77; "
                          "mount -t tmpfs -o ro tmpfs \"$VIMMERLY_READ_ONLY_DISK\" || exit 77; "
                          "exec \"$0\" --gtest_filter=\"$1\"",
                          QCoreApplication::applicationFilePath(), innerTest});
  PrivateDisksRun run;
  if (!inner.waitForFinished(timeoutMs)) inner.kill();
  run.output = QString::fromLocal8Bit(inner.readAll());
  run.exitCode = inner.exitCode();
  run.unavailable = run.exitCode == 77 || run.output.contains("unshare failed");
  return run;
}

}  // namespace testenv
