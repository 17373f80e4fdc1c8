/*
 * Serves a fake photo service over HttpTestServer, with each request going through handle().
 * handle() decodes the request into a Call, checks its OAuth signature against the consumer secret
 * and the token secrets the fake issued, and records it. It then dispatches on the path: the three
 * OAuth steps, the REST endpoint (rest()), images registered with setImage(), generated JPEGs, or
 * a 404. The OAuth steps must run in order (request token, authorize, access token), and each one
 * reads or consumes the token maps the previous one filled. All shared state sits behind mutex_,
 * because the server calls handle() while tests call the setters and readers.
 */
#include "tests/support/fake_flickr_service.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include "flickr/QVSflickr.h"
#include "platform/net/http_client.h"
#include "platform/oauth/oauth_signer.h"

namespace testenv {

namespace {

using json = nlohmann::ordered_json;
using Reply = HttpTestServer::Reply;

std::string s(const QString& text) { return text.toUtf8().toStdString(); }

Reply jsonReply(const json& body) { return Reply::ok(QByteArray::fromStdString(body.dump()), "application/json"); }

// Gives the service's failure shape with HTTP status 200, so clients see the failure only in the
// JSON.
Reply failure(int code, const QString& message) {
  json body;
  body["stat"] = "fail";
  body["code"] = code;
  body["message"] = s(message);
  return jsonReply(body);
}

// The Authorization header's OAuth parameters, decoded.
QMap<QString, QString> oauthParametersOf(const QByteArray& header) {
  QMap<QString, QString> out;
  QByteArray rest = header.trimmed();
  // Only headers that start with "OAuth " are read; any other scheme yields an empty map, which
  // handle() treats as unsigned.
  if (!rest.startsWith("OAuth ")) return out;
  // Skips the six characters of "OAuth ".
  rest = rest.mid(6);
  for (const QByteArray& piece : rest.split(',')) {
    const QByteArray item = piece.trimmed();
    const int eq = item.indexOf('=');
    // Skips pieces with no '=' or with an empty name.
    if (eq <= 0) continue;
    QByteArray value = item.mid(eq + 1);
    // Quotes are stripped only when both ends carry one; the size check keeps a lone quote
    // character from being cut into a negative length.
    if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2) value = value.mid(1, value.size() - 2);
    out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(item.left(eq))),
               QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
  }
  return out;
}

QByteArray jpeg(int width, int height, const QString& label) {
  QImage image(width, height, QImage::Format_RGB32);
  // The hue comes from the label's hash, so the same label gets the same colour within one run.
  image.fill(QColor::fromHsv(int(qHash(label) % 360), 160, 200));
  QPainter painter(&image);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignCenter, label);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  return bytes;
}

struct SizeSuffix {
  const char* suffix;
  const char* urlKey;
  const char* widthKey;
  const char* heightKey;
  int edge;
};

// Lists the size suffixes with their JSON keys and width in pixels; the height is always three
// quarters of the width, so "m" gives 500×375.
const SizeSuffix kSizes[] = {
    {"sq", "url_sq", "width_sq", "height_sq", 75}, {"t", "url_t", "width_t", "height_t", 100},
    {"s", "url_s", "width_s", "height_s", 240},    {"m", "url_m", "width_m", "height_m", 500},
    {"z", "url_z", "width_z", "height_z", 640},    {"l", "url_l", "width_l", "height_l", 1024},
    {"o", "url_o", "o_width", "o_height", 1200},
};

}  // namespace

FakeFlickrService::FakeFlickrService() : server_(std::make_unique<HttpTestServer>()) {
  // The handler captures this, so the server must not outlive the object, which the destructor
  // ensures.
  server_->setHandler([this](const HttpTestServer::Request& request) { return handle(request); });
}

// Resets the server first: by declaration order it would otherwise be destroyed last, after the
// mutex and maps its handler uses.
FakeFlickrService::~FakeFlickrService() { server_.reset(); }

QString FakeFlickrService::baseUrl() const { return server_->url(QString()); }

QVSflickrSettings FakeFlickrService::settings() const {
  QVSflickrSettings settings;
  QString base = server_->url(QStringLiteral("/"));
  // Drops the trailing slash of the root address so that the client's own paths can be appended to
  // it.
  base.chop(1);
  settings.apiBase = base;
  settings.webBase = base;
  settings.uploadBase = base;
  settings.imageHostPattern = base;
  settings.apiKey = kConsumerKey;
  settings.sharedSecret = kConsumerSecret;
  return settings;
}

