// Sign-in with the three-legged OAuth 1.0a flow and the stored accounts.
//
// A sign-in is built aside: the request token waits in pending_, the access
// token and the account record are made on a worker, the secret goes to the
// keyring, and only then do token, account and privileges become the
// client's. A failure at any step leaves the client as it was.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>
#include <QVariantMap>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrCache.h"
#include "flickr/QVSflickrCachePaths.h"
#include "flickr/QVSflickrRecords.h"
#include "platform/defaults/user_defaults.h"
#include "platform/instance/address_dispatcher.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"
#include "platform/oauth/oauth_signer.h"
#include "platform/secrets/secret_store.h"
#include "platform/strings/localized_strings.h"

namespace {

// Guards only the browser opener below; the client's own state is guarded by mutex_.
QMutex openerMutex;

// A function-local static, so the default opener (the desktop's URL handler) exists from first use
// until setBrowserOpener replaces it.
std::function<void(const QUrl&)>& browserOpener() {
  static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return opener;
}

QVSflickrError signInFailed() {
  return QVSflickrError(platform::localizedString(QStringLiteral("qvsflickrSignInFailedTitle")),
                        platform::localizedString(QStringLiteral("qvsflickrSignInFailedInformativeText")));
}

QVSflickrError noCredentials() {
  return QVSflickrError(platform::localizedString(QStringLiteral("qvsflickrNoCredentialsTitle")),
                        platform::localizedString(QStringLiteral("qvsflickrNoCredentialsInformativeText")));
}

// A keyring code of 0 becomes -1, so the error keeps a nonzero code even when the keyring reported
// none.
QVSflickrError keyringFailed(const platform::Error& error) {
  return QVSflickrError(error.domain, error.code == 0 ? -1 : error.code,
                        platform::localizedString(QStringLiteral("qvsflickrKeyringErrorTitle")),
                        platform::localizedString(QStringLiteral("qvsflickrKeyringErrorInformativeText")));
}

// Any value other than 1 or 2 falls back to 0, so rights of 7 are asked for and stored as
// read-only.
quint64 effectiveRights(quint64 rights) { return rights == 1 || rights == 2 ? rights : 0; }

QString permsFor(quint64 rights) {
  switch (effectiveRights(rights)) {
    case 1: return QStringLiteral("write");
    case 2: return QStringLiteral("delete");
    default: return QStringLiteral("read");
  }
}

// One signed GET of a token step. Answers the token answer, or nothing with
// the error: the transport's, or "sign-in failed" for a status of 400 or more
// or a body without both token fields (the body is never logged: it holds a
// secret).
std::optional<platform::oauth::TokenAnswer> tokenRequest(const QVSflickrSettings& settings,
                                                         const platform::oauth::Credentials& credentials,
                                                         const QString& endpoint,
                                                         const platform::oauth::Parameters& extra,
                                                         QVSflickrError* error) {
  const platform::oauth::OAuthSigner signer(credentials, settings.signatureMethod);
  platform::oauth::Request toSign;
  toSign.url = QUrl(endpoint);
  toSign.extraOAuthParameters = extra;
  platform::oauth::SignedRequest signedRequest;
  platform::Error signError;
  if (!signer.sign(toSign, &signedRequest, &signError)) {
    QVS_LOG(QStringLiteral("cannot sign: %1").arg(signError.message));
    qvsflickrSetError(error, QVSflickrError::fromTransport(signError));
    return std::nullopt;
  }
  platform::net::Request request;
  request.url = toSign.url.toString(QUrl::FullyEncoded);
  request.headers.append(platform::net::Header{"Authorization", signedRequest.authorization});
  request.connectTimeoutSeconds = settings.tokenTimeoutSeconds;
  request.idleTimeoutSeconds = settings.tokenTimeoutSeconds;
  // Redirects are not followed, so the signed Authorization header is sent only to the endpoint
  // named.
  request.maxRedirects = 0;
  platform::Error netError;
  const auto response = platform::net::perform(request, &netError);
  if (!response) {
    QVS_LOG(QStringLiteral("%1: %2").arg(toSign.url.path(), netError.message));
    qvsflickrSetError(error, QVSflickrError::fromTransport(netError));
    return std::nullopt;
  }
  // Only statuses 200 to 399 go on to parsing. For example, a 401 or a 500 both end as "sign-in
  // failed", and the body is never logged.
  if (response->status >= 400 || response->status < 200) {
    QVS_LOG(QStringLiteral("%1 answered status %2").arg(toSign.url.path()).arg(response->status));
    qvsflickrSetError(error, signInFailed());
    return std::nullopt;
  }
  platform::oauth::TokenAnswer answer;
  platform::Error parseError;
  if (!platform::oauth::parseTokenAnswer(response->body, &answer, &parseError)) {
    QVS_LOG(QStringLiteral("%1: %2").arg(toSign.url.path(), parseError.message));
    qvsflickrSetError(error, signInFailed());
    return std::nullopt;
  }
  return answer;
}

}  // namespace

