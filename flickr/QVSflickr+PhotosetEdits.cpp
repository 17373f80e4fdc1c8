// Changes to the account's photo sets. Each sends its method and, once the
// service accepted it, brings the cached set list, the set's cached pages,
// the photos' cached contexts and the set's list of recently added photos
// in line with the change, or deletes what it cannot patch.
#include <QDateTime>

#include "flickr/QVSflickrPhotoOperations.h"
#include "flickr/QVSflickrShapesExtra.h"

namespace qvsflickr {

using json::stringValue;

namespace {

// Cache ages for the set list, for set pages and for photo contexts. They must match the ages the
// reads use, or the files patched here would be judged stale.
constexpr double kListAge = 604800;
constexpr double kPageAge = 1209600;
constexpr double kContextsAge = 172800;

// Cached answers hold numbers as text, so counts are written through n().
std::string s(const QString& t) { return json::toStdString(t); }
std::string n(quint64 v) { return std::to_string(v); }

// The account's set list has one file per user.
QString listName(const QVSflickrSession& session) {
  return shapes::fileName(QStringLiteral("photosetsOfUser%1.xml"), {session.userID});
}
// Every page file of the set starts with this.
QString pagesPrefix(const QString& setID) { return shapes::fileName(QStringLiteral("photosOfPhotoset%1--"), {setID}); }
// Each page name starts with the prefix from pagesPrefix, which lets deletePages find it. Because
// of the "--", set 4's prefix is not contained in the page names of set 42 or set 14.
QString pageName(const QString& setID, quint64 page) {
  return shapes::fileName(QStringLiteral("photosOfPhotoset%1--%2.xml"), {setID, QString::number(page)});
}
// This is the same file name that photosetsAndGroupsPhotoBelongsTo reads, so patches made here
// reach that read.
QString contextsName(const QString& photoID) {
  return shapes::fileName(QStringLiteral("groupsAndSetsForPhoto%1.xml"), {photoID});
}

// Identifies the set's cached pages and its recently added list to the cache functions.
cache::Family setFamily(const QString& setID) {
  cache::Family f;
  f.kind = cache::Kind::PhotosetPhotos;
  f.photosetID = setID;
  return f;
}

// Deletes every cached page of the set by prefix. An empty prefix deletes nothing.
void deletePages(const QVSflickrSession& session, const QString& setID) {
  const QString prefix = pagesPrefix(setID);
  if (!prefix.isEmpty()) cache::removeAllContaining(session.cacheFolder, prefix);
}
void deleteList(const QVSflickrSession& session) {
  const QString name = listName(session);
  if (!name.isEmpty()) cache::removeAllContaining(session.cacheFolder, name);
}

// Token, then write rights.
bool frame(const QVSflickrSession& session, QVSflickrError* error) {
  return shapes::requireRights(session, QVSflickrPrivilegesWrite, error);
}

// Each change sends one request and then, on success, returns the answer.
std::optional<QVSflickrJSON> sendWrite(QVSflickr& flickr, const QVSflickrSession& session, const QString& method,
                                       const QVSflickrParameters& parameters, QVSflickrError* error) {
  return shapes::send(flickr, session, method, parameters, error);
}

// Uses the photo's own dictionary when that is an object. Otherwise it builds a minimal record,
// where mediaType 1 becomes "video" and anything else "photo".
QVSflickrJSON dictionaryOf(const QVSflickrPhotoPtr& photo) {
  QVSflickrJSON d = photo->dictionaryRepresentation();
  if (!d.is_object())
    d = {{"id", s(photo->photoID())}, {"secret", s(photo->secret())}, {"server", s(photo->server())},
         {"farm", s(photo->farm())}, {"title", s(photo->title())}, {"media", photo->mediaType() == 1 ? "video" : "photo"}};
  return d;
}

// Builds a whole answer shaped like one page of a set. It carries stat "ok", text counts and 100
// per page under both key spellings, so the page reader accepts it like a service answer.
QVSflickrJSON setPage(const QVSflickrSession& session, const QString& setID, const QString& owner,
                      const QString& primary, quint64 page, quint64 pages, quint64 total, const Photos& photos) {
  QVSflickrJSON list = QVSflickrJSON::array();
  for (const auto& p : photos) list.push_back(dictionaryOf(p));
  return {{"stat", "ok"},
          {"photoset",
           {{"page", n(page)},
            {"pages", n(pages)},
            {"total", n(total)},
            {"perpage", "100"},
            {"per_page", "100"},
            {"id", s(setID)},
            {"owner", s(owner)},
            {"ownername", s(session.authorizedUser ? session.authorizedUser->username() : QString())},
            {"primary", s(primary)},
            {"photo", list}}}};
}

// Uses the keys that contextsFromAnswer reads. The counts are passed in so that callers can give
// the counts after their change.
QVSflickrJSON contextsEntry(const QVSflickrPhotoSetPtr& set, quint64 photos, quint64 videos) {
  return {{"title", s(set->title())},
          {"id", s(set->photosetID())},
          {"primary", s(set->primaryID())},
          {"secret", s(set->primarySecret())},
          {"server", s(set->primaryServer())},
          {"farm", s(set->primaryFarm())},
          {"view_count", n(set->viewCount())},
          {"comment_count", n(set->commentCount())},
          {"count_photo", n(photos)},
          {"count_video", n(videos)}};
}

// The list entry always gets can_comment "1". Title and description are nested under _content, the
// shape the list reader unwraps.
QVSflickrJSON listEntry(const QVSflickrPhotoSetPtr& set) {
  return {{"id", s(set->photosetID())},
          {"primary", s(set->primaryID())},
          {"secret", s(set->primarySecret())},
          {"server", s(set->primaryServer())},
          {"farm", s(set->primaryFarm())},
          {"photos", n(set->photoCount())},
          {"videos", n(set->videoCount())},
          {"count_views", n(set->viewCount())},
          {"count_comments", n(set->commentCount())},
          {"can_comment", "1"},
          {"title", {{"_content", s(set->title())}}},
          {"description", {{"_content", s(set->photosetDescription())}}}};
}

// Edits the set's entry in the cached list (false from `edit`: remove it);
// a list without the entry is deleted.
void patchListEntry(const QVSflickrSession& session, const QString& setID,
                    const std::function<bool(QVSflickrJSON& entry)>& edit) {
  const QString name = listName(session);
  if (name.isEmpty()) return;
  // Without a cached list there is nothing to patch.
  auto answer = cache::read(session.cacheFolder, name, kListAge);
  if (!answer) return;
  QVSflickrJSON* payload = shapes::payloadOf(*answer);
  bool found = false;
  if (payload) {
    QVSflickrJSON& list = shapes::arrayIn(*payload, "photoset");
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (stringValue(*it, "id") != setID) continue;
      found = true;
      // Erasing invalidates the iterator, so the loop must stop right after.
      if (!edit(*it)) list.erase(it);
      break;
    }
  }
  // A list that lacks the set, or has no payload, no longer matches the service and is deleted
  // instead of written.
  if (found)
    cache::write(session.cacheFolder, name, *answer);
  else
    deleteList(session);
}

// A null photo gives an empty ID, so the positions stay aligned with the input.
QStringList idsOf(const Photos& photos) {
  QStringList ids;
  for (const auto& p : photos) ids.append(p ? p->photoID() : QString());
  return ids;
}

// Rewrites every page of the set from the photos, in order.
void writePages(const QVSflickrSession& session, const QString& setID, const Photos& photos) {
  // The old pages are deleted first, so pages beyond the new count do not survive.
  deletePages(session, setID);
  const quint64 total = quint64(photos.size());
  // For example, 250 photos give 3 pages, and the first photo is recorded as the primary on every
  // page.
  const quint64 pages = cache::amountOfPagesForTotalItemsWith100PerPage(total);
  const QString primary = photos.isEmpty() ? QString() : photos.first()->photoID();
  for (quint64 page = 1; page <= pages; ++page) {
    // Page 3 of 250 photos takes items 200 to 249; mid returns fewer items for the last page.
    const Photos slice = photos.mid(qsizetype((page - 1) * 100), 100);
    const QString name = pageName(setID, page);
    if (!name.isEmpty())
      cache::write(session.cacheFolder, name,
                   setPage(session, setID, session.userID, primary, page, pages, total, slice));
  }
}

}  // namespace

