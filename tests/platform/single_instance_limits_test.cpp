// The running instance's socket holds no connection for ever: one that has
// not sent its whole request in time is dropped, and only so many may wait
// at once. Real socket clients, the instance listening in this process.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/instance/single_instance.h"
#include "tests/support/event_wait.h"

using platform::instance::Answer;
using platform::instance::Request;

namespace {

// A client that connects and sends the first bytes of a request only.
int connectIncomplete(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  if (size_t(name.size()) >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::write(fd, "\0\0", 2) != 2) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True once the instance has closed its end (asked without waiting).
bool closedByInstance(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) != 1) return false;
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

int closedCount(const std::vector<int>& fds) {
  int closed = 0;
  for (int fd : fds) closed += closedByInstance(fd) ? 1 : 0;
  return closed;
}

bool forward(const QString& id, Answer* answer) {
  std::atomic<bool> done{false};
  bool forwarded = false;
  std::thread client([&] {
    forwarded = platform::instance::forwardToRunningInstance(id, Request{{"/p/a.jpg"}, {}}, answer, 10000);
    done = true;
  });
  const bool ended = testenv::waitUntil([&] { return done.load(); }, 60000);
  client.join();
  return ended && forwarded;
}

TEST(SingleInstanceLimits, IncompleteRequestsAreCappedAndDroppedInTimeAndTheInstanceStillAnswers) {
  const QString id = QStringLiteral("limitstest");
  platform::instance::SingleInstance instance(id);
  constexpr int kWaiting = 4, kTimeoutMs = 1500, kClients = 12;
  instance.setRequestLimits(kTimeoutMs, kWaiting);
  ASSERT_TRUE(instance.listen());
  int handled = 0;
  instance.setRequestHandler([&](const Request&) {
    ++handled;
    return Answer::Accepted;
  });
  const QString path = platform::instance::socketPath(id);

  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) {
    const int fd = connectIncomplete(path);
    ASSERT_GE(fd, 0) << i;
    clients.push_back(fd);
  }
  // Those past the cap are refused as soon as the instance sees them; the
  // others wait for the rest of their request, for a while.
  QTRY_COMPARE_WITH_TIMEOUT(closedCount(clients), kClients - kWaiting, 60000);
  // Then they are dropped too: no connection is held for ever.
  QTRY_COMPARE_WITH_TIMEOUT(closedCount(clients), kClients, 60000);
  for (int fd : clients) ::close(fd);

  // The waiting ones were counted off as they went: a whole request is
  // taken and answered, again and again past the cap.
  for (int i = 0; i < kWaiting + 2; ++i) {
    Answer answer = Answer::Failed;
    ASSERT_TRUE(forward(id, &answer)) << i;
    EXPECT_EQ(answer, Answer::Accepted);
  }
  EXPECT_EQ(handled, kWaiting + 2);
}

}  // namespace
