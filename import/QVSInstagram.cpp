#include "import/QVSInstagram.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/defaults/own_file.h"
#include "platform/defaults/user_defaults.h"
#include "platform/instance/address_dispatcher.h"
#include "platform/json/bounded_json.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"
#include "platform/secrets/secret_store.h"
#include "platform/strings/localized_strings.h"

namespace {

using Json = nlohmann::ordered_json;

// A feed page of the cache larger than this is no answer of the service's
// (a page lists a few dozen photos).
constexpr qint64 kMaxFeedPageBytes = 64 * 1024 * 1024;

QMutex gStaticsMutex;
QString gCacheDirectoryOverride;
platform::secrets::SecretStore* gSecretStore = nullptr;
QVSInstagram::BrowserOpener gBrowserOpener;

QString percentEncoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// A base address setting without trailing slashes; empty when it is not an
// http(s) address with a host.
QString baseSetting(const QString& key) {
  QString value = platform::UserDefaults::standard().stringValue(key).trimmed();
  while (value.endsWith(QLatin1Char('/'))) value.chop(1);
  return platform::net::isWebAddress(value) ? value : QString();
}

int defaultPort(const QUrl& url) { return url.scheme() == QLatin1String("https") ? 443 : 80; }

// Removes the whole cache folder. Under the cache lock: a preview's write
// that has begun ends first, and one of a feed dropped before cannot follow.
void removeCache() {
  QMutexLocker lock(&QVSInstagramFeed::cacheLock());
  QDir(QVSInstagram::cacheDirectory()).removeRecursively();
}

}  // namespace

struct QVSInstagram::FeedResult {
  bool ok = false;
  Failure failure = Failure::None;
  QString reason;            // why it failed (never holds the token)
  bool needsDownload = false;  // the cache was stale and is gone
  QVSInstagramTagGroups groups;
  QVSInstagramFeedRef feed;  // the groups' items belong to it
};

QVSInstagram::QVSInstagram(const QString& clientID, QVSInstagramDelegate* delegate,
                           const QString& callbackURLString, QObject* parent)
    : QObject(parent),
      clientID_(clientID.trimmed()),
      callbackURLString_(callbackURLString.trimmed()),
      apiBaseURL_(baseSetting(kAPIBaseURLKey)),
      webBaseURL_(baseSetting(kWebBaseURLKey)),
      delegate_(delegate),
      worker_(std::make_unique<QThreadPool>()) {
  worker_->setMaxThreadCount(1);
  worker_->setExpiryTimeout(-1);
}

QVSInstagram::~QVSInstagram() {
  cancelled_ = true;
  // Closing the panel ends the feed's previews too: none is written later.
  dropFeed();
  worker_->clear();
  worker_->waitForDone();
  if (dispatcherHandler_ >= 0) platform::instance::AddressDispatcher::shared().removeHandler(dispatcherHandler_);
}

QString QVSInstagram::clientIDSetting() { return platform::UserDefaults::standard().stringValue(kClientIDKey).trimmed(); }

QString QVSInstagram::redirectURLSetting() {
  return platform::UserDefaults::standard().stringValue(kRedirectURLKey).trimmed();
}

bool QVSInstagram::isConfigured() const {
  return !apiBaseURL_.isEmpty() && !webBaseURL_.isEmpty() && !clientID_.isEmpty() &&
         QUrl(callbackURLString_, QUrl::StrictMode).isValid() && !QUrl(callbackURLString_).scheme().isEmpty();
}

// --- Statics ---

QString QVSInstagram::cacheDirectory() {
  QMutexLocker lock(&gStaticsMutex);
  if (!gCacheDirectoryOverride.isEmpty()) return gCacheDirectoryOverride;
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("QVSInstagram"));
}

QString QVSInstagram::imagesDirectory() { return QDir(cacheDirectory()).filePath(QStringLiteral("Images")); }

QString QVSInstagram::feedPagePath(int page) {
  return QDir(cacheDirectory()).filePath(QStringLiteral("feed%1").arg(page));
}

void QVSInstagram::setCacheDirectoryForTesting(const QString& path) {
  QMutexLocker lock(&gStaticsMutex);
  gCacheDirectoryOverride = path;
}

