// The answer cache: ages, names, page arithmetic, the five-pack split and
// the upkeep of cached pages after edits. Real files in a temporary folder,
// aged with QFile::setFileTime.
#include "flickr/QVSflickrCache.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrRecords.h"

namespace {

namespace cache = qvsflickr::cache;
using qvsflickr::json::stringValue;

// Backdates a file's modification time by the given seconds. The file is opened first because
// QFile::setFileTime acts on an open file. A failed ASSERT here only returns from this helper, so
// the calling test carries on.
void age(const QString& path, qint64 seconds) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

// The smallest photo entry the upkeep code needs: an ID and a fixed title "t".
QVSflickrJSON photo(const QString& id) { return QVSflickrJSON{{"id", id.toStdString()}, {"title", "t"}}; }

// A 100-per-page answer of `count` photos with IDs prefix1, prefix2, ...
QVSflickrJSON page(quint64 number, quint64 pages, quint64 total, int count, const QString& prefix) {
  // IDs count from 1, so page(1, 3, 300, 100, "a") holds a1 … a100. The tests below rely on that
  // when they name the photos that move between pages.
  QVSflickrJSON photos = QVSflickrJSON::array();
  for (int i = 1; i <= count; ++i) photos.push_back(photo(prefix + QString::number(i)));
  // The page figures are written as strings, and both "perpage" and "per_page" are set; the tests
  // read them back through stringValue.
  QVSflickrJSON payload{{"page", QString::number(number).toStdString()},
                        {"pages", QString::number(pages).toStdString()},
                        {"perpage", "100"},
                        {"per_page", "100"},
                        {"total", QString::number(total).toStdString()},
                        {"photo", photos}};
  // Wrapped under "photos" beside "stat": "ok", which is the shape idsOf and the cache upkeep
  // read.
  return QVSflickrJSON{{"photos", payload}, {"stat", "ok"}};
}

// Collects the "photo" IDs of the answer's content beside "stat", in page order.
QStringList idsOf(const QVSflickrJSON& answer) {
  QStringList ids;
  for (const auto& p : (*qvsflickr::json::nonStatContent(answer))["photo"]) ids << stringValue(p, "id");
  return ids;
}

// Gives each test a session whose cache folder is "u1" under a fresh temporary root, with write
// privileges and user u1. The root is removed with the fixture, so no test sees another's files.
class CacheUpkeep : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.cachesRoot = root_.path();
    // Tests that touch files directly build their paths as root + "/u1/" + name, so they depend on
    // this folder layout.
    session_.cacheFolder = root_.path() + QStringLiteral("/u1");
    session_.authToken = QVSflickrToken{QStringLiteral("k"), QStringLiteral("s")};
    session_.authorizedUser = std::make_shared<QVSflickrUser>();
    session_.authorizedUser->setUserID(QStringLiteral("u1"));
    // The user ID ends up in some cache names, such as the gallery's added-list file "…-u1.xml".
    session_.userID = QStringLiteral("u1");
    session_.privileges = QVSflickrPrivilegesWrite;
  }
  void put(const cache::Family& family, quint64 number, const QVSflickrJSON& answer) {
    // The page's file name comes from pageFileName for the family and page number. The optional is
    // dereferenced, so the family must give a valid name.
    ASSERT_TRUE(cache::write(session_.cacheFolder, *cache::pageFileName(session_, family, number), answer));
  }
  std::optional<QVSflickrJSON> get(const cache::Family& family, quint64 number) {
    // readAnyAge ignores the file's age, so a nullopt here means the page file is absent or
    // unreadable, never that it is too old.
    return cache::readAnyAge(session_.cacheFolder, *cache::pageFileName(session_, family, number));
  }
  QTemporaryDir root_;
  QVSflickrSession session_;
};

// --- Names and ages -------------------------------------------------------------

