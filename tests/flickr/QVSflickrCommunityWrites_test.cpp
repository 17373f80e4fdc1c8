// The community writes that send one request: for each, the request sent
// (method, parameters, POST, signature), the result, and the cached answer
// it patches so that the next read shows the change without a request.
#include <gtest/gtest.h>

#include <functional>

#include "flickr/QVSflickrCommunityOperations.h"
#include "platform/strings/localized_strings.h"
#include "tests/flickr/flickr_community_fixture.h"

namespace {

using namespace communitytest;
using Params = QMap<QString, QString>;

// The group ID and the cache file names the writes must patch: prepare fills these files, and each
// check reads them back.
const QString kGroup = QStringLiteral("34427469792@N01");
const QString kOwnGalleries = QStringLiteral("galleries24680@N00.xml");
const QString kOwnGroups = QStringLiteral("groupsOfUser24680@N00.xml");
const QString kTopics = QStringLiteral("groupTopic34427469792@N01.xml");
const QString kReplies = QStringLiteral("groupTopicReplies7215.xml");

// Owned by kUserID, so ownership checks pass. Its title "Doors" and description "Old" match
// galleryList(), which lets a refusal case pass the same values and expect nothing to be sent.
QVSflickrGalleryPtr gallery(const QString& id = QStringLiteral("G1")) {
  auto g = std::make_shared<QVSflickrGallery>();
  g->setGalleryID(id);
  g->setOwnerID(kUserID);
  g->setGalleryTitle(QStringLiteral("Doors"));
  g->setGalleryDescription(QStringLiteral("Old"));
  return g;
}
// The 12 items set here must come back as the "photos" field of the cached entry that JoinGroup
// adds.
QVSflickrGroupPtr group() {
  auto g = std::make_shared<QVSflickrGroup>();
  g->setGroupID(kGroup);
  g->setGroupTitle(QStringLiteral("Street"));
  g->setNumberOfItems(12);
  return g;
}
// Topic 7215 matches the name of kReplies, and it is the topic_id that every reply write is
// expected to send.
QVSflickrGroupTopicPtr topic() {
  auto t = std::make_shared<QVSflickrGroupTopic>();
  t->setTopicID(QStringLiteral("7215"));
  t->setGroupID(kGroup);
  return t;
}
// The edit and delete cases pick r1 or r2 so that they match an entry of replyList().
QVSflickrGroupTopicReplyPtr reply(const QString& id, const QString& message) {
  auto r = std::make_shared<QVSflickrGroupTopicReply>();
  r->setReplyID(id);
  r->setTopicID(QStringLiteral("7215"));
  r->setMessage(message);
  return r;
}

// Holds only G1 with total "1", so after a create the new gallery must sit at index 0 and the
// total must read "2".
Json galleryList() {
  return Fake::ok("galleries", Json{{"page", 1}, {"pages", 1}, {"total", "1"},
      {"gallery", Json::array({Json{{"id", "G1"}, {"count_photos", "2"}, {"count_videos", "0"},
                                    {"title", {{"_content", "Doors"}}}, {"description", {{"_content", "Old"}}}}})}});
}
// With member set, kGroup comes first and Cats (1@N01) second; without it only Cats is listed. The
// total is counted from the array, so it is "2" or "1".
Json groupList(bool member) {
  Json groups = Json::array();
  if (member) groups.push_back(Json{{"nsid", kGroup.toStdString()}, {"id", kGroup.toStdString()}, {"name", "Street"}});
  groups.push_back(Json{{"nsid", "1@N01"}, {"id", "1@N01"}, {"name", "Cats"}});
  return Fake::ok("groups", Json{{"page", 1}, {"pages", 1}, {"total", std::to_string(groups.size())}, {"group", groups}});
}
// Two replies, r1 and r2. An added reply lands at index 2, an edited r2 stays at index 1, and
// deleting r1 moves r2 to index 0.
Json replyList() {
  return Fake::ok("replies", Json{{"reply", Json::array({Json{{"id", "r1"}, {"message", {{"_content", "First"}}}},
                                                         Json{{"id", "r2"}, {"message", {{"_content", "Second"}}}}})}});
}
// Reads one field of entry index in answer[payloadKey][listKey] and unwraps the {"_content": ...}
// form when the field is an object; for example, title {"_content":"Rain"} gives "Rain". A missing
// cache file gives "(no file)", so the EXPECT fails with a readable value.
std::string contentAt(const std::optional<Json>& answer, const char* payloadKey, const char* listKey, int index,
                      const char* key) {
  if (!answer) return "(no file)";
  const Json& entry = (*answer)[payloadKey][listKey][index];
  return entry[key].is_object() ? entry[key]["_content"].get<std::string>() : entry[key].get<std::string>();
}

// One write that sends a single request: what the fake must receive, what it answers, the caches
// set up beforehand, the call under test reduced to a string, that string's expected value, and
// the checks on the caches afterwards.
struct WriteCase {
  const char* name;
  QString method;
  Params parameters;
  // Used only by the success test; the failure test answers the same method with a failure
  // instead.
  Json answer;
  // Runs after the fake is primed and before write in both tests, so it can only seed caches.
  std::function<void(Client&)> prepare;
  // On failure the returned summary must differ from expected, which is why the boolean writes
  // lead with the result as 0 or 1.
  std::function<QString(Client&, QVSflickrError*)> write;
  QString expected;
  std::function<void(Client&)> check;  // the caches afterwards
};
// Lets gtest print a case by its name instead of the struct's raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }


// Every entry feeds both parameterised tests, so each write is checked both for its patch on
// success and for unchanged caches on failure.
std::vector<WriteCase> cases() {
  return {
      {"CreateGalleryWithSomeonesPhoto", "flickr.galleries.create",
       {{"title", "Rain"}, {"description", "Wet"}, {"primary_photo_id", "555"}},
       Fake::ok("gallery", Json{{"id", "G9"}, {"url", "/photos/walker/galleries/G9"}}),
       [](Client& c) { c.putCache(kOwnGalleries, galleryList()); },
       [](Client& c, QVSflickrError* e) {
         // The ID and URL path come from the fake's answer and the primary photo from the
         // argument. The counts "1+0" show that the new gallery counts its primary photo.
         auto g = qvsflickr::createGalleryWithTitle(*c.flickr, "Rain", "Wet", photo("555"), e);
         return g ? QStringLiteral("%1 %2 %3 %4+%5").arg(g->galleryID(), g->galleryURL().path(), g->primaryPhotoID())
                        .arg(g->photosCount()).arg(g->videosCount())
                  : QStringLiteral("(none)");
       },
       "G9 /photos/walker/galleries/G9 555 1+0",
       [](Client& c) {
         // Creating puts the new gallery in front of G1 at index 0 and raises the total from "1"
         // to "2". It also writes a photo list for G9, named galleryG9.xml, that holds only the
         // primary photo.
         const auto list = c.cached(kOwnGalleries);
         EXPECT_EQ(contentAt(list, "galleries", "gallery", 0, "id"), "G9");
         EXPECT_EQ(contentAt(list, "galleries", "gallery", 0, "title"), "Rain");
         EXPECT_EQ(contentAt(list, "galleries", "gallery", 0, "primary_photo_id"), "555");
         EXPECT_EQ((*list)["galleries"]["total"], "2");
         EXPECT_EQ(idsInAnswer(c.cached("galleryG9.xml")), QStringList{"555"});
       }},
      {"EditGalleryTitle", "flickr.galleries.editMeta", {{"title", "Gates"}, {"gallery_id", "G1"}, {"description", "Old"}},
       Fake::ok("gallery", Json::object()), [](Client& c) { c.putCache(kOwnGalleries, galleryList()); },
       [](Client& c, QVSflickrError* e) {
         // An empty description keeps the gallery's "Old", both on the object and in the request,
         // which still sends description "Old" alongside the new title.
         auto g = gallery();
         const bool ok = qvsflickr::editGalleryWithTitle(*c.flickr, g, "Gates", QString(), e);
         return QStringLiteral("%1 %2 %3").arg(ok).arg(g->galleryTitle(), g->galleryDescription());
       },
       "1 Gates Old",
       [](Client& c) { EXPECT_EQ(contentAt(c.cached(kOwnGalleries), "galleries", "gallery", 0, "title"), "Gates"); }},
      {"EditGalleryPhotoComment", "flickr.galleries.editPhoto", {{"photo_id", "2"}, {"gallery_id", "G1"}, {"comment", "Nice"}},
       Fake::ok("photo", Json::object()),
       [](Client& c) {
         // Gallery G1's cached photo list holds photos 1 and 2, so the new comment must land on
         // the entry at index 1.
         c.putCache("galleryG1.xml", Fake::ok("photos", Json{{"photo", Json::array({photoEntry("1"), photoEntry("2")})}}));
       },
       [](Client& c, QVSflickrError* e) {
         auto p = photo("2");
         // The photo object itself is updated, so galleryComment() reads "Nice" without a further
         // read.
         const bool ok = qvsflickr::editComment(*c.flickr, "Nice", p, gallery(), e);
         return QStringLiteral("%1 %2").arg(ok).arg(p->galleryComment());
       },
       "1 Nice", [](Client& c) { EXPECT_EQ(contentAt(c.cached("galleryG1.xml"), "photos", "photo", 1, "comment"), "Nice"); }},
      {"SetGalleryPhotosInOrder", "flickr.galleries.editPhotos",
       {{"photo_ids", "3,1,2"}, {"primary_photo_id", "1"}, {"gallery_id", "G1"}}, Fake::ok("gallery", Json::object()),
       [](Client& c) { c.putCache(kOwnGalleries, galleryList()); },
       [](Client& c, QVSflickrError* e) {
         auto g = gallery();
         // Photo 1 is given as a video, so the counts come out as 2 photos and 1 video ("2+1").
         // The request sends the order as "3,1,2" with primary photo 1.
         const bool ok = qvsflickr::editGalleryBySettingPhotosInOrder(
             *c.flickr, g, {photo("3"), photo("1", "13579@N00", "video"), photo("2")}, photo("1"), e);
         return QStringLiteral("%1 %2+%3 %4").arg(ok).arg(g->photosCount()).arg(g->videosCount()).arg(g->primaryPhotoID());
       },
       "1 2+1 1",
       [](Client& c) {
         // The cached photo list is rewritten in the new order, the gallery list records the new
         // primary, and the added record for G1 holds the same order.
         EXPECT_EQ(idsInAnswer(c.cached("galleryG1.xml")), (QStringList{"3", "1", "2"}));
         EXPECT_EQ(contentAt(c.cached(kOwnGalleries), "galleries", "gallery", 0, "primary_photo_id"), "1");
         EXPECT_EQ(qvsflickr::cache::addedArray(c.session(), {qvsflickr::cache::Kind::GalleryPhotos, {}, {}, "G1"}),
                   (QStringList{"3", "1", "2"}));
       }},
      {"JoinGroup", "flickr.groups.join", {{"group_id", kGroup}, {"accept_rules", "1"}}, Fake::ok("group", Json::object()),
       [](Client& c) { c.putCache(kOwnGroups, groupList(false)); },
       [](Client& c, QVSflickrError* e) { return QString::number(qvsflickr::joinGroup(*c.flickr, group(), true, e)); }, "1",
       [](Client& c) {
         // Joining appends kGroup after Cats at index 1, copies the group's 12 items into
         // "photos", sets admin to false and raises the total to "2".
         const auto list = c.cached(kOwnGroups);
         EXPECT_EQ(contentAt(list, "groups", "group", 1, "nsid"), kGroup.toStdString());
         EXPECT_EQ(contentAt(list, "groups", "group", 1, "photos"), "12");
         EXPECT_EQ((*list)["groups"]["group"][1]["admin"], false);
         EXPECT_EQ((*list)["groups"]["total"], "2");
       }},
      {"AskToJoinGroup", "flickr.groups.joinRequest",
       {{"group_id", kGroup}, {"accept_rules", "0"}, {"message", "Please"}}, Fake::ok("group", Json::object()),
       [](Client& c) { c.putCache(kOwnGroups, groupList(false)); },
       [](Client& c, QVSflickrError* e) {
         // accept_rules is sent as "0" because false was passed. A request only asks to join, so
         // the check expects the membership list byte for byte as prepare left it.
         return QString::number(qvsflickr::requestToJoinGroupByInvitationOnly(*c.flickr, group(), "Please", false, e));
       },
       "1", [](Client& c) { EXPECT_EQ(*c.cached(kOwnGroups), groupList(false)); }},
      {"LeaveGroup", "flickr.groups.leave", {{"group_id", kGroup}, {"delete_photos", "1"}}, Fake::ok("group", Json::object()),
       [](Client& c) { c.putCache(kOwnGroups, groupList(true)); },
       [](Client& c, QVSflickrError* e) { return QString::number(qvsflickr::leaveGroup(*c.flickr, group(), true, e)); }, "1",
       [](Client& c) {
         // Leaving removes kGroup from index 0, so Cats moves up and the total drops to "1".
         // delete_photos is "1" because true was passed.
         const auto list = c.cached(kOwnGroups);
         EXPECT_EQ(contentAt(list, "groups", "group", 0, "nsid"), "1@N01");
         EXPECT_EQ((*list)["groups"]["total"], "1");
       }},
      {"StartTopic", "flickr.groups.discuss.topics.add", {{"group_id", kGroup}, {"subject", "Meet"}, {"message", "Sunday"}},
       Fake::ok("topic", Json{{"id", "t9"}}),
       [](Client& c) { c.putCache(kTopics, Fake::ok("topics", Json{{"topic", Json::array()}})); },
       [](Client& c, QVSflickrError* e) {
         // The returned topic takes its ID t9 from the answer and its title from the subject, and
         // the expected author name is "walker". Its member type is 0 here, while the copy read
         // back below reads 2.
         auto t = qvsflickr::editGroupByAddingTopic(*c.flickr, group(), "Meet", "Sunday", e);
         return t ? QStringLiteral("%1 %2 %3 %4").arg(t->topicID(), t->title(), t->authorname()).arg(t->memberType())
                  : QStringLiteral("(none)");
       },
       "t9 Meet walker 0",
       [](Client& c) {
         // Read back from the cache: the role rule makes it a member.
         auto t = std::make_shared<QVSflickrGroupTopic>();
         // The topic is read back through the public read with no error pointer. It must show the
         // message, the author ID of kUserID and zero replies from the entry written into kTopics.
         const auto topics = qvsflickr::groupDiscussionTopics(*c.flickr, group(), 1, nullptr);
         ASSERT_TRUE(topics);
         auto read = topics->objectAs<QVSflickrGroupTopic>(0);
         ASSERT_TRUE(read);
         EXPECT_EQ(read->message(), "Sunday");
         EXPECT_EQ(read->authorID(), kUserID);
         EXPECT_EQ(read->memberType(), 2u);
         EXPECT_EQ(read->numberOfReplies(), 0u);
       }},
      {"AddReply", "flickr.groups.discuss.replies.add", {{"topic_id", "7215"}, {"message", "Me too"}},
       Fake::ok("reply", Json{{"id", "r3"}}), [](Client& c) { c.putCache(kReplies, replyList()); },
       [](Client& c, QVSflickrError* e) {
         // The ID r3 comes from the answer and the message from the argument. The cached list gets
         // the reply appended as the third entry, at index 2.
         auto r = qvsflickr::editGroupTopicByAddingReply(*c.flickr, topic(), "Me too", e);
         return r ? r->replyID() + " " + r->message() : QStringLiteral("(none)");
       },
       "r3 Me too", [](Client& c) { EXPECT_EQ(contentAt(c.cached(kReplies), "replies", "reply", 2, "message"), "Me too"); }},
      {"EditReply", "flickr.groups.discuss.replies.edit", {{"message", "Changed"}, {"topic_id", "7215"}, {"reply_id", "r2"}},
       Fake::ok("reply", Json::object()), [](Client& c) { c.putCache(kReplies, replyList()); },
       [](Client& c, QVSflickrError* e) {
         // Editing changes the passed reply object's message as well as the cached entry at index
         // 1, and that entry keeps its ID r2.
         auto r = reply("r2", "Second");
         const bool ok = qvsflickr::editGroupDiscussionTopicReply(*c.flickr, r, topic(), "Changed", e);
         return QStringLiteral("%1 %2").arg(ok).arg(r->message());
       },
       "1 Changed",
       [](Client& c) {
         EXPECT_EQ(contentAt(c.cached(kReplies), "replies", "reply", 1, "message"), "Changed");
         EXPECT_EQ(contentAt(c.cached(kReplies), "replies", "reply", 1, "id"), "r2");
       }},
      {"DeleteReply", "flickr.groups.discuss.replies.delete", {{"topic_id", "7215"}, {"reply_id", "r1"}},
       Fake::ok("reply", Json::object()), [](Client& c) { c.putCache(kReplies, replyList()); },
       [](Client& c, QVSflickrError* e) {
         // Deleting r1 removes the first cached entry, so r2 moves to index 0.
         return QString::number(qvsflickr::deleteGroupDiscussionTopicReply(*c.flickr, reply("r1", "First"), topic(), e));
       },
       "1", [](Client& c) { EXPECT_EQ(contentAt(c.cached(kReplies), "replies", "reply", 0, "id"), "r2"); }},
  };
}

class CommunityWrite : public ::testing::TestWithParam<WriteCase> {};

// The fake answers only the case's method. Exactly one call must arrive, with exactly the listed
// parameters, as a signed POST, before the cache checks run.
TEST_P(CommunityWrite, SendsAndPatchesTheCache) {
  const WriteCase& c = GetParam();
  Client client;
  client.fake.answer(c.method, c.answer);
  c.prepare(client);
  QVSflickrError error;
  EXPECT_EQ(c.write(client, &error), c.expected);
  EXPECT_FALSE(error.isSet()) << error.description().toStdString();
  const auto calls = client.fake.calls();
  // One call only: the write must not ask the service for anything besides its own method.
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].method, c.method);
  EXPECT_EQ(calls[0].parameters, c.parameters);
  EXPECT_EQ(calls[0].httpMethod, "POST");
  EXPECT_TRUE(calls[0].signatureValid);
  c.check(client);
}

