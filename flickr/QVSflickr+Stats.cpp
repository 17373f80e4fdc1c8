// View statistics of the signed-in Pro account, one day at a time. Every
// read passes the same gate (token, Pro account, its own arguments, the day
// between 28 days ago and yesterday) and is then a cached read of 31 days.
#include <QTimeZone>

#include "flickr/QVSflickrPhotoOperations.h"
#include "flickr/QVSflickrShapesExtra.h"

namespace qvsflickr {

using json::stringValue;

namespace {

// Age given to every cached read below: 2678400 = 31 × 86400 seconds, which is the 31 days named
// at the top of the file.
constexpr double kStatsAge = 2678400;
// Oldest allowed offset from now: 2419200 = 28 × 86400 seconds. A date earlier than now minus this
// is refused with the 28-day error.
constexpr qint64 kOldestSeconds = 2419200;
// Placed in a cache file name where a collection, photo or photoset ID is empty and the read still
// goes ahead.
const QString kAbsent = QStringLiteral("(null)");

// One member of the table: its checks and request.
struct StatsRead {
  const char* noStats = nullptr;   // the no-Pro error's key name
  // When true, an invalid date fails with missingDate. When false, an invalid date skips every day
  // test and sends no "date" parameter.
  bool needsDate = true;
  const char* missingDate = nullptr;  // the missing-date error's key name
  // The object's own test (null: none), run before the day tests or, when
  // `objectAfterFuture`, after the future test.
  std::function<bool()> objectPresent = {};
  const char* missingObject = nullptr;
  // Decides which error is reported when both the object and the date are bad. When true, a
  // too-old or future date is reported before the missing object.
  bool objectAfterFuture = false;
  QString pattern = {};  // the cache file's pattern
  QStringList parts = {};  // its parts; "{d}", "{m}", "{y}" are the day's
  QString method = {};
  QVSflickrParameters parameters = {};  // besides "date"
  // When true, the "date" parameter is midnight, in America/Los_Angeles, of the date's local
  // calendar day rather than the date's own instant.
  bool losAngelesMidnight = false;
};

// Fills the parts for one day, taken in local time. An invalid date turns each placeholder into
// "0": {"42","{d}","{m}","{y}"} becomes {"42","0","0","0"}.
QStringList partsFor(const QStringList& parts, const QDateTime& date) {
  const QDate day = date.isValid() ? date.toLocalTime().date() : QDate();
  QStringList out;
  for (const QString& p : parts) {
    if (p == QLatin1String("{d}"))
      out.append(QString::number(day.isValid() ? day.day() : 0));
    else if (p == QLatin1String("{m}"))
      out.append(QString::number(day.isValid() ? day.month() : 0));
    else if (p == QLatin1String("{y}"))
      out.append(QString::number(day.isValid() ? day.year() : 0));
    else
      out.append(p);
  }
  return out;
}

// Runs the checks in a fixed order. Each failure sets error through shapes::missing and returns
// nullopt. On success it builds the cache name and parameters and hands them to shapes::cachedRead
// with the 31-day age.
std::optional<QVSflickrJSON> gateAndRead(QVSflickr& flickr, const StatsRead& r, const QDateTime& date,
                                         QVSflickrError* error) {
  // Clears any earlier error first, so a successful read leaves error empty.
  qvsflickrSetError(error, {});
  // Every check below and the read itself use this one session value.
  const QVSflickrSession session = flickr.snapshot();
  if (!shapes::requireSignIn(session, error)) return std::nullopt;
  // The Pro test comes right after sign-in, so a non-Pro account gets the read's own noStats key
  // before any argument is looked at.
  if (!session.authorizedUser->isPro()) {
    shapes::missing(error, QString::fromLatin1(r.noStats));
    return std::nullopt;
  }
  const auto fail = [&](const char* name) {
    shapes::missing(error, QString::fromLatin1(name));
    return std::nullopt;
  };
  // With an empty ID and a future date, statisticsForPhoto reports the missing photo here.
  // viewsForCollection sets objectAfterFuture, so it reports the future date instead.
  if (r.objectPresent && !r.objectAfterFuture && !r.objectPresent()) return fail(r.missingObject);
  if (r.needsDate && !date.isValid()) return fail(r.missingDate);
  const QDateTime now = QDateTime::currentDateTime();
  if (date.isValid()) {
    // The tests are strict: a date exactly 2419200 seconds old passes, while a date 29 days old
    // fails. A date 3 days old passes both tests.
    if (date < now.addSecs(-kOldestSeconds)) return fail("qvsflickrStats28DaysNoStat");
    if (date > now) return fail("qvsflickrStatsDateInFuture");
  }
  if (r.objectPresent && r.objectAfterFuture && !r.objectPresent()) return fail(r.missingObject);
  // Runs after the future test, so it only catches earlier instants of the current day. It
  // compares the date's local day with now's day.
  if (date.isValid() && date.toLocalTime().date() == now.date()) return fail("qvsflickrStatsNotReadyForToday");

  // The name depends only on the local day. Two instants on the same day share one cache file,
  // even when their "date" parameters differ.
  const QString name = shapes::fileName(r.pattern, partsFor(r.parts, date));
  QVSflickrParameters parameters;
  if (date.isValid()) {
    // Unix seconds of the given instant, sent unless losAngelesMidnight replaces it.
    qint64 seconds = date.toSecsSinceEpoch();
    if (r.losAngelesMidnight)
      seconds = QDateTime(date.toLocalTime().date(), QTime(0, 0), QTimeZone("America/Los_Angeles")).toSecsSinceEpoch();
    parameters.append({QStringLiteral("date"), QString::number(seconds)});
  }
  // The shared "date" parameter comes first, followed by the read's own parameters in their order.
  parameters += r.parameters;
  return shapes::cachedRead(flickr, session, {r.method, parameters, name, kStatsAge}, error);
}

// Looks up each key in the payload. A missing key, or a payload that is not an object, hands
// stringValue a null JSON value. With viewsInside, each key's "views" member is read instead, as
// totalViewsForDate needs.
QVSflickrStatistics valuesOf(const QVSflickrJSON& answer, const QStringList& keys, bool viewsInside) {
  QVSflickrStatistics result;
  const QVSflickrJSON* payload = json::nonStatContent(answer);
  for (const QString& key : keys) {
    const std::string k = json::toStdString(key);
    const QVSflickrJSON value = payload && payload->is_object() && payload->contains(k) ? (*payload)[k] : QVSflickrJSON();
    result.insert(key, viewsInside ? stringValue(value, "views") : stringValue(value));
  }
  return result;
}

// Keeps the text after the first dash, so "12-345" gives "345". An ID with no dash is returned
// unchanged.
QString collectionParameter(const QString& id) {
  const qsizetype dash = id.indexOf(QLatin1Char('-'));
  return dash < 0 ? id : id.mid(dash + 1);
}

}  // namespace

// Applies the same three day tests, in the same order as gateAndRead, without the session or
// argument checks. Returns the key of the first failing test, or an empty string when the day can
// be read.
QString statisticsDayProblem(const QDateTime& date, const QDateTime& now) {
  if (date < now.addSecs(-kOldestSeconds)) return QStringLiteral("qvsflickrStats28DaysNoStat");
  if (date > now) return QStringLiteral("qvsflickrStatsDateInFuture");
  if (date.toLocalTime().date() == now.toLocalTime().date()) return QStringLiteral("qvsflickrStatsNotReadyForToday");
  return {};
}

// Turns each "domain" element into a one-member dictionary of name to views, both as strings.
// Duplicate names stay separate entries. An absent or non-array "domain" gives an empty list. The
// result is one page whose total is the entry count.
QVSflickrReturnObjectsContainerPtr domainViewsByParsingResponse(const QVSflickrJSON& answer) {
  QList<QVSflickrObjectPtr> entries;
  const QVSflickrJSON* payload = json::nonStatContent(answer);
  if (payload && payload->is_object() && payload->contains("domain") && (*payload)["domain"].is_array())
    for (const auto& e : (*payload)["domain"]) {
      QVSflickrJSON pair = QVSflickrJSON::object();
      pair[json::toStdString(stringValue(e, "name"))] = json::toStdString(stringValue(e, "views"));
      entries.append(std::make_shared<QVSflickrDictionaryObject>(pair));
    }
  auto c = std::make_shared<QVSflickrReturnObjectsContainer>();
  c->setPage(1);
  c->setPages(1);
  c->setTotal(quint64(entries.size()));
  c->setObjects(entries);
  return c;
}

QVSflickrReturnObjectsContainerPtr domainViewsForCollection(QVSflickr& flickr, const QVSflickrCollectionPtr& collection,
                                                            const QDateTime& date, QVSflickrError* error) {
  const QString id = collection ? collection->collectionID() : QString();
  // Brace order fills noStats, needsDate and missingDate. The fields left out keep their defaults,
  // so this read has no object test.
  StatsRead r{"qvsflickrdomainViewsForCollectionNoStats", true, "qvsflickrStatsNoDateSpecified"};
  r.pattern = QStringLiteral("domainViewsForCollection%1-%2.%3.%4-%5.xml");
  // With an empty ID the read still runs, with "(null)" in the file name and no collection_id sent
  // below.
  r.parts = {id.isEmpty() ? kAbsent : id, "{d}", "{m}", "{y}", flickr.snapshot().userID};
  r.method = QStringLiteral("flickr.stats.getCollectionDomains");
  r.parameters = {{QStringLiteral("per_page"), QStringLiteral("100")}};
  if (!id.isEmpty()) r.parameters.append({QStringLiteral("collection_id"), collectionParameter(id)});
  const auto answer = gateAndRead(flickr, r, date, error);
  return answer ? domainViewsByParsingResponse(*answer) : nullptr;
}

bool viewsForCollection(QVSflickr& flickr, const QVSflickrCollectionPtr& collection, const QDateTime& date,
                        QVSflickrError* error) {
  const QString id = collection ? collection->collectionID() : QString();
  StatsRead r{"qvsflickrdomainViewsForCollectionNoStats", true, "qvsflickrStatsNoDateSpecified"};
  // Captures id by reference. It is only called inside gateAndRead below, while id is still alive.
  r.objectPresent = [&] { return !id.isEmpty(); };
  r.missingObject = "qvsflickrViewsForCollectionMissingInfo";
  r.objectAfterFuture = true;
  r.pattern = QStringLiteral("viewsForCollection%1-%2.%3.%4-%5.xml");
  r.parts = {id, "{d}", "{m}", "{y}", flickr.snapshot().userID};
  r.method = QStringLiteral("flickr.stats.getCollectionStats");
  r.parameters = {{QStringLiteral("collection_id"), collectionParameter(id)}};
  const auto answer = gateAndRead(flickr, r, date, error);
  if (!answer) return false;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  // collection cannot be null here, because the object test required a non-empty id, and id is
  // non-empty only when collection is non-null. A negative or absent "views" becomes 0.
  collection->setViewCount(quint64(std::max<qint64>(0, payload ? json::integerValue(*payload, "views") : 0)));
  return true;
}

QVSflickrReturnObjectsContainerPtr domainViewsForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                       const QDateTime& date, QVSflickrError* error) {
  const QString id = photo ? photo->photoID() : QString();
  StatsRead r{"qvsflickrdomainViewsForPhotoNoStats", true, "qvsflickrStatsNoDateSpecified"};
  r.pattern = QStringLiteral("domainsForPhoto%1-%2.%3.%4-%5.xml");
  r.parts = {id.isEmpty() ? kAbsent : id, "{d}", "{m}", "{y}", flickr.snapshot().userID};
  r.method = QStringLiteral("flickr.stats.getPhotoDomains");
  // Without an ID, photo_id is left out and the request goes ahead with per_page alone.
  if (!id.isEmpty()) r.parameters.append({QStringLiteral("photo_id"), id});
  r.parameters.append({QStringLiteral("per_page"), QStringLiteral("100")});
  const auto answer = gateAndRead(flickr, r, date, error);
  return answer ? domainViewsByParsingResponse(*answer) : nullptr;
}