void FakeFlickrService::setAccount(const Account& account) {
  QMutexLocker lock(&mutex_);
  account_ = account;
}

FakeFlickrService::Account FakeFlickrService::account() const {
  QMutexLocker lock(&mutex_);
  return account_;
}

void FakeFlickrService::setPhotoSets(const QList<PhotoSet>& sets) {
  QMutexLocker lock(&mutex_);
  sets_ = sets;
}

void FakeFlickrService::setFault(Fault fault, const QString& method, int delayMs, const QString& message) {
  QMutexLocker lock(&mutex_);
  fault_ = fault;
  faultMethod_ = method;
  faultDelayMs_ = delayMs;
  faultMessage_ = message;
}

void FakeFlickrService::setPeopleInfoFails(bool fails) {
  QMutexLocker lock(&mutex_);
  peopleInfoFails_ = fails;
}

QUrl FakeFlickrService::approve(const QUrl& authorizationPage) const {
  platform::net::Request request;
  request.url = authorizationPage.toString(QUrl::FullyEncoded);
  // With no redirects allowed, the 302 comes back as the response instead of being followed to a
  // callback address that is not HTTP.
  request.maxRedirects = 0;
  const auto response = platform::net::perform(request);
  // A failed request or any status but 302 gives an empty URL, which signIn() reads as failure.
  if (!response || response->status != 302) return {};
  return QUrl(QString::fromUtf8(response->header("Location")));
}

bool FakeFlickrService::signIn(QVSflickr& flickr, quint64 rights, QVSflickrError* error) const {
  // Fetches a request token, has the fake approve the page as a browser would, then hands the
  // callback to the client to exchange for an access token.
  const auto page = flickr.beginAuthorization(rights, error);
  if (!page) return false;
  const QUrl callback = approve(*page);
  if (callback.isEmpty()) return false;
  return flickr.completeAuthorization(callback, error);
}

QList<FakeFlickrService::Call> FakeFlickrService::calls() const {
  QMutexLocker lock(&mutex_);
  return calls_;
}

QList<FakeFlickrService::Call> FakeFlickrService::callsOf(const QString& restMethod) const {
  QList<Call> out;
  // Filters a copy taken under the lock, so the lock is held once and not during the loop.
  for (const Call& c : calls())
    if (c.method == restMethod) out << c;
  return out;
}

QList<FakeFlickrService::Call> FakeFlickrService::callsTo(const QByteArray& path) const {
  QList<Call> out;
  for (const Call& c : calls())
    if (c.path == path) out << c;
  return out;
}

void FakeFlickrService::clearCalls() {
  QMutexLocker lock(&mutex_);
  calls_.clear();
}

QMap<QString, QString> FakeFlickrService::issuedAccessTokens() const {
  QMutexLocker lock(&mutex_);
  return accessTokens_;
}

