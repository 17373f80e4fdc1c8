// What a server may answer, against what the client keeps: answers nested
// far too deep, entries of the wrong type, "ok" answers without their
// payload, busy and failing services. The client must never crash, never
// cache what it refused, and say what happened.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrConvenienceCommunity.h"
#include "flickr/QVSflickrPhotoOperations.h"
#include "platform/strings/localized_strings.h"
#include "tests/flickr/flickr_ops_fixture.h"

using flickrtest::SignedInClient;
using nlohmann::ordered_json;
using testenv::FakeFlickrPhotoMethods;
using testenv::HttpTestServer;

namespace {

// Wraps depth empty arrays in an ok answer; for example, depth 2 gives
// {"stat":"ok","photosets":{"photoset":[[]]}}. Adding the two outer objects, depth 100000 goes far
// past the limit.
QByteArray nested(int depth) {
  QByteArray text = R"({"stat":"ok","photosets":{"photoset":)";
  text += QByteArray(depth, '[');
  text += QByteArray(depth, ']');
  text += "}}";
  return text;
}

// The REST endpoint answers these bytes to every call, whatever the method.
void answerEverything(SignedInClient& client, const HttpTestServer::Reply& reply) {
  // A route at server level bypasses the per-method answers, so raw bodies and HTTP statuses reach
  // the client unchanged.
  client.fake.server().route("/services/rest", reply);
}

// Tests expect an empty list here to show that nothing refused was stored.
QStringList cacheFiles(const SignedInClient& client) { return qvsflickr::cache::fileNames(client.folder()); }

// Looks titles up through the same localized table the errors use, so the comparisons hold
// whatever text the table holds.
QString title(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

}  // namespace

// Brackets and braces outside strings are counted. In the typical answer, object, photos, photo
// array, entry and title give 5. In the escaped-backslash case, "\\" closes its string, so the two
// arrays count and give 3. Counting stops one past the limit, which is why 100000 levels report
// 65. The limit is 64: 64 levels parse and 65 are refused. Text that is not JSON, and empty text,
// measure 0 and are refused.
TEST(AnswerText, NestingIsMeasuredWithoutRecursionAndDeepAnswersAreRefused) {
  struct Case {
    const char* name;
    QByteArray text;
    int depth;
    bool parses;
  };
  const std::vector<Case> cases = {
      {"flat", R"({"stat":"ok"})", 1, true},
      {"brackets inside a text do not count", R"({"a":"[[[[{{{{","b":"\"[["})", 1, true},
      {"an escaped backslash ends before the quote", R"({"a":"\\","b":[[1]]})", 3, true},
      {"a typical answer", R"({"photos":{"photo":[{"title":{"_content":"x"}}]},"stat":"ok"})", 5, true},
      {"at the limit", QByteArray(64, '[') + QByteArray(64, ']'), 64, true},
      {"one past the limit", QByteArray(65, '[') + QByteArray(65, ']'), 65, false},
      {"a hundred thousand levels", nested(100000), 65, false},
      {"no JSON", "<html>busy</html>", 0, false},
      {"empty", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qvsflickr::json::nestingDepth(c.text.constBegin(), c.text.constEnd()), c.depth);
    EXPECT_EQ(qvsflickr::json::parseAnswer(c.text.constBegin(), c.text.constEnd()).has_value(), c.parses);
  }
}

TEST(AnswerText, TheWriterNeedsNoStackForDepthAndReadsBackTheSame) {
  // Built in memory (an answer could never be this deep): the writer walks
  // it with its own stack.
  QVSflickrJSON deep = QVSflickrJSON::array();
  // Builds the chain inside out by moving the current array into a new outer one, so no step
  // copies the chain built so far.
  for (int i = 0; i < 200000; ++i) {
    QVSflickrJSON outer = QVSflickrJSON::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  const std::string text = qvsflickr::json::dumpAnswer(deep);
  // 200001 arrays, the first plus 200000 wraps, each written as one '[' and one ']'.
  EXPECT_EQ(text.size(), 2u * 200001u);
  EXPECT_EQ(text.substr(0, 3), "[[[");

  const auto answer = QVSflickrJSON::parse(
      R"({"photos":{"page":"1","photo":[{"id":"1","title":"a\tb\n\"c\"","n":-1.5,"big":18446744073709551615,"u":"\u00e9\ud83d\ude00","t":true,"z":null}],"e":{},"f":[]},"stat":"ok"})");
  const std::string written = qvsflickr::json::dumpAnswer(answer);
  EXPECT_EQ(written, answer.dump());
  const auto again = qvsflickr::json::parseAnswer(written.data(), written.data() + written.size());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, answer);
}

// The same deep answer comes back to every call. Both reads must return null, the first must
// report unknownError, and no cache file may appear.
TEST(HostileAnswers, ADeeplyNestedAnswerIsRefusedWithoutACrashAndNotCached) {
  SignedInClient client;
  answerEverything(client, HttpTestServer::Reply::ok(nested(100000), "application/json"));
  QVSflickrError error;
  EXPECT_EQ(client.flickr->photoSetsOfUser(nullptr, &error), nullptr);
  EXPECT_EQ(error, QVSflickrError::unknownError());
  auto set = std::make_shared<QVSflickrPhotoSet>();
  set->setPhotosetID(QStringLiteral("72157001"));
  EXPECT_EQ(client.flickr->photosOfPhotoset(set, 1, &error), nullptr);
  EXPECT_EQ(cacheFiles(client), QStringList());
}

TEST(HostileAnswers, EntriesOfTheWrongTypeAreSkippedAndOnlyAParsedAnswerIsCached) {
  SignedInClient client;
  const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
  // Of the five entries only the last is an object. The number, the text, the null and the array
  // are skipped, which leaves one photo.
  client.fake.answer("flickr.stats.getPopularPhotos",
                     FakeFlickrPhotoMethods::ok(
                         "photos", {{"page", 1},
                                    {"photo",
                                     {1, "two", nullptr, ordered_json::array({3}),
                                      {{"id", "77"}, {"title", "Harbour"}, {"ispublic", 1},
                                       {"stats", {{"views", 12}, {"comments", 1}}}}}}}));
  QVSflickrError error;
  const auto popular = qvsflickr::popularPhotosForDate(*client.flickr, yesterday, &error);
  ASSERT_NE(popular, nullptr) << error.description().toStdString();
  ASSERT_EQ(popular->objects().size(), 1);

  // A parser that finds nothing it can use refuses the answer; it is not
  // cached, so the service is asked again next time.
  client.fake.answer("flickr.people.findByUsername", FakeFlickrPhotoMethods::ok("user", {{"id", {1, 2}}}));
  // "id" is an array, so the parser finds nothing it can use.
  EXPECT_EQ(qvsflickr::userWithUsername(*client.flickr, QStringLiteral("maker"), QString(), &error), nullptr);
  EXPECT_EQ(error, QVSflickrError::unknownError());
  // The cache name for this lookup is "findByUsername", then the MD5 of the user name, then
  // ".xml".
  EXPECT_FALSE(client.hasCache(QStringLiteral("findByUsername") + QVSflickr::_md5OfString("maker") + ".xml"));
  client.fake.answer("flickr.people.findByUsername",
                     FakeFlickrPhotoMethods::ok("user", {{"id", "12345@N00"}, {"username", {{"_content", "maker"}}}}));
  // The good answer succeeds. Two requests in all show that the refused answer was never served
  // from a cache.
  EXPECT_NE(qvsflickr::userWithUsername(*client.flickr, QStringLiteral("maker"), QString(), &error), nullptr);
  EXPECT_EQ(client.sent("flickr.people.findByUsername"), 2);
}

// Each read meets two broken shapes: its payload key holding a text, and no payload key at all.
// Every one must fail with unknownError and leave its cache file unwritten.
TEST(HostileAnswers, AnOkAnswerWithoutItsPayloadIsRefusedByEveryRead) {
  const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
  auto photo = std::make_shared<QVSflickrPhoto>();
  photo->setPhotoID(QStringLiteral("77"));
  struct Read {
    const char* method;
    const char* payloadKey;
    QString cacheFile;
    std::function<bool(QVSflickr&, QVSflickrError*)> run;
  };
  // In these names the '@' of the user ID appears as %40. The total-views file also carries the
  // date in d.M.yyyy form.
  const std::vector<Read> reads = {
      {"flickr.photosets.getList", "photosets", "photosetsOfUser12345%40N00.xml",
       [](QVSflickr& f, QVSflickrError* e) { return f.photoSetsOfUser(nullptr, e) != nullptr; }},
      {"flickr.people.getInfo", "person", "userInfo12345%40N00.xml",
       [](QVSflickr& f, QVSflickrError* e) { return f.retrieveAndSetInfoForUser(nullptr, e); }},
      {"flickr.photos.getInfo", "photo", "infoForPhoto77.xml",
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::retrieveAndSetInfoForPhoto(f, photo, e); }},
      {"flickr.tags.getListUserPopular", "who", "ownPopularTags12345%40N00.xml",
       [](QVSflickr& f, QVSflickrError* e) { return qvsflickr::popularTagsForAuthorizedUser(f, e).has_value(); }},
      {"flickr.stats.getTotalViews", "stats", "totalViews12345%40N00-" + yesterday.toString("d.M.yyyy") + ".xml",
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::totalViewsForDate(f, yesterday, e).has_value(); }},
      {"flickr.contacts.getList", "contacts", "contactsForUser12345%40N00-12345%40N00.xml",
       [](QVSflickr& f, QVSflickrError* e) { return qvsflickr::contactsOfUser(f, nullptr, e) != nullptr; }},
  };
  const std::vector<std::pair<const char*, ordered_json>> broken = {
      {"a text for a payload", nullptr},
      {"no payload at all", ordered_json{{"stat", "ok"}}},
  };
  for (const Read& r : reads) {
    for (const auto& [what, shape] : broken) {
      SCOPED_TRACE(std::string(r.method) + ": " + what);
      // A fresh client for each pair, so a file written in one run cannot answer the next.
      SignedInClient client;
      ordered_json answer = shape;
      // A null shape stands for the text payload, built here because the payload key differs for
      // each read.
      if (answer.is_null()) answer = {{r.payloadKey, "oops"}, {"stat", "ok"}};
      client.fake.answer(r.method, answer);
      QVSflickrError error;
      EXPECT_FALSE(r.run(*client.flickr, &error));
      EXPECT_EQ(error, QVSflickrError::unknownError());
      EXPECT_FALSE(client.hasCache(r.cacheFile)) << cacheFiles(client).join(' ').toStdString();
    }
  }
}

TEST(HostileAnswers, APoisonedPhotoSetListInTheCacheIsAskedForAgain) {
  // An earlier version kept {"photosets": "oops"} for a week.
  SignedInClient client;
  const QString name = QStringLiteral("photosetsOfUser12345%40N00.xml");
  // The cached payload is a text, so the read treats the file as unusable. Exactly one request
  // goes out, and the file is rewritten with an object payload.
  client.putCache(name, {{"photosets", "oops"}, {"stat", "ok"}});
  client.fake.answer("flickr.photosets.getList",
                     FakeFlickrPhotoMethods::ok(
                         "photosets", {{"photoset", {{{"id", "72157001"}, {"title", {{"_content", "Cats"}}}}}}}));
  QVSflickrError error;
  const auto sets = client.flickr->photoSetsOfUser(nullptr, &error);
  ASSERT_NE(sets, nullptr);
  ASSERT_EQ(sets->objects().size(), 1);
  EXPECT_EQ(client.sent("flickr.photosets.getList"), 1);
  EXPECT_EQ(qvsflickr::json::stringValue(qvsflickr::json::member(*client.cached(name), "photosets"), "photoset"),
            QString());  // an array now, not the text
  EXPECT_TRUE(qvsflickr::json::member(*client.cached(name), "photosets").is_object());
}

// 429 and 503 give the busy title, 500 and 502 the failed title, and 404 or a 200 carrying HTML
// the unknown title. None is reported as a connection error, and nothing is cached. An empty
// descriptionHas leaves the description unchecked for the last two.
TEST(HostileAnswers, BusyAndFailingServicesSaySoAndTheCacheStaysEmpty) {
  struct Case {
    int status;
    QByteArray body;
    const char* titleKey;
    QString descriptionHas;
  };
  const std::vector<Case> cases = {
      {429, "Too Many Requests", "qvsflickrServiceBusyErrorTitle", "429"},
      {503, "<html>Service Unavailable</html>", "qvsflickrServiceBusyErrorTitle", "503"},
      {500, "<html>Internal Server Error</html>", "qvsflickrServiceFailedErrorTitle", "500"},
      {502, "", "qvsflickrServiceFailedErrorTitle", "502"},
      {404, "<html>Not Found</html>", "qvsflickrUnknownErrorTitle", ""},
      {200, "<html>a captive portal</html>", "qvsflickrUnknownErrorTitle", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SignedInClient client;
    answerEverything(client, HttpTestServer::Reply::withStatus(c.status, c.body));
    QVSflickrError error;
    EXPECT_EQ(client.flickr->photoSetsOfUser(nullptr, &error), nullptr);
    EXPECT_EQ(error.errorTitle(), title(c.titleKey));
    EXPECT_TRUE(error.errorDescription().contains(c.descriptionHas));
    EXPECT_NE(error.errorTitle(), title("qvsflickrConnectionErrorTitle"));
    EXPECT_EQ(cacheFiles(client), QStringList());
  }
}

TEST(HostileAnswers, AFileTheDiskRefusesIsNoConnectionFailure) {
  platform::Error tooLong{platform::net::kErrorDomain, platform::net::FileFailed,
                          QStringLiteral("cannot write /x/yyyy.jpg: File name too long")};
  // A FileFailed transport error gets the file error title and keeps the disk's message in the
  // description. A code in the curl range gets the connection title.
  const QVSflickrError error = QVSflickrError::fromTransport(tooLong);
  EXPECT_EQ(error.errorTitle(), title("qvsflickrFileErrorTitle"));
  EXPECT_TRUE(error.errorDescription().contains(QStringLiteral("File name too long")));
  platform::Error refused{platform::net::kErrorDomain, platform::net::kCurlBase + 7, QStringLiteral("refused")};
  EXPECT_EQ(QVSflickrError::fromTransport(refused).errorTitle(), title("qvsflickrConnectionErrorTitle"));
}

// Parts are encoded like name parts, so "@" gives %40, "." gives %2E and "%" gives %25. A part
// that holds "%1" becomes "%251" and is not expanded again. "%10" takes the tenth part rather than
// "%1" followed by 0, which gives "pa-j-b.xml". A placeholder with no part, such as %3 given one
// part, stays as written, and an empty part refuses the whole name.
TEST(CacheFileNames, EachPlaceholderIsFilledOnceWhateverThePartsHold) {
  struct Case {
    const char* pattern;
    QStringList parts;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"ownPhotosAtLocation%1-%2-%3-%4-%5-%6.xml",
       {"12345@N00", "48.500000", "248.500000", "250000", "16", ""},
       nullptr},  // an empty part is refused
      {"ownPhotosAtLocation%1-%2-%3-%4-%5.xml",
       {"12345@N00", "48.500000", "248.500000", "16", "3"},
       "ownPhotosAtLocation12345%40N00-48%2E500000-248%2E500000-16-3.xml"},
      {"domainViewsForCollection%1-%2.%3.%4-%5.xml",
       {"12-721", "1", "2", "2026", "12345@N00"},
       "domainViewsForCollection12-721-1.2.2026-12345%40N00.xml"},
      {"a%2b%1c.xml", {"%1", "%2"}, "a%252b%251c.xml"},
      {"p%1-%10-%2.xml", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, "pa-j-b.xml"},
      {"keep%3.xml", {"a"}, "keep%3.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto name = qvsflickr::cache::cacheFileName(QString::fromLatin1(c.pattern), c.parts);
    if (!c.name) {
      EXPECT_FALSE(name.has_value());
    } else {
      ASSERT_TRUE(name.has_value());
      EXPECT_EQ(*name, QString::fromLatin1(c.name));
    }
  }
  // Inputs that differ give names that differ.
  const auto a = qvsflickr::cache::cacheFileName("x%1-%2.xml", {"1.5", "2"});
  const auto b = qvsflickr::cache::cacheFileName("x%1-%2.xml", {"1", "5-2"});
  const auto c = qvsflickr::cache::cacheFileName("x%1-%2.xml", {"1%2E5", "2"});
  EXPECT_NE(*a, *b);
  EXPECT_NE(*a, *c);
}

// The claimed pages count is not trusted. With a total, the expected counts fit 1000 per page:
// 2500 needs 3 requests, 1500 needs 2 and 2100 needs 3. With no total, requests stop at 100, and
// negative pages give one request.
TEST(Contacts, PagingStopsAtWhatTheTotalNeedsWhateverTheAnswerClaims) {
  struct Case {
    const char* name;
    ordered_json pages;
    ordered_json total;
    int requests;
  };
  const std::vector<Case> cases = {
      {"a billion pages, 2500 contacts", 1000000000, 2500, 3},
      {"a billion pages, no total", 1000000000, nullptr, 100},
      {"two pages as claimed", 2, 1500, 2},
      {"pages as a text", "3", "2100", 3},
      {"negative pages", -5, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedInClient client;
    // Each page answers one contact whose nsid carries the page number, so the number of contacts
    // equals the number of pages fetched.
    client.fake.handle("flickr.contacts.getList", [&](const FakeFlickrPhotoMethods::Call& call) {
      const QString page = call.parameters.value("page", "1");
      ordered_json payload = {{"page", page.toStdString()},
                              {"pages", c.pages},
                              {"contact", {{{"nsid", "c" + page.toStdString() + "@N00"}, {"username", "u"}}}}};
      if (!c.total.is_null()) payload["total"] = c.total;
      return FakeFlickrPhotoMethods::ok("contacts", payload);
    });
    QVSflickrError error;
    const auto contacts = qvsflickr::contactsOfUser(*client.flickr, nullptr, &error);
    ASSERT_NE(contacts, nullptr);
    EXPECT_EQ(client.sent("flickr.contacts.getList"), c.requests);
    EXPECT_EQ(contacts->objects().size(), c.requests);
  }
}

// Paging fields are read whether given as a number or as text. "family" 1 and "friend" "1" both
// read as true. The profile and photos URLs are built from the fake's base and the user ID.
TEST(Favoriters, AreReadWithTheContactParser) {
  SignedInClient client;
  client.fake.answer(
      "flickr.photos.getFavorites",
      FakeFlickrPhotoMethods::ok(
          "photo", {{"id", "77"},
                    {"page", 2},
                    {"pages", "3"},
                    {"total", "120"},
                    {"person",
                     {{{"nsid", "999@N01"}, {"username", "fan"}, {"realname", "A Fan"}, {"location", "Porto"},
                       {"family", 1}, {"friend", "1"}, {"membertype", 2}, {"favedate", "1600000000"}}}}}));
  auto photo = std::make_shared<QVSflickrPhoto>();
  photo->setPhotoID(QStringLiteral("77"));
  QVSflickrError error;
  const auto fans = qvsflickr::usersWhoFavoritedPhoto(*client.flickr, photo, 2, &error);
  ASSERT_NE(fans, nullptr);
  EXPECT_EQ(fans->page(), 2u);
  EXPECT_EQ(fans->pages(), 3u);
  EXPECT_EQ(fans->total(), 120u);
  const auto users = fans->objectsOf<QVSflickrUser>();
  ASSERT_EQ(users.size(), 1);
  EXPECT_EQ(users[0]->userID(), "999@N01");
  EXPECT_EQ(users[0]->fullname(), "A Fan");
  EXPECT_EQ(users[0]->location(), "Porto");
  EXPECT_TRUE(users[0]->isFamily());
  EXPECT_TRUE(users[0]->isFriend());
  EXPECT_EQ(users[0]->groupMemberType(), 2u);
  EXPECT_EQ(users[0]->profileURL(), QUrl(client.fake.base() + "/people/999@N01/"));
  EXPECT_EQ(users[0]->photosURL(), QUrl(client.fake.base() + "/photos/999@N01"));
}

// Only absolute http and https addresses are kept. Any other scheme, and a relative path, leave
// the gallery with an empty URL.
TEST(Galleries, AnAddressFromAnAnswerIsKeptOnlyForHttpAndHttps) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"https://www.flickr.com/photos/maker/galleries/1/", "https://www.flickr.com/photos/maker/galleries/1/"},
      {"http://www.flickr.com/g/1", "http://www.flickr.com/g/1"},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"smb://host/share", ""},
      {"/photos/relative", ""},
  };
  for (const auto& [url, kept] : cases) {
    SCOPED_TRACE(url);
    const ordered_json answer = FakeFlickrPhotoMethods::ok(
        "galleries", {{"page", 1}, {"pages", 1}, {"total", 1}, {"gallery", {{{"id", "5704-1"}, {"url", url}}}}});
    const auto galleries = qvsflickr::galleriesByParsingResponse(&answer);
    ASSERT_NE(galleries, nullptr);
    const auto list = galleries->objectsOf<QVSflickrGallery>();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0]->galleryURL(), QUrl(QString::fromLatin1(kept)));
  }
}

