// The rendering service started ahead of its run, as a real second process:
// a prepared service that is then used makes the same movie as one started
// for the run; one nobody uses exits cleanly and leaves nothing anywhere; one
// that died (or is another program) before the request is replaced without
// the run noticing.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>

#include "platform/ipc/message_channel.h"
#include "platform/ipc/service_process.h"
#include "tests/support/movie_probe.h"
#include "tests/support/service_connection.h"
#include "tests/support/test_environment.h"

using namespace servicetest;
namespace ipc = platform::ipc;

namespace {

// Every entry (files and folders, hidden ones too) below dir.
QStringList entriesBelow(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

// True once the kernel reports the child ended (it is not reaped here).
bool childHasEnded(qint64 pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == static_cast<pid_t>(pid);
}

// HOME, the XDG folders and TMPDIR pointed at a fresh folder while it lives
// (the processes started meanwhile inherit them); restored after. It holds
// only the session's runtime folder, which a session always has (Qt makes
// it at its start in any program that finds none).
class FreshHome {
 public:
  FreshHome() : root_(testenv::makeTempDir(QStringLiteral("fresh-home"))) {
    QDir(root_).mkdir(QStringLiteral("run"));
    QFile(root_ + QStringLiteral("/run")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
    for (const char* name : kNames) saved_ << qgetenv(name);
    qputenv("HOME", root_.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root_ + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root_ + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (root_ + "/cache").toUtf8());
    qputenv("XDG_STATE_HOME", (root_ + "/state").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root_ + "/run").toUtf8());
    qputenv("TMPDIR", (root_ + "/tmp").toUtf8());
  }
  ~FreshHome() {
    for (int i = 0; i < int(std::size(kNames)); ++i) qputenv(kNames[i], saved_[i]);
  }
  QString root() const { return root_; }

 private:
  static constexpr const char* kNames[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                           "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
  QString root_;
  QList<QByteArray> saved_;
};

class PreparedService : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString media = testenv::makeTempDir(QStringLiteral("media"));
    for (int i = 0; i < 4; ++i) {
      QImage image(160, 120, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 80, 200, 220));
      for (int y = 0; y < 120; y += 8) image.setPixelColor(i * 30, y, Qt::white);
      const QString path = QDir(media).filePath(QStringLiteral("p%1.png").arg(i));
      ASSERT_TRUE(image.save(path));
      photos << path;
    }
    document = QDir(media).filePath(QStringLiteral("Trip.vimmerly"));
    QDir().mkpath(document);
  }

  // A run of the real service into a save folder of its own.
  ServiceRunScript makeRun() {
    ServiceRunScript run;
    run.service = realService();
    const QString save = testenv::makeTempDir(QStringLiteral("save"));
    const QString temporary = QDir(save).filePath(QStringLiteral(".QVSVimmerlyTemporaryFiles"));
    QDir().mkpath(temporary);
    saveFolders << save;
    ipc::CreateRequest& r = run.request;
    for (const QString& p : photos) r.photos << photoObject(p);
    r.totalVideoDuration = 2;
    r.durationPerPhoto = 0.5;
    r.desiredCodec = QStringLiteral("jpeg");
    r.quality = 240;
    r.documentURL = platform::createBookmark(document);
    r.saveURL = platform::createBookmark(save);
    r.temporaryURL = platform::createBookmark(temporary);
    return run;
  }

  // The movie of a run made by a service started for it.
  QString referenceMovie() {
    if (!reference.isEmpty()) return reference;
    ServiceRunScript run = makeRun();
    ipc::VideoCreationClient client;
    const RunResult result = run.go(client);
    EXPECT_TRUE(result.reply && !result.reply->error && !result.movie.isEmpty());
    reference = result.movie;
    return reference;
  }

  QStringList photos, saveFolders;
  QString document, reference;
};

TEST_F(PreparedService, UsedForTheRunMakesTheSameMovie) {
  const QString expected = testenv::videoPacketsMd5(referenceMovie());
  ASSERT_FALSE(expected.isEmpty());

  ServiceRunScript run = makeRun();
  ipc::VideoCreationClient client;
  ASSERT_TRUE(client.prepareService(realService()));
  const qint64 pid = client.servicePid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(client.hasPreparedService());
  // Preparing again while it waits keeps the same process.
  ASSERT_TRUE(client.prepareService(realService()));
  EXPECT_EQ(client.servicePid(), pid);

  const RunResult result = run.go(client);
  ASSERT_TRUE(result.reply) << (result.interrupted ? result.interrupted->text().toStdString() : "timed out");
  ASSERT_FALSE(result.reply->error) << result.reply->error->text().toStdString();
  EXPECT_EQ(client.servicePid(), pid);  // the run took the prepared process
  EXPECT_FALSE(client.hasPreparedService());
  EXPECT_EQ(testenv::videoPacketsMd5(result.movie), expected);
  // One run per client, prepared or not.
  EXPECT_FALSE(client.prepareService(realService()));
  EXPECT_EQ(client.servicePid(), pid);
}

