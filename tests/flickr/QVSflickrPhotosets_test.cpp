// The photo-set list and the photos of a set through the paged read,
// against the fake service: requests, cache files and their ages.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrPhoto.h"
#include "flickr/QVSflickrRecords.h"
#include "platform/secrets/secret_store.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/fake_flickr_service.h"

namespace {

using testenv::FakeFlickrService;

// Sets the modification time of every file in folder whose name starts with nameStart to seconds
// ago. The expiry tests rely on this to make cache files look old without waiting.
void ageAll(const QString& folder, const QString& nameStart, qint64 seconds) {
  for (const QString& name : QDir(folder).entryList({nameStart + "*"}, QDir::Files)) {
    QFile file(folder + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
  }
}

// Renders each call as page/per_page, e.g. "2/500", so a sequence of requests compares as one
// list.
QStringList pagesOfPerPage(const QList<FakeFlickrService::Call>& calls) {
  QStringList out;
  for (const auto& c : calls) out << c.parameters.value("page") + "/" + c.parameters.value("per_page");
  return out;
}

// Four sets: three owned by the account that signs in and one owned by another user. QVSflickr is
// rooted in a fresh temporary folder with an in-memory secret store, so each test starts with an
// empty cache.
class Photosets : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.setPhotoSets({{"72157001", "Holidays", 1247, 3, {}},
                        {"72157002", "Cats", 12, 0, {}},
                        {"72157003", "Empty", 0, 0, {}},
                        {"72157900", "Someone else's", 40, 0, "999@N01"}});
    flickr_ = std::make_unique<QVSflickr>(fake_.settings(), std::make_shared<platform::secrets::MemorySecretStore>(),
                                          root_.path());
  }
  // The account folder is named after the user ID with @ percent-encoded.
  QString accountFolder() const { return root_.path() + "/12345678%40N00"; }
  QVSflickrPhotoSetPtr set(const QString& id, const QString& owner = "12345678@N00") {
    auto s = std::make_shared<QVSflickrPhotoSet>();
    s->setPhotosetID(id);
    s->setOwnerID(owner);
    return s;
  }

  FakeFlickrService fake_;
  QTemporaryDir root_;
  std::unique_ptr<QVSflickr> flickr_;
};

// 1250 items (1247 photos plus 3 videos) make 13 pages of 100, the last holding 50. Reading them
// all costs three signed getPhotos requests of 500 and leaves one cache file per 100-item page.
// pages starts at 1 and is updated from the first answer, so the loop runs to 13.
TEST_F(Photosets, ASetOf1250IsReadWithThreeRequestsOf500AndCachedAs100ItemPages) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  fake_.clearCalls();
  const auto holidays = set("72157001");
  QStringList ids;
  quint64 pages = 1;
  for (quint64 p = 1; p <= pages; ++p) {
    QVSflickrError error;
    const auto container = flickr_->photosOfPhotoset(holidays, p, &error);
    ASSERT_NE(container, nullptr) << p << error.description().toStdString();
    EXPECT_EQ(container->page(), p);
    EXPECT_EQ(container->total(), 1250u);
    pages = container->pages();
    EXPECT_EQ(pages, 13u);
    EXPECT_EQ(container->count(), p < 13 ? 100u : 50u);
    for (const auto& photo : container->objectsOf<QVSflickrPhoto>()) ids << photo->photoID();
  }
  EXPECT_EQ(ids.size(), 1250);
  EXPECT_EQ(ids.first(), "721570010001");
  EXPECT_EQ(ids.last(), "721570011250");
  const auto calls = fake_.callsOf("flickr.photosets.getPhotos");
  EXPECT_EQ(pagesOfPerPage(calls), (QStringList{"1/500", "2/500", "3/500"}));
  for (const auto& c : calls) {
    EXPECT_TRUE(c.signatureValid);
    EXPECT_FALSE(c.token.isEmpty());
    EXPECT_EQ(c.parameters.value("extras"), QVSflickr::photoListExtras());
  }
  QStringList files = QDir(accountFolder()).entryList({"photosOfPhotoset72157001--*"}, QDir::Files);
  EXPECT_EQ(files.size(), 13);

  // Again within the age: nothing is sent.
  fake_.clearCalls();
  for (quint64 p = 1; p <= 13; ++p) ASSERT_NE(flickr_->photosOfPhotoset(holidays, p, nullptr), nullptr);
  EXPECT_TRUE(fake_.calls().isEmpty());

  // Aged past the 14 days of an own set: page 1 asks once, for its five-pack.
  ageAll(accountFolder(), "photosOfPhotoset72157001--", 1209601);
  // The one 500-item request for page 1 rewrites pages 1–5, so pages 2–5 are read from the fresh
  // files.
  for (quint64 p = 1; p <= 5; ++p) ASSERT_NE(flickr_->photosOfPhotoset(holidays, p, nullptr), nullptr);
  EXPECT_EQ(pagesOfPerPage(fake_.callsOf("flickr.photosets.getPhotos")), QStringList{"1/500"});
}

