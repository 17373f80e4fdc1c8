// The photo-set reads: the list of a user's sets and the photos of one set,
// 100 at a time through the paged read.
#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrCache.h"
#include "flickr/QVSflickrOperationShapes.h"
#include "flickr/QVSflickrPhotoParser.h"
#include "flickr/QVSflickrRecords.h"

namespace {

using qvsflickr::json::contentOfKey;
using qvsflickr::json::integerValue;
using qvsflickr::json::stringValue;

// Reads a counter of a set entry as a non-negative number. A missing key gives the default 0, and
// a negative value is clamped to 0 before the unsigned cast, so -3 becomes 0 and never a huge
// quint64.
quint64 count(const QVSflickrJSON& entry, const char* key) {
  return quint64(std::max<qint64>(0, integerValue(entry, key, 0)));
}

// Builds one set record from one dictionary of the "photoset" list. The cover photo's identifiers
// come from the entry's own "primary", "secret", "server" and "farm" keys. A missing title or
// description gives an empty text.
QVSflickrPhotoSetPtr photoSetFrom(const QVSflickrJSON& entry) {
  auto set = std::make_shared<QVSflickrPhotoSet>();
  set->setPhotosetID(stringValue(entry, "id"));
  set->setOwnerID(stringValue(entry, "owner"));
  set->setPrimaryID(stringValue(entry, "primary"));
  set->setPrimarySecret(stringValue(entry, "secret"));
  set->setPrimaryServer(stringValue(entry, "server"));
  set->setPrimaryFarm(stringValue(entry, "farm"));
  set->setViewCount(count(entry, "count_views"));
  set->setCommentCount(count(entry, "count_comments"));
  set->setPhotoCount(count(entry, "photos"));
  set->setVideoCount(count(entry, "videos"));
  set->setTitle(contentOfKey(entry, "title").value_or(QString()));
  set->setPhotosetDescription(contentOfKey(entry, "description").value_or(QString()));
  return set;
}

// Every object in the payload's "photoset" array becomes a set, in answer order, and entries that
// are not objects are skipped. A missing payload or a "photoset" that is no array gives an empty
// page rather than null.
QVSflickrReturnObjectsContainerPtr photoSetListFrom(const QVSflickrJSON& answer) {
  auto container = std::make_shared<QVSflickrReturnObjectsContainer>();
  QList<QVSflickrObjectPtr> sets;
  const QVSflickrJSON* payload = qvsflickr::json::nonStatContent(answer);
  if (payload && payload->is_object()) {
    const auto list = payload->find("photoset");
    if (list != payload->end() && list->is_array())
      for (const auto& entry : *list)
        if (entry.is_object()) sets.append(photoSetFrom(entry));
  }
  // The set list comes as a single page: page 1 of 1, with the total counting only the sets kept.
  // For example, three dictionaries and one number in the array give a total of 3.
  container->setPage(1);
  container->setPages(1);
  container->setTotal(quint64(sets.size()));
  container->setObjects(sets);
  return container;
}

}  // namespace

// A null user means the signed-in account. The call fails with missingInfo, before any request,
// when there is no such account, its ID is empty, or cacheFileName refuses the ID.
QVSflickrReturnObjectsContainerPtr QVSflickr::photoSetsOfUser(const QVSflickrUserPtr& user, QVSflickrError* error) {
  const QVSflickrSession session = snapshot();
  const QVSflickrUserPtr subject = user ? user : session.authorizedUser;
  const QString userID = subject ? subject->userID() : QString();
  const auto name = qvsflickr::cache::cacheFileName(QStringLiteral("photosetsOfUser%1.xml"), {userID});
  if (!subject || userID.isEmpty() || !name) {
    qvsflickrSetError(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrSetsOfUserMissingInfo")));
    return nullptr;
  }
  // The read's last value is 604800 when the signed-in user asks for their own sets, and half of
  // that, 302400, for anyone else's.
  const bool own = session.isSignedIn() && session.userID == userID;
  const qvsflickr::shapes::CachedRead read{QStringLiteral("flickr.photosets.getList"),
                                           {{QStringLiteral("user_id"), userID}},
                                           *name,
                                           own ? 604800.0 : 302400.0};
  return qvsflickr::shapes::cachedRead(*this, session, read, error, photoSetListFrom);
}

// Reads one page of a set's photos through pagedRead. The cache prefix carries the set ID, so each
// set's pages get their own files. The call fails with missingInfo before the session snapshot is
// taken.
QVSflickrReturnObjectsContainerPtr QVSflickr::photosOfPhotoset(const QVSflickrPhotoSetPtr& set, quint64 page,
                                                               QVSflickrError* error) {
  const QString setID = set ? set->photosetID() : QString();
  const auto prefix = qvsflickr::cache::cacheFileName(QStringLiteral("photosOfPhotoset%1--"), {setID});
  if (!set || setID.isEmpty() || !prefix) {
    qvsflickrSetError(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrPhotosOfPhotosetMissingInfo")));
    return nullptr;
  }
  const QVSflickrSession session = snapshot();
  const QString owner = set->ownerID();
  // An unknown owner never counts as the user's own set. The value is 1209600 for the user's own
  // sets and 86400 otherwise.
  const bool own = session.isSignedIn() && !owner.isEmpty() && owner == session.userID;
  const qvsflickr::shapes::PagedList list{QStringLiteral("flickr.photosets.getPhotos"),
                                          {{QStringLiteral("photoset_id"), setID}},
                                          *prefix,
                                          own ? 1209600.0 : 86400.0};
  // parsePhotoResponse reads page, pages and total from the answer's payload, unlike the set list
  // above.
  return qvsflickr::shapes::pagedRead(*this, session, list, page, error, qvsflickr::parsePhotoResponse);
}
