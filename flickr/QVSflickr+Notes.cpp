// Notes on photos and people marked in photos. The writes patch the cached
// information record (notes, "haspeople") and the cached people list, or
// delete them when they no longer match.
//
// Rectangles travel as whole numbers (truncated), and the y sent is the
// origin's y plus the height; cached entries keep the origin's y.
#include <QRectF>

#include "flickr/QVSflickrPhotoOperations.h"
#include "flickr/QVSflickrShapesExtra.h"

namespace qvsflickr {

using json::stringValue;

namespace {

// Maximum ages passed to the cache reads and patches of the information record and of the people
// list. The information record is allowed to be four times as old as the people list (345600
// against 86400).
constexpr double kInfoAge = 345600;
constexpr double kPeopleAge = 86400;

// Cache file names of a photo's information record and of its people list. Both go through
// shapes::fileName, and peopleInPhoto treats an empty result as missing information.
QString infoName(const QString& photoID) { return shapes::fileName(QStringLiteral("infoForPhoto%1.xml"), {photoID}); }
QString peopleName(const QString& photoID) {
  return shapes::fileName(QStringLiteral("peopleInPhoto%1.xml"), {photoID});
}

// Truncates toward zero through the qint64 cast, so 12.9 gives "12" and -3.7 gives "-3". Every
// rectangle sent or cached here goes through this.
QString whole(double value) { return QString::number(qint64(value)); }

// The four wire parameters of a rectangle.
QVSflickrParameters wire(const char* prefix, const QRectF& r) {
  // With prefix "note" and the rectangle (10.7, 20.2, 30.9, 40.5), this yields note_x "10", note_y
  // "60" (from 20.2 + 40.5 = 60.7), note_w "30" and note_h "40".
  const QString p = QString::fromLatin1(prefix);
  return {{p + QStringLiteral("_x"), whole(r.x())},
          {p + QStringLiteral("_y"), whole(r.y() + r.height())},
          {p + QStringLiteral("_w"), whole(r.width())},
          {p + QStringLiteral("_h"), whole(r.height())}};
}

// Writes the cached form of a rectangle as four strings. The y kept here is the origin's own y,
// not the y + height that goes on the wire.
void setCachedRect(QVSflickrJSON& entry, const QRectF& r) {
  entry["x"] = json::toStdString(whole(r.x()));
  entry["y"] = json::toStdString(whole(r.y()));
  entry["w"] = json::toStdString(whole(r.width()));
  entry["h"] = json::toStdString(whole(r.height()));
}

// Reads a cached rectangle back as whole numbers. It mirrors setCachedRect, so a rectangle written
// there comes back truncated but otherwise unchanged.
QRectF rectOf(const QVSflickrJSON& entry) {
  return QRectF(double(json::integerValue(entry, "x")), double(json::integerValue(entry, "y")),
                double(json::integerValue(entry, "w")), double(json::integerValue(entry, "h")));
}

// A rectangle whose four values are all zero stands for "no rectangle". Adding and editing notes
// reject it, while people writes send no coordinates for it, or delete them.
bool isZero(const QRectF& r) { return r.x() == 0 && r.y() == 0 && r.width() == 0 && r.height() == 0; }

// The writes of this file need a signed-in token only.
bool requireToken(const QVSflickrSession& session, QVSflickrError* error) {
  return shapes::requireSignIn(session, error);
}

// Applies `edit` to the entry with this key's value in the list found by
// `listOf`; a file without the entry is deleted (every file containing its
// name). `edit` answers false to remove the entry.
void patchEntry(const QVSflickrSession& session, const QString& name, double age,
                const std::function<QVSflickrJSON*(QVSflickrJSON& payload)>& listOf, const char* key,
                const QString& id, const std::function<bool(QVSflickrJSON& entry)>& edit) {
  // An empty name means there is no cache file to touch, so nothing is read, written or removed.
  if (name.isEmpty()) return;
  // A cache miss leaves everything alone: there is nothing to patch and nothing stale to remove.
  auto answer = cache::read(session.cacheFolder, name, age);
  if (!answer) return;
  QVSflickrJSON* payload = shapes::payloadOf(*answer);
  // A missing payload leaves list null, which falls through to the not-found branch and removes
  // the file.
  QVSflickrJSON* list = payload ? listOf(*payload) : nullptr;
  bool found = false;
  if (list && list->is_array())
    for (auto it = list->begin(); it != list->end(); ++it) {
      // Only the first entry whose key value equals id is edited; any later duplicates stay
      // untouched.
      if (stringValue(*it, key) != id) continue;
      found = true;
      // The break right after erase is required, because erase invalidates the iterator that the
      // loop would otherwise advance.
      if (!edit(*it)) list->erase(it);
      break;
    }
  // A found entry means the patched answer is written back, whether the entry was edited or
  // erased. Otherwise the cached file no longer matches the server, so every file whose name
  // contains this name is removed.
  if (found)
    cache::write(session.cacheFolder, name, *answer);
  else
    cache::removeAllContaining(session.cacheFolder, name);
}

QVSflickrJSON* notesList(QVSflickrJSON& payload) {
  // operator[] creates "notes" when it is absent. Any value that is not an object is replaced by
  // an empty object, so arrayIn always gets an object to look in.
  QVSflickrJSON& notes = payload["notes"];
  if (!notes.is_object()) notes = QVSflickrJSON::object();
  return &shapes::arrayIn(notes, "note");
}

// People lists keep their "person" array at the top of the payload, unlike notes, which are nested
// under "notes".
QVSflickrJSON* peopleList(QVSflickrJSON& payload) { return &shapes::arrayIn(payload, "person"); }

// Sets "haspeople" to "1" or "0" in the cached information record of the photo. The whole "people"
// member is replaced, so any other keys it held are dropped. The lambda answers false when the
// record has no payload.
void setHasPeople(const QVSflickrSession& session, const QString& photoID, bool has) {
  shapes::patchCachedFile(session, infoName(photoID), kInfoAge, [&](QVSflickrJSON& answer) {
    QVSflickrJSON* payload = shapes::payloadOf(answer);
    if (!payload) return false;
    (*payload)["people"] = {{"haspeople", has ? "1" : "0"}};
    return true;
  });
}

// Builds a person from one cached or received "person" entry and links it to the given photo.
QVSflickrPeoplePtr personFromEntry(const QVSflickrJSON& e, const QVSflickrPhotoPtr& photo) {
  auto person = std::make_shared<QVSflickrPeople>();
  person->setPhoto(photo);
  person->setPeopleID(stringValue(e, "nsid"));
  person->setUsername(stringValue(e, "username"));
  person->setIconfarm(stringValue(e, "iconfarm"));
  person->setIconserver(stringValue(e, "iconserver"));
  person->setRealname(stringValue(e, "realname"));
  person->setAddedByUserID(stringValue(e, "added_by"));
  // Only entries that carry coordinates get a rectangle; a person without "x" keeps the default
  // rectangle of QVSflickrPeople.
  if (e.contains("x")) person->setPeopleRect(rectOf(e));
  return person;
}

// Wraps a finished list as page 1 of 1, with the total equal to the number of objects.
QVSflickrReturnObjectsContainerPtr container(const QList<QVSflickrObjectPtr>& objects) {
  auto c = std::make_shared<QVSflickrReturnObjectsContainer>();
  c->setPage(1);
  c->setPages(1);
  c->setTotal(quint64(objects.size()));
  c->setObjects(objects);
  return c;
}

}  // namespace

// --- Notes -------------------------------------------------------------------------

QVSflickrReturnObjectsContainerPtr notesForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                 QVSflickrError* error) {
  // The notes come from the photo itself, which retrieveAndSetInfoForPhoto fills. A failure there
  // returns null and keeps the error that call set.
  if (!retrieveAndSetInfoForPhoto(flickr, photo, error)) return nullptr;
  QList<QVSflickrObjectPtr> notes;
  for (const auto& note : photo->notes()) notes.append(note);
  return container(notes);
}

