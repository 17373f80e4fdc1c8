#pragma once
// The client's community and account operations: galleries, groups (their
// information, search, membership, discussions, members and pools), the
// paged photo lists (favorites, group pools, photostreams, photos of a
// person, interesting photos), activity, collections, contacts, user
// look-up, and the favorites and pool edits.
//
// Each is a free function taking the client, synchronous on the caller's
// thread (never the UI thread), handing its error back through the nullable
// out-parameter beside a null or false result. Reads go through the answer
// cache; writes patch the cached answers they change, so the next read shows
// the change without a request. Failed-photo lists (`failedAdds`,
// `failedRemovals`) are nullable too.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrJSON.h"
#include "flickr/QVSflickrPhoto.h"
#include "flickr/QVSflickrRecords.h"

namespace qvsflickr {

using PhotoList = QList<QVSflickrPhotoPtr>;

// Most items one gallery may hold (photos and videos together).
inline constexpr quint64 kGalleryItemLimit = 18;

// --- Galleries ---------------------------------------------------------------
// The user's galleries (null: the signed-in account's), cached 31 days for
// the account's own list, 2 days for another user's.
QVSflickrReturnObjectsContainerPtr galleriesOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user,
                                                   QVSflickrError* error);
// The galleries that hold the photo (cached 2 days).
QVSflickrReturnObjectsContainerPtr galleriesPhotoBelongsTo(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                           QVSflickrError* error);
// The gallery's photos (cached 31 days); sets the record's photo and video counts.
QVSflickrReturnObjectsContainerPtr photosOfGallery(QVSflickr& flickr, const QVSflickrGalleryPtr& gallery,
                                                   QVSflickrError* error);
// A new gallery (write rights). A primary photo of the account's own is not
// sent (the service makes the first added photo the cover), yet is recorded
// as the gallery's cover.
QVSflickrGalleryPtr createGalleryWithTitle(QVSflickr& flickr, const QString& title, const QString& description,
                                           const QVSflickrPhotoPtr& primaryPhoto, QVSflickrError* error);
// New title and description of an own gallery; the same values send nothing.
bool editGalleryWithTitle(QVSflickr& flickr, const QVSflickrGalleryPtr& gallery, const QString& title,
                          const QString& description, QVSflickrError* error);
// The comment shown with one photo of an own gallery.
bool editComment(QVSflickr& flickr, const QString& comment, const QVSflickrPhotoPtr& photo,
                 const QVSflickrGalleryPtr& gallery, QVSflickrError* error);
// Adds photos, one request each, with a comment each when `comments` has one
// per photo. Photos already in the gallery are skipped. Refused when the
// gallery already holds kGalleryItemLimit items. True when one photo or more
// was added; the others come back in failedAdds with the last error.
bool editGalleryByAddingPhotos(QVSflickr& flickr, const QVSflickrGalleryPtr& gallery, const PhotoList& photos,
                               const QStringList& comments, QVSflickrError* error, PhotoList* failedAdds);
// Replaces the gallery's photos by these (at most kGalleryItemLimit), in order.
bool editGalleryBySettingPhotosInOrder(QVSflickr& flickr, const QVSflickrGalleryPtr& gallery,
                                       const PhotoList& photos, const QVSflickrPhotoPtr& primaryPhoto,
                                       QVSflickrError* error);
// A gallery-list answer as gallery records (null for no answer).
QVSflickrReturnObjectsContainerPtr galleriesByParsingResponse(const QVSflickrJSON* answer);

// --- Groups --------------------------------------------------------------------
// Fills the group record from its information (cached 3 days).
bool retrieveAndSetInfoForGroup(QVSflickr& flickr, const QVSflickrGroupPtr& group, QVSflickrError* error);
// Groups found by a text, 500 a page (the page is sent as it is).
QVSflickrReturnObjectsContainerPtr groupsWithText(QVSflickr& flickr, const QString& text, quint64 page,
                                                  QVSflickrError* error);
// The groups of a user (null: the signed-in account's, those it may add
// photos to); the first 400.
QVSflickrReturnObjectsContainerPtr groupsOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user,
                                                QVSflickrError* error);
bool joinGroup(QVSflickr& flickr, const QVSflickrGroupPtr& group, bool acceptRules, QVSflickrError* error);
bool requestToJoinGroupByInvitationOnly(QVSflickr& flickr, const QVSflickrGroupPtr& group, const QString& message,
                                        bool acceptRules, QVSflickrError* error);
