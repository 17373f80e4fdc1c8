// The shapes operations are written in, against the fake service: the
// cached read, the single write with its upkeep and the batch write.
#include "flickr/QVSflickrOperationShapes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "flickr/QVSflickrRecords.h"
#include "platform/secrets/secret_store.h"
#include "tests/support/fake_flickr_service.h"

namespace {

using testenv::FakeFlickrService;
namespace shapes = qvsflickr::shapes;
namespace cache = qvsflickr::cache;

class Shapes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client is built in SetUp, after the fake and the temporary directory already exist. Its
    // settings come from the fake, its secrets live only in memory and its files go under the
    // temporary root, so no test sees another's sign-in or cache files.
    flickr_ = std::make_unique<QVSflickr>(fake_.settings(), std::make_shared<platform::secrets::MemorySecretStore>(),
                                          root_.path());
  }
  FakeFlickrService fake_;
  QTemporaryDir root_;
  std::unique_ptr<QVSflickr> flickr_;
};

// signInRights is the level handed to the fake's signIn: 0 for read, 1 for write, 2 for delete, or
// -1 to stay signed out. allowed says whether a request is expected to reach the fake.
struct RightsCase {
  const char* name;
  int signInRights;  // -1: signed out
  quint64 needed;
  bool allowed;
};

class WriteRights : public Shapes, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(WriteRights, AreCheckedBeforeAnythingIsSent) {
  const RightsCase c = GetParam();
  // Calls are cleared after signing in, so only the write itself is counted below.
  if (c.signInRights >= 0) ASSERT_TRUE(fake_.signIn(*flickr_, quint64(c.signInRights)));
  fake_.clearCalls();
  QVSflickrError error;
  bool upkept = false;
  // The title holds an ampersand so that the test can check it arrives unchanged through encoding
  // and signing. The upkeep callback must not run, because every case here ends without an answer.
  const auto answer = shapes::singleWrite(
      *flickr_, flickr_->snapshot(), {"flickr.photos.setMeta", {{"photo_id", "1"}, {"title", "a & b"}}, c.needed},
      [&](const QVSflickrSession&, const QVSflickrJSON&) { upkept = true; }, &error);
  // The fake knows no write method: an allowed write is sent, signed, and fails there.
  EXPECT_FALSE(answer.has_value()) << c.name;
  EXPECT_FALSE(upkept) << c.name;
  if (c.allowed) {
    ASSERT_EQ(fake_.calls().size(), 1) << c.name;
    EXPECT_TRUE(fake_.calls()[0].signatureValid) << c.name;
    EXPECT_EQ(fake_.calls()[0].parameters.value("title"), "a & b") << c.name;
    EXPECT_EQ(error, QVSflickrError::unknownError()) << c.name;  // no row of the table names the fake's message
  } else {
    EXPECT_TRUE(fake_.calls().isEmpty()) << c.name;
    EXPECT_EQ(error, c.signInRights < 0 ? QVSflickrError::notAuthorizedError()
                                        : QVSflickrError::insufficientPermissionsError())
        << c.name;
  }
}