Reply FakeFlickrService::handle(const HttpTestServer::Request& request) {
  Call call;
  call.path = request.path;
  call.rawTarget = request.target;
  call.authorization = request.header("Authorization");
  call.oauthParameters = oauthParametersOf(call.authorization);
  call.token = call.oauthParameters.value(QStringLiteral("oauth_token"));

  platform::oauth::Parameters all = platform::oauth::parseFormEncoded(request.query);
  // The body counts only when it is form-encoded; these values take part in the signature base
  // string and fill call.parameters.
  if (request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
    all += platform::oauth::parseFormEncoded(request.body);
  for (const auto& [name, value] : all) call.parameters.insert(name, value);
  // The REST method name is read only on the REST path; everywhere else it stays empty, so
  // callsOf() matches only REST calls.
  call.method = request.path == "/services/rest" ? call.parameters.value(QStringLiteral("method")) : QString();

  // The signature, checked with the secrets the fake knows.
  const bool signedRequest = request.path.startsWith("/services/");
  // Only paths under /services/ that carry an OAuth header are checked; every other call keeps
  // signatureValid false.
  if (signedRequest && !call.oauthParameters.isEmpty()) {
    QString tokenSecret;
    // A call with no token is accepted as known, which is the request-token step; otherwise the
    // token must be one the fake issued.
    bool knownToken = call.token.isEmpty();
    {
      QMutexLocker lock(&mutex_);
      if (!call.token.isEmpty()) {
        // At the access-token step the token is a request token, so it is looked up among those;
        // every other step needs an access token.
        const bool accessStep = request.path == "/services/oauth/access_token";
        const auto& tokens = accessStep ? requestTokens_ : accessTokens_;
        knownToken = tokens.contains(call.token);
        tokenSecret = tokens.value(call.token);
      }
    }
    platform::oauth::Parameters signedParameters = all;
    QString sent, methodName;
    for (auto it = call.oauthParameters.begin(); it != call.oauthParameters.end(); ++it) {
      if (it.key() == QLatin1String("oauth_signature")) sent = it.value();
      else if (it.key() != QLatin1String("realm")) signedParameters.append({it.key(), it.value()});
      if (it.key() == QLatin1String("oauth_signature_method")) methodName = it.value();
    }
    platform::oauth::SignatureMethod method;
    // An unknown token, an unsupported signature method or a foreign consumer key leaves the
    // signature invalid without computing anything.
    if (knownToken && platform::oauth::signatureMethodFromName(methodName, &method) &&
        call.oauthParameters.value(QStringLiteral("oauth_consumer_key")) == kConsumerKey) {
      const platform::oauth::OAuthSigner verifier({kConsumerKey, kConsumerSecret, call.token, tokenSecret}, method);
      // The address is rebuilt from the fake's own origin and the path, without the query, whose
      // parameters are already in signedParameters.
      const QUrl address(baseUrl() + QString::fromUtf8(request.path));
      const QByteArray base = platform::oauth::signatureBaseString(request.method, address, signedParameters);
      // An empty signature fails even if the computed one were empty.
      call.signatureValid = !sent.isEmpty() && verifier.signatureFor(base) == sent;
    }
  }
  {
    QMutexLocker lock(&mutex_);
    // Every call is recorded before any answer is chosen, so rejected and faulted calls appear in
    // calls() too.
    calls_.append(call);
  }

  if (request.path == "/services/oauth/request_token") {
    if (!call.signatureValid) return Reply::withStatus(401, "oauth_problem=signature_invalid", "text/plain");
    // A request token needs a callback; without one the step fails with 400.
    if (call.oauthParameters.value(QStringLiteral("oauth_callback")).isEmpty())
      return Reply::withStatus(400, "oauth_problem=parameter_absent", "text/plain");
    QMutexLocker lock(&mutex_);
    // serial_ numbers request and access tokens alike, so the first request token uses 1 and its
    // access token uses 2.
    const int n = ++serial_;
    const QString key = QStringLiteral("rt%1-72157").arg(n);
    const QString secret = QStringLiteral("rts%1secret").arg(n);
    requestTokens_.insert(key, secret);
    // The verifier is created with the request token and is checked only at the access-token step.
    verifiers_.insert(key, QStringLiteral("v%1verifier").arg(n));
    return Reply::ok(QStringLiteral("oauth_callback_confirmed=true&oauth_token=%1&oauth_token_secret=%2")
                         .arg(key, secret)
                         .toUtf8(),
                     "text/plain");
  }
  if (request.path == "/services/oauth/authorize") {
    // The token comes from the query, and this page is not signed; an unknown token gives a 404
    // instead of a redirect.
    const QString token = call.parameters.value(QStringLiteral("oauth_token"));
    QMutexLocker lock(&mutex_);
    if (!verifiers_.contains(token)) return Reply::withStatus(404, "<html>No such request</html>");
    // The verifier stays in place here, so the page may be followed again until the access-token
    // step consumes it.
    const QString callback = QStringLiteral("qvstalloryflickrauth:?oauth_token=%1&oauth_verifier=%2")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(token)),
                                      QString::fromLatin1(QUrl::toPercentEncoding(verifiers_.value(token))));
    return Reply::redirect(callback.toUtf8());
  }
  if (request.path == "/services/oauth/access_token") {
    if (!call.signatureValid) return Reply::withStatus(401, "oauth_problem=signature_invalid", "text/plain");
    QMutexLocker lock(&mutex_);
    const QString verifier = call.oauthParameters.value(QStringLiteral("oauth_verifier"));
    // Both the token and its verifier must match; a verifier belonging to another request token is
    // refused.
    if (!verifiers_.contains(call.token) || verifiers_.value(call.token) != verifier)
      return Reply::withStatus(401, "oauth_problem=verifier_invalid", "text/plain");
    // Removing the request token and its verifier lets each request token be exchanged only once.
    verifiers_.remove(call.token);
    requestTokens_.remove(call.token);
    const int n = ++serial_;
    const QString key = QStringLiteral("at%1-72157").arg(n);
    const QString secret = QStringLiteral("ats%1secret").arg(n);
    accessTokens_.insert(key, secret);
    using platform::oauth::percentEncode;
    // The account fields are read from account_ while the lock is still held, so they match the
    // state at the time of issue.
    const QByteArray body = "fullname=" + percentEncode(account_.fullname) + "&oauth_token=" + percentEncode(key) +
                            "&oauth_token_secret=" + percentEncode(secret) + "&user_nsid=" +
                            percentEncode(account_.userID) + "&username=" + percentEncode(account_.username);
    return Reply::ok(body, "text/plain");
  }
  if (request.path == "/services/rest") return rest(call);
  {
    QMutexLocker lock(&mutex_);
    // Registered images are checked before the .jpg rule, so setImage() overrides a generated JPEG
    // at the same path.
    const auto set = images_.constFind(request.path);
    if (set != images_.constEnd()) return Reply::ok(set->first, set->second);
  }
  if (request.path.endsWith(".jpg")) return image(request.path);
  return Reply::withStatus(404, "<html>Not found</html>");
}

