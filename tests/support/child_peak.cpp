#include "tests/support/child_peak.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdio>
#include <cstring>

namespace testenv {
namespace {

// A field of /proc/self/status in bytes, read without Qt or the heap
// growing much; -1 when absent.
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
  ChildPeak peak;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return peak;
  const pid_t child = ::fork();
  if (child < 0) return peak;
  if (child == 0) {
    ::close(pipeFds[0]);
    // The peak from here on: reset it to what is resident now.
    const int clear = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (clear >= 0) {
      (void)!::write(clear, "5", 1);
      ::close(clear);
    }
    const qint64 start = statusField("VmRSS:");
    const int result = work();
    const qint64 report[2] = {statusField("VmHWM:") - start, result};
    (void)!::write(pipeFds[1], report, sizeof report);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  pollfd wait{pipeFds[0], POLLIN, 0};
  qint64 report[2] = {-1, 0};
  if (::poll(&wait, 1, limitSeconds * 1000) == 1 && ::read(pipeFds[0], report, sizeof report) == sizeof report) {
    peak.ran = true;
    peak.bytes = report[0];
    peak.result = int(report[1]);
  } else {
    ::kill(child, SIGKILL);
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return peak;
}

}  // namespace testenv
