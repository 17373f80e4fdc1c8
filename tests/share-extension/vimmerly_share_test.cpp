// The share helper as a user's file manager runs it: a real vimmerly-share
// process talking to an application over the one-instance channel. The
// "application" is either an in-test listener that records what it is handed,
// or the real vimmerly executable.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "platform/instance/single_instance.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

using platform::instance::Answer;
using platform::instance::Request;

QString helperPath() { return testenv::binaryPath(QStringLiteral("share-extension/vimmerly-share")); }

QString makeFile(const QString& dir, const QString& name) {
  const QString path = dir + QLatin1Char('/') + name;
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
  return path;
}

struct HelperRun {
  int exitCode = -1;
  QString stderrText;
};

// Runs the helper to its end while this thread's event loop serves the
// in-test listener.
HelperRun runHelper(const QStringList& args, const QString& workingDir,
                    const QMap<QString, QString>& env = {}, int limitMs = testenv::kEventWait) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  e.insert(QStringLiteral("VIMMERLY_SHARE_MESSAGE_TIME"), QStringLiteral("0"));
  e.insert(QStringLiteral("VIMMERLY_APP_PATH"), QString());  // never start an application unless told
  for (auto it = env.begin(); it != env.end(); ++it) e.insert(it.key(), it.value());
  p.setProcessEnvironment(e);
  p.setWorkingDirectory(workingDir);
  p.start(helperPath(), args);
  EXPECT_TRUE(p.waitForStarted());
  (void)testenv::waitUntil([&] { return p.state() == QProcess::NotRunning; }, limitMs);  // checked below
  HelperRun run;
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << "helper did not end";
  }
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.stderrText = QString::fromUtf8(p.readAllStandardError());
  return run;
}

// Stands in for the running application: records each request and answers
// as told.
struct FakeApplication {
  explicit FakeApplication(Answer answer) : instance(QStringLiteral("vimmerly")) {
    EXPECT_TRUE(instance.listen());
    instance.setRequestHandler([this, answer](const Request& r) {
      requests << r;
      return answer;
    });
  }
  platform::instance::SingleInstance instance;
  QList<Request> requests;
};

TEST(ShareHelper, HandsFilesOverInTheOrderGiven) {
  const QString dir = testenv::makeTempDir();
  const QString c = makeFile(dir, QStringLiteral("c.jpg"));
  const QString a = makeFile(dir, QStringLiteral("a.jpg"));
  const QString b = makeFile(dir, QStringLiteral("b with space.jpg"));
  FakeApplication app(Answer::Accepted);
  // A relative path, a file URI with an escaped space, an absolute path.
  const HelperRun run = runHelper({QStringLiteral("c.jpg"), QUrl::fromLocalFile(b).toString(QUrl::FullyEncoded), a}, dir);
  EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
  ASSERT_EQ(app.requests.size(), 1);
  EXPECT_EQ(app.requests[0].files, (QStringList{c, b, a}));
}

TEST(ShareHelper, BusyApplicationIsAClearRefusal) {
  const QString dir = testenv::makeTempDir();
  const QString a = makeFile(dir, QStringLiteral("a.jpg"));
  FakeApplication app(Answer::RefusedBusy);
  const HelperRun run = runHelper({a}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.stderrText.contains(QStringLiteral("busy"))) << run.stderrText.toStdString();
  // It refuses as well while it saves or its quit question is open: the
  // message does not say it makes a movie or imports.
  EXPECT_TRUE(run.stderrText.contains(QStringLiteral("saving"))) << run.stderrText.toStdString();
  EXPECT_FALSE(run.stderrText.contains(QStringLiteral("busy making a movie or importing")));
}

TEST(ShareHelper, ProjectAmongFilesSaysTheOthersWereNotAdded) {
  const QString dir = testenv::makeTempDir();
  const QString a = makeFile(dir, QStringLiteral("a.jpg"));
  const QString project = dir + QStringLiteral("/Trip.vimmerly");
  ASSERT_TRUE(QDir().mkpath(project));
  const QString b = makeFile(dir, QStringLiteral("b.mp3"));
  FakeApplication app(Answer::OpenedProject);
  const HelperRun run = runHelper({a, project, b}, dir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.stderrText.contains(QStringLiteral("other 2 file"))) << run.stderrText.toStdString();
  ASSERT_EQ(app.requests.size(), 1);
  EXPECT_EQ(app.requests[0].files, (QStringList{a, project, b}));
}

