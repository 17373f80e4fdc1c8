// Paged photo lists of the account's own photostream, its photos near a
// place, and the general search: each is one row for the paged read (its
// checks, method, parameters and page-file prefix); the search adds its
// criteria, their cache key and their request parameters.
#include "flickr/QVSflickrPhotoOperations.h"
#include "flickr/QVSflickrPhotoParser.h"
#include "flickr/QVSflickrShapesExtra.h"

namespace qvsflickr {

namespace {

// One cache age for every list in this file.
constexpr double kListAge = 86400;

// Clears the error, then requires sign-in. The per-user page-file prefix keeps each account's
// pages apart. When the prefix comes back empty, the function returns null with the error left
// cleared.
QVSflickrReturnObjectsContainerPtr ownList(QVSflickr& flickr, const QString& method, const QString& pattern,
                                           quint64 page, QVSflickrError* error) {
  qvsflickrSetError(error, {});
  const QVSflickrSession session = flickr.snapshot();
  if (!shapes::requireSignIn(session, error)) return nullptr;
  // These own-photo lists send no parameters besides the method and the paging that pagedRead
  // adds.
  const shapes::PagedList list{method, {}, shapes::fileName(pattern, {session.userID}), kListAge};
  if (list.pageFilePrefix.isEmpty()) return nullptr;
  return shapes::pagedRead(flickr, session, list, page, error, parsePhotoResponse);
}

// "%f" always prints six decimals, so 48.8584 becomes "48.858400". Because the same text is used
// in file names, keys and parameters, equal coordinates always produce the same cache entry.
QString sixDecimals(double v) { return QString::asprintf("%f", v); }

// Dates in the search key: whole seconds since 1970 (the key must tell
// dates apart to the second); an absent value has a text of its own.
const QString kNone = QStringLiteral("(null)");
// An invalid date gets the "(null)" text, so an unset date never collides with a real number of
// seconds.
QString keyText(const QDateTime& d) { return d.isValid() ? QString::number(d.toSecsSinceEpoch()) : kNone; }
// An absent string maps to "(null)", while an empty string stays empty, so the two give different
// keys.
QString keyText(const std::optional<QString>& t) { return t ? *t : kNone; }

}  // namespace

// The four own-photo lists differ only in the service method and in the page-file pattern.
QVSflickrReturnObjectsContainerPtr ownPhotosNotInSet(QVSflickr& flickr, quint64 page, QVSflickrError* error) {
  return ownList(flickr, QStringLiteral("flickr.photos.getNotInSet"), QStringLiteral("photosNotInSet%1-"), page, error);
}
QVSflickrReturnObjectsContainerPtr ownPhotosNotTagged(QVSflickr& flickr, quint64 page, QVSflickrError* error) {
  return ownList(flickr, QStringLiteral("flickr.photos.getUntagged"), QStringLiteral("notTaggedPhotos%1-"), page, error);
}
QVSflickrReturnObjectsContainerPtr ownPhotosGeotagged(QVSflickr& flickr, quint64 page, QVSflickrError* error) {
  return ownList(flickr, QStringLiteral("flickr.photos.getWithGeoData"), QStringLiteral("geotaggedPhotos%1-"), page,
                 error);
}
QVSflickrReturnObjectsContainerPtr ownPhotosNotGeotagged(QVSflickr& flickr, quint64 page, QVSflickrError* error) {
  return ownList(flickr, QStringLiteral("flickr.photos.getWithoutGeoData"), QStringLiteral("notGeotaggedPhotos%1-"),
                 page, error);
}

// Accuracy must be 1–16, latitude within ±90 and longitude within ±180. The negated range tests
// also reject NaN, because every comparison with NaN is false.
QVSflickrReturnObjectsContainerPtr ownPhotosAtLatitude(QVSflickr& flickr, double latitude, double longitude,
                                                       quint64 accuracy, quint64 page, QVSflickrError* error) {
  if (accuracy < 1 || accuracy > 16 || !(latitude >= -90 && latitude <= 90) ||
      !(longitude >= -180 && longitude <= 180)) {
    shapes::missing(error, QStringLiteral("qvsflickrOwnPhotosAtLatitudeMissingInfo"));
    return nullptr;
  }
  const QVSflickrSession session = flickr.snapshot();
  if (!shapes::requireSignIn(session, error)) return nullptr;
  // The file name carries the user, both coordinates and the accuracy, so each place and precision
  // has its own cached pages.
  const shapes::PagedList list{
      QStringLiteral("flickr.photos.geo.photosForLocation"),
      {{QStringLiteral("lat"), sixDecimals(latitude)},
       {QStringLiteral("lon"), sixDecimals(longitude)},
       {QStringLiteral("accuracy"), QString::number(accuracy)}},
      shapes::fileName(QStringLiteral("ownPhotosAtLocation%1-%2-%3-%4--"),
                       {session.userID, sixDecimals(latitude), sixDecimals(longitude), QString::number(accuracy)}),
      kListAge};
  if (list.pageFilePrefix.isEmpty()) return nullptr;
  return shapes::pagedRead(flickr, session, list, page, error, parsePhotoResponse);
}

// --- Search ----------------------------------------------------------------------

bool SearchCriteria::isValid() const {
  // A radius unit is either absent or exactly "ml" or "km". Each numeric field has an upper bound
  // that parameters() relies on when it chooses its texts.
  const bool unitOk = !radiusUnit || *radiusUnit == QLatin1String("ml") || *radiusUnit == QLatin1String("km");
  return tagMode <= 1 && license <= 1024 && accuracy <= 16 && safeSearch <= 3 && contentType <= 7 &&
         viewingPermission <= 6 && hasGeo <= 2 && sort <= 6 && unitOk;
}

// The 24 field texts are joined with no separator. A user or group that is absent gives "(null)",
// and one with an empty ID gives an empty text.
QString SearchCriteria::cacheKey() const {
  const QString joined = QStringList{user ? user->userID() : kNone,
                                   keyText(tags),
                                   QString::number(tagMode),
                                   keyText(text),
                                   keyText(minUploadDate),
                                   keyText(maxUploadDate),
                                   keyText(minTakenDate),
                                   keyText(maxTakenDate),
                                   QString::number(license),
                                   QString::number(accuracy),
                                   QString::number(safeSearch),
                                   QString::number(contentType),
                                   group ? group->groupID() : kNone,
                                   keyText(contacts),
                                   QString::number(media),
                                   QString::number(hasGeo),
                                   sixDecimals(latitude),
                                   sixDecimals(longitude),
                                   QString::number(radius),
                                   keyText(radiusUnit),
                                   QString::number(inGallery ? 1 : 0),
                                   QString::number(sort),
                                   QString::number(viewingPermission),
                                   QString::number(onlyCommons ? 1 : 0)}
                             .join(QString());
  // The MD5 of the joined text gives the search a key of fixed length for its file name.
  return QVSflickr::_md5OfString(joined);
}

QVSflickrParameters SearchCriteria::parameters() const {
  QVSflickrParameters p;
  const auto add = [&](const char* name, const QString& value) { p.append({QString::fromLatin1(name), value}); };
  // The user parameter is sent only when the user has a non-empty ID.
  if (user && !user->userID().isEmpty()) add("user_id", user->userID());
  if (tags) add("tags", *tags);
  // tagMode 1 means "all"; every other value means "any".
  add("tag_mode", tagMode == 1 ? QStringLiteral("all") : QStringLiteral("any"));
  if (text) add("text", *text);
  const auto date = [&](const char* name, const QDateTime& d) {
    if (d.isValid()) add(name, QString::number(d.toSecsSinceEpoch()));
  };
  date("min_upload_date", minUploadDate);
  date("max_upload_date", maxUploadDate);
  date("min_taken_date", minTakenDate);
  date("max_taken_date", maxTakenDate);
  QStringList licenses;
  // 1024 asks for all nine licenses. Otherwise bit l+1 selects license l, so bit 0 selects
  // nothing: license 6 (bits 1 and 2) sends "0,1". When no bit selects a license, an empty license
  // parameter is still sent.
  if (license == 1024) {
    licenses = QStringLiteral("0,1,2,3,4,5,6,7,8").split(QLatin1Char(','));
  } else {
    for (int l = 0; l <= 8; ++l)
      if (license & (quint64(1) << (l + 1))) licenses.append(QString::number(l));
  }
  add("license", licenses.join(QLatin1Char(',')));
  static const char* const sorts[] = {"date-posted-desc",    "date-posted-asc",      "date-taken-asc", "date-taken-desc",
                                      "interestingness-asc", "interestingness-desc", "relevance"};
  // The index falls back to 0 when sort is above 6, although isValid already rejects such values.
  add("sort", QString::fromLatin1(sorts[sort <= 6 ? sort : 0]));
  // A viewing permission of 6 sends no privacy filter, and an accuracy of 0 sends no accuracy.
  if (viewingPermission != 6) add("privacy_filter", QString::number(viewingPermission));
  if (accuracy != 0) add("accuracy", QString::number(accuracy));
  add("safe_search", QString::number(safeSearch));
  add("content_type", QString::number(contentType));
  if (group && !group->groupID().isEmpty()) add("group_id", group->groupID());
  if (contacts && !contacts->isEmpty()) add("contacts", *contacts);
  // media 0 sends "photos", 1 sends "videos", and any other value sends "all".
  add("media", media == 0 ? QStringLiteral("photos") : media == 1 ? QStringLiteral("videos") : QStringLiteral("all"));
  // A hasGeo of 2 sends no geo filter.
  if (hasGeo != 2) add("has_geo", QString::number(hasGeo));
  // Coordinates are sent only with a nonzero accuracy and only when neither coordinate equals
  // -600.
  if (accuracy != 0 && latitude != -600 && longitude != -600) {
    add("lat", sixDecimals(latitude));
    add("lon", sixDecimals(longitude));
  }
  // A radius needs a nonzero accuracy, a nonzero radius and a unit.
  if (accuracy != 0 && radius != 0 && radiusUnit) {
    add("radius", QString::number(radius));
    add("radius_units", *radiusUnit);
  }
  if (onlyCommons) add("is_commons", QStringLiteral("true"));
  if (inGallery) add("in_gallery", QStringLiteral("true"));
  return p;
}

// Search needs no sign-in. The page files are named from the criteria's hash alone, so equal
// criteria share cached pages.
QVSflickrReturnObjectsContainerPtr searchForPhotos(QVSflickr& flickr, const SearchCriteria& criteria, quint64 page,
                                                   QVSflickrError* error) {
  if (!criteria.isValid()) {
    shapes::missing(error, QStringLiteral("qvsflickrSearchWrongParameters"));
    return nullptr;
  }
  const QVSflickrSession session = flickr.snapshot();
  const shapes::PagedList list{QStringLiteral("flickr.photos.search"), criteria.parameters(),
                               shapes::fileName(QStringLiteral("search%1-"), {criteria.cacheKey()}), kListAge};
  return shapes::pagedRead(flickr, session, list, page, error, parsePhotoResponse);
}

}  // namespace qvsflickr
