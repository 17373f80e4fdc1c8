#pragma once
// Drives the test build of the rendering service (its stages scripted through
// VIMMERLY_FAKE_STAGES) as a real second process over the real connection.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <functional>
#include <optional>

#include "platform/bookmark/bookmark.h"
#include "platform/ipc/video_creation_client.h"
#include "tests/support/test_environment.h"

namespace servicetest {

inline QString fakeService() {
  return testenv::binaryPath(QStringLiteral("service/vimmerly-video-creator-fake-stages"));
}
inline QString realService() { return testenv::binaryPath(QStringLiteral("service/vimmerly-video-creator")); }

// Every file (not folder) below dir, as paths relative to it, sorted.
inline QStringList filesBelow(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

inline QStringList readLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A photo record as the connection carries it. The service's stages are
// scripted here, so the record's fields only have to decode.
platform::ArchiveValue photoObject(const QString& path);
platform::ArchiveValue soundtrackObject(const QString& path);

struct RunResult {
  std::optional<platform::ipc::CreateReply> reply;
  std::optional<platform::Error> interrupted;
  QList<platform::ipc::ProgressCall> progress;
  bool timedOut = false;
  QString movie;  // the reply's bookmark, resolved
};

// One run against the service. onProgress may act on the client (cancel,
// kill, close) when a call arrives. go() returns on the reply, on an
// interruption, once the client has closed its end, or after timeoutMs (a
// bound for a run that hangs, never a pause to wait for something).
struct ServiceRunScript {
  QString service = fakeService();
  QString stages;  // VIMMERLY_FAKE_STAGES
  QString stageLog;
  QString serviceLog;
  platform::ipc::CreateRequest request;
  std::function<void(platform::ipc::VideoCreationClient&, const platform::ipc::ProgressCall&)> onProgress;
  std::function<void(platform::ipc::VideoCreationClient&)> afterStart;
  int timeoutMs = 30000;

  RunResult go(platform::ipc::VideoCreationClient& client) {
    qputenv("VIMMERLY_FAKE_STAGES", stages.toUtf8());
    qputenv("VIMMERLY_FAKE_STAGES_LOG", stageLog.toUtf8());
    // No system bus here: the sleep lock is a logged no-op.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vimmerly-test-bus");
    if (!serviceLog.isEmpty()) client.setServiceStandardErrorFile(serviceLog);
    RunResult result;
    QEventLoop loop;
    QObject::connect(&client, &platform::ipc::VideoCreationClient::progress, &loop,
                     [&](const platform::ipc::ProgressCall& c) {
                       result.progress << c;
                       if (onProgress) onProgress(client, c);
                       // A client that closed its end hears nothing more:
                       // the run is over for it.
                       if (!client.isRunning()) loop.quit();
                     });
    QObject::connect(&client, &platform::ipc::VideoCreationClient::finished, &loop,
                     [&](const platform::ipc::CreateReply& r) {
                       result.reply = r;
                       loop.quit();
                     });
    QObject::connect(&client, &platform::ipc::VideoCreationClient::interrupted, &loop,
                     [&](const platform::Error& e) {
                       result.interrupted = e;
                       loop.quit();
                     });
    platform::Error error;
    if (!client.startCreation(service, request, &error)) {
      result.interrupted = error;
      return result;
    }
    if (afterStart) afterStart(client);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
      result.timedOut = true;
      loop.quit();
    });
    timer.start(timeoutMs);
    if (client.isRunning()) loop.exec();
    if (result.reply && !result.reply->resultBookmark.isEmpty())
      result.movie = platform::resolveBookmark(result.reply->resultBookmark);
    return result;
  }
};

}  // namespace servicetest
