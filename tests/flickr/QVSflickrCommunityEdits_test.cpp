// The edits with logic of their own: favorites and pool adds and removals
// with their page upkeep and added lists, the gallery's item limit and
// added list, and the reads that walk: the collection tree and the contacts
// over several pages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrConvenienceCommunity.h"
#include "platform/strings/localized_strings.h"
#include "tests/flickr/flickr_community_fixture.h"

namespace {

using namespace communitytest;
using qvsflickr::cache::Family;
using qvsflickr::cache::Kind;

// Every pool request must carry this group ID, which also appears in pool cache names such as
// "photosOfGroup34427469792@N01-1.xml".
const QString kGroup = QStringLiteral("34427469792@N01");

// Every cache file of the account with its content (key order aside).
std::map<QString, nlohmann::json> snapshotOf(const Client& client) {
  std::map<QString, nlohmann::json> out;
  for (const QString& name : qvsflickr::cache::fileNames(client.folder())) {
    // A file that cannot be read is still recorded, as a marker string, so it counts in the
    // comparison.
    const auto answer = client.cached(name);
    // Dumping and re-parsing turns the cache's JSON into nlohmann::json, which json::diff can
    // compare.
    out[name] = answer ? nlohmann::json::parse(answer->dump()) : nlohmann::json("(unreadable)");
  }
  return out;
}

// What differs between two snapshots, file by file (empty when nothing).
std::string differences(const std::map<QString, nlohmann::json>& before, const std::map<QString, nlohmann::json>& after) {
  std::string out;
  // Files that are missing or changed in the later snapshot are reported, with changes shown as a
  // JSON patch.
  for (const auto& [name, content] : before) {
    const auto it = after.find(name);
    if (it == after.end()) out += "missing " + name.toStdString() + "; ";
    else if (it->second != content) out += name.toStdString() + ": " + nlohmann::json::diff(content, it->second).dump() + "; ";
  }
  // Files that exist only in the later snapshot are reported as new.
  for (const auto& [name, content] : after)
    if (!before.count(name)) out += "new " + name.toStdString() + "; ";
  return out;
}

// A group with nothing set but its ID.
QVSflickrGroupPtr group() {
  auto g = std::make_shared<QVSflickrGroup>();
  g->setGroupID(kGroup);
  return g;
}

// Answers ok for every photo but those listed, which fail.
Fake::Handler okBut(const QStringList& failing) {
  // The list is captured by value, so the handler stays usable after okBut returns. Each failure
  // answers error 1, "Photo not found".
  return [failing](const Fake::Call& call) {
    return failing.contains(call.parameters.value("photo_id")) ? Fake::fail(1, QStringLiteral("Photo not found"))
                                                               : Fake::ok("photo", Json::object());
  };
}

// --- Favorites and pools ------------------------------------------------------------------

TEST(CommunityFavorites, AddedThenRemovedLeavesTheCachedListsAsBeforeWithoutAnotherRead) {
  Client client;
  // One page of 60 favorites, so all of them sit in cache page 1.
  client.fake.answer("flickr.favorites.getList", photoPage("photos", 1, 60, 60));
  ASSERT_TRUE(qvsflickr::favoritesOfUser(*client.flickr, nullptr, 1, nullptr));
  const auto before = snapshotOf(client);
  const QStringList firstPage = idsInAnswer(client.cached("favorites24680@N00-1.xml"));
  // Earlier calls are cleared, so methodsSent lists only the two edits. It thereby proves the page
  // was never fetched again.
  client.fake.clearCalls();
  client.fake.answer("flickr.favorites.add", Fake::ok("photo", Json::object()));
  client.fake.answer("flickr.favorites.remove", Fake::ok("photo", Json::object()));

  QVSflickrError error;
  qvsflickr::PhotoList failed;
  ASSERT_TRUE(qvsflickr::editFavoritesByAddingPhotos(*client.flickr, {photo("X1")}, &error, &failed));
  EXPECT_FALSE(error.isSet());
  // The new favorite goes on top of cached page 1.
  EXPECT_EQ(idsInAnswer(client.cached("favorites24680@N00-1.xml")).value(0), "X1");
  EXPECT_EQ(qvsflickr::cache::addedArray(client.session(), {Kind::Favorites, {}, {}, {}}), QStringList{"X1"});

  // The page number asks for page 1, which is rebuilt from the updated cache rather than read from
  // the service.
  const auto refreshed = qvsflickr::editFavoritesByRemovingPhotos(*client.flickr, {photo("X1")}, 1, &error, &failed);
  ASSERT_TRUE(refreshed);
  EXPECT_FALSE(error.isSet());
  EXPECT_TRUE(failed.isEmpty());
  EXPECT_EQ(idsOf(refreshed), firstPage);
  // The snapshot taken before the add had no added-list file, so an empty diff shows that removal
  // also deleted the now-empty added list.
  EXPECT_EQ(differences(before, snapshotOf(client)), "");
  EXPECT_EQ(client.methodsSent(), (QStringList{"flickr.favorites.add", "flickr.favorites.remove"}));
}

TEST(CommunityFavorites, RemovalReportsThePhotoThatFailedBesideTheRefreshedPage) {
  Client client;
  // 300 favorites in one answer fill cache pages 1–3. The photoPage IDs run p0, p1, ….
  client.fake.answer("flickr.favorites.getList", photoPage("photos", 1, 300, 300));
  ASSERT_TRUE(qvsflickr::favoritesOfUser(*client.flickr, nullptr, 1, nullptr));
  qvsflickr::cache::updateAddedArray(client.session(), {Kind::Favorites, {}, {}, {}}, {"p1", "p3", "q7"});
  // Every removal succeeds except the one for p2.
  client.fake.handle("flickr.favorites.remove", okBut({"p2"}));

  QVSflickrError error;
  qvsflickr::PhotoList failed;
  const auto page = qvsflickr::editFavoritesByRemovingPhotos(*client.flickr, {photo("p1"), photo("p2"), photo("p3")}, 1,
                                                             &error, &failed);
  ASSERT_TRUE(page);
  const QStringList ids = idsOf(page);
  // p1 and p3 are gone while p2, whose removal failed, stays. To refill page 1, p100 and p101 move
  // up from page 2, which now starts at p102.
  EXPECT_EQ(ids.mid(0, 3), (QStringList{"p0", "p2", "p4"}));
  EXPECT_EQ(ids.mid(97), (QStringList{"p99", "p100", "p101"}));
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed[0]->photoID(), "p2");
  EXPECT_TRUE(error.isSet());  // the failure is not dropped
  // Only the photos actually removed leave the added list. q7 was never part of this edit and
  // stays.
  EXPECT_EQ(qvsflickr::cache::addedArray(client.session(), {Kind::Favorites, {}, {}, {}}), QStringList{"q7"});
  EXPECT_EQ(idsInAnswer(client.cached("favorites24680@N00-2.xml")).value(0), "p102");
  // The single getList is the one from the setup, so the refreshed page comes from the cache.
  EXPECT_TRUE(client.fake.callsOf("flickr.favorites.getList").size() == 1);
}

