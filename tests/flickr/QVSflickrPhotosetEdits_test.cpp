// Photo-set edits against the local stand-in of the service: after each
// accepted change the set's cached pages and the cached set list show it
// without a new request, and what cannot be patched is asked for again.
#include <gtest/gtest.h>

#include "flickr/QVSflickrConveniencePhoto.h"
#include "flickr/QVSflickrPhotoOperations.h"
#include "platform/strings/localized_strings.h"
#include "tests/flickr/flickr_ops_fixture.h"

using flickrtest::SignedInClient;
using nlohmann::ordered_json;
using qvsflickr::Photos;
using testenv::FakeFlickrPhotoMethods;

namespace {

// The number of requests sent for these two methods tells whether a read was answered from the
// cache.
const char* const kGetPhotos = "flickr.photosets.getPhotos";
const char* const kGetList = "flickr.photosets.getList";

// Builds count photos with consecutive IDs starting at from, each with the same id and title
// dictionary the server would send; e.g. numbered(5001, 3) gives 5001, 5002 and 5003.
Photos numbered(int from, int count) {
  Photos photos;
  for (int i = 0; i < count; ++i) {
    auto p = std::make_shared<QVSflickrPhoto>();
    p->setPhotoID(QString::number(from + i));
    p->setDictionaryRepresentation({{"id", std::to_string(from + i)}, {"title", "p"}});
    photos.append(p);
  }
  return photos;
}

// The server-side form of the same photos: JSON entries for a getPhotos answer.
ordered_json photoEntries(int from, int count) {
  ordered_json list = ordered_json::array();
  for (int i = 0; i < count; ++i) list.push_back({{"id", std::to_string(from + i)}, {"title", "p"}});
  return list;
}

// Set s1 owned by the signed-in test user, with primary photo 1 and the caller's photo count; the
// edits are expected to update that count.
QVSflickrPhotoSetPtr setS1(quint64 photos) {
  auto set = std::make_shared<QVSflickrPhotoSet>();
  set->setPhotosetID(QStringLiteral("s1"));
  set->setOwnerID(flickrtest::kUserID);
  set->setTitle(QStringLiteral("Boats"));
  set->setPrimaryID(QStringLiteral("1"));
  set->setPhotoCount(photos);
  return set;
}

// A set of `total` photos served 500 at a time, and an account with one
// other set beside it.
void serveSet(SignedInClient& client, int total) {
  // Serves 500 photos per request, starting from the request's page parameter. For page 1 of a
  // 250-photo set, from is 0 and count is 250; page 2 would give from 500 and count max(0,
  // min(500, -250)) = 0.
  client.fake.handle(kGetPhotos, [total](const FakeFlickrPhotoMethods::Call& call) {
    const int page = call.parameters.value("page").toInt();
    const int from = (page - 1) * 500;
    const int count = std::max(0, std::min(500, total - from));
    return FakeFlickrPhotoMethods::ok("photoset", {{"id", "s1"}, {"owner", "12345@N00"}, {"page", page},
                                                   {"pages", 1}, {"perpage", 500}, {"total", total},
                                                   {"photo", photoEntries(1 + from, count)}});
  });
  // The list holds s1 with the served total and s2 with 3 photos; s2 is what must remain after s1
  // is deleted.
  client.fake.answer(kGetList, FakeFlickrPhotoMethods::ok(
                                   "photosets", {{"photoset",
                                                  {{{"id", "s1"}, {"title", {{"_content", "Boats"}}}, {"photos", total}},
                                                   {{"id", "s2"}, {"title", {{"_content", "Sea"}}}, {"photos", 3}}}}}));
  // Every write method answers success with an empty photoset object.
  for (const char* method : {"flickr.photosets.addPhoto", "flickr.photosets.delete", "flickr.photosets.editMeta",
                             "flickr.photosets.removePhotos", "flickr.photosets.setPrimaryPhoto",
                             "flickr.photosets.editPhotos", "flickr.photosets.reorderPhotos"})
    client.fake.answer(method, FakeFlickrPhotoMethods::ok("photoset", ordered_json::object()));
}

// Photo IDs of a cached page in order; a null page gives an empty list.
QStringList idsOf(const QVSflickrReturnObjectsContainerPtr& page) {
  QStringList ids;
  for (quint64 i = 0; page && i < page->count(); ++i) ids.append(page->objectAs<QVSflickrPhoto>(i)->photoID());
  return ids;
}

}  // namespace

