// The operations no other test drives, one table per operation shape,
// against the local stand-in of the service: a cached read sends its method
// with its parameters once, parses the answer and serves the second call
// from its cache file; a write sends its method with its parameters and
// answers success.
#include <gtest/gtest.h>

#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrPhotoOperations.h"
#include "platform/strings/localized_strings.h"
#include "tests/flickr/flickr_ops_fixture.h"

using flickrtest::SignedInClient;
using nlohmann::ordered_json;
using testenv::FakeFlickrPhotoMethods;

namespace {

using Parameters = std::map<QString, QString>;

QVSflickrPhotoPtr photoWithID(const char* id) {
  auto p = std::make_shared<QVSflickrPhoto>();
  p->setPhotoID(QString::fromLatin1(id));
  return p;
}

QVSflickrPhotoSetPtr setWithID(const char* id) {
  auto s = std::make_shared<QVSflickrPhotoSet>();
  s->setPhotosetID(QString::fromLatin1(id));
  s->setOwnerID(flickrtest::kUserID);
  return s;
}

ordered_json photoList(const char* key, std::initializer_list<const char*> ids) {
  ordered_json photos = ordered_json::array();
  for (const char* id : ids) photos.push_back({{"id", id}, {"title", std::string("photo ") + id}, {"secret", "s"}});
  // photoList wraps the given IDs, under the given key, into an ok answer that reports page 1 of 1
  // with total equal to the number of IDs. Each entry gets the title "photo <id>" and the secret
  // "s".
  return FakeFlickrPhotoMethods::ok(key, {{"page", 1}, {"pages", 1}, {"total", photos.size()}, {"photo", photos}});
}

// What a result holds, as text: the IDs of a container's records, the texts
// of a list, the values of statistics.
QString describe(const QVSflickrReturnObjectsContainerPtr& c) {
  // A null container reads as "(none)", so a failed operation shows up as a mismatch rather than a
  // crash.
  if (!c) return QStringLiteral("(none)");
  QStringList out;
  for (const auto& o : c->objects()) {
    // Each object is tried as a photo, then a user, then a comment, then a dictionary. Anything
    // else reads "?" so that an unexpected record type fails the comparison visibly.
    if (auto p = std::dynamic_pointer_cast<QVSflickrPhoto>(o)) out << p->photoID();
    else if (auto u = std::dynamic_pointer_cast<QVSflickrUser>(o)) out << u->userID();
    else if (auto m = std::dynamic_pointer_cast<QVSflickrComment>(o)) out << m->commentID() + ":" + m->commentText();
    else if (auto d = std::dynamic_pointer_cast<qvsflickr::QVSflickrDictionaryObject>(o))
      out << QString::fromStdString(qvsflickr::json::dumpAnswer(d->dictionary()));
    else out << QStringLiteral("?");
  }
  return out.join(QLatin1Char(' '));
}
QString describe(const std::optional<QStringList>& list) {
  // An empty optional reads "(none)". Otherwise the texts are joined with single spaces.
  return list ? list->join(QLatin1Char(' ')) : QStringLiteral("(none)");
}

// The day is formatted in local time, day first and without zero padding, to match how the
// expected cache file names are built below.
QString day(const QDateTime& date) { return date.toLocalTime().date().toString(QStringLiteral("d.M.yyyy")); }

}  // namespace

