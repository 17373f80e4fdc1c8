// The statistics' day gate, the search's criteria (their cache key and
// request parameters), and the paged lists against the local stand-in of
// the service.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "flickr/QVSflickrPhotoOperations.h"
#include "platform/strings/localized_strings.h"
#include "tests/flickr/flickr_ops_fixture.h"

using flickrtest::SignedInClient;
using nlohmann::ordered_json;
using testenv::FakeFlickrPhotoMethods;

TEST(StatisticsGate, DaysBetweenTwentyEightDaysAgoAndYesterdayPass) {
  // A fixed "now" in the afternoon, so that "earlier today" and "later
  // today" both exist.
  const QDateTime now(QDate(2026, 6, 15), QTime(15, 0));
  struct Case {
    const char* name;
    QDateTime date;
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"29 days ago", now.addDays(-29), "qvsflickrStats28DaysNoStat"},
      {"28 days and a second ago", now.addSecs(-2419201), "qvsflickrStats28DaysNoStat"},
      {"exactly 28 days ago", now.addSecs(-2419200), ""},
      {"27 days ago", now.addDays(-27), ""},
      {"yesterday", now.addDays(-1), ""},
      {"yesterday just before midnight", QDateTime(QDate(2026, 6, 14), QTime(23, 59, 59)), ""},
      {"earlier today", now.addSecs(-3600), "qvsflickrStatsNotReadyForToday"},
      {"just after midnight today", QDateTime(QDate(2026, 6, 15), QTime(0, 0, 1)), "qvsflickrStatsNotReadyForToday"},
      {"later today", now.addSecs(3600), "qvsflickrStatsDateInFuture"},
      {"tomorrow", now.addDays(1), "qvsflickrStatsDateInFuture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qvsflickr::statisticsDayProblem(c.date, now), QString::fromLatin1(c.problem));
  }
}

TEST(StatisticsGate, TheAccountAndTheArgumentsAreTestedBeforeTheDay) {
  const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
  const QDateTime old = QDateTime::currentDateTime().addDays(-40);
  auto photo = std::make_shared<QVSflickrPhoto>();
  photo->setPhotoID(QStringLiteral("77"));
  struct Case {
    const char* name;
    bool signedIn;
    bool pro;
    std::function<bool(QVSflickr&, QVSflickrError*)> run;
    QString titleKey;
  };
  const std::vector<Case> cases = {
      {"signed out", false, true,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::statisticsForPhoto(f, photo, yesterday, e).has_value(); },
       "qvsflickrNotAuthorizedErrorTitle"},
      {"no Pro account, no date", true, false,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::statisticsForPhoto(f, photo, {}, e).has_value(); },
       "qvsflickrdomainViewsForPhotoNoStatsText"},
      {"no Pro account, total views", true, false,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::totalViewsForDate(f, yesterday, e).has_value(); },
       "qvsflickrTotalViewsNoStatsText"},
      {"no photo", true, true,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::statisticsForPhoto(f, nullptr, old, e).has_value(); },
       "qvsflickrPhotoStatsMissingInfoText"},
      {"no date for the photostream's domains", true, true,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::domainViewsForPhotostream(f, {}, e) != nullptr; },
       "qvsflickrPhotostreamDomainsMissingInfoText"},
      {"too old", true, true,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::statisticsForPhoto(f, photo, old, e).has_value(); },
       "qvsflickrStats28DaysNoStatText"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedInClient client(QVSflickrPrivilegesRead, c.signedIn);
    client.user->setIsPro(c.pro);
    QVSflickrError error;
    EXPECT_FALSE(c.run(*client.flickr, &error));
    EXPECT_EQ(error.errorTitle(), platform::localizedString(c.titleKey));
    EXPECT_TRUE(client.fake.calls().isEmpty());
  }
}