TEST(CacheFileName, PassesEveryPartThroughTheSafeNameAndRefusesTheRest) {
  // %1 and %2 are replaced in turn by the listed parts.
  EXPECT_EQ(cache::cacheFileName("photosOfPhotoset%1--%2.xml", {"72157", "3"}), "photosOfPhotoset72157--3.xml");
  // '@' in a part is percent-encoded to "%40".
  EXPECT_EQ(cache::cacheFileName("userInfo%1.xml", {"12345678@N00"}), "userInfo12345678%40N00.xml");
  // A part that would leave the folder, "..", or an empty part refuses the whole name rather than
  // dropping that part.
  EXPECT_EQ(cache::cacheFileName("userInfo%1.xml", {"../../x"}), std::nullopt);
  EXPECT_EQ(cache::cacheFileName("userInfo%1.xml", {".."}), std::nullopt);
  EXPECT_EQ(cache::cacheFileName("userInfo%1.xml", {""}), std::nullopt);
  // "%10" is read as the tenth part, not as "%1" followed by "0". Parts 3 to 9 have no placeholder
  // and are ignored, which gives "a1b2cX.xml".
  EXPECT_EQ(cache::cacheFileName("a%1b%2c%10.xml", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "X"}),
            "a1b2cX.xml");
}

// The age limit is inclusive. A file 600 s old passes a 600 s limit. At 601 s the read misses and
// also removes the file.
TEST(CacheRead, AFileAsOldAsTheMaximumAgeIsUsedOneSecondOlderIsDeleted) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/answer.xml";
  ASSERT_TRUE(cache::write(dir.path(), "answer.xml", QVSflickrJSON{{"stat", "ok"}}));
  age(path, 600);
  EXPECT_TRUE(cache::read(dir.path(), "answer.xml", 600).has_value());
  EXPECT_TRUE(QFile::exists(path));
  age(path, 601);
  EXPECT_FALSE(cache::read(dir.path(), "answer.xml", 600).has_value());
  EXPECT_FALSE(QFile::exists(path));
}

TEST(CacheRead, AnUnreadableFileIsAMiss) {
  QTemporaryDir dir;
  QFile file(dir.path() + "/broken.xml");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Truncated JSON, so parsing fails.
  file.write("{\"stat\": \"ok\", \"photos\": [");
  file.close();
  // A maximum age of 1e9 s rules out age as the reason for the miss. The second read shows a name
  // that climbs out of the folder also misses.
  EXPECT_FALSE(cache::read(dir.path(), "broken.xml", 1e9).has_value());
  EXPECT_FALSE(cache::read(dir.path(), "../broken.xml", 1e9).has_value());
}

TEST(CacheWrite, ReplacesTheFileWholeAndRestartsItsAge) {
  QTemporaryDir dir;
  // The write creates the missing "deep/er" folders.
  ASSERT_TRUE(cache::write(dir.path() + "/deep/er", "a.xml", QVSflickrJSON{{"n", 1}}));
  age(dir.path() + "/deep/er/a.xml", 5000);
  ASSERT_TRUE(cache::write(dir.path() + "/deep/er", "a.xml", QVSflickrJSON{{"n", 2}}));
  // The file was backdated 5000 s. Reading it with a 10 s limit works only because the second
  // write gave it a new modification time.
  const auto back = cache::read(dir.path() + "/deep/er", "a.xml", 10);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)["n"], 2);
  // The listing includes hidden files, so it also checks that the write leaves no side file
  // behind.
  EXPECT_EQ(QDir(dir.path() + "/deep/er").entryList(QDir::Files | QDir::Hidden), QStringList{"a.xml"});
}

