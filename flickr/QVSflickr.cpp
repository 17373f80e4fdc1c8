/*
 * Keeps one client's settings, token, signed-in user, privileges and delegate under a single
 * mutex. It hands out copies of them as a session through `snapshot`, which other code, such as
 * the tag reads and the upload worker, uses without taking the lock. `_executeMethod` turns a
 * method name and parameters into an OAuth-signed REST call asking for JSON. It sends the call
 * through a transport hook when one is set, or the platform network otherwise, and parses the
 * answer. `_responseContainsError` and `errorForFailedAnswer` then turn a failed answer into a
 * localized error through `errorTable`. The client also owns a low-priority pool of four threads
 * for delayed background tasks, which its destructor drains after cancelling the client's upload.
 */
#include "flickr/QVSflickr.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include "flickr/QVSflickrCache.h"
#include "flickr/QVSflickrCachePaths.h"
#include "flickr/QVSflickrRecordImages.h"
#include "flickr/QVSflickrUpload.h"
#include "platform/defaults/user_defaults.h"
#include "platform/instance/address_dispatcher.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"
#include "platform/oauth/oauth_signer.h"
#include "platform/secrets/secret_store.h"
#include "platform/strings/localized_strings.h"

namespace {

// Percent-encodes each name and value, joins them with `=`, and separates pairs with `&`, keeping
// the given order. For example, {(a,1),(b,2)} gives `a=1&b=2`. An empty list gives empty bytes.
QByteArray formEncoded(const QVSflickrParameters& parameters) {
  QByteArray out;
  for (const auto& [name, value] : parameters) {
    if (!out.isEmpty()) out += '&';
    out += platform::oauth::percentEncode(name) + '=' + platform::oauth::percentEncode(value);
  }
  return out;
}

// The counter is atomic and starts at 1, so clients created on any thread get distinct serials.
// The upload registry is keyed by this serial.
quint64 nextClientSerial() {
  static std::atomic<quint64> next{1};
  return next.fetch_add(1);
}

}  // namespace

const QString QVSflickr::kAuthorizationsKey = QStringLiteral("qvsflickrAuthorizations");
const QString QVSflickr::kSecretService = QStringLiteral("qvsflickr-oauth");

// --- Creation ---------------------------------------------------------------

QVSflickr& QVSflickr::sharedFlickr() {
  // The lambda runs once, on the first call; static initialization in C++ is thread-safe. Defaults
  // are registered before the settings are read from them. The shared client is never deleted.
  static QVSflickr* shared = [] {
    QVSflickrSettings::registerDefaults();
    platform::UserDefaults::standard().registerDefaults(
        QVariantMap{{kAuthorizationsKey, QVariantMap()}});
    return new QVSflickr(QVSflickrSettings::fromUserDefaults());
  }();
  return *shared;
}

// A null secret store is replaced by a keyring store, and an empty caches root by
// `qvsflickr::cachesDirectory()`.
QVSflickr::QVSflickr(QVSflickrSettings settings, std::shared_ptr<platform::secrets::SecretStore> secrets,
                     QString cachesRoot)
    : settings_(std::move(settings)),
      secrets_(secrets ? std::move(secrets) : std::make_shared<platform::secrets::KeyringSecretStore>()),
      cachesRoot_(cachesRoot.isEmpty() ? qvsflickr::cachesDirectory() : std::move(cachesRoot)),
      serial_(nextClientSerial()),
      mainThreadContext_(std::make_unique<QObject>()),
      pool_(std::make_unique<QThreadPool>()) {
  // Queued calls to this context then run on the application's main thread. Without an application
  // object, the context stays on the creating thread.
  if (QCoreApplication::instance()) mainThreadContext_->moveToThread(QCoreApplication::instance()->thread());
  pool_->setMaxThreadCount(4);
  pool_->setThreadPriority(QThread::LowPriority);
  // The image hosts used by records follow these settings from construction on. `setSettings`
  // applies them again whenever the settings change.
  applySettingsToRecords(settings_);
}

