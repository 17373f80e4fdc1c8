// Reads about people: the account's recent activity, collection trees and
// their information, contacts (every page) and user look-up, with the
// parser that every contact, member and person list shares.
#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrCommunitySupport.h"
#include "flickr/QVSflickrOperationShapes.h"

namespace qvsflickr {
namespace {

using community::clearError;
using community::fail;
using community::fileName;
using json::contentOfKey;
using json::integerValue;
using json::stringValue;

// Wraps a complete list as page 1 of 1, with the total equal to the number of objects.
QVSflickrReturnObjectsContainerPtr onePage(const QList<QVSflickrObjectPtr>& objects) {
  auto container = std::make_shared<QVSflickrReturnObjectsContainer>();
  container->setPage(1);
  container->setPages(1);
  container->setTotal(quint64(objects.size()));
  container->setObjects(objects);
  return container;
}

// Missing values fall back to 0, and negative values are raised to 0, before the unsigned cast.
quint64 unsignedValue(const QVSflickrJSON& object, const char* key) {
  return quint64(std::max<qint64>(0, integerValue(object, key, 0)));
}

// Shared by both activity lists. Sign-in is required, the name comes from the signed-in user ID,
// and the first 50 items are cached for 43200 seconds (12 hours). A name that cannot be built is
// reported as not authorized.
QVSflickrReturnObjectsContainerPtr activity(QVSflickr& flickr, const QString& method, const QString& pattern,
                                            QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  clearError(error);
  if (!shapes::requireSignIn(s, error)) return nullptr;
  const auto name = fileName(pattern, {s.userID});
  if (!name) {
    fail(error, QVSflickrError::notAuthorizedError());
    return nullptr;
  }
  const shapes::CachedRead read{
      method, {{QStringLiteral("per_page"), QStringLiteral("50")}, {QStringLiteral("page"), QStringLiteral("1")}},
      *name, 43200.0};
  return shapes::cachedRead(flickr, s, read, error,
                            [](const QVSflickrJSON& answer) { return photosByParsingActivityServerResponse(&answer); });
}

}  // namespace

// --- Activity ---------------------------------------------------------------------

QVSflickrReturnObjectsContainerPtr ownRecentlyUpdatedPhotos(QVSflickr& flickr, QVSflickrError* error) {
  return activity(flickr, QStringLiteral("flickr.activity.userPhotos"), QStringLiteral("ownRecentlyUpdatedPhotos%1.xml"),
                  error);
}

QVSflickrReturnObjectsContainerPtr recentlyUpdatedPhotosWeCommentedOn(QVSflickr& flickr, QVSflickrError* error) {
  return activity(flickr, QStringLiteral("flickr.activity.userComments"),
                  QStringLiteral("recentlyUpdatedPhotosCommentedByUs%1.xml"), error);
}

QVSflickrReturnObjectsContainerPtr photosByParsingActivityServerResponse(const QVSflickrJSON* answer) {
  if (!answer) return nullptr;
  QList<QVSflickrObjectPtr> photos;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  // A default iterator stands in when there is no object, and it is never compared or read unless
  // payload is an object.
  const auto items = payload && payload->is_object() ? payload->find("item") : QVSflickrJSON::const_iterator{};
  if (payload && payload->is_object() && items != payload->end() && items->is_array()) {
    for (const QVSflickrJSON& item : *items) {
      if (!item.is_object()) continue;
      // Only items whose first event is a comment.
      const auto act = item.find("activity");
      if (act == item.end() || !act->is_object()) continue;
      const auto events = act->find("event");
      if (events == act->end() || !events->is_array() || events->empty()) continue;
      if (stringValue(events->front(), "type") != QLatin1String("comment")) continue;
      auto photo = std::make_shared<QVSflickrPhoto>();
      photo->setOwnerID(stringValue(item, "owner"));
      photo->setOwner(stringValue(item, "ownername"));
      photo->setSecret(stringValue(item, "secret"));
      photo->setServer(stringValue(item, "server"));
      photo->setFarm(stringValue(item, "farm"));
      // The media type is 0 for "photo" and 1 for anything else, including an absent "media" key.
      photo->setMediaType(stringValue(item, "media") == QLatin1String("photo") ? 0 : 1);
      // Negative or missing view counts become 0 through unsignedValue.
      photo->setViews(unsignedValue(item, "views"));
      photo->setPhotoID(stringValue(item, "id"));
      // The title is read through contentOfKey, so a title nested as content is unwrapped; a
      // missing title becomes empty.
      photo->setTitle(contentOfKey(item, "title").value_or(QString()));
      photos.append(photo);
    }
  }
  return onePage(photos);
}

// --- Collections ---------------------------------------------------------------------

QVSflickrReturnObjectsContainerPtr collectionsForUser(QVSflickr& flickr, const QVSflickrUserPtr& user,
                                                      QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  clearError(error);
  const bool signedIn = s.authToken && !s.authToken->isEmpty();
  // A given user is always asked for by its own ID. Without a user, the signed-in account's ID is
  // used only for the cache name, and no user_id is sent.
  const QString userID = user ? user->userID() : (signedIn ? s.userID : QString());
  const auto name = fileName(QStringLiteral("%1Collections.xml"), {userID});
  // A given user with an empty ID, or a name that cannot be built, fails before any request.
  if (!name || (user && userID.isEmpty())) {
    // Nobody to ask for: nothing is sent.
    fail(error, QVSflickrError::unknownError());
    return nullptr;
  }
  // The tree counts as the account's own when the given user is the authorized user or has the
  // signed-in ID. Without a user, it counts as own whenever the session has a user ID. Own trees
  // may be cached for 31 days, others for 1 day.
  const bool own = !s.userID.isEmpty() && (user == s.authorizedUser || userID == s.userID);
  QVSflickrParameters parameters;
  if (user) parameters.append({QStringLiteral("user_id"), userID});
  const shapes::CachedRead read{QStringLiteral("flickr.collections.getTree"), parameters, *name,
                                own ? 2678400.0 : 86400.0};
  // webBase is copied out of the snapshot so the parser lambda can capture it by reference while
  // cachedRead runs.
  const QString webBase = s.settings.webBase;
  return shapes::cachedRead(flickr, s, read, error, [&webBase](const QVSflickrJSON& answer) {
    return collectionsByParsingServerResponse(&answer, webBase);
  });
}

QVSflickrReturnObjectsContainerPtr collectionsByParsingServerResponse(const QVSflickrJSON* answer,
                                                                      const QString& webBase) {
  if (!answer) return nullptr;
  QList<QVSflickrObjectPtr> collections;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  if (payload && payload->is_object()) {
    const auto list = payload->find("collection");
    if (list != payload->end() && list->is_array())
      for (const QVSflickrJSON& entry : *list)
        if (entry.is_object()) collections.append(parsedFlickrCollectionFromJSONDictionary(entry, webBase));
  }
  return onePage(collections);
}

QVSflickrCollectionPtr parsedFlickrCollectionFromJSONDictionary(const QVSflickrJSON& dictionary,
                                                                 const QString& webBase) {
  auto collection = std::make_shared<QVSflickrCollection>();
  // Anything that is not an object gives an empty collection, not null, so nested lists keep one
  // slot for each object entry.
  if (!dictionary.is_object()) return collection;
  collection->setCollectionDescription(stringValue(dictionary, "description"));
  collection->setTitle(stringValue(dictionary, "title"));
  collection->setCollectionID(stringValue(dictionary, "id"));
  const QString small = stringValue(dictionary, "iconsmall");
  const QString large = stringValue(dictionary, "iconlarge");
  // Icon paths are turned into addresses with webBase only when present, so absent icons leave the
  // URLs unset.
  if (!small.isEmpty()) collection->setSmallIconURL(community::webAddress(webBase, small));
  if (!large.isEmpty()) collection->setLargeIconURL(community::webAddress(webBase, large));

  QVSflickrCollection::Sets sets;
  if (const auto list = dictionary.find("set"); list != dictionary.end() && list->is_array()) {
    for (const QVSflickrJSON& entry : *list) {
      if (!entry.is_object()) continue;
      auto set = std::make_shared<QVSflickrPhotoSet>();
      set->setTitle(stringValue(entry, "title"));
      set->setPhotosetID(stringValue(entry, "id"));
      set->setPhotosetDescription(stringValue(entry, "description"));
      sets.append(set);
    }
  }
  QVSflickrCollection::Collections children;
  if (const auto list = dictionary.find("collection"); list != dictionary.end() && list->is_array()) {
    // Nested collections are parsed by the same function, so the whole tree is built to any depth
    // present in the answer.
    for (const QVSflickrJSON& entry : *list)
      if (entry.is_object()) children.append(parsedFlickrCollectionFromJSONDictionary(entry, webBase));
  }
  collection->setContainedSets(sets);
  collection->setContainedCollections(children);
  return collection;
}

bool retrieveAndSetInfoForCollection(QVSflickr& flickr, const QVSflickrCollectionPtr& collection,
                                     QVSflickrError* error) {
  const QString collectionID = collection ? collection->collectionID() : QString();
  const auto name = fileName(QStringLiteral("infoForCollection%1.xml"), {collectionID});
  // A name that cannot be built returns false before the error is cleared or anything is sent.
  if (!name) return false;
  const QVSflickrSession s = flickr.snapshot();
  clearError(error);
  const shapes::CachedRead read{QStringLiteral("flickr.collections.getInfo"),
                                {{QStringLiteral("collection_id"), collectionID}}, *name, 259200.0};
  // Only whether an answer was read or received counts here; the answer itself is kept in the
  // cache under the name built above.
  return shapes::cachedRead(flickr, s, read, error).has_value();
}

// --- Contacts -------------------------------------------------------------------------

namespace {

// The pages read in all: what the first page claims, but never more than
// its total needs at its page size (1000 asked), nor more than
// kMaximumContactPages: an answer claiming a billion pages must not keep
// the caller asking.
constexpr qint64 kContactsPerPage = 1000;
// Applied by contactPagesToRead as the upper bound of the first page's claimed page count.
constexpr qint64 kMaximumContactPages = 100;

qint64 contactPagesToRead(const QVSflickrJSON& payload) {
  // A first page claiming 1000000000 pages is held to 100. A missing or smaller claim gives at
  // least 1.
  qint64 pages = std::clamp<qint64>(integerValue(payload, "pages", 1), 1, kMaximumContactPages);
  const qint64 total = integerValue(payload, "total", -1);
  const qint64 perPage = std::clamp<qint64>(integerValue(payload, "perpage", kContactsPerPage), 1, kContactsPerPage);
  // For example, pages 7, total 2500 and perpage 1000 give ceil(2500 / 1000) = 3 pages, so 3 are
  // read. A missing total keeps the claimed count.
  if (total >= 0) pages = std::min(pages, std::max<qint64>(1, (total + perPage - 1) / perPage));
  return pages;
}

}  // namespace

QVSflickrReturnObjectsContainerPtr contactsOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user,
                                                  QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  clearError(error);
  // A given user without an ID falls back to the signed-in account, as in subjectID.
  const QString userID = user && !user->userID().isEmpty() ? user->userID() : (s.isSignedIn() ? s.userID : QString());
  const auto name = fileName(QStringLiteral("contactsForUser%1-%2.xml"),
                             {userID, s.userID.isEmpty() ? QStringLiteral("(null)") : s.userID});
  if (userID.isEmpty() || !name) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrContactsOfUserMissingInfo")));
    return nullptr;
  }
  const QString webBase = s.settings.webBase;
  if (auto cached = cache::read(s.cacheFolder, *name, 604800.0)) {
    // A cached answer that no longer parses is removed, and the contacts are fetched again rather
    // than returning null.
    if (auto result = contactsByParsingResponse(&*cached, webBase)) return result;
    cache::remove(s.cacheFolder, *name);
  }
  const bool hasToken = s.authToken && !s.authToken->isEmpty();
  // A session with a non-empty token asks for the full list, and one without asks for the public
  // list, with 1000 contacts per page.
  const QString method = hasToken ? QStringLiteral("flickr.contacts.getList") : QStringLiteral("flickr.contacts.getPublicList");
  const QVSflickrParameters parameters{{QStringLiteral("per_page"), QStringLiteral("1000")},
                                       {QStringLiteral("user_id"), userID}};
  auto first = community::send(flickr, s, method, parameters, error);
  if (!first) return nullptr;

  // The later pages' contacts join the first answer's list; a page that
  // fails is left out.
  if (QVSflickrJSON* payload = community::payloadOf(*first)) {
    const qint64 pages = contactPagesToRead(*payload);
    QVSflickrJSON& contacts = community::arrayIn(*payload, "contact");
    for (qint64 page = 2; page <= pages; ++page) {
      QVSflickrParameters more = parameters;
      more.append({QStringLiteral("page"), QString::number(page)});
      // Later pages pass a null error, so a failed page neither sets the caller's error nor stops
      // the loop.
      const auto answer = community::send(flickr, s, method, more, nullptr);
      if (!answer) continue;
      const QVSflickrJSON* morePayload = json::nonStatContent(*answer);
      if (!morePayload || !morePayload->is_object()) continue;
      const auto list = morePayload->find("contact");
      if (list == morePayload->end() || !list->is_array()) continue;
      // Contacts are appended to the first answer's array, so the cached file and the parsed
      // result hold every page read.
      for (const QVSflickrJSON& entry : *list) contacts.push_back(entry);
    }
  }
  auto result = contactsByParsingResponse(&*first, webBase);
  if (!result) {
    fail(error, QVSflickrError::unknownError());
    return nullptr;
  }
  cache::write(s.cacheFolder, *name, *first);  // only an answer that parsed is kept
  return result;
}

