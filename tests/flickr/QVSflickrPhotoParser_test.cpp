/*
 * Checks how qvsflickr::parsePhotoResponse, photoFromDictionary and the answer helpers licenseBit
 * and takenDate turn JSON answers into QVSflickrPhoto records and pages. Each field case wraps one
 * photo dictionary in a minimal photos answer through parseOne, then runs its own check on the
 * single parsed record. Licence cases call licenseBit directly on an entry. Shape cases feed whole
 * answers and compare whether a page comes back and how many photos it holds. The remaining tests
 * cover page counts and photo order, that each photo keeps its own dictionary, and that the taken
 * date reads the same whatever the default locale.
 */
#include "flickr/QVSflickrPhotoParser.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <functional>

using nlohmann::ordered_json;

namespace {

// Wraps the entry as the only photo of page 1 with stat ok, so each field case goes through the
// full response path. Returns null when parsing gives no page or any count but one, and the test
// body then prints the entry.
QVSflickrPhotoPtr parseOne(const char* entry) {
  const ordered_json answer = {{"photos", {{"page", 1}, {"photo", ordered_json::array({ordered_json::parse(entry)})}}},
                               {"stat", "ok"}};
  const auto page = qvsflickr::parsePhotoResponse(answer);
  if (!page || page->count() != 1) return nullptr;
  return page->objectAs<QVSflickrPhoto>(0);
}

// One photo dictionary and what the parsed record must show.
struct FieldCase {
  // Suffix of the test's name, taken by the instantiation lambda; gtest allows only letters,
  // digits and underscores here.
  const char* name;
  // Raw JSON text of one photo dictionary, parsed again on each run.
  const char* entry;
  std::function<void(const QVSflickrPhoto&)> check;
};

class PhotoFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(PhotoFields, ReadsEveryShapeFlickrSends) {
  const auto photo = parseOne(GetParam().entry);
  ASSERT_TRUE(photo) << GetParam().entry;
  GetParam().check(*photo);
}

// Builds the expected upload and update times, which the parser reads as seconds since the epoch
// in UTC.
QDateTime utc(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

const FieldCase kFieldCases[] = {
    {"ids_as_numbers", R"({"id": 52345678901, "owner": "12345@N01", "secret": "abc", "server": 65535, "farm": 66})",
     [](const QVSflickrPhoto& p) {
       // A numeric id, server and farm come back as their decimal text, so 52345678901, which
       // needs more than 32 bits, survives whole.
       EXPECT_EQ(p.photoID(), "52345678901");
       EXPECT_EQ(p.ownerID(), "12345@N01");
       EXPECT_EQ(p.server(), "65535");
       EXPECT_EQ(p.farm(), "66");
     }},
    {"title_null_and_missing_owner", R"({"id": "1", "title": null})",
     [](const QVSflickrPhoto& p) {
       // A null title reads as empty text, while an absent owner stays a null QString, which
       // isNull tells apart from an empty one.
       EXPECT_TRUE(p.title().isEmpty());
       EXPECT_TRUE(p.ownerID().isNull());
     }},
    {"no_location", R"({"id": "1"})",
     [](const QVSflickrPhoto& p) {
       // Without coordinates both read as -200, outside every valid latitude and longitude, and
       // the accuracy reads as 0.
       EXPECT_EQ(p.latitude(), -200.0);
       EXPECT_EQ(p.longitude(), -200.0);
       EXPECT_EQ(p.locationAccuracy(), 0u);
     }},
    {"location_as_texts", R"({"latitude": "48.8584", "longitude": "2.2945", "accuracy": "16"})",
     [](const QVSflickrPhoto& p) {
       // The texts are parsed as decimal numbers, and the accuracy text becomes an unsigned count.
       EXPECT_DOUBLE_EQ(p.latitude(), 48.8584);
       EXPECT_DOUBLE_EQ(p.longitude(), 2.2945);
       EXPECT_EQ(p.locationAccuracy(), 16u);
     }},
    {"location_as_numbers", R"({"latitude": -33.8568, "longitude": 151.2153, "accuracy": 11})",
     [](const QVSflickrPhoto& p) {
       EXPECT_DOUBLE_EQ(p.latitude(), -33.8568);
       EXPECT_DOUBLE_EQ(p.longitude(), 151.2153);
       EXPECT_EQ(p.locationAccuracy(), 11u);
     }},
    {"location_zero_is_a_location", R"({"latitude": 0, "longitude": "0"})",
     [](const QVSflickrPhoto& p) {
       // Zero, whether number or text, stays 0 and is not mistaken for the absent case's -200.
       EXPECT_EQ(p.latitude(), 0.0);
       EXPECT_EQ(p.longitude(), 0.0);
     }},
    {"no_media_is_video", R"({"id": "1"})", [](const QVSflickrPhoto& p) { EXPECT_EQ(p.mediaType(), 1u); }},
    {"media_photo", R"({"media": "photo"})", [](const QVSflickrPhoto& p) { EXPECT_EQ(p.mediaType(), 0u); }},
    {"media_video", R"({"media": "video"})", [](const QVSflickrPhoto& p) { EXPECT_EQ(p.mediaType(), 1u); }},
    {"flags_as_numbers", R"({"ispublic": 1, "isfriend": 0, "isfamily": 1, "can_download": 1})",
     [](const QVSflickrPhoto& p) {
       // Numbers 1 and 0 give true and false; can_share is absent here and reads as false.
       EXPECT_TRUE(p.isPublic());
       EXPECT_FALSE(p.isFriend());
       EXPECT_TRUE(p.isFamily());
       EXPECT_TRUE(p.canDownload());
       EXPECT_FALSE(p.canShare());
     }},
    {"flags_as_texts", R"({"ispublic": "1", "isfriend": "0", "isfamily": "true", "can_comment": "false"})",
     [](const QVSflickrPhoto& p) {
       // The texts "1", "0", "true" and "false" all read as flags.
       EXPECT_TRUE(p.isPublic());
       EXPECT_FALSE(p.isFriend());
       EXPECT_TRUE(p.isFamily());
       EXPECT_FALSE(p.canComment());
     }},
    {"flags_as_booleans", R"({"ispublic": true, "isfriend": false})",
     [](const QVSflickrPhoto& p) {
       EXPECT_TRUE(p.isPublic());
       EXPECT_FALSE(p.isFriend());
     }},
    {"counts_as_texts", R"({"views": "1234", "safety_level": "2"})",
     [](const QVSflickrPhoto& p) {
       // views becomes an unsigned count and safety_level a signed one, both read from text.
       EXPECT_EQ(p.views(), 1234u);
       EXPECT_EQ(p.safetyLevel(), 2);
     }},
    {"counts_as_numbers", R"({"views": 1234, "safety_level": 0})",
     [](const QVSflickrPhoto& p) { EXPECT_EQ(p.views(), 1234u); }},
    {"negative_count_reads_as_zero", R"({"views": "-5"})",
     [](const QVSflickrPhoto& p) { EXPECT_EQ(p.views(), 0u); }},
    {"upload_dates_as_texts", R"({"dateupload": "1400000000", "lastupdate": "1500000000"})",
     [](const QVSflickrPhoto& p) {
       // Upload and update times are epoch seconds, given as text or as a number, and are read in
       // UTC.
       EXPECT_EQ(p.dateUpload(), utc(1400000000));
       EXPECT_EQ(p.dateLastUpdated(), utc(1500000000));
     }},
    {"upload_dates_as_numbers", R"({"dateupload": 1400000000})",
     [](const QVSflickrPhoto& p) { EXPECT_EQ(p.dateUpload(), utc(1400000000)); }},
    {"upload_date_not_a_number", R"({"dateupload": "yesterday", "lastupdate": "0"})",
     [](const QVSflickrPhoto& p) {
       // A text that is not a number leaves the date invalid, and so does "0": a zero time counts
       // as no time.
       EXPECT_FALSE(p.dateUpload().isValid());
       EXPECT_FALSE(p.dateLastUpdated().isValid());
     }},
    {"taken_date", R"({"datetaken": "2014-05-03 17:04:09"})",
     [](const QVSflickrPhoto& p) {
       // The taken date has the form yyyy-MM-dd HH:mm:ss and is read in the system time zone,
       // unlike the UTC epoch fields.
       const QDateTime d = p.dateTaken();
       ASSERT_TRUE(d.isValid());
       EXPECT_EQ(d.date(), QDate(2014, 5, 3));
       EXPECT_EQ(d.time(), QTime(17, 4, 9));
       EXPECT_EQ(d.timeZone(), QTimeZone::systemTimeZone());
     }},
    {"taken_date_of_zeros", R"({"datetaken": "0000-00-00 00:00:00"})",
     [](const QVSflickrPhoto& p) { EXPECT_FALSE(p.dateTaken().isValid()); }},
    {"taken_date_in_another_form", R"({"datetaken": "03/05/2014 17:04"})",
     [](const QVSflickrPhoto& p) { EXPECT_FALSE(p.dateTaken().isValid()); }},
    {"addresses_and_sizes_as_texts",
     R"({"url_m": "https://live.example.com/65535/1_abc.jpg", "width_m": "500", "height_m": "333",
         "url_o": "http://live.example.com/65535/1_def_o.png", "o_width": "4000", "o_height": "3000"})",
     [](const QVSflickrPhoto& p) {
       // Each url_* pairs with width_* and height_*, except the original, whose size comes as
       // o_width and o_height; the texts become a QSizeF.
       EXPECT_EQ(p.mediumURL(), QUrl("https://live.example.com/65535/1_abc.jpg"));
       EXPECT_EQ(p.mediumSize(), QSizeF(500, 333));
       EXPECT_EQ(p.originalURL(), QUrl("http://live.example.com/65535/1_def_o.png"));
       EXPECT_EQ(p.originalSize(), QSizeF(4000, 3000));
     }},
    {"sizes_as_numbers", R"({"url_sq": "https://h/x_s.jpg", "width_sq": 75, "height_sq": 75})",
     [](const QVSflickrPhoto& p) { EXPECT_EQ(p.squareSize(), QSizeF(75, 75)); }},
    {"every_listed_size",
     R"({"url_sq": "https://h/sq", "url_t": "https://h/t", "url_s": "https://h/s", "url_m": "https://h/m",
         "url_z": "https://h/z", "url_c": "https://h/c", "url_l": "https://h/l", "url_h": "https://h/h",
         "url_k": "https://h/k", "url_o": "https://h/o"})",
     [](const QVSflickrPhoto& p) {
       // The size codes map as sq square, t thumbnail, s small, z 640, c 800, l large, h 1600 and
       // k 2048.
       EXPECT_EQ(p.squareURL(), QUrl("https://h/sq"));
       EXPECT_EQ(p.thumbnailURL(), QUrl("https://h/t"));
       EXPECT_EQ(p.smallURL(), QUrl("https://h/s"));
       EXPECT_EQ(p.medium640URL(), QUrl("https://h/z"));
       EXPECT_EQ(p.medium800URL(), QUrl("https://h/c"));
       EXPECT_EQ(p.largeURL(), QUrl("https://h/l"));
       EXPECT_EQ(p.large1600URL(), QUrl("https://h/h"));
       EXPECT_EQ(p.large2048URL(), QUrl("https://h/k"));
     }},
    {"sizes_150_and_320_are_not_read", R"({"url_q": "https://h/q", "url_n": "https://h/n", "width_q": 150})",
     [](const QVSflickrPhoto& p) {
       // url_q and url_n are skipped, so their getters stay empty and width_q leaves the size at 0
       // by 0.
       EXPECT_TRUE(p.largeSquareURL().isEmpty());
       EXPECT_TRUE(p.nsmallURL().isEmpty());
       EXPECT_EQ(p.largeSquareSize(), QSizeF(0, 0));
     }},
    {"non_web_addresses_are_dropped",
     R"j({"url_sq": "file:///etc/passwd", "url_t": "javascript:alert(1)", "url_s": "ftp://h/s.jpg",
         "url_m": "/relative/m.jpg", "url_z": "https://", "url_o": 42})j",
     [](const QVSflickrPhoto& p) {
       // Each of these is rejected: file, javascript, ftp, a relative path, a bare scheme and a
       // number. The check runs for every code that sizeCodes lists.
       for (const unsigned code : QVSflickrPhoto::sizeCodes()) EXPECT_TRUE(p.urlForSize(code).isEmpty()) << code;
     }},
    {"scheme_in_capitals", R"({"url_l": "HTTPS://live.example.com/l.jpg"})",
     [](const QVSflickrPhoto& p) { EXPECT_EQ(p.largeURL(), QUrl("https://live.example.com/l.jpg")); }},
    {"wrapped_texts", R"({"description": {"_content": "By the sea"}, "comment": {"_content": "Lovely"}})",
     [](const QVSflickrPhoto& p) {
       // The description and comment arrive wrapped as {"_content": text} and are read unwrapped.
       EXPECT_EQ(p.photoDescription(), "By the sea");
       EXPECT_EQ(p.galleryComment(), "Lovely");
     }},
    {"owner_texts", R"({"ownername": "Ann", "iconserver": "7", "iconfarm": 8, "originalsecret": "o1", "originalformat": "jpg", "tags": "sea sky"})",
     [](const QVSflickrPhoto& p) {
       // iconfarm 8 arrives as a number and reads as text, like farm in the first case.
       EXPECT_EQ(p.owner(), "Ann");
       EXPECT_EQ(p.ownerIconServer(), "7");
       EXPECT_EQ(p.ownerIconFarm(), "8");
       EXPECT_EQ(p.originalsecret(), "o1");
       EXPECT_EQ(p.originalFormat(), "jpg");
       EXPECT_EQ(p.tags(), "sea sky");
     }},
};