QVSflickrReturnObjectsContainerPtr domainViewsForPhotoset(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                                          const QDateTime& date, QVSflickrError* error) {
  const QString id = set ? set->photosetID() : QString();
  StatsRead r{"qvsflickrdomainViewsForPhotoNoStats", true, "qvsflickrStatsNoDateSpecified"};
  r.pattern = QStringLiteral("domainsForPhotoset%1-%2.%3.%4-%5.xml");
  r.parts = {id.isEmpty() ? kAbsent : id, "{d}", "{m}", "{y}", flickr.snapshot().userID};
  r.method = QStringLiteral("flickr.stats.getPhotosetDomains");
  // The error keys are shared with domainViewsForPhoto, so a non-Pro account gets the same key for
  // both.
  if (!id.isEmpty()) r.parameters.append({QStringLiteral("photoset_id"), id});
  r.parameters.append({QStringLiteral("per_page"), QStringLiteral("100")});
  const auto answer = gateAndRead(flickr, r, date, error);
  return answer ? domainViewsByParsingResponse(*answer) : nullptr;
}

std::optional<QVSflickrStatistics> statisticsForPhotoset(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set,
                                                         const QDateTime& date, QVSflickrError* error) {
  const QString id = set ? set->photosetID() : QString();
  // missingDate and missingObject share one key, so an empty ID and an invalid date report the
  // same error.
  StatsRead r{"qvsflickrdomainViewsForPhotoNoStats", true, "qvsflickrPhotosetStatsMissingInfo"};
  r.objectPresent = [&] { return !id.isEmpty(); };
  r.missingObject = "qvsflickrPhotosetStatsMissingInfo";
  r.pattern = QStringLiteral("statsForPhotoset%1-%2.%3.%4.xml");
  // Unlike the domain reads, this name carries no user ID, only the photoset and the day.
  r.parts = {id, "{d}", "{m}", "{y}"};
  r.method = QStringLiteral("flickr.stats.getPhotosetStats");
  r.parameters = {{QStringLiteral("photoset_id"), id}};
  const auto answer = gateAndRead(flickr, r, date, error);
  if (!answer) return std::nullopt;
  return valuesOf(*answer, {QStringLiteral("views"), QStringLiteral("comments")}, false);
}

