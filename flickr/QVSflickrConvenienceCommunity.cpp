/*
 * Wraps the community operations so that a record comes first and the client last, as a reference
 * parameter that the header defaults to the shared client. Each function reorders its arguments
 * into the operation's form, with the client first. It returns the operation's result and fills
 * the error exactly as the operation does. photosets alone does work of its own: it rejects a null
 * user before any call, and it reaches the client through a member function rather than a
 * namespace-level operation. No other wrapper checks its arguments, so null records and pages
 * reach the operations unchanged.
 */
#include "flickr/QVSflickrConvenienceCommunity.h"

namespace qvsflickr::convenience {

QVSflickrUserPtr userWithUsername(const QString& username, const QString& email, QVSflickrError* error,
                                  QVSflickr& flickr) {
  // Qualified because this wrapper has the same name. Unqualified lookup inside the convenience
  // namespace would find the wrapper first and stop there, so the namespace-level operation would
  // never be considered.
  return qvsflickr::userWithUsername(flickr, username, email, error);
}
QVSflickrReturnObjectsContainerPtr galleries(const QVSflickrUserPtr& user, QVSflickrError* error, QVSflickr& flickr) {
  return galleriesOfUser(flickr, user, error);
}
QVSflickrReturnObjectsContainerPtr groups(const QVSflickrUserPtr& user, QVSflickrError* error, QVSflickr& flickr) {
  return groupsOfUser(flickr, user, error);
}
QVSflickrReturnObjectsContainerPtr contacts(const QVSflickrUserPtr& user, QVSflickrError* error, QVSflickr& flickr) {
  return contactsOfUser(flickr, user, error);
}
QVSflickrReturnObjectsContainerPtr photosets(const QVSflickrUserPtr& user, QVSflickrError* error, QVSflickr& flickr) {
  if (!user) {
    // qvsflickrSetError ignores a null error pointer, so a caller that passes none still gets the
    // nullptr result. The key yields the title and description from its Text and InformativeText
    // entries.
    qvsflickrSetError(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrSetsOfUserMissingInfo")));
    return nullptr;
  }
  return flickr.photoSetsOfUser(user, error);
}
QVSflickrReturnObjectsContainerPtr photosAtPage(const QVSflickrPhotoSetPtr& set, quint64 page, QVSflickrError* error,
                                                QVSflickr& flickr) {
  return flickr.photosOfPhotoset(set, page, error);
}
QVSflickrReturnObjectsContainerPtr favoritesAtPage(const QVSflickrUserPtr& user, quint64 page, QVSflickrError* error,
                                                   QVSflickr& flickr) {
  return favoritesOfUser(flickr, user, page, error);
}
QVSflickrReturnObjectsContainerPtr photosAtPage(const QVSflickrUserPtr& user, quint64 page, qint64 contentType,
                                                qint64 safetyLevel, QVSflickrError* error, QVSflickr& flickr) {
  // The fixed 6 goes in the slot after contentType, and the four default-constructed QDateTime
  // values fill the date slots. safetyLevel and page follow, in that order.
  return photosByUser(flickr, user, contentType, 6, QDateTime(), QDateTime(), QDateTime(), QDateTime(), safetyLevel,
                      page, error);
}
QVSflickrReturnObjectsContainerPtr photosOfUserAtPage(const QVSflickrUserPtr& user, quint64 page,
                                                      const QVSflickrUserPtr& byUser, QVSflickrError* error,
                                                      QVSflickr& flickr) {
  return photosOfUser(flickr, user, byUser, page, error);
}
QVSflickrReturnObjectsContainerPtr galleries(const QVSflickrPhotoPtr& photo, QVSflickrError* error, QVSflickr& flickr) {
  return galleriesPhotoBelongsTo(flickr, photo, error);
}
QVSflickrReturnObjectsContainerPtr groupsWithText(const QString& text, quint64 page, QVSflickrError* error,
                                                  QVSflickr& flickr) {
  // Qualified for the same reason as userWithUsername: the wrapper's own name would hide the
  // operation.
  return qvsflickr::groupsWithText(flickr, text, page, error);
}
bool loadInfo(const QVSflickrGroupPtr& group, QVSflickrError* error, QVSflickr& flickr) {
  return retrieveAndSetInfoForGroup(flickr, group, error);
}
QVSflickrReturnObjectsContainerPtr membersOfType(const QVSflickrGroupPtr& group, quint64 memberType, quint64 page,
                                                 QVSflickrError* error, QVSflickr& flickr) {
  return membersOfGroup(flickr, group, memberType, page, error);
}
bool addPhotos(const QVSflickrGroupPtr& group, const PhotoList& photos, QVSflickrError* error, PhotoList* failedAdds,
               QVSflickr& flickr) {
  // The operation takes error before failedAdds, the reverse of this wrapper's order; the list is
  // passed on as given.
  return editGroupByAddingPhotos(flickr, group, photos, error, failedAdds);
}
QVSflickrReturnObjectsContainerPtr photosAtPage(const QVSflickrGroupPtr& group, quint64 page, QVSflickrError* error,
                                                QVSflickr& flickr) {
  return photosOfGroup(flickr, group, page, error);
}
QVSflickrReturnObjectsContainerPtr removePhotos(const QVSflickrGroupPtr& group, const PhotoList& photos, quint64 page,
                                                QVSflickrError* error, PhotoList* failedRemovals, QVSflickr& flickr) {
  // Unlike addPhotos, removal takes a page and returns a container rather than a bool.
  return editGroupByRemovingPhotos(flickr, group, photos, page, error, failedRemovals);
}
QVSflickrGalleryPtr galleryWithTitle(const QString& title, const QString& description,
                                     const QVSflickrPhotoPtr& primaryPhoto, QVSflickrError* error, QVSflickr& flickr) {
  return createGalleryWithTitle(flickr, title, description, primaryPhoto, error);
}
QVSflickrReturnObjectsContainerPtr photos(const QVSflickrGalleryPtr& gallery, QVSflickrError* error,
                                          QVSflickr& flickr) {
  return photosOfGallery(flickr, gallery, error);
}
bool addPhotos(const QVSflickrGalleryPtr& gallery, const PhotoList& photos, const QStringList& comments,
               QVSflickrError* error, PhotoList* failedAdds, QVSflickr& flickr) {
  return editGalleryByAddingPhotos(flickr, gallery, photos, comments, error, failedAdds);
}
bool editTitle(const QVSflickrGalleryPtr& gallery, const QString& title, const QString& description,
               QVSflickrError* error, QVSflickr& flickr) {
  return editGalleryWithTitle(flickr, gallery, title, description, error);
}
bool editComment(const QVSflickrGalleryPtr& gallery, const QString& comment, const QVSflickrPhotoPtr& photo,
                 QVSflickrError* error, QVSflickr& flickr) {
  // The operation takes comment and photo before the gallery, so the arguments are reordered. The
  // qualification keeps the call off this same-named wrapper.
  return qvsflickr::editComment(flickr, comment, photo, gallery, error);
}
bool setPhotoOrder(const QVSflickrGalleryPtr& gallery, const PhotoList& photos, const QVSflickrPhotoPtr& primaryPhoto,
                   QVSflickrError* error, QVSflickr& flickr) {
  return editGalleryBySettingPhotosInOrder(flickr, gallery, photos, primaryPhoto, error);
}

}  // namespace qvsflickr::convenience