Reply FakeFlickrService::rest(const Call& call) {
  Fault fault;
  int delayMs;
  QString message;
  {
    QMutexLocker lock(&mutex_);
    // An empty fault method applies the fault to every REST call; otherwise it applies only to the
    // named method.
    const bool applies = faultMethod_.isEmpty() || faultMethod_ == call.method;
    fault = applies ? fault_ : Fault::None;
    delayMs = faultDelayMs_;
    message = faultMessage_;
  }
  // Faults are served before the signature check, so they hit unsigned calls as well.
  switch (fault) {
    case Fault::None:
      break;
    case Fault::Html500:
      return Reply::withStatus(500, "<html><body><h1>500 Internal Server Error</h1></body></html>");
    case Fault::CutJson:
      return Reply::ok(R"({"photosets":{"page":1,"pages":1,"photoset":[{"id":"7215)", "application/json");
    case Fault::Reset: {
      Reply reply;
      // hangUp closes the connection without sending any reply.
      reply.hangUp = true;
      return reply;
    }
    case Fault::Delay: {
      // The delayed answer is itself the service-unavailable failure, code 105, sent after
      // delayMs.
      Reply reply = failure(105, QStringLiteral("Service currently unavailable"));
      reply.delayMs = delayMs;
      return reply;
    }
    case Fault::ServiceFailure:
      return failure(1, message);
  }

  if (!call.signatureValid) return failure(96, QStringLiteral("Invalid signature"));
  Account account;
  QList<PhotoSet> sets;
  bool infoFails;
  {
    QMutexLocker lock(&mutex_);
    account = account_;
    sets = sets_;
    infoFails = peopleInfoFails_;
  }
  const QString& method = call.method;
  const QString base = baseUrl();

  if (method == QLatin1String("flickr.people.getInfo")) {
    if (infoFails) return failure(1, QStringLiteral("User not found"));
    // Only the configured account's user ID is known; any other ID, including a missing one, gets
    // "User not found".
    if (call.parameters.value(QStringLiteral("user_id")) != account.userID)
      return failure(1, QStringLiteral("User not found"));
    json person;
    person["id"] = s(account.userID);
    person["nsid"] = s(account.userID);
    person["ispro"] = 1;
    person["username"]["_content"] = s(account.username);
    person["realname"]["_content"] = s(account.fullname);
    person["location"]["_content"] = s(account.location);
    person["photosurl"]["_content"] = s(base + QStringLiteral("/photos/") + account.userID + QStringLiteral("/"));
    person["profileurl"]["_content"] = s(base + QStringLiteral("/people/") + account.userID + QStringLiteral("/"));
    person["photos"]["count"]["_content"] = account.photoCount;
    json body;
    body["person"] = person;
    body["stat"] = "ok";
    return jsonReply(body);
  }

  if (method == QLatin1String("flickr.photosets.getList")) {
    const QString userID = call.parameters.value(QStringLiteral("user_id"));
    json list = json::array();
    for (const PhotoSet& set : sets) {
      // A set with no owner belongs to the configured account; only sets whose owner equals the
      // user_id parameter are listed.
      const QString owner = set.ownerID.isEmpty() ? account.userID : set.ownerID;
      if (owner != userID) continue;
      json entry;
      entry["id"] = s(set.id);
      entry["owner"] = s(owner);
      // The primary photo's ID is the set ID plus "0001", matching the first item getPhotos
      // generates.
      entry["primary"] = s(set.id + QStringLiteral("0001"));
      entry["secret"] = "abc123";
      entry["server"] = "65535";
      entry["farm"] = 66;
      entry["photos"] = set.photos;
      entry["videos"] = set.videos;
      entry["count_views"] = "12";
      entry["count_comments"] = "0";
      entry["title"]["_content"] = s(set.title);
      entry["description"]["_content"] = "";
      list.push_back(entry);
    }
    json body;
    body["photosets"]["page"] = 1;
    body["photosets"]["pages"] = 1;
    // Everything fits on one page, so perpage and total both equal the number of sets listed.
    body["photosets"]["perpage"] = int(list.size());
    body["photosets"]["total"] = int(list.size());
    body["photosets"]["photoset"] = list;
    body["stat"] = "ok";
    return jsonReply(body);
  }

  if (method == QLatin1String("flickr.photosets.getPhotos")) {
    const QString setID = call.parameters.value(QStringLiteral("photoset_id"));
    const PhotoSet* set = nullptr;
    for (const PhotoSet& candidate : sets)
      if (candidate.id == setID) set = &candidate;
    if (!set) return failure(1, QStringLiteral("Photoset not found"));
    // per_page defaults to 500 and is clamped to 1..500; a value that is not a number reads as 0
    // and becomes 1.
    const int perPage = qBound(1, call.parameters.value(QStringLiteral("per_page"), QStringLiteral("500")).toInt(), 500);
    const int page = std::max(1, call.parameters.value(QStringLiteral("page"), QStringLiteral("1")).toInt());
    const int total = set->photos + set->videos;
    // The page count is rounded up: 3 photos and 2 videos with per_page 2 give a total of 5 and 3
    // pages.
    const int pages = std::max(1, (total + perPage - 1) / perPage);
    json photos = json::array();
    // Continuing that example, page 3 yields only index 4; a page past the end yields an empty
    // list.
    for (int i = (page - 1) * perPage; i < total && i < page * perPage; ++i) {
      // The item ID is the set ID plus the 1-based index padded to four digits, so index 4 becomes
      // "<set>0005".
      const QString id = set->id + QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'));
      json p;
      p["id"] = s(id);
      p["secret"] = "abc123";
      p["server"] = "65535";
      p["farm"] = 66;
      p["title"] = s(QStringLiteral("Photo %1").arg(i + 1));
      p["isprimary"] = i == 0 ? "1" : "0";
      // Photos come first: with 3 photos, index 4 is a video.
      p["media"] = i < set->photos ? "photo" : "video";
      p["datetaken"] = "2024-05-01 12:30:00";
      p["dateupload"] = "1714566600";
      for (const SizeSuffix& size : kSizes) {
        // Each size's address follows the pattern that image() parses, so every generated URL can
        // be fetched from the fake.
        p[size.urlKey] = s(base + QStringLiteral("/65535/%1_abc123_%2.jpg").arg(id, QLatin1String(size.suffix)));
        p[size.widthKey] = size.edge;
        p[size.heightKey] = size.edge * 3 / 4;
      }
      photos.push_back(p);
    }
    json body;
    body["photoset"]["id"] = s(setID);
    body["photoset"]["primary"] = s(set->id + QStringLiteral("0001"));
    body["photoset"]["owner"] = s(set->ownerID.isEmpty() ? account.userID : set->ownerID);
    body["photoset"]["photo"] = photos;
    body["photoset"]["page"] = page;
    body["photoset"]["per_page"] = perPage;
    body["photoset"]["perpage"] = perPage;
    body["photoset"]["pages"] = pages;
    body["photoset"]["title"] = s(set->title);
    // The total is sent as a string, while page, pages and per_page are numbers; the page size is
    // sent under both key spellings.
    body["photoset"]["total"] = QString::number(total).toStdString();
    body["stat"] = "ok";
    return jsonReply(body);
  }

  return failure(112, QStringLiteral("Method \"%1\" not found").arg(method));
}

void FakeFlickrService::setImage(const QByteArray& path, const QByteArray& body, const QByteArray& contentType) {
  QMutexLocker lock(&mutex_);
  // A later call for the same path replaces the earlier body and type.
  images_.insert(path, {body, contentType});
}

Reply FakeFlickrService::image(const QByteArray& path) const {
  // /<server>/<id>_<secret>_<suffix>.jpg
  const QString name = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1)).chopped(4);
  // The suffix is the text after the last underscore, so "7210001_abc123_m" gives "m" and a
  // 500×375 JPEG labelled with the whole name.
  const QString suffix = name.section(QLatin1Char('_'), -1);
  for (const SizeSuffix& size : kSizes)
    if (suffix == QLatin1String(size.suffix))
      return Reply::ok(jpeg(size.edge, size.edge * 3 / 4, name), "image/jpeg");
  // A suffix missing from kSizes gets a 404, just as an unknown path does.
  return Reply::withStatus(404, "<html>Not found</html>");
}

}  // namespace testenv
