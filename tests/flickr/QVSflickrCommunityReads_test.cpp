// The community reads that ask once and cache the answer whole: for each,
// the request sent (method, parameters, signature), the answer parsed into
// records, the cache file written, its age honoured, and a failed answer
// reported without a file.
#include <gtest/gtest.h>

#include <functional>

#include "flickr/QVSflickrCommunityOperations.h"
#include "tests/flickr/flickr_community_fixture.h"

namespace {

using namespace communitytest;
using Params = QMap<QString, QString>;

// The other user's and the group's IDs, which appear in request parameters and in cache file
// names.
const QString kOther = QStringLiteral("99999@N00");
const QString kGroup = QStringLiteral("34427469792@N01");

// Builds a user record carrying only the other user's ID.
QVSflickrUserPtr other() {
  auto u = std::make_shared<QVSflickrUser>();
  u->setUserID(kOther);
  return u;
}
// Builds a group record carrying only kGroup's ID.
QVSflickrGroupPtr group() {
  auto g = std::make_shared<QVSflickrGroup>();
  g->setGroupID(kGroup);
  return g;
}
// Builds a topic that carries its own ID and its group's ID. The replies request sends the topic
// ID, and each parsed reply shows the group ID in the expected summary.
QVSflickrGroupTopicPtr topic() {
  auto t = std::make_shared<QVSflickrGroupTopic>();
  t->setTopicID(QStringLiteral("7215"));
  t->setGroupID(kGroup);
  return t;
}

// Flattens a result into "page/pages/total:" followed by one string per object joined by '|', so a
// whole read can be compared with one expected string. A null result gives "(none)", which never
// matches an expected summary.
QString summary(const QVSflickrReturnObjectsContainerPtr& page, const std::function<QString(const QVSflickrObjectPtr&)>& one) {
  if (!page) return QStringLiteral("(none)");
  QStringList parts;
  for (const auto& o : page->objects()) parts.append(one(o));
  return QStringLiteral("%1/%2/%3:").arg(page->page()).arg(page->pages()).arg(page->total()) + parts.join(QLatin1Char('|'));
}
// Formats a gallery as: id, title, photo count + video count, primary photo id, and creation time
// in epoch seconds.
QString galleries(const QVSflickrReturnObjectsContainerPtr& page) {
  return summary(page, [](const QVSflickrObjectPtr& o) {
    auto g = std::dynamic_pointer_cast<QVSflickrGallery>(o);
    return QStringLiteral("%1 %2 %3+%4 %5 %6").arg(g->galleryID(), g->galleryTitle()).arg(g->photosCount()).arg(g->videosCount())
        .arg(g->primaryPhotoID()).arg(g->dateCreated().toSecsSinceEpoch());
  });
}
// Formats a group as: id, title, number of items, and whether the signed-in user administers it.
QString groups(const QVSflickrReturnObjectsContainerPtr& page) {
  return summary(page, [](const QVSflickrObjectPtr& o) {
    auto g = std::dynamic_pointer_cast<QVSflickrGroup>(o);
    return QStringLiteral("%1 %2 %3 %4").arg(g->groupID(), g->groupTitle()).arg(g->numberOfItems()).arg(g->authorizedUserIsAdmin());
  });
}
QString topics(const QVSflickrReturnObjectsContainerPtr& page) {
  return summary(page, [](const QVSflickrObjectPtr& o) {
    auto t = std::dynamic_pointer_cast<QVSflickrGroupTopic>(o);
    auto r = std::dynamic_pointer_cast<QVSflickrGroupTopicReply>(o);
    return QStringLiteral("%1 %2 %3 %4 %5 %6").arg(r ? r->replyID() : t->topicID(), t->title(), t->message(), t->groupID())
        .arg(t->memberType()).arg(t->numberOfReplies());
  });
}
// Formats a user as: id, username, full name, friend flag, member type in the group, and the path
// of the user's photos link.
QString users(const QVSflickrReturnObjectsContainerPtr& page) {
  return summary(page, [](const QVSflickrObjectPtr& o) {
    auto u = std::dynamic_pointer_cast<QVSflickrUser>(o);
    return QStringLiteral("%1 %2 %3 %4 %5 %6").arg(u->userID(), u->username(), u->fullname()).arg(u->isFriend()).arg(u->groupMemberType())
        .arg(u->photosURL().path());
  });
}
// Formats a photo as: id, title, owner and media type, which the expected strings show as 0 for a
// photo and 1 for a video. In the activity case only items 11 and 14, whose first event is a
// comment, come back, and the total counts just those two.
QString photos(const QVSflickrReturnObjectsContainerPtr& page) {
  return summary(page, [](const QVSflickrObjectPtr& o) {
    auto p = std::dynamic_pointer_cast<QVSflickrPhoto>(o);
    return QStringLiteral("%1 %2 %3 %4").arg(p->photoID(), p->title(), p->ownerID()).arg(p->mediaType());
  });
}
QString collections(const QVSflickrReturnObjectsContainerPtr& page) {
  return summary(page, [](const QVSflickrObjectPtr& o) {
    auto c = std::dynamic_pointer_cast<QVSflickrCollection>(o);
    return QStringLiteral("%1 %2 %3").arg(c->collectionID(), c->title(), c->smallIconURL().path());
  });
}

// Fields come as strings in some places and as numbers in others, and the second gallery has only
// an id and a title. The expected summary shows its missing counts and date as 0, its missing
// primary photo as empty, and a total of 2, the number of galleries, not the answer's "7".
Json galleryList() {
  return Fake::ok("galleries", Json{{"page", 1}, {"pages", 1}, {"total", "7"},
      {"gallery", Json::array({Json{{"id", "5704-721576"}, {"url", "https://example.com/g/1"}, {"owner", "24680@N00"},
                                    {"date_create", "1600000000"}, {"date_update", "1600000500"},
                                    {"count_photos", "3"}, {"count_videos", 1}, {"primary_photo_id", "555"},
                                    {"title", {{"_content", "Blue doors"}}}, {"description", {{"_content", "Doors"}}}},
                               Json{{"id", 99}, {"title", {{"_content", "Rain"}}}}})}});
}
// The two groups use different field names (nsid and name, id and title), and both parse. As with
// galleries, the summarised total is 2, not the answer's "9".
Json groupList() {
  return Fake::ok("groups", Json{{"page", "1"}, {"pages", "1"}, {"total", "9"},
      {"group", Json::array({Json{{"nsid", "1@N01"}, {"name", "Cats"}, {"admin", 1}, {"photos", "120"}},
                             Json{{"id", "2@N01"}, {"title", "Dogs"}, {"photos", 4}}})}});
}

struct ReadCase {
  const char* name;
  QString method;
  // The exact parameters the request must carry, compared as a whole map.
  Params parameters;
  // Name of the cache file the answer must be written to.
  QString file;
  // Age limit of that file, bracketed by 60 on each side.
  qint64 maximumAge;
  // JSON the fake returns; the cache file must hold exactly this.
  Json answer;
  // Runs the read; answers a summary of what it gave.
  std::function<QString(QVSflickr&, QVSflickrError*)> read;
  // The summary the read must give on success.
  QString expected;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }


// Each case pairs one read with its method, parameters, file, age limit and canned answer. The age
// depends on whose data it is: own galleries last 2678400 against 172800 for another user's, and
// own collections 2678400 against 86400.
std::vector<ReadCase> cases() {
  // Pages are not normalised alike. The group search sends page 0 as asked and keys its file by
  // it. The topics read sends page 1 when page 3 is asked. Replies and members turn page 0 into 1.
  const QString extras = QVSflickr::photoListExtras();
  // The member-type mask 2 | 8 = 10 sends membertypes "4,2" and names the file "-1,10", page then
  // mask; mask 1 sends "2,3,4". Own galleries send the page size twice, as per_page and perpage.
  return {
      {"OwnGalleries", "flickr.galleries.getList",
       {{"user_id", kUserID}, {"per_page", "500"}, {"perpage", "500"}, {"page", "1"}},
       "galleries24680@N00.xml", 2678400, galleryList(),
       [](QVSflickr& f, QVSflickrError* e) { return galleries(qvsflickr::galleriesOfUser(f, nullptr, e)); },
       "1/1/2:5704-721576 Blue doors 3+1 555 1600000000|99 Rain 0+0  0"},
      {"OthersGalleries", "flickr.galleries.getList",
       {{"user_id", kOther}, {"per_page", "500"}, {"perpage", "500"}, {"page", "1"}},
       "galleries99999@N00.xml", 172800, galleryList(),
       [](QVSflickr& f, QVSflickrError* e) { return galleries(qvsflickr::galleriesOfUser(f, other(), e)); },
       "1/1/2:5704-721576 Blue doors 3+1 555 1600000000|99 Rain 0+0  0"},
      {"GalleriesOfPhoto", "flickr.galleries.getListForPhoto", {{"photo_id", "777"}, {"per_page", "500"}},
       "galleriesForPhoto777.xml", 172800, galleryList(),
       [](QVSflickr& f, QVSflickrError* e) { return galleries(qvsflickr::galleriesPhotoBelongsTo(f, photo("777"), e)); },
       "1/1/2:5704-721576 Blue doors 3+1 555 1600000000|99 Rain 0+0  0"},
      {"PhotosOfGallery", "flickr.galleries.getPhotos",
       {{"extras", extras}, {"per_page", "500"}, {"page", "1"}, {"gallery_id", "G1"}}, "galleryG1.xml", 2678400,
       Fake::ok("photos", Json{{"page", 1}, {"pages", 1}, {"total", 3},
                               {"photo", Json::array({photoEntry("1"), photoEntry("2", "13579@N00", "video"), photoEntry("3")})}}),
       [](QVSflickr& f, QVSflickrError* e) {
         // The gallery carries only an ID. The read also sets its photo and video counts from the
         // parsed entries, 2 and 1 here.
         auto g = std::make_shared<QVSflickrGallery>();
         g->setGalleryID(QStringLiteral("G1"));
         const QString s = photos(qvsflickr::photosOfGallery(f, g, e));
         // The counts are appended so the expected string checks them too.
         return s + QStringLiteral(" counts %1+%2").arg(g->photosCount()).arg(g->videosCount());
       },
       "1/1/3:1 Photo 1 13579@N00 0|2 Photo 2 13579@N00 1|3 Photo 3 13579@N00 0 counts 2+1"},
      {"GroupInformation", "flickr.groups.getInfo", {{"group_id", kGroup}}, "infoForGroup34427469792@N01.xml", 259200,
       Fake::ok("group", Json{{"name", {{"_content", "Street"}}}, {"members", {{"_content", "1200"}}},
                              {"pool_count", {{"_content", 77}}}, {"ispoolmoderated", 1}, {"is_admin", 0},
                              {"restrictions", {{"photos_ok", 1}, {"videos_ok", 0}, {"art_ok", true}}}}),
       [](QVSflickr& f, QVSflickrError* e) {
         // The read returns success and fills the passed group rather than returning a new record.
         auto g = group();
         const bool ok = qvsflickr::retrieveAndSetInfoForGroup(f, g, e);
         // The last four digits are moderated, photos, videos and art. ispoolmoderated 1 and
         // restrictions photos_ok 1, videos_ok 0, art_ok true give 1101.
         return QStringLiteral("%1 %2 %3 %4 %5%6%7%8").arg(ok).arg(g->groupTitle()).arg(g->memberCount()).arg(g->numberOfItems())
             .arg(g->isModerated()).arg(g->allowsPhotos()).arg(g->allowsVideos()).arg(g->allowsArt());
       },
       "1 Street 1200 77 1101"},
      {"GroupSearchPageZero", "flickr.groups.search",
       {{"text", "Cats"}, {"per_page", "500"}, {"page", "0"}, {"extras", "privacy,restrictions"}},
       "findGroups" + QVSflickr::_md5OfString("cats") + "-0.xml", 86400, groupList(),
       [](QVSflickr& f, QVSflickrError* e) { return groups(qvsflickr::groupsWithText(f, "Cats", 0, e)); },
       "1/1/2:1@N01 Cats 120 1|2@N01 Dogs 4 0"},
      {"OwnGroups", "flickr.groups.pools.getGroups",
       {{"page", "1"}, {"per_page", "400"}, {"extras", "privacy,restrictions"}}, "groupsOfUser24680@N00.xml", 172800,
       groupList(), [](QVSflickr& f, QVSflickrError* e) { return groups(qvsflickr::groupsOfUser(f, nullptr, e)); },
       "1/1/2:1@N01 Cats 120 1|2@N01 Dogs 4 0"},
      {"OthersGroups", "flickr.people.getPublicGroups",
       {{"page", "1"}, {"per_page", "400"}, {"extras", "privacy,restrictions"}, {"user_id", kOther}},
       "groupsOfUser99999@N00.xml", 172800, groupList(),
       [](QVSflickr& f, QVSflickrError* e) { return groups(qvsflickr::groupsOfUser(f, other(), e)); },
       "1/1/2:1@N01 Cats 120 1|2@N01 Dogs 4 0"},
      {"TopicsOfAnyPageAreTheFirst500", "flickr.groups.discuss.topics.getList",
       {{"group_id", kGroup}, {"per_page", "500"}, {"page", "1"}}, "groupTopic34427469792@N01.xml", 86400,
       Fake::ok("topics", Json{{"topic", Json::array({
           Json{{"id", "1"}, {"subject", "Hi"}, {"message", {{"_content", "First"}}}, {"role", "Admin"}, {"count_replies", "4"}},
           Json{{"id", "2"}, {"subject", "Yo"}, {"message", {{"_content", "Second"}}}, {"role", "moderator"}},
           Json{{"id", "3"}, {"subject", "Ok"}, {"role", "member"}},
           Json{{"id", "4"}, {"subject", "No role"}}})}}),
       [](QVSflickr& f, QVSflickrError* e) { return topics(qvsflickr::groupDiscussionTopics(f, group(), 3, e)); },
       "1/1/4:1 Hi First 34427469792@N01 8 4|2 Yo Second 34427469792@N01 4 0|3 Ok  34427469792@N01 2 0|"
       "4 No role  34427469792@N01 2 0"},
      {"Replies", "flickr.groups.discuss.replies.getList", {{"topic_id", "7215"}, {"per_page", "500"}, {"page", "1"}},
       "groupTopicReplies7215.xml", 86400,
       Fake::ok("replies", Json{{"reply", Json::array({Json{{"id", "r1"}, {"message", {{"_content", "Agreed"}}}, {"role", "ADMIN"}}})}}),
       [](QVSflickr& f, QVSflickrError* e) { return topics(qvsflickr::repliesToGroupDiscussionTopic(f, topic(), 0, e)); },
       "1/1/1:r1  Agreed 34427469792@N01 8 0"},
      {"MembersAdminsAndPlainMembers", "flickr.groups.members.getList",
       {{"group_id", kGroup}, {"per_page", "500"}, {"page", "1"}, {"membertypes", "4,2"}},
       "membersOfGroup34427469792@N01-1,10.xml", 172800,
       Fake::ok("members", Json{{"page", 1}, {"pages", 3}, {"total", "1201"},
                                {"member", Json::array({Json{{"nsid", "5@N00"}, {"username", "ann"}, {"membertype", "4"}}})}}),
       [](QVSflickr& f, QVSflickrError* e) { return users(qvsflickr::membersOfGroup(f, group(), 2 | 8, 0, e)); },
       "1/3/1201:5@N00 ann  0 4 /photos/5@N00"},
      {"MembersOfEveryKind", "flickr.groups.members.getList",
       {{"group_id", kGroup}, {"per_page", "500"}, {"page", "2"}, {"membertypes", "2,3,4"}},
       "membersOfGroup34427469792@N01-2,1.xml", 172800,
       Fake::ok("members", Json{{"page", 2}, {"pages", 3}, {"total", "1201"}, {"member", Json::array()}}),
       [](QVSflickr& f, QVSflickrError* e) { return users(qvsflickr::membersOfGroup(f, group(), 1, 2, e)); },
       "2/3/1201:"},
      {"OwnActivityKeepsCommentsFirst", "flickr.activity.userPhotos", {{"per_page", "50"}, {"page", "1"}},
       "ownRecentlyUpdatedPhotos24680@N00.xml", 43200,
       Fake::ok("items", Json{{"item", Json::array({
           Json{{"id", "11"}, {"owner", "24680@N00"}, {"media", "photo"}, {"title", {{"_content", "Lake"}}},
                {"activity", {{"event", Json::array({Json{{"type", "comment"}}, Json{{"type", "fave"}}})}}}},
           Json{{"id", "12"}, {"activity", {{"event", Json::array({Json{{"type", "fave"}}, Json{{"type", "comment"}}})}}}},
           Json{{"id", "13"}, {"activity", {{"event", Json::array()}}}},
           Json{{"id", "14"}, {"owner", "24680@N00"}, {"media", "video"}, {"title", {{"_content", "Clip"}}},
                {"activity", {{"event", Json::array({Json{{"type", "comment"}}})}}}}})}}),
       [](QVSflickr& f, QVSflickrError* e) { return photos(qvsflickr::ownRecentlyUpdatedPhotos(f, e)); },
       "1/1/2:11 Lake 24680@N00 0|14 Clip 24680@N00 1"},
      {"EmptyActivity", "flickr.activity.userComments", {{"per_page", "50"}, {"page", "1"}},
       "recentlyUpdatedPhotosCommentedByUs24680@N00.xml", 43200, Fake::ok("items", Json::object()),
       [](QVSflickr& f, QVSflickrError* e) { return photos(qvsflickr::recentlyUpdatedPhotosWeCommentedOn(f, e)); },
       "1/1/0:"},
      {"OwnCollections", "flickr.collections.getTree", {}, "24680@N00Collections.xml", 2678400,
       Fake::ok("collections", Json{{"collection", Json::array({Json{{"id", "c1"}, {"title", "Trips"}, {"iconsmall", "/images/c1.jpg"}}})}}),
       [](QVSflickr& f, QVSflickrError* e) { return collections(qvsflickr::collectionsForUser(f, nullptr, e)); },
       "1/1/1:c1 Trips /images/c1.jpg"},
      {"OthersCollections", "flickr.collections.getTree", {{"user_id", kOther}}, "99999@N00Collections.xml", 86400,
       Fake::ok("collections", Json{{"collection", Json::array()}}),
       [](QVSflickr& f, QVSflickrError* e) { return collections(qvsflickr::collectionsForUser(f, other(), e)); },
       "1/1/0:"},
      {"CollectionInformation", "flickr.collections.getInfo", {{"collection_id", "c1"}}, "infoForCollectionc1.xml",
       259200, Fake::ok("collection", Json{{"id", "c1"}}),
       [](QVSflickr& f, QVSflickrError* e) {
         // The collection info read returns only success, printed as 1 or 0.
         auto c = std::make_shared<QVSflickrCollection>();
         c->setCollectionID(QStringLiteral("c1"));
         return QString::number(qvsflickr::retrieveAndSetInfoForCollection(f, c, e));
       },
       "1"},
      {"OwnContacts", "flickr.contacts.getList", {{"per_page", "1000"}, {"user_id", kUserID}},
       "contactsForUser24680@N00-24680@N00.xml", 604800,
       Fake::ok("contacts", Json{{"page", 1}, {"pages", 1}, {"total", 2},
                                 {"contact", Json::array({Json{{"nsid", "1@N00"}, {"username", "a"}, {"realname", "A B"}, {"friend", 1}},
                                                          Json{{"nsid", "2@N00"}, {"username", "b"}}})}}),
       [](QVSflickr& f, QVSflickrError* e) { return users(qvsflickr::contactsOfUser(f, nullptr, e)); },
       "1/1/2:1@N00 a A B 1 0 /photos/1@N00|2@N00 b  0 0 /photos/2@N00"},
      {"UserByName", "flickr.people.findByUsername", {{"username", "Walker"}},
       "findByUsername" + QVSflickr::_md5OfString("Walker") + ".xml", 2678400,
       Fake::ok("user", Json{{"id", "24680@N00"}, {"username", {{"_content", "walker"}}}}),
       [](QVSflickr& f, QVSflickrError* e) {
         // With a username given, the mail is not used and findByUsername is sent. Its file key is
         // the MD5 of the name as given, case kept, whereas the group search keys by the
         // lowercased text.
         auto u = qvsflickr::userWithUsername(f, "Walker", "x@example.com", e);
         return u ? u->userID() + " " + u->username() : QStringLiteral("(none)");
       },
       "24680@N00 walker"},
      {"UserByMailWhenNameEmpty", "flickr.people.findByEmail", {{"find_email", "x@example.com"}},
       "findByMail" + QVSflickr::_md5OfString("x@example.com") + ".xml", 2678400,
       Fake::ok("user", Json{{"id", "24680@N00"}, {"username", {{"_content", "walker"}}}}),
       [](QVSflickr& f, QVSflickrError* e) {
         // An empty username makes the read fall back to findByEmail, keyed by the MD5 of the
         // address.
         auto u = qvsflickr::userWithUsername(f, "", "x@example.com", e);
         return u ? u->userID() + " " + u->username() : QStringLiteral("(none)");
       },
       "24680@N00 walker"},
  };
}

// A parameterised fixture with no state of its own; each test builds its own Client and fake.
class CommunityRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CommunityRead, SendsParsesCachesAndHonoursTheAge) {
  const ReadCase& c = GetParam();
  Client client;
  client.fake.answer(c.method, c.answer);
  QVSflickrError error;
  // The whole result is compared through its summary, and the read must leave the error unset.
  EXPECT_EQ(c.read(*client.flickr, &error), c.expected);
  EXPECT_FALSE(error.isSet()) << error.description().toStdString();