// Steps in this order: the client's upload is cancelled, background tasks are drained, and the
// address handler is removed.
QVSflickr::~QVSflickr() {
  // An upload never outlives its client: no callback may name a client
  // that is gone.
  qvsflickr::cancelUpload(*this);
  pool_->waitForDone();
  // The handler ID is read and cleared under the lock, but removed outside it, so the dispatcher
  // is never called while `mutex_` is held.
  int handler = 0;
  {
    QMutexLocker lock(&mutex_);
    handler = callbackHandlerID_;
    callbackHandlerID_ = 0;
  }
  if (handler != 0) platform::instance::AddressDispatcher::shared().removeHandler(handler);
  // A QObject goes away on its own thread.
  if (mainThreadContext_->thread() != QThread::currentThread()) mainThreadContext_.release()->deleteLater();
}

// --- State ------------------------------------------------------------------

QString QVSflickr::cacheFolderLocked() const {
  // Reads members without locking, so the caller must already hold `mutex_`, as `snapshot` does.
  // The account counts as signed in only with a non-empty token, a user and a non-empty user ID.
  // Otherwise the folder for an empty account is used.
  const bool signedIn = authToken_ && !authToken_->isEmpty() && authorizedUser_ && !authorizedUserID_.isEmpty();
  return qvsflickr::cacheFolderForAccount(cachesRoot_, signedIn ? authorizedUserID_ : QString());
}

QVSflickrSession QVSflickr::snapshot() const {
  // One lock covers every copied field, so a session never mixes the state from before a sign-in
  // with the state after it.
  QMutexLocker lock(&mutex_);
  QVSflickrSession s;
  s.settings = settings_;
  s.authToken = authToken_;
  s.authorizedUser = authorizedUser_;
  // A stored user ID without a user object is not passed on; the session's ID is then empty.
  s.userID = authorizedUser_ ? authorizedUserID_ : QString();
  s.privileges = privileges_;
  s.cachesRoot = cachesRoot_;
  s.cacheFolder = cacheFolderLocked();
  return s;
}

QVSflickrSettings QVSflickr::settings() const {
  QMutexLocker lock(&mutex_);
  return settings_;
}

// The settings are swapped under the lock, but the record hosts are applied outside it.
void QVSflickr::setSettings(const QVSflickrSettings& settings) {
  {
    QMutexLocker lock(&mutex_);
    settings_ = settings;
  }
  applySettingsToRecords(settings);
}

void QVSflickr::applySettingsToRecords(const QVSflickrSettings& settings) const {
  qvsflickr::RecordImageHosts hosts;
  hosts.webBase = settings.webBase;
  hosts.farmHostPattern = settings.imageHostPattern;
  qvsflickr::setRecordImageHosts(hosts);
}

QObject* QVSflickr::delegate() const {
  QMutexLocker lock(&mutex_);
  return delegate_.data();
}

void QVSflickr::setDelegate(QObject* delegate) {
  QMutexLocker lock(&mutex_);
  delegate_ = delegate;
}

std::shared_ptr<QVSflickrUser> QVSflickr::authorizedUser() const {
  QMutexLocker lock(&mutex_);
  return authorizedUser_;
}

quint64 QVSflickr::privileges() const {
  QMutexLocker lock(&mutex_);
  return privileges_;
}

void QVSflickr::setPrivileges(quint64 privileges) {
  QMutexLocker lock(&mutex_);
  privileges_ = privileges;
}

std::optional<QVSflickrToken> QVSflickr::_authToken() const {
  QMutexLocker lock(&mutex_);
  return authToken_;
}

void QVSflickr::set_authToken(std::optional<QVSflickrToken> token) {
  QMutexLocker lock(&mutex_);
  authToken_ = std::move(token);
}

