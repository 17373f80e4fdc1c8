// Galleries: the lists of a user's galleries and of a photo's, a gallery's
// photos, and the edits of an own gallery (create, title and description,
// a photo's comment, adding photos, setting the photos in order). Edits patch
// the cached gallery list and photo list so that the next read shows them.
#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrCommunitySupport.h"
#include "flickr/QVSflickrOperationShapes.h"
#include "flickr/QVSflickrPhotoParser.h"

namespace qvsflickr {
namespace {

using community::clearError;
using community::content;
using community::fail;
using community::fileName;
using community::number;
using community::text;
using json::contentOfKey;
using json::integerValue;
using json::stringValue;

// Maximum age handed to cache::read for the account's own gallery list and for every gallery photo
// list. photosOfGallery, patchEntry and both add paths use it whoever owns the gallery, so a
// cached photo list is judged by one age everywhere it is read.
constexpr double kOwnListAge = 2678400.0;     // the account's gallery list and every photo list
// Maximum age for another user's gallery list and for the list of galleries a photo belongs to.
// galleriesOfUser picks it whenever the user's ID differs from the session's or the session has no
// ID.
constexpr double kOtherListAge = 172800.0;    // someone else's list, a photo's galleries

// Reads a count the service may send as a number or text. A missing key yields the default 0, and
// a negative value is clamped to 0, so "-3" becomes 0 rather than wrapping to a huge unsigned
// count.
quint64 unsignedValue(const QVSflickrJSON& object, const char* key) {
  return quint64(std::max<qint64>(0, integerValue(object, key, 0)));
}

// Someone else's gallery: one whose owner is known and is not the account.
bool isOthers(const QVSflickrSession& s, const QVSflickrGalleryPtr& gallery) {
  // A gallery with an empty owner counts as the account's own, so a record built without an owner
  // passes the ownership checks of the edits. The caller must pass a non-null gallery.
  const QString owner = gallery->ownerID();
  return !owner.isEmpty() && owner != s.userID;
}

// Shared refusal for edits of someone else's gallery by the title, comment and ordering edits.
// editGalleryByAddingPhotos builds its own error under a different key.
QVSflickrError notOurGallery() {
  return QVSflickrError::missingInfo(QStringLiteral("qvsflickrGalleryEditMetaTitleOrDescriptionNotOurGallery"));
}

// Builds the same name pattern galleriesOfUser uses for a user's ID, so edits patch the very file
// the account's list read serves from. When the name is nullopt, the callers skip the patch.
std::optional<QString> ownListName(const QVSflickrSession& s) {
  return fileName(QStringLiteral("galleries%1.xml"), {s.userID});
}
// The file photosOfGallery reads. Creating a gallery and setting its photos in order overwrite it,
// while editComment and editGalleryByAddingPhotos patch it.
std::optional<QString> photoListName(const QString& galleryID) {
  return fileName(QStringLiteral("gallery%1.xml"), {galleryID});
}

// The entry with this "id" in the array under key of the payload; null when none.
QVSflickrJSON* entryWithID(QVSflickrJSON& answer, const char* key, const QString& id) {
  // The returned pointer points into `answer`. It stays usable only while that JSON lives and its
  // array is not reshaped, which is why callers write the same object back right after patching.
  QVSflickrJSON* payload = community::payloadOf(answer);
  if (!payload) return nullptr;
  // Non-object entries are skipped. With duplicate IDs only the first match is returned and
  // patched.
  for (QVSflickrJSON& entry : community::arrayIn(*payload, key))
    if (entry.is_object() && stringValue(entry, "id") == id) return &entry;
  return nullptr;
}

// Patches the entry `id` of a cached list; when the list lacks it, every
// file named like the list is deleted so that the next read fetches it fresh.
void patchEntry(const QVSflickrSession& s, const QString& name, const char* key, const QString& id,
                const std::function<void(QVSflickrJSON& entry)>& patch) {
  // A cached copy older than kOwnListAge is treated as absent, so nothing is patched and the next
  // read fetches anew.
  auto cached = cache::read(s.cacheFolder, name, kOwnListAge);
  // Nothing is cached, so there is nothing to keep in step; the next read will bring the edit from
  // the service.
  if (!cached) return;
  if (QVSflickrJSON* entry = entryWithID(*cached, key, id)) {
    patch(*entry);
    cache::write(s.cacheFolder, name, *cached);
  } else {
    // The cached list no longer matches what was just edited. Dropping every file containing this
    // name keeps a stale copy from being served after the edit.
    cache::removeAllContaining(s.cacheFolder, name);
  }
}

// A photo list answer as the service gives it for a gallery's photos.
QVSflickrJSON photoListAnswer(const std::vector<QVSflickrJSON>& photos) {
  // Copies each photo dictionary into a fresh array so the answer owns its entries.
  QVSflickrJSON list = QVSflickrJSON::array();
  for (const auto& p : photos) list.push_back(p);
  // Shapes the answer so it parses like a fetched one. For example, 3 dictionaries give total 3,
  // page 1 of pages 1, and an empty vector gives total 0 with an empty "photo" array.
  return QVSflickrJSON{{"photos",
                        {{"page", "1"},
                         {"pages", "1"},
                         {"perpage", "100"},
                         {"per_page", "100"},
                         {"total", number(qint64(photos.size()))},
                         {"photo", list}}},
                       {"stat", "ok"}};
}

// Writes the cover fields as text under the keys galleryFrom reads back, so a patched cache entry
// round-trips into the record. The photo must be non-null.
void setPrimaryFields(QVSflickrJSON& entry, const QVSflickrPhotoPtr& photo) {
  entry["primary_photo_id"] = text(photo->photoID());
  entry["primary_photo_server"] = text(photo->server());
  entry["primary_photo_farm"] = text(photo->farm());
  entry["primary_photo_secret"] = text(photo->secret());
}

// The in-memory counterpart of setPrimaryFields. Callers use both so the returned record and the
// cached list show the same cover.
void setPrimaryOfRecord(const QVSflickrGalleryPtr& gallery, const QVSflickrPhotoPtr& photo) {
  gallery->setPrimaryPhotoID(photo->photoID());
  gallery->setPrimaryPhotoServer(photo->server());
  gallery->setPrimaryPhotoFarm(photo->farm());
  gallery->setPrimaryPhotoSecret(photo->secret());
}

// Missing keys give empty strings, an empty title or description, and counts of 0 through
// unsignedValue. No field is required, so even an entry without "id" becomes a gallery.
QVSflickrGalleryPtr galleryFrom(const QVSflickrJSON& entry) {
  auto gallery = std::make_shared<QVSflickrGallery>();
  gallery->setGalleryID(stringValue(entry, "id"));
  // Like every address taken from an answer: http and https only.
  gallery->setGalleryURL(answer::webAddress(entry, "url"));
  gallery->setOwnerID(stringValue(entry, "owner"));
  gallery->setDateCreated(community::unixDate(entry, "date_create"));
  gallery->setDateUpdated(community::unixDate(entry, "date_update"));
  gallery->setPrimaryPhotoID(stringValue(entry, "primary_photo_id"));
  gallery->setPrimaryPhotoServer(stringValue(entry, "primary_photo_server"));
  gallery->setPrimaryPhotoFarm(stringValue(entry, "primary_photo_farm"));
  gallery->setPrimaryPhotoSecret(stringValue(entry, "primary_photo_secret"));
  gallery->setPhotosCount(unsignedValue(entry, "count_photos"));
  gallery->setVideosCount(unsignedValue(entry, "count_videos"));
  gallery->setGalleryTitle(contentOfKey(entry, "title").value_or(QString()));
  gallery->setGalleryDescription(contentOfKey(entry, "description").value_or(QString()));
  return gallery;
}

}  // namespace

// A null answer gives null. Any other answer gives a container, empty when the payload or its
// "gallery" array is missing or malformed.
QVSflickrReturnObjectsContainerPtr galleriesByParsingResponse(const QVSflickrJSON* answer) {
  if (!answer) return nullptr;
  auto container = std::make_shared<QVSflickrReturnObjectsContainer>();
  // Page 1 of 1 is the default when the payload omits paging.
  container->setPage(1);
  container->setPages(1);
  QList<QVSflickrObjectPtr> galleries;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  if (payload && payload->is_object()) {
    // Each paging value overrides the default only when its key is present.
    if (payload->contains("pages")) container->setPages(unsignedValue(*payload, "pages"));
    if (payload->contains("page")) container->setPage(unsignedValue(*payload, "page"));
    if (payload->contains("total")) container->setTotal(unsignedValue(*payload, "total"));
    // A "gallery" that is not an array leaves the list empty; the container is still returned.
    const auto list = payload->find("gallery");
    if (list != payload->end() && list->is_array())
      for (const QVSflickrJSON& entry : *list)
        if (entry.is_object()) galleries.append(galleryFrom(entry));
  }
  container->setObjects(galleries);
  // For a single page, the total is the number of galleries actually parsed. For example,
  // "total":7 with 5 object entries gives 5, so the total matches the objects handed back.
  if (container->pages() == 1) container->setTotal(quint64(galleries.size()));
  return container;
}

// --- Reads ------------------------------------------------------------------------

QVSflickrReturnObjectsContainerPtr galleriesOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user,
                                                   QVSflickrError* error) {
  // Every check, request and cache path below uses this one copy of the session.
  const QVSflickrSession s = flickr.snapshot();
  // A null user means the signed-in account.
  const QVSflickrUserPtr subject = user ? user : s.authorizedUser;
  const QString userID = subject ? subject->userID() : QString();
  const auto name = fileName(QStringLiteral("galleries%1.xml"), {userID});
  // No usable file name for the user's ID is reported as a missing user before any request.
  if (!name) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrGalleriesOfUserMissingUser")));
    return nullptr;
  }
  // The error is cleared only after validation, so a failed check leaves the caller's error set.
  clearError(error);
  // An empty session ID never counts as own, so an unsigned session uses the shorter age.
  const bool own = !s.userID.isEmpty() && userID == s.userID;
  // Only page 1 is asked for, at 500 per page, sent under both per-page spellings.
  const shapes::CachedRead read{QStringLiteral("flickr.galleries.getList"),
                                {{QStringLiteral("user_id"), userID},
                                 {QStringLiteral("per_page"), QStringLiteral("500")},
                                 {QStringLiteral("perpage"), QStringLiteral("500")},
                                 {QStringLiteral("page"), QStringLiteral("1")}},
                                *name,
                                own ? kOwnListAge : kOtherListAge};
  // The parse is the same one used for any gallery list answer, so cached and fetched answers
  // yield identical containers.
  return shapes::cachedRead(flickr, s, read, error,
                            [](const QVSflickrJSON& answer) { return galleriesByParsingResponse(&answer); });
}

