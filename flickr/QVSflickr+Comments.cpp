// Comments on photos and photo sets: two cached lists, and writes that
// patch the cached list (and a photo's cached comment count) so that the
// next read shows the change without asking the service again.
#include <QDateTime>
#include <QUrl>

#include "flickr/QVSflickrPhotoOperations.h"
#include "flickr/QVSflickrPhotoParser.h"
#include "flickr/QVSflickrShapesExtra.h"

namespace qvsflickr {

using json::stringValue;

namespace {

// Passed as the age argument to every cache read and patch of the two comment lists.
constexpr double kListAge = 129600;
// Passed as the age argument for the per-photo information record, whose "comments" count this
// file keeps in step with the photo's list.
constexpr double kInfoAge = 345600;

// Callers treat an empty result as unusable: the read and add functions reject the request, and
// patchList returns without touching the cache.
QString photoListName(const QString& photoID) {
  return shapes::fileName(QStringLiteral("commentsOfPhoto%1.xml"), {photoID});
}
QString setListName(const QString& setID) {
  return shapes::fileName(QStringLiteral("commentsOfPhotoset%1.xml"), {setID});
}
// The information record is shared with other photo code; here only its "comments" count is read,
// patched or dropped.
QString infoName(const QString& photoID) { return shapes::fileName(QStringLiteral("infoForPhoto%1.xml"), {photoID}); }

// Turns a list answer into one page of comments: page 1 of 1, with total equal to the number
// parsed. If the payload is missing, is not an object, or has no "comment" array, the result is an
// empty container with total 0 rather than null. Callers fill only one of photoID and photosetID,
// so each comment records which list it came from.
QVSflickrReturnObjectsContainerPtr commentsFromAnswer(const QVSflickrJSON& answer, const QString& photoID,
                                                      const QString& photosetID) {
  QList<QVSflickrObjectPtr> comments;
  const QVSflickrJSON* payload = json::nonStatContent(answer);
  if (payload && payload->is_object() && payload->contains("comment") && (*payload)["comment"].is_array())
    for (const auto& e : (*payload)["comment"]) {
      auto c = std::make_shared<QVSflickrComment>();
      c->setCommentID(stringValue(e, "id"));
      c->setAuthorID(stringValue(e, "author"));
      c->setAuthorname(stringValue(e, "authorname"));
      // "datecreate" wins when both keys exist; entries written by newEntry always carry it, so
      // locally appended entries parse the same way as fetched ones.
      c->setDateCreated(answer::unixDate(e, e.contains("datecreate") ? "datecreate" : "date_create"));
      c->setCommentURL(answer::webAddress(e, "permalink"));
      c->setCommentText(stringValue(e, "_content"));
      c->setPhotoID(photoID);
      c->setPhotosetID(photosetID);
      comments.append(c);
    }
  auto container = std::make_shared<QVSflickrReturnObjectsContainer>();
  container->setPage(1);
  container->setPages(1);
  container->setTotal(quint64(comments.size()));
  container->setObjects(comments);
  return container;
}

// Sets the cached information record's comment count to its count + delta.
void patchCommentCount(const QVSflickrSession& session, const QString& photoID, qint64 delta) {
  shapes::patchCachedFile(session, infoName(photoID), kInfoAge, [&](QVSflickrJSON& answer) {
    QVSflickrJSON* payload = shapes::payloadOf(answer);
    if (!payload) return false;
    // A missing count reads as an empty string, which toLongLong turns into 0.
    const qint64 old = json::contentOfKey(*payload, "comments").value_or(QString()).toLongLong();
    (*payload)["comments"] = {{"_content", json::toStdString(QString::number(std::max<qint64>(0, old + delta)))}};
    return true;
  });
}

// Builds a cache entry with the same keys that commentsFromAnswer reads, so the next cached read
// rebuilds the same comment. The author is the session's user, not the comment's stored author ID.
QVSflickrJSON newEntry(const QVSflickrSession& session, const QVSflickrCommentPtr& comment, bool withDateCreate) {
  const QString seconds = QString::number(comment->dateCreated().toSecsSinceEpoch());
  QVSflickrJSON entry = {{"id", json::toStdString(comment->commentID())},
                         {"author", json::toStdString(session.userID)},
                         {"authorname", json::toStdString(comment->authorname())},
                         {"datecreate", json::toStdString(seconds)},
                         {"permalink", json::toStdString(comment->commentURL().toString())},
                         {"_content", json::toStdString(comment->commentText())}};
  // Set lists get the date under both keys. Parsing is unchanged because "datecreate" is
  // preferred.
  if (withDateCreate) entry["date_create"] = json::toStdString(seconds);
  return entry;
}

// Appends an entry to a cached list (a list without "comment" gets one).
void appendToList(const QVSflickrSession& session, const QString& name, const QVSflickrJSON& entry) {
  // The lambda reports false when the cached answer has no payload, leaving that answer unchanged.
  shapes::patchCachedFile(session, name, kListAge, [&](QVSflickrJSON& answer) {
    QVSflickrJSON* payload = shapes::payloadOf(answer);
    if (!payload) return false;
    shapes::arrayIn(*payload, "comment").push_back(entry);
    return true;
  });
}

// Edits (text) or removes (no text) the entry of a comment in a cached list;
// a list without that comment is deleted instead.
void patchList(const QVSflickrSession& session, const QString& name, const QString& commentID,
               const std::optional<QString>& newText) {
  if (name.isEmpty()) return;
  // With no cached list within kListAge there is nothing to patch; the next read fetches a fresh
  // list anyway.
  auto answer = cache::read(session.cacheFolder, name, kListAge);
  if (!answer) return;
  QVSflickrJSON* payload = shapes::payloadOf(*answer);
  bool found = false;
  if (payload) {
    QVSflickrJSON& list = shapes::arrayIn(*payload, "comment");
    // Only the first entry with a matching id is changed.
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (stringValue(*it, "id") != commentID) continue;
      found = true;
      if (newText)
        (*it)["_content"] = json::toStdString(*newText);
      else
        list.erase(it);
      // The break must follow the erase at once, because erase invalidates the iterator the loop
      // would advance.
      break;
    }
  }
  // If there is no payload or the id was not found, the cached list no longer matches the service.
  // Dropping it forces a refetch instead of showing a list without the change.
  if (found)
    cache::write(session.cacheFolder, name, *answer);
  else
    cache::removeAllContaining(session.cacheFolder, name);
}

// Builds the local copy of a new comment from the session. The author name is empty when no user
// is authorized.
QVSflickrCommentPtr buildComment(const QVSflickrSession& session, const QString& id, const QString& text,
                                 const QString& addressPath) {
  auto comment = std::make_shared<QVSflickrComment>();
  comment->setCommentText(text);
  comment->setCommentID(id);
  comment->setAuthorname(session.authorizedUser ? session.authorizedUser->username() : QString());
  comment->setAuthorID(session.userID);
  // Rounded to whole seconds, so the date matches the seconds string newEntry stores and survives
  // a cache round trip.
  comment->setDateCreated(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()));
  // The id is appended right after the path. For example, path "/photos/U/P/#comment" and id "42"
  // give webBase + "/photos/U/P/#comment42".
  comment->setCommentURL(QUrl(session.settings.webBase + addressPath + id));
  return comment;
}

}  // namespace

