#include "flickr/QVSflickrRecords.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "flickr/QVSflickrCachePaths.h"
#include "flickr/QVSflickrRecordImages.h"
#include "platform/archive/keyed_archive.h"
#include "tests/support/http_test_server.h"
#include "tests/support/image_fixtures.h"

using platform::ArchiveValue;
using testenv::HttpTestServer;

namespace {

QByteArray jpegBytes(int w, int h) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  testenv::cornerMarkedImage(w, h).save(&buffer, "JPEG", 90);
  return bytes;
}

// --- Result page ------------------------------------------------------------

TEST(ReturnObjectsContainer, ObjectAtIndexIsNullOutsideThePage) {
  QVSflickrReturnObjectsContainer page;
  EXPECT_EQ(page.objectAtIndex(0), nullptr);
  auto set = std::make_shared<QVSflickrPhotoSet>();
  auto group = std::make_shared<QVSflickrGroup>();
  page.setObjects({set, group});
  struct Case {
    quint64 index;
    QVSflickrObjectPtr expected;
  };
  for (const Case& c : {Case{0, set}, Case{1, group}, Case{2, nullptr}, Case{~quint64(0), nullptr}})
    EXPECT_EQ(page.objectAtIndex(c.index), c.expected) << c.index;
  EXPECT_EQ(page.objectAs<QVSflickrPhotoSet>(0), set);
  EXPECT_EQ(page.objectAs<QVSflickrPhotoSet>(1), nullptr);
  EXPECT_EQ(page.objectsOf<QVSflickrGroup>(), QList<QVSflickrGroupPtr>{group});
}

// --- Account archive ----------------------------------------------------------

QVSflickrUserPtr filledUser() {
  auto user = std::make_shared<QVSflickrUser>();
  user->setFullname(QStringLiteral("Ann Émile"));
  user->setUsername(QStringLiteral("ann"));
  user->setUserID(QStringLiteral("12345678@N01"));
  user->setLocation(QStringLiteral("Zürich"));
  user->setPhotosURL(QUrl("https://www.flickr.com/photos/ann/"));
  user->setProfileURL(QUrl("https://www.flickr.com/people/ann/"));
  user->setIsPro(true);
  user->setIsFamily(false);
  user->setIsFriend(true);
  user->setAmountOfItems(4321);
  user->setGroupMemberType(4);
  return user;
}

void expectSameAccount(const QVSflickrUser& a, const QVSflickrUser& b) {
  EXPECT_EQ(a.fullname(), b.fullname());
  EXPECT_EQ(a.username(), b.username());
  EXPECT_EQ(a.userID(), b.userID());
  EXPECT_EQ(a.location(), b.location());
  EXPECT_EQ(a.photosURL(), b.photosURL());
  EXPECT_EQ(a.profileURL(), b.profileURL());
  EXPECT_EQ(a.isPro(), b.isPro());
  EXPECT_EQ(a.isFamily(), b.isFamily());
  EXPECT_EQ(a.isFriend(), b.isFriend());
  EXPECT_EQ(a.amountOfItems(), b.amountOfItems());
  EXPECT_EQ(a.groupMemberType(), b.groupMemberType());
}

TEST(UserArchive, GenericImageIsNotStoredAndComesBack) {
  const auto user = filledUser();
  ASSERT_TRUE(user->hasGenericUserImage());
  EXPECT_FALSE(user->encodeWithCoder().fields.contains(QStringLiteral("userImage")));
  platform::Error error;
  const QByteArray data = user->archivedData(&error);
  ASSERT_FALSE(data.isEmpty()) << error.message.toStdString();
  const auto back = QVSflickrUser::userWithArchivedData(data, &error);
  ASSERT_TRUE(back) << error.message.toStdString();
  expectSameAccount(*user, *back);
  EXPECT_TRUE(back->hasGenericUserImage());
  EXPECT_EQ(back->userImage().cacheKey(), qvsflickr::genericUserImage().cacheKey());
}

TEST(UserArchive, BuddyIconTravelsWithTheAccount) {
  const auto user = filledUser();
  const QImage icon = testenv::cornerMarkedImage(48, 48).convertToFormat(QImage::Format_ARGB32);
  user->setUserImage(icon);
  EXPECT_FALSE(user->hasGenericUserImage());
  const auto back = QVSflickrUser::userWithArchivedData(user->archivedData());
  ASSERT_TRUE(back);
  expectSameAccount(*user, *back);
  EXPECT_FALSE(back->hasGenericUserImage());
  EXPECT_EQ(back->userImage().convertToFormat(QImage::Format_ARGB32), icon);
}