  const auto calls = client.fake.calls();
  // There must be exactly one request, whose method and full parameter map must match and whose
  // signature must verify.
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].method, c.method);
  EXPECT_EQ(calls[0].parameters, c.parameters);
  EXPECT_TRUE(calls[0].signatureValid);
  ASSERT_TRUE(client.hasCache(c.file)) << c.file.toStdString();
  // The file holds the answer exactly as the fake sent it.
  EXPECT_EQ(*client.cached(c.file), c.answer);

  // Within its age the file answers; past it, the service is asked again.
  client.fake.clearCalls();
  // Sixty under the limit, the file answers and nothing is sent; sixty over, only the case's
  // method is sent again.
  client.age(c.file, c.maximumAge - 60);
  EXPECT_EQ(c.read(*client.flickr, &error), c.expected);
  EXPECT_TRUE(client.fake.calls().isEmpty());
  client.age(c.file, c.maximumAge + 60);
  EXPECT_EQ(c.read(*client.flickr, &error), c.expected);
  EXPECT_EQ(client.methodsSent(), QStringList{c.method});
}

TEST_P(CommunityRead, FailedAnswerIsReportedAndNotCached) {
  const ReadCase& c = GetParam();
  Client client;
  // Every read gets a service failure with code 1.
  client.fake.answer(c.method, Fake::fail(1, QStringLiteral("Not found")));
  QVSflickrError error;
  // A failed read gives a different summary ("(none)" for the list and user reads, a leading 0 for
  // the info reads), sets the error and writes no file.
  EXPECT_NE(c.read(*client.flickr, &error), c.expected);
  EXPECT_TRUE(error.isSet());
  EXPECT_FALSE(client.hasCache(c.file));
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Community, CommunityRead, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