// Lists the galleries that hold a photo; it takes no page parameter and always uses the shorter
// age.
QVSflickrReturnObjectsContainerPtr galleriesPhotoBelongsTo(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                           QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  const QString photoID = photo ? photo->photoID() : QString();
  const auto name = fileName(QStringLiteral("galleriesForPhoto%1.xml"), {photoID});
  // A null photo or one whose ID gives no file name fails before any request.
  if (!name) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrGalleriesPhotoBelongsToMissingInfo")));
    return nullptr;
  }
  clearError(error);
  const shapes::CachedRead read{
      QStringLiteral("flickr.galleries.getListForPhoto"),
      {{QStringLiteral("photo_id"), photoID}, {QStringLiteral("per_page"), QStringLiteral("500")}},
      *name,
      kOtherListAge};
  // Shares the gallery list parser, so paging defaults and the single-page total rule apply here
  // too.
  return shapes::cachedRead(flickr, s, read, error,
                            [](const QVSflickrJSON& answer) { return galleriesByParsingResponse(&answer); });
}

// Reads a gallery's photos and recounts the record's photo and video counts from what was read.
QVSflickrReturnObjectsContainerPtr photosOfGallery(QVSflickr& flickr, const QVSflickrGalleryPtr& gallery,
                                                   QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  const QString galleryID = gallery ? gallery->galleryID() : QString();
  const auto name = photoListName(galleryID);
  // The check rests on the file name alone.
  if (!name) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrPhotosOfGalleryMissingInfo")));
    return nullptr;
  }
  clearError(error);
  const shapes::CachedRead read{QStringLiteral("flickr.galleries.getPhotos"),
                                {{QStringLiteral("extras"), QVSflickr::photoListExtras()},
                                 {QStringLiteral("per_page"), QStringLiteral("500")},
                                 {QStringLiteral("page"), QStringLiteral("1")},
                                 {QStringLiteral("gallery_id"), galleryID}},
                                *name,
                                kOwnListAge};
  // A failed read returns null and leaves the gallery's counts untouched.
  auto photos = shapes::cachedRead(flickr, s, read, error, parsePhotoResponse);
  if (!photos) return nullptr;
  quint64 photoCount = 0, videoCount = 0;
  // Media type 0 counts as a photo and every other value as a video.
  for (const auto& photo : photos->objectsOf<QVSflickrPhoto>()) (photo->mediaType() == 0 ? photoCount : videoCount)++;
  // These counts overwrite the record's, which editGalleryByAddingPhotos later checks against
  // kGalleryItemLimit.
  gallery->setPhotosCount(photoCount);
  gallery->setVideosCount(videoCount);
  return photos;
}

