// The application's own files that no regular file stands in for: a named
// pipe or a link to /dev/zero as a register of paths, as its lock file or as
// a folder's claim file. Each call runs in a child process that must answer
// within a time limit, so a call that waits on the pipe for ever (or reads
// /dev/zero until memory runs out) fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/folder_claim.h"
#include "platform/files/path_register.h"
#include "tests/support/test_environment.h"

namespace {

// What call returned in a child process; nothing when it did not answer
// within the limit (far beyond any honest answer on a loaded machine) or
// ended without answering (a crash).
std::optional<int> inChild(const std::function<int()>& call, int seconds = 30) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const int answer = call();
    (void)!::write(fds[1], &answer, sizeof answer);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::optional<int> outcome;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fds[0], &set);
  timeval limit{seconds, 0};
  int answer = 0;
  if (::select(fds[0] + 1, &set, nullptr, nullptr, &limit) == 1 && ::read(fds[0], &answer, sizeof answer) == sizeof answer)
    outcome = answer;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fds[0]);
  return outcome;
}

mode_t typeAt(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Puts a pipe or a link to /dev/zero at path.
bool plant(const QString& path, mode_t type) {
  const QByteArray name = QFile::encodeName(path);
  return type == S_IFIFO ? ::mkfifo(name.constData(), 0600) == 0 : ::symlink("/dev/zero", name.constData()) == 0;
}

QStringList setAside(const QString& path) {
  const QFileInfo where(path);
  return where.dir().entryList({where.fileName() + ".set-aside-*"}, QDir::System);
}

struct Kind {
  const char* name;
  mode_t type;
};
const Kind kKinds[] = {{"a named pipe", S_IFIFO}, {"a link to /dev/zero", S_IFLNK}};

// A register, or its lock file, that is no regular file: it is set aside,
// the register reads as empty and takes the path added; a later start reads
// it back. Before, a pipe held the first read for ever (every launch), and
// a link to /dev/zero ended it with std::bad_alloc.
TEST(OwnFileKinds, ARegisterOrItsLockThatIsNoRegularFileIsSetAsideAndTheRegisterWorks) {
  for (const Kind& kind : kKinds) {
    for (const char* planted : {"", ".lock"}) {
      SCOPED_TRACE(std::string(kind.name) + " as the register" + planted);
      const QString file = testenv::makeTempDir() + "/unfinished-packages";
      const QString at = file + planted;
      ASSERT_TRUE(plant(at, kind.type));
      const std::optional<int> answer = inChild([&] {
        platform::PathRegister listed(file);
        if (!listed.paths().isEmpty()) return 1;
        listed.add(QStringLiteral("/p/Trip.vimmerly"));
        return listed.paths() == QStringList{QStringLiteral("/p/Trip.vimmerly")} ? 0 : 2;
      });
      ASSERT_TRUE(answer.has_value()) << "no answer in time (or a crash)";
      EXPECT_EQ(*answer, 0);
      const QStringList aside = setAside(at);
      ASSERT_EQ(aside.size(), 1);
      EXPECT_EQ(typeAt(QFileInfo(at).absolutePath() + "/" + aside.first()), kind.type);
      EXPECT_EQ(platform::PathRegister(file).paths(), QStringList{QStringLiteral("/p/Trip.vimmerly")});
    }
  }
}

// Another process that holds the register's lock and never lets it go (it
// hangs): a change waits a few seconds, then is given up; the process goes
// on. Before, it waited for ever.
TEST(OwnFileKinds, ALockHeldForEverHoldsAChangeOnlyAWhile) {
  const QString file = testenv::makeTempDir() + "/temporary-folders";
  platform::PathRegister(file).add(QStringLiteral("/t/one"));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(QFile::encodeName(file + ".lock").constData(), O_RDWR);
    if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const std::optional<int> answer = inChild([&] {
    platform::PathRegister listed(file);
    listed.add(QStringLiteral("/t/two"));
    return int(listed.paths().size());
  });
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(answer.has_value()) << "the change waited for the lock for ever";
  EXPECT_EQ(*answer, 1);  // given up: only what was there
  platform::PathRegister(file).add(QStringLiteral("/t/two"));  // the lock free again
  EXPECT_EQ(platform::PathRegister(file).paths(), (QStringList{"/t/one", "/t/two"}));
}

// A folder whose claim file is a named pipe (a half-saved package made to
// harm, or copied by a tool gone wrong): asking whether it is claimed
// answers at once (nobody claims it) instead of waiting on the pipe for
// ever; a claim or a removal lock is refused at once, the pipe left as it
// is. A regular claim file still carries claims.
TEST(OwnFileKinds, AClaimFileThatIsAPipeIsNeverWaitedOn) {
  const QString folder = testenv::makeTempDir() + "/Trip.vimmerly";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString claimFile = folder + "/" + platform::kFolderClaimFileName;
  ASSERT_TRUE(plant(claimFile, S_IFIFO));
  const std::optional<int> answer = inChild([&] {
    int outcome = 0;
    if (platform::isFolderClaimed(folder)) outcome |= 1;
    if (platform::claimFolder(folder)) outcome |= 2;
    if (platform::lockUnclaimedFolder(folder)) outcome |= 4;
    if (platform::ScopedFolderClaim(folder).isHeld()) outcome |= 8;
    if (platform::lockUnclaimedEntry(folder, QStringLiteral("photo.jpg"))) outcome |= 16;
    return outcome;
  });
  ASSERT_TRUE(answer.has_value()) << "waited on the claim file's pipe";
  EXPECT_EQ(*answer, 0);
  EXPECT_EQ(typeAt(claimFile), S_IFIFO);

  // The same folder with a regular claim file: claimed, and seen claimed.
  ASSERT_TRUE(QFile::remove(claimFile));
  const std::optional<int> regular = inChild([&] {
    if (!platform::claimFolder(folder)) return 1;
    return platform::isFolderClaimed(folder) && !platform::lockUnclaimedFolder(folder) ? 0 : 2;
  });
  ASSERT_TRUE(regular.has_value());
  EXPECT_EQ(*regular, 0);
}

}  // namespace
