#include "tests/support/fake_flickr_community_methods.h"

#include <QUrl>

#include "platform/oauth/oauth_signer.h"

namespace communityfake {
namespace {

namespace oauth = platform::oauth;
using testenv::HttpTestServer;

// The OAuth parameters of an Authorization header ("OAuth a="1", b="2"").
oauth::Parameters headerParameters(const QByteArray& header) {
  oauth::Parameters out;
  QByteArray rest = header.trimmed();
  if (!rest.startsWith("OAuth ")) return out;
  for (const QByteArray& piece : rest.mid(6).split(',')) {
    const QByteArray item = piece.trimmed();
    const qsizetype eq = item.indexOf('=');
    if (eq <= 0) continue;
    QByteArray value = item.mid(eq + 1);
    if (value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
    out.append({QUrl::fromPercentEncoding(item.left(eq)), QUrl::fromPercentEncoding(value)});
  }
  return out;
}

bool validSignature(const HttpTestServer::Request& request, const QString& url, QString* token) {
  const oauth::Parameters header = headerParameters(request.header("Authorization"));
  if (oauth::parameterValue(header, QStringLiteral("oauth_signature_method")) != QLatin1String("HMAC-SHA1"))
    return false;
  if (oauth::parameterValue(header, QStringLiteral("oauth_consumer_key")) != kConsumerKey) return false;
  *token = oauth::parameterValue(header, QStringLiteral("oauth_token"));
  if (!token->isEmpty() && *token != kTokenKey) return false;
  oauth::Parameters signedParameters;
  QString signature;
  for (const auto& pair : header) {
    if (pair.first == QLatin1String("oauth_signature"))
      signature = pair.second;
    else if (pair.first != QLatin1String("realm"))
      signedParameters.append(pair);
  }
  signedParameters += oauth::parseFormEncoded(request.query);
  if (request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
    signedParameters += oauth::parseFormEncoded(request.body);
  const oauth::OAuthSigner signer({kConsumerKey, kConsumerSecret, *token, token->isEmpty() ? QString() : kTokenSecret},
                                  oauth::SignatureMethod::HmacSha1);
  const QByteArray base = oauth::signatureBaseString(request.method, QUrl(url), signedParameters);
  return !signature.isEmpty() && signer.signatureFor(base) == signature;
}

}  // namespace

FakeCommunityService::FakeCommunityService() : server_(std::make_unique<HttpTestServer>()) {
  server_->setHandler([this](const HttpTestServer::Request& request) { return reply(request); });
}

FakeCommunityService::~FakeCommunityService() { server_.reset(); }

QString FakeCommunityService::base() const { return server_->url(QString()); }

void FakeCommunityService::handle(const QString& method, Handler handler) {
  QMutexLocker lock(&mutex_);
  handlers_.insert(method, std::move(handler));
}

void FakeCommunityService::answer(const QString& method, const nlohmann::ordered_json& json) {
  handle(method, [json](const Call&) { return json; });
}

QList<FakeCommunityService::Call> FakeCommunityService::calls() const {
  QMutexLocker lock(&mutex_);
  return calls_;
}

QList<FakeCommunityService::Call> FakeCommunityService::callsOf(const QString& method) const {
  QList<Call> out;
  for (const Call& c : calls())
    if (c.method == method) out.append(c);
  return out;
}

void FakeCommunityService::clearCalls() {
  QMutexLocker lock(&mutex_);
  calls_.clear();
}

nlohmann::ordered_json FakeCommunityService::ok(const char* key, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer[key] = payload;
  answer["stat"] = "ok";
  return answer;
}

nlohmann::ordered_json FakeCommunityService::fail(int code, const QString& message) {
  return {{"stat", "fail"}, {"code", code}, {"message", message.toStdString()}};
}

HttpTestServer::Reply FakeCommunityService::reply(const HttpTestServer::Request& request) {
  if (request.path != "/services/rest") return HttpTestServer::Reply::withStatus(404);
  Call call;
  call.httpMethod = request.method;
  QString token;
  call.signatureValid = validSignature(request, server_->url(QString::fromUtf8(request.path)), &token);
  call.hasToken = !token.isEmpty();
  oauth::Parameters all = oauth::parseFormEncoded(request.query);
  if (request.method == "POST") all += oauth::parseFormEncoded(request.body);
  for (const auto& [name, value] : all) {
    if (name == QLatin1String("method"))
      call.method = value;
    else if (!name.startsWith(QLatin1String("oauth_")) && name != QLatin1String("format") &&
             name != QLatin1String("nojsoncallback"))
      call.parameters.insert(name, value);
  }
  Handler handler;
  {
    QMutexLocker lock(&mutex_);
    calls_.append(call);
    handler = handlers_.value(call.method);
  }
  nlohmann::ordered_json json;
  if (!call.signatureValid)
    json = fail(96, QStringLiteral("Invalid signature"));
  else if (!handler)
    json = fail(112, QStringLiteral("Method \"%1\" not found").arg(call.method));
  else
    json = handler(call);
  return HttpTestServer::Reply::ok(QByteArray::fromStdString(json.dump()), "application/json");
}

}  // namespace communityfake