TEST(CachesDirectory, EmptyingLeavesAnEmptyRoot) {
  QTemporaryDir dir;
  const QString root = dir.path() + "/Caches";
  ASSERT_TRUE(cache::write(root + "/notAuth", "a.xml", QVSflickrJSON::object()));
  ASSERT_TRUE(cache::write(root + "/Images/Photos", "1.jpg", QVSflickrJSON::object()));
  // Removes both the plain file and the nested "Images/Photos" folder, but keeps the root folder
  // itself.
  cache::emptyCachesDirectory(root);
  EXPECT_TRUE(QDir(root).exists());
  EXPECT_TRUE(QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// --- Page arithmetic and the split -------------------------------------------

TEST(PageArithmetic, RequestPagesAndPageCounts) {
  // Each request page carries five 100-photo cache pages. So cache pages 1–5 come from request
  // page 1, 6–10 from page 2, and 11 from page 3. Page 0 maps to 0.
  const struct {
    quint64 page, real;
  } real[] = {{0, 0}, {1, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}};
  for (const auto& c : real) EXPECT_EQ(cache::realPageNumberForPage(c.page), c.real) << c.page;
  const struct {
    quint64 total, pages;
  } pages[] = {{0, 1}, {1, 1}, {100, 1}, {101, 2}, {1250, 13}};
  for (const auto& c : pages) EXPECT_EQ(cache::amountOfPagesForTotalItemsWith100PerPage(c.total), c.pages) << c.total;
  // Page 8 belongs to the pack 6…10, and page 5 to the pack 1…5.
  EXPECT_EQ(cache::firstPageOfFivePack(8), 6u);
  EXPECT_EQ(cache::firstPageOfFivePack(5), 1u);
}

// Request page 2 at 500 per page holds photos 501–937 of 937, which are 437 photos. They become
// cache pages 6–10, four of 100 and one of 37. Each reports "pages" as ceil(937 / 100) = 10.
TEST(SplitUpResponse, RequestPage2Of437PhotosGivesPages6To10) {
  QVSflickrJSON photos = QVSflickrJSON::array();
  for (int i = 0; i < 437; ++i) photos.push_back(photo(QString::number(i)));
  const QVSflickrJSON answer{
      {"photoset", {{"id", "7"}, {"page", 2}, {"pages", 2}, {"perpage", 500}, {"total", "937"}, {"photo", photos}}},
      {"stat", "ok"}};
  const auto split = cache::splitUpResponse(answer);
  ASSERT_EQ(split.size(), 5u);
  const int sizes[] = {100, 100, 100, 100, 37};
  for (size_t i = 0; i < split.size(); ++i) {
    EXPECT_EQ(split[i].first, 6 + i);
    // Each split page is stored under "photos", even though the input used "photoset". Its other
    // members, such as "id", are copied over.
    const QVSflickrJSON& payload = split[i].second["photos"];
    EXPECT_EQ(payload["photo"].size(), size_t(sizes[i]));
    EXPECT_EQ(stringValue(payload, "page"), QString::number(6 + i));
    EXPECT_EQ(stringValue(payload, "pages"), "10");
    EXPECT_EQ(stringValue(payload, "perpage"), "100");
    EXPECT_EQ(stringValue(payload, "per_page"), "100");
    EXPECT_EQ(stringValue(payload, "id"), "7");
    EXPECT_EQ(split[i].second["stat"], "ok");
  }
  EXPECT_EQ(stringValue(split[0].second["photos"]["photo"][0], "id"), "0");
  EXPECT_EQ(stringValue(split[4].second["photos"]["photo"][36], "id"), "436");
  // The answer handed in is left as it was.
  EXPECT_EQ(answer["photoset"]["photo"].size(), 437u);
}

TEST(SplitUpResponse, NoPhotosNoPages) {
  // An empty photo array, or an answer with nothing beside "stat", gives no pages at all.
  EXPECT_TRUE(cache::splitUpResponse(QVSflickrJSON{{"photos", {{"page", 1}, {"photo", QVSflickrJSON::array()}}},
                                                   {"stat", "ok"}})
                  .empty());
  EXPECT_TRUE(cache::splitUpResponse(QVSflickrJSON{{"stat", "ok"}}).empty());
}

// --- Upkeep -----------------------------------------------------------------------

TEST_F(CacheUpkeep, AddingThreePhotosToAFullPage1Of3RipplesToANewPage4) {
  // The four members of Family are the kind and three strings. In these tests they carry, in turn,
  // a group ID, a set ID and a gallery ID.
  const cache::Family favorites{cache::Kind::Favorites, {}, {}, {}};
  put(favorites, 1, page(1, 3, 300, 100, "a"));
  put(favorites, 2, page(2, 3, 300, 100, "b"));
  put(favorites, 3, page(3, 3, 300, 100, "c"));
  // Three photos go on top of a full page 1 of 3. Each page then passes its last three photos to
  // the next: a98–a100 go to page 2, b98–b100 to page 3, and c98–c100 to a new page 4. The new
  // total is 300 + 3 = 303, and pages is ceil(303 / 100) = 4.
  cache::addPhotos(session_, favorites, {photo("n1"), photo("n2"), photo("n3")}, 1, 3, 3);

  const QStringList p1 = idsOf(*get(favorites, 1));
  const QStringList p2 = idsOf(*get(favorites, 2));
  const QStringList p3 = idsOf(*get(favorites, 3));
  const QStringList p4 = idsOf(*get(favorites, 4));
  EXPECT_EQ(p1.mid(0, 4), (QStringList{"n1", "n2", "n3", "a1"}));
  EXPECT_EQ(p1.size(), 100);
  EXPECT_EQ(p1.last(), "a97");
  EXPECT_EQ(p2.mid(0, 4), (QStringList{"a98", "a99", "a100", "b1"}));
  EXPECT_EQ(p3.mid(0, 3), (QStringList{"b98", "b99", "b100"}));
  EXPECT_EQ(p4, (QStringList{"c98", "c99", "c100"}));
  EXPECT_EQ(stringValue((*get(favorites, 1))["photos"], "total"), "303");
  EXPECT_EQ(stringValue((*get(favorites, 1))["photos"], "pages"), "4");
  EXPECT_EQ(stringValue((*get(favorites, 4))["photos"], "total"), "303");
}

TEST_F(CacheUpkeep, AddingToAMissingPageDeletesItsFivePackOnward) {
  const cache::Family pool{cache::Kind::GroupPool, "g1", {}, {}};
  // Pages 4 and 5 are left out on purpose, so the cached pages 1, 2, 3, 6, 7 and 8 have a gap.
  for (quint64 n : {1, 2, 3, 6, 7, 8}) put(pool, n, page(n, 8, 800, 100, QString("p%1-").arg(n)));
  // Page 9 lies past the known 8 pages, so only a new page 9 is written.
  cache::addPhotos(session_, pool, {photo("n1")}, 9, 8, 1);  // beyond: a new page 9 only
  EXPECT_TRUE(get(pool, 9).has_value());
  // Removes page 7 so that the next add targets a page that is not cached.
  QFile::remove(root_.path() + "/u1/" + *cache::pageFileName(session_, pool, 7));
  // Page 7 is missing, so the family is deleted from the first page of its five-pack (6) onward:
  // pages 6, 8 and 9. Pages 1–3 stay.
  cache::addPhotos(session_, pool, {photo("n2")}, 7, 9, 1);
  for (quint64 n : {1, 2, 3}) EXPECT_TRUE(get(pool, n).has_value()) << n;
  for (quint64 n : {6, 8, 9}) EXPECT_FALSE(get(pool, n).has_value()) << n;
}

TEST_F(CacheUpkeep, RemovingTwoFromPage2PullsLaterPhotosUpAndDropsTheShortLastPage) {
  const cache::Family set{cache::Kind::PhotosetPhotos, {}, "72157", {}};
  put(set, 1, page(1, 4, 350, 100, "a"));
  put(set, 2, page(2, 4, 350, 100, "b"));
  put(set, 3, page(3, 4, 350, 100, "c"));
  // A last page of 50 makes the total 350 over 4 pages.
  put(set, 4, page(4, 4, 350, 50, "d"));
  // Removing two photos from page 2 pulls c1 and c2 up into page 2 and d1 and d2 into page 3. Page
  // 4 would then hold 48 photos and is deleted rather than kept short. The total becomes 348,
  // which still rounds up to 4 pages.
  cache::removeItems(session_, set, {"b7", "b50"}, 2);

  const QStringList p2 = idsOf(*get(set, 2));
  EXPECT_EQ(p2.size(), 100);
  EXPECT_FALSE(p2.contains("b7"));
  EXPECT_FALSE(p2.contains("b50"));
  EXPECT_EQ(p2.mid(98), (QStringList{"c1", "c2"}));
  const QStringList p3 = idsOf(*get(set, 3));
  EXPECT_EQ(p3.first(), "c3");
  EXPECT_EQ(p3.mid(98), (QStringList{"d1", "d2"}));
  EXPECT_FALSE(get(set, 4).has_value());
  for (quint64 n : {1, 2, 3}) {
    EXPECT_EQ(stringValue((*get(set, n))["photos"], "total"), "348") << n;
    EXPECT_EQ(stringValue((*get(set, n))["photos"], "pages"), "4") << n;
  }
}

TEST_F(CacheUpkeep, RemovalMatchesExactIDsOnly) {
  const cache::Family set{cache::Kind::PhotosetPhotos, {}, "72157", {}};
  put(set, 1, page(1, 1, 30, 30, "4123"));  // IDs 41231 ... 412330
  // "123" is inside "41231" but is no photo of the page: nothing may be taken
  // out, and the family is dropped so the next read fetches it fresh.
  cache::removeItems(session_, set, {"123"}, 1);
  // The whole page is gone rather than kept unchanged.
  EXPECT_FALSE(get(set, 1).has_value());

  put(set, 1, page(1, 1, 30, 30, "4123"));
  // Only the exact ID goes, so 412320, which begins with 41232, stays.
  cache::removeItems(session_, set, {"41232"}, 1);
  const QStringList ids = idsOf(*get(set, 1));
  EXPECT_EQ(ids.size(), 29);
  EXPECT_FALSE(ids.contains("41232"));
  EXPECT_TRUE(ids.contains("412320"));
}

TEST_F(CacheUpkeep, DeletingFromPage8WithTheFivePackSearchKeepsPages1To5AndOtherSets) {
  const cache::Family favorites{cache::Kind::Favorites, {}, {}, {}};
  for (quint64 n = 1; n <= 10; ++n) put(favorites, n, page(n, 10, 1000, 100, "f"));
  // With the five-pack flag, deleting from page 8 starts at its pack's first page, 6. Pages 6–10
  // go and 1–5 stay.
  cache::deleteCache(session_, favorites, 8, true);
  for (quint64 n = 1; n <= 10; ++n) EXPECT_EQ(get(favorites, n).has_value(), n <= 5) << n;

  // A set's family never reaches another set whose ID starts the same way.
  const cache::Family set1{cache::Kind::PhotosetPhotos, {}, "1", {}};
  const cache::Family set12{cache::Kind::PhotosetPhotos, {}, "12", {}};
  put(set1, 3, page(3, 3, 300, 100, "x"));
  put(set12, 3, page(3, 3, 300, 100, "y"));
  // Deleting set "1" removes its page 3, even though the page given is 1. Set "12" shares the
  // leading "1" but keeps its file.
  cache::deleteCache(session_, set1, 1, false);
  EXPECT_FALSE(get(set1, 3).has_value());
  EXPECT_TRUE(get(set12, 3).has_value());
}

TEST_F(CacheUpkeep, AddedListsRoundTripAndAnEmptyListDeletesTheFile) {
  const cache::Family gallery{cache::Kind::GalleryPhotos, {}, {}, "g-9"};
  // With no file, the added list reads back as an empty list and not as nullopt.
  EXPECT_EQ(cache::addedArray(session_, gallery), QStringList());
  ASSERT_TRUE(cache::updateAddedArray(session_, gallery, {"3", "1", "2"}));
  // The stored order is kept as given, not sorted.
  EXPECT_EQ(cache::addedArray(session_, gallery), (QStringList{"3", "1", "2"}));
  EXPECT_TRUE(QFile::exists(root_.path() + "/u1/addedToGalleryPhotosg-9-u1.xml"));
  // Storing an empty list removes the file instead of writing an empty one.
  ASSERT_TRUE(cache::updateAddedArray(session_, gallery, {}));
  EXPECT_FALSE(QFile::exists(root_.path() + "/u1/addedToGalleryPhotosg-9-u1.xml"));
  // A group-pool family with an empty group ID cannot be saved, so the update reports failure.
  EXPECT_FALSE(cache::updateAddedArray(session_, cache::Family{cache::Kind::GroupPool, {}, {}, {}}, {"1"}));
}

}  // namespace
