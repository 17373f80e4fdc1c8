#pragma once
// The application's Flickr client: one shared object that holds the
// application credentials (settings), the signed-in account and its token,
// sends every REST call through one synchronous request primitive, and
// classifies every answer through one answer check and one error table.
//
// Threads: every operation is synchronous and runs on the caller's thread;
// the UI thread never calls one (it would wait on the network). The fields
// below are guarded by one lock; an operation takes one snapshot of them
// (QVSflickrSession) when it starts and uses that snapshot throughout, so a
// sign-in running beside it never mixes an old token with a new account.
//
// Operations on the service (photo sets, photos, groups, ...) are free
// functions taking the client, written with the shapes of
// flickr/QVSflickrOperationShapes.h over the primitives declared here.
// Sign-in and the stored accounts: flickr/QVSflickrAuthorization.h. The answer
// cache and its page upkeep: flickr/QVSflickrCache.h.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "flickr/QVSflickrError.h"
#include "flickr/QVSflickrJSON.h"
#include "flickr/QVSflickrSettings.h"
#include "platform/core/error.h"
#include "platform/net/http_client.h"

class QObject;
class QThreadPool;
class QVSflickr;
// flickr/QVSflickrRecords.h
class QVSflickrUser;
class QVSflickrPhotoSet;
class QVSflickrReturnObjectsContainer;

namespace platform::secrets {
class SecretStore;
}

// A request's parameters, sent in this order after method, format and
// nojsoncallback.
using QVSflickrParameters = QList<QPair<QString, QString>>;

// An OAuth token: key and secret.
struct QVSflickrToken {
  QString key;
  QString secret;
  bool isEmpty() const { return key.isEmpty(); }
};

// The rights of the signed-in account (the client's `privileges`).
enum QVSflickrPrivileges : quint64 {
  QVSflickrPrivilegesRead = 0,
  QVSflickrPrivilegesWrite = 1,
  QVSflickrPrivilegesDelete = 2,
  QVSflickrPrivilegesNotAuthorized = 3,  // the value after creation
};

// What the request primitive got back: a parsed JSON body; an error when
// the request failed before any answer (transport failure, time-out, a
// request that could not be signed, no API key set); or nothing (a body that
// is no JSON, e.g. an HTML error page).
struct QVSflickrAnswer {
  std::optional<QVSflickrJSON> json;
  std::optional<QVSflickrError> error;
  long httpStatus = 0;  // 0 when nothing answered

  bool isNil() const { return !json && !error; }
};

// One consistent view of the client's changing state, taken under its lock.
struct QVSflickrSession {
  QVSflickrSettings settings;
  std::optional<QVSflickrToken> authToken;  // nothing while signed out
  std::shared_ptr<QVSflickrUser> authorizedUser;
  QString userID;  // authorizedUser's ID at the moment of the snapshot
  quint64 privileges = QVSflickrPrivilegesNotAuthorized;
  QString cachesRoot;   // the cache root (qvsflickr::cachesDirectory() by default)
  QString cacheFolder;  // the cache folder of the moment: root/<userID> or root/notAuth

  // Signed in: an access token and an authorized account.
  bool isSignedIn() const { return authToken && !authToken->isEmpty() && authorizedUser && !userID.isEmpty(); }
  // Signed in with at least these rights (3, "not yet authorized", has none).
  bool hasRights(quint64 needed) const {
    return isSignedIn() && privileges != QVSflickrPrivilegesNotAuthorized && privileges >= needed;
  }
};

// One row of the error table: a message of the service (searched for in a
// failed answer's "message", case-insensitive, first row first) and the
// string-table key of its description. The message is the title's key.
struct QVSflickrErrorRow {
  const char* message;
  const char* descriptionKey;
};

// The sign-in's result, sent on the main thread once per sign-in that
// reaches an end: true with no error after success; false with the error
// (or none) after a failure. A delegate object (see QVSflickr::setDelegate)
// implements it by deriving from it.
class QVSflickrAuthorizationDelegate {
 public:
  virtual ~QVSflickrAuthorizationDelegate() = default;
  virtual void flickrDidAuthorize(QVSflickr* flickr, bool didAuthorize, const QVSflickrError* error) = 0;
};

