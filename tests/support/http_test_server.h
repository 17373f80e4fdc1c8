#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of everything that talks to
// the network (downloads, the online services' clients). It runs on a thread
// of its own with its own event loop, so a test may call it synchronously
// from the test thread, or from any background thread of the code under
// test, while the server answers.
//
// Answers come from routes (exact path, query ignored) or from a handler;
// anything else is a 404. Every answer closes its connection. Requests are
// recorded in arrival order.
//
// Thread rules: every public member may be called from any thread. Routes and
// the handler run on the server's thread.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class QThread;

namespace testenv {

class HttpTestServer {
 public:
  struct Request {
    QByteArray method;
    QByteArray target;  // as sent: path and query
    QByteArray path;    // without the query
    QByteArray query;   // without the "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
  };

  struct Reply {
    int status = 200;
    QByteArray contentType = "application/octet-stream";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Wait this long before answering at all.
    int delayMs = 0;
    // Close the connection without a byte of answer (the client sees an
    // empty reply).
    bool hangUp = false;
    // Send the head and the body in pieces of this size, pausing between
    // them (0: all at once).
    int pieceBytes = 0;
    int pieceDelayMs = 0;
    // Announce the full length but send only this many bytes of body, then
    // close (-1: the whole body).
    qint64 cutAfterBytes = -1;
    // Hold the answer back while this answers true (polled every 5 ms on the
    // server's thread). A test uses it to keep a download open until it has
    // done something.
    std::function<bool()> holdWhile;
    // Told once, on the server's thread, when the connection ends: whether
    // the answer was sent (false: the client went away before it was, as a
    // cancelled download does).
    std::function<void(bool answered)> finished;

    static Reply ok(const QByteArray& body, const QByteArray& contentType = "application/octet-stream");
    static Reply withStatus(int code, const QByteArray& body = {}, const QByteArray& contentType = "text/html");
    static Reply redirect(const QByteArray& location, int code = 302);
  };

  using Handler = std::function<Reply(const Request&)>;

  HttpTestServer();  // listens at once on 127.0.0.1 on a free port
  // An https server with this certificate and private key (PEM files).
  HttpTestServer(const QString& certificatePath, const QString& keyPath);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  bool isListening() const { return port_ != 0; }
  quint16 port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (path starts with "/"); https for a TLS server.
  QString url(const QString& path) const;

  // The answer for one path (query ignored); replaces an earlier route.
  void route(const QByteArray& path, const Reply& reply);
  // Asked for every path without a route.
  void setHandler(Handler handler);

  QList<Request> requests() const;
  // The requests of one path so far.
  QList<Request> requestsFor(const QByteArray& path) const;

  // Used by the server's thread.
  Reply replyFor(const Request& request);

 private:
  mutable QMutex mutex_;
  QHash<QByteArray, Reply> routes_;
  Handler handler_;
  QList<Request> requests_;
  quint16 port_ = 0;
  bool tls_ = false;
  std::unique_ptr<QThread> thread_;
  void startThread(const QString& certificatePath, const QString& keyPath);
};

}  // namespace testenv
