// A journey ends with everything its run started, the session bus and what
// the bus started included: a bus client in a journey (as the application's
// are) must not leave a bus of its own behind, which would outlive the run
// and pile up with every journey of the suite.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <csignal>

#include "tests/support/event_wait.h"
#include "tests/support/journey.h"

namespace {

// The processes (by id and command line) whose environment names `display`.
QStringList processesOn(const QString& display) {
  const QByteArray wanted = "DISPLAY=" + display.toLatin1();
  QStringList found;
  const QString self = QString::number(QCoreApplication::applicationPid());
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (pid == self || pid.toInt() <= 0) continue;
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly)) continue;
    if (!environ.readAll().split('\0').contains(wanted)) continue;
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
    const QByteArray line = command.open(QIODevice::ReadOnly) ? command.readAll().replace('\0', ' ') : QByteArray();
    found << pid + QStringLiteral(" ") + QString::fromLocal8Bit(line.trimmed());
  }
  return found;
}

}  // namespace

TEST(Journey, LeavesNoProcessOfItsRunBehindBusIncluded) {
  testenv::Journey journey;
  journey.tools << QStringLiteral("dbus-send");
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  const testenv::JourneyRun run = journey.run(QStringLiteral(R"SH(
echo "display=$DISPLAY"
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.ListNames >/dev/null || exit 10
sleep 600 &
exit 0
)SH"));
  ASSERT_EQ(run.code, 0) << run.report();
  const QString display =
      QRegularExpression(QStringLiteral("display=(:\\d+)")).match(QString::fromLatin1(run.out)).captured(1);
  ASSERT_FALSE(display.isEmpty()) << run.report();
  QStringList left;
  EXPECT_TRUE(testenv::waitUntil([&] {
    left = processesOn(display);
    return left.isEmpty();
  })) << "left running after the journey on " << display.toStdString() << ":\n"
      << left.join(QStringLiteral("\n")).toStdString();
  for (const QString& process : left) ::kill(process.section(QLatin1Char(' '), 0, 0).toInt(), SIGKILL);
}
