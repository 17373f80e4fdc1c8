// Reads of one photo's information: its sets and groups, its EXIF data, the
// users who made it a favorite, its full record; and two short photo lists
// (the contacts' newest photos, the service's newest photos). Each is a
// cached read: one row of the table below plus its parser.
#include <QUrl>

#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrPhotoOperations.h"
#include "flickr/QVSflickrPhotoParser.h"
#include "flickr/QVSflickrShapesExtra.h"

namespace qvsflickr {

using json::contentOfKey;
using json::integerValue;
using json::stringValue;

// Prefixes the class name to the JSON text of dictionary_, so a printed object shows the stored
// dictionary as it is held.
QString QVSflickrDictionaryObject::description() const {
  return QStringLiteral("QVSflickrDictionaryObject %1").arg(json::fromStdString(json::dumpAnswer(dictionary_)));
}

namespace {

// Reads an integer with 0 for an absent key and clamps negatives to 0 before the unsigned cast, so
// a stored -3 gives 0 rather than a value near 2^64.
quint64 count(const QVSflickrJSON& o, const char* key) {
  return quint64(std::max<qint64>(0, integerValue(o, key, 0)));
}

// Returns a shared default-constructed value when o is not an object or lacks the key. Callers can
// therefore chain lookups such as member(member(p, "notes"), "note") and test only the final
// result. The reference points into o, so it is valid only while o lives.
const QVSflickrJSON& member(const QVSflickrJSON& o, const char* key) {
  static const QVSflickrJSON none;
  if (!o.is_object()) return none;
  const auto it = o.find(key);
  return it == o.end() ? none : *it;
}

// Presents a complete list as a single page: page 1 of 1, with the total equal to the list size.
// For example, three sets and two groups give a total of 5.
QVSflickrReturnObjectsContainerPtr container(const QList<QVSflickrObjectPtr>& objects) {
  auto c = std::make_shared<QVSflickrReturnObjectsContainer>();
  c->setPage(1);
  c->setPages(1);
  c->setTotal(quint64(objects.size()));
  c->setObjects(objects);
  return c;
}

// Puts every set before every group in one list. A "set" or "pool" member that is absent or not an
// array adds nothing, so an empty answer yields an empty one-page container.
QVSflickrReturnObjectsContainerPtr contextsFromAnswer(const QString& webBase, const QVSflickrJSON& answer) {
  QList<QVSflickrObjectPtr> objects;
  const QVSflickrJSON& sets = member(answer, "set");
  if (sets.is_array())
    for (const auto& e : sets) {
      auto set = std::make_shared<QVSflickrPhotoSet>();
      set->setPhotosetID(stringValue(e, "id"));
      set->setTitle(stringValue(e, "title"));
      set->setPrimaryID(stringValue(e, "primary"));
      set->setPrimarySecret(stringValue(e, "secret"));
      set->setPrimaryServer(stringValue(e, "server"));
      set->setPrimaryFarm(stringValue(e, "farm"));
      // The set counters go through count(), so absent or negative values become 0.
      set->setViewCount(count(e, "view_count"));
      set->setCommentCount(count(e, "comment_count"));
      set->setPhotoCount(count(e, "count_photo"));
      set->setVideoCount(count(e, "count_video"));
      objects.append(set);
    }
  const QVSflickrJSON& pools = member(answer, "pool");
  if (pools.is_array())
    for (const auto& e : pools) {
      auto group = std::make_shared<QVSflickrGroup>();
      group->setGroupID(stringValue(e, "id"));
      group->setGroupTitle(stringValue(e, "title"));
      const QString path = stringValue(e, "url");
      // Only a path on the web host; anything else leaves no address.
      if (path.startsWith(QLatin1Char('/')) && !path.startsWith(QStringLiteral("//")))
        group->setGroupURL(QUrl(webBase + path));
      // A group whose path was rejected above is still listed, with its counts but without an
      // address.
      group->setMemberCount(count(e, "members"));
      group->setNumberOfItems(count(e, "pool_count"));
      objects.append(group);
    }
  return container(objects);
}

// Runs a cached read whose result is only success (the parse fills a record).
bool readInto(QVSflickr& flickr, const QVSflickrSession& session, const shapes::CachedRead& read,
              QVSflickrError* error, const std::function<void(const QVSflickrJSON&)>& fill) {
  // The fill callback runs only when an answer came back. The return value says only whether there
  // was an answer, not whether the callback found any fields in it.
  const auto answer = shapes::cachedRead(flickr, session, read, error);
  if (!answer) return false;
  fill(*answer);
  return true;
}

}  // namespace

// Always returns an object, which is empty when there is no usable payload. The camera name sits
// at the top level under "QVSCameraName", beside one dictionary per tagspace. For example, the
// tags {IFD0, Make, raw X} and {IFD0, Model, raw Y, clean Z} give {"IFD0": {"Make": "X", "Model":
// "Z"}}.
QVSflickrJSON exifFromAnswer(const QVSflickrJSON& answer) {
  QVSflickrJSON exif = QVSflickrJSON::object();
  const QVSflickrJSON* payload = json::nonStatContent(answer);
  if (!payload || !payload->is_object()) return exif;
  if (payload->contains("camera")) exif["QVSCameraName"] = json::toStdString(stringValue(*payload, "camera"));
  const QVSflickrJSON& tags = member(*payload, "exif");
  if (!tags.is_array()) return exif;
  for (const auto& e : tags) {
    const std::string space = json::toStdString(stringValue(e, "tagspace"));
    // spaceDictionary is a copy, either of the dictionary already gathered for this tagspace or a
    // fresh one. A non-object value already stored under that name is replaced.
    QVSflickrJSON spaceDictionary = exif.contains(space) && exif[space].is_object() ? exif[space] : QVSflickrJSON::object();
    const auto raw = contentOfKey(e, "raw");
    const auto clean = contentOfKey(e, "clean");
    // A tag with neither raw nor clean adds no label, although its tagspace is still written. The
    // clean text wins over the raw text, and a repeated label keeps the last value.
    if (raw || clean) spaceDictionary[json::toStdString(stringValue(e, "label"))] = json::toStdString(clean ? *clean : *raw);
    // The copy is written back each time; without this, the labels added above would be lost.
    exif[space] = spaceDictionary;
  }
  return exif;
}

// Every setter runs even when the answer has no usable payload. In that case the empty-object
// fallback feeds absent keys to the helpers, and the photo's earlier values are overwritten rather
// than kept.
void fillPhotoFromInfo(const QVSflickrPhotoPtr& photo, const QVSflickrJSON& answer) {
  const QVSflickrJSON* payload = json::nonStatContent(answer);
  static const QVSflickrJSON empty = QVSflickrJSON::object();
  const QVSflickrJSON& p = payload && payload->is_object() ? *payload : empty;
  // The requested ID is saved before setPhotoID below replaces it with the answer's ID, because
  // the notes are tied to it.
  const QString askedID = photo->photoID();
  photo->setPhotoID(stringValue(p, "id"));
  photo->setSecret(stringValue(p, "secret"));
  photo->setServer(stringValue(p, "server"));
  photo->setFarm(stringValue(p, "farm"));
  photo->setDateUpload(answer::unixDate(p, "dateuploaded"));
  photo->setIsFavorite(json::boolValue(member(p, "isfavorite")));
  photo->setLicense(answer::licenseBit(p, "license"));
  photo->setOriginalsecret(stringValue(p, "originalsecret"));
  photo->setOriginalFormat(stringValue(p, "originalformat"));
  const QVSflickrJSON& owner = member(p, "owner");
  photo->setOwnerID(stringValue(owner, "nsid"));
  photo->setOwnerRealname(stringValue(owner, "realname"));
  photo->setOwner(stringValue(owner, "username"));
  photo->setOwnerIconFarm(stringValue(owner, "iconfarm"));
  photo->setOwnerIconServer(stringValue(owner, "iconserver"));
  // Title and description arrive as nested objects, so contentOfKey unwraps them; an absent one
  // becomes an empty string.
  photo->setTitle(contentOfKey(p, "title").value_or(QString()));
  photo->setPhotoDescription(contentOfKey(p, "description").value_or(QString()));
  const QVSflickrJSON& visibility = member(p, "visibility");
  photo->setIsPublic(json::boolValue(member(visibility, "ispublic")));
  photo->setIsFriend(json::boolValue(member(visibility, "isfriend")));
  photo->setIsFamily(json::boolValue(member(visibility, "isfamily")));
  const QVSflickrJSON& dates = member(p, "dates");
  photo->setDateTaken(answer::takenDate(stringValue(dates, "taken")));
  photo->setDateLastUpdated(answer::unixDate(dates, "lastupdate"));
  photo->setViews(count(p, "views"));
  const QVSflickrJSON& editability = member(p, "editability");
  photo->setCanComment(json::boolValue(member(editability, "cancomment")));
  photo->setCanAddMeta(json::boolValue(member(editability, "canaddmeta")));
  const QVSflickrJSON& usage = member(p, "usage");
  photo->setCanDownload(json::boolValue(member(usage, "candownload")));
  photo->setCanBlog(json::boolValue(member(usage, "canblog")));
  photo->setCanPrint(json::boolValue(member(usage, "canprint")));
  photo->setCanShare(json::boolValue(member(usage, "canshare")));
  // The comment count is text inside a nested object. Text that does not parse gives 0 from
  // toLongLong, and a negative number is clamped to 0.
  photo->setNumberOfComments(
      quint64(std::max<qint64>(0, contentOfKey(p, "comments").value_or(QString()).toLongLong())));

  // Each note knows its photo, so that editing or deleting it later keeps
  // the cached record in step.
  QList<QVSflickrPhotoNotePtr> notes;
  // When the answer has no note array, setNotes below receives an empty list, which clears any
  // notes the photo held before.
  const QVSflickrJSON& noteList = member(member(p, "notes"), "note");
  if (noteList.is_array())
    for (const auto& e : noteList) {
      auto note = std::make_shared<QVSflickrPhotoNote>();
      note->setNoteID(stringValue(e, "id"));
      note->setAuthorID(stringValue(e, "author"));
      note->setAuthorname(stringValue(e, "authorname"));
      // The note's rectangle is built from the integer fields x, y, w and h.
      note->setNoteRect(QRectF(double(integerValue(e, "x")), double(integerValue(e, "y")),
                               double(integerValue(e, "w")), double(integerValue(e, "h"))));
      note->setNoteText(stringValue(e, "_content"));
      // Uses the ID the caller asked for, and falls back to the answer's ID only when the photo
      // had none.
      note->setPhotoID(askedID.isEmpty() ? photo->photoID() : askedID);
      notes.append(note);
    }
  photo->setNotes(notes);

  QStringList tags;
  const QVSflickrJSON& tagList = member(member(p, "tags"), "tag");
  if (tagList.is_array())
    for (const auto& e : tagList) tags.append(e.contains("raw") ? stringValue(e, "raw") : stringValue(e, "_content"));
  photo->setTags(tags.join(QLatin1Char(',')));

  const QVSflickrJSON& location = member(p, "location");
  // Parses as float before widening to double, so a coordinate keeps only float precision, about
  // seven significant digits. Unparsable text gives 0.0.
  const auto single = [&](const char* key) {
    bool ok = false;
    const float value = stringValue(location, key).toFloat(&ok);
    return ok ? double(value) : 0.0;
  };
  // Without a location object, latitude, longitude and accuracy are all reset to 0.
  photo->setLatitude(location.is_object() ? single("latitude") : 0.0);
  photo->setLongitude(location.is_object() ? single("longitude") : 0.0);
  photo->setLocationAccuracy(location.is_object() ? count(location, "accuracy") : 0);
}

// --- The operations ----------------------------------------------------------------

QVSflickrReturnObjectsContainerPtr photosetsAndGroupsPhotoBelongsTo(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                                     QVSflickrError* error) {
  // A null photo gives an empty ID and takes the missing-information path. An empty name from
  // shapes::fileName does the same.
  const QString id = photo ? photo->photoID() : QString();
  const QString name = shapes::fileName(QStringLiteral("groupsAndSetsForPhoto%1.xml"), {id});
  if (id.isEmpty() || name.isEmpty()) {
    shapes::missing(error, QStringLiteral("qvsflickrPhotosetsAndGroupsPhotoBelongsToMissingInfo"));
    return nullptr;
  }
  // Clears any earlier error before the read.
  qvsflickrSetError(error, {});
  const QVSflickrSession session = flickr.snapshot();
  // The parser gets the web base from this snapshot so that group paths become full addresses.
  const QString webBase = session.settings.webBase;
  // The file name "groupsAndSetsForPhoto<id>.xml" is the one the set edits patch or delete, so
  // changes to sets show up here without a new request.
  return shapes::cachedRead(flickr, session,
                            {QStringLiteral("flickr.photos.getAllContexts"), {{QStringLiteral("photo_id"), id}}, name,
                             172800},
                            error, [&](const QVSflickrJSON& a) { return contextsFromAnswer(webBase, a); });
}

// Needs a signed-in session. The cache file name includes the user ID, so each account keeps its
// own list of 50 photos.
QVSflickrReturnObjectsContainerPtr recentPhotosOfOwnContacts(QVSflickr& flickr, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!shapes::requireSignIn(session, error)) return nullptr;
  qvsflickrSetError(error, {});
  return shapes::cachedRead(flickr, session,
                            {QStringLiteral("flickr.photos.getContactsPhotos"),
                             {{QStringLiteral("count"), QStringLiteral("50")},
                              {QStringLiteral("extras"), QVSflickr::photoListExtras()}},
                             shapes::fileName(QStringLiteral("recentPhotosOfContacts%1.xml"), {session.userID}),
                             82943.99999999999},
                            error, parsePhotoResponse);
}

