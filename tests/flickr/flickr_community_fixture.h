/*
 * Builds a QVSflickr client aimed at the fake community service, with a fresh temporary cache
 * root, plus helpers that read, write, probe and back-date its cache files under their escaped
 * on-disk names. It also builds photo entries and paged list answers in the service's JSON shape,
 * and turns a parsed page or a raw cached answer into lists of photo IDs that tests can compare.
 * The constructor signs in only when asked, by setting the token, the authorized user and the
 * privileges. Every cache helper resolves its folder from a fresh session snapshot on each call.
 */
#pragma once
// A client signed in against the local stand-in of the service, with its own
// cache root, and small makers of the service's answers: what the tests of
// the community operations start from.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrCache.h"
#include "flickr/QVSflickrPhotoParser.h"
#include "flickr/QVSflickrRecords.h"
#include "platform/secrets/secret_store.h"
#include "tests/support/fake_flickr_community_methods.h"
#include "tests/support/test_environment.h"

namespace communitytest {

using Json = nlohmann::ordered_json;
using Fake = communityfake::FakeCommunityService;

// The ID and name given to the authorized user when a Client signs in.
inline const QString kUserID = QStringLiteral("24680@N00");
inline const QString kUsername = QStringLiteral("walker");

// A cache file's name as it lies on disk: the IDs in it pass through the safe
// name parts, which write '@', '(' and ')' as %XX.
inline QString onDisk(QString name) {
  // Each replace changes the by-value copy in place and returns it, so the chain turns "(a@b)"
  // into "%28a%40b%29"; every other character, '%' included, passes through unchanged.
  return name.replace(QLatin1String("@"), QLatin1String("%40"))
      .replace(QLatin1String("("), QLatin1String("%28"))
      .replace(QLatin1String(")"), QLatin1String("%29"));
}

struct Client {
  // Declared first, so it is built before the constructor reads its base() and destroyed last,
  // after the client that talks to it.
  Fake fake;
  // A default member initializer, so the directory exists before the constructor body hands it to
  // QVSflickr.
  QString cachesRoot = testenv::makeTempDir(QStringLiteral("community"));
  std::unique_ptr<QVSflickr> flickr;
  QVSflickrUserPtr user;

  explicit Client(quint64 privileges = QVSflickrPrivilegesDelete, bool signedIn = true) {
    QVSflickrSettings settings;
    // All three bases point at the fake, so REST, web and upload requests all reach it.
    settings.apiBase = settings.webBase = settings.uploadBase = fake.base();
    settings.apiKey = communityfake::kConsumerKey;
    settings.sharedSecret = communityfake::kConsumerSecret;
    settings.requestTimeoutSeconds = 20;
    flickr = std::make_unique<QVSflickr>(settings, std::make_shared<platform::secrets::MemorySecretStore>(),
                                         cachesRoot);
    user = std::make_shared<QVSflickrUser>();
    user->setUserID(kUserID);
    user->setUsername(kUsername);
    // With signedIn false the client gets no token, authorized user or privileges, but user is
    // still built so tests can refer to it.
    if (signedIn) {
      flickr->set_authToken(QVSflickrToken{communityfake::kTokenKey, communityfake::kTokenSecret});
      flickr->setAuthorizedUser(user);
      flickr->setPrivileges(privileges);
    }
  }

  QVSflickrSession session() const { return flickr->snapshot(); }
  QString folder() const { return session().cacheFolder; }
  std::optional<Json> cached(const QString& name) const {
    // The name passes through onDisk, so the lookup finds the file the client wrote under its
    // escaped name.
    return qvsflickr::cache::readAnyAge(folder(), onDisk(name));
  }
  void putCache(const QString& name, const Json& answer) const {
    qvsflickr::cache::write(folder(), onDisk(name), answer);
  }
  bool hasCache(const QString& name) const { return qvsflickr::cache::exists(folder(), onDisk(name)); }
  // Makes the file `seconds` old.
  void age(const QString& name, qint64 seconds) const {
    QFile file(folder() + QLatin1Char('/') + onDisk(name));
    // An ASSERT in a void helper ends only this helper on failure, not the calling test.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Back-dates the modification time: seconds 3600 sets it to one hour before now.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
  }
  // The methods the service saw, in order.
  QStringList methodsSent() const {
    QStringList out;
    // Keeps the fake's order and lists one entry per request, so a method sent twice appears
    // twice.
    for (const auto& call : fake.calls()) out.append(call.method);
    return out;
  }
};

// A photo dictionary as lists carry it.
inline Json photoEntry(const QString& id, const QString& owner = QStringLiteral("13579@N00"),
                       const char* media = "photo") {
  // Secret, server and farm are fixed and the title is "Photo " plus the ID, e.g. ID "7" gives
  // "Photo 7"; ispublic is always 1.
  return Json{{"id", id.toStdString()},   {"owner", owner.toStdString()}, {"secret", "abc123"},
              {"server", "4321"},         {"farm", 5},                    {"title", "Photo " + id.toStdString()},
              {"ispublic", 1},            {"media", media}};
}
inline QVSflickrPhotoPtr photo(const QString& id, const QString& owner = QStringLiteral("13579@N00"),
                               const char* media = "photo") {
  // Goes through the client's own parser, so the object matches what it builds from a list entry.
  return qvsflickr::photoFromDictionary(photoEntry(id, owner, media));
}
// A 500-photo request page's answer holding `count` photos "<prefix><n>" of `total`.
inline Json photoPage(const char* key, int requestPage, int count, int total, const QString& prefix = QStringLiteral("p")) {
  Json photos = Json::array();
  // IDs run on across pages: page 2 with prefix "p" starts at p500, so they stay distinct only
  // while count is at most 500.
  for (int i = 0; i < count; ++i) photos.push_back(photoEntry(prefix + QString::number((requestPage - 1) * 500 + i)));
  // Pages are rounded up, e.g. total 1200 gives (1200 + 499) / 500 = 3; total is sent as a string
  // while page and pages are numbers.
  return Fake::ok(key, Json{{"page", requestPage}, {"pages", (total + 499) / 500}, {"perpage", 500},
                            {"total", std::to_string(total)}, {"photo", photos}});
}
inline QStringList idsOf(const QVSflickrReturnObjectsContainerPtr& page) {
  QStringList out;
  // A null page yields an empty list instead of being dereferenced.
  if (!page) return out;
  for (const auto& p : page->objectsOf<QVSflickrPhoto>()) out.append(p->photoID());
  return out;
}
inline QStringList idsInAnswer(const std::optional<Json>& answer) {
  QStringList out;
  if (!answer) return out;
  for (auto it = answer->begin(); it != answer->end(); ++it) {
    // Skips "stat" and every member that is not an object holding "photo", so the list is found
    // whatever key wraps it.
    if (it.key() == "stat" || !it->is_object() || !it->contains("photo")) continue;
    // Numeric IDs are dumped, e.g. 42 becomes "42"; string IDs are taken without their JSON
    // quotes.
    for (const auto& p : (*it)["photo"]) out.append(QString::fromStdString(p["id"].is_string() ? p["id"].get<std::string>() : p["id"].dump()));
  }
  return out;
}

}  // namespace communitytest