TEST(CommunityFavorites, PhotosAlreadyAddedOrOwnAreNotSent) {
  Client client;
  qvsflickr::cache::updateAddedArray(client.session(), {Kind::Favorites, {}, {}, {}}, {"a1"});
  QVSflickrError error;
  // a1 is already on the added list and "own" belongs to the account's user. Both are skipped, no
  // request is sent, and the call still succeeds.
  EXPECT_TRUE(qvsflickr::editFavoritesByAddingPhotos(*client.flickr, {photo("a1"), photo("own", kUserID)}, &error, nullptr));
  EXPECT_TRUE(client.fake.calls().isEmpty());
}

TEST(CommunityFavorites, AddWithoutACachedFirstPageDeletesTheFamilyAndKeepsTheNewest500) {
  Client client;
  // Only page 2 is cached. Without page 1 the new photos cannot be placed, so the whole family is
  // deleted.
  client.putCache("favorites24680@N00-2.xml", photoPage("photos", 1, 10, 10));
  QStringList old;
  for (int i = 0; i < 500; ++i) old.append(QStringLiteral("old%1").arg(i));
  qvsflickr::cache::updateAddedArray(client.session(), {Kind::Favorites, {}, {}, {}}, old);
  client.fake.answer("flickr.favorites.add", Fake::ok("photo", Json::object()));
  QVSflickrError error;
  EXPECT_TRUE(qvsflickr::editFavoritesByAddingPhotos(*client.flickr, {photo("n1"), photo("n2")}, &error, nullptr));
  EXPECT_FALSE(client.hasCache("favorites24680@N00-2.xml"));
  const auto added = qvsflickr::cache::addedArray(client.session(), {Kind::Favorites, {}, {}, {}}).value();
  // New IDs go in front, newest first (n2 was added after n1). The list is then cut to 500, which
  // drops old498 and old499.
  EXPECT_EQ(added.mid(0, 3), (QStringList{"n2", "n1", "old0"}));
  EXPECT_EQ(added.last(), "old497");
}