// Reading pages 1–3 of a 250-photo set costs one getPhotos request, since one 500-photo answer
// fills all the 100-item cached pages. Adding 30 photos grows page 3 from 50 to 80 and moves every
// page's total to 280. Adding 60 more tops page 3 up to 100 and spills 40 into a new page 4
// starting at 6021. None of this sends another getPhotos.
TEST(PhotosetEdits, AddedPhotosFillTheLastCachedPageThenANewOne) {
  SignedInClient client;
  serveSet(client, 250);
  auto set = setS1(250);
  QVSflickrError error;
  for (quint64 page : {1, 2, 3}) ASSERT_TRUE(client.flickr->photosOfPhotoset(set, page, &error));
  ASSERT_EQ(client.sent(kGetPhotos), 1);

  ASSERT_TRUE(qvsflickr::convenience::addPhotos(set, numbered(5001, 30), &error, nullptr, client.flickr.get()));
  EXPECT_EQ(set->photoCount(), 280u);
  const auto page3 = client.flickr->photosOfPhotoset(set, 3, &error);
  ASSERT_TRUE(page3);
  EXPECT_EQ(page3->count(), 80u);
  EXPECT_EQ(page3->total(), 280u);
  EXPECT_EQ(page3->pages(), 3u);
  EXPECT_EQ(idsOf(page3).last(), QStringLiteral("5030"));
  EXPECT_EQ(client.flickr->photosOfPhotoset(set, 1, &error)->total(), 280u);
  EXPECT_EQ(client.sent(kGetPhotos), 1);

  ASSERT_TRUE(qvsflickr::editPhotoSetByAddingPhotos(*client.flickr, set, numbered(6001, 60), &error, nullptr));
  EXPECT_EQ(client.flickr->photosOfPhotoset(set, 3, &error)->count(), 100u);
  const auto page4 = client.flickr->photosOfPhotoset(set, 4, &error);
  ASSERT_TRUE(page4);
  EXPECT_EQ(page4->count(), 40u);
  EXPECT_EQ(idsOf(page4).first(), QStringLiteral("6021"));
  EXPECT_EQ(client.sent(kGetPhotos), 1);

  // Photos the set got lately are not sent again.
  client.fake.clearCalls();
  EXPECT_TRUE(qvsflickr::editPhotoSetByAddingPhotos(*client.flickr, set, numbered(5001, 3), &error, nullptr));
  EXPECT_TRUE(client.fake.calls().isEmpty());
}

// The service rejects only photo 702. The call still returns true, hands back exactly that photo
// in failed, sets error, and raises the count by the two accepted photos, from 10 to 12.
TEST(PhotosetEdits, AFailedAdditionReportsItsPhotoAndCountsOnlyTheOthers) {
  SignedInClient client;
  serveSet(client, 10);
  client.fake.handle("flickr.photosets.addPhoto", [](const FakeFlickrPhotoMethods::Call& call) {
    if (call.parameters.value("photo_id") == "702") return FakeFlickrPhotoMethods::fail(3, "Photo already in set");
    return FakeFlickrPhotoMethods::ok("photoset", ordered_json::object());
  });
  auto set = setS1(10);
  const Photos photos = numbered(701, 3);
  QVSflickrError error;
  Photos failed;
  EXPECT_TRUE(qvsflickr::editPhotoSetByAddingPhotos(*client.flickr, set, photos, &error, &failed));
  EXPECT_EQ(failed, Photos{photos[1]});
  EXPECT_TRUE(error.isSet());
  EXPECT_EQ(set->photoCount(), 12u);
}

// Removing photos 5 and 6 sends one removePhotos call with the IDs joined by a comma. Page 1 is
// then patched from the cache: it still holds 100 items, ends at 102 because the next page's first
// two photos move up, and shows a total of 248, all without a new read.
TEST(PhotosetEdits, RemovingPhotosPullsLaterPhotosUpWithoutARequest) {
  SignedInClient client;
  serveSet(client, 250);
  auto set = setS1(250);
  QVSflickrError error;
  ASSERT_TRUE(client.flickr->photosOfPhotoset(set, 1, &error));
  const auto page1 = qvsflickr::convenience::removePhotos(set, numbered(5, 2), 1, &error, client.flickr.get());
  ASSERT_TRUE(page1) << error.description().toStdString();
  EXPECT_EQ(page1->count(), 100u);
  EXPECT_FALSE(idsOf(page1).contains(QStringLiteral("5")));
  EXPECT_EQ(idsOf(page1).last(), QStringLiteral("102"));
  EXPECT_EQ(page1->total(), 248u);
  EXPECT_EQ(client.sent(kGetPhotos), 1);
  const auto removal = client.fake.callsOf("flickr.photosets.removePhotos");
  ASSERT_EQ(removal.size(), 1);
  EXPECT_EQ(removal.first().parameters.value("photo_ids"), "5,6");
}