QVSflickrPhotoNotePtr editPhotoByAddingNote(QVSflickr& flickr, const QVSflickrPhotoPtr& photo, const QRectF& rect,
                                            const QString& text, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!requireToken(session, error)) return nullptr;
  // The order of checks matters: the token is checked first, then the inputs, then the photo's own
  // permission. Each failure reports its own missing-info key.
  if (!photo || photo->photoID().isEmpty() || text.isEmpty() || isZero(rect)) {
    shapes::missing(error, QStringLiteral("qvsflickrAddNoteMissingInfo"));
    return nullptr;
  }
  if (!photo->canAddMeta()) {
    shapes::missing(error, QStringLiteral("qvsflickrAddNoteNotAllowed"));
    return nullptr;
  }
  // The note rectangle is added through wire, so its y travels as the origin's y plus the height.
  QVSflickrParameters parameters{{QStringLiteral("photo_id"), photo->photoID()},
                                 {QStringLiteral("note_text"), text}};
  parameters += wire("note", rect);
  const auto answer = shapes::send(flickr, session, QStringLiteral("flickr.photos.notes.add"), parameters, error);
  if (!answer) return nullptr;
  // Only the note ID is taken from the answer. An answer without it leaves the ID empty but still
  // returns a note.
  const QString noteID = stringValue(json::member(*answer, "note"), "id");
  auto note = std::make_shared<QVSflickrPhotoNote>();
  note->setNoteID(noteID);
  note->setPhotoID(photo->photoID());
  // The author fields come from the session snapshot rather than the answer. The author name is
  // empty when there is no authorized user.
  note->setAuthorID(session.userID);
  note->setAuthorname(session.authorizedUser ? session.authorizedUser->username() : QString());
  note->setNoteRect(rect);
  note->setNoteText(text);
  // The new note is appended to the cached information record, with the rectangle in its cached
  // form (origin y). patchCachedFile receives false when the record has no payload.
  shapes::patchCachedFile(session, infoName(photo->photoID()), kInfoAge, [&](QVSflickrJSON& cached) {
    QVSflickrJSON* payload = shapes::payloadOf(cached);
    if (!payload) return false;
    QVSflickrJSON entry = {{"id", json::toStdString(noteID)},
                           {"author", json::toStdString(note->authorID())},
                           {"authorname", json::toStdString(note->authorname())},
                           {"_content", json::toStdString(text)}};
    setCachedRect(entry, rect);
    notesList(*payload)->push_back(entry);
    return true;
  });
  return note;
}