// The lambda names each instance after its case, e.g.
// Cases/PhotoFields.ReadsEveryShapeFlickrSends/ids_as_numbers.
INSTANTIATE_TEST_SUITE_P(Cases, PhotoFields, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LicenseCase {
  const char* value;  // JSON text, nullptr: key absent
  // Expected result: in the cases below, licence n from 0 to 6 gives 1 << (n + 1), so "4" gives 32
  // and "6" gives 128.
  quint64 bit;
};

class LicenseBits : public ::testing::TestWithParam<LicenseCase> {};

TEST_P(LicenseBits, OneBitPerLicenceAndTwoForTheRest) {
  ordered_json entry = {{"id", "1"}};
  // Values are JSON texts, so both "4" and 4 are covered; the absent case simply never sets
  // license.
  if (GetParam().value) entry["license"] = ordered_json::parse(GetParam().value);
  EXPECT_EQ(qvsflickr::answer::licenseBit(entry, "license"), GetParam().bit) << (GetParam().value ? GetParam().value : "absent");
}

// The rest all fall back to 2, just as "0" does: 7, 10, -1, 4.5 as text or number, "x", null and a
// missing key.
INSTANTIATE_TEST_SUITE_P(Cases, LicenseBits,
                         ::testing::Values(LicenseCase{R"("0")", 2}, LicenseCase{R"("1")", 4}, LicenseCase{R"("4")", 32},
                                           LicenseCase{"4", 32}, LicenseCase{R"("6")", 128}, LicenseCase{R"("7")", 2},
                                           LicenseCase{R"("10")", 2}, LicenseCase{"-1", 2}, LicenseCase{R"("4.5")", 2},
                                           LicenseCase{"4.5", 2}, LicenseCase{R"("x")", 2}, LicenseCase{"null", 2},
                                           LicenseCase{nullptr, 2}));

// Page numbers and totals are read from text or number, and the payload may sit under photoset.
// The entry "not a photo" is skipped, and the remaining photos keep the answer's order, not id
// order: 30, 10, 20, for a count of 3.
TEST(PhotoParser, PageKeepsAnswerOrderAndCountsInEitherForm) {
  const auto page = qvsflickr::parsePhotoResponse(ordered_json::parse(R"({
    "stat": "ok",
    "photoset": {"page": "2", "pages": 3, "total": "1250", "perpage": 500,
                 "photo": [{"id": "30"}, "not a photo", {"id": "10"}, {"id": 20}]}
  })"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->page(), 2u);
  EXPECT_EQ(page->pages(), 3u);
  EXPECT_EQ(page->total(), 1250u);
  QStringList ids;
  for (const auto& p : page->objectsOf<QVSflickrPhoto>()) ids << p->photoID();
  EXPECT_EQ(ids, QStringList({"30", "10", "20"}));
  EXPECT_EQ(page->count(), 3u);
}

TEST(PhotoParser, KeepsEachPhotosOwnDictionary) {
  const auto entry = ordered_json::parse(R"({"id": "7", "title": "A", "extra": {"x": [1, 2]}})");
  // photoFromDictionary keeps the entry unchanged, nested values included; ordered_json keeps
  // insertion order, so id stays the first key.
  const auto photo = qvsflickr::photoFromDictionary(entry);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->dictionaryRepresentation(), entry);
  EXPECT_EQ(photo->dictionaryRepresentation().begin().key(), "id");
}

