#pragma once
// The application's client of an Instagram-compatible photo service: sign-in
// by the OAuth 2 implicit flow in the user's browser, the recent-media feed
// downloaded page by page into a cache folder that stays fresh for 24 hours,
// the cached pages turned into tag groups of QVSInstagramItem, and sign-out.
//
// Every address of the service is a setting (user defaults, see the keys
// below); with any of them empty the client is "not configured" and starts
// nothing. The access token lives in the desktop keyring only: never in the
// settings, a log line, a cache file or a logged address.
//
// Threads: the object belongs to the main thread, and every delegate message
// arrives there. Network, disk and keyring work runs on the client's own
// worker (one job at a time, in order). The destructor cancels the running
// transfer and waits for the worker.
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

#include "import/QVSInstagramItem.h"

class QThreadPool;
class QVSInstagram;

namespace platform::secrets {
class SecretStore;
}

// Group key -> the group's items in feed order. Keys: the localized
// "AllInstagramPhotos" text (every item), the localized "Untagged" text (items
// without tags) and "#tag" (tag in lower case) for every tag.
using QVSInstagramTagGroups = QMap<QString, QList<QVSInstagramItemRef>>;

// What the client reports. Every message is optional (respondsTo...), and
// all arrive on the main thread.
class QVSInstagramDelegate {
 public:
  enum class Message { DidLoadFeedWithTags, StartedLoadingFeed, EncounteredError };
  virtual ~QVSInstagramDelegate() = default;
  virtual bool respondsToInstagramMessage(Message message) const = 0;
  // The feed is ready; empty groups mean the account has no media.
  virtual void instagramDidLoadFeedWithTags(QVSInstagram* client, const QVSInstagramTagGroups& tags) {}
  // A sign-in succeeded and the download starts.
  virtual void instagramStartedLoadingFeed(QVSInstagram* client) {}
  // Sign-in or download failed; the cache is already gone. The reason is for
  // the log; what happened, for the user, is the client's lastFailure().
  virtual void instagramEncounteredError(QVSInstagram* client, const QString& reason) {}
};

class QVSInstagram : public QObject {
  Q_OBJECT

 public:
  // The settings naming the service. Each holds a whole address (scheme,
  // host and port; no trailing path for the two hosts), e.g.
  // "https://api.example.org".
  static inline const QString kAPIBaseURLKey = QStringLiteral("QVSInstagramAPIBaseURL");
  static inline const QString kWebBaseURLKey = QStringLiteral("QVSInstagramWebBaseURL");
  static inline const QString kClientIDKey = QStringLiteral("QVSInstagramClientID");
  static inline const QString kRedirectURLKey = QStringLiteral("QVSInstagramRedirectURL");
  // Where an earlier version kept the token; read once, moved into the
  // keyring and removed.
  static inline const QString kLegacyTokenKey = QStringLiteral("qvsinstagramAccessToken");
  // The keyring item of the token.
  static inline const QString kSecretService = QStringLiteral("vimmerly-instagram");
  static inline const QString kSecretAccount = QStringLiteral("access_token");

  static constexpr qint64 kCacheLifetimeSeconds = 86400;
  static constexpr int kRefetchDelayMs = 1500;
  static constexpr int kMaximumPages = 1000;

  // The client identifier and the redirect page come from the caller (the
  // source view reads them from the settings); the hosts from the settings.
  QVSInstagram(const QString& clientID, QVSInstagramDelegate* delegate, const QString& callbackURLString,
               QObject* parent = nullptr);
  ~QVSInstagram() override;

  static QString clientIDSetting();
  static QString redirectURLSetting();
  // True when the hosts, the client identifier and the redirect page are all
  // set to usable values.
  bool isConfigured() const;

  void setDelegate(QVSInstagramDelegate* delegate) { delegate_ = delegate; }
  QVSInstagramDelegate* delegate() const { return delegate_; }

  // Reads the stored token into memory (in the background); done runs on the
  // main thread afterwards.
  void readStoredToken(std::function<void()> done);

  // Starts the sign-in: opens the service's sign-in page in the browser and
  // waits for the redirect (through the application's address dispatcher).
  void _authorize();
  bool isSignInPending() const { return signInPending_; }
  // The redirect's answer. A token is taken only while a sign-in started by
  // _authorize() waits, and only from the "access_token" field of the
  // address's fragment. Answers whether the address was taken.
  bool handleGetInstagramOAuthURL(const QUrl& address);