// Sends one request per photo. Already added photos are skipped, failures are collected, and the
// cached contexts, counts and pages are patched.
bool editPhotoSetByAddingPhotos(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set, const Photos& photos,
                                QVSflickrError* error, Photos* failed) {
  const QVSflickrSession session = flickr.snapshot();
  // Checks rights first. An empty photo list then succeeds without any request.
  if (!frame(session, error)) return false;
  if (photos.isEmpty()) return true;
  const QString setID = set ? set->photosetID() : QString();
  if (setID.isEmpty() || pagesPrefix(setID).isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrSetByAddingPhotosMissingInfo"));
  qvsflickrSetError(error, {});

  // Photos already on the set's recently added list are skipped, as are null entries, so repeated
  // calls do not resend them.
  QStringList added = cache::addedArray(session, setFamily(setID)).value_or(QStringList());
  Photos remaining;
  for (const auto& p : photos)
    if (p && !added.contains(p->photoID())) remaining.append(p);
  // When every photo was already added, the call succeeds with no request.
  if (remaining.isEmpty()) return true;

  Photos failedPhotos, addedPhotos;
  std::optional<QVSflickrError> lastError;
  quint64 newPhotos = 0, newVideos = 0;
  for (const auto& photo : remaining) {
    // A photo without an ID is skipped; it is counted neither as added nor as failed.
    if (photo->photoID().isEmpty()) continue;
    QVSflickrAnswer answer =
        flickr._executeMethod(session, QStringLiteral("flickr.photosets.addPhoto"),
                              {{QStringLiteral("photo_id"), photo->photoID()}, {QStringLiteral("photoset_id"), setID}},
                              "POST");
    std::optional<QVSflickrError> found;
    // A failure keeps only the most recent error and moves on, so one failed photo does not stop
    // the rest.
    if (QVSflickr::_responseContainsError(answer, &found)) {
      if (found) lastError = found;
      failedPhotos.append(photo);
      continue;
    }
    const bool video = photo->mediaType() == 1;
    (video ? newVideos : newPhotos) += 1;
    // IDs are prepended, so the added list runs newest first.
    added.prepend(photo->photoID());
    addedPhotos.append(photo);
    const QString contexts = contextsName(photo->photoID());
    if (contexts.isEmpty()) continue;
    // When the photo's contexts file already lists the set, or is not an object, it is deleted.
    // Otherwise the set is appended with counts that include this photo.
    if (auto cached = cache::read(session.cacheFolder, contexts, kContextsAge)) {
      bool listed = false;
      if (cached->is_object() && cached->contains("set") && (*cached)["set"].is_array())
        for (const auto& e : (*cached)["set"]) listed |= stringValue(e, "id") == setID;
      if (listed || !cached->is_object()) {
        cache::remove(session.cacheFolder, contexts);
      } else {
        shapes::arrayIn(*cached, "set").push_back(contextsEntry(set, set->photoCount() + (video ? 0 : 1),
                                                                set->videoCount() + (video ? 1 : 0)));
        cache::write(session.cacheFolder, contexts, *cached);
      }
    }
  }
  // failed is written only when at least one photo failed.
  if (failed && !failedPhotos.isEmpty()) *failed = failedPhotos;
  // Only the 500 newest IDs are kept.
  cache::updateAddedArray(session, setFamily(setID), added.mid(0, 500));
  set->setPhotoCount(set->photoCount() + newPhotos);
  set->setVideoCount(set->videoCount() + newVideos);
  // The last error is reported even when some photos were added, and the function still returns
  // true in that case.
  if (lastError) qvsflickrSetError(error, *lastError);
  // When nothing was added, the cached pages stay untouched and the function returns false.
  if (addedPhotos.isEmpty()) return false;

  // The set's cached pages: new totals everywhere, the new photos after the
  // last page's own, a new last page when it overflows.
  Photos waiting = addedPhotos;
  const quint64 addedCount = quint64(addedPhotos.size());
  std::optional<quint64> lastPages, lastTotal;
  bool gaveUp = false;
  const QString prefix = pagesPrefix(setID);
  // Visits every cached page of the set in whatever order fileNames gives them.
  for (const QString& name : cache::fileNames(session.cacheFolder)) {
    if (!name.startsWith(prefix)) continue;
    auto answer = cache::read(session.cacheFolder, name, kPageAge);
    QVSflickrJSON* payload = answer ? shapes::payloadOf(*answer) : nullptr;
    if (!payload) continue;
    const quint64 page = quint64(json::integerValue(*payload, "page"));
    const quint64 oldPages = quint64(json::integerValue(*payload, "pages"));
    // Each page gets its stored total plus the added count, and a page count recomputed from it.
    const quint64 total = quint64(json::integerValue(*payload, "total")) + addedCount;
    const quint64 pages = cache::amountOfPagesForTotalItemsWith100PerPage(total);
    (*payload)["total"] = n(total);
    (*payload)["pages"] = n(pages);
    lastPages = pages;
    lastTotal = total;
    // This is the old last page. It takes up to 100 minus its own size: with 70 photos it takes
    // 30, and the rest keep waiting.
    if (page == oldPages) {
      QVSflickrJSON& list = shapes::arrayIn(*payload, "photo");
      const qsizetype room = std::max<qsizetype>(0, 100 - qsizetype(list.size()));
      const Photos taken = waiting.mid(0, room);
      for (const auto& p : taken) list.push_back(dictionaryOf(p));
      waiting = waiting.mid(taken.size());
      cache::write(session.cacheFolder, name, *answer);
    } else if (page > oldPages) {
      deletePages(session, setID);
      gaveUp = true;
      break;
    } else {
      // Earlier pages keep their photos and only get the new totals.
      cache::write(session.cacheFolder, name, *answer);
    }
  }
  if (!gaveUp && !waiting.isEmpty()) {
    // Leftovers that fit one page become the new last page. For example, with 195 photos cached,
    // adding 10 fills page 2 up to 100, and the other 5 become page 3 with a total of 205. If that
    // file already exists, everything is deleted instead.
    if (lastPages && waiting.size() <= 100) {
      const QString name = pageName(setID, *lastPages);
      if (name.isEmpty() || cache::read(session.cacheFolder, name, kPageAge))
        deletePages(session, setID);
      else
        cache::write(session.cacheFolder, name,
                     setPage(session, setID, set->ownerID(), set->primaryID(), *lastPages, *lastPages, *lastTotal,
                             waiting));
    } else {
      // When more than 100 photos are left over, or no page was cached, the pages are dropped.
      deletePages(session, setID);
    }
  }
  return true;
}

QVSflickrPhotoSetPtr createPhotoSetWithPhotos(QVSflickr& flickr, const Photos& photos, const QString& title,
                                              const QString& description, QVSflickrError* error, Photos* failed) {
  const QVSflickrSession session = flickr.snapshot();
  if (!frame(session, error)) return nullptr;
  // Needs a first photo with an ID, which becomes the primary, and a non-empty title.
  if (photos.isEmpty() || !photos.first() || photos.first()->photoID().isEmpty() || title.isEmpty()) {
    shapes::missing(error, QStringLiteral("qvsflickrCreatePhotosetMissingInfo"));
    return nullptr;
  }
  const QVSflickrPhotoPtr first = photos.first();
  const auto answer = sendWrite(flickr, session, QStringLiteral("flickr.photosets.create"),
                                {{QStringLiteral("title"), title},
                                 {QStringLiteral("description"), description},
                                 {QStringLiteral("primary_photo_id"), first->photoID()}},
                                error);
  if (!answer) return nullptr;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  const QString setID = payload ? stringValue(*payload, "id") : QString();
  // An answer without a usable set ID is reported as an unknown error.
  if (setID.isEmpty() || pagesPrefix(setID).isEmpty()) {
    qvsflickrSetError(error, QVSflickrError::unknownError());
    return nullptr;
  }
  auto set = std::make_shared<QVSflickrPhotoSet>();
  set->setPhotosetID(setID);
  set->setTitle(title);
  set->setPhotosetDescription(description);
  set->setOwnerID(session.userID);
  set->setPrimaryID(first->photoID());
  set->setPrimarySecret(first->secret());
  set->setPrimaryServer(first->server());
  set->setPrimaryFarm(first->farm());
  const bool firstIsVideo = first->mediaType() == 1;
  // The counts cover only the first photo here. When there are more photos,
  // editPhotoSetBySettingPhotos below resets the counts from the whole list.
  set->setPhotoCount(firstIsVideo ? 0 : 1);
  set->setVideoCount(firstIsVideo ? 1 : 0);

  quint64 allPhotos = 0, allVideos = 0;
  for (const auto& p : photos) (p && p->mediaType() == 1 ? allVideos : allPhotos) += 1;
  const QString list = listName(session);
  // The list entry already carries the counts for all photos and sets both dates to now. The
  // callback returns false when the cached list has no payload.
  shapes::patchCachedFile(session, list, kListAge, [&](QVSflickrJSON& cached) {
    QVSflickrJSON* listPayload = shapes::payloadOf(cached);
    if (!listPayload) return false;
    QVSflickrJSON entry = listEntry(set);
    entry["photos"] = n(allPhotos);
    entry["videos"] = n(allVideos);
    entry["date_create"] = entry["date_update"] = std::to_string(QDateTime::currentSecsSinceEpoch());
    shapes::arrayIn(*listPayload, "photoset").push_back(entry);
    return true;
  });

  // A set of one photo gets its single page, its contexts entry and its added list written
  // directly, with no further request.
  if (photos.size() == 1) {
    cache::write(session.cacheFolder, pageName(setID, 1),
                 setPage(session, setID, session.userID, first->photoID(), 1, 1, 1, photos));
    shapes::patchCachedFile(session, contextsName(first->photoID()), kContextsAge, [&](QVSflickrJSON& cached) {
      if (!cached.is_object()) return false;
      QVSflickrJSON entry = contextsEntry(set, firstIsVideo ? 0 : 1, firstIsVideo ? 1 : 0);
      entry["view_count"] = "0";
      entry["comment_count"] = "0";
      shapes::arrayIn(cached, "set").push_back(entry);
      return true;
    });
    cache::updateAddedArray(session, setFamily(setID), {first->photoID()});
  } else if (!editPhotoSetBySettingPhotos(flickr, set, photos, error)) {
    if (failed) *failed = photos.mid(1);
  }
  // The new set is returned even when adding the other photos failed.
  return set;
}

bool deletePhotoSet(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!frame(session, error)) return false;
  const QString setID = set ? set->photosetID() : QString();
  if (setID.isEmpty() || pagesPrefix(setID).isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrDeletePhotosetMissingInfo"));
  if (!sendWrite(flickr, session, QStringLiteral("flickr.photosets.delete"), {{QStringLiteral("photoset_id"), setID}},
                 error))
    return false;
  // Clears everything cached about the set: its pages and its added list. Every contexts file is
  // removed, because any of them may list the set, and the set's entry is erased from the list.
  deletePages(session, setID);
  cache::updateAddedArray(session, setFamily(setID), {});
  cache::removeAllContaining(session.cacheFolder, QStringLiteral("groupsAndSetsForPhoto"));
  patchListEntry(session, setID, [](QVSflickrJSON&) { return false; });
  return true;
}

bool editPhotoSetWithTitle(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set, const QString& title,
                           const QString& description, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!frame(session, error)) return false;
  const QString setID = set ? set->photosetID() : QString();
  if (setID.isEmpty() || title.isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrDeletePhotosetMissingInfo"));
  // An unchanged title and description succeed without a request.
  if (set->title() == title && set->photosetDescription() == description) return true;
  if (!sendWrite(flickr, session, QStringLiteral("flickr.photosets.editMeta"),
                 {{QStringLiteral("photoset_id"), setID},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("description"), description}},
                 error))
    return false;
  // Contexts files hold set titles, so all of them are removed.
  cache::removeAllContaining(session.cacheFolder, QStringLiteral("groupsAndSetsForPhoto"));
  patchListEntry(session, setID, [&](QVSflickrJSON& entry) {
    entry["title"] = {{"_content", s(title)}};
    entry["description"] = {{"_content", s(description)}};
    return true;
  });
  // The caller's set object changes only after the service accepted the edit.
  set->setTitle(title);
  set->setPhotosetDescription(description);
  return true;
}

