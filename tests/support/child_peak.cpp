#include "tests/support/child_peak.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testenv {
namespace {

constexpr char kChildVariable[] = "VIMMERLY_PEAK_CHILD";
constexpr char kReport[] = "VIMMERLY-PEAK ";

// A field of /proc/self/status in bytes; -1 when absent.
qint64 statusField(const char* field) {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[8192];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  const char* at = std::strstr(text, field);
  return at ? std::atoll(at + std::strlen(field)) * 1024 : -1;
}

}  // namespace

ChildPeak peakInChild(const std::function<int()>& work, int limitSeconds) {
  // The n-th call of the test running now.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  static const ::testing::TestInfo* callsOf = nullptr;
  static int calls = 0;
  if (callsOf != test) {
    callsOf = test;
    calls = 0;
  }
  const int index = calls++;
  const QByteArray child = qgetenv(kChildVariable);
  if (!child.isEmpty()) {
    // In the child: only its own call runs the work, then the process ends;
    // the calls before it pass by as if they had run.
    if (child.toInt() != index) return {true, 0, 0};
    const int clear = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (clear >= 0) {
      (void)!::write(clear, "5", 1);
      ::close(clear);
    }
    const qint64 start = statusField("VmRSS:");
    const int result = work();
    std::printf("%s%lld %d\n", kReport, static_cast<long long>(statusField("VmHWM:") - start), result);
    std::fflush(stdout);
    std::_Exit(0);
  }
  // The same test again in a process of its own, started fresh (no threads
  // or pools of this one), as far as this call.
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildVariable), QString::number(index));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                            QString::fromUtf8(test->name()))});
  ChildPeak peak;
  if (!process.waitForFinished(limitSeconds * 1000)) {
    process.kill();
    process.waitForFinished(-1);
    return peak;
  }
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    if (!line.startsWith(kReport)) continue;
    const QList<QByteArray> fields = line.mid(qsizetype(std::strlen(kReport))).split(' ');
    if (fields.size() != 2) continue;
    peak.ran = true;
    peak.bytes = fields[0].toLongLong();
    peak.result = fields[1].toInt();
  }
  return peak;
}

}  // namespace testenv