TEST(Convenience, AUsersPhotoSetsAndASetsPhotosForwardToTheClient) {
  SignedInClient client;
  client.fake.answer("flickr.photosets.getList",
                     FakeFlickrPhotoMethods::ok(
                         "photosets", {{"photoset", {{{"id", "72157001"}, {"owner", "999@N01"},
                                                      {"title", {{"_content", "Cats"}}}, {"photos", 3}}}}}));
  ordered_json photos = ordered_json::array();
  for (int i = 0; i < 3; ++i) photos.push_back({{"id", std::to_string(100 + i)}, {"title", "p"}});
  client.fake.answer("flickr.photosets.getPhotos",
                     FakeFlickrPhotoMethods::ok("photoset", {{"id", "72157001"}, {"page", 1}, {"pages", 1},
                                                             {"total", 3}, {"photo", photos}}));
  auto other = std::make_shared<QVSflickrUser>();
  other->setUserID(QStringLiteral("999@N01"));
  QVSflickrError error;
  // Sends the given user's ID as user_id.
  const auto sets = qvsflickr::convenience::photosets(other, &error, *client.flickr);
  ASSERT_NE(sets, nullptr);
  ASSERT_EQ(client.fake.callsOf("flickr.photosets.getList").size(), 1);
  EXPECT_EQ(client.fake.callsOf("flickr.photosets.getList")[0].parameters.value("user_id"), "999@N01");
  const auto set = sets->objectsOf<QVSflickrPhotoSet>().value(0);
  ASSERT_NE(set, nullptr);
  // Page 0 is asked for as page "1", as the parameters checked below show.
  const auto page = qvsflickr::convenience::photosAtPage(set, 0, &error, *client.flickr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objects().size(), 3);
  EXPECT_EQ(client.fake.callsOf("flickr.photosets.getPhotos")[0].parameters.value("photoset_id"), "72157001");
  EXPECT_EQ(client.fake.callsOf("flickr.photosets.getPhotos")[0].parameters.value("page"), "1");

  // No user is no account: nothing is sent.
  client.fake.clearCalls();
  EXPECT_EQ(qvsflickr::convenience::photosets(nullptr, &error, *client.flickr), nullptr);
  EXPECT_EQ(error.errorTitle(), title("qvsflickrSetsOfUserMissingInfoText"));
  EXPECT_EQ(qvsflickr::convenience::photosAtPage(QVSflickrPhotoSetPtr(), 1, &error, *client.flickr), nullptr);
  EXPECT_EQ(error.errorTitle(), title("qvsflickrPhotosOfPhotosetMissingInfoText"));
  EXPECT_TRUE(client.fake.calls().isEmpty());
}
