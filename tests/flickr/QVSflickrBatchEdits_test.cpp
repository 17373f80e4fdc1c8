// The ten batch edits against the local stand-in of the service: every
// photo gets its request, failures are collected with the first failure's
// error, and the cached list page shows the new value for exactly the
// photos that changed.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "flickr/QVSflickrPhotoOperations.h"
#include "platform/strings/localized_strings.h"
#include "tests/flickr/flickr_ops_fixture.h"

using flickrtest::SignedInClient;
using qvsflickr::Photos;
using nlohmann::ordered_json;
using testenv::FakeFlickrPhotoMethods;

namespace {

// Three IDs give the "middle one fails" outcome a success on each side of the failure.
const QStringList kIDs = {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")};

// Every photo starts with the title "old", latitude 10, longitude 20, accuracy 16, taken
// 2020-05-01 08:00, uploaded at 1600000000, and a list entry with license "0". The unchanged
// checks compare against these values.
Photos makePhotos() {
  Photos photos;
  for (const QString& id : kIDs) {
    auto p = std::make_shared<QVSflickrPhoto>();
    p->setPhotoID(id);
    p->setTitle(QStringLiteral("old"));
    p->setLatitude(10);
    p->setLongitude(20);
    p->setLocationAccuracy(16);
    p->setDateTaken(QDateTime(QDate(2020, 5, 1), QTime(8, 0)));
    p->setDateUpload(QDateTime::fromSecsSinceEpoch(1600000000));
    p->setDictionaryRepresentation({{"id", id.toStdString()}, {"title", "old"}, {"license", "0"}});
    photos.append(p);
  }
  return photos;
}

// The own-photostream family, used to name the cached list page.
qvsflickr::cache::Family ownPhotos() {
  qvsflickr::cache::Family f;
  f.kind = qvsflickr::cache::Kind::OwnPhotos;
  return f;
}

// Builds a one-page list answer holding each photo's dictionary as an entry, with counts as
// strings and total equal to the number of photos.
ordered_json pageOf(const Photos& photos) {
  ordered_json list = ordered_json::array();
  for (const auto& p : photos) list.push_back(p->dictionaryRepresentation());
  return {{"photos", {{"page", "1"}, {"pages", "1"}, {"perpage", "100"}, {"total", std::to_string(photos.size())},
                      {"photo", list}}},
          {"stat", "ok"}};
}

// Returns the first entry whose "id" matches, or nothing when the photo is absent from the page.
// An entry without "id" compares as "".
std::optional<ordered_json> entryOf(const ordered_json& page, const QString& id) {
  for (const auto& e : page["photos"]["photo"])
    if (e.value("id", "") == id.toStdString()) return e;
  return std::nullopt;
}

// Builds the error that the client makes from the fake's failure answer with code 1, so the tests
// can compare errors with ==.
QVSflickrError errorFor(const QString& message) {
  QVSflickrAnswer answer;
  answer.json = FakeFlickrPhotoMethods::fail(1, message);
  return QVSflickr::errorForFailedAnswer(answer);
}

// An edit: its display name, the service method whose calls are counted, how to run it, and the
// checks for photos that succeeded and for photos that failed.
struct Edit {
  const char* name;
  const char* method;
  std::function<bool(QVSflickr&, const Photos&, QVSflickrError*, Photos*)> run;
  // The changed photo's list entry, or nothing when the edit keeps no
  // list entries (content type, deletion).
  std::function<void(const QVSflickrPhotoPtr&, const std::optional<ordered_json>& entry)> changed;
  std::function<void(const QVSflickrPhotoPtr&, const std::optional<ordered_json>& entry)> unchanged;
};

// Shared check for failed photos in edits that do not touch the title: the entry stays and still
// says "old".
void titleKept(const QVSflickrPhotoPtr&, const std::optional<ordered_json>& e) {
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["title"], "old");
}

std::vector<Edit> edits() {
  // The date taken is expected in the entry as "2021-03-04 05:06:07", while dateupload keeps
  // "1600000000".
  const QDateTime taken(QDate(2021, 3, 4), QTime(5, 6, 7));
  return {
      {"delete", "flickr.photos.delete",
       [](QVSflickr& f, const Photos& p, QVSflickrError* e, Photos* failed) {
         // A non-null return means the deletion succeeded for at least part of the list. Deleted
         // photos vanish from the page, and failed ones stay.
         return qvsflickr::deletePhotosFromPhotostream(f, p, 1, e, failed) != nullptr;
       },
       [](const QVSflickrPhotoPtr&, const std::optional<ordered_json>& e) { EXPECT_FALSE(e); },
       [](const QVSflickrPhotoPtr&, const std::optional<ordered_json>& e) { EXPECT_TRUE(e); }},
      {"content type", "flickr.photos.setContentType",
       [](QVSflickr& f, const Photos& p, QVSflickrError* e, Photos* failed) {
         return qvsflickr::editPhotosWithContentType(f, p, 3, e, failed);
       },
       [](const QVSflickrPhotoPtr& p, const auto&) { EXPECT_EQ(p->contentType(), 3u); },
       [](const QVSflickrPhotoPtr& p, const auto&) { EXPECT_EQ(p->contentType(), 0u); }},
      {"dates", "flickr.photos.setDates",
       [taken](QVSflickr& f, const Photos& p, QVSflickrError* e, Photos* failed) {
         return qvsflickr::editPhotosWithDateTaken(f, p, taken, QDateTime(), e, failed);
       },
       [taken](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_EQ((*e)["datetaken"], "2021-03-04 05:06:07");
         EXPECT_EQ((*e)["dateupload"], "1600000000");
         EXPECT_EQ(p->dateTaken(), taken);
       },
       [](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_FALSE(e->contains("datetaken"));
         EXPECT_EQ(p->dateTaken(), QDateTime(QDate(2020, 5, 1), QTime(8, 0)));
       }},
      {"title", "flickr.photos.setMeta",
       [](QVSflickr& f, const Photos& p, QVSflickrError* e, Photos* failed) {
         return qvsflickr::editPhotosWithTitle(f, p, QStringLiteral("New"), QStringLiteral("Words"), e, failed);
       },
       [](const QVSflickrPhotoPtr&, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_EQ((*e)["title"], "New");
         EXPECT_EQ((*e)["description"]["_content"], "Words");
       },
       titleKept},
      {"permissions", "flickr.photos.setPerms",
       [](QVSflickr& f, const Photos& p, QVSflickrError* e, Photos* failed) {
         return qvsflickr::editPhotosWithViewingPermission(f, p, 2, 1, 0, e, failed);
       },
       [](const QVSflickrPhotoPtr&, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_EQ((*e)["ispublic"], "0");
         EXPECT_EQ((*e)["isfriend"], "1");
         // "s2" is the secret from the fake's answer below, so a permission change also stores the
         // new secret in the entry.
         EXPECT_EQ((*e)["secret"], "s2");
       },
       [](const QVSflickrPhotoPtr&, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_FALSE(e->contains("ispublic"));
       }},
      {"safety level", "flickr.photos.setSafetyLevel",
       [](QVSflickr& f, const Photos& p, QVSflickrError* e, Photos* failed) {
         return qvsflickr::editPhotosWithSafetyLevel(f, p, 2, true, e, failed);
       },
       [](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_EQ((*e)["safety_level"], "2");
         EXPECT_EQ(p->safetyLevel(), 2);
       },
       [](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_FALSE(e->contains("safety_level"));
       }},
      {"tags", "flickr.photos.setTags",
       [](QVSflickr& f, const Photos& p, QVSflickrError* e, Photos* failed) {
         return qvsflickr::editPhotosWithTags(f, p, QStringLiteral("\"new york\" cat"), e, failed);
       },
       [](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         // From the text "\"new york\" cat", the entry gets the clean tags joined by a space
         // ("newyork cat"), and the record gets the raw tags joined by a comma ("new york,cat").
         EXPECT_EQ((*e)["tags"], "newyork cat");
         EXPECT_EQ(p->tags(), QStringLiteral("new york,cat"));
       },
       [](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_FALSE(e->contains("tags"));
         EXPECT_TRUE(p->tags().isEmpty());
       }},
      {"remove location", "flickr.photos.geo.removeLocation",
       [](QVSflickr& f, const Photos& p, QVSflickrError* e, Photos* failed) {
         return qvsflickr::editPhotosByRemovingLocation(f, p, e, failed);
       },
       [](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_EQ((*e)["latitude"], "");
         EXPECT_EQ(p->locationAccuracy(), 0u);
       },
       [](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_FALSE(e->contains("latitude"));
         EXPECT_EQ(p->locationAccuracy(), 16u);
       }},
      {"set location", "flickr.photos.geo.setLocation",
       [](QVSflickr& f, const Photos& p, QVSflickrError* e, Photos* failed) {
         return qvsflickr::editPhotosWithLatitude(f, p, 45.5, -7.25, 12, e, failed);
       },
       [](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         // Coordinates are written with six decimals, so 45.5 becomes "45.500000" and -7.25
         // becomes "-7.250000".
         EXPECT_EQ((*e)["latitude"], "45.500000");
         EXPECT_EQ((*e)["longitude"], "-7.250000");
         EXPECT_EQ((*e)["accuracy"], "12");
         EXPECT_EQ(p->latitude(), 45.5);
       },
       [](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_FALSE(e->contains("latitude"));
         EXPECT_EQ(p->latitude(), 10);
       }},
      {"license", "flickr.photos.licenses.setLicense",
       [](QVSflickr& f, const Photos& p, QVSflickrError* e, Photos* failed) {
         return qvsflickr::editPhotosWithLicense(f, p, 128, e, failed);
       },
       [](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_EQ((*e)["license"], "6");
         EXPECT_EQ(p->license(), 128u);
       },
       [](const QVSflickrPhotoPtr& p, const std::optional<ordered_json>& e) {
         ASSERT_TRUE(e);
         EXPECT_EQ((*e)["license"], "0");
         EXPECT_EQ(p->license(), 2u);
       }},
  };
}

}  // namespace

