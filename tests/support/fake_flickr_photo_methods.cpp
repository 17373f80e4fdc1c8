/*
 * Serves the photo service's REST and upload endpoints for photo tests. reply() passes
 * /services/upload/ requests through parseMultipart() and hasValidSignature(), then records the
 * accepted uploads. It passes /services/rest requests through the same signature check and
 * readFlickrRestRequest(), records each call, and answers through the handler registered for its
 * method. Token secrets beyond the fixed one come from an optional lookup set by
 * setTokenSecrets(). The mutex guards that lookup, the handler map, both records and the upload
 * answer, because reply() runs for the server while tests read and set them.
 */
#include "tests/support/fake_flickr_photo_methods.h"

#include <QUrl>
#include <QUrlQuery>

#include "platform/oauth/oauth_signer.h"
#include "tests/support/fake_flickr_rest.h"

namespace testenv {
namespace {

namespace oauth = platform::oauth;

// Reads the boundary parameter of a Content-Type; the 9 skips "boundary=". A quoted value is cut
// at its closing quote. The result is empty when there is no parameter or the quote is never
// closed.
QByteArray boundaryOf(const QByteArray& contentType) {
  const qsizetype at = contentType.indexOf("boundary=");
  if (at < 0) return {};
  QByteArray boundary = contentType.mid(at + 9).trimmed();
  if (boundary.startsWith('"')) {
    const qsizetype end = boundary.indexOf('"', 1);
    if (end < 0) return {};
    boundary = boundary.mid(1, end - 1);
  }
  return boundary;
}

// The OAuth parameters of an Authorization header ("OAuth a="1", b="2"").
oauth::Parameters headerParameters(const QByteArray& header) {
  // Headers not starting with "OAuth " give an empty list. Quotes are stripped before names and
  // values are percent-decoded, and pieces with no name before '=' are dropped.
  oauth::Parameters out;
  QByteArray rest = header.trimmed();
  if (!rest.startsWith("OAuth ")) return out;
  rest = rest.mid(6);
  for (const QByteArray& piece : rest.split(',')) {
    const QByteArray item = piece.trimmed();
    const qsizetype eq = item.indexOf('=');
    if (eq <= 0) continue;
    QByteArray value = item.mid(eq + 1);
    if (value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
    out.append({QUrl::fromPercentEncoding(item.left(eq)), QUrl::fromPercentEncoding(value)});
  }
  return out;
}

}  // namespace

// Answers the first field of that name, or an empty string when there is none.
QString ReceivedUpload::field(const QString& name) const {
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return {};
}

// The body must start with "--" plus the boundary. Each part's headers end at a blank line, and
// its content ends at the CRLF before the next delimiter; "--" right after a delimiter ends the
// body. With boundary "b", the body "--b\r\nhead\r\n\r\nx\r\n--b--" gives one part with content
// "x". Any other shape answers nullopt.
std::optional<ReceivedUpload> parseMultipart(const HttpTestServer::Request& request) {
  const QByteArray boundary = boundaryOf(request.header("Content-Type"));
  if (boundary.isEmpty()) return std::nullopt;
  const QByteArray delimiter = "--" + boundary;
  const QByteArray& body = request.body;
  ReceivedUpload upload;
  qsizetype at = body.indexOf(delimiter);
  if (at != 0) return std::nullopt;
  while (true) {
    at += delimiter.size();
    if (body.mid(at, 2) == "--") return upload;  // the closing delimiter
    if (body.mid(at, 2) != "\r\n") return std::nullopt;
    at += 2;
    const qsizetype headEnd = body.indexOf("\r\n\r\n", at);
    if (headEnd < 0) return std::nullopt;
    const QByteArray head = body.mid(at, headEnd - at);
    const qsizetype contentStart = headEnd + 4;
    const qsizetype next = body.indexOf("\r\n" + delimiter, contentStart);
    if (next < 0) return std::nullopt;
    const QByteArray content = body.mid(contentStart, next - contentStart);
    const qsizetype nameAt = head.indexOf("name=\"");
    if (nameAt < 0) return std::nullopt;
    // The 6 here and the 10 below are the lengths of name=" and filename=".
    const QByteArray name = head.mid(nameAt + 6, head.indexOf('"', nameAt + 6) - nameAt - 6);
    const qsizetype fileAt = head.indexOf("filename=\"");
    // A part with a filename is the file. Only one is kept, so a later file part replaces an
    // earlier one, and its name never enters `fields`.
    if (fileAt >= 0) {
      const qsizetype end = head.lastIndexOf('"');
      upload.fileName = head.mid(fileAt + 10, end - fileAt - 10);
      upload.fileBytes = content;
    } else {
      upload.fields.append({QString::fromUtf8(name), QString::fromUtf8(content)});
    }
    // next + 2 steps over the CRLF, leaving `at` on the delimiter that the loop's first step
    // skips.
    at = next + 2;
  }
}

// Recomputes the OAuth signature as a client would. `extraSigned` adds parameters carried outside
// the query and a form body, such as an upload's multipart fields. `tokenSecret` supplies the
// secret of any token other than kFakeTokenKey.
bool hasValidSignature(const HttpTestServer::Request& request, const QString& url,
                       const QList<QPair<QString, QString>>& extraSigned,
                       const std::function<QString(const QString& token)>& tokenSecret) {
  const oauth::Parameters header = headerParameters(request.header("Authorization"));
  if (oauth::parameterValue(header, QStringLiteral("oauth_signature_method")) != QLatin1String("HMAC-SHA1"))
    return false;
  if (oauth::parameterValue(header, QStringLiteral("oauth_consumer_key")) != kFakeConsumerKey) return false;
  const QString token = oauth::parameterValue(header, QStringLiteral("oauth_token"));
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
  signedParameters += extraSigned;
  QString secret;
  if (token == kFakeTokenKey)
    secret = kFakeTokenSecret;
  else if (!token.isEmpty() && tokenSecret)
    secret = tokenSecret(token);
  // A token whose secret is unknown fails without being signed.
  if (!token.isEmpty() && secret.isEmpty()) return false;
  const oauth::OAuthSigner signer({kFakeConsumerKey, kFakeConsumerSecret, token, secret},
                                  oauth::SignatureMethod::HmacSha1);
  const QByteArray base = oauth::signatureBaseString(request.method, QUrl(url), signedParameters);
  return !signature.isEmpty() && signer.signatureFor(base) == signature;
}

FakeFlickrPhotoMethods::FakeFlickrPhotoMethods() : server_(std::make_unique<HttpTestServer>()) {
  // This is set before the handler is installed, so even the first upload finds an answer.
  uploadAnswer_ = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photoid>5000001</photoid>\n</rsp>\n";
  server_->setHandler([this](const HttpTestServer::Request& request) { return reply(request); });
}

// Destroys the server before the mutex, maps and lookup that its handler reaches through this; by
// default server_ would be destroyed last.
FakeFlickrPhotoMethods::~FakeFlickrPhotoMethods() { server_.reset(); }

QString FakeFlickrPhotoMethods::base() const { return server_->url(QString()); }

void FakeFlickrPhotoMethods::handle(const QString& method, MethodHandler handler) {
  QMutexLocker lock(&mutex_);
  handlers_.insert(method, std::move(handler));
}

void FakeFlickrPhotoMethods::answer(const QString& method, const nlohmann::ordered_json& json) {
  // Every call of `method` gets a copy of the same stored json.
  handle(method, [json](const Call&) { return json; });
}

void FakeFlickrPhotoMethods::setTokenSecrets(std::function<QString(const QString& token)> lookup) {
  QMutexLocker lock(&mutex_);
  tokenSecrets_ = std::move(lookup);
}

// Replaces the body that every later accepted upload is answered with.
void FakeFlickrPhotoMethods::setUploadAnswer(const QByteArray& body) {
  QMutexLocker lock(&mutex_);
  uploadAnswer_ = body;
}

QList<FakeFlickrPhotoMethods::Call> FakeFlickrPhotoMethods::calls() const {
  QMutexLocker lock(&mutex_);
  return calls_;
}

QList<FakeFlickrPhotoMethods::Call> FakeFlickrPhotoMethods::callsOf(const QString& method) const {
  QList<Call> out;
  for (const Call& c : calls())
    if (c.method == method) out.append(c);
  return out;
}

void FakeFlickrPhotoMethods::clearCalls() {
  QMutexLocker lock(&mutex_);
  calls_.clear();
}

QList<ReceivedUpload> FakeFlickrPhotoMethods::uploads() const {
  QMutexLocker lock(&mutex_);
  return uploads_;
}

nlohmann::ordered_json FakeFlickrPhotoMethods::ok(const char* key, const nlohmann::ordered_json& payload) {
  return flickrOk(key, payload);
}

nlohmann::ordered_json FakeFlickrPhotoMethods::fail(int code, const QString& message) {
  return flickrFailure(code, message);
}

HttpTestServer::Reply FakeFlickrPhotoMethods::reply(const HttpTestServer::Request& request) {
  const QString address = server_->url(QString::fromUtf8(request.path));
  // The lookup is copied under the lock and called outside it, so setTokenSecrets() may run
  // meanwhile without racing this request.
  std::function<QString(const QString&)> lookup;
  {
    QMutexLocker lock(&mutex_);
    lookup = tokenSecrets_;
  }
  // The path must match exactly, trailing slash included.
  if (request.path == "/services/upload/") {
    auto upload = parseMultipart(request);
    if (!upload) return HttpTestServer::Reply::withStatus(400, "bad multipart");
    // The multipart fields are signed as if they were form parameters. A bad signature gets status
    // 200 with the service's failure XML (code 96), and the upload is not recorded.
    if (!hasValidSignature(request, address, upload->fields, lookup))
      return HttpTestServer::Reply::ok(
          "<rsp stat=\"fail\"><err code=\"96\" msg=\"Invalid signature\" /></rsp>", "text/xml");
    // The lock holds to the end of this branch, covering both the record and the read of
    // uploadAnswer_.
    QMutexLocker lock(&mutex_);
    uploads_.append(*upload);
    return HttpTestServer::Reply::ok(uploadAnswer_, "text/xml");
  }
  if (request.path != "/services/rest") return HttpTestServer::Reply::withStatus(404);
  Call call;
  // REST calls are recorded whatever their signature, and tests read signatureValid. Uploads never
  // appear in calls().
  call.signatureValid = hasValidSignature(request, address, {}, lookup);
  FlickrRestRequest rest = readFlickrRestRequest(request);
  call.method = std::move(rest.method);
  call.parameters = std::move(rest.parameters);
  MethodHandler handler;
  {
    // Recording and copying the handler happen under the lock, and the answer is built outside it,
    // so a handler may read calls() without blocking.
    QMutexLocker lock(&mutex_);
    calls_.append(call);
    handler = handlers_.value(call.method);
  }
  return answerFlickrRestCall(call, handler);
}

}  // namespace testenv