TEST(CommunityGroupPool, AddWhereEveryRequestFailsReportsTheLastErrorAndEveryIdentifiedPhoto) {
  Client client;
  client.fake.handle("flickr.groups.pools.add", okBut({"a", "b"}));
  QVSflickrError error;
  qvsflickr::PhotoList failed;
  auto unidentified = std::make_shared<QVSflickrPhoto>();
  // The photo with no ID is not sent and is not listed as failed. Both requests that are sent
  // fail, so the call returns false.
  EXPECT_FALSE(qvsflickr::convenience::addPhotos(group(), {photo("a"), unidentified, photo("b")}, &error, &failed,
                                                 *client.flickr));
  EXPECT_TRUE(error.isSet());
  QStringList ids;
  for (const auto& p : failed) ids.append(p->photoID());
  EXPECT_EQ(ids, (QStringList{"a", "b"}));
  for (const auto& call : client.fake.calls()) EXPECT_EQ(call.parameters.value("group_id"), kGroup);
  // A photo whose add failed is not put on the pool's added list.
  EXPECT_FALSE(qvsflickr::cache::addedArray(client.session(), {Kind::GroupPool, kGroup, {}, {}}).value().contains("a"));
}

TEST(CommunityGroupPool, AddPushesOntoTheCachedPoolAndRemovalTakesItBack) {
  Client client;
  // 300 pool photos fill cache pages 1–3.
  client.fake.answer("flickr.groups.pools.getPhotos", photoPage("photos", 1, 300, 300));
  ASSERT_TRUE(qvsflickr::photosOfGroup(*client.flickr, group(), 1, nullptr));
  const auto before = snapshotOf(client);
  client.fake.answer("flickr.groups.pools.add", Fake::ok("photo", Json::object()));
  client.fake.answer("flickr.groups.pools.remove", Fake::ok("photo", Json::object()));
  QVSflickrError error;
  ASSERT_TRUE(qvsflickr::editGroupByAddingPhotos(*client.flickr, group(), {photo("Z"), photo("Y")}, &error, nullptr));
  // The added photos go on top of page 1 in the order given.
  EXPECT_EQ(idsInAnswer(client.cached("photosOfGroup34427469792@N01-1.xml")).mid(0, 2), (QStringList{"Z", "Y"}));
  const auto page = qvsflickr::editGroupByRemovingPhotos(*client.flickr, group(), {photo("Z"), photo("Y")}, 1, &error, nullptr);
  ASSERT_TRUE(page);
  // After removal, page 1 starts with p0 again, as before the add.
  EXPECT_EQ(idsOf(page).value(0), "p0");
  // Pages 1 and 2 are as they were; the last page, now short, is dropped so
  // that its next read fetches it again.
  EXPECT_EQ(differences(before, snapshotOf(client)), "missing " + onDisk("photosOfGroup34427469792@N01-3.xml").toStdString() + "; ");
  EXPECT_TRUE(client.fake.callsOf("flickr.groups.pools.getPhotos").size() == 1);
}