// One stored account as authorizedUsers() hands it out and setAuthorization()
// takes it: the account record, the access token's key and secret (the
// secret from the keyring), and the account's privileges.
struct QVSflickrAuthorization {
  std::shared_ptr<QVSflickrUser> user;
  QString key;
  QString secret;
  std::optional<quint64> privileges;

  // All four parts present: only then does setAuthorization() take it.
  bool isComplete() const { return user && !key.isEmpty() && !secret.isEmpty() && privileges.has_value(); }
};

class QVSflickr {
 public:
  // The process-wide client, made on first use from the user defaults'
  // settings, the desktop keyring and qvsflickr::cachesDirectory().
  // Thread-safe.
  static QVSflickr& sharedFlickr();

  // A client of its own (tests, the command-line tool). `secrets` null: the
  // desktop keyring. `cachesRoot` empty: qvsflickr::cachesDirectory().
  explicit QVSflickr(QVSflickrSettings settings,
                     std::shared_ptr<platform::secrets::SecretStore> secrets = nullptr,
                     QString cachesRoot = QString());
  // Cancels the client's running upload (no callback follows) and waits for
  // scheduled background work (preloads, a sign-in step) to end.
  ~QVSflickr();
  QVSflickr(const QVSflickr&) = delete;
  QVSflickr& operator=(const QVSflickr&) = delete;

  // --- State (each call takes the lock) ---------------------------------
  QVSflickrSession snapshot() const;

  QVSflickrSettings settings() const;
  void setSettings(const QVSflickrSettings& settings);

  bool shouldPreload() const { return shouldPreload_.load(); }
  void setShouldPreload(bool on) { shouldPreload_.store(on); }

  // The delegate: any QObject implementing QVSflickrAuthorizationDelegate
  // (flickr/QVSflickrAuthorization.h) and/or the upload delegate; which
  // ones it implements is found with dynamic_cast. Held weakly (a deleted
  // delegate is never called). Called on the main thread only.
  QObject* delegate() const;
  void setDelegate(QObject* delegate);

  std::shared_ptr<QVSflickrUser> authorizedUser() const;
  // Null signs the account out in memory; the access token stays.
  void setAuthorizedUser(std::shared_ptr<QVSflickrUser> user);
  quint64 privileges() const;
  void setPrivileges(quint64 privileges);
  std::optional<QVSflickrToken> _authToken() const;
  void set_authToken(std::optional<QVSflickrToken> token);
  // The request token of the sign-in that waits; nothing otherwise.
  std::optional<QVSflickrToken> _requestToken() const;

  // The secret store of the stored accounts' token secrets.
  platform::secrets::SecretStore& secretStore() const { return *secrets_; }
  QString cachesRoot() const { return cachesRoot_; }
  // A number no other client of this process has or had: names the
  // client's running upload (an address may be reused by a later client).
  quint64 serial() const { return serial_; }

  // How requests travel: platform::net::perform by default. Tests and the
  // answer parsers' fuzz target hand in their own. Set before the client is
  // used; not changed while requests run.
  using Transport = std::function<std::optional<platform::net::Response>(const platform::net::Request&,
                                                                          platform::Error*)>;
  void setTransport(Transport transport) { transport_ = std::move(transport); }

  // --- Request and check -------------------------------------------------
  // One signed REST call to settings.restEndpoint(): query "method",
  // "format"="json", "nojsoncallback"="1", then `parameters` in order; the
  // OAuth parameters travel in the Authorization header, signed with the
  // session's consumer and token (none while signed out). The HTTP status is
  // not judged here: a failed call of the service answers JSON with "stat"
  // "fail". An empty method sends nothing and answers nil. Reads use GET;
  // writes may pass "POST" (parameters then go in a form-encoded body).
  QVSflickrAnswer _executeMethod(const QVSflickrSession& session, const QString& method,
                                 const QVSflickrParameters& parameters,
                                 const QByteArray& httpMethod = "GET") const;
  // The same with a fresh snapshot.
  QVSflickrAnswer _executeMethod(const QString& method, const QVSflickrParameters& parameters) const;

