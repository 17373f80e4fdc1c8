#pragma once
// Convenience forms of the community operations, asked of a record: a user's
// galleries, groups, contacts and photo lists; a photo's galleries; a
// group's information, members and pool; a gallery's photos and edits. Each
// forwards to the operation of flickr/QVSflickrCommunityOperations.h with the
// record in its place and hands back exactly its result and error. They use
// the shared client unless a client is given (tests, the command-line tool).
#include "flickr/QVSflickrCommunityOperations.h"

namespace qvsflickr::convenience {

// --- User ---------------------------------------------------------------------------
QVSflickrUserPtr userWithUsername(const QString& username, const QString& email, QVSflickrError* error,
                                  QVSflickr& flickr = QVSflickr::sharedFlickr());
QVSflickrReturnObjectsContainerPtr galleries(const QVSflickrUserPtr& user, QVSflickrError* error,
                                             QVSflickr& flickr = QVSflickr::sharedFlickr());
QVSflickrReturnObjectsContainerPtr groups(const QVSflickrUserPtr& user, QVSflickrError* error,
                                          QVSflickr& flickr = QVSflickr::sharedFlickr());
QVSflickrReturnObjectsContainerPtr contacts(const QVSflickrUserPtr& user, QVSflickrError* error,
                                            QVSflickr& flickr = QVSflickr::sharedFlickr());
QVSflickrReturnObjectsContainerPtr favoritesAtPage(const QVSflickrUserPtr& user, quint64 page, QVSflickrError* error,
                                                   QVSflickr& flickr = QVSflickr::sharedFlickr());
// The photostream with viewing permission 6 and no date limits.
QVSflickrReturnObjectsContainerPtr photosAtPage(const QVSflickrUserPtr& user, quint64 page, qint64 contentType,
                                                qint64 safetyLevel, QVSflickrError* error,
                                                QVSflickr& flickr = QVSflickr::sharedFlickr());
QVSflickrReturnObjectsContainerPtr photosOfUserAtPage(const QVSflickrUserPtr& user, quint64 page,
                                                      const QVSflickrUserPtr& byUser, QVSflickrError* error,
                                                      QVSflickr& flickr = QVSflickr::sharedFlickr());

// The user's photo sets (QVSflickr::photoSetsOfUser with this user). A null
// user is no account: the sets' missing-information error, no request.
QVSflickrReturnObjectsContainerPtr photosets(const QVSflickrUserPtr& user, QVSflickrError* error,
                                             QVSflickr& flickr = QVSflickr::sharedFlickr());

// --- Photo set ----------------------------------------------------------------------
// One 100-photo page of the set (QVSflickr::photosOfPhotoset; 0 counts as 1).
QVSflickrReturnObjectsContainerPtr photosAtPage(const QVSflickrPhotoSetPtr& set, quint64 page, QVSflickrError* error,
                                                QVSflickr& flickr = QVSflickr::sharedFlickr());

// --- Photo --------------------------------------------------------------------------
QVSflickrReturnObjectsContainerPtr galleries(const QVSflickrPhotoPtr& photo, QVSflickrError* error,
                                             QVSflickr& flickr = QVSflickr::sharedFlickr());

// --- Group --------------------------------------------------------------------------
QVSflickrReturnObjectsContainerPtr groupsWithText(const QString& text, quint64 page, QVSflickrError* error,
                                                  QVSflickr& flickr = QVSflickr::sharedFlickr());
bool loadInfo(const QVSflickrGroupPtr& group, QVSflickrError* error, QVSflickr& flickr = QVSflickr::sharedFlickr());
QVSflickrReturnObjectsContainerPtr membersOfType(const QVSflickrGroupPtr& group, quint64 memberType, quint64 page,
                                                 QVSflickrError* error, QVSflickr& flickr = QVSflickr::sharedFlickr());
bool addPhotos(const QVSflickrGroupPtr& group, const PhotoList& photos, QVSflickrError* error, PhotoList* failedAdds,
               QVSflickr& flickr = QVSflickr::sharedFlickr());
QVSflickrReturnObjectsContainerPtr photosAtPage(const QVSflickrGroupPtr& group, quint64 page, QVSflickrError* error,
                                                QVSflickr& flickr = QVSflickr::sharedFlickr());
QVSflickrReturnObjectsContainerPtr removePhotos(const QVSflickrGroupPtr& group, const PhotoList& photos, quint64 page,
                                                QVSflickrError* error, PhotoList* failedRemovals,
                                                QVSflickr& flickr = QVSflickr::sharedFlickr());

// --- Gallery ------------------------------------------------------------------------
QVSflickrGalleryPtr galleryWithTitle(const QString& title, const QString& description,
                                     const QVSflickrPhotoPtr& primaryPhoto, QVSflickrError* error,
                                     QVSflickr& flickr = QVSflickr::sharedFlickr());
QVSflickrReturnObjectsContainerPtr photos(const QVSflickrGalleryPtr& gallery, QVSflickrError* error,
                                          QVSflickr& flickr = QVSflickr::sharedFlickr());
bool addPhotos(const QVSflickrGalleryPtr& gallery, const PhotoList& photos, const QStringList& comments,
               QVSflickrError* error, PhotoList* failedAdds, QVSflickr& flickr = QVSflickr::sharedFlickr());
bool editTitle(const QVSflickrGalleryPtr& gallery, const QString& title, const QString& description,
               QVSflickrError* error, QVSflickr& flickr = QVSflickr::sharedFlickr());
bool editComment(const QVSflickrGalleryPtr& gallery, const QString& comment, const QVSflickrPhotoPtr& photo,
                 QVSflickrError* error, QVSflickr& flickr = QVSflickr::sharedFlickr());
bool setPhotoOrder(const QVSflickrGalleryPtr& gallery, const PhotoList& photos, const QVSflickrPhotoPtr& primaryPhoto,
                   QVSflickrError* error, QVSflickr& flickr = QVSflickr::sharedFlickr());

}  // namespace qvsflickr::convenience