// Validates the photo, then reads the list through the cache (method, parameters, cache file name
// and age), parsing it with no set ID. It then checks the cached information record against the
// list it returned.
QVSflickrReturnObjectsContainerPtr commentsForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                    QVSflickrError* error) {
  const QString id = photo ? photo->photoID() : QString();
  if (id.isEmpty() || photoListName(id).isEmpty()) {
    shapes::missing(error, QStringLiteral("qvsflickrCommentsForPhotoMissingInfo"));
    return nullptr;
  }
  // A single snapshot supplies the cache folder, user and settings for the whole call.
  const QVSflickrSession session = flickr.snapshot();
  auto comments = shapes::cachedRead(
      flickr, session,
      {QStringLiteral("flickr.photos.comments.getList"), {{QStringLiteral("photo_id"), id}}, photoListName(id), kListAge},
      error, [&](const QVSflickrJSON& a) { return commentsFromAnswer(a, id, QString()); });
  if (!comments) return nullptr;
  // A cached record that counts otherwise is out of date.
  if (const auto info = cache::read(session.cacheFolder, infoName(id), kInfoAge)) {
    const QVSflickrJSON* payload = json::nonStatContent(*info);
    const qint64 counted =
        payload ? json::contentOfKey(*payload, "comments").value_or(QString()).toLongLong() : -1;
    // For example, a record counting 5 beside a list of 6 is removed, and the count is reloaded on
    // the next information read.
    if (counted != qint64(comments->count())) cache::removeAllContaining(session.cacheFolder, infoName(id));
  }
  return comments;
}