// --- Edits --------------------------------------------------------------------------

QVSflickrGalleryPtr createGalleryWithTitle(QVSflickr& flickr, const QString& title, const QString& description,
                                           const QVSflickrPhotoPtr& primaryPhoto, QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  // Creating a gallery needs write rights, not just a sign-in.
  if (!shapes::requireRights(s, QVSflickrPrivilegesWrite, error)) return nullptr;
  // Both title and description must be non-empty; an empty description is refused rather than
  // sent.
  if (title.isEmpty() || description.isEmpty()) {
    fail(error, community::keyedError(QStringLiteral("qvsflickrGalleryCreateTitleOrDescriptionMissingTitle"),
                                      QStringLiteral("qvsflickrGalleryCreateTitleOrDescriptionMissingInformativeText")));
    return nullptr;
  }
  clearError(error);
  // The service takes someone else's photo only; an own photo is not sent.
  const bool sendsPrimary = primaryPhoto && !primaryPhoto->photoID().isEmpty() && primaryPhoto->ownerID() != s.userID;
  QVSflickrParameters parameters{{QStringLiteral("title"), title}, {QStringLiteral("description"), description}};
  if (sendsPrimary) parameters.append({QStringLiteral("primary_photo_id"), primaryPhoto->photoID()});
  // Sent as POST. On failure, send has already filled `error` and nothing is cached.
  const auto answer = community::send(flickr, s, QStringLiteral("flickr.galleries.create"), parameters, error, "POST");
  if (!answer) return nullptr;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  // The new ID comes from the answer's payload. Without one, no photo list name can be built and
  // the call fails as unknown.
  const QString galleryID = payload ? stringValue(*payload, "id") : QString();
  const auto photoList = photoListName(galleryID);
  if (!photoList) {
    fail(error, QVSflickrError::unknownError());
    return nullptr;
  }

  // Truncated to whole seconds so the record's dates equal the Unix times written into the cached
  // entry.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
  auto gallery = std::make_shared<QVSflickrGallery>();
  gallery->setGalleryID(galleryID);
  gallery->setGalleryURL(community::webAddress(s.settings.webBase, stringValue(*payload, "url")));
  gallery->setGalleryTitle(title);
  gallery->setGalleryDescription(description);
  gallery->setOwnerID(s.userID);
  gallery->setDateCreated(now);
  gallery->setDateUpdated(now);
  // Only a photo that was sent is in the gallery; an own photo stays the
  // chosen cover but is neither counted nor listed.
  if (primaryPhoto) setPrimaryOfRecord(gallery, primaryPhoto);
  // Exactly one count becomes 1, chosen by media type; when no photo was sent both stay at their
  // defaults.
  if (sendsPrimary) (primaryPhoto->mediaType() == 0 ? gallery->setPhotosCount(1) : gallery->setVideosCount(1));

  // The new gallery is put into the account's cached list only when that list is cached and fresh.
  // Otherwise the next read fetches it, including the new gallery.
  if (const auto list = ownListName(s)) {
    if (auto cached = cache::read(s.cacheFolder, *list, kOwnListAge)) {
      if (QVSflickrJSON* listPayload = community::payloadOf(*cached)) {
        (*listPayload)["total"] = number(integerValue(*listPayload, "total", 0) + 1);
        // The entry carries the keys galleryFrom reads, so the cached list parses back into this
        // record.
        QVSflickrJSON entry{{"id", text(galleryID)},
                            {"url", text(gallery->galleryURL().toString())},
                            {"owner", text(s.userID)},
                            {"date_create", community::unixNowText(now)},
                            {"date_update", community::unixNowText(now)},
                            {"count_photos", number(qint64(gallery->photosCount()))},
                            {"count_videos", number(qint64(gallery->videosCount()))},
                            {"title", content(title)},
                            {"description", content(description)},
                            {"username", text(s.authorizedUser ? s.authorizedUser->username() : QString())}};
        if (primaryPhoto) setPrimaryFields(entry, primaryPhoto);
        QVSflickrJSON& galleries = community::arrayIn(*listPayload, "gallery");
        // Inserted at the front, so the newest gallery leads the cached list.
        galleries.insert(galleries.begin(), entry);
        // Written back in place, so the list file keeps its name and age rules.
        cache::write(s.cacheFolder, *list, *cached);
      }
    }
  }
  std::vector<QVSflickrJSON> photos;
  if (sendsPrimary) photos.push_back(primaryPhoto->dictionaryRepresentation());
  // Always written, with the sent cover or empty, so the first photosOfGallery for the new gallery
  // is served from cache.
  cache::write(s.cacheFolder, *photoList, photoListAnswer(photos));
  return gallery;
}