// Another owner's set expires after one day: at exactly 86400 seconds old it is still fresh, and
// one second more sends a request.
TEST_F(Photosets, AnotherOwnersPagesExpireAfterOneDay) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  const auto other = set("72157900", "999@N01");
  ASSERT_NE(flickr_->photosOfPhotoset(other, 1, nullptr), nullptr);
  fake_.clearCalls();
  ageAll(accountFolder(), "photosOfPhotoset72157900--", 86400);
  ASSERT_NE(flickr_->photosOfPhotoset(other, 1, nullptr), nullptr);
  EXPECT_TRUE(fake_.calls().isEmpty());
  ageAll(accountFolder(), "photosOfPhotoset72157900--", 86401);
  ASSERT_NE(flickr_->photosOfPhotoset(other, 1, nullptr), nullptr);
  EXPECT_EQ(fake_.callsOf("flickr.photosets.getPhotos").size(), 1);
}

// Page 0 is read as page 1 and cached as --1.xml. Page 2 of a 12-photo set and page 1 of an empty
// set both fail with the unknown error and leave no cache file.
TEST_F(Photosets, Page0ReadsPage1AndPagesBeyondTheSetFailWithoutFiles) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  const auto cats = set("72157002");
  const auto first = flickr_->photosOfPhotoset(cats, 0, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->page(), 1u);
  EXPECT_TRUE(QFile::exists(accountFolder() + "/photosOfPhotoset72157002--1.xml"));

  for (const auto& [id, page] : {std::pair{QString("72157002"), quint64(2)}, std::pair{QString("72157003"), quint64(1)}}) {
    QVSflickrError error;
    EXPECT_EQ(flickr_->photosOfPhotoset(set(id), page, &error), nullptr) << id.toStdString();
    EXPECT_EQ(error, QVSflickrError::unknownError());
  }
  EXPECT_FALSE(QFile::exists(accountFolder() + "/photosOfPhotoset72157002--2.xml"));
  EXPECT_TRUE(QDir(accountFolder()).entryList({"photosOfPhotoset72157003*"}).isEmpty());
}

// Each unusable argument fails with its missing-info title and sends no request: no user while
// signed out, a null set, and a set ID containing path parts.
TEST_F(Photosets, MissingArgumentsSendNothing) {
  QVSflickrError error;
  EXPECT_EQ(flickr_->photoSetsOfUser(nullptr, &error), nullptr);  // signed out, no user
  EXPECT_EQ(error.errorTitle(), platform::localizedString("qvsflickrSetsOfUserMissingInfoText"));
  error = QVSflickrError();
  EXPECT_EQ(flickr_->photosOfPhotoset(nullptr, 1, &error), nullptr);
  EXPECT_EQ(error.errorTitle(), platform::localizedString("qvsflickrPhotosOfPhotosetMissingInfoText"));
  error = QVSflickrError();
  EXPECT_EQ(flickr_->photosOfPhotoset(set("../../etc"), 1, &error), nullptr);
  EXPECT_EQ(error.errorTitle(), platform::localizedString("qvsflickrPhotosOfPhotosetMissingInfoText"));
  EXPECT_TRUE(fake_.calls().isEmpty());
}

// The account's list reads as one page holding its three own sets; the other owner's set is not
// counted.
TEST_F(Photosets, TheListIsOnePageCachedSevenDaysForTheAccountAndHalfThatForOthers) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  fake_.clearCalls();
  QVSflickrError error;
  const auto sets = flickr_->photoSetsOfUser(nullptr, &error);
  ASSERT_NE(sets, nullptr) << error.description().toStdString();
  EXPECT_EQ(sets->page(), 1u);
  EXPECT_EQ(sets->pages(), 1u);
  EXPECT_EQ(sets->total(), 3u);
  const auto list = sets->objectsOf<QVSflickrPhotoSet>();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[0]->title(), "Holidays");
  EXPECT_EQ(list[0]->photoCount(), 1247u);
  EXPECT_EQ(list[0]->videoCount(), 3u);
  EXPECT_EQ(list[0]->ownerID(), "12345678@N00");
  EXPECT_EQ(list[0]->primaryFarm(), "66");
  EXPECT_EQ(list[0]->viewCount(), 12u);

  const QString own = accountFolder() + "/photosetsOfUser12345678%40N00.xml";
  ASSERT_TRUE(QFile::exists(own));
  // 604800 seconds is seven days. At exactly that age the list is still fresh, so getList stays at
  // the single earlier call.
  ageAll(accountFolder(), "photosetsOfUser12345678", 604800);
  ASSERT_NE(flickr_->photoSetsOfUser(nullptr, nullptr), nullptr);
  EXPECT_EQ(fake_.callsOf("flickr.photosets.getList").size(), 1);

  auto other = std::make_shared<QVSflickrUser>();
  other->setUserID("999@N01");
  const auto theirs = flickr_->photoSetsOfUser(other, nullptr);
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(theirs->total(), 1u);
  // 302400 seconds is half of seven days: still fresh at that age, expired one second later.
  ageAll(accountFolder(), "photosetsOfUser999", 302400);
  ASSERT_NE(flickr_->photoSetsOfUser(other, nullptr), nullptr);
  EXPECT_EQ(fake_.callsOf("flickr.photosets.getList").size(), 2);
  ageAll(accountFolder(), "photosetsOfUser999", 302401);
  ASSERT_NE(flickr_->photoSetsOfUser(other, nullptr), nullptr);
  EXPECT_EQ(fake_.callsOf("flickr.photosets.getList").size(), 3);
}