std::optional<QVSflickrToken> QVSflickr::_requestToken() const {
  QMutexLocker lock(&mutex_);
  // No pending authorization means no request token, rather than an empty one.
  if (!pending_) return std::nullopt;
  return pending_->requestToken;
}

void QVSflickr::emptyCachesDirectory() const { qvsflickr::cache::emptyCachesDirectory(cachesRoot_); }

// --- Request and check --------------------------------------------------------

QVSflickrAnswer QVSflickr::_executeMethod(const QString& method, const QVSflickrParameters& parameters) const {
  // Uses the state as it is at this moment and the default HTTP method from the header.
  return _executeMethod(snapshot(), method, parameters);
}

// An empty method returns an answer with neither JSON nor an error. Missing credentials give a
// localized error. A signing or transport failure gives `fromTransport`'s error. An answer that
// does not parse keeps only `httpStatus`, which `_responseContainsError` turns into an error by
// status.
QVSflickrAnswer QVSflickr::_executeMethod(const QVSflickrSession& session, const QString& method,
                                          const QVSflickrParameters& parameters,
                                          const QByteArray& httpMethod) const {
  QVSflickrAnswer answer;
  if (method.isEmpty()) return answer;
  QVS_LOG(QStringLiteral("executeMethod: %1").arg(method));
  const QVSflickrSettings& settings = session.settings;
  if (!settings.hasCredentials()) {
    answer.error = QVSflickrError(platform::localizedString(QStringLiteral("qvsflickrNoCredentialsTitle")),
                                  platform::localizedString(QStringLiteral("qvsflickrNoCredentialsInformativeText")));
    return answer;
  }

  // The method name and the JSON format come first, then the caller's parameters in their given
  // order.
  QVSflickrParameters all{{QStringLiteral("method"), method},
                          {QStringLiteral("format"), QStringLiteral("json")},
                          {QStringLiteral("nojsoncallback"), QStringLiteral("1")}};
  all += parameters;

  platform::oauth::Credentials credentials{settings.apiKey, settings.sharedSecret, {}, {}};
  // Without a token, the call is signed with the consumer key and secret only.
  if (session.authToken && !session.authToken->isEmpty()) {
    credentials.token = session.authToken->key;
    credentials.tokenSecret = session.authToken->secret;
  }
  const platform::oauth::OAuthSigner signer(credentials, settings.signatureMethod);
  const bool isGet = httpMethod == "GET";
  QUrl url(settings.restEndpoint());
  platform::oauth::Request toSign;
  toSign.httpMethod = httpMethod;
  if (isGet) {
    // For GET, the parameters travel in the query and are signed as part of the URL. For POST,
    // they are signed as body parameters and sent as the form body below.
    url.setQuery(QString::fromLatin1(formEncoded(all)), QUrl::StrictMode);
  } else {
    toSign.bodyParameters = all;
  }
  toSign.url = url;
  platform::oauth::SignedRequest signedRequest;
  platform::Error signError;
  if (!signer.sign(toSign, &signedRequest, &signError)) {
    answer.error = QVSflickrError::fromTransport(signError);
    return answer;
  }

  platform::net::Request request;
  request.url = url.toString(QUrl::FullyEncoded);
  request.method = httpMethod;
  request.headers.append(platform::net::Header{"Authorization", signedRequest.authorization});
  request.headers.append(platform::net::Header{"Cache-Control", "no-cache"});
  if (!isGet) {
    request.body = formEncoded(all);
    request.headers.append(platform::net::Header{"Content-Type", "application/x-www-form-urlencoded"});
  }
  request.connectTimeoutSeconds = settings.requestTimeoutSeconds;
  request.idleTimeoutSeconds = settings.requestTimeoutSeconds;
  platform::Error netError;
  // When a transport hook is set, it replaces the network entirely and receives exactly the
  // request built here.
  const auto response = transport_ ? transport_(request, &netError) : platform::net::perform(request, &netError);
  if (!response) {
    QVS_LOG(QStringLiteral("%1 failed: %2").arg(method, netError.message));
    answer.error = QVSflickrError::fromTransport(netError);
    return answer;
  }
  // The status is kept even when parsing fails, so `_responseContainsError` can report a busy or
  // failing service.
  answer.httpStatus = response->status;
  auto parsed = qvsflickr::json::parseAnswer(response->body.constBegin(), response->body.constEnd());
  if (!parsed) {
    QVS_LOG(QStringLiteral("%1: the answer (status %2) is no JSON, or nests too deep").arg(method).arg(response->status));
    return answer;
  }
  answer.json = std::move(parsed);
  return answer;
}

