#pragma once
// What the stand-ins of the Flickr REST service share: reading a call's
// method and parameters, the answers' shape, and the way a call is answered
// (a bad signature and an unknown method fail as the service fails them).
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>

#include "tests/support/http_test_server.h"

namespace testenv {

struct FlickrRestRequest {
  QString method;
  // Query and form body, decoded; every parameter but method, format,
  // nojsoncallback and OAuth's own.
  QMap<QString, QString> parameters;
};
FlickrRestRequest readFlickrRestRequest(const HttpTestServer::Request& request);

// {"<key>": payload, "stat": "ok"} and {"stat": "fail", "code": ..., "message": ...}.
nlohmann::ordered_json flickrOk(const char* key, const nlohmann::ordered_json& payload);
nlohmann::ordered_json flickrFailure(int code, const QString& message);

// The JSON answer to a call: error 96 for a bad signature, 112 for a method
// nobody handles, else the handler's answer.
template <typename Call, typename Handler>
HttpTestServer::Reply answerFlickrRestCall(const Call& call, const Handler& handler) {
  nlohmann::ordered_json json;
  if (!call.signatureValid)
    json = flickrFailure(96, QStringLiteral("Invalid signature"));
  else if (!handler)
    json = flickrFailure(112, QStringLiteral("Method \"%1\" not found").arg(call.method));
  else
    json = handler(call);
  return HttpTestServer::Reply::ok(QByteArray::fromStdString(json.dump()), "application/json");
}

}  // namespace testenv
