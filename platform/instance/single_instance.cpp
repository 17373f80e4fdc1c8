#include "platform/instance/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/defaults/own_file.h"
#include "platform/files/outside_file.h"
#include "platform/files/private_temp_dir.h"
#include "platform/log/log.h"

namespace platform::instance {
namespace {
constexpr quint32 kMaxMessage = 1024 * 1024;

QByteArray frame(const QJsonObject& object) {
  const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  QByteArray out(4, '\0');
  qToBigEndian<quint32>(quint32(body.size()), out.data());
  return out + body;
}

// Takes one complete frame from buffer; false while incomplete. A frame too
// large sets *bad.
bool takeFrame(QByteArray& buffer, QJsonObject* object, bool* bad) {
  *bad = false;
  if (buffer.size() < 4) return false;
  const quint32 length = qFromBigEndian<quint32>(buffer.constData());
  if (length > kMaxMessage) {
    *bad = true;
    return false;
  }
  if (quint32(buffer.size()) < 4 + length) return false;
  const QJsonDocument doc = QJsonDocument::fromJson(buffer.mid(4, length));
  buffer.remove(0, 4 + length);
  if (!doc.isObject()) {
    *bad = true;
    return false;
  }
  *object = doc.object();
  return true;
}

QStringList stringList(const QJsonValue& value) {
  QStringList out;
  for (const QJsonValue& v : value.toArray())
    if (v.isString()) out << v.toString();
  return out;
}

// The lock that two processes starting at once take before one of them
// makes the socket: an exclusive flock on a file beside it, which the
// kernel lets go when its process ends, however it ends. The file is opened
// as the application's own files are: one that is no regular file (a pipe
// would hold the launch for ever) is set aside and logged. Waited for at
// most kLockWaitMs.
constexpr int kLockWaitMs = 5000;

class InstanceLock {
 public:
  explicit InstanceLock(const QString& path) {
    Error error;
    std::optional<OutsideFile> file = OutsideFile::openForWriting(path, O_CREAT, &error, 0600);
    if (!file && error.code != ENOENT && error.code != EACCES && setAsideUnlessRegularFile(path))
      file = OutsideFile::openForWriting(path, O_CREAT, &error, 0600);
    if (!file) {
      logLine(__func__, error.text());
      return;
    }
    fd_ = file->release();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) {
        held_ = true;  // without locks on this file system: as if it were ours
        return;
      }
      if (waited.elapsed() > kLockWaitMs) return;
      QThread::msleep(5);
    }
  }
  ~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool isHeld() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

bool peerIsSameUser(QLocalSocket* socket) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  const int fd = int(socket->socketDescriptor());
  if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}
}  // namespace

Request requestFromArguments(const QStringList& arguments, const QString& workingDirectory) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  Request request;
  const QDir cwd(workingDirectory);
  for (const QString& arg : arguments) {
    if (arg.isEmpty()) continue;
    if (arg.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
      const QUrl url(arg);
      if (url.isLocalFile()) request.files << QFileInfo(url.toLocalFile()).absoluteFilePath();
      continue;
    }
    if (scheme.match(arg).hasMatch() && !QFileInfo::exists(cwd.filePath(arg))) {
      request.addresses << arg;
      continue;
    }
    request.files << QDir::cleanPath(cwd.absoluteFilePath(arg));
  }
  return request;
}

QString socketPath(const QString& applicationId, Error* error) {
  const QString folder = privateTemporaryDirectory(error);
  if (folder.isEmpty()) return {};
  return QDir(folder).filePath(applicationId + QStringLiteral(".instance"));
}

SingleInstance::SingleInstance(const QString& applicationId, QObject* parent)
    : QObject(parent), applicationId_(applicationId) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

bool SingleInstance::isListening() const { return server_ && server_->isListening(); }

