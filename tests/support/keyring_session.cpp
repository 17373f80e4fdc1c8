/*
 * Either re-runs the current test in a child process or, inside that child, starts a keyring
 * daemon; an environment variable the parent sets tells the two apart. The parent runs this same
 * test binary, filtered to the current test, under dbus-run-session and judges the child's output.
 * The child starts gnome-keyring-daemon on its own bus and waits until the daemon owns the secrets
 * service name. Trouble in the child is printed as a marker line that the parent turns into a
 * skip, and the destructor stops the daemon.
 */
#include "tests/support/keyring_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>

namespace testenv {

namespace {

// Set to 1 only in the child's environment by runChild.
constexpr char kRoleVariable[] = "VIMMERLY_KEYRING_SESSION_CHILD";
// Printed on the child's stdout; the parent looks for it in the merged output.
constexpr char kUnavailableMarker[] = "KEYRING-UNAVAILABLE: ";

}  // namespace

KeyringSession::KeyringSession() {
  child_ = qgetenv(kRoleVariable) == "1";
  if (child_) {
    daemon_ = std::make_unique<QProcess>();
    // The daemon's stderr goes to the child's stderr, which reaches the parent through its merged
    // channels.
    daemon_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_->start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    // ready_ stays false on every early return, so isChild() is false and the test body does not
    // run.
    if (!daemon_->waitForStarted(60000)) {
      std::printf("%sgnome-keyring-daemon did not start: %s\n", kUnavailableMarker,
                  qPrintable(daemon_->errorString()));
      return;
    }
    // The new login keyring's password.
    daemon_->write("vimmerly-test-keyring");
    // With --unlock the daemon reads the password from stdin; closing the write channel ends that
    // input.
    daemon_->waitForBytesWritten(30000);
    daemon_->closeWriteChannel();
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QDeadlineTimer deadline(60000);
    // Polls every 50 ms for up to 60 s, and gives up early if the daemon exits.
    while (!deadline.hasExpired() && daemon_->state() == QProcess::Running) {
      if (bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) {
        ready_ = true;
        return;
      }
      QThread::msleep(50);
    }
    std::printf("%sgnome-keyring-daemon did not take org.freedesktop.secrets\n", kUnavailableMarker);
    return;
  }
  runChild();
}

void KeyringSession::runChild() {
  const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
  const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
  if (runSession.isEmpty() || keyring.isEmpty()) {
    // The skip only returns from runChild; isChild() stays false, so the test returns too.
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed (scripts/deps/secrets.txt)";
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kRoleVariable), QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(runSession, {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                           QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
  ASSERT_TRUE(child.waitForStarted(60000)) << child.errorString().toStdString();
  child.waitForFinished(500000);
  const QString output = QString::fromLocal8Bit(child.readAll());
  const qsizetype marker = output.indexOf(QLatin1String(kUnavailableMarker));
  // Only the marker's own line becomes the reason for the skip.
  if (marker >= 0) GTEST_SKIP() << output.mid(marker).section(QLatin1Char('\n'), 0, 0).toStdString();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // The child must report exactly one passed test; a filter that matched nothing fails here.
  EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

KeyringSession::~KeyringSession() {
  // The parent never has a daemon; a daemon that has already exited needs no stopping either.
  if (!daemon_ || daemon_->state() == QProcess::NotRunning) return;
  daemon_->terminate();
  if (!daemon_->waitForFinished(10000)) {
    daemon_->kill();
    daemon_->waitForFinished(10000);
  }
}

}  // namespace testenv