TEST(UserArchive, KeysAreTheRecordsOwn) {
  const auto fields = filledUser()->encodeWithCoder().fields;
  for (const char* key : {"fullname", "username", "userID", "location", "photosURL", "profileURL", "isPro",
                          "isFamily", "isFriend", "amountOfItems", "groupMemberType"})
    EXPECT_TRUE(fields.contains(QLatin1String(key))) << key;
  EXPECT_EQ(*fields.value(QStringLiteral("userID")).string(), QStringLiteral("12345678@N01"));
  EXPECT_EQ(*fields.value(QStringLiteral("isPro")).boolean(), true);
  EXPECT_EQ(*fields.value(QStringLiteral("amountOfItems")).integer(), 4321);
}

struct BadArchiveCase {
  const char* name;
  std::function<platform::ArchiveObject()> make;
};

class UserArchiveRefuses : public ::testing::TestWithParam<BadArchiveCase> {};

TEST_P(UserArchiveRefuses, ForeignClassOrWrongFieldType) {
  EXPECT_EQ(QVSflickrUser::initWithCoder(GetParam().make()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserArchiveRefuses,
    ::testing::Values(
        BadArchiveCase{"another_class",
                       [] {
                         auto o = filledUser()->encodeWithCoder();
                         o.className = QStringLiteral("QVSPhoto");
                         return o;
                       }},
        BadArchiveCase{"id_as_number",
                       [] {
                         auto o = filledUser()->encodeWithCoder();
                         o.fields.insert(QStringLiteral("userID"), ArchiveValue(qint64(12)));
                         return o;
                       }},
        BadArchiveCase{"count_as_text",
                       [] {
                         auto o = filledUser()->encodeWithCoder();
                         o.fields.insert(QStringLiteral("amountOfItems"), ArchiveValue(QStringLiteral("12")));
                         return o;
                       }},
        BadArchiveCase{"image_as_text",
                       [] {
                         auto o = filledUser()->encodeWithCoder();
                         o.fields.insert(QStringLiteral("userImage"), ArchiveValue(QStringLiteral("png")));
                         return o;
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserArchive, DamagedIconKeepsTheAccountWithTheGenericImage) {
  auto o = filledUser()->encodeWithCoder();
  o.fields.insert(QStringLiteral("userImage"), ArchiveValue(QByteArray("\x89PNG broken")));
  const auto back = QVSflickrUser::initWithCoder(o);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->hasGenericUserImage());
  EXPECT_EQ(back->userID(), QStringLiteral("12345678@N01"));
}

TEST(UserArchive, NonWebProfileAddressIsDropped) {
  auto o = filledUser()->encodeWithCoder();
  o.fields.insert(QStringLiteral("profileURL"), ArchiveValue(QStringLiteral("file:///etc/passwd")));
  const auto back = QVSflickrUser::initWithCoder(o);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->profileURL().isEmpty());
}

TEST(UserArchive, GarbageAndOtherRootsAreErrors) {
  for (const QByteArray& data :
       {QByteArray("not an archive"), QByteArray(), platform::archivedData(ArchiveValue(QStringLiteral("x")))}) {
    platform::Error error;
    EXPECT_EQ(QVSflickrUser::userWithArchivedData(data, &error), nullptr);
    EXPECT_TRUE(error.isSet());
  }
}

TEST(Records, NewAccountCommentAndPersonShowTheGenericImage) {
  const qint64 generic = qvsflickr::genericUserImage().cacheKey();
  EXPECT_FALSE(qvsflickr::genericUserImage().isNull());
  EXPECT_EQ(QVSflickrUser().userImage().cacheKey(), generic);
  EXPECT_EQ(QVSflickrComment().userImage().cacheKey(), generic);
  EXPECT_EQ(QVSflickrPeople().userImage().cacheKey(), generic);
  EXPECT_EQ(QVSflickrPeople().peopleRect(), QRectF());
}

TEST(Records, Descriptions) {
  QVSflickrPhotoSet set;
  set.setTitle("Sea");
  set.setPhotosetID("721");
  set.setPhotosetDescription("Summer");
  EXPECT_EQ(set.description(), "QVSflickrPhotoSet - Sea (721), Summer");
  QVSflickrPhotoNote note;
  note.setNoteText("Hi");
  note.setNoteRect(QRectF(1, 2, 30.5, 40));
  EXPECT_EQ(note.description(), "QVSflickrPhotoNote - Hi, {{1, 2}, {30.5, 40}}");
  QVSflickrReturnObjectsContainer page;
  page.setPage(1);
  page.setPages(2);
  page.setTotal(150);
  EXPECT_TRUE(page.description().startsWith("Page: 1\nPages: 2\nTotal: 150\nObjects: ("));
}

// --- Addresses of the small images ---------------------------------------------

struct FarmCase {
  const char* farm;
  const char* server;
  const char* id;
  const char* secret;
  const char* expected;  // nullptr: no address
};

class FarmImageURL : public ::testing::TestWithParam<FarmCase> {};

TEST_P(FarmImageURL, FarmMustBeDigitsAndPartsPlain) {
  qvsflickr::setRecordImageHosts({QStringLiteral("https://www.flickr.com"),
                                  QStringLiteral("https://farm{farm}.staticflickr.com")});
  const FarmCase c = GetParam();
  const QUrl url = qvsflickr::farmImageURL(c.farm, c.server, c.id, c.secret, QStringLiteral("s"));
  if (c.expected)
    EXPECT_EQ(url, QUrl(c.expected));
  else
    EXPECT_TRUE(url.isEmpty()) << url.toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FarmImageURL,
    ::testing::Values(
        FarmCase{"5", "4321", "987", "ab12", "https://farm5.staticflickr.com/4321/987_ab12_s.jpg"},
        FarmCase{"66", "65535", "52345678901", "0f0f", "https://farm66.staticflickr.com/65535/52345678901_0f0f_s.jpg"},
        FarmCase{"", "1", "2", "3", nullptr}, FarmCase{"5a", "1", "2", "3", nullptr},
        FarmCase{"5.evil.example", "1", "2", "3", nullptr}, FarmCase{"-1", "1", "2", "3", nullptr},
        FarmCase{"\xd9\xa5", "1", "2", "3", nullptr},  // an Arabic-Indic five
        FarmCase{"5", "../..", "2", "3", nullptr}, FarmCase{"5", "1", "2/x", "3", nullptr},
        FarmCase{"5", "1", "2", "3?x=", nullptr}, FarmCase{"5", "", "2", "3", nullptr}));

TEST(BuddyIconURL, PlainIDsOnly) {
  qvsflickr::setRecordImageHosts({QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("http://127.0.0.1:8080/f{farm}")});
  EXPECT_EQ(qvsflickr::buddyIconURL("12345678@N01"), QUrl("http://127.0.0.1:8080/buddyicons/12345678@N01.jpg"));
  for (const char* id : {"", "..", "../x", "a/b", "a b", "x#y", "x?y", "a.b"})
    EXPECT_TRUE(qvsflickr::buddyIconURL(id).isEmpty()) << id;
}

// --- Image loading against a local server ------------------------------------------

class RecordImages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.isListening());
    qvsflickr::setRecordImageHosts({server.url(""), server.url("/farm{farm}")});
  }

  // Runs a load and waits for its completion.
  template <class Start>
  bool load(Start start) {
    std::optional<bool> result;
    start([&](bool loaded) { result = loaded; });
    EXPECT_TRUE(testenv::waitUntil([&] { return result.has_value(); }));
    return result.value_or(false);
  }

  static QString userImageFile(const QString& name) {
    return qvsflickr::recordImagesDirectory(qvsflickr::RecordImageKind::UserImages) + "/" + name;
  }

  HttpTestServer server;
};