bool editPhotoSetBySettingPhotos(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set, const Photos& photos,
                                 QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!frame(session, error)) return false;
  const QString setID = set ? set->photosetID() : QString();
  bool complete = !photos.isEmpty();
  // Every photo must be non-null and have an ID. The first photo becomes the primary.
  for (const auto& p : photos) complete = complete && p && !p->photoID().isEmpty();
  if (setID.isEmpty() || !complete || pagesPrefix(setID).isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrPhotosetSetPhotosMissingInfo"));
  const QStringList ids = idsOf(photos);
  if (!sendWrite(flickr, session, QStringLiteral("flickr.photosets.editPhotos"),
                 {{QStringLiteral("photoset_id"), setID},
                  {QStringLiteral("primary_photo_id"), ids.first()},
                  {QStringLiteral("photo_ids"), ids.join(QLatin1Char(','))}},
                 error))
    return false;
  quint64 videos = 0;
  for (const auto& p : photos) videos += p->mediaType() == 1 ? 1 : 0;
  // Counts are recomputed from the new list: mediaType 1 counts as a video and everything else as
  // a photo.
  set->setPhotoCount(quint64(photos.size()) - videos);
  set->setVideoCount(videos);
  // The added list and the pages now follow the given order exactly.
  cache::updateAddedArray(session, setFamily(setID), ids);
  writePages(session, setID, photos);
  cache::removeAllContaining(session.cacheFolder, QStringLiteral("groupsAndSetsForPhoto"));
  return true;
}