TEST(StatisticsGate, ADayIsAskedOnceAndTotalViewsSendTheDaysMidnightInLosAngeles) {
  SignedInClient client(QVSflickrPrivilegesRead);
  client.fake.answer("flickr.stats.getPhotoStats",
                     FakeFlickrPhotoMethods::ok("stats", {{"views", 5}, {"comments", "1"}, {"favorites", 0}}));
  client.fake.answer("flickr.stats.getTotalViews",
                     FakeFlickrPhotoMethods::ok("stats", {{"total", {{"views", 9}}}, {"photos", {{"views", "4"}}}}));
  auto photo = std::make_shared<QVSflickrPhoto>();
  photo->setPhotoID(QStringLiteral("77"));
  const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
  QVSflickrError error;
  for (int i = 0; i < 2; ++i) {
    const auto stats = qvsflickr::statisticsForPhoto(*client.flickr, photo, yesterday, &error);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->value("views"), "5");
    EXPECT_EQ(stats->value("favorites"), "0");
  }
  EXPECT_EQ(client.sent("flickr.stats.getPhotoStats"), 1);
  const QDate day = yesterday.date();
  EXPECT_TRUE(client.hasCache(*qvsflickr::cache::cacheFileName(
      QStringLiteral("statsForPhoto%1-%2.%3.%4.xml"),
      {"77", QString::number(day.day()), QString::number(day.month()), QString::number(day.year())})));

  const auto totals = qvsflickr::totalViewsForDate(*client.flickr, yesterday, &error);
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->value("total"), "9");
  EXPECT_EQ(totals->value("photos"), "4");
  EXPECT_EQ(totals->value("sets"), "");
  const auto call = client.fake.callsOf("flickr.stats.getTotalViews");
  ASSERT_EQ(call.size(), 1);
  const qint64 midnight = QDateTime(day, QTime(0, 0), QTimeZone("America/Los_Angeles")).toSecsSinceEpoch();
  EXPECT_EQ(call.first().parameters.value("date"), QString::number(midnight));

  // Without a date, no "date" is sent and no day is tested.
  ASSERT_TRUE(qvsflickr::popularPhotosForDate(*client.flickr, {}, &error) == nullptr);
  const auto popular = client.fake.callsOf("flickr.stats.getPopularPhotos");
  ASSERT_EQ(popular.size(), 1);
  EXPECT_FALSE(popular.first().parameters.contains("date"));
}

TEST(Search, CriteriaGiveTheirCacheKeyAndRequestParameters) {
  using qvsflickr::SearchCriteria;
  auto user = std::make_shared<QVSflickrUser>();
  user->setUserID(QStringLiteral("5@N0"));
  struct Case {
    const char* name;
    std::function<void(SearchCriteria&)> set;
    bool valid;
    QMap<QString, QString> sent;  // parameters that must be sent with these values
    QStringList absent;           // parameters that must not be sent
  };
  const std::vector<Case> cases = {
      {"defaults", [](SearchCriteria&) {}, true,
       {{"tag_mode", "any"}, {"license", "0,1,2,3,4,5,6,7,8"}, {"sort", "date-posted-desc"}, {"safe_search", "1"},
        {"content_type", "7"}, {"media", "all"}},
       {"user_id", "privacy_filter", "accuracy", "has_geo", "lat", "lon", "radius", "is_commons", "in_gallery"}},
      {"licence none", [](SearchCriteria& c) { c.license = 0; }, true, {{"license", ""}}, {}},
      {"licences 1 and 4", [](SearchCriteria& c) { c.license = 4 | 32; }, true, {{"license", "1,4"}}, {}},
      {"licence 1026 refused", [](SearchCriteria& c) { c.license = 1026; }, false, {}, {}},
      {"accuracy 0 sends no place", [](SearchCriteria& c) {
         c.latitude = 10;
         c.longitude = 20;
         c.radius = 5;
         c.radiusUnit = QStringLiteral("km");
       }, true, {}, {"lat", "lon", "radius", "radius_units", "accuracy"}},
      {"a place", [](SearchCriteria& c) {
         c.accuracy = 11;
         c.latitude = 10;
         c.longitude = -20.5;
         c.radius = 5;
         c.radiusUnit = QStringLiteral("km");
       }, true, {{"accuracy", "11"}, {"lat", "10.000000"}, {"lon", "-20.500000"}, {"radius", "5"},
                 {"radius_units", "km"}}, {}},
      {"latitude -600 suppresses the point", [](SearchCriteria& c) {
         c.accuracy = 11;
         c.longitude = 3;
       }, true, {{"accuracy", "11"}}, {"lat", "lon"}},
      {"a user, all tags, sorted by relevance, videos", [user](SearchCriteria& c) {
         c.user = user;
         c.tags = QStringLiteral("sea,sun");
         c.tagMode = 1;
         c.sort = 6;
         c.media = 1;
         c.viewingPermission = 2;
         c.hasGeo = 1;
         c.onlyCommons = true;
         c.minUploadDate = QDateTime::fromSecsSinceEpoch(1500000000);
       }, true, {{"user_id", "5@N0"}, {"tags", "sea,sun"}, {"tag_mode", "all"}, {"sort", "relevance"},
                 {"media", "videos"}, {"privacy_filter", "2"}, {"has_geo", "1"}, {"is_commons", "true"},
                 {"min_upload_date", "1500000000"}}, {"max_upload_date"}},
      {"radius unit miles ok", [](SearchCriteria& c) { c.radiusUnit = QStringLiteral("ml"); }, true, {}, {}},
      {"radius unit feet refused", [](SearchCriteria& c) { c.radiusUnit = QStringLiteral("ft"); }, false, {}, {}},
      {"sort 7 refused", [](SearchCriteria& c) { c.sort = 7; }, false, {}, {}},
      {"viewing permission 7 refused", [](SearchCriteria& c) { c.viewingPermission = 7; }, false, {}, {}},
      {"empty contacts not sent", [](SearchCriteria& c) { c.contacts = QString(); }, true, {}, {"contacts"}},
  };
  QSet<QString> keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchCriteria criteria;
    c.set(criteria);
    EXPECT_EQ(criteria.isValid(), c.valid);
    if (!c.valid) continue;
    QMap<QString, QString> sent;
    for (const auto& [name, value] : criteria.parameters()) sent.insert(name, value);
    for (auto it = c.sent.begin(); it != c.sent.end(); ++it) EXPECT_EQ(sent.value(it.key(), "<absent>"), it.value()) << it.key().toStdString();
    for (const QString& name : c.absent) EXPECT_FALSE(sent.contains(name)) << name.toStdString();
    const QString key = criteria.cacheKey();
    EXPECT_EQ(key.size(), 32);
    keys.insert(key);
  }
  // Different criteria, different keys.
  EXPECT_EQ(keys.size(), qsizetype(std::count_if(cases.begin(), cases.end(), [](const Case& c) { return c.valid; })));
}

