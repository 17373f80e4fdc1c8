/*
 * Declares the photo-side short forms, grouped by the record they act on, in the same namespace as
 * the community short forms. Overloads share names across records (comments, addPhotos,
 * deleteComment, statisticsForDate), and the compiler picks one by the pointer type of the first
 * argument. Here the client is an optional pointer defaulting to null, whereas the community forms
 * take a reference defaulting to the shared client. Both end at the same shared client when none
 * is given.
 */
#pragma once
// Short forms through which a record asks the shared client for an
// operation about itself: a photo for its comments, a photo set for its
// statistics, a note for its deletion. Each forwards, unchanged, to the
// operation of flickr/QVSflickrPhotoOperations.h with the record in its
// place, and returns that operation's result and error. `flickr` null: the
// shared client (QVSflickr::sharedFlickr()).
#include "flickr/QVSflickrPhotoOperations.h"

namespace qvsflickr::convenience {

// --- Photo ---------------------------------------------------------------------
std::optional<QVSflickrStatistics> statisticsForDate(const QVSflickrPhotoPtr& photo, const QDateTime& date,
                                                     QVSflickrError* error, QVSflickr* flickr = nullptr);
// The photo-set overload below takes the same date; both pass it through without adjusting it.
QVSflickrReturnObjectsContainerPtr domainViewsForDate(const QVSflickrPhotoPtr& photo, const QDateTime& date,
                                                      QVSflickrError* error, QVSflickr* flickr = nullptr);
QVSflickrReturnObjectsContainerPtr photosetsAndGroups(const QVSflickrPhotoPtr& photo, QVSflickrError* error,
                                                      QVSflickr* flickr = nullptr);
// Returns only the bool of retrieveAndSetEXIFForPhoto; no data comes back through this call.
bool loadEXIF(const QVSflickrPhotoPtr& photo, QVSflickrError* error, QVSflickr* flickr = nullptr);
QVSflickrReturnObjectsContainerPtr usersWhoFavoritedPhotoAtPage(const QVSflickrPhotoPtr& photo, quint64 page,
                                                                QVSflickrError* error, QVSflickr* flickr = nullptr);
// Shares its name with the group loadInfo of the community header; a photo pointer selects this
// one.
bool loadInfo(const QVSflickrPhotoPtr& photo, QVSflickrError* error, QVSflickr* flickr = nullptr);
QVSflickrCommentPtr addCommentWithText(const QVSflickrPhotoPtr& photo, const QString& text, QVSflickrError* error,
                                       QVSflickr* flickr = nullptr);
QVSflickrReturnObjectsContainerPtr comments(const QVSflickrPhotoPtr& photo, QVSflickrError* error,
                                            QVSflickr* flickr = nullptr);
// Returns the new note's pointer from editPhotoByAddingNote. deleteNote and editWithNoteRect below
// then act on that note alone, without the photo.
QVSflickrPhotoNotePtr addNoteWithRect(const QVSflickrPhotoPtr& photo, const QRectF& rect, const QString& text,
                                      QVSflickrError* error, QVSflickr* flickr = nullptr);
QVSflickrReturnObjectsContainerPtr notes(const QVSflickrPhotoPtr& photo, QVSflickrError* error,
                                         QVSflickr* flickr = nullptr);
QVSflickrReturnObjectsContainerPtr people(const QVSflickrPhotoPtr& photo, QVSflickrError* error,
                                          QVSflickr* flickr = nullptr);
// Pairs with editWithNewCoordinates and deletePerson, which take the returned person and recover
// its photo from it.
QVSflickrPeoplePtr addPeople(const QVSflickrPhotoPtr& photo, const QVSflickrUserPtr& user, const QRectF& rect,
                             QVSflickrError* error, QVSflickr* flickr = nullptr);

// --- Photo set -------------------------------------------------------------------
QVSflickrPhotoSetPtr photoSetWithPhotos(const Photos& photos, const QString& title, const QString& description,
                                        QVSflickrError* error, Photos* failed, QVSflickr* flickr = nullptr);
// Overloads the group and gallery addPhotos of the community header; this one takes a Photos list
// rather than a PhotoList.
bool addPhotos(const QVSflickrPhotoSetPtr& set, const Photos& photos, QVSflickrError* error, Photos* failed,
               QVSflickr* flickr = nullptr);
bool deleteSet(const QVSflickrPhotoSetPtr& set, QVSflickrError* error, QVSflickr* flickr = nullptr);
bool setTitle(const QVSflickrPhotoSetPtr& set, const QString& title, const QString& description,
              QVSflickrError* error, QVSflickr* flickr = nullptr);
bool setPhotos(const QVSflickrPhotoSetPtr& set, const Photos& photos, QVSflickrError* error,
               QVSflickr* flickr = nullptr);
// Returns a container and takes a page, unlike setPhotos and addPhotos, which return a bool.
QVSflickrReturnObjectsContainerPtr removePhotos(const QVSflickrPhotoSetPtr& set, const Photos& photos, quint64 page,
                                                QVSflickrError* error, QVSflickr* flickr = nullptr);
// photos and olderPhotos keep their order into the operation, followed by page.
bool reorderPhotos(const QVSflickrPhotoSetPtr& set, const Photos& photos, const std::optional<Photos>& olderPhotos,
                   quint64 page, QVSflickrError* error, QVSflickr* flickr = nullptr);
bool setPrimaryPhoto(const QVSflickrPhotoSetPtr& set, const QVSflickrPhotoPtr& photo, QVSflickrError* error,
                     QVSflickr* flickr = nullptr);
QVSflickrCommentPtr addCommentWithText(const QVSflickrPhotoSetPtr& set, const QString& text, QVSflickrError* error,
                                       QVSflickr* flickr = nullptr);
// Names the set; the deleteComment further down takes only the comment and uses a different
// operation.
bool deleteComment(const QVSflickrPhotoSetPtr& set, const QVSflickrCommentPtr& comment, QVSflickrError* error,
                   QVSflickr* flickr = nullptr);
// The set-less counterpart is editCommentWithText, not an editComment overload.
bool editComment(const QVSflickrPhotoSetPtr& set, const QVSflickrCommentPtr& comment, const QString& text,
                 QVSflickrError* error, QVSflickr* flickr = nullptr);
QVSflickrReturnObjectsContainerPtr comments(const QVSflickrPhotoSetPtr& set, QVSflickrError* error,
                                            QVSflickr* flickr = nullptr);
QVSflickrReturnObjectsContainerPtr domainViewsForDate(const QVSflickrPhotoSetPtr& set, const QDateTime& date,
                                                      QVSflickrError* error, QVSflickr* flickr = nullptr);
// Like the photo form, returns the operation's optional as is.
std::optional<QVSflickrStatistics> statisticsForDate(const QVSflickrPhotoSetPtr& set, const QDateTime& date,
                                                     QVSflickrError* error, QVSflickr* flickr = nullptr);

// --- Comment, note, person ------------------------------------------------------------
bool editCommentWithText(const QVSflickrCommentPtr& comment, const QString& text, QVSflickrError* error,
                         QVSflickr* flickr = nullptr);
bool deleteComment(const QVSflickrCommentPtr& comment, QVSflickrError* error, QVSflickr* flickr = nullptr);
// Takes the note only; the operation receives no photo from this wrapper.
bool deleteNote(const QVSflickrPhotoNotePtr& note, QVSflickrError* error, QVSflickr* flickr = nullptr);
bool editWithNoteRect(const QVSflickrPhotoNotePtr& note, const QRectF& rect, const QString& text,
                      QVSflickrError* error, QVSflickr* flickr = nullptr);
// The person's own photo goes along.
bool editWithNewCoordinates(const QVSflickrPeoplePtr& person, const QRectF& rect, QVSflickrError* error,
                            QVSflickr* flickr = nullptr);
// With a null person the operation still runs, receiving null for both photo and person.
bool deletePerson(const QVSflickrPeoplePtr& person, QVSflickrError* error, QVSflickr* flickr = nullptr);

}  // namespace qvsflickr::convenience