bool editPhotoSetsByReorderingThem(QVSflickr& flickr, const QList<QVSflickrPhotoSetPtr>& current,
                                   const QList<QVSflickrPhotoSetPtr>& newOrder, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!frame(session, error)) return false;
  if (newOrder.isEmpty()) return true;
  QStringList oldIDs, newIDs;
  // Null sets become empty IDs. When the order is unchanged, no request is sent.
  for (const auto& set : current) oldIDs.append(set ? set->photosetID() : QString());
  for (const auto& set : newOrder) newIDs.append(set ? set->photosetID() : QString());
  if (oldIDs == newIDs) return true;
  if (!sendWrite(flickr, session, QStringLiteral("flickr.photosets.orderSets"),
                 {{QStringLiteral("photoset_ids"), newIDs.join(QLatin1Char(','))}}, error))
    return false;
  const QString name = listName(session);
  auto cached = name.isEmpty() ? std::nullopt : cache::read(session.cacheFolder, name, kListAge);
  QVSflickrJSON* payload = cached ? shapes::payloadOf(*cached) : nullptr;
  // When there is no cached list, or the two lists differ in size, the cached list is deleted
  // rather than rebuilt.
  if (!payload || current.size() != newOrder.size()) {
    deleteList(session);
    return true;
  }
  // The cached list is rebuilt from the given set objects in the new order.
  QVSflickrJSON list = QVSflickrJSON::array();
  for (const auto& set : newOrder)
    if (set) list.push_back(listEntry(set));
  (*payload)["photoset"] = list;
  cache::write(session.cacheFolder, name, *cached);
  return true;
}

