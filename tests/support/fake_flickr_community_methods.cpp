/*
 * Serves the photo service's REST endpoint over an HttpTestServer whose handler is reply(). Each
 * request to /services/rest has its OAuth signature recomputed with the fixed keys, is recorded as
 * a Call, and is answered by the handler registered under its method name. handle() and answer()
 * fill the handler map, while calls(), callsOf() and clearCalls() read or reset the record. One
 * mutex guards both, since requests are handled on the server's thread while the test reads from
 * its own.
 */
#include "tests/support/fake_flickr_community_methods.h"

#include <QUrl>

#include "platform/oauth/oauth_signer.h"
#include "tests/support/fake_flickr_rest.h"

namespace communityfake {
namespace {

namespace oauth = platform::oauth;
using testenv::HttpTestServer;
using testenv::answerFlickrRestCall;
using testenv::flickrFailure;
using testenv::flickrOk;
using testenv::FlickrRestRequest;
using testenv::readFlickrRestRequest;

// The OAuth parameters of an Authorization header ("OAuth a="1", b="2"").
oauth::Parameters headerParameters(const QByteArray& header) {
  // Answers an empty list for a header not starting with "OAuth ". Pieces without a name before
  // '=' are skipped, and names and values are percent-decoded after their surrounding quotes are
  // removed.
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

// Rebuilds the signature from the parameters a client signs (the header's values, the query and a
// form-encoded body) and compares it with the one sent. `token` receives the header's oauth_token,
// which is empty when absent.
bool validSignature(const HttpTestServer::Request& request, const QString& url, QString* token) {
  const oauth::Parameters header = headerParameters(request.header("Authorization"));
  if (oauth::parameterValue(header, QStringLiteral("oauth_signature_method")) != QLatin1String("HMAC-SHA1"))
    return false;
  if (oauth::parameterValue(header, QStringLiteral("oauth_consumer_key")) != kConsumerKey) return false;
  *token = oauth::parameterValue(header, QStringLiteral("oauth_token"));
  // A call may carry either no token or exactly kTokenKey; any other token fails before anything
  // is signed.
  if (!token->isEmpty() && *token != kTokenKey) return false;
  oauth::Parameters signedParameters;
  QString signature;
  for (const auto& pair : header) {
    // The signature itself and realm are left out of the signed set, since OAuth 1.0's base string
    // omits them.
    if (pair.first == QLatin1String("oauth_signature"))
      signature = pair.second;
    else if (pair.first != QLatin1String("realm"))
      signedParameters.append(pair);
  }
  signedParameters += oauth::parseFormEncoded(request.query);
  // Only a form-encoded body adds to the signed parameters; other bodies are not parsed.
  if (request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
    signedParameters += oauth::parseFormEncoded(request.body);
  // Without a token, no token secret is used in signing.
  const oauth::OAuthSigner signer({kConsumerKey, kConsumerSecret, *token, token->isEmpty() ? QString() : kTokenSecret},
                                  oauth::SignatureMethod::HmacSha1);
  const QByteArray base = oauth::signatureBaseString(request.method, QUrl(url), signedParameters);
  // A missing signature fails whatever the computed one is.
  return !signature.isEmpty() && signer.signatureFor(base) == signature;
}

}  // namespace

FakeCommunityService::FakeCommunityService() : server_(std::make_unique<HttpTestServer>()) {
  // The handler captures this, so the server must not outlive the object.
  server_->setHandler([this](const HttpTestServer::Request& request) { return reply(request); });
}

// Resetting here destroys the server before the mutex and maps it reaches through this; by default
// server_, declared first, would be destroyed last.
FakeCommunityService::~FakeCommunityService() { server_.reset(); }

// An empty path gives the server's root address.
QString FakeCommunityService::base() const { return server_->url(QString()); }

void FakeCommunityService::handle(const QString& method, Handler handler) {
  QMutexLocker lock(&mutex_);
  // A second registration for the same method replaces the first.
  handlers_.insert(method, std::move(handler));
}

void FakeCommunityService::answer(const QString& method, const nlohmann::ordered_json& json) {
  // Every call of `method` gets a copy of the same stored json, whatever its parameters.
  handle(method, [json](const Call&) { return json; });
}

QList<FakeCommunityService::Call> FakeCommunityService::calls() const {
  QMutexLocker lock(&mutex_);
  return calls_;
}

// Filters a snapshot taken by calls(), so no lock is held while filtering.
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
  return flickrOk(key, payload);
}

nlohmann::ordered_json FakeCommunityService::fail(int code, const QString& message) {
  return flickrFailure(code, message);
}

HttpTestServer::Reply FakeCommunityService::reply(const HttpTestServer::Request& request) {
  // Only this exact path is served; anything else gets a 404 and is not recorded.
  if (request.path != "/services/rest") return HttpTestServer::Reply::withStatus(404);
  Call call;
  call.httpMethod = request.method;
  QString token;
  // The signature is checked against this server's own URL for the path, which is what the client
  // signed. A call with a bad signature is still recorded, with signatureValid false.
  call.signatureValid = validSignature(request, server_->url(QString::fromUtf8(request.path)), &token);
  call.hasToken = !token.isEmpty();
  FlickrRestRequest rest = readFlickrRestRequest(request);
  call.method = std::move(rest.method);
  call.parameters = std::move(rest.parameters);
  Handler handler;
  {
    QMutexLocker lock(&mutex_);
    calls_.append(call);
    // value() yields an empty handler for a method that was never registered.
    handler = handlers_.value(call.method);
  }
  return answerFlickrRestCall(call, handler);
}

}  // namespace communityfake
