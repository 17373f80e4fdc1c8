// Adding photos to and removing them from the account's favorites and a
// group's pool: one request per photo, going on after a failure, with the
// photos that failed handed back and the cached pages and the account's
// added list kept in step with what succeeded.
#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrCommunitySupport.h"
#include "flickr/QVSflickrOperationShapes.h"

namespace qvsflickr {
namespace {

using community::clearError;
using community::fail;

// The longest added list of favorites and pools.
constexpr qsizetype kAddedListLimit = 500;

struct WalkResult {
  std::vector<QVSflickrPhotoPtr> succeeded;
  PhotoList failed;                      // listed failures
  std::optional<QVSflickrError> lastError;
};

// Sends `method` for each photo (its "photo_id" and `extra`). A photo without
// an ID fails without a request; it is listed only when `listUnidentified`.
WalkResult walk(const QVSflickr& flickr, const QVSflickrSession& s, const PhotoList& photos, const QString& method,
                const QVSflickrParameters& extra, bool listUnidentified) {
  WalkResult out;
  for (const QVSflickrPhotoPtr& photo : photos) {
    const QString photoID = photo ? photo->photoID() : QString();
    if (photoID.isEmpty()) {
      if (listUnidentified && photo) out.failed.append(photo);
      continue;
    }
    QVSflickrParameters parameters{{QStringLiteral("photo_id"), photoID}};
    parameters += extra;
    QVSflickrError error;
    if (community::send(flickr, s, method, parameters, &error, "POST")) {
      out.succeeded.push_back(photo);
    } else {
      out.failed.append(photo);
      out.lastError = error;
    }
  }
  return out;
}

// The added list of a family, empty when unreadable.
QStringList addedList(const QVSflickrSession& s, const cache::Family& family) {
  return cache::addedArray(s, family).value_or(QStringList());
}

// Pushes the added photos onto the family's cached first page, or deletes the
// family when that page is not cached (the next read then fetches it fresh).
void pushOntoFirstPage(const QVSflickrSession& s, const cache::Family& family,
                       const std::vector<QVSflickrPhotoPtr>& added) {
  const auto first = cache::pageFileName(s, family, 1);
  const auto prefix = cache::familyPrefix(s, family);
  if (!first || !prefix) return;
  const auto page = cache::read(s.cacheFolder, *first, cache::maximumAge(family.kind));
  if (!page) {
    cache::removeAllContaining(s.cacheFolder, *prefix);
    return;
  }
  const QVSflickrJSON* payload = json::nonStatContent(*page);
  const quint64 pages = payload ? quint64(std::max<qint64>(0, json::integerValue(*payload, "pages", 0))) : 0;
  std::vector<QVSflickrJSON> dictionaries;
  for (const auto& photo : added) dictionaries.push_back(photo->dictionaryRepresentation());
  cache::addPhotos(s, family, dictionaries, 1, pages, quint64(dictionaries.size()));
}

// Adds photos to a family (favorites or a pool) after the caller's checks.
bool addToFamily(const QVSflickr& flickr, const QVSflickrSession& s, const cache::Family& family,
                 const PhotoList& photos, const QString& method, const QVSflickrParameters& extra,
                 bool skipOwnPhotos, bool listUnidentified, QVSflickrError* error, PhotoList* failedAdds) {
  QStringList added = addedList(s, family);
  PhotoList toSend;
  for (const QVSflickrPhotoPtr& photo : photos) {
    if (!photo) continue;
    if (!photo->photoID().isEmpty() && added.contains(photo->photoID())) continue;
    if (skipOwnPhotos && !photo->ownerID().isEmpty() && photo->ownerID() == s.userID) continue;
    toSend.append(photo);
  }
  if (toSend.isEmpty()) return true;

  const WalkResult result = walk(flickr, s, toSend, method, extra, listUnidentified);
  for (const auto& photo : result.succeeded) {
    added.removeAll(photo->photoID());
    added.prepend(photo->photoID());
  }
  if (!result.failed.isEmpty() && failedAdds) *failedAdds = result.failed;
  if (added.size() > kAddedListLimit) added = added.mid(0, kAddedListLimit);
  cache::updateAddedArray(s, family, added);

  if (result.succeeded.empty()) {
    // Every photo failed; one without an ID fails without an error of the
    // service, so the caller still hears why.
    fail(error, result.lastError.value_or(QVSflickrError::unknownError()));
    return false;
  }
  pushOntoFirstPage(s, family, result.succeeded);
  if (result.lastError) qvsflickrSetError(error, *result.lastError);
  return true;
}

// Removes photos from a family after the caller's checks; the IDs removed.
QStringList removeFromFamily(const QVSflickr& flickr, const QVSflickrSession& s, const cache::Family& family,
                             const PhotoList& photos, quint64 page, const QString& method,
                             const QVSflickrParameters& extra, std::optional<QVSflickrError>* lastError,
                             PhotoList* failedRemovals) {
  const WalkResult result = walk(flickr, s, photos, method, extra, false);
  if (!result.failed.isEmpty() && failedRemovals) *failedRemovals = result.failed;
  *lastError = result.lastError;
  QStringList removed;
  for (const auto& photo : result.succeeded) removed.append(photo->photoID());
  if (removed.isEmpty()) return removed;
  QStringList added = addedList(s, family);
  for (const QString& id : removed) added.removeAll(id);
  cache::updateAddedArray(s, family, added);
  cache::removeItems(s, family, removed, page);
  return removed;
}

}  // namespace

bool editFavoritesByAddingPhotos(QVSflickr& flickr, const PhotoList& photos, QVSflickrError* error,
                                 PhotoList* failedAdds) {
  if (photos.isEmpty()) return true;
  const QVSflickrSession s = flickr.snapshot();
  clearError(error);
  if (failedAdds) failedAdds->clear();
  if (!shapes::requireRights(s, QVSflickrPrivilegesWrite, error)) return false;
  return addToFamily(flickr, s, {cache::Kind::Favorites, {}, {}, {}}, photos, QStringLiteral("flickr.favorites.add"),
                     {}, true, true, error, failedAdds);
}

QVSflickrReturnObjectsContainerPtr editFavoritesByRemovingPhotos(QVSflickr& flickr, const PhotoList& photos,
                                                                 quint64 page, QVSflickrError* error,
                                                                 PhotoList* failedRemovals) {
  if (photos.isEmpty() || page == 0) return nullptr;
  const QVSflickrSession s = flickr.snapshot();
  if (!shapes::requireRights(s, QVSflickrPrivilegesWrite, error)) return nullptr;
  clearError(error);
  if (failedRemovals) failedRemovals->clear();
  std::optional<QVSflickrError> lastError;
  const QStringList removed = removeFromFamily(flickr, s, {cache::Kind::Favorites, {}, {}, {}}, photos, page,
                                               QStringLiteral("flickr.favorites.remove"), {}, &lastError,
                                               failedRemovals);
  if (removed.isEmpty()) {
    fail(error, lastError.value_or(QVSflickrError::unknownError()));
    return nullptr;
  }
  // The refreshed page, with the read's error when it fails, else the error
  // of a photo that could not be removed.
  auto refreshed = favoritesOfUser(flickr, s.authorizedUser, page, error);
  if (refreshed && lastError) qvsflickrSetError(error, *lastError);
  return refreshed;
}

bool editGroupByAddingPhotos(QVSflickr& flickr, const QVSflickrGroupPtr& group, const PhotoList& photos,
                             QVSflickrError* error, PhotoList* failedAdds) {
  const QVSflickrSession s = flickr.snapshot();
  if (!shapes::requireRights(s, QVSflickrPrivilegesWrite, error)) return false;
  const QString groupID = group ? group->groupID() : QString();
  if (groupID.isEmpty() && !photos.isEmpty()) {
    return fail(error, community::keyedError(QStringLiteral("qvsflickrGroupByAddingPhotosMissingGroupText"),
                                             QStringLiteral("qvsflickrGroupByAddingPhotosMissingInfoInformativeText")));
  }
  clearError(error);
  if (photos.isEmpty()) return true;
  const cache::Family family{cache::Kind::GroupPool, groupID, {}, {}};
  if (!cache::familyPrefix(s, family)) {
    return fail(error, community::keyedError(QStringLiteral("qvsflickrGroupByAddingPhotosMissingGroupText"),
                                             QStringLiteral("qvsflickrGroupByAddingPhotosMissingInfoInformativeText")));
  }
  return addToFamily(flickr, s, family, photos, QStringLiteral("flickr.groups.pools.add"),
                     {{QStringLiteral("group_id"), groupID}}, false, false, error, failedAdds);
}

QVSflickrReturnObjectsContainerPtr editGroupByRemovingPhotos(QVSflickr& flickr, const QVSflickrGroupPtr& group,
                                                             const PhotoList& photos, quint64 page,
                                                             QVSflickrError* error, PhotoList* failedRemovals) {
  const QVSflickrSession s = flickr.snapshot();
  if (!s.authToken || s.authToken->isEmpty()) {
    fail(error, QVSflickrError::notAuthorizedError());
    return nullptr;
  }
  if (s.privileges == QVSflickrPrivilegesRead) {
    fail(error, QVSflickrError::insufficientPermissionsError());
    return nullptr;
  }
  const QString groupID = group ? group->groupID() : QString();
  const cache::Family family{cache::Kind::GroupPool, groupID, {}, {}};
  if (!photos.isEmpty() && (groupID.isEmpty() || !cache::familyPrefix(s, family))) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrEditGroupByRemovingPhotosMissingInfo")));
    return nullptr;
  }
  if (photos.isEmpty()) return std::make_shared<QVSflickrReturnObjectsContainer>();
  clearError(error);
  if (failedRemovals) failedRemovals->clear();
  std::optional<QVSflickrError> lastError;
  const QStringList removed =
      removeFromFamily(flickr, s, family, photos, page, QStringLiteral("flickr.groups.pools.remove"),
                       {{QStringLiteral("group_id"), groupID}}, &lastError, failedRemovals);
  if (removed.isEmpty()) {
    fail(error, lastError.value_or(QVSflickrError::unknownError()));
    return nullptr;
  }
  auto refreshed = photosOfGroup(flickr, group, page, error);
  if (refreshed && lastError) qvsflickrSetError(error, *lastError);
  return refreshed;
}

}  // namespace qvsflickr
