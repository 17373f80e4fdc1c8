#pragma once
// The client's operations on photos, photo sets, tags and statistics. Each
// is a free function taking the client; all are synchronous on the caller's
// thread (never the UI thread) and hand their error back through the
// nullable out-parameter beside a null or false result. The upload, the
// one asynchronous operation, is in flickr/QVSflickrUpload.h.
//
// Most of them are a row of a table over the four shapes of
// flickr/QVSflickrOperationShapes.h: a cached read, a paged list, a single
// write that patches or deletes the cached answers it changed, and a batch
// write with its failed list and page upkeep. Where several operations take
// the same argument types, the name carries the second keyword
// (editPhotosWithTitle, editPhotosWithLicense, ...).
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrJSON.h"
#include "flickr/QVSflickrPhoto.h"
#include "flickr/QVSflickrRecords.h"

namespace qvsflickr {

using Photos = QList<QVSflickrPhotoPtr>;
// A statistics result: key -> text.
using QVSflickrStatistics = QMap<QString, QString>;

// A plain dictionary as a list entry (the domains of a statistics read, the
// popular photos with their counts).
class QVSflickrDictionaryObject : public QVSflickrObject {
 public:
  explicit QVSflickrDictionaryObject(QVSflickrJSON dictionary, QVSflickrPhotoPtr photo = nullptr)
      : dictionary_(std::move(dictionary)), photo_(std::move(photo)) {}
  const QVSflickrJSON& dictionary() const { return dictionary_; }
  // The photo of a popular-photos entry; null otherwise.
  const QVSflickrPhotoPtr& photo() const { return photo_; }
  QString description() const override;

 private:
  QVSflickrJSON dictionary_;
  QVSflickrPhotoPtr photo_;
};

// --- Photo information reads ------------------------------------------------
// The photo's sets, then its groups (cached 2 days).
QVSflickrReturnObjectsContainerPtr photosetsAndGroupsPhotoBelongsTo(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                                     QVSflickrError* error);
// The newest 50 photos of the account's contacts (signed in).
QVSflickrReturnObjectsContainerPtr recentPhotosOfOwnContacts(QVSflickr& flickr, QVSflickrError* error);
// Fills the photo's exifInfo: "QVSCameraName" and one object per tag space.
bool retrieveAndSetEXIFForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo, QVSflickrError* error);
// The users who made the photo a favorite, 50 a page (page from 1; 0 as 1).
QVSflickrReturnObjectsContainerPtr usersWhoFavoritedPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                          quint64 page, QVSflickrError* error);
// Fills the photo from its information record; its notes carry its ID.
bool retrieveAndSetInfoForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo, QVSflickrError* error);
// The newest public photos on the service.
QVSflickrReturnObjectsContainerPtr newestPhotosOnFlickr(QVSflickr& flickr, QVSflickrError* error);
// Information read parsers, for the tests and the notes list.
void fillPhotoFromInfo(const QVSflickrPhotoPtr& photo, const QVSflickrJSON& answer);
QVSflickrJSON exifFromAnswer(const QVSflickrJSON& answer);