// Posts the comment, then updates both caches locally: appends the entry to the photo's list and
// raises the cached count by one.
QVSflickrCommentPtr commentOnPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo, const QString& text,
                                   QVSflickrError* error) {
  const QString id = photo ? photo->photoID() : QString();
  if (id.isEmpty() || text.isEmpty() || photoListName(id).isEmpty()) {
    shapes::missing(error, QStringLiteral("qvsflickrCommentOnPhotoMissingInfo"));
    return nullptr;
  }
  const QVSflickrSession session = flickr.snapshot();
  const auto answer = shapes::singleWrite(
      flickr, session,
      {QStringLiteral("flickr.photos.comments.addComment"),
       {{QStringLiteral("photo_id"), id}, {QStringLiteral("comment_text"), text}}},
      {}, error);
  if (!answer) return nullptr;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  // The new comment's ID comes only from the answer's "id"; without it the local list entry cannot
  // be built.
  const QString commentID = payload ? stringValue(*payload, "id") : QString();
  if (commentID.isEmpty()) {
    // Accepted without an ID: the cached list can no longer be trusted.
    cache::removeAllContaining(session.cacheFolder, photoListName(id));
    qvsflickrSetError(error, QVSflickrError::unknownError());
    return nullptr;
  }
  auto comment =
      buildComment(session, commentID, text, QStringLiteral("/photos/%1/%2/#comment").arg(session.userID, id));
  comment->setPhotoID(id);
  // The entry uses only "datecreate". If the list is not cached there is nothing to append to, and
  // the next read fetches it.
  appendToList(session, photoListName(id), newEntry(session, comment, false));
  patchCommentCount(session, id, +1);
  return comment;
}