// Items the desktop cannot map to a local file are refused by name; the rest
// still goes, and the run reports the partial failure.
TEST(ShareHelper, RefusesWhatIsNotALocalFile) {
  const QString dir = testenv::makeTempDir();
  const QString a = makeFile(dir, QStringLiteral("a.jpg"));
  struct Case {
    const char* argument;
  } cases[] = {{"sftp://example.invalid/photos/x.jpg"}, {"trash:///x.jpg"}, {"http://127.0.0.1:9/x.jpg"},
               {"missing.jpg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    FakeApplication app(Answer::Accepted);
    const HelperRun run = runHelper({QString::fromUtf8(c.argument), a}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stderrText.contains(QString::fromUtf8(c.argument))) << run.stderrText.toStdString();
    ASSERT_EQ(app.requests.size(), 1);
    EXPECT_EQ(app.requests[0].files, QStringList{a});
  }
}

TEST(ShareHelper, NothingValidSendsNothing) {
  const QString dir = testenv::makeTempDir();
  FakeApplication app(Answer::Accepted);
  const HelperRun run = runHelper({QStringLiteral("trash:///x.jpg")}, dir);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(app.requests.isEmpty());
}

// An application that takes the connection and never answers ends the wait
// at the time limit with a message, not a wait without end.
TEST(ShareHelper, ApplicationThatNeverAnswersEndsAtTheTimeLimit) {
  const QString dir = testenv::makeTempDir();
  const QString a = makeFile(dir, QStringLiteral("a.jpg"));
  QLocalServer silent;
  silent.setSocketOptions(QLocalServer::UserAccessOption);
  const QString socket = platform::instance::socketPath(QStringLiteral("vimmerly"));
  QLocalServer::removeServer(socket);
  ASSERT_TRUE(silent.listen(socket));
  QList<QLocalSocket*> held;
  QObject::connect(&silent, &QLocalServer::newConnection, [&] { held << silent.nextPendingConnection(); });
  const HelperRun run = runHelper({a}, dir, {{QStringLiteral("VIMMERLY_SHARE_TIME_LIMIT"), QStringLiteral("2")}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.stderrText.contains(QStringLiteral("did not answer"))) << run.stderrText.toStdString();
}

// An application that takes the files, starts a process of its own (which
// keeps the connection open, as a process started from it may) and then
// ends without answering.
const char kTakesAndEnds[] = R"(
import json, os, signal, socket, struct, sys
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1])
server.listen(1)
print("listening", flush=True)
connection, _ = server.accept()
size = struct.unpack(">I", connection.recv(4, socket.MSG_WAITALL))[0]
connection.recv(size, socket.MSG_WAITALL)
taken = json.dumps({"taken": True}).encode()
connection.sendall(struct.pack(">I", len(taken)) + taken)
child = os.fork()
if child == 0:
    nowhere = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(nowhere, fd)
    signal.alarm(600)  # the test ends it; this only bounds a test that died
    while True:
        signal.pause()
print(child, flush=True)
os._exit(0)
)";