// Locked because authorizeWithRights copies the opener on the main thread. An empty function makes
// authorizeWithRights open nothing.
void QVSflickr::setBrowserOpener(std::function<void(const QUrl&)> opener) {
  QMutexLocker lock(&openerMutex);
  browserOpener() = std::move(opener);
}

// The ID is read from the record before locking and stored with it, so authorizedUserID_ always
// matches authorizedUser_. A null user clears both.
void QVSflickr::setAuthorizedUser(std::shared_ptr<QVSflickrUser> user) {
  const QString id = user ? user->userID() : QString();
  QMutexLocker lock(&mutex_);
  authorizedUser_ = std::move(user);
  authorizedUserID_ = id;
}

bool QVSflickr::isAwaitingAuthorization() const {
  QMutexLocker lock(&mutex_);
  return pending_.has_value();
}

// --- The two steps, synchronous -------------------------------------------------

std::optional<QUrl> QVSflickr::beginAuthorization(quint64 rights, QVSflickrError* error) {
  // Settings are copied once, so the request and the authorize page use the same endpoints and
  // credentials.
  const QVSflickrSettings s = settings();
  if (!s.hasCredentials()) {
    qvsflickrSetError(error, noCredentials());
    return std::nullopt;
  }
  // The first leg is signed with only the consumer key and secret, since there is no token yet.
  // The callback address travels as oauth_callback.
  const auto answer = tokenRequest(s, {s.apiKey, s.sharedSecret, {}, {}}, s.requestTokenEndpoint(),
                                   {{QStringLiteral("oauth_callback"), s.callbackAddress}}, error);
  if (!answer) return std::nullopt;

  PendingSignIn pending;
  pending.requestToken = {answer->token, answer->tokenSecret};
  // The effective rights are kept, so the exchange stores the same privileges the page asked for.
  pending.rights = effectiveRights(rights);
  {
    QMutexLocker lock(&mutex_);
    pending_ = pending;  // a later sign-in replaces a forgotten one
  }
  // Only the request token's key and the rights: its secret stays here.
  QUrl page(s.authorizeEndpoint());
  // The token is percent-encoded, and StrictMode keeps Qt from re-reading the escapes it contains.
  page.setQuery(QStringLiteral("oauth_token=%1&perms=%2")
                    .arg(QString::fromLatin1(platform::oauth::percentEncode(answer->token)), permsFor(rights)),
                QUrl::StrictMode);
  return page;
}

// Accepts an address only if its scheme matches the callback's (in any case), a sign-in is waiting
// and not already exchanging, and its oauth_token equals the waiting request token. On success it
// marks the sign-in as exchanging, so a second delivery of the same address is dropped, and copies
// the sign-in out for the exchange.
bool QVSflickr::takeCallback(const QUrl& address, PendingSignIn* pending, QString* verifier) {
  const QString expectedScheme = QUrl(settings().callbackAddress).scheme();
  if (address.scheme().compare(expectedScheme, Qt::CaseInsensitive) != 0) {
    QVS_LOG(QStringLiteral("not a sign-in answer: another scheme"));
    return false;
  }
  // The query by its fields; a fragment or extra fields change nothing.
  const auto fields = platform::oauth::parseFormEncoded(address.query(QUrl::FullyEncoded).toUtf8());
  const QString token = platform::oauth::parameterValue(fields, QStringLiteral("oauth_token"));
  QMutexLocker lock(&mutex_);
  // Reached by a second delivery of the same address while the first exchange is still running.
  if (!pending_ || pending_->exchanging) {
    QVS_LOG(QStringLiteral("a sign-in answer arrived while no sign-in waits; dropped"));
    return false;
  }
  if (token.isEmpty() || token != pending_->requestToken.key) {
    QVS_LOG(QStringLiteral("a sign-in answer for another request token; dropped"));
    return false;
  }
  *verifier = platform::oauth::parameterValue(fields, QStringLiteral("oauth_verifier"));
  pending_->exchanging = true;
  *pending = *pending_;
  // With no verifier there is nothing to exchange, so the waiting sign-in is dropped now.
  // finishAuthorization would otherwise clear it.
  if (verifier->isEmpty()) pending_.reset();  // the user's answer carried no verifier: this sign-in ends
  return true;
}

