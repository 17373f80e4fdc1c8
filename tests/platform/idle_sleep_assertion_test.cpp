// The idle-sleep lock (platform::IdleSleepAssertion) as the rendering service
// holds it for a run, taken from logind over the system bus: a
// private dbus-daemon stands in for the system bus and this test process
// plays logind, so the lock is seen being taken and, when the run ends,
// given back (its descriptor closed).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <poll.h>
#include <unistd.h>

#include "tests/support/service_connection.h"

namespace ipc = platform::ipc;

namespace {

class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  ~FakeLogind() override {
    for (int fd : readEnds) ::close(fd);
  }
  QStringList calls;
  QList<int> readEnds;  // one per lock handed out; EOF once every copy is closed

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode) {
    calls << QStringList{what, who, why, mode}.join(QLatin1Char('|'));
    int p[2];
    if (::pipe(p) != 0) return {};
    readEnds << p[0];
    QDBusUnixFileDescriptor fd(p[1]);  // a copy travels with the reply
    ::close(p[1]);
    return fd;
  }
};

bool released(int readEnd) {
  pollfd p{readEnd, POLLIN, 0};
  return ::poll(&p, 1, 2000) == 1 && (p.revents & (POLLHUP | POLLIN));
}

TEST(IdleSleepAssertion, HeldByTheServiceForARunAndGivenBackOnEveryWayOut) {
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                            QStringLiteral("--print-address")});
  if (!bus.waitForStarted() || !bus.waitForReadyRead(10000)) GTEST_SKIP() << "no dbus-daemon";
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  {
    QDBusConnection conn = QDBusConnection::connectToBus(address, QStringLiteral("fake-logind"));
    ASSERT_TRUE(conn.isConnected());
    FakeLogind logind;
    ASSERT_TRUE(conn.registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(conn.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                    QDBusConnection::ExportAllSlots));

    struct Case {
      const char* stages;
      bool cancel;
    };
    for (const Case& c : {Case{"", false}, Case{"video=wait", true}, Case{"video=fail", false}}) {
      SCOPED_TRACE(c.stages);
      const QString dir = testenv::makeTempDir(QStringLiteral("run"));
      servicetest::ServiceRunScript run;
      run.stages = QString::fromUtf8(c.stages);
      run.stageLog = QDir(dir).filePath(QStringLiteral("stages.log"));
      const QString photo = QDir(dir).filePath(QStringLiteral("photo.png"));
      QImage picture(8, 6, QImage::Format_RGB32);
      picture.fill(Qt::blue);
      ASSERT_TRUE(picture.save(photo));
      run.request.photos = {servicetest::photoObject(photo)};
      run.request.durationPerPhoto = 1;
      run.request.saveURL = platform::createBookmark(dir);
      run.request.temporaryURL = platform::createBookmark(dir);
      bool heldDuringRun = false;
      const int before = logind.readEnds.size();
      run.onProgress = [&](ipc::VideoCreationClient& client, const ipc::ProgressCall&) {
        if (logind.readEnds.size() == before + 1) {
          pollfd p{logind.readEnds.last(), POLLIN, 0};
          // Nothing to read, not hung up: held. A call read after the run
          // ended says nothing about the time before it.
          if (::poll(&p, 1, 0) == 0) heldDuringRun = true;
        }
        if (c.cancel) client.cancelCreation();
      };
      ipc::VideoCreationClient client;
      // go() points the system bus elsewhere; this run uses the private one.
      client.setServiceStandardErrorFile(QDir(dir).filePath(QStringLiteral("service.log")));
      qputenv("VIMMERLY_FAKE_STAGES", run.stages.toUtf8());
      qputenv("VIMMERLY_FAKE_STAGES_LOG", run.stageLog.toUtf8());
      qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
      platform::Error error;
      ASSERT_TRUE(client.startCreation(servicetest::fakeService(), run.request, &error));
      QEventLoop loop;
      bool replied = false;
      QObject::connect(&client, &ipc::VideoCreationClient::progress, &loop,
                       [&](const ipc::ProgressCall& call) { run.onProgress(client, call); });
      QObject::connect(&client, &ipc::VideoCreationClient::finished, &loop, [&] {
        replied = true;
        loop.quit();
      });
      QTimer::singleShot(20000, &loop, &QEventLoop::quit);
      loop.exec();
      ASSERT_TRUE(replied);
      ASSERT_EQ(logind.readEnds.size(), before + 1);
      // Only a stalled stage shows the lock for sure: a quick run may have
      // ended before its progress call is read here.
      if (c.cancel) {
        EXPECT_TRUE(heldDuringRun);
      }
      EXPECT_EQ(logind.calls.last(), QStringLiteral("idle|Vimmerly|Vimmerly is creating a movie|block"));
      EXPECT_TRUE(released(logind.readEnds.last()));
      EXPECT_TRUE(client.waitForServiceExit(10000));
    }
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
  bus.kill();
  bus.waitForFinished();
}

}  // namespace

#include "idle_sleep_assertion_test.moc"