void QVSInstagram::setSecretStore(platform::secrets::SecretStore* store) {
  QMutexLocker lock(&gStaticsMutex);
  gSecretStore = store;
}

platform::secrets::SecretStore* QVSInstagram::secretStore() {
  static platform::secrets::KeyringSecretStore keyring;
  QMutexLocker lock(&gStaticsMutex);
  return gSecretStore ? gSecretStore : &keyring;
}

void QVSInstagram::setBrowserOpener(BrowserOpener opener) { gBrowserOpener = std::move(opener); }

bool QVSInstagram::openInBrowser(const QUrl& address) {
  if (gBrowserOpener) return gBrowserOpener(address);
  return QDesktopServices::openUrl(address);
}

// --- Addresses ---

QUrl QVSInstagram::signInPageURL() const {
  if (!isConfigured()) return {};
  return QUrl(apiBaseURL_ + QStringLiteral("/oauth/authorize?client_id=%1&redirect_uri=%2&response_type=token&scope=user_media")
                                .arg(percentEncoded(clientID_), percentEncoded(callbackURLString_)),
              QUrl::StrictMode);
}

QUrl QVSInstagram::firstFeedPageURL() const {
  if (apiBaseURL_.isEmpty() || accessToken_.isEmpty()) return {};
  return QUrl(apiBaseURL_ + QStringLiteral("/v1/users/self/media/recent/?access_token=%1&count=500000")
                                .arg(percentEncoded(accessToken_)),
              QUrl::StrictMode);
}

QUrl QVSInstagram::signOutPageURL() const {
  if (webBaseURL_.isEmpty()) return {};
  return QUrl(webBaseURL_ + QStringLiteral("/accounts/logout/"));
}

bool QVSInstagram::isOnAPIHost(const QUrl& address) const {
  const QUrl api(apiBaseURL_);
  if (apiBaseURL_.isEmpty() || !address.isValid() || !platform::net::isWebAddress(address.toString())) return false;
  return address.scheme().compare(api.scheme(), Qt::CaseInsensitive) == 0 &&
         address.host().compare(api.host(), Qt::CaseInsensitive) == 0 &&
         address.port(defaultPort(address)) == api.port(defaultPort(api)) && address.userInfo().isEmpty();
}

// --- Worker ---

void QVSInstagram::runJob(std::function<void()> job) { worker_->start(std::move(job)); }

void QVSInstagram::dropFeed() {
  if (feed_) feed_->drop();
  feed_.reset();
}

void QVSInstagram::reportError(Failure failure, const QString& reason) {
  platform::logLine("QVSInstagram", reason);
  // A failure leaves no cache: the feed read before goes with it.
  dropFeed();
  lastFailure_ = failure;
  if (delegate_ && delegate_->respondsToInstagramMessage(QVSInstagramDelegate::Message::EncounteredError))
    delegate_->instagramEncounteredError(this, reason);
}

// --- Token ---

void QVSInstagram::readStoredToken(std::function<void()> done) {
  QPointer<QVSInstagram> self(this);
  runJob([this, self, done = std::move(done)] {
    auto* store = secretStore();
    QString token;
    platform::Error error;
    if (!store->lookup(kSecretService, kSecretAccount, &token, &error)) token.clear();
    auto& defaults = platform::UserDefaults::standard();
    if (defaults.hasUserValue(kLegacyTokenKey)) {
      // A token an earlier version kept in the settings moves into the
      // keyring; the settings keep no copy either way.
      const QString legacy = QString::fromUtf8(defaults.dataValue(kLegacyTokenKey)).trimmed();
      if (token.isEmpty() && !legacy.isEmpty()) {
        token = legacy;
        platform::Error storeError;
        if (!store->store(kSecretService, kSecretAccount, QStringLiteral("Vimmerly: Instagram sign-in"), token,
                          &storeError))
          platform::logLine("QVSInstagram", QStringLiteral("the stored sign-in could not be moved into the keyring"));
      }
      defaults.removeValue(kLegacyTokenKey);
      defaults.sync();
    }
    QMetaObject::invokeMethod(
        this,
        [this, token, done] {
          if (accessToken_.isEmpty()) accessToken_ = token;
          if (done) done();
        },
        Qt::QueuedConnection);
  });
}