TEST_F(RecordImages, BuddyIconIsFetchedOnceThenReadFromTheCache) {
  const QByteArray icon = jpegBytes(48, 48);
  server.route("/buddyicons/111@N01.jpg", HttpTestServer::Reply::ok(icon, "image/jpeg"));
  auto user = std::make_shared<QVSflickrUser>();
  user->setUserID("111@N01");
  EXPECT_TRUE(load([&](auto done) { user->loadBuddyIcon(done); }));
  EXPECT_FALSE(user->hasGenericUserImage());
  EXPECT_EQ(user->userImage().size(), QSize(48, 48));
  const QString file = userImageFile("111%40N01.jpg");
  ASSERT_TRUE(QFileInfo::exists(file));

  // The server has forgotten the icon: a new record still gets it, from the file.
  server.route("/buddyicons/111@N01.jpg", HttpTestServer::Reply::withStatus(404));
  auto comment = std::make_shared<QVSflickrComment>();
  comment->setAuthorID("111@N01");
  const auto requestsBefore = server.requestsFor("/buddyicons/111@N01.jpg");
  EXPECT_TRUE(load([&](auto done) { comment->loadBuddyIcon(done); }));
  EXPECT_EQ(comment->userImage().size(), QSize(48, 48));
  EXPECT_EQ(server.requestsFor("/buddyicons/111@N01.jpg").size(), requestsBefore.size());
}