// The synchronous form of handleGetFlickrOAuthURL: the exchange runs on the caller's thread and
// errors come back directly.
bool QVSflickr::completeAuthorization(const QUrl& callback, QVSflickrError* error) {
  PendingSignIn pending;
  QString verifier;
  if (!takeCallback(callback, &pending, &verifier)) {
    qvsflickrSetError(error, signInFailed());
    return false;
  }
  // takeCallback has already ended this sign-in; only the error is left to report.
  if (verifier.isEmpty()) {
    qvsflickrSetError(error, signInFailed());
    return false;
  }
  return finishAuthorization(pending, verifier, error);
}

namespace {

// The profile fields of flickr.people.getInfo's person into the record.
void applyPersonInfo(QVSflickrUser& user, const QVSflickrJSON& person) {
  using qvsflickr::json::contentOfKey;
  if (person.contains("ispro")) user.setIsPro(qvsflickr::json::boolValue(person["ispro"]));
  if (const auto v = contentOfKey(person, "realname")) user.setFullname(*v);
  if (const auto v = contentOfKey(person, "username")) user.setUsername(*v);
  if (const auto v = contentOfKey(person, "location")) user.setLocation(*v);
  // Addresses from an answer are kept only when they are http or https.
  if (const auto v = contentOfKey(person, "photosurl"); v && platform::net::isWebAddress(*v))
    user.setPhotosURL(QUrl(*v));
  if (const auto v = contentOfKey(person, "profileurl"); v && platform::net::isWebAddress(*v))
    user.setProfileURL(QUrl(*v));
  if (person.contains("photos") && person["photos"].is_object()) {
    const qint64 count = qvsflickr::json::integerValue(person["photos"], "count", -1);
    if (count >= 0) user.setAmountOfItems(quint64(count));
  }
}

}  // namespace

// The second leg is signed with the request token's key and secret plus the verifier. The waiting
// sign-in is cleared whether or not the exchange works, but only if it still holds this request
// token, so a newer beginAuthorization started meanwhile is kept.
bool QVSflickr::finishAuthorization(const PendingSignIn& pending, const QString& verifier, QVSflickrError* error) {
  const QVSflickrSettings s = settings();
  const auto answer = tokenRequest(
      s, {s.apiKey, s.sharedSecret, pending.requestToken.key, pending.requestToken.secret},
      s.accessTokenEndpoint(), {{QStringLiteral("oauth_verifier"), verifier}}, error);
  {
    QMutexLocker lock(&mutex_);
    if (pending_ && pending_->requestToken.key == pending.requestToken.key) pending_.reset();
  }
  if (!answer) return false;

  using platform::oauth::parameterValue;
  const QString userID = parameterValue(answer->fields, QStringLiteral("user_nsid"));
  // The same test setAuthorization applies, so no account is signed in that could not have a cache
  // folder.
  if (userID.isEmpty() || qvsflickr::cacheFolderForAccount(cachesRoot_, userID).isEmpty()) {
    QVS_LOG(QStringLiteral("the access token answer names no usable account"));
    qvsflickrSetError(error, signInFailed());
    return false;
  }
  const QVSflickrToken token{answer->token, answer->tokenSecret};
  auto user = std::make_shared<QVSflickrUser>();
  user->setUserID(userID);
  user->setUsername(parameterValue(answer->fields, QStringLiteral("username")));
  user->setFullname(parameterValue(answer->fields, QStringLiteral("fullname")));

  // The account's details, read with the new state built aside.
  QVSflickrSession aside = snapshot();
  aside.authToken = token;
  aside.authorizedUser = user;
  aside.userID = userID;
  aside.privileges = pending.rights;
  aside.cacheFolder = qvsflickr::cacheFolderForAccount(cachesRoot_, userID);
  const QVSflickrAnswer info = _infoForUser(aside, user);
  // A failed getInfo is not fatal; the record keeps the fields from the token answer.
  if (!_responseContainsError(info, nullptr)) {
    if (const QVSflickrJSON* person = qvsflickr::json::nonStatContent(*info.json); person && person->is_object())
      applyPersonInfo(*user, *person);
  } else {
    QVS_LOG(QStringLiteral("the account's details could not be read; the sign-in keeps the token's fields"));
  }

  // Stored before the live state changes, so a keyring or archive failure leaves the client signed
  // in as it was.
  if (!storeAuthorization(user, token, pending.rights, error)) return false;
  {
    QMutexLocker lock(&mutex_);
    authToken_ = token;
    authorizedUser_ = user;
    authorizedUserID_ = userID;
    privileges_ = pending.rights;
  }
  // Answers fetched while signed out are no longer wanted.
  QDir(cachesRoot_ + QStringLiteral("/notAuth")).removeRecursively();
  return true;
}