TEST(OperationTable, CachedReads) {
  const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
  auto collection = std::make_shared<QVSflickrCollection>();
  // The collection ID carries a "12-" prefix. The sent collection_id must be the part after the
  // dash, while the cache file name keeps the whole ID.
  collection->setCollectionID(QStringLiteral("12-72157600000000001"));
  // One domain's views is the number 3 and the other's is the string "1". domainsText expects both
  // as strings after describe dumps each dictionary.
  const ordered_json domains = FakeFlickrPhotoMethods::ok(
      "domains", {{"page", 1}, {"domain", {{{"name", "flickr.com"}, {"views", 3}}, {{"name", "example.com"}, {"views", "1"}}}}});
  const QString domainsText = QStringLiteral(R"({"flickr.com":"3"} {"example.com":"1"})");
  struct Case {
    const char* method;
    ordered_json answer;
    std::function<QString(QVSflickr&, QVSflickrError*)> run;
    Parameters parameters;  // sent, besides the OAuth ones
    QString cacheFile;
    QString result;
  };
  // Each case pairs a method and the fake's answer for it with the call under test, the parameters
  // that must be sent, the cache file expected afterwards and the described result. Cache names
  // that include the signed-in user embed that ID with '@' percent-encoded as %40.
  const std::vector<Case> cases = {
      {"flickr.photos.getFavorites",
       FakeFlickrPhotoMethods::ok("photo", {{"page", 1}, {"pages", 1}, {"total", 2},
                                            {"person", {{{"nsid", "1@N01"}}, {{"nsid", "2@N01"}}}}}),
       [](QVSflickr& f, QVSflickrError* e) {
         return describe(qvsflickr::usersWhoFavoritedPhoto(f, photoWithID("77"), 1, e));
       },
       {{"photo_id", "77"}, {"page", "1"}, {"per_page", "50"}},
       "usersWhoFavoritedPhoto77-1.xml",
       "1@N01 2@N01"},
      {"flickr.photos.getContactsPhotos", photoList("photos", {"5", "6"}),
       [](QVSflickr& f, QVSflickrError* e) { return describe(qvsflickr::recentPhotosOfOwnContacts(f, e)); },
       {{"count", "50"}, {"extras", QVSflickr::photoListExtras()}},
       "recentPhotosOfContacts12345%40N00.xml",
       "5 6"},
      {"flickr.photos.getRecent", photoList("photos", {"9", "8", "7"}),
       [](QVSflickr& f, QVSflickrError* e) { return describe(qvsflickr::newestPhotosOnFlickr(f, e)); },
       {{"per_page", "100"}, {"page", "1"}},
       "newestPhotos.xml",
       "9 8 7"},
      {"flickr.tags.getListUser",
       FakeFlickrPhotoMethods::ok("who", {{"id", "999@N01"}, {"tags", {{"tag", {{{"_content", "sea"}}, {{"_content", "cat"}}}}}}}),
       [](QVSflickr& f, QVSflickrError* e) {
         auto user = std::make_shared<QVSflickrUser>();
         user->setUserID(QStringLiteral("999@N01"));
         return describe(qvsflickr::allTagsOfUser(f, user, e));
       },
       {{"user_id", "999@N01"}},
       "allTags999%40N01.xml",
       "sea cat"},
      {"flickr.tags.getListUserPopular",
       FakeFlickrPhotoMethods::ok(
           "who", {{"tags", {{"tag", {{{"count", 3}, {"_content", "sea"}}, {{"count", "10"}, {"_content", "cat"}},
                                       {{"count", 3}, {"_content", "dog"}}}}}}}),
       [](QVSflickr& f, QVSflickrError* e) { return describe(qvsflickr::popularTagsForAuthorizedUser(f, e)); },
       {{"count", "50"}},
       "ownPopularTags12345%40N00.xml",
       "cat dog sea"},
      {"flickr.photosets.comments.getList",
       FakeFlickrPhotoMethods::ok("comments", {{"photoset_id", "72157001"},
                                               {"comment", {{{"id", "c1"}, {"author", "1@N01"}, {"_content", "nice"}}}}}),
       [](QVSflickr& f, QVSflickrError* e) { return describe(qvsflickr::commentsForPhotoSet(f, setWithID("72157001"), e)); },
       {{"photoset_id", "72157001"}},
       "commentsOfPhotoset72157001.xml",
       "c1:nice"},
      {"flickr.stats.getCollectionDomains", domains,
       [&](QVSflickr& f, QVSflickrError* e) {
         return describe(qvsflickr::domainViewsForCollection(f, collection, yesterday, e));
       },
       {{"collection_id", "72157600000000001"}, {"per_page", "100"}},
       "domainViewsForCollection12-72157600000000001-" + day(yesterday) + "-12345%40N00.xml",
       domainsText},
      {"flickr.stats.getPhotosetDomains", domains,
       [&](QVSflickr& f, QVSflickrError* e) {
         return describe(qvsflickr::domainViewsForPhotoset(f, setWithID("72157001"), yesterday, e));
       },
       {{"photoset_id", "72157001"}, {"per_page", "100"}},
       "domainsForPhotoset72157001-" + day(yesterday) + "-12345%40N00.xml",
       domainsText},
      {"flickr.stats.getPhotostreamDomains", domains,
       [&](QVSflickr& f, QVSflickrError* e) { return describe(qvsflickr::domainViewsForPhotostream(f, yesterday, e)); },
       {{"per_page", "100"}},
       "domainViewsForPhotostream12345%40N00-" + day(yesterday) + ".xml",
       domainsText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Each case gets its own signed-in client, so neither calls nor cache files carry over from
    // earlier cases.
    SignedInClient client;
    client.fake.answer(c.method, c.answer);
    QVSflickrError error;
    EXPECT_EQ(c.run(*client.flickr, &error), c.result) << error.description().toStdString();
    const auto calls = client.fake.callsOf(c.method);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].signatureValid);
    // Only the listed parameters are checked, and any others the call sends are ignored.
    for (const auto& [name, value] : c.parameters) EXPECT_EQ(calls[0].parameters.value(name), value) << name.toStdString();
    // If the cache file is missing, the failure message lists the files that the cache folder does
    // hold.
    EXPECT_TRUE(client.hasCache(c.cacheFile)) << qvsflickr::cache::fileNames(client.folder()).join(' ').toStdString();
    // The second call is served from the cache file.
    EXPECT_EQ(c.run(*client.flickr, &error), c.result);
    // The method's send count stays at one after the second run, which confirms that the result
    // came from the cache file.
    EXPECT_EQ(client.sent(c.method), 1);
  }
}