// A service failure whose message matches a localized string shows that string as the title; a
// message with no match becomes the unknown error.
TEST_F(Photosets, AFailureTheTableDoesNotNameIsTheUnknownError) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  fake_.setFault(FakeFlickrService::Fault::ServiceFailure, "flickr.photosets.getList", 0, "Nobody knows why");
  QVSflickrError error;
  EXPECT_EQ(flickr_->photoSetsOfUser(nullptr, &error), nullptr);
  EXPECT_EQ(error, QVSflickrError::unknownError());
  fake_.setFault(FakeFlickrService::Fault::ServiceFailure, "flickr.photosets.getList", 0, "User not found");
  EXPECT_EQ(flickr_->photoSetsOfUser(nullptr, &error), nullptr);
  EXPECT_EQ(error.errorTitle(), platform::localizedString("User not found"));
}

// Signed out, the other user's list is fetched without a token and cached under notAuth; signing
// in removes that folder.
TEST_F(Photosets, SignedOutAnswersGoToTheFolderForNoAccount) {
  auto owner = std::make_shared<QVSflickrUser>();
  owner->setUserID("999@N01");
  ASSERT_NE(flickr_->photoSetsOfUser(owner, nullptr), nullptr);
  EXPECT_TRUE(QFile::exists(root_.path() + "/notAuth/photosetsOfUser999%40N01.xml"));
  EXPECT_TRUE(fake_.calls().last().token.isEmpty());
  // A sign-in drops what was fetched signed out.
  ASSERT_TRUE(fake_.signIn(*flickr_));
  EXPECT_FALSE(QDir(root_.path() + "/notAuth").exists());
}

// A page to read, and whether reading it must also fetch a later five-page pack in the background.
struct PreloadCase {
  quint64 page;
  bool preloads;  // the next five-pack (page + 4) is fetched in the background
};

class Preload : public Photosets, public ::testing::WithParamInterface<PreloadCase> {};

// Preloading runs with no delay, and waitForBackgroundWork lets it finish before the calls are
// counted. The foreground read asks for the 500-item pack holding the page, (page+4)/5, so page 7
// asks for 2. A preload that is due asks for the pack holding page+4, (page+8)/5, so page 7 also
// asks for 3. Pages 2 and 7, the second page of a pack, preload; pages 1 and 8 do not.
TEST_P(Preload, TheSecondPageOfAFivePackFetchesTheNextFivePack) {
  const PreloadCase c = GetParam();
  fake_.setPhotoSets({{"72157001", "Big", 1100, 0, {}}, {"72157002", "Ten pages", 1000, 0, {}}});
  ASSERT_TRUE(fake_.signIn(*flickr_));
  flickr_->setShouldPreload(true);
  flickr_->setPreloadDelayMs(0);
  for (const QString id : {"72157001", "72157002"}) {
    fake_.clearCalls();
    ASSERT_NE(flickr_->photosOfPhotoset(set(id), c.page, nullptr), nullptr);
    flickr_->waitForBackgroundWork();
    QStringList expected{QString::number((c.page + 4) / 5) + "/500"};
    // 11 pages: page 7 + 4 is there; 10 pages: it is not.
    const bool due = c.preloads && (id == QLatin1String("72157001") || c.page + 4 <= 10);
    if (due) expected << QString::number((c.page + 4 + 4) / 5) + "/500";
    EXPECT_EQ(pagesOfPerPage(fake_.callsOf("flickr.photosets.getPhotos")), expected) << id.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, Preload,
                         ::testing::Values(PreloadCase{7, true}, PreloadCase{8, false}, PreloadCase{2, true},
                                           PreloadCase{1, false}));

// Page 11, the first page of pack 3, is cached and then aged far past expiry. A preload from page
// 7 still skips pack 3 because that file exists, so only pack 2 is requested.
TEST_F(Photosets, APreloadSkipsAFivePackWhoseFirstPageIsCached) {
  fake_.setPhotoSets({{"72157001", "Big", 1100, 0, {}}});
  ASSERT_TRUE(fake_.signIn(*flickr_));
  ASSERT_NE(flickr_->photosOfPhotoset(set("72157001"), 11, nullptr), nullptr);
  ageAll(accountFolder(), "photosOfPhotoset72157001--11", 99999999);  // expired, still there
  flickr_->setShouldPreload(true);
  flickr_->setPreloadDelayMs(0);
  fake_.clearCalls();
  ASSERT_NE(flickr_->photosOfPhotoset(set("72157001"), 7, nullptr), nullptr);
  flickr_->waitForBackgroundWork();
  EXPECT_EQ(pagesOfPerPage(fake_.callsOf("flickr.photosets.getPhotos")), QStringList{"2/500"});
}

}  // namespace