TEST(Search, KeysIgnoreCaseAndTellDatesApartToTheSecond) {
  qvsflickr::SearchCriteria a, b;
  a.text = QStringLiteral("Harbour At Dusk");
  b.text = QStringLiteral("harbour at dusk");
  EXPECT_EQ(a.cacheKey(), b.cacheKey());
  a.minTakenDate = QDateTime::fromSecsSinceEpoch(1500000000);
  b.minTakenDate = QDateTime::fromSecsSinceEpoch(1500000001);
  EXPECT_NE(a.cacheKey(), b.cacheKey());
}

TEST(PagedLists, ASearchFillsFivePagesAndAnswersTheNextFromTheCache) {
  SignedInClient client(QVSflickrPrivilegesRead, false);
  client.fake.handle("flickr.photos.search", [](const FakeFlickrPhotoMethods::Call& call) {
    ordered_json photos = ordered_json::array();
    for (int i = 0; i < 437; ++i) photos.push_back({{"id", std::to_string(1000 + i)}, {"title", "p"}});
    return FakeFlickrPhotoMethods::ok("photos", {{"page", call.parameters.value("page").toInt()},
                                                 {"pages", 1},
                                                 {"perpage", 500},
                                                 {"total", 437},
                                                 {"photo", photos}});
  });
  qvsflickr::SearchCriteria criteria;
  criteria.text = QStringLiteral("Boats");
  QVSflickrError error;
  const auto first = qvsflickr::searchForPhotos(*client.flickr, criteria, 0, &error);
  ASSERT_TRUE(first) << error.description().toStdString();
  EXPECT_EQ(first->page(), 1u);
  EXPECT_EQ(first->count(), 100u);
  const auto calls = client.fake.callsOf("flickr.photos.search");
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls.first().parameters.value("per_page"), "500");
  EXPECT_EQ(calls.first().parameters.value("page"), "1");
  criteria.text = QStringLiteral("BOATS");
  const auto fifth = qvsflickr::searchForPhotos(*client.flickr, criteria, 5, &error);
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->count(), 37u);
  EXPECT_EQ(client.sent("flickr.photos.search"), 1);
  // Signed out, the pages live in the folder of no account.
  EXPECT_TRUE(client.folder().endsWith(QStringLiteral("notAuth")));
}

TEST(PagedLists, OwnListsAndTheLocationListCheckTheirInputs) {
  struct Case {
    const char* name;
    bool signedIn;
    std::function<bool(QVSflickr&, QVSflickrError*)> run;
    QString titleKey;
  };
  const std::vector<Case> cases = {
      {"not in a set, signed out", false,
       [](QVSflickr& f, QVSflickrError* e) { return qvsflickr::ownPhotosNotInSet(f, 1, e) != nullptr; },
       "qvsflickrNotAuthorizedErrorTitle"},
      {"location, accuracy 0, before the account", false,
       [](QVSflickr& f, QVSflickrError* e) { return qvsflickr::ownPhotosAtLatitude(f, 1, 1, 0, 1, e) != nullptr; },
       "qvsflickrOwnPhotosAtLatitudeMissingInfoText"},
      {"location, latitude 91", true,
       [](QVSflickr& f, QVSflickrError* e) { return qvsflickr::ownPhotosAtLatitude(f, 91, 1, 5, 1, e) != nullptr; },
       "qvsflickrOwnPhotosAtLatitudeMissingInfoText"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedInClient client(QVSflickrPrivilegesRead, c.signedIn);
    QVSflickrError error;
    EXPECT_FALSE(c.run(*client.flickr, &error));
    EXPECT_EQ(error.errorTitle(), platform::localizedString(c.titleKey));
    EXPECT_TRUE(client.fake.calls().isEmpty());
  }
}