// Changes an own gallery's title and description, keeping the current value wherever the caller
// passes none.
bool editGalleryWithTitle(QVSflickr& flickr, const QVSflickrGalleryPtr& gallery, const QString& title,
                          const QString& description, QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  // Only a sign-in is checked here, not write rights.
  if (!shapes::requireSignIn(s, error)) return false;
  QString newDescription = description;
  // A null description keeps the gallery's current one. An empty but non-null string is sent as is
  // and clears it.
  if (newDescription.isNull()) newDescription = gallery ? gallery->galleryDescription() : QString();
  // Makes the description non-null, so the comparison below and the request never carry a null
  // string.
  if (newDescription.isNull()) newDescription = QStringLiteral("");
  QString newTitle = title;
  // An empty title keeps the current title, since a gallery title cannot be cleared.
  if (newTitle.isEmpty() && gallery) newTitle = gallery->galleryTitle();
  // Refused when there is no gallery ID or no title is left even after falling back.
  if (!gallery || gallery->galleryID().isEmpty() || newTitle.isEmpty()) {
    return fail(error,
                community::keyedError(QStringLiteral("qvsflickrGalleryEditMetaTitleOrDescriptionMissingTitle"),
                                      QStringLiteral("qvsflickrGalleryEditMetaTitleOrDescriptionMissingInformativeText")));
  }
  if (isOthers(s, gallery)) return fail(error, notOurGallery());
  // Nothing changed, so there is no request and the result is success. The error is not cleared on
  // this path.
  if (newTitle == gallery->galleryTitle() && newDescription == gallery->galleryDescription()) return true;
  clearError(error);
  if (!community::send(flickr, s, QStringLiteral("flickr.galleries.editMeta"),
                       {{QStringLiteral("title"), newTitle},
                        {QStringLiteral("gallery_id"), gallery->galleryID()},
                        {QStringLiteral("description"), newDescription}},
                       error, "POST"))
    return false;
  // The record is updated only after the service accepted the edit.
  gallery->setGalleryTitle(newTitle);
  gallery->setGalleryDescription(newDescription);
  // Patches the account's cached list entry, or drops that list when the entry is gone.
  if (const auto list = ownListName(s))
    patchEntry(s, *list, "gallery", gallery->galleryID(), [&](QVSflickrJSON& entry) {
      entry["title"] = content(newTitle);
      entry["description"] = content(newDescription);
    });
  return true;
}