// Each row pairs a text searched for in the service's message with the key of its localized
// description. The row's message text is also the key of the error's title. The last two rows
// match raw error markup: the row with code 112 must precede the general `<err code="` row to be
// reached.
const std::vector<QVSflickrErrorRow>& QVSflickr::errorTable() {
  // Searched first row first: a message naming several rows' texts takes
  // the earliest ("Primary photo not found" is "Photo not found").
  static const std::vector<QVSflickrErrorRow> table = {
      {"User not found", "qvsflickrErrorUserNotFound"},
      {"Invalid API Key", "qvsflickrErrorInvalidAPIKey"},
      {"Service currently unavailable", "qvsflickrError003"},
      {"Invalid SOAP envelope", "qvsflickrErrorIncomprehensible"},
      {"Invalid XML-RPC Method Call", "qvsflickrErrorIncomprehensible"},
      {"Bad URL found", "qvsflickrErrorIncomprehensible"},
      {"Invalid signature", "qvsflickrErrorAuthorizeAgain"},
      {"Missing signature", "qvsflickrErrorAuthorizeAgain"},
      {"Login failed", "qvsflickrErrorAuthorizeAgain"},
      {"Invalid auth token", "qvsflickrErrorAuthorizeAgain"},
      {"User not logged in", "qvsflickrErrorNotLoggedIn"},
      {"Insufficient permissions", "qvsflickrErrorInsufficientPermissions"},
      {"Blog not found", "qvsflickrError013"},
      {"Photo not found", "qvsflickrErrorPhotoNotFound"},
      {"Password needed", "qvsflickrError015"},
      {"Blog post failed", "qvsflickrError016"},
      {"Collection not found", "qvsflickrError017"},
      {"Invalid sort parameter", "qvsflickrError018"},
      {"Photo is owned by you", "qvsflickrError019"},
      {"Photo is already in favorites", "qvsflickrError020"},
      {"User cannot see photo", "qvsflickrError021"},
      {"Required parameter missing", "qvsflickrError022"},
      {"Invalid gallery ID", "qvsflickrError023"},
      {"Invalid photo ID", "qvsflickrError024"},
      {"Invalid comment", "qvsflickrError025"},
      {"Failed to add photo", "qvsflickrError026"},
      {"Invalid title or description", "qvsflickrError027"},
      {"Failed to add gallery", "qvsflickrError028"},
      {"Category not found", "qvsflickrError029"},
      {"Group not found", "qvsflickrError030"},
      {"No text passed", "qvsflickrError031"},
      {"Photo in maximum number of pools", "qvsflickrError032"},
      {"Photo limit reached", "qvsflickrError033"},
      {"Your Photo has been added to the Pending Queue for this Pool", "qvsflickrErrorPendingQueue"},
      {"Your Photo has already been added to the Pending Queue for this Pool", "qvsflickrError035"},
      {"Maximum number of photos in Group pool", "qvsflickrError036"},
      {"Photo not in pool", "qvsflickrError037"},
      {"You don't have permission to view this pool", "qvsflickrErrorPoolNoPermission"},
      {"Unknown user", "qvsflickrError039"},
      {"Insufficient permission to remove photo", "qvsflickrError040"},
      {"Not a valid date string", "qvsflickrError041"},
      {"Not a valid predicate", "qvsflickrError042"},
      {"Not a valid namespace", "qvsflickrError043"},
      {"Unknown panda", "qvsflickrError044"},
      {"Maximum number of tags reached", "qvsflickrError045"},
      {"No dates specified", "qvsflickrError046"},
      {"Permission denied", "qvsflickrError047"},
      {"bad value for jump_to, must be valid photo id", "qvsflickrErrorIncomprehensible"},
      {"Required argument missing", "qvsflickrError049"},
      {"Not a valid date", "qvsflickrError050"},
      {"Tag not found", "qvsflickrError051"},
      {"Too many tags in ALL query", "qvsflickrError052"},
      {"Parameterless searches have been disabled", "qvsflickrError053"},
      {"Sorry, the flickr search API is not currently available", "qvsflickrError054"},
      {"No valid machine tags", "qvsflickrError055"},
      {"Exceeded maximum allowable machine tags", "qvsflickrError056"},
      {"You can only search within your own contacts", "qvsflickrError057"},
      {"Illogical arguments", "qvsflickrErrorIllogical"},
      {"Change not allowed", "qvsflickrError059"},
      {"Not enough arguments", "qvsflickrError060"},
      {"Invalid granularity", "qvsflickrError061"},
      {"Blank comment", "qvsflickrError062"},
      {"User is posting comments too fast", "User is posting comments too fast"},
      {"Comment not found", "qvsflickrError064"},
      {"Not a valid latitude", "qvsflickrError065"},
      {"Not a valid longitude", "qvsflickrError066"},
      {"Not a valid accuracy", "qvsflickrError067"},
      {"Not a valid Places ID", "qvsflickrError068"},
      {"No photos geotagged at that location", "qvsflickrError069"},
      {"User has not configured default viewing settings for location data", "qvsflickrErrorGeoPermissions"},
      {"Missing place ID", "qvsflickrError071"},
      {"Not a valid place ID", "qvsflickrError072"},
      {"Server error correcting location", "qvsflickrError073"},
      {"Photo has no location information", "qvsflickrError074"},
      {"Not a valid context", "qvsflickrError075"},
      {"Server error", "qvsflickrError076"},
      {"License not found", "qvsflickrError077"},
      {"User cannot add notes", "qvsflickrError078"},
      {"Note not found", "qvsflickrError079"},
      {"User cannot delete note", "qvsflickrError080"},
      {"User cannot edit note", "qvsflickrError081"},
      {"Person not found", "qvsflickrError082"},
      {"User cannot add this person to photos", "qvsflickrError083"},
      {"User cannot add people to that photo", "qvsflickrError084"},
      {"Person can't be tagged in that photo", "qvsflickrError085"},
      {"Some co-ordinate parameters were blank", "qvsflickrError086"},
      {"Can't add that person to a non-public photo", "qvsflickrError087"},
      {"Too many people in that photo", "qvsflickrError088"},
      {"User cannot remove that person", "qvsflickrError089"},
      {"User cannot edit that person in that photo", "qvsflickrError090"},
      {"No co-ordinate given", "qvsflickrError091"},
      {"Invalid rotation", "qvsflickrError092"},
      {"Temporary failure", "qvsflickrError093"},
      {"Rotation disabled", "qvsflickrError094"},
      {"Photoset not found", "qvsflickrError095"},
      {"Photo already in set", "qvsflickrError096"},
      {"Maximum number of photos in set", "qvsflickrError097"},
      {"No title specified", "qvsflickrError098"},
      {"Can't create any more sets", "qvsflickrError099"},
      {"Primary photo not found", "qvsflickrError100"},
      {"Primary photo not in list", "qvsflickrError101"},
      {"Empty photos list", "qvsflickrError102"},
      {"Set not found", "qvsflickrError103"},
      {"Place not found", "qvsflickrError104"},
      {"Place URL required", "qvsflickrError105"},
      {"Not a valid place type", "qvsflickrError106"},
      {"Not a valid bbox", "qvsflickrError107"},
      {"Bounding box exceeds maximum allowable size for place type", "qvsflickrError108"},
      {"Places for contacts are not available at this time", "qvsflickrError109"},
      {"Not a valid threshold", "qvsflickrError110"},
      {"Not a valid contacts type", "qvsflickrError111"},
      {"Place ID required", "qvsflickrError112"},
      {"Service currently available only to pro accounts", "qvsflickrErrorProOnly"},
      {"Callback URL already in use for a different subscription", "qvsflickrErrorInternal"},
      {"Callback failed or invalid response", "qvsflickrError115"},
      {"Subscription awaiting verification callback response - try again later", "qvsflickrError116"},
      {"Subscription not found", "qvsflickrError117"},
      {"User does not have stats", "qvsflickrError118"},
      {"No stats for that date", "qvsflickrError119"},
      {"Invalid date", "qvsflickrError120"},
      {"Invalid domain", "qvsflickrError121"},
      {"Tag cluster not found", "qvsflickrError122"},
      {"Invalid period", "qvsflickrError123"},
      {"No user specified", "qvsflickrError124"},
      {"No interesting photos are available for that date", "qvsflickrError125"},
      {"Required arguments missing", "qvsflickrError126"},
      {"Group does not exist", "qvsflickrError127"},
      {"Group not available to the account", "qvsflickrError128"},
      {"Account is already in that group", "qvsflickrError129"},
      {"Membership in group is by invitation only", "qvsflickrError130"},
      {"User must accept the group rules before joining", "qvsflickrError131"},
      {"Account in maximum number of groups", "qvsflickrError132"},
      {"Group is public and open", "qvsflickrError133"},
      {"User has already requested to join that group", "qvsflickrError134"},
      {"Account is not in that group", "qvsflickrError135"},
      {"Cannot post to group", "qvsflickrError136"},
      {"Message is too long", "qvsflickrError137"},
      {"Missing required arguments", "qvsflickrError138"},
      {"Topic not found", "qvsflickrError139"},
      {"Reply not found", "qvsflickrError140"},
      {"Cannot delete reply", "qvsflickrError141"},
      {"<err code=\"112\"", "qvsflickrErrorInternal"},
      {"<err code=\"", "qvsflickrErrorUnknownFault"},
  };
  // Built once, on the first call.
  return table;
}