bool editComment(QVSflickr& flickr, const QVSflickrCommentPtr& comment, const QString& text, QVSflickrError* error) {
  // Returns the result of shapes::missing, which the caller receives as this function's failure
  // value.
  if (!comment || text.isEmpty() || comment->commentID().isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrEditCommentMissingInfo"));
  const QVSflickrSession session = flickr.snapshot();
  if (!shapes::singleWrite(flickr, session,
                           {QStringLiteral("flickr.photos.comments.editComment"),
                            {{QStringLiteral("comment_id"), comment->commentID()},
                             {QStringLiteral("comment_text"), text}}},
                           {}, error))
    return false;
  // The cache is patched only after the service accepted the edit, so a failed request leaves both
  // the cache and the comment unchanged.
  patchList(session, photoListName(comment->photoID()), comment->commentID(), text);
  comment->setCommentText(text);
  return true;
}

// Deletes on the service, then removes the entry from the photo's cached list and lowers the
// cached count.
bool deleteComment(QVSflickr& flickr, const QVSflickrCommentPtr& comment, QVSflickrError* error) {
  if (!comment || comment->commentID().isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrDeleteCommentMissingInfo"));
  const QVSflickrSession session = flickr.snapshot();
  if (!shapes::singleWrite(flickr, session,
                           {QStringLiteral("flickr.photos.comments.deleteComment"),
                            {{QStringLiteral("comment_id"), comment->commentID()}}},
                           {}, error))
    return false;
  patchList(session, photoListName(comment->photoID()), comment->commentID(), std::nullopt);
  // Without a photo ID there is no information record to adjust, so only the list patch is
  // attempted.
  if (!comment->photoID().isEmpty()) patchCommentCount(session, comment->photoID(), -1);
  return true;
}

// Clears any earlier error before validating. Set comments have no information record, so there is
// no count check as in commentsForPhoto.
QVSflickrReturnObjectsContainerPtr commentsForPhotoSet(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                                       QVSflickrError* error) {
  qvsflickrSetError(error, {});
  const QString id = set ? set->photosetID() : QString();
  if (id.isEmpty() || setListName(id).isEmpty()) {
    shapes::missing(error, QStringLiteral("qvsflickrCommentsForPhotosetMissingInfo"));
    return nullptr;
  }
  return shapes::cachedRead(flickr, flickr.snapshot(),
                            {QStringLiteral("flickr.photosets.comments.getList"),
                             {{QStringLiteral("photoset_id"), id}}, setListName(id), kListAge},
                            error, [&](const QVSflickrJSON& a) { return commentsFromAnswer(a, QString(), id); });
}

// Write rights are checked before the inputs, so a session without them fails on rights even when
// the set or text is missing.
QVSflickrCommentPtr editPhotoSetByAddingComment(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                                const QString& text, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!shapes::requireRights(session, QVSflickrPrivilegesWrite, error)) return nullptr;
  const QString id = set ? set->photosetID() : QString();
  if (id.isEmpty() || text.isEmpty() || setListName(id).isEmpty()) {
    shapes::missing(error, QStringLiteral("qvsflickrAddCommentToPhotosetMissingInfo"));
    return nullptr;
  }
  const auto answer = shapes::singleWrite(
      flickr, session,
      {QStringLiteral("flickr.photosets.comments.addComment"),
       {{QStringLiteral("photoset_id"), id}, {QStringLiteral("comment_text"), text}}},
      {}, error);
  if (!answer) return nullptr;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  const QString commentID = payload ? stringValue(*payload, "id") : QString();
  // Without a new ID the cached set list is dropped so that the next read refetches it, and no
  // comment is returned.
  if (commentID.isEmpty()) {
    cache::removeAllContaining(session.cacheFolder, setListName(id));
    return nullptr;
  }
  auto comment = buildComment(session, commentID, text,
                              QStringLiteral("/photos/%1/sets/%2/#comment").arg(session.userID, id));
  comment->setPhotosetID(id);
  // Set entries carry both date keys (see newEntry). Sets have no cached count to raise.
  appendToList(session, setListName(id), newEntry(session, comment, true));
  return comment;
}

// Edits a set comment through the service and then patches the set's cached list, found from the
// set's ID rather than the comment's.
bool editPhotoSetByEditingComment(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                  const QVSflickrCommentPtr& comment, const QString& text, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!shapes::requireRights(session, QVSflickrPrivilegesWrite, error)) return false;
  const QString id = set ? set->photosetID() : QString();
  if (id.isEmpty() || !comment || comment->commentID().isEmpty() || text.isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrEditCommentOfPhotosetMissingInfo"));
  // Unchanged text skips the request and the cache patch and counts as success.
  if (comment->commentText() == text) return true;
  if (!shapes::singleWrite(flickr, session,
                           {QStringLiteral("flickr.photosets.comments.editComment"),
                            {{QStringLiteral("comment_id"), comment->commentID()},
                             {QStringLiteral("comment_text"), text}}},
                           {}, error))
    return false;
  patchList(session, setListName(id), comment->commentID(), text);
  // The caller's comment object is updated only after the service accepted the edit.
  comment->setCommentText(text);
  return true;
}

// Deletes on the service, then removes the entry from the set's cached list; if the entry is
// absent, the whole list is dropped.
bool editPhotoSetByDeletingComment(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                   const QVSflickrCommentPtr& comment, QVSflickrError* error) {
  const QVSflickrSession session = flickr.snapshot();
  if (!shapes::requireRights(session, QVSflickrPrivilegesWrite, error)) return false;
  const QString id = set ? set->photosetID() : QString();
  if (id.isEmpty() || !comment || comment->commentID().isEmpty())
    return shapes::missing(error, QStringLiteral("qvsflickrDeleteCommentFromPhotosetMissingInfo"));
  if (!shapes::singleWrite(flickr, session,
                           {QStringLiteral("flickr.photosets.comments.deleteComment"),
                            {{QStringLiteral("comment_id"), comment->commentID()}}},
                           {}, error))
    return false;
  patchList(session, setListName(id), comment->commentID(), std::nullopt);
  return true;
}

}  // namespace qvsflickr
