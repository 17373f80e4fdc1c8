// The paged photo lists: favorites, group pools, photostreams, photos a
// person is tagged in (all through the shared paged read, five 100-photo
// pages per request) and the interesting photos of a day.
#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrCommunitySupport.h"
#include "flickr/QVSflickrOperationShapes.h"
#include "flickr/QVSflickrPhotoParser.h"

namespace qvsflickr {
namespace {

using community::clearError;
using community::fail;
using community::fileName;

// The latest upload date of a photostream query without one:
// 2200-12-31 23:59:59 +0100.
constexpr qint64 kLatestUploadSeconds = 7289650799;

// Formats a valid date as a local-time day, for example "yyyy-MM-dd". An invalid date gives the
// fallback, which here is the widest taken-date bound.
QString dayText(const QDateTime& date, const QString& fallback) {
  return date.isValid() ? date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")) : fallback;
}
// An invalid date opens the upload range at 0, and the maximum falls back to kLatestUploadSeconds.
// A QDateTime() therefore means "no limit" on either side.
qint64 minUploadSeconds(const QDateTime& date) { return date.isValid() ? date.toSecsSinceEpoch() : 0; }
qint64 maxUploadSeconds(const QDateTime& date) {
  return date.isValid() ? date.toSecsSinceEpoch() : kLatestUploadSeconds;
}

// The subject of a per-user list: the given user when it has an ID, else the
// signed-in account; empty when neither.
QString subjectID(const QVSflickrSession& s, const QVSflickrUserPtr& user) {
  // An explicit user with an empty ID falls back to the signed-in account, just as a null user
  // does.
  if (user && !user->userID().isEmpty()) return user->userID();
  return s.isSignedIn() ? s.userID : QString();
}

}  // namespace

QString photostreamQueryKey(qint64 contentType, qint64 viewingPermission, qint64 safetyLevel,
                            const QDateTime& minDateTaken, const QDateTime& maxDateTaken,
                            const QDateTime& minDateUploaded, const QDateTime& maxDateUploaded) {
  // The two-string arg fills %4 and %5 together. With content type 7, permission 5, safety 1 and
  // no dates, the text is "7-5-1-1000-01-01-4000-12-31-0-7289650799".
  const QString query = QStringLiteral("%1-%2-%3-%4-%5-%6-%7")
                            .arg(contentType)
                            .arg(viewingPermission)
                            .arg(safetyLevel)
                            .arg(dayText(minDateTaken, QStringLiteral("1000-01-01")),
                                 dayText(maxDateTaken, QStringLiteral("4000-12-31")))
                            .arg(minUploadSeconds(minDateUploaded))
                            .arg(maxUploadSeconds(maxDateUploaded));
  // The key is the MD5 of that text. Since the same fallbacks feed the request parameters, equal
  // queries share cache files.
  return QVSflickr::_md5OfString(query);
}

QVSflickrReturnObjectsContainerPtr favoritesOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user, quint64 page,
                                                   QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  clearError(error);
  // The subject's ID goes into the cache prefix, so favorites of different users never share
  // files.
  const QString userID = subjectID(s, user);
  const auto prefix = fileName(QStringLiteral("favorites%1-"), {userID});
  if (userID.isEmpty() || !prefix) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrFavoritesOfUserMissingInfo")));
    return nullptr;
  }
  // Signed-in sessions use getList and others getPublicList. The maximum age comes from
  // cache::maximumAge for favorites.
  const shapes::PagedList list{s.isSignedIn() ? QStringLiteral("flickr.favorites.getList")
                                              : QStringLiteral("flickr.favorites.getPublicList"),
                               {{QStringLiteral("user_id"), userID}},
                               *prefix,
                               cache::maximumAge(cache::Kind::Favorites)};
  return shapes::pagedRead(flickr, s, list, page, error, parsePhotoResponse);
}

QVSflickrReturnObjectsContainerPtr photosOfGroup(QVSflickr& flickr, const QVSflickrGroupPtr& group, quint64 page,
                                                 QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  // A null group gives an empty ID, and only the file-name check below stands between it and the
  // request.
  const QString groupID = group ? group->groupID() : QString();
  const auto prefix = fileName(QStringLiteral("photosOfGroup%1-"), {groupID});
  if (!prefix) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrPhotosOfGroupMissingInfo")));
    return nullptr;
  }
  const shapes::PagedList list{QStringLiteral("flickr.groups.pools.getPhotos"),
                               {{QStringLiteral("group_id"), groupID}},
                               *prefix,
                               cache::maximumAge(cache::Kind::GroupPool)};
  return shapes::pagedRead(flickr, s, list, page, error, parsePhotoResponse);
}