// Returns true for any failure. The checks run in this order: a transport or signing error, no
// JSON (mapped by HTTP status), JSON that is not an object or lacks "stat" (unknown error), then
// "stat". A "stat" not containing "fail", such as "ok", means success. A failure whose message is
// empty, or matches no row, returns true and leaves `errorDict` empty.
bool QVSflickr::_responseContainsError(const QVSflickrAnswer& answer, std::optional<QVSflickrError>* errorDict) {
  // Cleared first, so a caller never sees an error left over from an earlier answer.
  if (errorDict) errorDict->reset();
  if (answer.error) {
    if (errorDict) *errorDict = *answer.error;
    return true;
  }
  if (!answer.json) {
    // No JSON at all: a busy or failing service says so by its status.
    if (errorDict) *errorDict = QVSflickrError::fromHttpStatus(answer.httpStatus);
    return true;
  }
  const QVSflickrJSON& json = *answer.json;
  if (!json.is_object() || !json.contains("stat")) {
    if (errorDict) *errorDict = QVSflickrError::unknownError();
    return true;
  }
  const QString stat = qvsflickr::json::stringValue(json, "stat");
  if (!stat.contains(QLatin1String("fail"), Qt::CaseInsensitive)) return false;
  if (!errorDict) return true;
  const QString message = qvsflickr::json::stringValue(json, "message");
  if (message.isEmpty()) return true;
  for (const QVSflickrErrorRow& row : errorTable()) {
    const QString key = QString::fromUtf8(row.message);
    // The match is case-insensitive and may fall anywhere in the message, so "User not found for
    // that ID" matches the "User not found" row.
    if (message.contains(key, Qt::CaseInsensitive)) {
      *errorDict = QVSflickrError(platform::localizedString(key),
                                  platform::localizedString(QString::fromUtf8(row.descriptionKey)));
      return true;
    }
  }
  return true;
}