bool leaveGroup(QVSflickr& flickr, const QVSflickrGroupPtr& group, bool deletePhotos, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr groupsByParsingResponse(const QVSflickrJSON* answer);

// --- Group discussions and members ---------------------------------------------
// Member type flags of topics, replies and the member filter.
enum QVSflickrGroupMemberType : quint64 {
  QVSflickrGroupMember = 2,
  QVSflickrGroupModerator = 4,
  QVSflickrGroupAdministrator = 8,
};
// The first 500 topics (the page is not used: always page 1 of 1).
QVSflickrReturnObjectsContainerPtr groupDiscussionTopics(QVSflickr& flickr, const QVSflickrGroupPtr& group,
                                                         quint64 page, QVSflickrError* error);
// The first 500 replies of a topic.
QVSflickrReturnObjectsContainerPtr repliesToGroupDiscussionTopic(QVSflickr& flickr,
                                                                 const QVSflickrGroupTopicPtr& topic, quint64 page,
                                                                 QVSflickrError* error);
QVSflickrGroupTopicPtr editGroupByAddingTopic(QVSflickr& flickr, const QVSflickrGroupPtr& group,
                                              const QString& subject, const QString& message,
                                              QVSflickrError* error);
QVSflickrGroupTopicReplyPtr editGroupTopicByAddingReply(QVSflickr& flickr, const QVSflickrGroupTopicPtr& topic,
                                                        const QString& message, QVSflickrError* error);
bool editGroupDiscussionTopicReply(QVSflickr& flickr, const QVSflickrGroupTopicReplyPtr& reply,
                                   const QVSflickrGroupTopicPtr& topic, const QString& message,
                                   QVSflickrError* error);
bool deleteGroupDiscussionTopicReply(QVSflickr& flickr, const QVSflickrGroupTopicReplyPtr& reply,
                                     const QVSflickrGroupTopicPtr& topic, QVSflickrError* error);
// One 500-member page of the members with these flags (0: every kind).
QVSflickrReturnObjectsContainerPtr membersOfGroup(QVSflickr& flickr, const QVSflickrGroupPtr& group,
                                                  quint64 memberType, quint64 page, QVSflickrError* error);

// --- Paged photo lists (100-photo pages from 1; 0 reads page 1) ---------------
QVSflickrReturnObjectsContainerPtr favoritesOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user, quint64 page,
                                                   QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr photosOfGroup(QVSflickr& flickr, const QVSflickrGroupPtr& group, quint64 page,
                                                 QVSflickrError* error);
// A photostream filtered by content type, viewing permission, upload and
// capture dates (each may be invalid: no limit) and safety level.
QVSflickrReturnObjectsContainerPtr photosByUser(QVSflickr& flickr, const QVSflickrUserPtr& user, qint64 contentType,
                                                qint64 viewingPermission, const QDateTime& minDateUploaded,
                                                const QDateTime& maxDateUploaded, const QDateTime& minDateTaken,
                                                const QDateTime& maxDateTaken, qint64 safetyLevel, quint64 page,
                                                QVSflickrError* error);
// The photos the user is tagged in, only those of `owner` when given.
QVSflickrReturnObjectsContainerPtr photosOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user,
                                                const QVSflickrUserPtr& owner, quint64 page, QVSflickrError* error);
// The interesting photos of a day (invalid: yesterday), pages 1 to 5.
QVSflickrReturnObjectsContainerPtr interestingPhotosAtPage(QVSflickr& flickr, quint64 page, const QDateTime& date,
                                                           QVSflickrError* error);
// The key of a photostream query's cache files.
QString photostreamQueryKey(qint64 contentType, qint64 viewingPermission, qint64 safetyLevel,
                            const QDateTime& minDateTaken, const QDateTime& maxDateTaken,
                            const QDateTime& minDateUploaded, const QDateTime& maxDateUploaded);

// --- Activity, collections, contacts, user look-up ------------------------------
// The account's photos with new comments (last 50 events), signed in.
QVSflickrReturnObjectsContainerPtr ownRecentlyUpdatedPhotos(QVSflickr& flickr, QVSflickrError* error);
// Photos the account commented on that have new comments.
QVSflickrReturnObjectsContainerPtr recentlyUpdatedPhotosWeCommentedOn(QVSflickr& flickr, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr photosByParsingActivityServerResponse(const QVSflickrJSON* answer);
// The top of the user's collection tree (null: the signed-in account's).
QVSflickrReturnObjectsContainerPtr collectionsForUser(QVSflickr& flickr, const QVSflickrUserPtr& user,
                                                      QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr collectionsByParsingServerResponse(const QVSflickrJSON* answer,
                                                                      const QString& webBase);
// One collection dictionary with its sets and sub-collections, to any depth.
QVSflickrCollectionPtr parsedFlickrCollectionFromJSONDictionary(const QVSflickrJSON& dictionary,
                                                                 const QString& webBase);
// Fetches and caches the collection's information.
bool retrieveAndSetInfoForCollection(QVSflickr& flickr, const QVSflickrCollectionPtr& collection,
                                     QVSflickrError* error);
// All contacts of a user (null: the signed-in account's), every page.
QVSflickrReturnObjectsContainerPtr contactsOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user,
                                                  QVSflickrError* error);
// A contact, member or person list as user records (null when none).
QVSflickrReturnObjectsContainerPtr contactsByParsingResponse(const QVSflickrJSON* answer, const QString& webBase);
// A user found by user name, else by e-mail address.
QVSflickrUserPtr userWithUsername(QVSflickr& flickr, const QString& username, const QString& email,
                                  QVSflickrError* error);

// --- Favorites and group pool edits ------------------------------------------------
bool editFavoritesByAddingPhotos(QVSflickr& flickr, const PhotoList& photos, QVSflickrError* error,
                                 PhotoList* failedAdds);
// The refreshed favorites page after the removal; null when nothing was removed.
QVSflickrReturnObjectsContainerPtr editFavoritesByRemovingPhotos(QVSflickr& flickr, const PhotoList& photos,
                                                                 quint64 page, QVSflickrError* error,
                                                                 PhotoList* failedRemovals);
bool editGroupByAddingPhotos(QVSflickr& flickr, const QVSflickrGroupPtr& group, const PhotoList& photos,
                             QVSflickrError* error, PhotoList* failedAdds);
QVSflickrReturnObjectsContainerPtr editGroupByRemovingPhotos(QVSflickr& flickr, const QVSflickrGroupPtr& group,
                                                             const PhotoList& photos, quint64 page,
                                                             QVSflickrError* error, PhotoList* failedRemovals);

}  // namespace qvsflickr
