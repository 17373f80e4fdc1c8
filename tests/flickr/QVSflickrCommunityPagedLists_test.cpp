// The paged photo lists: one 500-photo request fills five cached 100-photo
// pages; for each list, the request sent, the page parsed, the five files
// written under the list's names and their age honoured. Then the
// interesting photos of a day, which page and age by the day.
#include <gtest/gtest.h>

#include <functional>

#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrConvenienceCommunity.h"
#include "tests/flickr/flickr_community_fixture.h"

namespace {

using namespace communitytest;
using Params = QMap<QString, QString>;

// The other user's and the group's IDs. They appear literally both in request parameters and
// inside the cache file prefixes below.
const QString kOther = QStringLiteral("99999@N00");
const QString kGroup = QStringLiteral("34427469792@N01");

// Builds a user record that holds nothing but an ID, which is all the list operations read from it
// to choose whose list to ask for.
QVSflickrUserPtr userWithID(const QString& id) {
  auto u = std::make_shared<QVSflickrUser>();
  u->setUserID(id);
  return u;
}

// Describes one paged list under test: whether the client is signed in, the request it must send,
// where its pages are cached and how long they stay fresh.
struct PagedCase {
  const char* name;
  bool signedIn;
  QString method;
  Params parameters;  // without extras, per_page and page
  QString prefix;     // page files are prefix + page + ".xml"
  // Age limit for the list's page files. The test reads once 60 under it, expecting the file to
  // answer, and once 60 over it, expecting a new request.
  qint64 maximumAge;
  // Calls the operation under test with a list page number and an error out-parameter. It gives
  // null on failure.
  std::function<QVSflickrReturnObjectsContainerPtr(QVSflickr&, quint64 page, QVSflickrError*)> read;
};
// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const PagedCase& c, std::ostream* os) { *os << c.name; }


std::vector<PagedCase> cases() {
  // Key of the photostream query with content type 7, privacy 6, safe search 3 and no date limits.
  // The key test further down checks that it equals the own-photos default key.
  const QString ownKey = qvsflickr::photostreamQueryKey(7, 6, 3, {}, {}, {}, {});
  const QDateTime from = QDateTime::fromSecsSinceEpoch(1500000000);
  // The two instants are sent verbatim as upload bounds 1500000000 and 1600000000, and as local
  // yyyy-MM-dd strings for the taken bounds, so the expected taken dates follow the machine's time
  // zone.
  const QDateTime to = QDateTime::fromSecsSinceEpoch(1600000000);
  // The argument order here is content type, privacy, safe search, then the dates. photosByUser
  // below takes safe search after the four dates instead.
  const QString filteredKey = qvsflickr::photostreamQueryKey(1, 5, 2, from, to, from, to);
  return {
      {"OwnFavorites", true, "flickr.favorites.getList", {{"user_id", kUserID}}, "favorites24680@N00-", 2678400,
       [](QVSflickr& f, quint64 p, QVSflickrError* e) { return qvsflickr::favoritesOfUser(f, nullptr, p, e); }},
      {"PublicFavoritesSignedOut", false, "flickr.favorites.getPublicList", {{"user_id", kOther}},
       "favorites99999@N00-", 2678400,
       [](QVSflickr& f, quint64 p, QVSflickrError* e) { return qvsflickr::favoritesOfUser(f, userWithID(kOther), p, e); }},
      {"GroupPool", true, "flickr.groups.pools.getPhotos", {{"group_id", kGroup}}, "photosOfGroup34427469792@N01-", 86400,
       [](QVSflickr& f, quint64 p, QVSflickrError* e) {
         // The pool read is given a group carrying only its ID, which becomes group_id and part of
         // the prefix.
         auto g = std::make_shared<QVSflickrGroup>();
         g->setGroupID(kGroup);
         return qvsflickr::photosOfGroup(f, g, p, e);
       }},
      {"OwnPhotostream", true, "flickr.people.getPhotos",
       {{"user_id", kUserID}, {"safe_search", "3"}, {"content_type", "7"}, {"privacy_filter", "6"},
        {"min_upload_date", "0"}, {"max_upload_date", "7289650799"}, {"min_taken_date", "1000-01-01"},
        {"max_taken_date", "4000-12-31"}},
       "photosByUser24680@N00-" + ownKey + "-", 1209600,
       [](QVSflickr& f, quint64 p, QVSflickrError* e) {
         // A null user stands for the signed-in user, which is why user_id is kUserID. The empty
         // dates become the wide default bounds seen in the parameters.
         return qvsflickr::photosByUser(f, nullptr, 7, 6, {}, {}, {}, {}, 3, p, e);
       }},
      {"OthersFilteredPhotostream", true, "flickr.people.getPhotos",
       {{"user_id", kOther}, {"safe_search", "2"}, {"content_type", "1"}, {"privacy_filter", "5"},
        {"min_upload_date", "1500000000"}, {"max_upload_date", "1600000000"},
        {"min_taken_date", from.toLocalTime().toString("yyyy-MM-dd")},
        {"max_taken_date", to.toLocalTime().toString("yyyy-MM-dd")}},
       "photosByUser99999@N00-" + filteredKey + "-", 86400,
       [from, to](QVSflickr& f, quint64 p, QVSflickrError* e) {
         return qvsflickr::photosByUser(f, userWithID(kOther), 1, 5, from, to, from, to, 2, p, e);
       }},
      {"PhotosOfUserByOwner", true, "flickr.people.getPhotosOf", {{"user_id", kOther}, {"owner_id", kUserID}},
       "photosOfUser99999@N0024680@N00-", 172800,
       [](QVSflickr& f, quint64 p, QVSflickrError* e) {
         // Both IDs go into the request, and they are concatenated, user first, into the prefix.
         return qvsflickr::photosOfUser(f, userWithID(kOther), userWithID(kUserID), p, e);
       }},
      {"PhotosOfUserWithoutOwner", true, "flickr.people.getPhotosOf", {{"user_id", kUserID}},
       "photosOfUser24680@N00(null)-", 172800,
       [](QVSflickr& f, quint64 p, QVSflickrError* e) { return qvsflickr::photosOfUser(f, nullptr, nullptr, p, e); }},
  };
}

// A parameterised fixture with no state of its own; each test builds its own Client.
class CommunityPagedList : public ::testing::TestWithParam<PagedCase> {};

TEST_P(CommunityPagedList, OneRequestFillsFivePagesThatAgeByTheList) {
  const PagedCase& c = GetParam();
  Client client(QVSflickrPrivilegesDelete, c.signedIn);
  // Request page 2 holds photos 500..936 of 937.
  client.fake.answer(c.method, photoPage("photos", 2, 437, 937));
  QVSflickrError error;
  // Pages hold 100 photos but requests fetch 500, so page 7 falls in request page (7 - 1) / 5 + 1
  // = 2, which covers list pages 6 to 10.
  const auto page = c.read(*client.flickr, 7, &error);
  ASSERT_TRUE(page) << error.description().toStdString();
  EXPECT_EQ(page->page(), 7u);
  // 937 photos at 100 a page make ceil(9.37) = 10 pages.
  EXPECT_EQ(page->pages(), 10u);
  const QStringList ids = idsOf(page);
  ASSERT_EQ(ids.size(), 100);
  // Page 7 starts at photo (7 - 1) * 100 = 600 of the whole list, so its ids run from p600 to
  // p699.
  EXPECT_EQ(ids.front(), "p600");
  EXPECT_EQ(ids.back(), "p699");

  const auto calls = client.fake.calls();
  ASSERT_EQ(calls.size(), 1);
  // The operation adds the photo extras and the 500-photo request page to the list's own
  // parameters.
  Params expected = c.parameters;
  expected.insert("extras", QVSflickr::photoListExtras());
  expected.insert("per_page", "500");
  expected.insert("page", "2");
  EXPECT_EQ(calls[0].method, c.method);
  EXPECT_EQ(calls[0].parameters, expected);
  EXPECT_TRUE(calls[0].signatureValid);
  EXPECT_EQ(calls[0].hasToken, c.signedIn);
  // One answer fills every page of its pack, each as a separate file.
  for (int p = 6; p <= 10; ++p) EXPECT_TRUE(client.hasCache(c.prefix + QString::number(p) + ".xml")) << p;
  // The last page holds the remainder, 937 - 900 = 37 photos.
  EXPECT_EQ(idsInAnswer(client.cached(c.prefix + "10.xml")).size(), 37);
  // Page 11 would belong to the next request, so nothing is written for it.
  EXPECT_FALSE(client.hasCache(c.prefix + "11.xml"));

  // Another page of the five-pack comes from its file while it is young enough.
  client.fake.clearCalls();
  // Sixty under the limit, the page comes from its file and nothing is sent.
  client.age(c.prefix + "10.xml", c.maximumAge - 60);
  EXPECT_EQ(idsOf(c.read(*client.flickr, 10, &error)).size(), 37);
  EXPECT_TRUE(client.fake.calls().isEmpty());
  // Sixty over the limit, the same page is asked for again, with only the list's method.
  client.age(c.prefix + "10.xml", c.maximumAge + 60);
  EXPECT_EQ(idsOf(c.read(*client.flickr, 10, &error)).size(), 37);
  EXPECT_EQ(client.methodsSent(), QStringList{c.method});
}

TEST_P(CommunityPagedList, PageZeroIsPageOne) {
  const PagedCase& c = GetParam();
  Client client(QVSflickrPrivilegesDelete, c.signedIn);
  client.fake.answer(c.method, photoPage("photos", 1, 120, 120));
  QVSflickrError error;
  // Page 0 is read as page 1: the request asks for page 1 and the result reports page 1.
  const auto page = c.read(*client.flickr, 0, &error);
  ASSERT_TRUE(page) << error.description().toStdString();
  EXPECT_EQ(page->page(), 1u);
  EXPECT_EQ(idsOf(page).size(), 100);
  EXPECT_EQ(client.fake.calls().value(0).parameters.value("page"), "1");
  EXPECT_TRUE(client.hasCache(c.prefix + "1.xml"));
  // 120 photos leave a second page of 20, cached from the same request.
  EXPECT_TRUE(client.hasCache(c.prefix + "2.xml"));
}

TEST_P(CommunityPagedList, FailedAnswerCachesNothing) {
  const PagedCase& c = GetParam();
  Client client(QVSflickrPrivilegesDelete, c.signedIn);
  // The fake answers the list's method with a service failure, code 1.
  client.fake.answer(c.method, Fake::fail(1, QStringLiteral("User not found")));
  QVSflickrError error;
  // A failed read returns null, sets the error and leaves no page file.
  EXPECT_FALSE(c.read(*client.flickr, 1, &error));
  EXPECT_TRUE(error.isSet());
  EXPECT_FALSE(client.hasCache(c.prefix + "1.xml"));
}

// Each instance is named after its case, so a failure shows which list broke.
INSTANTIATE_TEST_SUITE_P(Community, CommunityPagedList, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommunityPhotostreamKey, DefaultQueryIsTheOwnPhotosFamilyKey) {
  EXPECT_EQ(qvsflickr::photostreamQueryKey(7, 6, 3, {}, {}, {}, {}), qvsflickr::cache::defaultOwnPhotosQueryKey());
  // The key is the MD5 of the three filters joined by dashes, with the default taken-date bounds
  // and then the upload-date bounds appended.
  EXPECT_EQ(qvsflickr::photostreamQueryKey(1, 2, 3, {}, {}, {}, {}),
            QVSflickr::_md5OfString("1-2-3-1000-01-01-4000-12-31-0-7289650799"));
}

// Each operation that has no target to list fails with its own missing-info key before any request
// is made.
TEST(CommunityPagedListArguments, NobodyToListReportsTheListsErrorAndSendsNothing) {
  Client client(QVSflickrPrivilegesDelete, false);
  QVSflickrError error;
  // Signed out and given a user with no ID, the favorites read has nobody to fall back to.
  EXPECT_FALSE(qvsflickr::favoritesOfUser(*client.flickr, std::make_shared<QVSflickrUser>(), 1, &error));
  EXPECT_EQ(error, QVSflickrError::missingInfo("qvsflickrFavoritesOfUserMissingInfo"));
  EXPECT_FALSE(qvsflickr::photosOfGroup(*client.flickr, nullptr, 1, &error));
  EXPECT_EQ(error, QVSflickrError::missingInfo("qvsflickrPhotosOfGroupMissingInfo"));
  // Signed in, a null user and owner mean the signed-in user (see PhotosOfUserWithoutOwner);
  // signed out, the read fails.
  EXPECT_FALSE(qvsflickr::photosOfUser(*client.flickr, nullptr, nullptr, 1, &error));
  EXPECT_EQ(error, QVSflickrError::missingInfo("qvsflickrPhotosOfUserMissingInfo"));
  EXPECT_TRUE(client.fake.calls().isEmpty());
}

// --- Interesting photos ---------------------------------------------------------------

QString interestingFile(const QDate& day, int page) {
  // Day and month are formatted from ints, so they are not zero-padded. The page comes last,
  // before the extension.
  return QStringLiteral("interesting%1.%2.%3-%4.xml").arg(day.day()).arg(day.month()).arg(day.year()).arg(page);
}

struct InterestingCase {
  const char* name;
  int daysBack;       // the day asked, counted back from today
  quint64 page;       // asked
  quint64 pageGiven;  // what comes back
  // Age limit of the day's file, bracketed by 60 on each side as for the paged lists.
  qint64 maximumAge;
};
void PrintTo(const InterestingCase& c, std::ostream* os) { *os << c.name; }


class CommunityInteresting : public ::testing::TestWithParam<InterestingCase> {};

TEST_P(CommunityInteresting, PagesWithinTheFirstFiveAndAgesByTheDay) {
  const InterestingCase& c = GetParam();
  Client client;
  // An answer of 500 photos in total gives the day only five 100-photo pages.
  client.fake.answer("flickr.interestingness.getList", photoPage("photos", 1, 500, 500));
  const QDate day = QDate::currentDate().addDays(-c.daysBack);
  // One second past midnight keeps the asked time inside the chosen day.
  const QDateTime when(day, QTime(0, 0, 1));
  QVSflickrError error;
  const auto page = qvsflickr::interestingPhotosAtPage(*client.flickr, c.page, when, &error);
  ASSERT_TRUE(page) << error.description().toStdString();
  // Pages are clamped into 1..5: page 9 comes back as 5 and page 0 as 1.
  EXPECT_EQ(page->page(), c.pageGiven);
  const auto calls = client.fake.calls();
  ASSERT_EQ(calls.size(), 1);
  // For both asked pages, the request is for request page 1 of 500 on the given day.
  EXPECT_EQ(calls[0].parameters, (Params{{"extras", QVSflickr::photoListExtras()}, {"per_page", "500"}, {"page", "1"},
                                         {"date", day.toString("yyyy-MM-dd")}}));
  // The cache file is named by the page actually given, not the one asked.
  const QString file = interestingFile(day, int(c.pageGiven));
  ASSERT_TRUE(client.hasCache(file));
  client.fake.clearCalls();
  // Today's list uses the shorter limit, 64800, against 2678400 for an earlier day, as the two
  // cases set.
  client.age(file, c.maximumAge - 60);
  EXPECT_TRUE(qvsflickr::interestingPhotosAtPage(*client.flickr, c.page, when, &error));
  EXPECT_TRUE(client.fake.calls().isEmpty());
  client.age(file, c.maximumAge + 60);
  EXPECT_TRUE(qvsflickr::interestingPhotosAtPage(*client.flickr, c.page, when, &error));
  EXPECT_EQ(client.fake.calls().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Community, CommunityInteresting,
                         ::testing::Values(InterestingCase{"TodayPageNineIsFive", 0, 9, 5, 64800},
                                           InterestingCase{"EarlierDayPageZeroIsOne", 3, 0, 1, 2678400}),
                         [](const auto& info) { return std::string(info.param.name); });

// A future day fails with a missing-info error before any request is sent.
TEST(CommunityInterestingPhotos, TomorrowIsRefusedWithoutARequest) {
  Client client;
  QVSflickrError error;
  EXPECT_FALSE(qvsflickr::interestingPhotosAtPage(*client.flickr, 1, QDateTime::currentDateTime().addDays(1), &error));
  EXPECT_EQ(error, QVSflickrError::missingInfo("qvsflickrInterestingPhotosFutureDateNotPossible"));
  EXPECT_TRUE(client.fake.calls().isEmpty());
}

}  // namespace

namespace {

using namespace communitytest;

// --- Preload ----------------------------------------------------------------------------

struct PreloadCase {
  const char* name;
  quint64 page;
  int total;           // photos in the list
  bool fetchesNext;    // the next five-pack is asked for in the background
};
void PrintTo(const PreloadCase& c, std::ostream* os) { *os << c.name; }

class CommunityPreload : public ::testing::TestWithParam<PreloadCase> {};

TEST_P(CommunityPreload, SecondPageOfAFivePackFetchesTheNextWhenTheListReachesIt) {
  const PreloadCase& c = GetParam();
  Client client;
  // Preloading is on with no delay, so the background fetch starts at once and
  // waitForBackgroundWork can collect it.
  client.flickr->setShouldPreload(true);
  client.flickr->setPreloadDelayMs(0);
  client.fake.handle("flickr.favorites.getList", [&c](const Fake::Call& call) {
    const int requestPage = call.parameters.value("page").toInt();
    // Each request page gets up to 500 of the remaining photos. With 1200 in total, pages 1 and 2
    // get 500 each and page 3 gets 200; with 500 in total, page 2 gets 0.
    const int count = std::clamp(c.total - (requestPage - 1) * 500, 0, 500);
    return photoPage("photos", requestPage, count, c.total);
  });
  // A null user reads the signed-in user's favorites. No error out-parameter is passed.
  ASSERT_TRUE(qvsflickr::favoritesOfUser(*client.flickr, nullptr, c.page, nullptr));
  // Waiting makes the preload's request, if there is one, show up in the recorded calls.
  client.flickr->waitForBackgroundWork();
  QStringList pages;
  for (const auto& call : client.fake.calls()) pages.append(call.parameters.value("page"));
  // Of the three cases, only page 2 of the 1200-photo list, which has 12 pages, also fetches
  // request page 2. Page 3 of that list, and page 2 of a 5-page list, send just request page 1.
  EXPECT_EQ(pages, c.fetchesNext ? (QStringList{"1", "2"}) : QStringList{"1"});
  // The next pack's first page, list page 6, is cached only when the preload ran.
  EXPECT_EQ(client.hasCache("favorites24680@N00-6.xml"), c.fetchesNext);
}

INSTANTIATE_TEST_SUITE_P(Community, CommunityPreload,
                         ::testing::Values(PreloadCase{"PageTwoOfTwelve", 2, 1200, true},
                                           PreloadCase{"PageThreeOfTwelve", 3, 1200, false},
                                           PreloadCase{"PageTwoOfFive", 2, 500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Convenience forms ----------------------------------------------------------------------

TEST(CommunityConveniencePhotostream, AsksForViewingPermissionSixWithoutDateLimits) {
  Client client;
  client.fake.answer("flickr.people.getPhotos", photoPage("photos", 1, 3, 3));
  QVSflickrError error;
  // The convenience form fixes privacy filter 6 and sends the default date bounds checked below.
  const auto page = qvsflickr::convenience::photosAtPage(client.user, 1, 1, 2, &error, *client.flickr);
  ASSERT_TRUE(page);
  EXPECT_EQ(idsOf(page), (QStringList{"p0", "p1", "p2"}));
  const auto parameters = client.fake.calls().value(0).parameters;
  EXPECT_EQ(parameters.value("privacy_filter"), "6");
  EXPECT_EQ(parameters.value("content_type"), "1");
  EXPECT_EQ(parameters.value("safe_search"), "2");
  EXPECT_EQ(parameters.value("min_upload_date"), "0");
  EXPECT_EQ(parameters.value("max_upload_date"), "7289650799");
  EXPECT_EQ(parameters.value("min_taken_date"), "1000-01-01");
  EXPECT_EQ(parameters.value("max_taken_date"), "4000-12-31");
  // The same list through the operation is the cached one.
  EXPECT_EQ(idsOf(qvsflickr::photosByUser(*client.flickr, nullptr, 1, 6, {}, {}, {}, {}, 2, 1, &error)), idsOf(page));
  EXPECT_EQ(client.fake.calls().size(), 1);
}

TEST(CommunityConvenienceErrors, ComeBackAsTheOperationGivesThem) {
  // The client is signed out, so the gallery edit is refused as not authorized.
  Client client(QVSflickrPrivilegesDelete, false);
  QVSflickrError viaRecord, viaOperation;
  auto gallery = std::make_shared<QVSflickrGallery>();
  EXPECT_FALSE(qvsflickr::convenience::setPhotoOrder(gallery, {}, nullptr, &viaRecord, *client.flickr));
  EXPECT_FALSE(qvsflickr::editGalleryBySettingPhotosInOrder(*client.flickr, gallery, {}, nullptr, &viaOperation));
  EXPECT_EQ(viaRecord, QVSflickrError::notAuthorizedError());
  // The convenience wrapper passes the operation's error through unchanged.
  EXPECT_EQ(viaRecord, viaOperation);
  // Listing members through the convenience form is refused as not authorized too while signed
  // out.
  EXPECT_FALSE(qvsflickr::convenience::membersOfType(std::make_shared<QVSflickrGroup>(), 2, 1, &viaRecord, *client.flickr));
  EXPECT_EQ(viaRecord, QVSflickrError::notAuthorizedError());
}

}  // namespace