// Runs each edit once per outcome, and the test name comes from the edit's name.
class BatchEdits : public ::testing::TestWithParam<Edit> {};

TEST_P(BatchEdits, EveryPhotoIsSentAndOnlyTheChangedOnesAreKeptUp) {
  const Edit& edit = GetParam();
  struct Outcome {
    const char* name;
    QMap<QString, QString> failures;  // photo ID -> the service's message
  };
  const std::vector<Outcome> outcomes = {
      {"all succeed", {}},
      {"the middle one fails", {{"102", "Photo not found"}}},
      {"all fail", {{"101", "Photo not found"}, {"102", "Insufficient permissions"}, {"103", "Invalid photo ID"}}},
  };
  // A new SignedInClient for each outcome keeps calls and cache from one outcome out of the next.
  for (const Outcome& outcome : outcomes) {
    SCOPED_TRACE(outcome.name);
    SignedInClient client;
    const auto failures = outcome.failures;
    // Photos listed in failures get a code-1 failure with their message. Every other photo gets an
    // ok answer carrying secret "s2" and original secret "o2".
    client.fake.handle(QString::fromLatin1(edit.method), [failures](const FakeFlickrPhotoMethods::Call& call) {
      const QString id = call.parameters.value(QStringLiteral("photo_id"));
      if (failures.contains(id)) return FakeFlickrPhotoMethods::fail(1, failures.value(id));
      return FakeFlickrPhotoMethods::ok("photoid", {{"secret", "s2"}, {"originalsecret", "o2"}, {"_content", id.toStdString()}});
    });
    // The photostream as the service has it after a deletion.
    client.fake.handle(QStringLiteral("flickr.people.getPhotos"), [failures](const FakeFlickrPhotoMethods::Call&) {
      // Only the failed IDs remain in the photostream. When none failed, the list holds just an
      // unrelated "999" entry.
      ordered_json list = ordered_json::array();
      for (const QString& id : failures.keys()) list.push_back({{"id", id.toStdString()}, {"title", "old"}});
      if (list.empty()) list.push_back({{"id", "999"}});
      return FakeFlickrPhotoMethods::ok(
          "photos", {{"page", 1}, {"pages", 1}, {"perpage", 500}, {"total", list.size()}, {"photo", list}});
    });
    Photos photos = makePhotos();
    const QString pageName = *qvsflickr::cache::pageFileName(client.session(), ownPhotos(), 1);
    // The cached page starts with all three entries, so the checks below show which ones were
    // patched or removed.
    client.putCache(pageName, pageOf(photos));

    QVSflickrError error;
    Photos failed;
    const bool ok = edit.run(*client.flickr, photos, &error, &failed);

    // One request per photo, in order, whatever failed.
    QStringList sentIDs;
    for (const auto& call : client.fake.callsOf(QString::fromLatin1(edit.method)))
      sentIDs.append(call.parameters.value(QStringLiteral("photo_id")));
    // Every photo must get exactly one request, in input order, even after a failure.
    EXPECT_EQ(sentIDs, kIDs);
    Photos expectedFailed;
    for (const auto& p : photos)
      if (outcome.failures.contains(p->photoID())) expectedFailed.append(p);
    // The failed list must hold the same photo pointers, in input order.
    EXPECT_EQ(failed, expectedFailed);
    // The result is true when at least one photo succeeded. With three photos, 0 or 1 failures
    // give true and 3 failures give false.
    EXPECT_EQ(ok, outcome.failures.size() < kIDs.size());
    if (outcome.failures.isEmpty()) {
      EXPECT_FALSE(error.isSet());
    } else {
      // The first failure's error, not a later one's nor the page read's.
      EXPECT_EQ(error, errorFor(outcome.failures.first())) << error.description().toStdString();
    }

    const auto page = client.cached(pageName);
    for (const auto& p : photos) {
      SCOPED_TRACE(p->photoID().toStdString());
      // If the page is no longer cached, every photo gets an empty entry.
      const std::optional<ordered_json> entry = page ? entryOf(*page, p->photoID()) : std::nullopt;
      if (outcome.failures.contains(p->photoID()))
        edit.unchanged(p, entry);
      else
        edit.changed(p, entry);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TenEdits, BatchEdits, ::testing::ValuesIn(edits()),
                         [](const ::testing::TestParamInfo<Edit>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             if (isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

// Each case runs on a fresh client with the given privileges and sign-in state. It must return the
// listed result and error, with no request sent.
TEST(BatchEditChecks, EntryChecksRefuseBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    quint64 privileges;
    bool signedIn;
    std::function<bool(QVSflickr&, QVSflickrError*)> run;
    QString expectedTitleKey;  // empty: no error
    bool result;
  };
  const Photos photos = makePhotos();
  // Refused values include latitude 90.000001, accuracy 17, licence flag 256 and content type 4.
  // An empty list succeeds even when signed out. A title equal to every photo's current "old"
  // returns false with no error.
  const std::vector<Case> cases = {
      {"content type 4", QVSflickrPrivilegesWrite, true,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::editPhotosWithContentType(f, photos, 4, e, nullptr); },
       "qvsflickrEditPhotoWithContentTypeMissingInfoText", false},
      {"dates without any date", QVSflickrPrivilegesWrite, true,
       [&](QVSflickr& f, QVSflickrError* e) {
         return qvsflickr::editPhotosWithDateTaken(f, photos, {}, {}, e, nullptr);
       },
       "qvsflickrEditPhotoDatesMissingInfoText", false},
      {"dates without a list", QVSflickrPrivilegesWrite, true,
       [&](QVSflickr& f, QVSflickrError* e) {
         return qvsflickr::editPhotosWithDateTaken(f, std::nullopt, QDateTime::currentDateTime(), {}, e, nullptr);
       },
       "qvsflickrEditPhotoDatesMissingInfoText", false},
      {"latitude beyond the pole", QVSflickrPrivilegesWrite, true,
       [&](QVSflickr& f, QVSflickrError* e) {
         return qvsflickr::editPhotosWithLatitude(f, photos, 90.000001, 0, 5, e, nullptr);
       },
       "qvsflickrEditPhotoLocationMissingInfoText", false},
      {"accuracy 17", QVSflickrPrivilegesWrite, true,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::editPhotosWithLatitude(f, photos, 0, 0, 17, e, nullptr); },
       "qvsflickrEditPhotoLocationMissingInfoText", false},
      {"licence flag 256", QVSflickrPrivilegesWrite, true,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::editPhotosWithLicense(f, photos, 256, e, nullptr); },
       "qvsflickrEditPhotosWithLicenseWrongLicenseText", false},
      {"permissions of a read-only account", QVSflickrPrivilegesRead, true,
       [&](QVSflickr& f, QVSflickrError* e) {
         return qvsflickr::editPhotosWithViewingPermission(f, photos, 1, 1, 1, e, nullptr);
       },
       "qvsflickrNotEnoughPermissionsErrorTitle", false},
      {"deletion with write rights only", QVSflickrPrivilegesWrite, true,
       [&](QVSflickr& f, QVSflickrError* e) {
         return qvsflickr::deletePhotosFromPhotostream(f, photos, 1, e, nullptr) != nullptr;
       },
       "qvsflickrNotEnoughPermissionsErrorTitle", false},
      {"tags signed out", QVSflickrPrivilegesWrite, false,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::editPhotosWithTags(f, photos, "a", e, nullptr); },
       "qvsflickrNotAuthorizedErrorTitle", false},
      {"empty licence list signed out", QVSflickrPrivilegesWrite, false,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::editPhotosWithLicense(f, {}, 1, e, nullptr); }, "",
       true},
      {"every title already set", QVSflickrPrivilegesWrite, true,
       [&](QVSflickr& f, QVSflickrError* e) { return qvsflickr::editPhotosWithTitle(f, photos, "old", "", e, nullptr); },
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedInClient client(c.privileges, c.signedIn);
    QVSflickrError error;
    EXPECT_EQ(c.run(*client.flickr, &error), c.result);
    if (c.expectedTitleKey.isEmpty())
      EXPECT_FALSE(error.isSet());
    else
      EXPECT_EQ(error.errorTitle(), platform::localizedString(c.expectedTitleKey));
    EXPECT_TRUE(client.fake.calls().isEmpty());
  }
}