  // Parses the cache when it is fresh, else downloads the feed anew.
  void _loadFeedAnimated(bool animated = true);
  // Deletes the whole cache folder, previews included. The feed delivered
  // before is dropped at once: its previews still on their way are
  // abandoned and never written.
  void _clearCache();
  // Signs out: clears the cache (as above), removes the stored token, opens
  // the service's sign-out page. The token in memory is left to the caller.
  void _changeAccount();

  // What the last failure reported to the delegate was.
  enum class Failure {
    None,
    NotConfigured,   // no compatible service is set
    SignInRefused,   // the sign-in answer carried no token (refused in the browser)
    NotReached,      // no answer: no connection, no server, a time-out
    TokenRefused,    // the service no longer accepts the stored sign-in
    ServiceFailed,   // the service answered an error of its own (HTTP status 400 or more)
    Unreadable,      // the answer is no feed: malformed, nested too deep, endless, leading elsewhere
    CacheFailed,     // the cache folder could not be written or read back
  };
  Failure lastFailure() const { return lastFailure_; }

  QString _access_token() const { return accessToken_; }
  void set_access_token(const QString& token) { accessToken_ = token; }

  // One answer of the feed, read: the page to cache (the answer without its
  // "pagination", which holds the token) and the next page's address, or
  // why it is no page (failure set, reason for the log). The answer is read
  // through the bounded parse of everything from outside. Pure; any thread.
  struct FeedPage {
    Failure failure = Failure::None;
    QString reason;
    nlohmann::ordered_json page;
    QString nextURL;
    bool isEmpty = false;  // "data" holds nothing
  };
  static FeedPage readFeedAnswer(int status, const QByteArray& body);
  // The tag groups of the cached pages feed1, feed2, ... (photos without an
  // address of their image are left out); their items belong to feed when
  // given. False with a reason when a page cannot be read. Blocks on the disk.
  static bool tagGroupsFromCache(QVSInstagramTagGroups* groups, QString* reason,
                                 const QVSInstagramFeedRef& feed = nullptr);

  // The cache folder ("QVSInstagram" in the application's data folder) and
  // its "Images" subfolder.
  static QString cacheDirectory();
  static QString imagesDirectory();
  static QString feedPagePath(int page);  // "feed1", "feed2", ...
  static void setCacheDirectoryForTesting(const QString& path);

  // The keyring (default: the desktop keyring). Not owned; tests install a
  // store of their own and put null back.
  static void setSecretStore(platform::secrets::SecretStore* store);
  static platform::secrets::SecretStore* secretStore();

  // Opens an address in the user's browser; tests replace it. Answers
  // whether a browser took it.
  using BrowserOpener = std::function<bool(const QUrl& address)>;
  static void setBrowserOpener(BrowserOpener opener);
  static bool openInBrowser(const QUrl& address);

  // The addresses, built from the settings.
  QUrl signInPageURL() const;
  QUrl firstFeedPageURL() const;
  QUrl signOutPageURL() const;
  // Whether next_url may be followed: an http(s) address on the API host.
  bool isOnAPIHost(const QUrl& address) const;

 private:
  struct FeedResult;
  void runJob(std::function<void()> job);
  void fetchFeed(quint64 generation);
  void deliverFeed(quint64 generation, const FeedResult& result);
  void dropFeed();
  void reportError(Failure failure, const QString& reason);
  void storeToken(const QString& token);

  QString clientID_;
  QString callbackURLString_;
  QString apiBaseURL_;
  QString webBaseURL_;
  QString accessToken_;
  QVSInstagramDelegate* delegate_ = nullptr;
  bool signInPending_ = false;
  Failure lastFailure_ = Failure::None;
  int dispatcherHandler_ = -1;
  // Bumped by every clear and sign-out: results of older jobs are dropped.
  quint64 generation_ = 0;
  // The feed last delivered, whose items' previews may still be on their
  // way; dropped with the cache, on a failure, a newer feed and the client's
  // end.
  QVSInstagramFeedRef feed_;
  std::atomic<bool> cancelled_{false};
  std::unique_ptr<QThreadPool> worker_;
};