QVSflickrReturnObjectsContainerPtr editPhotoSetByRemovingPhotos(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                                                const Photos& photos, quint64 page,
                                                                QVSflickrError* error) {
  qvsflickrSetError(error, {});
  const QVSflickrSession session = flickr.snapshot();
  if (!frame(session, error)) return nullptr;
  // An empty removal returns an empty container without any request.
  if (photos.isEmpty()) return std::make_shared<QVSflickrReturnObjectsContainer>();
  const QString setID = set ? set->photosetID() : QString();
  if (setID.isEmpty() || pagesPrefix(setID).isEmpty()) {
    shapes::missing(error, QStringLiteral("qvsflickrRemovePhotosFromSetMissingInfo"));
    return nullptr;
  }
  const QStringList ids = idsOf(photos);
  if (!sendWrite(flickr, session, QStringLiteral("flickr.photosets.removePhotos"),
                 {{QStringLiteral("photoset_id"), setID}, {QStringLiteral("photo_ids"), ids.join(QLatin1Char(','))}},
                 error))
    return nullptr;
  // The added list loses the removed photos only once the service agreed.
  QStringList added = cache::addedArray(session, setFamily(setID)).value_or(QStringList());
  for (const QString& id : ids) added.removeAll(id);
  cache::updateAddedArray(session, setFamily(setID), added);
  // The removed photos are taken out of the cached pages from the given page on, where page 0
  // counts as 1. The page is then read again for the caller.
  cache::removeItems(session, setFamily(setID), ids, std::max<quint64>(page, 1));
  return flickr.photosOfPhotoset(set, page, error);
}