// The helper's wait for what became of the files ends when the application
// that took them is gone, even though the connection stays open: it does
// not wait out the hour an answer may take.
TEST(ShareHelper, StopsWaitingWhenTheApplicationThatTookTheFilesIsGone) {
  const QString dir = testenv::makeTempDir();
  const QString a = makeFile(dir, QStringLiteral("a.jpg"));
  const QString socket = platform::instance::socketPath(QStringLiteral("vimmerly"));
  QLocalServer::removeServer(socket);
  QProcess application;
  application.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kTakesAndEnds), socket});
  ASSERT_TRUE(application.waitForStarted());
  ASSERT_TRUE(application.waitForReadyRead(testenv::kEventWait));
  ASSERT_EQ(application.readLine().trimmed(), QByteArray("listening"));
  qint64 holder = 0;
  const auto cleanUp = qScopeGuard([&] {
    if (holder > 0) ::kill(pid_t(holder), SIGKILL);
    QLocalServer::removeServer(socket);
  });

  const HelperRun run = runHelper({a}, dir, {{QStringLiteral("VIMMERLY_SHARE_TIME_LIMIT"), QStringLiteral("2")}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.stderrText.contains(platform::localizedString(QStringLiteral("ShareApplicationNeverAnswered"))))
      << run.stderrText.toStdString();
  // The application is gone (the helper's event loop may have seen it end).
  ASSERT_TRUE(application.state() == QProcess::NotRunning || application.waitForFinished(testenv::kEventWait));
  holder = application.readAll().trimmed().toLongLong();
  EXPECT_GT(holder, 0);
  // The connection was still open when the helper ended.
  EXPECT_EQ(::kill(pid_t(holder), 0), 0);
}

TEST(ShareHelper, NoApplicationAndNoneToStartIsAnError) {
  const QString dir = testenv::makeTempDir();
  const QString a = makeFile(dir, QStringLiteral("a.jpg"));
  const HelperRun run = runHelper({a}, dir);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.stderrText.contains(QStringLiteral("not running"))) << run.stderrText.toStdString();
}

// With no application running, the real one is started and takes the photos.
TEST(ShareHelper, StartsTheApplicationWhenNoneRuns) {
  const QString dir = testenv::makeTempDir();
  QStringList photos;
  for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) {
    const QString path = dir + QLatin1Char('/') + QString::fromUtf8(name);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(testenv::writeJpeg(path, image));
    photos << path;
  }
  const QString appPath = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  const HelperRun run = runHelper(photos, dir, {{QStringLiteral("VIMMERLY_APP_PATH"), appPath}});
  // The helper names the process it started: end it when done.
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\(pid (\\d+)\\)")).match(run.stderrText);
  if (m.hasMatch()) ::kill(m.captured(1).toInt(), SIGKILL);
  EXPECT_TRUE(m.hasMatch()) << run.stderrText.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
}

}  // namespace

// The application answers when it knows what became of the files: here the
// user keeps the project shown, long after the helper's time limit. The
// helper waits for that answer and says the project was not opened; the
// files arrive asking for their outcome.
TEST(ShareHelper, ReportsWhatHappenedOnlyOnceItHappened) {
  const QString dir = testenv::makeTempDir();
  const QString project = dir + QStringLiteral("/Trip.vimmerly");
  ASSERT_TRUE(QDir().mkpath(project));
  platform::instance::SingleInstance instance(QStringLiteral("vimmerly"));
  ASSERT_TRUE(instance.listen());
  QList<Request> requests;
  instance.setOutcomeHandler([&](const Request& r, platform::instance::SingleInstance::Reply reply) {
    requests << r;
    // The user answers the save alert three seconds later: Cancel.
    QTimer::singleShot(3000, [reply] { reply(Answer::NotOpened); });
  });
  QElapsedTimer clock;
  clock.start();
  const HelperRun run = runHelper({project}, dir, {{QStringLiteral("VIMMERLY_SHARE_TIME_LIMIT"), QStringLiteral("1")}});
  EXPECT_GE(clock.elapsed(), 2900);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.stderrText.contains(platform::localizedString(QStringLiteral("ShareProjectNotOpened"))))
      << run.stderrText.toStdString();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_TRUE(requests[0].reportOutcome);

  // Nothing imported is no success either.
  instance.setOutcomeHandler([&](const Request&, platform::instance::SingleInstance::Reply reply) {
    reply(Answer::NothingImported);
  });
  const HelperRun nothing = runHelper({makeFile(dir, QStringLiteral("notes.txt"))}, dir);
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_TRUE(nothing.stderrText.contains(platform::localizedString(QStringLiteral("ShareNothingImported"))))
      << nothing.stderrText.toStdString();
}