void QVSInstagram::storeToken(const QString& token) {
  runJob([token] {
    platform::Error error;
    if (!secretStore()->store(kSecretService, kSecretAccount, QStringLiteral("Vimmerly: Instagram sign-in"), token,
                              &error))
      platform::logLine("QVSInstagram",
                           QStringLiteral("no keyring took the sign-in; it lasts until the application quits"));
  });
}

// --- Sign-in ---

void QVSInstagram::_authorize() {
  const QUrl page = signInPageURL();
  if (!page.isValid() || page.isEmpty()) {
    reportError(Failure::NotConfigured, QStringLiteral("no compatible service is set in the settings"));
    return;
  }
  auto& dispatcher = platform::instance::AddressDispatcher::shared();
  // The sign-in started last receives the answer: put this handler on top.
  if (dispatcherHandler_ >= 0) dispatcher.removeHandler(dispatcherHandler_);
  dispatcherHandler_ = dispatcher.installHandler(this, [this](const QUrl& address) { handleGetInstagramOAuthURL(address); });
  signInPending_ = true;
  if (!openInBrowser(page)) platform::logLine("QVSInstagram", QStringLiteral("no browser took the sign-in page"));
}

bool QVSInstagram::handleGetInstagramOAuthURL(const QUrl& address) {
  if (!signInPending_) return false;  // nobody asked for a sign-in: no token is taken
  signInPending_ = false;
  const QUrlQuery fields(address.fragment(QUrl::FullyEncoded));
  const QString token = fields.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
  if (token.isEmpty() || token.contains(QLatin1Char('\n')) || token.contains(QLatin1Char('\r'))) {
    reportError(Failure::SignInRefused, QStringLiteral("the sign-in answer holds no token"));
    return true;
  }
  accessToken_ = token;
  storeToken(token);
  if (delegate_ && delegate_->respondsToInstagramMessage(QVSInstagramDelegate::Message::StartedLoadingFeed))
    delegate_->instagramStartedLoadingFeed(this);
  _loadFeedAnimated(true);
  return true;
}

// --- Cache ---

namespace {

// {"data": [...], ...}: the shape of every feed page.
bool isFeedAnswer(const Json& answer) {
  if (!answer.is_object()) return false;
  const auto data = answer.find("data");
  return data != answer.end() && data->is_array();
}

// Builds the tag groups from feed1, feed2, ... False with a reason when a
// page cannot be read.
bool parseCachedPages(QVSInstagramTagGroups* groups, QString* reason, const QVSInstagramFeedRef& feed) {
  const QString all = platform::localizedString(QStringLiteral("AllInstagramPhotos"));
  const QString untagged = platform::localizedString(QStringLiteral("Untagged"));
  const QString images = QVSInstagram::imagesDirectory();
  for (int page = 1;; ++page) {
    const QString path = QVSInstagram::feedPagePath(page);
    if (!QFileInfo::exists(path)) break;
    // The cache is the application's own: a page that is no regular file is
    // set aside and logged, one too large is no answer of the service's.
    platform::Error error;
    const std::optional<QByteArray> read = platform::readOwnFile(path, kMaxFeedPageBytes, &error);
    if (!read) {
      *reason = QStringLiteral("feed page %1 of the cache cannot be read: %2").arg(page).arg(error.text());
      return false;
    }
    const QByteArray& bytes = *read;
    const std::optional<Json> answer = platform::json::parseBounded(bytes.constData(), bytes.constData() + bytes.size());
    if (!answer || !isFeedAnswer(*answer)) {
      *reason = QStringLiteral("feed page %1 of the cache is damaged").arg(page);
      return false;
    }
    for (const Json& media : (*answer)["data"]) {
      if (!media.is_object()) continue;
      QVSInstagramItemRef item = QVSInstagramItem::fromMedia(media, images, feed);
      // Without an address of its image a photo cannot be shown or imported:
      // it is not offered.
      if (!item->isImportable()) {
        platform::logLine("QVSInstagram", QStringLiteral("photo %1 of feed page %2 names no image address: left out")
                                              .arg(item->photoID.left(64))
                                              .arg(page));
        continue;
      }
      item->refreshCachedState();
      if (item->tags.isEmpty()) {
        (*groups)[untagged].append(item);
      } else {
        for (QString tag : item->tags.split(QLatin1Char(','))) {
          tag.remove(QLatin1Char('"'));
          if (!tag.isEmpty()) (*groups)[QStringLiteral("#%1").arg(tag.toLower())].append(item);
        }
      }
      (*groups)[all].append(item);
    }
  }
  return true;
}

// An error answer that says the access token is refused: 401 or 403, or an
// OAuth error type in the answer's "meta" (how the service answers a
// withdrawn or expired token).
bool refusesSignIn(int status, const std::optional<Json>& answer) {
  if (status == 401 || status == 403) return true;
  if (!answer || !answer->is_object()) return false;
  const auto meta = answer->find("meta");
  if (meta == answer->end() || !meta->is_object()) return false;
  const auto type = meta->find("error_type");
  return type != meta->end() && type->is_string() && type->get_ref<const std::string&>().rfind("OAuth", 0) == 0;
}

// Seconds since the file's modification; a date in the future counts as stale.
bool isFresh(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return false;
  const qint64 age = info.lastModified().secsTo(QDateTime::currentDateTime());
  return age >= 0 && age < QVSInstagram::kCacheLifetimeSeconds;
}

}  // namespace

