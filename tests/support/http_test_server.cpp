/*
 * Implements the test HTTP server. A ServerThread owns a QTcpServer (or a QSslServer with the
 * given PEM certificate and key) and its event loop. Each connection's bytes are buffered until
 * takeRequest parses a whole request, which HttpTestServer::replyFor records and answers from a
 * route or the handler. The reply is written after its delay, possibly held by polling holdWhile,
 * hung up, truncated or sent in timed pieces, and the connection is then closed. The constructor
 * blocks until the thread has tried to listen, and the destructor stops the loop and joins the
 * thread.
 */
#include "http_test_server.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace testenv {
namespace {

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Parses one complete request from the front of buffer; false while it is
// still incomplete.
bool takeRequest(QByteArray& buffer, HttpTestServer::Request& request) {
  // The head ends at the first blank line; until one arrives nothing is consumed.
  const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
  if (headEnd < 0) return false;
  // Splits on "\n" only; the trimmed() calls below strip each line's trailing "\r".
  const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
  if (lines.isEmpty()) return false;
  // "GET /v1/x?a=1 HTTP/1.1" gives method GET, target "/v1/x?a=1", path "/v1/x" and query "a=1";
  // missing parts become empty.
  const QList<QByteArray> first = lines.first().trimmed().split(' ');
  request = {};
  request.method = first.value(0);
  request.target = first.value(1);
  const qsizetype question = request.target.indexOf('?');
  request.path = question < 0 ? request.target : request.target.left(question);
  request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
  qint64 length = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    request.headers.append({name, value});
    // The last Content-Length wins; without one the body is taken as empty.
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
  }
  // For example, a 100-byte head plus "\r\n\r\n" and a length of 10 needs 114 buffered bytes.
  if (buffer.size() < headEnd + 4 + length) return false;
  request.body = buffer.mid(headEnd + 4, length);
  // Only this request is removed, so bytes of a following request stay buffered.
  buffer.remove(0, headEnd + 4 + length);
  return true;
}

// Writes the answer in its pieces, then closes the connection.
void sendPieces(QPointer<QTcpSocket> socket, QByteArray rest, int pieceBytes, int pieceDelayMs) {
  if (!socket) return;
  // A non-positive piece size, or a remainder that fits in one piece, is written whole and ends
  // the answer.
  if (pieceBytes <= 0 || rest.size() <= pieceBytes) {
    socket->write(rest);
    socket->disconnectFromHost();
    return;
  }
  socket->write(rest.left(pieceBytes));
  rest.remove(0, pieceBytes);
  // The socket is the timer's context, so deleting the socket cancels the remaining pieces.
  QTimer::singleShot(pieceDelayMs, socket, [socket, rest, pieceBytes, pieceDelayMs] {
    sendPieces(socket, rest, pieceBytes, pieceDelayMs);
  });
}

void answer(QPointer<QTcpSocket> socket, const HttpTestServer::Reply& reply,
            std::shared_ptr<bool> answered = nullptr) {
  if (!socket) return;
  // While held, re-queues itself every 5 ms instead of blocking, so other connections keep being
  // served.
  if (reply.holdWhile && reply.holdWhile()) {
    QTimer::singleShot(5, socket, [socket, reply, answered] { answer(socket, reply, answered); });
    return;
  }
  // A client that went away while the answer was held is not answered.
  if (socket->state() != QAbstractSocket::ConnectedState) return;
  // Set before the hang-up check, so a deliberate hang-up is reported to finished as answered.
  if (answered) *answered = true;
  if (reply.hangUp) {
    socket->disconnectFromHost();
    return;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
  if (!reply.contentType.isEmpty()) head += "Content-Type: " + reply.contentType + "\r\n";
  // Announces the full body length even when cutAfterBytes truncates it below, so the client
  // receives a short body.
  head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  for (const auto& h : reply.headers) head += h.first + ": " + h.second + "\r\n";
  head += "Connection: close\r\n\r\n";
  QByteArray body = reply.body;
  if (reply.cutAfterBytes >= 0) body.truncate(reply.cutAfterBytes);
  sendPieces(socket, head + body, reply.pieceBytes, reply.pieceDelayMs);
}

class ServerThread : public QThread {
 public:
  ServerThread(HttpTestServer* owner, QString certificatePath, QString keyPath)
      : owner_(owner), certificatePath_(std::move(certificatePath)), keyPath_(std::move(keyPath)) {}
  quint16 port = 0;
  QSemaphore ready;

 protected:
  void run() override {
    // Created and destroyed inside run, so the server and its sockets belong to this thread's
    // event loop.
    std::unique_ptr<QTcpServer> owned;
    if (certificatePath_.isEmpty()) {
      owned = std::make_unique<QTcpServer>();
    } else {
      auto tls = std::make_unique<QSslServer>();
      QSslConfiguration config = QSslConfiguration::defaultConfiguration();
      QFile certificate(certificatePath_), key(keyPath_);
      if (certificate.open(QIODevice::ReadOnly)) config.setLocalCertificate(QSslCertificate(certificate.readAll()));
      if (key.open(QIODevice::ReadOnly)) config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
      config.setPeerVerifyMode(QSslSocket::VerifyNone);
      tls->setSslConfiguration(config);
      owned = std::move(tls);
    }
    QTcpServer& server = *owned;
    // Port 0 lets the system pick a free port; if listening fails, port stays 0, which isListening
    // reports.
    if (server.listen(QHostAddress::LocalHost, 0)) port = server.serverPort();
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          buffer->append(socket->readAll());
          HttpTestServer::Request request;
          // Until a whole request has arrived, the bytes are only kept.
          if (!takeRequest(*buffer, request)) return;
          const HttpTestServer::Reply reply = owner_->replyFor(request);
          // The guard becomes null if the socket is deleted before the deferred answer runs.
          QPointer<QTcpSocket> guard(socket);
          std::shared_ptr<bool> answered;
          if (reply.finished) {
            answered = std::make_shared<bool>(false);
            // Runs when the connection closes and reads the flag that answer sets, so it reports
            // false for a client that left during the delay or the hold.
            QObject::connect(socket, &QTcpSocket::disconnected, socket,
                             [answered, finished = reply.finished] { finished(*answered); });
          }
          // Even a delayMs of 0 defers the answer to the event loop.
          QTimer::singleShot(reply.delayMs, socket, [guard, reply, answered] { answer(guard, reply, answered); });
        });
      }
    });
    // Released only after the listen attempt, so the constructor reads the final port.
    ready.release();
    exec();
  }

 private:
  HttpTestServer* owner_;
  QString certificatePath_;
  QString keyPath_;
};

}  // namespace