// --- The two steps, from the application ----------------------------------------

void QVSflickr::installCallbackHandler() {
  auto& dispatcher = platform::instance::AddressDispatcher::shared();
  int old = 0;
  {
    QMutexLocker lock(&mutex_);
    old = callbackHandlerID_;
  }
  if (old != 0) dispatcher.removeHandler(old);
  // On top again: another sign-in (of another service) may have installed its own since.
  const int id = dispatcher.installHandler(mainThreadContext_.get(),
                                           [this](const QUrl& address) { handleGetFlickrOAuthURL(address); });
  QMutexLocker lock(&mutex_);
  callbackHandlerID_ = id;
}

// Queued onto the main thread. The error is copied into the lambda, so the pointer handed to the
// delegate stays valid for the call. A delegate that is not a QVSflickrAuthorizationDelegate is
// told nothing.
void QVSflickr::tellDelegate(bool didAuthorize, std::optional<QVSflickrError> error) {
  QMetaObject::invokeMethod(
      mainThreadContext_.get(),
      [this, didAuthorize, error] {
        auto* delegate = dynamic_cast<QVSflickrAuthorizationDelegate*>(this->delegate());
        if (delegate) delegate->flickrDidAuthorize(this, didAuthorize, error ? &*error : nullptr);
      },
      Qt::QueuedConnection);
}

// The handler is installed on the caller's thread, the request token is fetched in the background,
// and the browser is opened on the main thread. A failure tells the delegate false, with an error
// only when one was set.
void QVSflickr::authorizeWithRights(quint64 rights) {
  installCallbackHandler();
  scheduleBackground(0, [this, rights] {
    QVSflickrError error;
    const auto page = beginAuthorization(rights, &error);
    if (!page) {
      tellDelegate(false, error.isSet() ? std::optional<QVSflickrError>(error) : std::nullopt);
      return;
    }
    const QUrl address = *page;
    QMetaObject::invokeMethod(
        mainThreadContext_.get(),
        [address] {
          // The opener is copied under the lock and called outside it, so an opener that calls
          // setBrowserOpener does not deadlock.
          std::function<void(const QUrl&)> opener;
          {
            QMutexLocker lock(&openerMutex);
            opener = browserOpener();
          }
          if (opener) opener(address);
        },
        Qt::QueuedConnection);
  });
}

// Answers false only when takeCallback drops the address. True means the address belonged to this
// sign-in, even when it ends for lack of a verifier.
bool QVSflickr::handleGetFlickrOAuthURL(const QUrl& address) {
  PendingSignIn pending;
  QString verifier;
  if (!takeCallback(address, &pending, &verifier)) return false;
  if (verifier.isEmpty()) {
    QVS_LOG(QStringLiteral("the sign-in answer carries no verifier"));
    tellDelegate(false, std::nullopt);
    return true;
  }
  scheduleBackground(0, [this, pending, verifier] {
    QVSflickrError error;
    const bool ok = finishAuthorization(pending, verifier, &error);
    // An error goes to the delegate only on failure, and only when one was set.
    tellDelegate(ok, ok || !error.isSet() ? std::nullopt : std::optional<QVSflickrError>(error));
  });
  return true;
}

// --- Stored accounts ------------------------------------------------------------

bool QVSflickr::storeAuthorization(const std::shared_ptr<QVSflickrUser>& user, const QVSflickrToken& token,
                                   quint64 privileges, QVSflickrError* error) {
  const QString userID = user ? user->userID() : QString();
  if (userID.isEmpty() || token.isEmpty()) return false;
  platform::Error archiveError;
  const QByteArray archive = user->archivedData(&archiveError);
  if (archive.isEmpty()) {
    QVS_LOG(QStringLiteral("the account cannot be archived: %1").arg(archiveError.message));
    qvsflickrSetError(error, QVSflickrError::unknownError());
    return false;
  }
  // The secret first: without a keyring there is no sign-in to keep.
  platform::Error keyringError;
  // The keyring label uses the username, or the ID when the username is empty.
  const QString label = QStringLiteral("Flickr sign-in of %1").arg(user->username().isEmpty() ? userID : user->username());
  if (!secrets_->store(kSecretService, userID, label, token.secret, &keyringError)) {
    QVS_LOG(QStringLiteral("the keyring refused the token: %1").arg(keyringError.message));
    qvsflickrSetError(error, keyringFailed(keyringError));
    return false;
  }
  auto& defaults = platform::UserDefaults::standard();
  QVariantMap stored = defaults.value(kAuthorizationsKey).toMap();
  stored.insert(userID, QVariantMap{{QStringLiteral("key"), token.key},
                                    {QStringLiteral("user"), archive},
                                    {QStringLiteral("privileges"), qulonglong(privileges)}});
  defaults.setValue(kAuthorizationsKey, stored);
  defaults.sync();
  return true;
}