// Sets the comment shown with one photo in an own gallery.
bool editComment(QVSflickr& flickr, const QString& comment, const QVSflickrPhotoPtr& photo,
                 const QVSflickrGalleryPtr& gallery, QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  if (!shapes::requireRights(s, QVSflickrPrivilegesWrite, error)) return false;
  // A null comment is sent as an empty string, which clears the photo's comment.
  const QString newComment = comment.isNull() ? QStringLiteral("") : comment;
  const auto photoList = gallery ? photoListName(gallery->galleryID()) : std::nullopt;
  // Needs a photo with an ID and a gallery whose ID gives a photo list name.
  if (!photo || photo->photoID().isEmpty() || !photoList)
    return fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrGalleryEditCommentMissingInfo")));
  if (isOthers(s, gallery)) return fail(error, notOurGallery());
  clearError(error);
  if (!community::send(flickr, s, QStringLiteral("flickr.galleries.editPhoto"),
                       {{QStringLiteral("photo_id"), photo->photoID()},
                        {QStringLiteral("gallery_id"), gallery->galleryID()},
                        {QStringLiteral("comment"), newComment}},
                       error, "POST"))
    return false;
  // The record takes the comment only after the request succeeded.
  photo->setGalleryComment(newComment);
  // Patches the photo's entry in the cached photo list; when the photo is not in it, the cached
  // list is dropped.
  patchEntry(s, *photoList, "photo", photo->photoID(),
             [&](QVSflickrJSON& entry) { entry["comment"] = content(newComment); });
  return true;
}

