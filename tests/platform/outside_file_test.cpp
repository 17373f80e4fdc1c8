// A file from outside is read only when it is a regular file, without ever
// waiting on a pipe or reading a device, and never past its bound. Each
// open runs in a child process that must answer within a time limit: a
// reader that blocks fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/outside_file.h"

namespace {

// What the child saw: the error code of a refusal (0 when read) and the
// number of bytes read.
struct Outcome {
  bool answered = false;
  int code = -1;
  qint64 bytesRead = -1;
};

Outcome openInChild(const QString& path, qint64 bound) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    platform::Error error;
    std::optional<QByteArray> data = platform::readOutsideFile(path, bound, &error);
    long long answer[2] = {data ? 0 : error.code, data ? data->size() : -1};
    (void)!::write(pipeFds[1], answer, sizeof answer);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  // Ten seconds is far beyond any honest answer, even on a loaded machine.
  Outcome outcome;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(pipeFds[0], &set);
  timeval limit{10, 0};
  if (::select(pipeFds[0] + 1, &set, nullptr, nullptr, &limit) == 1) {
    long long answer[2];
    if (::read(pipeFds[0], answer, sizeof answer) == sizeof answer) {
      outcome = {true, int(answer[0]), answer[1]};
    }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(pipeFds[0]);
  return outcome;
}

struct Case {
  const char* what;
  QString path;
  qint64 bound;
  int code;           // 0: read
  qint64 bytesRead;   // when read
};

TEST(OutsideFile, OnlyARegularFileWithinItsBoundIsReadAndNothingWaits) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString regular = dir.filePath("photo.jpg");
  {
    QFile f(regular);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1000, 'x'));
  }
  const QString link = dir.filePath("link.jpg");
  ASSERT_TRUE(QFile::link(regular, link));
  const QString fifo = dir.filePath("pipe.jpg");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString socketPath = dir.filePath("socket.jpg");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray socketName = QFile::encodeName(socketPath);
  ASSERT_LT(size_t(socketName.size()), sizeof address.sun_path);
  memcpy(address.sun_path, socketName.constData(), socketName.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const QString deviceLink = dir.filePath("zero.jpg");
  ASSERT_TRUE(QFile::link("/dev/zero", deviceLink));

  for (const Case& c : {Case{"a regular file", regular, platform::kNoSizeBound, 0, 1000},
                        Case{"a link to a regular file", link, 1000, 0, 1000},
                        Case{"a file over its bound", regular, 999, EFBIG, -1},
                        Case{"a named pipe", fifo, platform::kNoSizeBound, ENODEV, -1},
                        Case{"a socket", socketPath, platform::kNoSizeBound, ENXIO, -1},
                        Case{"a link to /dev/zero", deviceLink, platform::kNoSizeBound, ENODEV, -1},
                        Case{"a folder", dir.path(), platform::kNoSizeBound, ENODEV, -1},
                        Case{"nothing", dir.filePath("gone.jpg"), platform::kNoSizeBound, ENOENT, -1}}) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = openInChild(c.path, c.bound);
    ASSERT_TRUE(outcome.answered) << "no answer within ten seconds";
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.bytesRead, c.bytesRead);
  }
  ::close(sock);
}

TEST(OutsideFile, ARefusalSaysWhichFileAndThatItIsNoOrdinaryFile) {
  QTemporaryDir dir;
  // A device opens at once even when a reader blocks, so it is safe to try here.
  const QString device = dir.filePath("song.m4a");
  ASSERT_TRUE(QFile::link("/dev/zero", device));
  platform::Error error;
  EXPECT_FALSE(platform::OutsideFile::open(device, &error));
  EXPECT_TRUE(error.message.contains(device)) << error.message.toStdString();
  EXPECT_TRUE(error.message.contains("no ordinary file")) << error.message.toStdString();
  const QString fifo = dir.filePath("photo.jpg");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_FALSE(platform::isRegularFileAt(fifo));
  EXPECT_FALSE(platform::isRegularFileAt(device));
}

TEST(OutsideFile, ItsProcPathOpensTheFileThatWasChecked) {
  QTemporaryDir dir;
  const QString path = dir.filePath("song.m4a");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("checked");
  }
  std::optional<platform::OutsideFile> file = platform::OutsideFile::open(path);
  ASSERT_TRUE(file);
  // Swapped for a pipe after the check: the name given to a library still
  // leads to the file that was checked.
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  QFile again(file->procPath());
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), QByteArray("checked"));
}

}  // namespace