// Answers false without an error when nothing is signed in.
bool QVSflickr::_saveCurrentAuthorization(QVSflickrError* error) {
  const QVSflickrSession s = snapshot();
  if (!s.authToken || s.authToken->isEmpty() || !s.authorizedUser) return false;
  return storeAuthorization(s.authorizedUser, *s.authToken, s.privileges, error);
}

// One entry per ID in the settings. The record is left unset when its archive is empty, unreadable
// or filed under another ID. Privileges are left unset when not numeric, and the secret when the
// keyring lookup fails. Incomplete entries are still returned; setAuthorization checks isComplete.
QMap<QString, QVSflickrAuthorization> QVSflickr::authorizedUsers() const {
  QMap<QString, QVSflickrAuthorization> out;
  const QVariantMap stored = platform::UserDefaults::standard().value(kAuthorizationsKey).toMap();
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    const QVariantMap entry = it.value().toMap();
    QVSflickrAuthorization a;
    a.key = entry.value(QStringLiteral("key")).toString();
    const QByteArray archive = entry.value(QStringLiteral("user")).toByteArray();
    if (!archive.isEmpty()) a.user = QVSflickrUser::userWithArchivedData(archive);
    if (a.user && a.user->userID() != it.key()) a.user.reset();  // an entry filed under another ID
    bool ok = false;
    const qulonglong privileges = entry.value(QStringLiteral("privileges")).toULongLong(&ok);
    if (ok) a.privileges = privileges;
    // Only the keyring holds secrets: a "secret" in the settings is never read.
    QString secret;
    platform::Error keyringError;
    if (secrets_->lookup(kSecretService, it.key(), &secret, &keyringError)) a.secret = secret;
    out.insert(it.key(), a);
  }
  return out;
}

// Only sets the live state; nothing is stored or checked against the keyring, and a waiting
// sign-in is left as it is.
bool QVSflickr::setAuthorization(const QVSflickrAuthorization& authorization) {
  if (!authorization.isComplete()) return false;
  const QString userID = authorization.user->userID();
  if (userID.isEmpty() || qvsflickr::cacheFolderForAccount(cachesRoot_, userID).isEmpty()) return false;
  QMutexLocker lock(&mutex_);
  authToken_ = QVSflickrToken{authorization.key, authorization.secret};
  authorizedUser_ = authorization.user;
  authorizedUserID_ = userID;
  privileges_ = *authorization.privileges;
  return true;
}

// Removes the keyring items of every ID in the settings and of every account the keyring lists, so
// a secret whose settings entry is gone is removed too. Only the first keyring error is reported;
// settings, caches and live state are cleared either way.
bool QVSflickr::signOut(QVSflickrError* error) {
  auto& defaults = platform::UserDefaults::standard();
  QStringList accounts = defaults.value(kAuthorizationsKey).toMap().keys();
  platform::Error listError;
  for (const QString& account : secrets_->accounts(kSecretService, &listError))
    if (!accounts.contains(account)) accounts << account;
  bool ok = true;
  for (const QString& account : accounts) {
    platform::Error removeError;
    if (!secrets_->remove(kSecretService, account, &removeError)) {
      QVS_LOG(QStringLiteral("cannot remove the keyring item of %1: %2").arg(account, removeError.message));
      if (ok) qvsflickrSetError(error, keyringFailed(removeError));
      ok = false;
    }
  }
  defaults.removeValue(kAuthorizationsKey);
  defaults.sync();
  emptyCachesDirectory();
  QMutexLocker lock(&mutex_);
  authorizedUser_.reset();
  authorizedUserID_.clear();
  authToken_.reset();
  pending_.reset();
  privileges_ = QVSflickrPrivilegesNotAuthorized;
  return ok;
}