bool editPhotoByEditingNote(QVSflickr& flickr, const QVSflickrPhotoNotePtr& note, const QRectF& rect,
                            const QString& text, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!requireToken(session, error)) return false;
  // Both the old and the new text must be non-empty, and so must the note ID. A zero rectangle is
  // refused, as it is when adding a note.
  if (!note || note->noteText().isEmpty() || text.isEmpty() || isZero(rect) || note->noteID().isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrEditNoteMissingInfo"));
  // An unchanged rectangle and text count as success without any request, so the cache is not
  // touched.
  if (note->noteRect() == rect && note->noteText() == text) return true;
  QVSflickrParameters parameters{{QStringLiteral("note_id"), note->noteID()}, {QStringLiteral("note_text"), text}};
  parameters += wire("note", rect);
  if (!shapes::send(flickr, session, QStringLiteral("flickr.photos.notes.edit"), parameters, error)) return false;
  // The cached record is found by the note's photo ID. Without one, only the note object is
  // updated, and the cache is left as it is.
  if (!note->photoID().isEmpty())
    patchEntry(session, infoName(note->photoID()), kInfoAge, notesList, "id", note->noteID(),
               [&](QVSflickrJSON& entry) {
                 entry["_content"] = json::toStdString(text);
                 setCachedRect(entry, rect);
                 return true;
               });
  // The note object is updated only after the server accepted the edit, so a failed send leaves it
  // unchanged.
  note->setNoteText(text);
  note->setNoteRect(rect);
  return true;
}

bool editPhotoByDeletingNote(QVSflickr& flickr, const QVSflickrPhotoNotePtr& note, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!requireToken(session, error)) return false;
  // Only the note ID is needed for the request. The photo ID matters only for the cache patch
  // below.
  if (!note || note->noteID().isEmpty()) return shapes::missing(error, QStringLiteral("qvsflickrDeleteNoteMissingInfo"));
  if (!shapes::send(flickr, session, QStringLiteral("flickr.photos.notes.delete"),
                    {{QStringLiteral("note_id"), note->noteID()}}, error))
    return false;
  // An edit answering false erases the entry. If the entry is not cached, patchEntry removes the
  // whole record instead.
  if (!note->photoID().isEmpty())
    patchEntry(session, infoName(note->photoID()), kInfoAge, notesList, "id", note->noteID(),
               [](QVSflickrJSON&) { return false; });
  return true;
}

// --- People ------------------------------------------------------------------------