QVSflickrReturnObjectsContainerPtr photosByUser(QVSflickr& flickr, const QVSflickrUserPtr& user, qint64 contentType,
                                                qint64 viewingPermission, const QDateTime& minDateUploaded,
                                                const QDateTime& maxDateUploaded, const QDateTime& minDateTaken,
                                                const QDateTime& maxDateTaken, qint64 safetyLevel, quint64 page,
                                                QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  clearError(error);
  const QString userID = subjectID(s, user);
  // The query key is built from the same values as the request's filters, so a change to any
  // filter leads to other cache files.
  const QString key = photostreamQueryKey(contentType, viewingPermission, safetyLevel, minDateTaken, maxDateTaken,
                                          minDateUploaded, maxDateUploaded);
  const auto prefix = fileName(QStringLiteral("photosByUser%1-%2-"), {userID, key});
  if (userID.isEmpty() || !prefix) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrPhotosOfUserMissingInfo")));
    return nullptr;
  }
  // The signed-in account's own photostream may be cached for 1209600 seconds (14 days); any other
  // for 86400 (1 day).
  const bool own = s.isSignedIn() && userID == s.userID;
  const shapes::PagedList list{
      s.isSignedIn() ? QStringLiteral("flickr.people.getPhotos") : QStringLiteral("flickr.people.getPublicPhotos"),
      {{QStringLiteral("user_id"), userID},
       {QStringLiteral("safe_search"), QString::number(safetyLevel)},
       {QStringLiteral("content_type"), QString::number(contentType)},
       {QStringLiteral("privacy_filter"), QString::number(viewingPermission)},
       {QStringLiteral("min_upload_date"), QString::number(minUploadSeconds(minDateUploaded))},
       {QStringLiteral("max_upload_date"), QString::number(maxUploadSeconds(maxDateUploaded))},
       {QStringLiteral("min_taken_date"), dayText(minDateTaken, QStringLiteral("1000-01-01"))},
       {QStringLiteral("max_taken_date"), dayText(maxDateTaken, QStringLiteral("4000-12-31"))}},
      *prefix,
      own ? 1209600.0 : 86400.0};
  return shapes::pagedRead(flickr, s, list, page, error, parsePhotoResponse);
}

QVSflickrReturnObjectsContainerPtr photosOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user,
                                                const QVSflickrUserPtr& owner, quint64 page, QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  const QString userID = subjectID(s, user);
  const QString ownerID = owner ? owner->userID() : QString();
  // Without an owner filter the owner part of the names is "(null)".
  const auto prefix =
      fileName(QStringLiteral("photosOfUser%1%2-"), {userID, ownerID.isEmpty() ? QStringLiteral("(null)") : ownerID});
  if (userID.isEmpty() || !prefix) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrPhotosOfUserMissingInfo")));
    return nullptr;
  }
  QVSflickrParameters parameters{{QStringLiteral("user_id"), userID}};
  // owner_id is sent only when an owner with an ID is given; the cache name still tells the two
  // cases apart.
  if (!ownerID.isEmpty()) parameters.append({QStringLiteral("owner_id"), ownerID});
  // Photos a person is tagged in may be cached for 172800 seconds (2 days).
  const shapes::PagedList list{QStringLiteral("flickr.people.getPhotosOf"), parameters, *prefix, 172800.0};
  return shapes::pagedRead(flickr, s, list, page, error, parsePhotoResponse);
}

QVSflickrReturnObjectsContainerPtr interestingPhotosAtPage(QVSflickr& flickr, quint64 page, const QDateTime& date,
                                                           QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  clearError(error);
  // The page is kept to 1 through 5, because one request of 500 photos covers every page that can
  // be asked for.
  page = std::clamp<quint64>(page, 1, 5);
  const QDateTime now = QDateTime::currentDateTime();
  // Without a valid date, the day is the local date 86400 seconds before now. A day after today is
  // refused before any request.
  const QDate day = (date.isValid() ? date : now.addSecs(-86400)).toLocalTime().date();
  const QDate today = now.date();
  if (day > today) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrInterestingPhotosFutureDateNotPossible")));
    return nullptr;
  }
  // Today's list may be cached for 64800 seconds (18 hours), since it may still change. Earlier
  // days may be cached for 2678400 seconds (31 days).
  const double maximumAge = day == today ? 64800.0 : 2678400.0;
  // Day 5 of month 7 gives "interesting5.7.<year>-" and, through pageName(2),
  // "interesting5.7.<year>-2.xml"; day and month carry no leading zero.
  const QString dayPart = QStringLiteral("interesting%1.%2.%3-").arg(day.day()).arg(day.month()).arg(day.year());
  const auto pageName = [&](quint64 p) { return dayPart + QString::number(p) + QStringLiteral(".xml"); };

  // A cached page that fails to parse falls through to a fresh request instead of returning null.
  if (auto cached = cache::read(s.cacheFolder, pageName(page), maximumAge)) {
    if (auto result = parsePhotoResponse(*cached)) return result;
  }
  const auto answer = community::send(flickr, s, QStringLiteral("flickr.interestingness.getList"),
                                      {{QStringLiteral("extras"), QVSflickr::photoListExtras()},
                                       {QStringLiteral("per_page"), QStringLiteral("500")},
                                       {QStringLiteral("page"), QStringLiteral("1")},
                                       {QStringLiteral("date"), day.toString(QStringLiteral("yyyy-MM-dd"))}},
                                      error);
  if (!answer) return nullptr;
  // The 500-photo answer is split into numbered page answers, and the asked page is looked up
  // among them.
  const auto split = cache::splitUpResponse(*answer);
  const QVSflickrJSON* asked = nullptr;
  for (const auto& [number, pageAnswer] : split)
    if (number == page) asked = &pageAnswer;
  // If the asked page is not among the split pages, an empty container is returned with an unknown
  // error, and nothing is cached.
  if (!asked) {
    fail(error, QVSflickrError::unknownError());
    return std::make_shared<QVSflickrReturnObjectsContainer>();
  }
  // Every split page is written, so the other pages of the same day are served from the cache
  // later.
  for (const auto& [number, pageAnswer] : split) cache::write(s.cacheFolder, pageName(number), pageAnswer);
  return parsePhotoResponse(*asked);
}

}  // namespace qvsflickr