// Falls back to the unknown error whenever no specific error was found. That includes a message
// that is empty or unmatched, and an answer that did not fail at all.
QVSflickrError QVSflickr::errorForFailedAnswer(const QVSflickrAnswer& answer) {
  std::optional<QVSflickrError> found;
  _responseContainsError(answer, &found);
  return found ? *found : QVSflickrError::unknownError();
}

// A comma-separated list of extras, built once on first use and shared by every photo list
// request.
const QString& QVSflickr::photoListExtras() {
  static const QString extras = QStringLiteral(
      "visibility,candownload,can_download,canDownload,usage,description,license,date_upload,date_taken,"
      "owner_name,icon_server,original_format,last_update,geo,tags,machine_tags,o_dims,views,media,url_sq,"
      "url_t,url_s,url_m,url_z,url_l,url_o,url_h,url_k,safety_level");
  return extras;
}

// --- Small helpers ----------------------------------------------------------

QString QVSflickr::_md5OfString(const QString& text) {
  if (text.isEmpty()) return {};
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toLower().toUtf8(), QCryptographicHash::Md5).toHex());
}

namespace {

// One pass of XML character entities: the five named ones and numeric ones.
// An entity it does not know stays as it is.
QString undoEntities(const QString& text) {
  // Numeric entities are limited to 7 decimal or 6 hex digits. Longer ones do not match and stay
  // as they are.
  static const QRegularExpression entity(
      QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|amp|lt|gt|quot|apos);"));
  QString out;
  qsizetype last = 0;
  auto it = entity.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    // Copies the plain text between the previous entity and this one.
    out += QStringView(text).mid(last, m.capturedStart() - last);
    const QString name = m.captured(1);
    QString replacement = m.captured(0);
    if (name == QLatin1String("amp")) replacement = QStringLiteral("&");
    else if (name == QLatin1String("lt")) replacement = QStringLiteral("<");
    else if (name == QLatin1String("gt")) replacement = QStringLiteral(">");
    else if (name == QLatin1String("quot")) replacement = QStringLiteral("\"");
    else if (name == QLatin1String("apos")) replacement = QStringLiteral("'");
    else {
      bool ok = false;
      // `name[0]` is '#', so the 'x' or 'X' that marks a hex number sits at index 1.
      const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
      const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
      // A code of 0, a code above 0x10FFFF, or a surrogate keeps the entity's own text. For
      // example, `&#65;` becomes "A", while `&#xD800;` is left as written.
      if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
        const char32_t c = code;
        replacement = QString::fromUcs4(&c, 1);
      }
    }
    out += replacement;
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

}  // namespace

// An empty text gives nullopt. Otherwise the text is percent-decoded, then two entity passes run.
// A doubly escaped `&amp;lt;` becomes `&lt;` and then "<", while a triply escaped one keeps one
// level of escaping.
std::optional<QString> QVSflickr::_unescapedString(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QString unpercented = QUrl::fromPercentEncoding(text.toUtf8());
  return undoEntities(undoEntities(unpercented));
}

// --- Background work --------------------------------------------------------

void QVSflickr::scheduleBackground(int delayMs, std::function<void()> task) {
  // The delay is a sleep on the worker thread itself, so a waiting task occupies one of the pool's
  // four threads for the whole delay.
  pool_->start([delayMs, task = std::move(task)] {
    if (delayMs > 0) QThread::msleep(static_cast<unsigned long>(delayMs));
    task();
  });
}

// Blocks until every background task started through `scheduleBackground` has returned, including
// any still sleeping out its delay.
void QVSflickr::waitForBackgroundWork() { pool_->waitForDone(); }