QVSflickrReturnObjectsContainerPtr peopleInPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                 QVSflickrError* error) {
  // The error is cleared first, so a result served from the cache also leaves the error empty.
  qvsflickrSetError(error, {});
  const QString id = photo ? photo->photoID() : QString();
  // peopleName is checked here because an empty cache name would leave nothing to read from or
  // write to.
  if (id.isEmpty() || peopleName(id).isEmpty()) {
    shapes::missing(error, QStringLiteral("qvsflickrPeopleInPhotoMissingInfo"));
    return nullptr;
  }
  const QVSflickrSession session = flickr.snapshot();
  // A fresh people list answers at once. The information record is consulted only when the list is
  // missing.
  auto answer = cache::read(session.cacheFolder, peopleName(id), kPeopleAge);
  if (!answer) {
    // A cached information record whose "haspeople" is present and false gives an empty container
    // without a request. An absent key falls through to the request.
    if (const auto info = cache::read(session.cacheFolder, infoName(id), kInfoAge)) {
      const QVSflickrJSON* payload = json::nonStatContent(*info);
      if (payload && payload->is_object() && payload->contains("people") &&
          (*payload)["people"].is_object() && (*payload)["people"].contains("haspeople") &&
          !json::boolValue((*payload)["people"]["haspeople"]))
        return container({});
    }
    // This is the only read in this file sent with "GET"; the writes use the default of
    // shapes::send.
    answer = shapes::send(flickr, session, QStringLiteral("flickr.photos.people.getList"),
                          {{QStringLiteral("photo_id"), id}}, error, "GET");
    if (!answer) return nullptr;
    // The full answer is cached, so the next call within kPeopleAge parses the same JSON.
    cache::write(session.cacheFolder, peopleName(id), *answer);
  }
  QList<QVSflickrObjectPtr> people;
  // Answers without a "person" array give an empty container rather than an error.
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  if (payload && payload->is_object() && payload->contains("person") && (*payload)["person"].is_array())
    for (const auto& e : (*payload)["person"]) people.append(personFromEntry(e, photo));
  return container(people);
}

QVSflickrPeoplePtr editPhotoByAddingPeople(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                           const QVSflickrUserPtr& user, const QRectF& rect, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!requireToken(session, error)) return nullptr;
  if (!photo || photo->photoID().isEmpty() || !user || user->userID().isEmpty()) {
    shapes::missing(error, QStringLiteral("qvsflickrAddPeopleMissingInfo"));
    return nullptr;
  }
  const QString photoID = photo->photoID();
  const QString userID = user->userID();
  // A cached list is read up front, both to skip a request for someone already tagged and to patch
  // that list after a successful add.
  auto cachedPeople = cache::read(session.cacheFolder, peopleName(photoID), kPeopleAge);
  if (cachedPeople) {
    const QVSflickrJSON* payload = json::nonStatContent(*cachedPeople);
    // When the user is already in the cached list, no request is sent. The person is built from
    // the cached entry, with the user's non-empty names and the given rectangle laid over it, and
    // the cache itself is left unchanged.
    if (payload && payload->is_object() && payload->contains("person") && (*payload)["person"].is_array())
      for (const auto& e : (*payload)["person"])
        if (stringValue(e, "nsid") == userID) {
          auto person = personFromEntry(e, photo);
          person->setPeopleID(userID);
          if (!user->username().isEmpty()) person->setUsername(user->username());
          if (!user->fullname().isEmpty()) person->setRealname(user->fullname());
          person->setPeopleRect(rect);
          return person;
        }
  }
  QVSflickrParameters parameters{{QStringLiteral("user_id"), userID}, {QStringLiteral("photo_id"), photoID}};
  // A zero rectangle adds the person without coordinates. Otherwise the person_* parameters go out
  // through wire.
  if (!isZero(rect)) parameters += wire("person", rect);
  if (!shapes::send(flickr, session, QStringLiteral("flickr.photos.people.add"), parameters, error)) return nullptr;
  auto person = std::make_shared<QVSflickrPeople>();
  person->setPeopleID(userID);
  person->setUsername(user->username());
  person->setRealname(user->fullname());
  person->setAddedByUserID(session.userID);
  person->setPeopleRect(rect);
  person->setPhoto(photo);
  // With no cached list there is nothing to patch, and the next peopleInPhoto fetches the list
  // anew.
  if (cachedPeople) {
    if (QVSflickrJSON* payload = shapes::payloadOf(*cachedPeople)) {
      QVSflickrJSON entry = {{"nsid", json::toStdString(userID)},
                             {"username", json::toStdString(user->username())},
                             {"realname", json::toStdString(user->fullname())},
                             {"added_by", json::toStdString(session.userID)}};
      if (!isZero(rect)) setCachedRect(entry, rect);
      peopleList(*payload)->push_back(entry);
      cache::write(session.cacheFolder, peopleName(photoID), *cachedPeople);
      // After an add, the information record is patched to say the photo has people, so
      // peopleInPhoto will not answer empty from it.
      setHasPeople(session, photoID, true);
    } else {
      // A cached answer without a payload cannot be patched, so the file is removed rather than
      // left out of date.
      cache::removeAllContaining(session.cacheFolder, peopleName(photoID));
    }
  }
  return person;
}

