#pragma once
// A small stand-in for the photo service's REST and upload endpoints, on a
// real HTTP server on 127.0.0.1 (HttpTestServer). It checks every request's
// OAuth signature (HMAC-SHA1) against the known secrets, records each call,
// and answers REST methods through handlers the test registers by method
// name. Unknown methods answer {"stat": "fail", "code": 112, "message":
// "Method not found"}.
//
// Thread rules: handlers run on the server's thread; the records may be read
// from any thread.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "tests/support/http_test_server.h"

namespace testenv {

inline const QString kFakeConsumerKey = QStringLiteral("0123456789abcdef0123456789abcdef");
inline const QString kFakeConsumerSecret = QStringLiteral("fedcba9876543210");
inline const QString kFakeTokenKey = QStringLiteral("72157600000000000-abcdef0123456789");
inline const QString kFakeTokenSecret = QStringLiteral("0a1b2c3d4e5f6789");

// One multipart body, taken apart.
struct ReceivedUpload {
  QList<QPair<QString, QString>> fields;  // the form fields, in order
  QByteArray fileName;                    // as sent between the quotes
  QByteArray fileBytes;                   // the "photo" part's content
  QString field(const QString& name) const;
};
// Splits a multipart/form-data body by the boundary in the Content-Type;
// nothing when it is malformed.
std::optional<ReceivedUpload> parseMultipart(const HttpTestServer::Request& request);

// True when the request's Authorization header carries a valid HMAC-SHA1
// signature of the consumer and token secrets above over the method, the
// address `url` (as the client addressed it, without query) and the
// parameters (query, form-encoded body or `extraSigned`).
// `tokenSecret` (may be empty) gives the secret of another token than the
// one above (tokens a sign-in handed out).
bool hasValidSignature(const HttpTestServer::Request& request, const QString& url,
                       const QList<QPair<QString, QString>>& extraSigned = {},
                       const std::function<QString(const QString& token)>& tokenSecret = {});

class FakeFlickrPhotoMethods {
 public:
  struct Call {
    QString method;
    QMap<QString, QString> parameters;  // every parameter but the OAuth ones
    bool signatureValid = false;
  };
  using MethodHandler = std::function<nlohmann::ordered_json(const Call& call)>;

  FakeFlickrPhotoMethods();
  ~FakeFlickrPhotoMethods();

  HttpTestServer& server() { return *server_; }
  // The base address for the client's settings (apiBase, webBase, uploadBase).
  QString base() const;

  // Answers `method` (e.g. "flickr.photos.getInfo") with what the handler
  // returns; replaces an earlier handler.
  void handle(const QString& method, MethodHandler handler);
  // Answers every call of `method` with this JSON.
  void answer(const QString& method, const nlohmann::ordered_json& json);
  // The upload endpoint's answer for a valid upload; uploads are recorded.
  void setUploadAnswer(const QByteArray& body);
  // Token secrets of tokens other than kFakeTokenKey (e.g. those another
  // fake handed out at sign-in).
  void setTokenSecrets(std::function<QString(const QString& token)> lookup);

  QList<Call> calls() const;
  QList<Call> callsOf(const QString& method) const;
  void clearCalls();
  QList<ReceivedUpload> uploads() const;

  // {"stat": "ok", key: payload}, and a failure with Flickr's message.
  static nlohmann::ordered_json ok(const char* key, const nlohmann::ordered_json& payload);
  static nlohmann::ordered_json fail(int code, const QString& message);

 private:
  HttpTestServer::Reply reply(const HttpTestServer::Request& request);

  std::unique_ptr<HttpTestServer> server_;
  mutable QMutex mutex_;
  QMap<QString, MethodHandler> handlers_;
  QList<Call> calls_;
  QList<ReceivedUpload> uploads_;
  QByteArray uploadAnswer_;
  std::function<QString(const QString&)> tokenSecrets_;
};

}  // namespace testenv