TEST(CommunityGroupPool, RemovingNoPhotosGivesAnEmptyPage) {
  Client client;
  // An empty list sends nothing and still returns an empty page. Null error and failed pointers
  // are accepted.
  const auto page = qvsflickr::editGroupByRemovingPhotos(*client.flickr, group(), {}, 3, nullptr, nullptr);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->objects().isEmpty());
  EXPECT_TRUE(client.fake.calls().isEmpty());
}

// --- Gallery limit -------------------------------------------------------------------------

Json cachedGalleryPhotos(int count) {
  Json photos = Json::array();
  for (int i = 0; i < count; ++i) photos.push_back(photoEntry(QStringLiteral("c%1").arg(i)));
  return Fake::ok("photos", Json{{"page", "1"}, {"pages", "1"}, {"total", std::to_string(count)}, {"photo", photos}});
}

// The gallery belongs to the account's user, with the item counts the limit check reads.
QVSflickrGalleryPtr ownGallery(quint64 photos, quint64 videos) {
  auto g = std::make_shared<QVSflickrGallery>();
  g->setGalleryID("G1");
  g->setOwnerID(kUserID);
  g->setPhotosCount(photos);
  g->setVideosCount(videos);
  return g;
}

// One limit scenario: the counts on the gallery record, the size of the cached photo list, whether
// any request goes out, which photos are reported failed, and the localized key of the expected
// error title.
struct LimitCase {
  const char* name;
  quint64 recordPhotos, recordVideos;
  int cachedPhotos;  // -1: no cached list
  bool sends;
  QStringList failedIDs;
  QString errorTitleKey;  // empty: no error
};
// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }


class CommunityGalleryLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CommunityGalleryLimit, AddingHonoursEighteenItems) {
  const LimitCase& c = GetParam();
  Client client;
  if (c.cachedPhotos >= 0) client.putCache("galleryG1.xml", cachedGalleryPhotos(c.cachedPhotos));
  client.fake.answer("flickr.galleries.addPhoto", Fake::ok("photo", Json::object()));
  QVSflickrError error;
  qvsflickr::PhotoList failed;
  const bool ok = qvsflickr::editGalleryByAddingPhotos(*client.flickr, ownGallery(c.recordPhotos, c.recordVideos),
                                                       {photo("n1"), photo("n2"), photo("n3")}, {}, &error, &failed);
  // In "SeventeenBothWays", 17 items plus 3 new ones is still sent, so only an already-full
  // gallery of 18 is refused. With the record at 18, all three photos are reported failed. With
  // the cached list at 18, none are listed and the error title differs.
  EXPECT_EQ(ok, c.sends);
  EXPECT_EQ(client.fake.calls().isEmpty(), !c.sends);
  QStringList ids;
  for (const auto& p : failed) ids.append(p->photoID());
  EXPECT_EQ(ids, c.failedIDs);
  EXPECT_EQ(error.errorTitle(), c.errorTitleKey.isEmpty() ? QString() : platform::localizedString(c.errorTitleKey));
}