void QVSInstagram::_loadFeedAnimated(bool) {
  const quint64 generation = generation_;
  // The feed shown now loses its previews with the cache, whichever way the
  // cache goes below: it is dropped before the removal (from the worker; the
  // flag is atomic).
  runJob([this, generation, previous = feed_] {
    FeedResult result;
    result.feed = std::make_shared<QVSInstagramFeed>();
    QDir().mkpath(cacheDirectory());
    if (isFresh(feedPagePath(1))) {
      result.ok = parseCachedPages(&result.groups, &result.reason, result.feed);
      if (!result.ok) {
        result.failure = Failure::CacheFailed;
        if (previous) previous->drop();
        removeCache();
      }
    } else {
      if (previous) previous->drop();
      removeCache();
      result.ok = true;
      result.needsDownload = true;
    }
    QMetaObject::invokeMethod(this, [this, generation, result] { deliverFeed(generation, result); },
                              Qt::QueuedConnection);
  });
}

void QVSInstagram::deliverFeed(quint64 generation, const FeedResult& result) {
  if (generation != generation_) {  // cleared or signed out meanwhile
    if (result.feed) result.feed->drop();
    return;
  }
  if (!result.ok) {
    reportError(result.failure, result.reason);
    return;
  }
  if (result.needsDownload) {
    QTimer::singleShot(kRefetchDelayMs, this, [this, generation] {
      if (generation == generation_) fetchFeed(generation);
    });
    return;
  }
  // The feed delivered now replaces the one before (an empty one too): the
  // old one's previews still on their way are not wanted.
  dropFeed();
  feed_ = result.feed;
  if (delegate_ && delegate_->respondsToInstagramMessage(QVSInstagramDelegate::Message::DidLoadFeedWithTags))
    delegate_->instagramDidLoadFeedWithTags(this, result.groups);
}

QVSInstagram::FeedPage QVSInstagram::readFeedAnswer(int status, const QByteArray& body) {
  FeedPage result;
  platform::json::Refusal refusal = platform::json::Refusal::None;
  std::optional<Json> parsed = platform::json::parseBounded(body.constData(), body.constData() + body.size(), &refusal);
  if (status >= 400) {
    result.failure = refusesSignIn(status, parsed) ? Failure::TokenRefused : Failure::ServiceFailed;
    result.reason = QStringLiteral("was refused with HTTP status %1").arg(status);
    return result;
  }
  if (!parsed || !isFeedAnswer(*parsed)) {
    result.failure = Failure::Unreadable;
    result.reason = QStringLiteral("is not a feed answer%1")
                        .arg(refusal == platform::json::Refusal::TooDeep
                                 ? QStringLiteral(" (it nests deeper than %1 levels)").arg(platform::json::kMaximumDepth)
                                 : QString());
    return result;
  }
  Json& answer = *parsed;
  result.isEmpty = answer["data"].empty();
  // The next page's address carries the token: it is read here and never
  // written to the cache.
  const auto pagination = answer.find("pagination");
  if (pagination != answer.end() && pagination->is_object()) {
    const auto next = pagination->find("next_url");
    if (next != pagination->end() && next->is_string())
      result.nextURL = QString::fromUtf8(next->get_ref<const std::string&>().data(),
                                         qsizetype(next->get_ref<const std::string&>().size()));
  }
  answer.erase("pagination");
  result.page = std::move(answer);
  return result;
}