bool editPeople(QVSflickr& flickr, const QVSflickrPeoplePtr& person, const QRectF& rect,
                const QVSflickrPhotoPtr& photo, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!requireToken(session, error)) return false;
  if (!person || person->peopleID().isEmpty() || !photo || photo->photoID().isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrEditPeopleMissingInfo"));
  // An unchanged rectangle succeeds without a request. Otherwise a zero rectangle takes
  // deleteCoords and any other takes editCoords.
  if (person->peopleRect() == rect) return true;
  const QString photoID = photo->photoID();
  bool sent = false;
  if (isZero(rect)) {
    sent = shapes::send(flickr, session, QStringLiteral("flickr.photos.people.deleteCoords"),
                        {{QStringLiteral("user_id"), person->peopleID()}, {QStringLiteral("photo_id"), photoID}},
                        error)
               .has_value();
  } else {
    QVSflickrParameters parameters{{QStringLiteral("photo_id"), photoID},
                                   {QStringLiteral("user_id"), person->peopleID()}};
    parameters += wire("person", rect);
    sent = shapes::send(flickr, session, QStringLiteral("flickr.photos.people.editCoords"), parameters, error)
               .has_value();
  }
  if (!sent) return false;
  patchEntry(session, peopleName(photoID), kPeopleAge, peopleList, "nsid", person->peopleID(),
             [&](QVSflickrJSON& entry) {
               if (isZero(rect)) {
                 // A zero rectangle drops all four coordinate keys, so personFromEntry later
                 // builds the person without a rectangle.
                 for (const char* k : {"x", "y", "w", "h"}) entry.erase(k);
               } else {
                 setCachedRect(entry, rect);
               }
               return true;
             });
  // The person's rectangle changes only after a successful send, even when patchEntry found
  // nothing to patch.
  person->setPeopleRect(rect);
  return true;
}

bool editPhotoByDeletingPeople(QVSflickr& flickr, const QVSflickrPhotoPtr& photo, const QVSflickrPeoplePtr& person,
                               QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!requireToken(session, error)) return false;
  if (!photo || photo->photoID().isEmpty() || !person || person->peopleID().isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrDeletePeopleMissingInfo"));
  const QString photoID = photo->photoID();
  if (!shapes::send(flickr, session, QStringLiteral("flickr.photos.people.delete"),
                    {{QStringLiteral("photo_id"), photoID}, {QStringLiteral("user_id"), person->peopleID()}}, error))
    return false;
  // With no cached people list there is nothing to patch, and the information record is also left
  // as it is.
  const auto cached = cache::read(session.cacheFolder, peopleName(photoID), kPeopleAge);
  if (!cached) return true;
  // Counts the cached entries before the patch; it stays 0 when the payload or its "person" array
  // is missing.
  qsizetype before = 0;
  if (const QVSflickrJSON* payload = json::nonStatContent(*cached))
    if (payload->is_object() && payload->contains("person") && (*payload)["person"].is_array())
      before = qsizetype((*payload)["person"].size());
  patchEntry(session, peopleName(photoID), kPeopleAge, peopleList, "nsid", person->peopleID(),
             [](QVSflickrJSON&) { return false; });
  // The photo is marked as still having people only when at least one entry would remain: before 2
  // gives 1 >= 1, true; before 1 gives 0, false.
  setHasPeople(session, photoID, before - 1 >= 1);
  return true;
}

}  // namespace qvsflickr