  // True when the answer is a failure. `errorDict` (may be null) receives
  // the error when one is known: the transport error; the unknown error for
  // an object without "stat"; for a "stat" containing "fail", the error
  // table's first row whose message occurs in the answer's "message" (title
  // and description from the string table); for a body that is no JSON, the
  // busy or failed service's error when the HTTP status names one
  // (QVSflickrError::fromHttpStatus). A failure nothing names leaves it
  // empty. With errorDict null no error is built.
  static bool _responseContainsError(const QVSflickrAnswer& answer,
                                     std::optional<QVSflickrError>* errorDict);
  // The error every operation reports for a failed answer: the transport
  // error, else the table's error, else the unknown error.
  static QVSflickrError errorForFailedAnswer(const QVSflickrAnswer& answer);

  // The error table, in search order.
  static const std::vector<QVSflickrErrorRow>& errorTable();

  // The shared errors (QVSflickrError::unknownError() and its kin).
  static const QVSflickrError& _unknownError() { return QVSflickrError::unknownError(); }
  static const QVSflickrError& _notAuthorizedError() { return QVSflickrError::notAuthorizedError(); }
  static const QVSflickrError& _insufficientPermissionsError() {
    return QVSflickrError::insufficientPermissionsError();
  }

  // The "extras" of every photo-list request.
  static const QString& photoListExtras();

  // --- Small helpers -----------------------------------------------------
  // MD5 of the lower-cased text's UTF-8 bytes, 32 lower-case hex digits;
  // empty for an empty text. Names the cache files of queries.
  static QString _md5OfString(const QString& text);
  // Percent escapes and XML character entities undone (entities twice, so a
  // doubly escaped ampersand becomes "&"); nothing for an empty text.
  static std::optional<QString> _unescapedString(const QString& text);

  // --- Sign-in and stored accounts (QVSflickrAuthorization.cpp) --------
  // The stored accounts live in the user default "qvsflickrAuthorizations"
  // (user ID -> {"key", "user" archive, "privileges"}); each token secret is
  // a keyring item of service kSecretService, account = the user ID. A
  // secret is never written to the settings, a log or an address, and a
  // "secret" value in the settings is never read.
  static const QString kAuthorizationsKey;  // "qvsflickrAuthorizations"
  static const QString kSecretService;      // "qvsflickr-oauth"

  // Starts a sign-in (main thread): rights 0 read, 1 write, 2 delete, 3
  // counts as read. Installs the callback handler on the application's
  // address dispatcher, fetches a request token on a worker and opens the
  // authorization page with the browser opener. The result comes through
  // the delegate. Nothing of the current state changes until the sign-in
  // succeeds.
  void authorizeWithRights(quint64 rights);
  // The callback handler (main thread): an address of the callback scheme.
  // Taken only while a sign-in started with authorizeWithRights waits and
  // only when its oauth_token is that sign-in's request token; anything
  // else is logged and dropped (no request, no delegate call). A taken
  // address finishes the sign-in on a worker. True when taken.
  bool handleGetFlickrOAuthURL(const QUrl& address);

  // The same two steps, synchronous (a worker thread, the command-line tool,
  // tests). beginAuthorization answers the authorization page's address and
  // leaves the sign-in waiting; completeAuthorization checks the callback as
  // above, exchanges the verifier, reads the account's details, stores the
  // account (the secret in the keyring: no keyring, no sign-in) and only
  // then makes it the current one.
  std::optional<QUrl> beginAuthorization(quint64 rights, QVSflickrError* error);
  bool completeAuthorization(const QUrl& callback, QVSflickrError* error);
  // True while a sign-in waits for its callback.
  bool isAwaitingAuthorization() const;

  // Where the authorization page is opened: QDesktopServices::openUrl by
  // default. Replaceable for tests and the command-line tool.
  static void setBrowserOpener(std::function<void(const QUrl&)> opener);

  // Stores the current account (token and account present): the secret in
  // the keyring, the rest in the settings. False (with the error) when the
  // keyring refused.
  bool _saveCurrentAuthorization(QVSflickrError* error = nullptr);
  // The stored accounts by user ID. An entry whose parts cannot all be read
  // comes back incomplete.
  QMap<QString, QVSflickrAuthorization> authorizedUsers() const;
  // Makes a complete stored account the current one, without a request.
  bool setAuthorization(const QVSflickrAuthorization& authorization);
  // Signs out: removes every stored account and its keyring item, empties
  // the cache, and clears the account, the access token, a waiting sign-in
  // and the privileges. False (with the error) when a keyring item could
  // not be removed; the rest is done all the same.
  bool signOut(QVSflickrError* error = nullptr);