QByteArray HttpTestServer::Request::header(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

HttpTestServer::Reply HttpTestServer::Reply::ok(const QByteArray& body, const QByteArray& contentType) {
  Reply reply;
  reply.body = body;
  reply.contentType = contentType;
  return reply;
}

HttpTestServer::Reply HttpTestServer::Reply::withStatus(int code, const QByteArray& body,
                                                    const QByteArray& contentType) {
  Reply reply;
  reply.status = code;
  reply.body = body;
  reply.contentType = contentType;
  return reply;
}

HttpTestServer::Reply HttpTestServer::Reply::redirect(const QByteArray& location, int code) {
  Reply reply;
  reply.status = code;
  reply.contentType = "text/html";
  reply.headers.append(qMakePair(QByteArray("Location"), location));
  return reply;
}

HttpTestServer::HttpTestServer() { startThread({}, {}); }

HttpTestServer::HttpTestServer(const QString& certificatePath, const QString& keyPath) : tls_(true) {
  startThread(certificatePath, keyPath);
}

void HttpTestServer::startThread(const QString& certificatePath, const QString& keyPath) {
  // thread_ owns the thread; the acquire blocks until run releases ready, so port_ is set when the
  // constructor returns.
  auto* thread = new ServerThread(this, certificatePath, keyPath);
  thread_.reset(thread);
  thread->start();
  thread->ready.acquire();
  port_ = thread->port;
}

HttpTestServer::~HttpTestServer() {
  // After wait returns, no route or handler runs any more.
  thread_->quit();
  thread_->wait();
}

QString HttpTestServer::url(const QString& path) const {
  return QStringLiteral("%1://127.0.0.1:%2%3").arg(tls_ ? "https" : "http").arg(port_).arg(path);
}

void HttpTestServer::route(const QByteArray& path, const Reply& reply) {
  QMutexLocker lock(&mutex_);
  routes_.insert(path, reply);
}

void HttpTestServer::setHandler(Handler handler) {
  QMutexLocker lock(&mutex_);
  handler_ = std::move(handler);
}

QList<HttpTestServer::Request> HttpTestServer::requests() const {
  QMutexLocker lock(&mutex_);
  return requests_;
}

QList<HttpTestServer::Request> HttpTestServer::requestsFor(const QByteArray& path) const {
  QMutexLocker lock(&mutex_);
  QList<Request> found;
  for (const Request& r : requests_)
    if (r.path == path) found.append(r);
  return found;
}

// Every request is recorded first, even one answered by a route; a route wins over the handler.
HttpTestServer::Reply HttpTestServer::replyFor(const Request& request) {
  Handler handler;
  {
    QMutexLocker lock(&mutex_);
    requests_.append(request);
    const auto it = routes_.constFind(request.path);
    if (it != routes_.constEnd()) return *it;
    handler = handler_;
  }
  // The handler is called from a copy without the lock, so it may call requests() or route()
  // without deadlocking on the non-recursive mutex_.
  if (handler) return handler(request);
  return Reply::withStatus(404, "<html><body>Not Found</body></html>");
}

}  // namespace testenv