TEST(OperationTable, Writes) {
  // Fresh records for every run: a successful edit changes its record.
  const auto person = [] {
    auto p = std::make_shared<QVSflickrPeople>();
    p->setPeopleID(QStringLiteral("999@N01"));
    p->setPeopleRect(QRectF(1, 2, 3, 4));
    return p;
  };
  const auto comment = [] {
    auto c = std::make_shared<QVSflickrComment>();
    c->setCommentID(QStringLiteral("c1"));
    c->setCommentText(QStringLiteral("nice"));
    return c;
  };
  struct Case {
    const char* method;
    ordered_json answer;
    std::function<bool(QVSflickr&, QVSflickrError*)> run;
    Parameters parameters;
  };
  const ordered_json ok = {{"stat", "ok"}};
  const std::vector<Case> cases = {
      {"flickr.photosets.create",
       FakeFlickrPhotoMethods::ok("photoset", {{"id", "72157999"}, {"url", "https://www.flickr.com/s/72157999"}}),
       [](QVSflickr& f, QVSflickrError* e) {
         // The first photo becomes primary_photo_id. The returned set must carry the ID from the
         // answer and the title that was passed in.
         const auto set = qvsflickr::createPhotoSetWithPhotos(f, {photoWithID("77"), photoWithID("78")},
                                                              QStringLiteral("Summer"), QStringLiteral("At sea"), e,
                                                              nullptr);
         return set && set->photosetID() == QStringLiteral("72157999") && set->title() == QStringLiteral("Summer");
       },
       {{"title", "Summer"}, {"description", "At sea"}, {"primary_photo_id", "77"}}},
      {"flickr.photosets.orderSets", ok,
       [](QVSflickr& f, QVSflickrError* e) {
         // The new order 3, 1, 2 must be sent as one comma-joined list of IDs.
         return qvsflickr::editPhotoSetsByReorderingThem(f, {setWithID("1"), setWithID("2"), setWithID("3")},
                                                         {setWithID("3"), setWithID("1"), setWithID("2")}, e);
       },
       {{"photoset_ids", "3,1,2"}}},
      {"flickr.photosets.reorderPhotos", ok,
       [](QVSflickr& f, QVSflickrError* e) {
         // photo_ids follows the new list 8, 7. The other photo list and the 1 are passed through
         // as the operation's remaining arguments.
         return qvsflickr::editPhotoSetByReorderingPhotos(f, setWithID("72157001"), {photoWithID("8"), photoWithID("7")},
                                                          std::optional<QList<QVSflickrPhotoPtr>>(
                                                              {photoWithID("7"), photoWithID("8")}),
                                                          1, e);
       },
       {{"photoset_id", "72157001"}, {"photo_ids", "8,7"}}},
      {"flickr.photosets.comments.addComment", FakeFlickrPhotoMethods::ok("comment", {{"id", "c9"}}),
       [](QVSflickr& f, QVSflickrError* e) {
         // The added comment must take its ID "c9" from the service's answer.
         const auto added = qvsflickr::editPhotoSetByAddingComment(f, setWithID("72157001"), QStringLiteral("wow"), e);
         return added && added->commentID() == QStringLiteral("c9");
       },
       {{"photoset_id", "72157001"}, {"comment_text", "wow"}}},
      {"flickr.photosets.comments.editComment", ok,
       [&](QVSflickr& f, QVSflickrError* e) {
         return qvsflickr::editPhotoSetByEditingComment(f, setWithID("72157001"), comment(), QStringLiteral("nicer"), e);
       },
       {{"comment_id", "c1"}, {"comment_text", "nicer"}}},
      {"flickr.photosets.comments.deleteComment", ok,
       [&](QVSflickr& f, QVSflickrError* e) {
         return qvsflickr::editPhotoSetByDeletingComment(f, setWithID("72157001"), comment(), e);
       },
       {{"comment_id", "c1"}}},
      {"flickr.photos.people.editCoords", ok,
       [&](QVSflickr& f, QVSflickrError* e) {
         // For the rectangle (10,20,30,40), person_y is sent as 60, which equals y plus height
         // (20+40). x, width and height are sent unchanged.
         return qvsflickr::editPeople(f, person(), QRectF(10, 20, 30, 40), photoWithID("77"), e);
       },
       {{"photo_id", "77"}, {"user_id", "999@N01"}, {"person_x", "10"}, {"person_y", "60"}, {"person_w", "30"},
        {"person_h", "40"}}},
      {"flickr.photos.people.deleteCoords", ok,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::editPeople(f, person(), QRectF(), photoWithID("77"), e); },
       {{"photo_id", "77"}, {"user_id", "999@N01"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    SignedInClient client;
    client.fake.answer(c.method, c.answer);
    QVSflickrError error;
    EXPECT_TRUE(c.run(*client.flickr, &error)) << error.description().toStdString();
    const auto calls = client.fake.callsOf(c.method);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].signatureValid);
    for (const auto& [name, value] : c.parameters) EXPECT_EQ(calls[0].parameters.value(name), value) << name.toStdString();

    // The service's refusal is the operation's failure, with its message.
    SignedInClient refused;
    // Every method is refused with the same code and message. The operation must fail and take its
    // error title from the localized form of that message.
    refused.fake.answer(c.method, FakeFlickrPhotoMethods::fail(1, QStringLiteral("Photoset not found")));
    QVSflickrError refusal;
    EXPECT_FALSE(c.run(*refused.flickr, &refusal));
    EXPECT_EQ(refusal.errorTitle(), platform::localizedString(QStringLiteral("Photoset not found")));

    // Read rights only: nothing is sent.
    SignedInClient reader(QVSflickrPrivilegesRead);
    QVSflickrError rights;
    reader.fake.answer(c.method, c.answer);
    const bool done = c.run(*reader.flickr, &rights);
    // Methods with "people" in their name require only sign-in, so their read-rights run is made
    // but its outcome is not checked.
    if (QString::fromLatin1(c.method).contains(QLatin1String("people"))) continue;  // needs sign-in only
    EXPECT_FALSE(done);
    EXPECT_EQ(rights, QVSflickrError::insufficientPermissionsError());
    EXPECT_EQ(reader.sent(c.method), 0);
  }
}