  // --- Cache (QVSflickrCache.h has the rest) -------------------------------
  // Deletes the cache root with everything in it and makes it again, empty.
  void emptyCachesDirectory() const;

  // --- Photo sets and account information ---------------------------------
  // The user's photo sets (null user: the signed-in account), page 1 of 1,
  // cached as "photosetsOfUser<ID>.xml" for 7 days (own) or 3.5 days.
  std::shared_ptr<QVSflickrReturnObjectsContainer> photoSetsOfUser(const std::shared_ptr<QVSflickrUser>& user,
                                                                   QVSflickrError* error);
  // One 100-photo page of a set (0 counts as 1), through the paged read:
  // "photosOfPhotoset<ID>--<page>.xml", 14 days (own set) or 1 day.
  std::shared_ptr<QVSflickrReturnObjectsContainer> photosOfPhotoset(const std::shared_ptr<QVSflickrPhotoSet>& set,
                                                                    quint64 page, QVSflickrError* error);
  // The raw answer of flickr.people.getInfo for the user; never cached.
  QVSflickrAnswer _infoForUser(const QVSflickrSession& session, const std::shared_ptr<QVSflickrUser>& user) const;
  // Reads the profile (cached "userInfo<ID>.xml", 3 days) into the record
  // (null: the signed-in account's).
  bool retrieveAndSetInfoForUser(const std::shared_ptr<QVSflickrUser>& user, QVSflickrError* error);

  // --- Background work ---------------------------------------------------
  // Runs `task` on the client's low-priority pool after `delayMs`. The
  // client waits for it when it goes away. Used by the paged read's preload.
  void scheduleBackground(int delayMs, std::function<void()> task);
  // Blocks until every scheduled task has run (tests, the command-line tool).
  void waitForBackgroundWork();
  // The preload's delay (500 ms); tests shorten it.
  int preloadDelayMs() const { return preloadDelayMs_.load(); }
  void setPreloadDelayMs(int ms) { preloadDelayMs_.store(ms); }

 private:
  struct PendingSignIn {
    QVSflickrToken requestToken;
    quint64 rights = 0;
    bool exchanging = false;  // a callback was taken; a second one is refused
  };
  QString cacheFolderLocked() const;
  // Checks a callback address against the sign-in that waits. False for an
  // address to drop; true with *verifier (empty: the sign-in ends failed)
  // and the waiting sign-in marked as exchanging.
  bool takeCallback(const QUrl& address, PendingSignIn* pending, QString* verifier);
  bool finishAuthorization(const PendingSignIn& pending, const QString& verifier, QVSflickrError* error);
  bool storeAuthorization(const std::shared_ptr<QVSflickrUser>& user, const QVSflickrToken& token,
                          quint64 privileges, QVSflickrError* error);
  void installCallbackHandler();
  void tellDelegate(bool didAuthorize, std::optional<QVSflickrError> error);
  void applySettingsToRecords(const QVSflickrSettings& settings) const;

  mutable QMutex mutex_;  // guards every field below up to the marker
  QVSflickrSettings settings_;
  QPointer<QObject> delegate_;
  std::optional<QVSflickrToken> authToken_;
  std::shared_ptr<QVSflickrUser> authorizedUser_;
  QString authorizedUserID_;
  quint64 privileges_ = QVSflickrPrivilegesNotAuthorized;
  std::optional<PendingSignIn> pending_;
  int callbackHandlerID_ = 0;  // on the address dispatcher; 0 when none
  // --- not guarded: fixed after construction or atomic ---
  // Lives on the main thread: results handed to the main thread run in its
  // context, so they are dropped once the client is gone.
  std::shared_ptr<platform::secrets::SecretStore> secrets_;
  QString cachesRoot_;
  const quint64 serial_;
  Transport transport_;
  std::unique_ptr<QObject> mainThreadContext_;
  std::atomic<bool> shouldPreload_{false};
  std::atomic<int> preloadDelayMs_{500};
  std::unique_ptr<QThreadPool> pool_;
};