struct ShapeCase {
  const char* name;
  const char* answer;
  bool page;      // a page comes back
  int photos;     // photos on it
};

class AnswerShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(AnswerShapes, OddAnswersGiveNoPageOrAnEmptyOne) {
  const auto page = qvsflickr::parsePhotoResponse(ordered_json::parse(GetParam().answer));
  // An answer that is not an object gives no page. Any object gives a page, which is empty when
  // the payload is missing or is not an object holding a photo list.
  ASSERT_EQ(bool(page), GetParam().page);
  if (page) {
    EXPECT_EQ(page->objects().size(), GetParam().photos);
  }
}

// stat is never looked at: a fail answer still yields an empty page, and stat after the payload
// reads the same as stat before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerShapes,
    ::testing::Values(ShapeCase{"array", "[1, 2]", false, 0}, ShapeCase{"text", R"("photos")", false, 0},
                      ShapeCase{"null", "null", false, 0}, ShapeCase{"stat_only", R"({"stat": "ok"})", true, 0},
                      ShapeCase{"payload_not_object", R"({"photos": 5, "stat": "ok"})", true, 0},
                      ShapeCase{"photo_not_list", R"({"photos": {"photo": {"id": "1"}}})", true, 0},
                      ShapeCase{"stat_after_payload", R"({"photos": {"photo": [{"id": "1"}]}, "stat": "ok"})", true, 1},
                      ShapeCase{"failure_is_not_checked", R"({"stat": "fail", "code": 1, "message": "x"})", true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhotoParser, TakenDateIsReadInTheCLocaleWhateverTheUsersLocale) {
  // The default locale is restored before the asserts run, because a failing ASSERT returns early
  // and would otherwise leave Arabic (Egypt) as the default for later tests.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
  // takenDate must read the digits in C conventions whatever the default locale is.
  const QDateTime d = qvsflickr::answer::takenDate(QStringLiteral("2020-01-31 23:59:58"));
  QLocale::setDefault(saved);
  ASSERT_TRUE(d.isValid());
  EXPECT_EQ(d.date(), QDate(2020, 1, 31));
  EXPECT_EQ(d.time(), QTime(23, 59, 58));
}

}  // namespace