std::optional<QVSflickrStatistics> statisticsForPhoto(QVSflickr& flickr, const QVSflickrPhotoPtr& photo,
                                                      const QDateTime& date, QVSflickrError* error) {
  const QString id = photo ? photo->photoID() : QString();
  StatsRead r{"qvsflickrdomainViewsForPhotoNoStats", true, "qvsflickrPhotoStatsMissingInfo"};
  r.objectPresent = [&] { return !id.isEmpty(); };
  r.missingObject = "qvsflickrPhotoStatsMissingInfo";
  r.pattern = QStringLiteral("statsForPhoto%1-%2.%3.%4.xml");
  r.parts = {id, "{d}", "{m}", "{y}"};
  r.method = QStringLiteral("flickr.stats.getPhotoStats");
  // Keys are read at the top level of the payload, with no "views" nesting.
  r.parameters = {{QStringLiteral("photo_id"), id}};
  const auto answer = gateAndRead(flickr, r, date, error);
  if (!answer) return std::nullopt;
  return valuesOf(*answer, {QStringLiteral("views"), QStringLiteral("comments"), QStringLiteral("favorites")}, false);
}

QVSflickrReturnObjectsContainerPtr domainViewsForPhotostream(QVSflickr& flickr, const QDateTime& date,
                                                             QVSflickrError* error) {
  StatsRead r{"qvsflickrdomainViewsForPhotoNoStats", true, "qvsflickrPhotostreamDomainsMissingInfo"};
  r.pattern = QStringLiteral("domainViewsForPhotostream%1-%2.%3.%4.xml");
  // The user ID comes from a fresh snapshot taken when the parts are built, before gateAndRead
  // takes its own.
  r.parts = {flickr.snapshot().userID, "{d}", "{m}", "{y}"};
  r.method = QStringLiteral("flickr.stats.getPhotostreamDomains");
  r.parameters = {{QStringLiteral("per_page"), QStringLiteral("100")}};
  const auto answer = gateAndRead(flickr, r, date, error);
  return answer ? domainViewsByParsingResponse(*answer) : nullptr;
}