// On success, replaces the photo's EXIF record with the dictionary built by exifFromAnswer. When
// no answer arrives, it returns false and leaves the photo unchanged.
bool retrieveAndSetEXIFForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo, QVSflickrError* error) {
  const QString id = photo ? photo->photoID() : QString();
  const QString name = shapes::fileName(QStringLiteral("retrieveEXIF%1.xml"), {id});
  if (id.isEmpty() || name.isEmpty()) return shapes::missing(error, QStringLiteral("qvsflickrRetrieveEXIFMissingInfo"));
  qvsflickrSetError(error, {});
  return readInto(flickr, flickr.snapshot(),
                  {QStringLiteral("flickr.photos.getExif"), {{QStringLiteral("photo_id"), id}}, name, 1209600}, error,
                  [&](const QVSflickrJSON& a) { photo->setExifInfo(exifFromAnswer(a)); });
}

// Each page has its own file. Page 0 is sent to the service as page 1, while the file name keeps
// the 0.
QVSflickrReturnObjectsContainerPtr usersWhoFavoritedPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                          quint64 page, QVSflickrError* error) {
  const QString id = photo ? photo->photoID() : QString();
  const QString name =
      shapes::fileName(QStringLiteral("usersWhoFavoritedPhoto%1-%2.xml"), {id, QString::number(page)});
  if (id.isEmpty() || name.isEmpty()) {
    shapes::missing(error, QStringLiteral("qvsflickrUsersWhoFavoritedPhotoMissingInfo"));
    return nullptr;
  }
  // The favoriters are a user list like the contacts: the same parser.
  const QVSflickrSession session = flickr.snapshot();
  const QString webBase = session.settings.webBase;
  return shapes::cachedRead(flickr, session,
                            {QStringLiteral("flickr.photos.getFavorites"),
                             {{QStringLiteral("photo_id"), id},
                              {QStringLiteral("page"), QString::number(std::max<quint64>(page, 1))},
                              {QStringLiteral("per_page"), QStringLiteral("50")}},
                             name, 172800},
                            error, [&webBase](const QVSflickrJSON& answer) {
                              // The favoriters are parsed as user records, with the web base used
                              // for their addresses.
                              return contactsByParsingResponse(&answer, webBase);
                            });
}