bool SingleInstance::listen(Error* error) {
  const QString path = socketPath(applicationId_, error);
  if (path.isEmpty()) return false;
  // Two processes starting at once: one of them makes the socket.
  const InstanceLock lock(path + QStringLiteral(".lock"));
  if (!lock.isHeld()) {
    setError(error, QStringLiteral("instance"), 1, QStringLiteral("lock %1 not taken").arg(path + ".lock"));
    return false;
  }
  if (QFileInfo::exists(path)) {
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000)) {
      probe.disconnectFromServer();
      setError(error, QStringLiteral("instance"), 2, QStringLiteral("another instance runs"));
      return false;
    }
    QLocalServer::removeServer(path);  // left behind by an instance that died
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    setError(error, QStringLiteral("instance"), 3,
             QStringLiteral("listen %1: %2").arg(path, server_->errorString()));
    delete server_;
    server_ = nullptr;
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
  return true;
}

void SingleInstance::onNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!peerIsSameUser(socket)) {
      logLine(__func__, QStringLiteral("refused a connection from another user"));
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // A connection that has not sent its whole request in time is dropped,
    // and only so many may wait at once: a peer that opens connections and
    // sends nothing holds no descriptors for ever.
    if (waiting_ >= maxWaiting_) {
      logLine(__func__, QStringLiteral("refused a connection: %1 others have not sent their request yet")
                            .arg(waiting_));
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++waiting_;
    auto buffer = std::make_shared<QByteArray>();
    auto timer = new QTimer(socket);
    timer->setSingleShot(true);
    // Counted once, when the request is whole or the connection goes.
    auto done = std::make_shared<bool>(false);
    auto stopWaiting = [this, timer, done] {
      if (*done) return;
      *done = true;
      timer->stop();
      --waiting_;
    };
    connect(timer, &QTimer::timeout, socket, [socket, stopWaiting, ms = requestTimeoutMs_] {
      logLine("onNewConnection", QStringLiteral("dropped a connection that sent no whole request in %1 ms").arg(ms));
      stopWaiting();
      socket->abort();
    });
    timer->start(requestTimeoutMs_);
    connect(socket, &QLocalSocket::disconnected, socket, stopWaiting);
    connect(socket, &QObject::destroyed, this, stopWaiting);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, stopWaiting] {
      buffer->append(socket->readAll());
      QJsonObject object;
      bool bad = false;
      if (!takeFrame(*buffer, &object, &bad)) {
        if (bad) {
          stopWaiting();
          socket->write(frame({{QStringLiteral("answer"), int(Answer::Failed)}}));
          socket->disconnectFromServer();
        }
        return;
      }
      stopWaiting();
      Request request;
      request.files = stringList(object.value(QStringLiteral("files")));
      request.addresses = stringList(object.value(QStringLiteral("addresses")));
      request.reportOutcome = object.value(QStringLiteral("reportOutcome")).toBool();
      if (request.reportOutcome && outcomeHandler_) {
        // Taken at once; the answer follows when the outcome is known. A
        // sender can tell an instance at work from one that hangs.
        socket->write(frame({{QStringLiteral("taken"), true}}));
        socket->flush();
        QPointer<QLocalSocket> asker(socket);
        outcomeHandler_(request, [asker](Answer answer) {
          if (!asker || asker->state() != QLocalSocket::ConnectedState) return;
          asker->write(frame({{QStringLiteral("answer"), int(answer)}}));
          asker->flush();
          asker->disconnectFromServer();
        });
        return;
      }
      Answer answer = Answer::Failed;
      if (handler_) answer = handler_(request);
      socket->write(frame({{QStringLiteral("answer"), int(answer)}}));
      socket->flush();
      socket->disconnectFromServer();
    });
  }
}

namespace {

// The process listening on the socket's other end: the instance the request
// went to (the credentials of a listening socket are those of the process
// that called listen()). A descriptor that becomes readable when that
// process ends, or -1 when it cannot be had.
int instanceProcessWatch(QLocalSocket& socket) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  const int fd = int(socket.socketDescriptor());
  if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) return -1;
  return int(::syscall(SYS_pidfd_open, cred.pid, 0));
}

enum class Wait { Data, Closed, InstanceGone, TimedOut };