// --- Own-photo lists, location list and search --------------------------------
QVSflickrReturnObjectsContainerPtr ownPhotosNotInSet(QVSflickr& flickr, quint64 page, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr ownPhotosNotTagged(QVSflickr& flickr, quint64 page, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr ownPhotosGeotagged(QVSflickr& flickr, quint64 page, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr ownPhotosNotGeotagged(QVSflickr& flickr, quint64 page, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr ownPhotosAtLatitude(QVSflickr& flickr, double latitude, double longitude,
                                                       quint64 accuracy, quint64 page, QVSflickrError* error);

// The 24 criteria of a photo search, in the order of the search's arguments.
struct SearchCriteria {
  QVSflickrUserPtr user;
  std::optional<QString> tags;
  quint64 tagMode = 0;  // 0 any, 1 all
  std::optional<QString> text;
  QDateTime minUploadDate, maxUploadDate, minTakenDate, maxTakenDate;  // invalid: none
  quint64 license = 1024;   // licence bits; 1024 every licence
  quint64 accuracy = 0;     // 0 none, 1 to 16
  quint64 safeSearch = 1;   // 0 to 3
  quint64 contentType = 7;  // 0 to 7
  quint64 viewingPermission = 6;  // 0 to 6 (6 no filter)
  QVSflickrGroupPtr group;
  std::optional<QString> contacts;
  quint64 media = 2;  // 0 photos, 1 videos, other all
  quint64 hasGeo = 2;  // 0 to 2 (2 no filter)
  double latitude = -600;  // -600 none
  double longitude = -600;
  quint64 radius = 0;  // 0 none
  std::optional<QString> radiusUnit;  // "ml", "km"
  bool onlyCommons = false;
  bool inGallery = false;
  quint64 sort = 0;  // 0 to 6

  // Every criterion within its range.
  bool isValid() const;
  // The cache key: equal criteria (texts ignoring case) give equal keys.
  QString cacheKey() const;
  // The request's own parameters (without extras, per_page and page).
  QVSflickrParameters parameters() const;
};
QVSflickrReturnObjectsContainerPtr searchForPhotos(QVSflickr& flickr, const SearchCriteria& criteria, quint64 page,
                                                   QVSflickrError* error);

// --- Comments -------------------------------------------------------------
QVSflickrReturnObjectsContainerPtr commentsForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                    QVSflickrError* error);
QVSflickrCommentPtr commentOnPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo, const QString& text,
                                   QVSflickrError* error);
bool editComment(QVSflickr& flickr, const QVSflickrCommentPtr& comment, const QString& text, QVSflickrError* error);
bool deleteComment(QVSflickr& flickr, const QVSflickrCommentPtr& comment, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr commentsForPhotoSet(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                                       QVSflickrError* error);
QVSflickrCommentPtr editPhotoSetByAddingComment(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                                const QString& text, QVSflickrError* error);
bool editPhotoSetByEditingComment(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                  const QVSflickrCommentPtr& comment, const QString& text, QVSflickrError* error);
bool editPhotoSetByDeletingComment(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                   const QVSflickrCommentPtr& comment, QVSflickrError* error);

// --- Notes and people -------------------------------------------------------
QVSflickrReturnObjectsContainerPtr notesForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                 QVSflickrError* error);
QVSflickrPhotoNotePtr editPhotoByAddingNote(QVSflickr& flickr, const QVSflickrPhotoPtr& photo, const QRectF& rect,
                                            const QString& text, QVSflickrError* error);
bool editPhotoByEditingNote(QVSflickr& flickr, const QVSflickrPhotoNotePtr& note, const QRectF& rect,
                            const QString& text, QVSflickrError* error);
bool editPhotoByDeletingNote(QVSflickr& flickr, const QVSflickrPhotoNotePtr& note, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr peopleInPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                 QVSflickrError* error);
QVSflickrPeoplePtr editPhotoByAddingPeople(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                           const QVSflickrUserPtr& user, const QRectF& rect, QVSflickrError* error);
bool editPeople(QVSflickr& flickr, const QVSflickrPeoplePtr& person, const QRectF& rect,
                const QVSflickrPhotoPtr& photo, QVSflickrError* error);
bool editPhotoByDeletingPeople(QVSflickr& flickr, const QVSflickrPhotoPtr& photo, const QVSflickrPeoplePtr& person,
                               QVSflickrError* error);

// --- Batch photo edits -------------------------------------------------------
// Each sends one request per photo; `failed` receives the photos whose
// request failed and `error` the first failure's error. True when at least
// one photo changed.
QVSflickrReturnObjectsContainerPtr deletePhotosFromPhotostream(QVSflickr& flickr, const Photos& photos, quint64 page,
                                                               QVSflickrError* error, Photos* failed);
bool editPhotosWithContentType(QVSflickr& flickr, const Photos& photos, quint64 contentType, QVSflickrError* error,
                               Photos* failed);
bool editPhotosWithDateTaken(QVSflickr& flickr, const std::optional<Photos>& photos, const QDateTime& dateTaken,
                             const QDateTime& datePosted, QVSflickrError* error, Photos* failed);
bool editPhotosWithTitle(QVSflickr& flickr, const Photos& photos, const QString& title, const QString& description,
                         QVSflickrError* error, Photos* failed);
bool editPhotosWithViewingPermission(QVSflickr& flickr, const Photos& photos, quint64 viewingPermission,
                                     quint64 commentPermission, quint64 metaPermission, QVSflickrError* error,
                                     Photos* failed);
bool editPhotosWithSafetyLevel(QVSflickr& flickr, const Photos& photos, quint64 safetyLevel, bool hiddenFromSearches,
                               QVSflickrError* error, Photos* failed);
bool editPhotosWithTags(QVSflickr& flickr, const Photos& photos, const QString& tags, QVSflickrError* error,
                        Photos* failed);
bool editPhotosByRemovingLocation(QVSflickr& flickr, const Photos& photos, QVSflickrError* error, Photos* failed);
bool editPhotosWithLatitude(QVSflickr& flickr, const Photos& photos, double latitude, double longitude,
                            quint64 accuracy, QVSflickrError* error, Photos* failed);
bool editPhotosWithLicense(QVSflickr& flickr, const Photos& photos, quint64 license, QVSflickrError* error,
                           Photos* failed);
// A tag text split into its raw and clean tags (quoted phrases first).
void splitTags(const QString& text, QStringList* raw, QStringList* clean);

// --- Tags ---------------------------------------------------------------------
std::optional<QStringList> hotTagsForPeriod(QVSflickr& flickr, const QString& period, QVSflickrError* error);
std::optional<QStringList> allTagsOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user, QVSflickrError* error);
std::optional<QStringList> allTagsForAuthorizedUser(QVSflickr& flickr, QVSflickrError* error);
std::optional<QStringList> popularTagsForAuthorizedUser(QVSflickr& flickr, QVSflickrError* error);
// The popular tags of an answer, most used first.
QStringList popularTagsFromAnswer(const QVSflickrJSON& answer);

// --- Photo-set edits ------------------------------------------------------------
bool editPhotoSetByAddingPhotos(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set, const Photos& photos,
                                QVSflickrError* error, Photos* failed);
QVSflickrPhotoSetPtr createPhotoSetWithPhotos(QVSflickr& flickr, const Photos& photos, const QString& title,
                                              const QString& description, QVSflickrError* error, Photos* failed);
bool deletePhotoSet(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set, QVSflickrError* error);
bool editPhotoSetWithTitle(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set, const QString& title,
                           const QString& description, QVSflickrError* error);
bool editPhotoSetBySettingPhotos(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set, const Photos& photos,
                                 QVSflickrError* error);
bool editPhotoSetsByReorderingThem(QVSflickr& flickr, const QList<QVSflickrPhotoSetPtr>& current,
                                   const QList<QVSflickrPhotoSetPtr>& newOrder, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr editPhotoSetByRemovingPhotos(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                                                const Photos& photos, quint64 page,
                                                                QVSflickrError* error);
bool editPhotoSetByReorderingPhotos(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set, const Photos& newOrder,
                                    const std::optional<Photos>& oldOrder, quint64 page, QVSflickrError* error);
bool editPhotoSetBySettingPrimaryPhoto(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                       const QVSflickrPhotoPtr& photo, QVSflickrError* error);

// --- Statistics ------------------------------------------------------------
// Days are read in the C locale and the Gregorian calendar, local time.
// Statistics exist for yesterday back to 28 days ago; the account must be Pro.
QVSflickrReturnObjectsContainerPtr domainViewsForCollection(QVSflickr& flickr, const QVSflickrCollectionPtr& collection,
                                                            const QDateTime& date, QVSflickrError* error);
bool viewsForCollection(QVSflickr& flickr, const QVSflickrCollectionPtr& collection, const QDateTime& date,
                        QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr domainViewsForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                       const QDateTime& date, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr domainViewsForPhotoset(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                                          const QDateTime& date, QVSflickrError* error);
std::optional<QVSflickrStatistics> statisticsForPhotoset(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                                         const QDateTime& date, QVSflickrError* error);
std::optional<QVSflickrStatistics> statisticsForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                      const QDateTime& date, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr domainViewsForPhotostream(QVSflickr& flickr, const QDateTime& date,
                                                             QVSflickrError* error);
std::optional<QVSflickrStatistics> statisticsForPhotostream(QVSflickr& flickr, const QDateTime& date,
                                                            QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr popularPhotosForDate(QVSflickr& flickr, const QDateTime& date,
                                                        QVSflickrError* error);
std::optional<QVSflickrStatistics> totalViewsForDate(QVSflickr& flickr, const QDateTime& date, QVSflickrError* error);
QVSflickrReturnObjectsContainerPtr domainViewsByParsingResponse(const QVSflickrJSON& answer);
// The day test: empty when statistics exist for the day at `now`, else the
// error's key name ("qvsflickrStats28DaysNoStat", "qvsflickrStatsDateInFuture",
// "qvsflickrStatsNotReadyForToday").
QString statisticsDayProblem(const QDateTime& date, const QDateTime& now);

}  // namespace qvsflickr