// The fake answers with a failure. Every cache file's name and content is recorded after prepare
// and must be the same after the failed write, so no cache is patched ahead of a successful
// answer.
TEST_P(CommunityWrite, FailureLeavesTheCacheAsItWas) {
  const WriteCase& c = GetParam();
  Client client;
  client.fake.answer(c.method, Fake::fail(2, QStringLiteral("Permission denied")));
  c.prepare(client);
  const QStringList before = qvsflickr::cache::fileNames(client.folder());
  std::vector<std::optional<Json>> contents;
  for (const QString& name : before) contents.push_back(client.cached(name));
  QVSflickrError error;
  // A failed boolean write prints 0 where success prints 1, and the object-returning writes print
  // "(none)", so neither can match the success string.
  EXPECT_NE(c.write(client, &error), c.expected);
  EXPECT_TRUE(error.isSet());
  EXPECT_EQ(qvsflickr::cache::fileNames(client.folder()), before);
  // The names are read back in the recorded order, so each file is compared with its own earlier
  // content.
  for (size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(client.cached(before[int(i)]), contents[i]);
}

// Each test is named after its case, so case names must be unique and valid as gtest name parts.
INSTANTIATE_TEST_SUITE_P(Community, CommunityWrite, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Checks before any request -----------------------------------------------------------

struct RefusalCase {
  const char* name;
  // Handed to Client together with signedIn. With 0, creating a gallery is refused for
  // insufficient permissions, and with 1, deleting a reply is.
  quint64 privileges;
  bool signedIn;
  std::function<bool(QVSflickr&, QVSflickrError*)> write;
  // A default-constructed error marks cases that return without an error and without a request.
  QVSflickrError expected;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }


class CommunityRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Each write must return false. The no-change cases negate their call, which reports success
// without sending anything.
TEST_P(CommunityRefusal, RefusesWithoutARequest) {
  const RefusalCase& c = GetParam();
  Client client(c.privileges, c.signedIn);
  QVSflickrError error;
  EXPECT_FALSE(c.write(*client.flickr, &error));
  EXPECT_EQ(error, c.expected);
  // No call may reach the fake, so every refusal and every no-change decision is made before any
  // request.
  EXPECT_TRUE(client.fake.calls().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Community, CommunityRefusal,
    ::testing::Values(
        RefusalCase{"CreateGallerySignedOut", 2, false,
                    [](QVSflickr& f, QVSflickrError* e) { return bool(qvsflickr::createGalleryWithTitle(f, "a", "b", nullptr, e)); },
                    QVSflickrError::notAuthorizedError()},
        RefusalCase{"CreateGalleryReadOnly", 0, true,
                    [](QVSflickr& f, QVSflickrError* e) { return bool(qvsflickr::createGalleryWithTitle(f, "a", "b", nullptr, e)); },
                    QVSflickrError::insufficientPermissionsError()},
        RefusalCase{"EditSomeoneElsesGallery", 2, true,
                    [](QVSflickr& f, QVSflickrError* e) {
                      auto g = gallery();
                      // A different owner makes the gallery someone else's, and the edit is
                      // refused with that missing-info error.
                      g->setOwnerID("1@N00");
                      return qvsflickr::editGalleryWithTitle(f, g, "New", "Text", e);
                    },
                    QVSflickrError::missingInfo("qvsflickrGalleryEditMetaTitleOrDescriptionNotOurGallery")},
        RefusalCase{"EditGalleryToItsOwnValuesSendsNothing", 2, true,
                    [](QVSflickr& f, QVSflickrError* e) { return !qvsflickr::editGalleryWithTitle(f, gallery(), "Doors", "Old", e); },
                    QVSflickrError()},
        RefusalCase{"AskToJoinWithBlankMessage", 2, true,
                    [](QVSflickr& f, QVSflickrError* e) { return qvsflickr::requestToJoinGroupByInvitationOnly(f, group(), "   ", true, e); },
                    QVSflickrError(platform::localizedString("qvsflickrJoinGroupRequestMissingInfo"),
                                   platform::localizedString("qvsflickrJoinGroupRequestMissingInfoInformativeText"))},
        RefusalCase{"DeleteReplyWithWriteRights", 1, true,
                    [](QVSflickr& f, QVSflickrError* e) { return qvsflickr::deleteGroupDiscussionTopicReply(f, reply("r1", "x"), topic(), e); },
                    QVSflickrError::insufficientPermissionsError()},
        RefusalCase{"EditReplyToItsOwnTextSendsNothing", 1, true,
                    [](QVSflickr& f, QVSflickrError* e) { return !qvsflickr::editGroupDiscussionTopicReply(f, reply("r1", "Same"), topic(), "Same", e); },
                    QVSflickrError()},
        RefusalCase{"MembersSignedOut", 2, false,
                    [](QVSflickr& f, QVSflickrError* e) { return bool(qvsflickr::membersOfGroup(f, group(), 2, 1, e)); },
                    QVSflickrError::notAuthorizedError()},
        RefusalCase{"UserLookUpWithNeither", 2, true,
                    [](QVSflickr& f, QVSflickrError* e) { return bool(qvsflickr::userWithUsername(f, "", "", e)); },
                    QVSflickrError::missingInfo("qvsflickrUserWithUsernameMissingInfo")},
        RefusalCase{"UnsafeGroupIDNamesNoFile", 2, true,
                    [](QVSflickr& f, QVSflickrError* e) {
                      auto g = group();
                      // ".." is not taken as a file name part (see SafeNamePart), so the info read
                      // is refused with missing info before any file is named or request sent.
                      g->setGroupID("..");
                      return qvsflickr::retrieveAndSetInfoForGroup(f, g, e);
                    },
                    QVSflickrError::missingInfo("qvsflickrRetrieveAndSetInfoForGroupMissingInfo")}),
    [](const auto& info) { return std::string(info.param.name); });

// With kGroup already in the cached list, a join request returns true without sending. Leaving
// 777@N01, which is not listed, also returns true without sending, and the cached list stays
// unchanged.
TEST(CommunityGroupMembership, AskingToJoinAGroupAlreadyListedOrLeavingOneNotListedSendsNothing) {
  Client client;
  client.putCache(kOwnGroups, groupList(true));
  QVSflickrError error;
  EXPECT_TRUE(qvsflickr::requestToJoinGroupByInvitationOnly(*client.flickr, group(), "Hi", true, &error));
  auto other = group();
  other->setGroupID("777@N01");
  EXPECT_TRUE(qvsflickr::leaveGroup(*client.flickr, other, false, &error));
  EXPECT_TRUE(client.fake.calls().isEmpty());
  EXPECT_EQ(*client.cached(kOwnGroups), groupList(true));
}

}  // namespace