INSTANTIATE_TEST_SUITE_P(
    Community, CommunityGalleryLimit,
    ::testing::Values(LimitCase{"SeventeenBothWays", 16, 1, 17, true, {}, {}},
                      LimitCase{"RecordCountsEighteen", 17, 1, 0, false, {"n1", "n2", "n3"}, "qvsflickrGalleryTooManyItemsText"},
                      LimitCase{"CachedListHoldsEighteen", 0, 0, 18, false, {}, "qvsflickrGalleryAddPhotosTooManyItemsErrorTitle"},
                      LimitCase{"NothingCached", 0, 0, -1, true, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommunityGalleryLimit, SettingPhotosTakesEighteenAndRefusesNineteen) {
  Client client;
  client.fake.answer("flickr.galleries.editPhotos", Fake::ok("gallery", Json::object()));
  qvsflickr::PhotoList photos;
  for (int i = 0; i < 19; ++i) photos.append(photo(QStringLiteral("s%1").arg(i)));
  QVSflickrError error;
  // 19 photos are refused before any request, with a missingInfo error.
  EXPECT_FALSE(qvsflickr::editGalleryBySettingPhotosInOrder(*client.flickr, ownGallery(0, 0), photos, photos[0], &error));
  EXPECT_EQ(error, QVSflickrError::missingInfo("qvsflickrGalleryEditByRearranginPhotosTooManyItems"));
  EXPECT_TRUE(client.fake.calls().isEmpty());
  photos.removeLast();
  EXPECT_TRUE(qvsflickr::editGalleryBySettingPhotosInOrder(*client.flickr, ownGallery(0, 0), photos, photos[0], &error));
  // With 18 photos a single editPhotos request carries all of them as comma-separated IDs.
  EXPECT_EQ(client.fake.calls().value(0).parameters.value("photo_ids").split(',').size(), 18);
}

TEST(CommunityGalleryAdd, SkipsPhotosAlreadyThereKeepsTheNewest18AndMakesTheFirstTheCover) {
  Client client;
  client.putCache("galleryG1.xml", cachedGalleryPhotos(2));
  // The cached galleries list has G1 at 2 photos and 0 videos, with no cover set.
  client.putCache("galleries24680@N00.xml",
                  Fake::ok("galleries", Json{{"gallery", Json::array({Json{{"id", "G1"}, {"count_photos", "2"},
                                                                           {"count_videos", "0"}, {"primary_photo_id", ""}}})}}));
  QStringList added;
  for (int i = 0; i < 17; ++i) added.append(QStringLiteral("a%1").arg(i));
  const Family family{Kind::GalleryPhotos, {}, {}, "G1"};
  qvsflickr::cache::updateAddedArray(client.session(), family, added);
  // Every add succeeds except the one for "bad".
  client.fake.handle("flickr.galleries.addPhoto", okBut({"bad"}));

  QVSflickrError error;
  qvsflickr::PhotoList failed;
  auto gallery = ownGallery(2, 0);
  // Two comments for four photos: no comment is sent.
  ASSERT_TRUE(qvsflickr::editGalleryByAddingPhotos(*client.flickr, gallery,
                                                   {photo("n1"), photo("a3"), photo("c1"), photo("bad"), photo("n2", "13579@N00", "video")},
                                                   {"x", "y"}, &error, &failed));
  QStringList sent;
  for (const auto& call : client.fake.calls()) {
    sent.append(call.parameters.value("photo_id"));
    EXPECT_FALSE(call.parameters.contains("comment"));
  }
  // a3 is skipped because it is on the added list, and c1 because it is already in the cached
  // gallery. n1, bad and n2 are sent.
  EXPECT_EQ(sent, (QStringList{"n1", "bad", "n2"}));
  ASSERT_EQ(failed.size(), 1);
  EXPECT_TRUE(error.isSet());
  const QStringList list = qvsflickr::cache::addedArray(client.session(), family).value();
  EXPECT_EQ(list.size(), 18);
  // n2 and n1 go in front of the 17 earlier IDs, and the 19 are cut to 18, which drops a16.
  EXPECT_EQ(list.mid(0, 3), (QStringList{"n2", "n1", "a0"}));
  // In the cached gallery the new photos go at the end, unlike the pool page where they go on top.
  // "bad" failed and is left out.
  EXPECT_EQ(idsInAnswer(client.cached("galleryG1.xml")), (QStringList{"c0", "c1", "n1", "n2"}));
  const auto entry = (*client.cached("galleries24680@N00.xml"))["galleries"]["gallery"][0];
  // The counts rise by one photo (n1) and one video (n2), and the empty cover becomes n1. The
  // gallery object passed in gets the same counts.
  EXPECT_EQ(entry["count_photos"], "3");
  EXPECT_EQ(entry["count_videos"], "1");
  EXPECT_EQ(entry["primary_photo_id"], "n1");
  EXPECT_EQ(gallery->photosCount(), 3u);
  EXPECT_EQ(gallery->videosCount(), 1u);
}

TEST(CommunityGalleryCreate, AnOwnCoverIsNotSentNorListedAsAPhotoOfTheGallery) {
  Client client;
  client.fake.answer("flickr.galleries.create", Fake::ok("gallery", Json{{"id", "G5"}, {"url", "/g/G5"}}));
  QVSflickrError error;
  const auto gallery = qvsflickr::convenience::galleryWithTitle("Mine", "Own", photo("own1", kUserID), &error, *client.flickr);
  ASSERT_TRUE(gallery);
  // The cover is the user's own photo, so it is left out of the create request but kept on the
  // returned gallery.
  EXPECT_FALSE(client.fake.calls().value(0).parameters.contains("primary_photo_id"));
  EXPECT_EQ(gallery->primaryPhotoID(), "own1");
  EXPECT_EQ(gallery->photosCount() + gallery->videosCount(), 0u);
  // The new gallery's photo file is written at once, with no photos in it.
  EXPECT_TRUE(idsInAnswer(client.cached("galleryG5.xml")).isEmpty());
  // The gallery's photos are read from that file: nothing is claimed for 31 days.
  const auto photos = qvsflickr::convenience::photos(gallery, &error, *client.flickr);
  ASSERT_TRUE(photos);
  EXPECT_TRUE(photos->objects().isEmpty());
  // Still only the create call, so the photo read was served from that file.
  EXPECT_EQ(client.fake.calls().size(), 1);
}

// --- Collection tree and contacts ----------------------------------------------------------

TEST(CommunityCollections, ThreeLevelTreeKeepsItsOrderSetsAndDepth) {
  Client client;
  // Two top-level collections. The first nests Europe → Rome/Oslo, and Asia, with sets at the
  // first and third levels. "Bare" has neither sets nor children.
  const Json tree = Fake::ok("collections", Json{{"collection", Json::array({
      Json{{"id", "1"}, {"title", "World"}, {"description", "All"}, {"iconlarge", "/i/1l.jpg"},
           {"set", Json::array({Json{{"id", "s1"}, {"title", "Maps"}, {"description", "Old maps"}}})},
           {"collection", Json::array({
               Json{{"id", "1.1"}, {"title", "Europe"},
                    {"collection", Json::array({Json{{"id", "1.1.1"}, {"title", "Rome"},
                                                     {"set", Json::array({Json{{"id", "s2"}, {"title", "Forum"}},
                                                                          Json{{"id", "s3"}, {"title", "Tiber"}}})}},
                                                Json{{"id", "1.1.2"}, {"title", "Oslo"}}})}},
               Json{{"id", "1.2"}, {"title", "Asia"}}})}},
      Json{{"id", "2"}, {"title", "Bare"}}})}});
  client.fake.answer("flickr.collections.getTree", tree);
  QVSflickrError error;
  const auto top = qvsflickr::collectionsForUser(*client.flickr, nullptr, &error);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->objects().size(), 2);
  // The total counts only the top-level collections.
  EXPECT_EQ(top->total(), 2u);

  // Renders a collection as "id title [sets] (children)", recursing into children, so one string
  // checks order, sets and depth at once.
  std::function<QString(const QVSflickrCollectionPtr&)> outline = [&](const QVSflickrCollectionPtr& c) {
    QStringList sets;
    for (const auto& s : c->containedSets()) sets.append(s->photosetID() + ":" + s->title());
    QStringList children;
    for (const auto& child : c->containedCollections()) children.append(outline(child));
    return c->collectionID() + " " + c->title() + " [" + sets.join(',') + "] (" + children.join(' ') + ")";
  };
  EXPECT_EQ(outline(top->objectAs<QVSflickrCollection>(0)),
            "1 World [s1:Maps] (1.1 Europe [] (1.1.1 Rome [s2:Forum,s3:Tiber] () 1.1.2 Oslo [] ()) 1.2 Asia [] ())");
  EXPECT_EQ(outline(top->objectAs<QVSflickrCollection>(1)), "2 Bare [] ()");
  // The relative icon path is resolved against the fake service's base URL.
  EXPECT_EQ(top->objectAs<QVSflickrCollection>(0)->largeIconURL(), QUrl(client.fake.base() + "/i/1l.jpg"));
  EXPECT_EQ(top->objectAs<QVSflickrCollection>(0)->containedSets().value(0)->photosetDescription(), "Old maps");
}

// Numbers are sent as JSON numbers here, but the total as the string "5".
Json contactPage(int page, int pages, const QStringList& ids) {
  Json contacts = Json::array();
  for (const QString& id : ids) contacts.push_back(Json{{"nsid", id.toStdString()}, {"username", ("u" + id).toStdString()}});
  return Fake::ok("contacts", Json{{"page", page}, {"pages", pages}, {"perpage", 2}, {"total", "5"}, {"contact", contacts}});
}

struct ContactsCase {
  const char* name;
  bool secondPageFails;
  QStringList expected;
};
void PrintTo(const ContactsCase& c, std::ostream* os) { *os << c.name; }


class CommunityContacts : public ::testing::TestWithParam<ContactsCase> {};

TEST_P(CommunityContacts, EveryPageJoinsTheFirstInOneCacheFile) {
  const ContactsCase& c = GetParam();
  Client client;
  // c is captured by reference, which holds because every call happens inside this test body. A
  // request without a page parameter counts as page 1.
  client.fake.handle("flickr.contacts.getList", [&c](const Fake::Call& call) {
    const QString page = call.parameters.value("page", "1");
    if (page == "1") return contactPage(1, 3, {"1@N00", "2@N00"});
    // Error 105 on page 2 when the case asks for it.
    if (page == "2") return c.secondPageFails ? Fake::fail(105, "Service currently unavailable") : contactPage(2, 3, {"3@N00", "4@N00"});
    return contactPage(3, 3, {"5@N00"});
  });
  QVSflickrError error;
  const auto contacts = qvsflickr::convenience::contacts(nullptr, &error, *client.flickr);
  ASSERT_TRUE(contacts);
  // A failed later page is left out without setting the error.
  EXPECT_FALSE(error.isSet());
  QStringList ids;
  for (const auto& u : contacts->objectsOf<QVSflickrUser>()) ids.append(u->userID());
  EXPECT_EQ(ids, c.expected);
  // The merged list still reports itself as page 1 of 3.
  EXPECT_EQ(contacts->page(), 1u);
  EXPECT_EQ(contacts->pages(), 3u);
  QStringList pages;
  for (const auto& call : client.fake.calls()) pages.append(call.parameters.value("page", "-"));
  // The first request carries no page parameter, and the later ones ask for pages 2 and 3.
  EXPECT_EQ(pages, (QStringList{"-", "2", "3"}));
  // All pages end up in one file for the account's user.
  EXPECT_EQ(qvsflickr::cache::fileNames(client.folder()), QStringList{onDisk("contactsForUser24680@N00-24680@N00.xml")});
  // The next read is the cached whole list.
  client.fake.clearCalls();
  EXPECT_EQ(qvsflickr::contactsOfUser(*client.flickr, nullptr, &error)->objects().size(), c.expected.size());
  // The whole list comes back from that file with no request.
  EXPECT_TRUE(client.fake.calls().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Community, CommunityContacts,
                         ::testing::Values(ContactsCase{"ThreePages", false, {"1@N00", "2@N00", "3@N00", "4@N00", "5@N00"}},
                                           ContactsCase{"AFailedPageIsLeftOut", true, {"1@N00", "2@N00", "5@N00"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommunityContacts, SignedOutAskForThePublicList) {
  // The second argument makes the client signed out, which is what the test name says it checks.
  Client client(QVSflickrPrivilegesDelete, false);
  client.fake.answer("flickr.contacts.getPublicList", contactPage(1, 1, {"1@N00"}));
  auto someone = std::make_shared<QVSflickrUser>();
  someone->setUserID("777@N00");
  QVSflickrError error;
  ASSERT_TRUE(qvsflickr::contactsOfUser(*client.flickr, someone, &error));
  // The request carries no token.
  EXPECT_FALSE(client.fake.calls().value(0).hasToken);
  // The signed-out account has no user ID, and the file name ends in "(null)" where the account's
  // ID would go.
  EXPECT_TRUE(client.hasCache("contactsForUser777@N00-(null).xml"));
}

}  // namespace