struct FailedAnswerCase {
  const char* name;
  HttpTestServer::Reply reply;
};

class RecordImageFailures : public RecordImages, public ::testing::WithParamInterface<FailedAnswerCase> {};

TEST_P(RecordImageFailures, LeaveTheGenericImageAndCacheNothing) {
  server.route("/buddyicons/222@N01.jpg", GetParam().reply);
  auto person = std::make_shared<QVSflickrPeople>();
  person->setPeopleID("222@N01");
  EXPECT_FALSE(load([&](auto done) { person->loadBuddyIcon(done); }));
  EXPECT_EQ(person->userImage().cacheKey(), qvsflickr::genericUserImage().cacheKey());
  EXPECT_FALSE(QFileInfo::exists(userImageFile("222%40N01.jpg")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordImageFailures,
    ::testing::Values(FailedAnswerCase{"not_found", HttpTestServer::Reply::withStatus(404, jpegBytes(8, 8), "image/jpeg")},
                      FailedAnswerCase{"server_error", HttpTestServer::Reply::withStatus(500, "<html>oops</html>")},
                      FailedAnswerCase{"html_page_as_ok", HttpTestServer::Reply::ok("<html><body>Sign in</body></html>", "text/html")},
                      FailedAnswerCase{"empty_ok", HttpTestServer::Reply::ok("", "image/jpeg")},
                      FailedAnswerCase{"hang_up", [] {
                                         auto r = HttpTestServer::Reply::ok(jpegBytes(8, 8), "image/jpeg");
                                         r.hangUp = true;
                                         return r;
                                       }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordImages, UnsafeIDSendsNothing) {
  auto group = std::make_shared<QVSflickrGroup>();
  group->setGroupID("../../etc/passwd");
  EXPECT_FALSE(load([&](auto done) { group->loadGroupImage(done); }));
  EXPECT_TRUE(group->groupImage().isNull());
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RecordImages, SetCoverIsSixteenSquareFromNetworkAndCache) {
  server.route("/farm7/4321/987_ab12_s.jpg", HttpTestServer::Reply::ok(jpegBytes(75, 75), "image/jpeg"));
  for (int round = 0; round < 2; ++round) {
    auto set = std::make_shared<QVSflickrPhotoSet>();
    set->setPrimaryFarm("7");
    set->setPrimaryServer("4321");
    set->setPrimaryID("987");
    set->setPrimarySecret("ab12");
    EXPECT_TRUE(load([&](auto done) { set->loadSetImage(done); })) << round;
    EXPECT_EQ(set->setImage().size(), QSize(16, 16)) << round;
  }
  EXPECT_TRUE(QFileInfo::exists(qvsflickr::recordImagesDirectory(qvsflickr::RecordImageKind::PhotosetImages) +
                                "/987_ab12_s.jpg"));
}

TEST_F(RecordImages, GalleryCoverWithBadFarmSendsNothing) {
  auto gallery = std::make_shared<QVSflickrGallery>();
  gallery->setPrimaryPhotoFarm("1.evil");
  gallery->setPrimaryPhotoServer("1");
  gallery->setPrimaryPhotoID("2");
  gallery->setPrimaryPhotoSecret("3");
  EXPECT_FALSE(load([&](auto done) { gallery->loadGalleryImage(done); }));
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RecordImages, TopicAuthorIconLoadsNothing) {
  auto topic = std::make_shared<QVSflickrGroupTopic>();
  topic->setAuthorID("333@N01");
  EXPECT_FALSE(load([&](auto done) { topic->loadAuthorIcon(done); }));
  EXPECT_TRUE(topic->authorIcon().isNull());
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RecordImages, EmptiedCacheRootIsRecreated) {
  server.route("/buddyicons/444@N01.jpg", HttpTestServer::Reply::ok(jpegBytes(24, 24), "image/jpeg"));
  ASSERT_TRUE(QDir(qvsflickr::cachesDirectory()).removeRecursively());
  auto user = std::make_shared<QVSflickrUser>();
  user->setUserID("444@N01");
  EXPECT_TRUE(load([&](auto done) { user->loadBuddyIcon(done); }));
  EXPECT_TRUE(QFileInfo::exists(userImageFile("444%40N01.jpg")));
}

}  // namespace