QVSflickrReturnObjectsContainerPtr contactsByParsingResponse(const QVSflickrJSON* answer, const QString& webBase) {
  if (!answer) return nullptr;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  if (!payload || !payload->is_object()) return nullptr;
  const QVSflickrJSON* list = nullptr;
  // The first of these keys that holds an array is used, which lets the same parser read contact,
  // person and member lists.
  for (const char* key : {"contact", "person", "member"}) {
    const auto found = payload->find(key);
    if (found != payload->end() && found->is_array()) {
      list = &*found;
      break;
    }
  }
  if (!list) return nullptr;
  QList<QVSflickrObjectPtr> users;
  for (const QVSflickrJSON& entry : *list) {
    if (!entry.is_object()) continue;
    auto user = std::make_shared<QVSflickrUser>();
    const QString userID = stringValue(entry, "nsid");
    user->setUserID(userID);
    user->setUsername(stringValue(entry, "username"));
    user->setFullname(stringValue(entry, "realname"));
    user->setLocation(stringValue(entry, "location"));
    // Absent "family" or "friend" keys mean false.
    user->setIsFamily(entry.contains("family") && json::boolValue(entry["family"]));
    user->setIsFriend(entry.contains("friend") && json::boolValue(entry["friend"]));
    user->setGroupMemberType(unsignedValue(entry, "membertype"));
    // Profile and photo addresses are built only for IDs that are non-empty and contain no '/'.
    if (!userID.isEmpty() && !userID.contains(QLatin1Char('/'))) {
      user->setProfileURL(community::webAddress(webBase, QStringLiteral("/people/%1/").arg(userID)));
      user->setPhotosURL(community::webAddress(webBase, QStringLiteral("/photos/%1").arg(userID)));
    }
    users.append(user);
  }
  auto container = std::make_shared<QVSflickrReturnObjectsContainer>();
  // Page fields are taken from the first payload, so a merged contact list still reports the first
  // page's numbers.
  container->setPage(unsignedValue(*payload, "page"));
  container->setPages(unsignedValue(*payload, "pages"));
  container->setTotal(unsignedValue(*payload, "total"));
  container->setObjects(users);
  return container;
}

