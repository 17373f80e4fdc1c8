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
#include <fcntl.h>
#include <sys/inotify.h>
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

// `bytes` written to a file of the test's own at path.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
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
  ASSERT_NO_FATAL_FAILURE(writeFile(regular, QByteArray(1000, 'x')));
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
                        Case{"a folder", dir.path(), platform::kNoSizeBound, EISDIR, -1},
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

// The names opened in a folder since the last call, as inotify reports
// them (an open is reported before the call that made it returns).
QStringList openedSince(int watch) {
  QStringList names;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) && event->len > 0) names << QString::fromLocal8Bit(event->name);
      if ((event->mask & IN_OPEN) && event->len == 0) names << QStringLiteral(".");
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
  return names;
}

// What is no regular file is looked at, never opened: opening a serial
// port raises its lines, closing a tape rewinds it, opening a pipe lets its
// writer go. Each refusal says what it met; a folder is told as a folder.
// The regular file shows that an open is seen.
TEST(OutsideFile, WhatIsNoRegularFileIsRefusedWithoutBeingOpened) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString regular = dir.filePath("photo.jpg");
  ASSERT_NO_FATAL_FAILURE(writeFile(regular, "x"));
  const QString fifo = dir.filePath("pipe.jpg");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString fifoLink = dir.filePath("link to pipe.jpg");
  ASSERT_TRUE(QFile::link(fifo, fifoLink));
  const QString folder = dir.filePath("Trip.jpg");
  ASSERT_TRUE(QDir().mkdir(folder));

  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN), 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_OPEN), 0);
  struct Look {
    const char* what;
    QString path;
    int code;
    const char* says;
    QStringList opened;
  };
  for (const Look& c : {Look{"a regular file", regular, 0, "", {"photo.jpg"}},
                        Look{"a named pipe", fifo, ENODEV, "no ordinary file", {}},
                        Look{"a link to a named pipe", fifoLink, ENODEV, "no ordinary file", {}},
                        Look{"a folder", folder, EISDIR, "it is a folder", {}}}) {
    SCOPED_TRACE(c.what);
    for (const bool forWriting : {false, true}) {
      SCOPED_TRACE(forWriting ? "to write" : "to read");
      platform::Error error;
      const bool opened = forWriting ? platform::OutsideFile::openForWriting(c.path, 0, &error).has_value()
                                     : platform::OutsideFile::open(c.path, &error).has_value();
      EXPECT_EQ(opened, c.code == 0);
      if (c.code != 0) {
        EXPECT_EQ(error.code, c.code);
        EXPECT_TRUE(error.message.contains(c.path)) << error.message.toStdString();
        EXPECT_TRUE(error.message.contains(c.says)) << error.message.toStdString();
      }
      QStringList seen = openedSince(watch);
      seen.removeDuplicates();
      EXPECT_EQ(seen, c.opened);
    }
    EXPECT_EQ(platform::lookAtFile(c.path), c.code);
  }
  ::close(watch);
}

// A write through the opener empties a regular file only once it knows it
// is one, makes a new one when asked, and hands Qt a device on it.
TEST(OutsideFile, AWriteOpensARegularOrNewFileAndQtReadsThroughIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("notes.txt");
  {
    std::optional<platform::OutsideFile> made = platform::OutsideFile::openForWriting(path, O_CREAT | O_EXCL);
    ASSERT_TRUE(made);
    ASSERT_EQ(::write(made->fd(), "first text", 10), 10);
  }
  {
    std::optional<platform::OutsideFile> again = platform::OutsideFile::openForWriting(path, O_TRUNC);
    ASSERT_TRUE(again);
    ASSERT_EQ(::write(again->fd(), "second", 6), 6);
  }
  const std::unique_ptr<QFile> device = platform::openOutsideDevice(path);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->readAll(), QByteArray("second"));
  platform::Error error;
  EXPECT_FALSE(platform::OutsideFile::openForWriting(path, O_CREAT | O_EXCL, &error));
  EXPECT_EQ(error.code, EEXIST);
}

TEST(OutsideFile, ItsProcPathOpensTheFileThatWasChecked) {
  QTemporaryDir dir;
  const QString path = dir.filePath("song.m4a");
  ASSERT_NO_FATAL_FAILURE(writeFile(path, "checked"));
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