// Replaces a gallery's photos with `photos` in the given order and sets its cover.
bool editGalleryBySettingPhotosInOrder(QVSflickr& flickr, const QVSflickrGalleryPtr& gallery,
                                       const PhotoList& photos, const QVSflickrPhotoPtr& primaryPhoto,
                                       QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  if (!shapes::requireSignIn(s, error)) return false;
  const auto photoList = gallery ? photoListName(gallery->galleryID()) : std::nullopt;
  bool everyPhotoHasID = true;
  // Every photo must be non-null with an ID; one bad entry fails the whole call before any
  // request.
  for (const auto& photo : photos) everyPhotoHasID = everyPhotoHasID && photo && !photo->photoID().isEmpty();
  if (!photoList || photos.isEmpty() || !everyPhotoHasID || !primaryPhoto)
    return fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrGalleryEditByRearranginPhotosMissingInfo")));
  if (isOthers(s, gallery)) return fail(error, notOurGallery());
  // Checked before the request, so an oversize list is refused without contacting the service.
  if (quint64(photos.size()) > kGalleryItemLimit)
    return fail(error,
                QVSflickrError::missingInfo(QStringLiteral("qvsflickrGalleryEditByRearranginPhotosTooManyItems")));

  QStringList ids;
  quint64 photoCount = 0, videoCount = 0;
  for (const auto& photo : photos) {
    ids.append(photo->photoID());
    (photo->mediaType() == 0 ? photoCount : videoCount)++;
  }
  clearError(error);
  // One request carries every ID, comma-joined in the caller's order.
  if (!community::send(flickr, s, QStringLiteral("flickr.galleries.editPhotos"),
                       {{QStringLiteral("photo_ids"), ids.join(QLatin1Char(','))},
                        {QStringLiteral("primary_photo_id"), primaryPhoto->photoID()},
                        {QStringLiteral("gallery_id"), gallery->galleryID()}},
                       error, "POST"))
    return false;
  // The record's counts become exactly those of the new list.
  gallery->setPhotosCount(photoCount);
  gallery->setVideosCount(videoCount);
  setPrimaryOfRecord(gallery, primaryPhoto);

  std::vector<QVSflickrJSON> dictionaries;
  for (const auto& photo : photos) dictionaries.push_back(photo->dictionaryRepresentation());
  // The cached photo list is rewritten whole from the given photos, in the given order.
  cache::write(s.cacheFolder, *photoList, photoListAnswer(dictionaries));
  // The added list becomes the new ID order, so later adds skip these photos.
  cache::updateAddedArray(s, {cache::Kind::GalleryPhotos, {}, {}, gallery->galleryID()}, ids);

  // An empty cover ID leaves the cached gallery list unpatched.
  if (primaryPhoto->photoID().isEmpty()) return true;
  if (const auto list = ownListName(s))
    patchEntry(s, *list, "gallery", gallery->galleryID(),
               [&](QVSflickrJSON& entry) { setPrimaryFields(entry, primaryPhoto); });
  return true;
}