TEST_F(PreparedService, NobodyUsesItExitsCleanlyAndLeavesNothing) {
  // The service itself, idle: it answers a message it does not know (so it
  // has started completely and waits), then exits on the closed connection
  // having made no file or folder at all.
  {
    FreshHome home;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    platform::Error error;
    const int fd = ipc::startServiceProcess(&process, realService(), &error);
    ASSERT_GE(fd, 0) << error.text().toStdString();
    auto* channel = new ipc::MessageChannel(fd);
    QString answer;
    QObject::connect(channel, &ipc::MessageChannel::received, channel,
                     [&](const platform::ArchiveDictionary& m) { answer = ipc::messageType(m); });
    channel->send({{QStringLiteral("type"), QStringLiteral("areYouThere")}});
    ASSERT_TRUE(testenv::waitUntil([&] { return !answer.isEmpty(); }));
    EXPECT_EQ(answer, ipc::message::refused);
    delete channel;  // closes the connection
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(entriesBelow(home.root()), QStringList{QStringLiteral("run")}) << entriesBelow(home.root()).join(' ').toStdString();
  }

  // Through the client: let go by closing the connection, or with the
  // client; either way it exits with status 0 and makes nothing.
  for (const bool byClose : {true, false}) {
    SCOPED_TRACE(byClose ? "connection closed" : "client gone");
    FreshHome home;
    auto client = std::make_unique<ipc::VideoCreationClient>();
    ASSERT_TRUE(client->prepareService(realService()));
    const qint64 pid = client->servicePid();
    ASSERT_GT(pid, 0);
    if (byClose) {
      client->closeConnection();
      EXPECT_FALSE(client->hasPreparedService());
      ASSERT_TRUE(client->waitForServiceExit(60000));
      EXPECT_EQ(client->serviceExitStatus(), QProcess::NormalExit);
      EXPECT_EQ(client->serviceExitCode(), 0);
    } else {
      client.reset();  // returns at once; the process is collected when it ends
      ASSERT_TRUE(testenv::waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }));
    }
    EXPECT_EQ(entriesBelow(home.root()), QStringList{QStringLiteral("run")}) << entriesBelow(home.root()).join(' ').toStdString();
  }
}

TEST_F(PreparedService, OneThatDiedOrIsAnotherProgramIsReplacedUnnoticed) {
  const QString expected = testenv::videoPacketsMd5(referenceMovie());
  ASSERT_FALSE(expected.isEmpty());
  enum class Gone { KilledNoEventSeen, KilledAndNoticed, AnotherProgram };
  for (const Gone gone : {Gone::KilledNoEventSeen, Gone::KilledAndNoticed, Gone::AnotherProgram}) {
    SCOPED_TRACE(int(gone));
    ServiceRunScript run = makeRun();
    ipc::VideoCreationClient client;
    ASSERT_TRUE(client.prepareService(gone == Gone::AnotherProgram ? fakeService() : realService()));
    const qint64 prepared = client.servicePid();
    ASSERT_GT(prepared, 0);
    if (gone == Gone::KilledNoEventSeen) {
      // Dead before the request, its end not yet heard of: no event is
      // handled between the kill and the request.
      ::kill(pid_t(prepared), SIGKILL);
      while (!childHasEnded(prepared)) QThread::msleep(2);
    } else if (gone == Gone::KilledAndNoticed) {
      ::kill(pid_t(prepared), SIGKILL);
      ASSERT_TRUE(testenv::waitUntil([&] { return !client.hasPreparedService(); }));
    }
    const RunResult result = run.go(client);
    ASSERT_FALSE(result.interrupted) << result.interrupted->text().toStdString();
    ASSERT_TRUE(result.reply);
    ASSERT_FALSE(result.reply->error) << result.reply->error->text().toStdString();
    EXPECT_NE(client.servicePid(), prepared);
    EXPECT_EQ(testenv::videoPacketsMd5(result.movie), expected);
    // The one let go is gone too, by itself.
    EXPECT_TRUE(testenv::waitUntil([&] { return ::kill(pid_t(prepared), 0) != 0; }));
  }
}

}  // namespace
