/*
 * Builds a QVSflickr client whose API, web and upload bases all point at the fake photo-methods
 * service, with its own temporary cache root, signed in by default as a pro user. Helpers read,
 * seed and probe cache files in the session's cache folder by the names given, with no escaping,
 * and count the requests the fake received for one method.
 */
#pragma once
// A client signed in against the local stand-in of the service, with its own
// cache root: what every test of the photo operations starts from.
#include <QDir>
#include <QFile>
#include <QString>
#include <memory>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrCache.h"
#include "flickr/QVSflickrRecords.h"
#include "platform/secrets/secret_store.h"
#include "tests/support/fake_flickr_photo_methods.h"
#include "tests/support/test_environment.h"

namespace flickrtest {

inline const QString kUserID = QStringLiteral("12345@N00");
inline const QString kUsername = QStringLiteral("maker");

struct SignedInClient {
  testenv::FakeFlickrPhotoMethods fake;
  QString cachesRoot = testenv::makeTempDir(QStringLiteral("caches"));
  std::unique_ptr<QVSflickr> flickr;
  QVSflickrUserPtr user;

  // Privileges default to delete level; signedIn false leaves the client with no token, authorized
  // user or privileges.
  explicit SignedInClient(quint64 privileges = QVSflickrPrivilegesDelete, bool signedIn = true) {
    QVSflickrSettings settings;
    settings.apiBase = settings.webBase = settings.uploadBase = fake.base();
    settings.apiKey = testenv::kFakeConsumerKey;
    settings.sharedSecret = testenv::kFakeConsumerSecret;
    settings.requestTimeoutSeconds = 20;
    flickr = std::make_unique<QVSflickr>(settings, std::make_shared<platform::secrets::MemorySecretStore>(),
                                         cachesRoot);
    user = std::make_shared<QVSflickrUser>();
    user->setUserID(kUserID);
    user->setUsername(kUsername);
    // The user is marked pro, unlike the community fixture's user.
    user->setIsPro(true);
    if (signedIn) {
      flickr->set_authToken(QVSflickrToken{testenv::kFakeTokenKey, testenv::kFakeTokenSecret});
      flickr->setAuthorizedUser(user);
      flickr->setPrivileges(privileges);
    }
  }

  QVSflickrSession session() const { return flickr->snapshot(); }
  QString folder() const { return session().cacheFolder; }
  // The age limit is passed straight to cache::read; the default of 1e9 seconds is large enough
  // that file age plays no part unless a test gives a smaller value.
  std::optional<QVSflickrJSON> cached(const QString& name, double age = 1e9) const {
    return qvsflickr::cache::read(folder(), name, age);
  }
  void putCache(const QString& name, const QVSflickrJSON& answer) const {
    qvsflickr::cache::write(folder(), name, answer);
  }
  // Names go to the cache exactly as given, with no onDisk-style escaping.
  bool hasCache(const QString& name) const { return qvsflickr::cache::exists(folder(), name); }
  // Requests the service saw of a method.
  qsizetype sent(const QString& method) const { return fake.callsOf(method).size(); }
};

}  // namespace flickrtest