// Adds photos one request at a time, skipping those already in the gallery and reporting the ones
// that failed.
bool editGalleryByAddingPhotos(QVSflickr& flickr, const QVSflickrGalleryPtr& gallery, const PhotoList& photos,
                               const QStringList& comments, QVSflickrError* error, PhotoList* failedAdds) {
  // A null gallery or empty photo list returns false without touching `error`.
  if (!gallery || photos.isEmpty()) return false;
  const QVSflickrSession s = flickr.snapshot();
  if (!shapes::requireRights(s, QVSflickrPrivilegesWrite, error)) return false;
  const QString galleryID = gallery->galleryID();
  const auto photoList = photoListName(galleryID);
  // The same error key as editComment is used here.
  if (!photoList)
    return fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrGalleryEditCommentMissingInfo")));
  if (isOthers(s, gallery))
    return fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrGalleryEditPhotosNotOurGallery")));

  // The limit, by the record's counts.
  if (gallery->photosCount() + gallery->videosCount() >= kGalleryItemLimit) {
    // Every photo is reported failed, since none was tried.
    if (failedAdds) *failedAdds = photos;
    // The record's counts come from the last photosOfGallery or edit.
    return fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrGalleryTooManyItems")));
  }
  // Comments are sent only when there is one per photo, matched by index. For example, 3 photos
  // with 2 comments send no comments at all.
  const bool useComments = comments.size() == photos.size();
  clearError(error);
  if (failedAdds) failedAdds->clear();

  // The limit, by the cached photo list.
  const cache::Family family{cache::Kind::GalleryPhotos, {}, {}, galleryID};
  // IDs this account added recently, newest first; together with the cached list they decide what
  // is already in the gallery.
  QStringList added = cache::addedArray(s, family).value_or(QStringList());
  auto cachedPhotos = cache::read(s.cacheFolder, *photoList, kOwnListAge);
  QStringList cachedIDs;
  if (cachedPhotos) {
    if (QVSflickrJSON* payload = community::payloadOf(*cachedPhotos))
      for (const QVSflickrJSON& entry : community::arrayIn(*payload, "photo")) cachedIDs.append(stringValue(entry, "id"));
    // A full cached list stops the call before any request, and failedAdds stays empty here.
    if (quint64(cachedIDs.size()) >= kGalleryItemLimit)
      return fail(error, community::keyedError(
                             QStringLiteral("qvsflickrGalleryAddPhotosTooManyItemsErrorTitle"),
                             QStringLiteral("qvsflickrGalleryAddPhotosTooManyItemsErrorInformativeText")));
  }

  // Photos already in the gallery are not sent again.
  QList<int> toAdd;
  // Indexes are kept, not photos, so the comment for photos[i] stays comments[i] after skips.
  for (int i = 0; i < photos.size(); ++i) {
    const auto& photo = photos[i];
    if (!photo) continue;
    const QString id = photo->photoID();
    // Photos without an ID pass this filter but are dropped silently in the loop below.
    if (!id.isEmpty() && (added.contains(id) || cachedIDs.contains(id))) continue;
    toAdd.append(i);
  }

  PhotoList failed;
  std::optional<QVSflickrError> lastError;
  std::vector<QVSflickrJSON> queued;
  quint64 addedPhotos = 0, addedVideos = 0;
  for (int i : toAdd) {
    const QVSflickrPhotoPtr& photo = photos[i];
    // A photo without an ID is neither sent nor listed as failed.
    if (photo->photoID().isEmpty()) continue;
    QVSflickrParameters parameters{{QStringLiteral("photo_id"), photo->photoID()},
                                   {QStringLiteral("gallery_id"), galleryID}};
    if (useComments) parameters.append({QStringLiteral("comment"), comments[i]});
    QVSflickrError requestError;
    // Each photo gets its own request. A failure is recorded and the loop goes on with the next
    // photo.
    if (!community::send(flickr, s, QStringLiteral("flickr.galleries.addPhoto"), parameters, &requestError, "POST")) {
      lastError = requestError;
      failed.append(photo);
      continue;
    }
    QVSflickrJSON dictionary = photo->dictionaryRepresentation();
    // A non-object representation is replaced by an empty object so the comment key can still be
    // set.
    if (!dictionary.is_object()) dictionary = QVSflickrJSON::object();
    if (useComments) dictionary["comment"] = content(comments[i]);
    queued.push_back(dictionary);
    // Moves the ID to the front, so the list stays newest first without duplicates.
    added.removeAll(photo->photoID());
    added.prepend(photo->photoID());
    // Media type 0 counts as a photo, 1 as a video, and any other value as neither.
    if (photo->mediaType() == 0) ++addedPhotos;
    else if (photo->mediaType() == 1) ++addedVideos;
  }

  // Failures are handed back even when other photos were added.
  if (!failed.isEmpty() && failedAdds) *failedAdds = failed;
  // The last failure is reported even when the call returns true.
  if (lastError) qvsflickrSetError(error, *lastError);
  // Trimming keeps the front, so the most recently added IDs survive.
  if (quint64(added.size()) > kGalleryItemLimit) added = added.mid(0, qsizetype(kGalleryItemLimit));
  // Stored even when nothing was added, so the order stays in step.
  cache::updateAddedArray(s, family, added);
  // Returns false when nothing was added, including when every photo was already present; then no
  // error is set.
  if (queued.empty()) return false;

  // New photos are appended after the cached ones, and the total is recomputed from the list
  // length.
  if (cachedPhotos) {
    if (QVSflickrJSON* payload = community::payloadOf(*cachedPhotos)) {
      QVSflickrJSON& list = community::arrayIn(*payload, "photo");
      for (const auto& dictionary : queued) list.push_back(dictionary);
      (*payload)["total"] = number(qint64(list.size()));
      cache::write(s.cacheFolder, *photoList, *cachedPhotos);
    }
  }

  // Without the account's cached list, the record's date and counts stay as they were.
  const auto list = ownListName(s);
  if (!list) return true;
  auto cachedList = cache::read(s.cacheFolder, *list, kOwnListAge);
  if (!cachedList) return true;
  const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
  // The record's update date changes only when the cached list is there.
  gallery->setDateUpdated(now);
  QVSflickrJSON* entry = entryWithID(*cachedList, "gallery", galleryID);
  if (!entry) {
    // The gallery is missing from the cached list, so the list is dropped for the next read to
    // fetch.
    cache::removeAllContaining(s.cacheFolder, *list);
    return true;
  }
  (*entry)["date_update"] = community::unixNowText(now);
  // Counts are the cached entry's plus those just added. For example, 4 photos and 1 video cached
  // plus 2 photos added gives 6 and 1; both the record and the entry take them.
  const quint64 photoCount = unsignedValue(*entry, "count_photos") + addedPhotos;
  const quint64 videoCount = unsignedValue(*entry, "count_videos") + addedVideos;
  gallery->setPhotosCount(photoCount);
  gallery->setVideosCount(videoCount);
  (*entry)["count_photos"] = number(qint64(photoCount));
  (*entry)["count_videos"] = number(qint64(videoCount));
  const QString primary = stringValue(*entry, "primary_photo_id");
  // A cover ID that is empty or contains "null" is replaced by the first photo of the caller's
  // list.
  if (primary.isEmpty() || primary.contains(QLatin1String("null"))) {
    const QVSflickrPhotoPtr& first = photos.front();
    if (first) setPrimaryFields(*entry, first);
  }
  // Written back once, after the date, counts and cover were all patched.
  cache::write(s.cacheFolder, *list, *cachedList);
  return true;
}

}  // namespace qvsflickr