bool editPhotoSetByReorderingPhotos(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set, const Photos& newOrder,
                                    const std::optional<Photos>& oldOrder, quint64 page, QVSflickrError* error) {
  // Page 0 is treated as page 1.
  if (page == 0) page = 1;
  qvsflickrSetError(error, {});
  const QVSflickrSession session = flickr.snapshot();
  if (!frame(session, error)) return false;
  const QString setID = set ? set->photosetID() : QString();
  if (setID.isEmpty() || pagesPrefix(setID).isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrReorderPhotosInPhotosetMissingInfo"));
  if (newOrder.isEmpty()) return true;
  const QStringList ids = idsOf(newOrder);
  // When the old order is known and equal to the new one, no request is sent.
  if (oldOrder && idsOf(*oldOrder) == ids) return true;
  if (!sendWrite(flickr, session, QStringLiteral("flickr.photosets.reorderPhotos"),
                 {{QStringLiteral("photoset_id"), setID}, {QStringLiteral("photo_ids"), ids.join(QLatin1Char(','))}},
                 error))
    return false;
  // Only the given page's cached file is patched, and its photo list is replaced wholesale by
  // newOrder.
  shapes::patchCachedFile(session, pageName(setID, page), kPageAge, [&](QVSflickrJSON& cached) {
    QVSflickrJSON* payload = shapes::payloadOf(cached);
    if (!payload) return false;
    QVSflickrJSON list = QVSflickrJSON::array();
    for (const auto& p : newOrder) list.push_back(dictionaryOf(p));
    (*payload)["photo"] = list;
    return true;
  });
  return true;
}

bool editPhotoSetBySettingPrimaryPhoto(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                       const QVSflickrPhotoPtr& photo, QVSflickrError* error) {
  qvsflickrSetError(error, {});
  const QVSflickrSession session = flickr.snapshot();
  if (!frame(session, error)) return false;
  const QString setID = set ? set->photosetID() : QString();
  if (setID.isEmpty() || !photo || photo->photoID().isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrReorderPhotosInPhotosetMissingInfo"));
  // When the photo is already the primary, no request is sent.
  if (set->primaryID() == photo->photoID()) return true;
  if (!sendWrite(flickr, session, QStringLiteral("flickr.photosets.setPrimaryPhoto"),
                 {{QStringLiteral("photoset_id"), setID}, {QStringLiteral("photo_id"), photo->photoID()}}, error))
    return false;
  // The list entry's primary fields are patched, and then the caller's set object is updated to
  // match.
  patchListEntry(session, setID, [&](QVSflickrJSON& entry) {
    entry["primary"] = s(photo->photoID());
    entry["secret"] = s(photo->secret());
    entry["server"] = s(photo->server());
    entry["farm"] = s(photo->farm());
    return true;
  });
  set->setPrimaryID(photo->photoID());
  set->setPrimaryServer(photo->server());
  set->setPrimarySecret(photo->secret());
  set->setPrimaryFarm(photo->farm());
  return true;
}

}  // namespace qvsflickr
