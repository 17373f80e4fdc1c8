#pragma once
// A stand-in for the photo service's REST endpoint for the tests of the
// community operations (galleries, groups, discussions, lists, people,
// favorites), on a real HTTP server on 127.0.0.1. Every call's OAuth
// signature (HMAC-SHA1) is checked against the secrets below; a call with a
// bad signature is answered with the service's "Invalid signature" failure.
// Calls are recorded in arrival order; methods answer through handlers
// registered by name; an unknown method answers "Method not found".
//
// Thread rules: handlers run on the server's thread; the records may be read
// from any thread.
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "tests/support/http_test_server.h"

namespace communityfake {

inline const QString kConsumerKey = QStringLiteral("c0ffee00c0ffee00c0ffee00c0ffee00");
inline const QString kConsumerSecret = QStringLiteral("5ecre75ecre75ecr");
inline const QString kTokenKey = QStringLiteral("72157600000000001-0011223344556677");
inline const QString kTokenSecret = QStringLiteral("7o7e75ecre7aaaaa");

class FakeCommunityService {
 public:
  struct Call {
    QString method;
    QByteArray httpMethod;
    QMap<QString, QString> parameters;  // every parameter but method, format, nojsoncallback and OAuth's
    bool signatureValid = false;
    bool hasToken = false;  // the call carried an access token
  };
  using Handler = std::function<nlohmann::ordered_json(const Call& call)>;

  FakeCommunityService();
  ~FakeCommunityService();

  // The base address for the client's settings (apiBase and webBase).
  QString base() const;

  void handle(const QString& method, Handler handler);
  void answer(const QString& method, const nlohmann::ordered_json& json);

  QList<Call> calls() const;
  QList<Call> callsOf(const QString& method) const;
  void clearCalls();

  static nlohmann::ordered_json ok(const char* key, const nlohmann::ordered_json& payload);
  static nlohmann::ordered_json fail(int code, const QString& message);

 private:
  testenv::HttpTestServer::Reply reply(const testenv::HttpTestServer::Request& request);

  std::unique_ptr<testenv::HttpTestServer> server_;
  mutable QMutex mutex_;
  QMap<QString, Handler> handlers_;
  QList<Call> calls_;
};

}  // namespace communityfake