// Waits up to `ms` for more of the reply, or for the instance to end. The
// wait for an outcome may last as long as the user takes over an alert of
// the application; an instance that is gone answers nothing more, even when
// a process it left behind still holds the connection open.
Wait waitForReply(QLocalSocket& socket, int processWatch, int ms) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (socket.bytesAvailable() > 0) return Wait::Data;
    if (socket.state() != QLocalSocket::ConnectedState) return Wait::Closed;
    const qint64 left = ms - waited.elapsed();
    if (left <= 0) return Wait::TimedOut;
    struct pollfd fds[2] = {{int(socket.socketDescriptor()), POLLIN, 0}, {processWatch, POLLIN, 0}};
    const int n = ::poll(fds, processWatch >= 0 ? 2 : 1, int(std::min<qint64>(left, INT_MAX)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::Closed;
    if (n == 0) return Wait::TimedOut;
    // Whatever the instance sent before it ended is read first.
    if (fds[0].revents != 0) {
      if (socket.waitForReadyRead(0)) return Wait::Data;
      if (socket.state() != QLocalSocket::ConnectedState) return Wait::Closed;
    }
    if (processWatch >= 0 && fds[1].revents != 0) return Wait::InstanceGone;
  }
}

}  // namespace

bool forwardToRunningInstance(const QString& applicationId, const Request& request, Answer* answer,
                              int timeoutMs, Error* error, int answerTimeoutMs) {
  if (answerTimeoutMs < 0) answerTimeoutMs = timeoutMs;
  const QString path = socketPath(applicationId, error);
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    if (!path.isEmpty()) setError(error, QStringLiteral("instance"), 4, QStringLiteral("no instance runs"));
    return false;
  }
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) {
    setError(error, QStringLiteral("instance"), 4, QStringLiteral("no instance runs: %1").arg(socket.errorString()));
    return false;
  }
  QJsonObject object;
  object.insert(QStringLiteral("files"), QJsonArray::fromStringList(request.files));
  object.insert(QStringLiteral("addresses"), QJsonArray::fromStringList(request.addresses));
  if (request.reportOutcome) object.insert(QStringLiteral("reportOutcome"), true);
  socket.write(frame(object));
  if (!socket.waitForBytesWritten(timeoutMs)) {
    setError(error, QStringLiteral("instance"), 5, QStringLiteral("request not sent: %1").arg(socket.errorString()));
    return false;
  }
  QByteArray buffer;
  QJsonObject reply;
  bool bad = false;
  const int processWatch = instanceProcessWatch(socket);
  const auto closeWatch = qScopeGuard([processWatch] {
    if (processWatch >= 0) ::close(processWatch);
  });
  // The first frame within timeoutMs: the answer, or word that the request
  // was taken and the answer follows (within answerTimeoutMs, and while the
  // instance that took it lives).
  int waitMs = timeoutMs;
  for (;;) {
    while (!takeFrame(buffer, &reply, &bad)) {
      const Wait waited = bad ? Wait::Closed : waitForReply(socket, processWatch, waitMs);
      if (waited != Wait::Data) {
        // The instance may have answered and closed at once.
        buffer.append(socket.readAll());
        if (takeFrame(buffer, &reply, &bad)) break;
        if (waited == Wait::InstanceGone)
          setError(error, QStringLiteral("instance"), 7,
                   QStringLiteral("the running instance ended before it answered"));
        else
          setError(error, QStringLiteral("instance"), 6, QStringLiteral("no answer from the running instance"));
        return false;
      }
      buffer.append(socket.readAll());
    }
    if (reply.contains(QStringLiteral("answer")) || !reply.value(QStringLiteral("taken")).toBool()) break;
    waitMs = answerTimeoutMs;
  }
  const int code = reply.value(QStringLiteral("answer")).toInt(int(Answer::Failed));
  if (answer) *answer = (code >= 0 && code <= int(Answer::NothingImported)) ? Answer(code) : Answer::Failed;
  return true;
}

}  // namespace platform::instance