// Edits must reach the cached set list. A new title is patched into it, so the next list read
// sends no getList, and repeating the same title and description sends nothing at all.
TEST(PhotosetEdits, ListEditsShowInTheNextListReadOrAreAskedForOnce) {
  SignedInClient client;
  serveSet(client, 10);
  auto set = setS1(10);
  QVSflickrError error;
  ASSERT_TRUE(client.flickr->photoSetsOfUser(nullptr, &error));

  // Title: patched in place.
  ASSERT_TRUE(qvsflickr::convenience::setTitle(set, QStringLiteral("Ships"), QStringLiteral("Old ones"), &error,
                                               client.flickr.get()));
  auto sets = client.flickr->photoSetsOfUser(nullptr, &error);
  ASSERT_TRUE(sets);
  EXPECT_EQ(sets->objectAs<QVSflickrPhotoSet>(0)->title(), QStringLiteral("Ships"));
  EXPECT_EQ(client.sent(kGetList), 1);
  // Setting the same texts again sends nothing.
  client.fake.clearCalls();
  EXPECT_TRUE(qvsflickr::editPhotoSetWithTitle(*client.flickr, set, "Ships", "Old ones", &error));
  EXPECT_TRUE(client.fake.calls().isEmpty());

  // Primary photo of a set the cached list does not hold: the list goes and
  // is asked for exactly once more.
  auto stranger = setS1(1);
  stranger->setPhotosetID(QStringLiteral("s9"));
  ASSERT_TRUE(qvsflickr::editPhotoSetBySettingPrimaryPhoto(*client.flickr, stranger, numbered(42, 1).first(), &error));
  // The set object itself takes the new primary photo ID.
  EXPECT_EQ(stranger->primaryID(), QStringLiteral("42"));
  ASSERT_TRUE(client.flickr->photoSetsOfUser(nullptr, &error));
  ASSERT_TRUE(client.flickr->photoSetsOfUser(nullptr, &error));
  EXPECT_EQ(client.sent(kGetList), 1);

  // Deletion: the set leaves the list and its pages go.
  ASSERT_TRUE(client.flickr->photosOfPhotoset(set, 1, &error));
  // Cleared so the counts below cover only the deletion and what follows it.
  client.fake.clearCalls();
  ASSERT_TRUE(qvsflickr::convenience::deleteSet(set, &error, client.flickr.get()));
  sets = client.flickr->photoSetsOfUser(nullptr, &error);
  ASSERT_TRUE(sets);
  ASSERT_EQ(sets->count(), 1u);
  EXPECT_EQ(sets->objectAs<QVSflickrPhotoSet>(0)->photosetID(), QStringLiteral("s2"));
  // The smaller list comes from the cache without a getList request.
  EXPECT_EQ(client.sent(kGetList), 0);
  // The deleted set's pages were dropped, so reading page 1 again costs one getPhotos request.
  ASSERT_TRUE(client.flickr->photosOfPhotoset(set, 1, &error));
  EXPECT_EQ(client.sent(kGetPhotos), 1);
}

// Replacing the photos with 150 new ones (900–1049) rewrites the cached pages without any read:
// page 2 holds 50 photos starting at 1000. The single editPhotos call names the first new photo,
// 900, as primary.
TEST(PhotosetEdits, ReplacingThePhotosWritesEveryPageAnew) {
  SignedInClient client;
  serveSet(client, 10);
  auto set = setS1(10);
  QVSflickrError error;
  ASSERT_TRUE(qvsflickr::convenience::setPhotos(set, numbered(900, 150), &error, client.flickr.get()));
  EXPECT_EQ(set->photoCount(), 150u);
  const auto page2 = client.flickr->photosOfPhotoset(set, 2, &error);
  ASSERT_TRUE(page2);
  EXPECT_EQ(page2->count(), 50u);
  EXPECT_EQ(idsOf(page2).first(), QStringLiteral("1000"));
  EXPECT_EQ(client.sent(kGetPhotos), 0);
  const auto edit = client.fake.callsOf("flickr.photosets.editPhotos");
  ASSERT_EQ(edit.size(), 1);
  EXPECT_EQ(edit.first().parameters.value("primary_photo_id"), "900");
}

// Each case must fail before any call is made. Signed out gives the not-authorized title and a
// read-only account gives the not-enough-permissions title, both compared through localizedString.
TEST(PhotosetEdits, WritesNeedAnAccountWithWriteRights) {
  struct Case {
    const char* name;
    quint64 privileges;
    bool signedIn;
    QString titleKey;
  };
  const std::vector<Case> cases = {
      {"signed out", QVSflickrPrivilegesWrite, false, "qvsflickrNotAuthorizedErrorTitle"},
      {"read only", QVSflickrPrivilegesRead, true, "qvsflickrNotEnoughPermissionsErrorTitle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedInClient client(c.privileges, c.signedIn);
    QVSflickrError error;
    EXPECT_FALSE(qvsflickr::convenience::deleteSet(setS1(1), &error, client.flickr.get()));
    EXPECT_EQ(error.errorTitle(), platform::localizedString(c.titleKey));
    EXPECT_TRUE(client.fake.calls().isEmpty());
  }
}