bool QVSInstagram::tagGroupsFromCache(QVSInstagramTagGroups* groups, QString* reason,
                                      const QVSInstagramFeedRef& feed) {
  return parseCachedPages(groups, reason, feed);
}

void QVSInstagram::fetchFeed(quint64 generation) {
  const QUrl first = firstFeedPageURL();
  if (first.isEmpty()) {
    reportError(accessToken_.isEmpty() ? Failure::TokenRefused : Failure::NotConfigured,
                QStringLiteral("not signed in, or no compatible service is set"));
    return;
  }
  runJob([this, generation, first, previous = feed_] {
    FeedResult result;
    result.feed = std::make_shared<QVSInstagramFeed>();
    QDir().mkpath(cacheDirectory());
    QUrl address = first;
    for (int page = 0;; ++page) {
      if (page >= kMaximumPages) {
        result.failure = Failure::Unreadable;
        result.reason = QStringLiteral("the feed does not end after %1 pages").arg(kMaximumPages);
        break;
      }
      platform::net::Request request;
      request.url = address.toString(QUrl::FullyEncoded);
      request.cancel = &cancelled_;
      platform::Error error;
      const auto response = platform::net::perform(request, &error);
      // Addresses carry the token: the reasons name the page, never the address.
      if (!response) {
        result.failure = Failure::NotReached;
        result.reason = QStringLiteral("feed page %1 did not arrive: %2").arg(page + 1).arg(error.message);
        break;
      }
      FeedPage answer = readFeedAnswer(response->status, response->body);
      if (answer.failure != Failure::None) {
        result.failure = answer.failure;
        result.reason = QStringLiteral("feed page %1 %2").arg(page + 1).arg(answer.reason);
        break;
      }
      if (page == 0 && answer.isEmpty) {
        result.ok = true;  // no media: empty groups, nothing written
        break;
      }
      const QString nextText = answer.nextURL;
      QSaveFile file(feedPagePath(page + 1));
      const std::string text = answer.page.dump(-1, ' ', false, Json::error_handler_t::replace);
      if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
          !file.commit()) {
        result.failure = Failure::CacheFailed;
        result.reason = QStringLiteral("feed page %1 could not be written to the cache").arg(page + 1);
        break;
      }
      if (nextText.isEmpty()) {
        result.ok = parseCachedPages(&result.groups, &result.reason, result.feed);
        if (!result.ok) result.failure = Failure::CacheFailed;
        break;
      }
      const QUrl nextAddress(nextText, QUrl::StrictMode);
      if (!isOnAPIHost(nextAddress)) {
        result.failure = Failure::Unreadable;
        result.reason = QStringLiteral("feed page %1 links to a page outside the service").arg(page + 1);
        break;
      }
      address = nextAddress;
    }
    // A failed download leaves no half cache behind: the next load starts anew.
    if (!result.ok) {
      if (previous) previous->drop();
      removeCache();
    }
    QMetaObject::invokeMethod(this, [this, generation, result] { deliverFeed(generation, result); },
                              Qt::QueuedConnection);
  });
}

void QVSInstagram::_clearCache() {
  ++generation_;
  // At once, on this thread: from now on no preview of the feed shown so far
  // is asked for or written, and the transfers under way stop.
  dropFeed();
  runJob([] { removeCache(); });
}

void QVSInstagram::_changeAccount() {
  _clearCache();
  signInPending_ = false;
  runJob([] {
    platform::Error error;
    if (!secretStore()->remove(kSecretService, kSecretAccount, &error))
      platform::logLine("QVSInstagram", QStringLiteral("the keyring kept the sign-in: %1").arg(error.message));
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeValue(kLegacyTokenKey);
    defaults.sync();
  });
  const QUrl page = signOutPageURL();
  if (!page.isEmpty()) openInBrowser(page);
}