// Quoted phrases become one raw tag, and the clean tag drops the spaces and newlines inside it.
// Runs of spaces add nothing, and an unmatched quote leaves plain words. In "dog \"big\ncity\"
// \"big\ncity\"", the repeated phrase appears once, listed before "dog". Empty text gives empty
// lists.
TEST(BatchEditChecks, TagTextsSplitIntoRawAndCleanTags) {
  struct Case {
    QString text;
    QStringList raw, clean;
  };
  const std::vector<Case> cases = {
      {"\"new york\" cat", {"new york", "cat"}, {"newyork", "cat"}},
      {"a  b ", {"a", "b"}, {"a", "b"}},
      {"\"open quote cat", {"open", "quote", "cat"}, {"open", "quote", "cat"}},
      {"dog \"big\ncity\" \"big\ncity\"", {"big\ncity", "dog"}, {"bigcity", "dog"}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QStringList raw, clean;
    qvsflickr::splitTags(c.text, &raw, &clean);
    EXPECT_EQ(raw, c.raw);
    EXPECT_EQ(clean, c.clean);
  }
}

TEST(BatchEditChecks, TheNextInformationReadShowsAnEditWithoutARequest) {
  SignedInClient client;
  client.fake.answer("flickr.photos.setMeta", FakeFlickrPhotoMethods::ok("photo", ordered_json::object()));
  client.fake.handle("flickr.photos.getInfo", [](const FakeFlickrPhotoMethods::Call& call) {
    return FakeFlickrPhotoMethods::ok("photo", {{"id", call.parameters.value("photo_id").toStdString()},
                                                {"title", {{"_content", "old"}}}});
  });
  const Photos photos = makePhotos();
  QVSflickrError error;
  // This read caches photo 101's record, which the title edit then patches.
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, photos[0], &error));
  // The second photo's cached record has no "photo" entry to patch.
  client.putCache(QStringLiteral("infoForPhoto102.xml"), {{"stat", "ok"}, {"other", 1}});
  ASSERT_TRUE(qvsflickr::editPhotosWithTitle(*client.flickr, photos, "New", "Words", &error, nullptr));
  client.fake.clearCalls();

  auto first = std::make_shared<QVSflickrPhoto>();
  first->setPhotoID("101");
  // The patched cache answers this read with "New" and "Words", and no getInfo request is sent.
  ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, first, &error));
  EXPECT_EQ(first->title(), QStringLiteral("New"));
  EXPECT_EQ(first->photoDescription(), QStringLiteral("Words"));
  EXPECT_EQ(client.sent("flickr.photos.getInfo"), 0);

  auto second = std::make_shared<QVSflickrPhoto>();
  second->setPhotoID("102");
  // The seeded record for 102 has nothing to patch, so the first read asks the service. The second
  // read is served from the cache, leaving the count at one.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(qvsflickr::retrieveAndSetInfoForPhoto(*client.flickr, second, &error));
  EXPECT_EQ(client.sent("flickr.photos.getInfo"), 1);
}