// --- User look-up ----------------------------------------------------------------------

QVSflickrUserPtr userWithUsername(QVSflickr& flickr, const QString& username, const QString& email,
                                  QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  clearError(error);
  std::optional<shapes::CachedRead> read;
  // A username takes precedence over an email; the email is used only when the username is empty.
  if (!username.isEmpty()) {
    read = shapes::CachedRead{QStringLiteral("flickr.people.findByUsername"),
                              {{QStringLiteral("username"), username}},
                              *fileName(QStringLiteral("findByUsername%1.xml"), {QVSflickr::_md5OfString(username)}),
                              2678400.0};
  } else if (!email.isEmpty()) {
    read = shapes::CachedRead{QStringLiteral("flickr.people.findByEmail"),
                              {{QStringLiteral("find_email"), email}},
                              *fileName(QStringLiteral("findByMail%1.xml"), {QVSflickr::_md5OfString(email)}),
                              2678400.0};
  }
  if (!read) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrUserWithUsernameMissingInfo")));
    return nullptr;
  }
  return shapes::cachedRead(flickr, s, *read, error, [](const QVSflickrJSON& answer) -> QVSflickrUserPtr {
    const QVSflickrJSON* payload = json::nonStatContent(answer);
    if (!payload || !payload->is_object()) return nullptr;
    const QString userID = stringValue(*payload, "id");
    // An answer without an "id" parses to null.
    if (userID.isEmpty()) return nullptr;
    auto user = std::make_shared<QVSflickrUser>();
    user->setUserID(userID);
    // The username is read through contentOfKey, so a nested content value is unwrapped; when it
    // is absent, the username is empty.
    user->setUsername(contentOfKey(*payload, "username").value_or(QString()));
    return user;
  });
}

}  // namespace qvsflickr