std::optional<QVSflickrStatistics> statisticsForPhotostream(QVSflickr& flickr, const QDateTime& date,
                                                            QVSflickrError* error) {
  StatsRead r{"qvsflickrdomainViewsForPhotoNoStats", true, "qvsflickrPhotostreamStatsMissingInfo"};
  r.pattern = QStringLiteral("statsForPhotostream%1-%2.%3.%4.xml");
  r.parts = {flickr.snapshot().userID, "{d}", "{m}", "{y}"};
  r.method = QStringLiteral("flickr.stats.getPhotostreamStats");
  const auto answer = gateAndRead(flickr, r, date, error);
  if (!answer) return std::nullopt;
  return valuesOf(*answer, {QStringLiteral("views")}, false);
}

QVSflickrReturnObjectsContainerPtr popularPhotosForDate(QVSflickr& flickr, const QDateTime& date,
                                                        QVSflickrError* error) {
  // needsDate is false, so with an invalid date no "date" is sent and the day parts in the file
  // name become 0.0.0.
  StatsRead r{"qvsflickrPopularPhotosNoStats", false};
  r.pattern = QStringLiteral("popularPhotos%1-%2.%3.%4.xml");
  r.parts = {flickr.snapshot().userID, "{d}", "{m}", "{y}"};
  r.method = QStringLiteral("flickr.stats.getPopularPhotos");
  r.parameters = {{QStringLiteral("per_page"), QStringLiteral("100")}};
  const auto answer = gateAndRead(flickr, r, date, error);
  if (!answer) return nullptr;
  QList<QVSflickrObjectPtr> entries;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  if (payload && payload->is_object() && payload->contains("photo") && (*payload)["photo"].is_array())
    for (const auto& e : (*payload)["photo"]) {
      if (!e.is_object()) continue;  // an entry of another type is no photo
      auto photo = std::make_shared<QVSflickrPhoto>();
      photo->setPhotoID(stringValue(e, "id"));
      photo->setOwnerID(stringValue(e, "owner"));
      photo->setSecret(stringValue(e, "secret"));
      photo->setServer(stringValue(e, "server"));
      photo->setFarm(stringValue(e, "farm"));
      photo->setTitle(stringValue(e, "title"));
      photo->setIsPublic(json::boolValue(json::member(e, "ispublic")));
      photo->setIsFriend(json::boolValue(json::member(e, "isfriend")));
      photo->setIsFamily(json::boolValue(json::member(e, "isfamily")));
      // Copies only the stats keys that are present. An absent or non-object "stats" leaves an
      // empty dictionary paired with the photo.
      const QVSflickrJSON& stats = json::member(e, "stats");
      QVSflickrJSON entry = QVSflickrJSON::object();
      for (const char* key : {"views", "comments", "favorites"})
        if (stats.is_object() && stats.contains(key)) entry[key] = stats[key];
      entries.append(std::make_shared<QVSflickrDictionaryObject>(entry, photo));
    }
  // Like the domain lists, the result is one page whose total is the number of photo objects kept.
  auto c = std::make_shared<QVSflickrReturnObjectsContainer>();
  c->setPage(1);
  c->setPages(1);
  c->setTotal(quint64(entries.size()));
  c->setObjects(entries);
  return c;
}

std::optional<QVSflickrStatistics> totalViewsForDate(QVSflickr& flickr, const QDateTime& date, QVSflickrError* error) {
  // The date is optional here, as for popular photos. The day tests only run when it is valid.
  StatsRead r{"qvsflickrTotalViewsNoStats", false};
  r.pattern = QStringLiteral("totalViews%1-%2.%3.%4.xml");
  r.parts = {flickr.snapshot().userID, "{d}", "{m}", "{y}"};
  r.method = QStringLiteral("flickr.stats.getTotalViews");
  r.losAngelesMidnight = true;
  const auto answer = gateAndRead(flickr, r, date, error);
  if (!answer) return std::nullopt;
  // Each key's object is read for its nested "views" member.
  return valuesOf(*answer,
                  {QStringLiteral("total"), QStringLiteral("photos"), QStringLiteral("photostream"),
                   QStringLiteral("sets"), QStringLiteral("collections"), QStringLiteral("galleries")},
                  true);
}

}  // namespace qvsflickr
