/*
 * Backs the record-first short forms declared in the header with one-line forwards to the photo
 * operations. Every wrapper first turns its nullable client pointer into a reference through the
 * file-local c(). It then calls the namespace-level operation with the client first and the record
 * next, and returns the result untouched. Calls are fully qualified, which also keeps same-named
 * wrappers such as deleteComment from catching their own calls. Only the two person wrappers
 * compute an argument: the person's photo, taken from the person itself.
 */
#include "flickr/QVSflickrConveniencePhoto.h"

namespace qvsflickr::convenience {

namespace {
// Null picks the shared client; otherwise the pointed-to client is used, so the caller must keep
// it alive until the call returns. Being in an unnamed namespace, c is visible to this file only.
QVSflickr& c(QVSflickr* flickr) { return flickr ? *flickr : QVSflickr::sharedFlickr(); }
}  // namespace

std::optional<QVSflickrStatistics> statisticsForDate(const QVSflickrPhotoPtr& photo, const QDateTime& date, QVSflickrError* error, QVSflickr* flickr) {
  // No check of photo or date here; whatever optional the operation returns, empty or filled, is
  // passed back.
  return qvsflickr::statisticsForPhoto(c(flickr), photo, date, error);
}

QVSflickrReturnObjectsContainerPtr domainViewsForDate(const QVSflickrPhotoPtr& photo, const QDateTime& date, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::domainViewsForPhoto(c(flickr), photo, date, error);
}

QVSflickrReturnObjectsContainerPtr photosetsAndGroups(const QVSflickrPhotoPtr& photo, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::photosetsAndGroupsPhotoBelongsTo(c(flickr), photo, error);
}

bool loadEXIF(const QVSflickrPhotoPtr& photo, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::retrieveAndSetEXIFForPhoto(c(flickr), photo, error);
}

QVSflickrReturnObjectsContainerPtr usersWhoFavoritedPhotoAtPage(const QVSflickrPhotoPtr& photo, quint64 page, QVSflickrError* error, QVSflickr* flickr) {
  // page goes through unchanged; no range is checked here.
  return qvsflickr::usersWhoFavoritedPhoto(c(flickr), photo, page, error);
}

bool loadInfo(const QVSflickrPhotoPtr& photo, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::retrieveAndSetInfoForPhoto(c(flickr), photo, error);
}

QVSflickrCommentPtr addCommentWithText(const QVSflickrPhotoPtr& photo, const QString& text, QVSflickrError* error, QVSflickr* flickr) {
  // A photo comment goes through commentOnPhoto, while the set form of addCommentWithText goes
  // through editPhotoSetByAddingComment. The overload is chosen by the record's pointer type.
  return qvsflickr::commentOnPhoto(c(flickr), photo, text, error);
}

QVSflickrReturnObjectsContainerPtr comments(const QVSflickrPhotoPtr& photo, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::commentsForPhoto(c(flickr), photo, error);
}

QVSflickrPhotoNotePtr addNoteWithRect(const QVSflickrPhotoPtr& photo, const QRectF& rect, const QString& text, QVSflickrError* error, QVSflickr* flickr) {
  // rect and text keep their order; the rect is neither checked nor adjusted here.
  return qvsflickr::editPhotoByAddingNote(c(flickr), photo, rect, text, error);
}

QVSflickrReturnObjectsContainerPtr notes(const QVSflickrPhotoPtr& photo, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::notesForPhoto(c(flickr), photo, error);
}

QVSflickrReturnObjectsContainerPtr people(const QVSflickrPhotoPtr& photo, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::peopleInPhoto(c(flickr), photo, error);
}

QVSflickrPeoplePtr addPeople(const QVSflickrPhotoPtr& photo, const QVSflickrUserPtr& user, const QRectF& rect, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::editPhotoByAddingPeople(c(flickr), photo, user, rect, error);
}

QVSflickrPhotoSetPtr photoSetWithPhotos(const Photos& photos, const QString& title, const QString& description, QVSflickrError* error, Photos* failed, QVSflickr* flickr) {
  return qvsflickr::createPhotoSetWithPhotos(c(flickr), photos, title, description, error, failed);
}

bool addPhotos(const QVSflickrPhotoSetPtr& set, const Photos& photos, QVSflickrError* error, Photos* failed, QVSflickr* flickr) {
  return qvsflickr::editPhotoSetByAddingPhotos(c(flickr), set, photos, error, failed);
}

bool deleteSet(const QVSflickrPhotoSetPtr& set, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::deletePhotoSet(c(flickr), set, error);
}

bool setTitle(const QVSflickrPhotoSetPtr& set, const QString& title, const QString& description, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::editPhotoSetWithTitle(c(flickr), set, title, description, error);
}

bool setPhotos(const QVSflickrPhotoSetPtr& set, const Photos& photos, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::editPhotoSetBySettingPhotos(c(flickr), set, photos, error);
}

QVSflickrReturnObjectsContainerPtr removePhotos(const QVSflickrPhotoSetPtr& set, const Photos& photos, quint64 page, QVSflickrError* error, QVSflickr* flickr) {
  // Removal returns a container and takes a page, where adding through addPhotos returns only a
  // bool.
  return qvsflickr::editPhotoSetByRemovingPhotos(c(flickr), set, photos, page, error);
}

bool reorderPhotos(const QVSflickrPhotoSetPtr& set, const Photos& photos, const std::optional<Photos>& olderPhotos, quint64 page, QVSflickrError* error, QVSflickr* flickr) {
  // olderPhotos passes through as given, so std::nullopt reaches the operation as an empty
  // optional, distinct from an empty list.
  return qvsflickr::editPhotoSetByReorderingPhotos(c(flickr), set, photos, olderPhotos, page, error);
}

bool setPrimaryPhoto(const QVSflickrPhotoSetPtr& set, const QVSflickrPhotoPtr& photo, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::editPhotoSetBySettingPrimaryPhoto(c(flickr), set, photo, error);
}

QVSflickrCommentPtr addCommentWithText(const QVSflickrPhotoSetPtr& set, const QString& text, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::editPhotoSetByAddingComment(c(flickr), set, text, error);
}

bool deleteComment(const QVSflickrPhotoSetPtr& set, const QVSflickrCommentPtr& comment, QVSflickrError* error, QVSflickr* flickr) {
  // This overload names the set and goes to editPhotoSetByDeletingComment; the one taking only a
  // comment goes to qvsflickr::deleteComment.
  return qvsflickr::editPhotoSetByDeletingComment(c(flickr), set, comment, error);
}

bool editComment(const QVSflickrPhotoSetPtr& set, const QVSflickrCommentPtr& comment, const QString& text, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::editPhotoSetByEditingComment(c(flickr), set, comment, text, error);
}

QVSflickrReturnObjectsContainerPtr comments(const QVSflickrPhotoSetPtr& set, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::commentsForPhotoSet(c(flickr), set, error);
}

QVSflickrReturnObjectsContainerPtr domainViewsForDate(const QVSflickrPhotoSetPtr& set, const QDateTime& date, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::domainViewsForPhotoset(c(flickr), set, date, error);
}

std::optional<QVSflickrStatistics> statisticsForDate(const QVSflickrPhotoSetPtr& set, const QDateTime& date, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::statisticsForPhotoset(c(flickr), set, date, error);
}

bool editCommentWithText(const QVSflickrCommentPtr& comment, const QString& text, QVSflickrError* error, QVSflickr* flickr) {
  // Reaches the qvsflickr::editComment overload that takes a comment and text. The community
  // wrapper reaches a different overload, which takes comment text, photo and gallery.
  return qvsflickr::editComment(c(flickr), comment, text, error);
}

bool deleteComment(const QVSflickrCommentPtr& comment, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::deleteComment(c(flickr), comment, error);
}

bool deleteNote(const QVSflickrPhotoNotePtr& note, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::editPhotoByDeletingNote(c(flickr), note, error);
}

bool editWithNoteRect(const QVSflickrPhotoNotePtr& note, const QRectF& rect, const QString& text, QVSflickrError* error, QVSflickr* flickr) {
  return qvsflickr::editPhotoByEditingNote(c(flickr), note, rect, text, error);
}

bool editWithNewCoordinates(const QVSflickrPeoplePtr& person, const QRectF& rect, QVSflickrError* error, QVSflickr* flickr) {
  // The photo comes from the person. A null person is not rejected here: it sends a null photo
  // along with the null person. The photo argument follows the rect in this call.
  return qvsflickr::editPeople(c(flickr), person, rect, person ? person->photo() : nullptr, error);
}

bool deletePerson(const QVSflickrPeoplePtr& person, QVSflickrError* error, QVSflickr* flickr) {
  // Here the photo precedes the person, the reverse of editPeople's order; with a null person both
  // arguments are null.
  return qvsflickr::editPhotoByDeletingPeople(c(flickr), person ? person->photo() : nullptr, person, error);
}

}  // namespace qvsflickr::convenience