// Refreshes the whole photo record in place through fillPhotoFromInfo. Its cache age of 345600 is
// twice that of the contexts read above.
bool retrieveAndSetInfoForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo, QVSflickrError* error) {
  const QString id = photo ? photo->photoID() : QString();
  const QString name = shapes::fileName(QStringLiteral("infoForPhoto%1.xml"), {id});
  if (id.isEmpty() || name.isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrRetrievePhotoInfoMissingInfo"));
  qvsflickrSetError(error, {});
  return readInto(flickr, flickr.snapshot(),
                  {QStringLiteral("flickr.photos.getInfo"), {{QStringLiteral("photo_id"), id}}, name, 345600}, error,
                  [&](const QVSflickrJSON& a) { fillPhotoFromInfo(photo, a); });
}

// Needs no sign-in and uses one fixed file name, so every account shares the same cached first
// page of 100 photos.
QVSflickrReturnObjectsContainerPtr newestPhotosOnFlickr(QVSflickr& flickr, QVSflickrError* error) {
  qvsflickrSetError(error, {});
  return shapes::cachedRead(flickr, flickr.snapshot(),
                            {QStringLiteral("flickr.photos.getRecent"),
                             {{QStringLiteral("per_page"), QStringLiteral("100")},
                              {QStringLiteral("page"), QStringLiteral("1")},
                              {QStringLiteral("extras"), QVSflickr::photoListExtras()}},
                             QStringLiteral("newestPhotos.xml"), 64800},
                            error, parsePhotoResponse);
}

}  // namespace qvsflickr