// In "WriteForDelete" the session signs in at level 1 but the write needs delete rights, so it is
// refused. In "DeleteForWrite" level 2 is more than a write needs, so the request is sent.
INSTANTIATE_TEST_SUITE_P(Cases, WriteRights,
                         ::testing::Values(RightsCase{"SignedOut", -1, QVSflickrPrivilegesWrite, false},
                                           RightsCase{"ReadForWrite", 0, QVSflickrPrivilegesWrite, false},
                                           RightsCase{"WriteForDelete", 1, QVSflickrPrivilegesDelete, false},
                                           RightsCase{"WriteForWrite", 1, QVSflickrPrivilegesWrite, true},
                                           RightsCase{"DeleteForWrite", 2, QVSflickrPrivilegesWrite, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Shapes, ACachedReadSendsOnceAndParsesTheCachedAnswer) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  fake_.clearCalls();
  const auto session = flickr_->snapshot();
  // The cache file name fills %1 with the session's user ID.
  const shapes::CachedRead read{"flickr.people.getInfo", {{"user_id", session.userID}},
                                *cache::cacheFileName("userInfo%1.xml", {session.userID}), 100};
  auto parse = [](const QVSflickrJSON& answer) {
    return qvsflickr::json::contentOfKey(*qvsflickr::json::nonStatContent(answer), "location");
  };
  // The same read runs twice. The single getInfo call counted below shows that the second result
  // was parsed from the cache file by the same parser, not fetched again.
  EXPECT_EQ(shapes::cachedRead(*flickr_, session, read, nullptr, parse), QString("Lisbon"));
  EXPECT_EQ(shapes::cachedRead(*flickr_, session, read, nullptr, parse), QString("Lisbon"));
  EXPECT_EQ(fake_.callsOf("flickr.people.getInfo").size(), 1);
}

// Of the four items, index 1 yields no write and is skipped without a call. Index 2 names a set
// the fake lacks and fails. Indexes 0 and 3 succeed. That gives changed {0,3}, failed {2}, three
// calls and two answers.
TEST_F(Shapes, ABatchCollectsFailuresKeepsTheLastErrorAndSkipsUnchangedItems) {
  ASSERT_TRUE(fake_.signIn(*flickr_, 1));
  fake_.setPhotoSets({{"72157001", "Holidays", 3, 0, {}}});
  fake_.clearCalls();
  const QStringList items{"72157001", "unchanged", "no-such-set", "72157001"};
  const auto outcome = shapes::batchWrite(*flickr_, flickr_->snapshot(), int(items.size()), [&](int i) {
    if (items[i] == "unchanged") return std::optional<shapes::Write>();
    return std::optional<shapes::Write>(shapes::Write{"flickr.photosets.getPhotos", {{"photoset_id", items[i]}}});
  });
  EXPECT_EQ(outcome.changed, (QList<int>{0, 3}));
  EXPECT_EQ(outcome.failed, QList<int>{2});
  ASSERT_TRUE(outcome.lastError.has_value());
  EXPECT_EQ(outcome.lastError->errorTitle(), "Photoset not found");
  EXPECT_EQ(outcome.answers.size(), 2u);
  EXPECT_EQ(fake_.calls().size(), 3);
  for (const auto& call : fake_.calls()) EXPECT_TRUE(call.signatureValid);

  // The cancel flag is already set when the batch starts, so the batch reports cancellation and
  // neither empty write is counted as changed or failed.
  std::atomic<bool> cancel{true};
  const auto stopped = shapes::batchWrite(
      *flickr_, flickr_->snapshot(), 2, [](int) { return std::optional<shapes::Write>(shapes::Write{}); }, &cancel);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_TRUE(stopped.changed.isEmpty() && stopped.failed.isEmpty());
}

TEST_F(Shapes, PatchingRewritesOrDeletesACachedFile) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  const auto session = flickr_->snapshot();
  ASSERT_TRUE(cache::write(session.cacheFolder, "infoForPhoto1.xml", QVSflickrJSON{{"photo", {{"title", "a"}}}}));
  // A patch returning true has its edited answer written back to the cache file.
  shapes::patchCachedFile(session, "infoForPhoto1.xml", 100, [](QVSflickrJSON& answer) {
    answer["photo"]["title"] = "b";
    return true;
  });
  EXPECT_EQ((*cache::read(session.cacheFolder, "infoForPhoto1.xml", 100))["photo"]["title"], "b");
  // A patch returning false removes the cached file instead.
  shapes::patchCachedFile(session, "infoForPhoto1.xml", 100, [](QVSflickrJSON&) { return false; });
  EXPECT_FALSE(cache::exists(session.cacheFolder, "infoForPhoto1.xml"));
}

TEST_F(Shapes, CachedPhotoEntriesAreReplacedByExactID) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  const auto session = flickr_->snapshot();
  // Entry "12" contains "1" as a substring. It must keep its title, which shows that matching is
  // on the whole ID.
  const QVSflickrJSON page{{"photos", {{"page", "1"}, {"photo", {{{"id", "12"}, {"title", "x"}}, {{"id", "1"}, {"title", "y"}}}}}},
                           {"stat", "ok"}};
  ASSERT_TRUE(cache::write(session.cacheFolder, "photosOfPhotoset7--1.xml", page));
  shapes::replaceCachedPhotoEntries(session, {{"1", QVSflickrJSON{{"id", "1"}, {"title", "new"}}}});
  const auto back = cache::read(session.cacheFolder, "photosOfPhotoset7--1.xml", 100);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)["photos"]["photo"][0]["title"], "x");
  EXPECT_EQ((*back)["photos"]["photo"][1]["title"], "new");
}

}  // namespace
