// The Instagram client against answers no honest service sends: feeds nested
// deep enough to exhaust a stack, error pages where a preview should be, and
// photos that name no image. Each is refused or left out without harm, and
// nothing of it stays in the cache.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

#include "import/QVSInstagram.h"
#include "platform/defaults/user_defaults.h"
#include "platform/secrets/secret_store.h"
#include "platform/strings/localized_strings.h"
#include "tests/import/instagram_client_fixture.h"
#include "tests/support/fake_instagram_service.h"
#include "tests/support/test_environment.h"

namespace {

using testenv::FakeInstagramService;
using Reply = testenv::HttpTestServer::Reply;

constexpr int kWaitMs = testenv::kEventWait;
const QByteArray kFirstPage = "/v1/users/self/media/recent/";

// `depth` arrays or objects, one inside the other, around `core`.
QByteArray nested(int depth, bool objects, const QByteArray& core = "1") {
  QByteArray text;
  text.reserve(depth * 6 + core.size());
  for (int i = 0; i < depth; ++i) text += objects ? QByteArray(R"({"a":)") : QByteArray("[");
  text += core;
  for (int i = 0; i < depth; ++i) text += objects ? '}' : ']';
  return text;
}

// One media object of a feed page, as the service describes a photo.
QByteArray mediaJSON(const QString& base, const QString& id, const QByteArray& images) {
  return QStringLiteral(R"({"id":"%1","caption":null,"tags":[],"created_time":"1700000000","location":null,)"
                        R"("user":{"username":"u","full_name":"U","id":"1"},"link":"%2/p/%1","images":)")
             .arg(id, base)
             .toUtf8() +
         images + "}";
}

QByteArray imagesJSON(const QString& base, const QString& id) {
  return QStringLiteral(R"({"low_resolution":{"url":"%1/images/%2_low.png"},"thumbnail":{"url":"%1/images/%2_low.png"},)"
                        R"("standard_resolution":{"url":"%1/images/%2_standard.png"}})")
      .arg(base, id)
      .toUtf8();
}

class InstagramHostileAnswers : public instagramtest::InstagramClientFixture {
 protected:
  // A signed-in client that loads the feed the fake answers now.
  std::unique_ptr<QVSInstagram> loadFeed(instagramtest::Recorder& recorder) {
    auto client = std::make_unique<QVSInstagram>(QVSInstagram::clientIDSetting(), &recorder,
                                                 QVSInstagram::redirectURLSetting());
    client->set_access_token(FakeInstagramService::kToken);
    client->_loadFeedAnimated(true);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(recorder.delivered || recorder.failed, kWaitMs); }();
    return client;
  }

  QString allKey() const { return platform::localizedString(QStringLiteral("AllInstagramPhotos")); }
};

TEST_F(InstagramHostileAnswers, AFeedNestedTooDeepIsRefusedAndLeavesNoCache) {
  const struct {
    const char* name;
    QByteArray body;
    bool read;  // taken as a feed (of no photos)
  } cases[] = {
      // About 100 KB: what brought the application down at every launch.
      {"50,000 arrays inside data", R"({"data":[)" + nested(50000, false) + "]}", false},
      {"50,000 objects inside data", R"({"data":[)" + nested(50000, true) + "]}", false},
      {"50,000 arrays never closed", R"({"data":[)" + QByteArray(50000, '['), false},
      {"brackets inside texts do not count", R"({"data":[{"id":")" + QByteArray(50000, '[') + R"("}]})", true},
      // The bound: 64 levels in all are read, 65 are not.
      {"64 levels", R"({"data":)" + nested(63, false) + "}", true},
      {"65 levels", R"({"data":)" + nested(64, false) + "}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(cacheDir_).removeRecursively();  // a fresh cache would be read instead
    fake_.server().route(kFirstPage, Reply::ok(c.body, "application/json"));
    instagramtest::Recorder recorder;
    auto client = loadFeed(recorder);
    if (c.read) {
      EXPECT_TRUE(recorder.delivered) << recorder.reason.toStdString();
      continue;
    }
    ASSERT_TRUE(recorder.failed);
    EXPECT_FALSE(recorder.delivered);
    EXPECT_TRUE(recorder.reason.contains(QLatin1String("not a feed answer"))) << recorder.reason.toStdString();
    // Nothing of the answer is kept: the next launch asks again.
    EXPECT_FALSE(QFile::exists(QVSInstagram::feedPagePath(1)));
  }
}

TEST_F(InstagramHostileAnswers, ACachePageNestedTooDeepIsDroppedNotParsed) {
  // A cache page written by hand (or damaged): read as anything from outside.
  ASSERT_TRUE(QDir().mkpath(cacheDir_));
  QFile page(QVSInstagram::feedPagePath(1));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write(R"({"data":[)" + nested(50000, false) + "]}");
  page.close();
  instagramtest::Recorder recorder;
  auto client = loadFeed(recorder);
  EXPECT_TRUE(recorder.failed);
  EXPECT_FALSE(QFile::exists(QVSInstagram::feedPagePath(1)));
}

TEST_F(InstagramHostileAnswers, APreviewThatIsNoImageLeavesNoFileAndIsAskedForAgain) {
  const QString base = fake_.baseURL();
  const struct {
    const char* name;
    QByteArray path;
    Reply reply;
  } cases[] = {
      {"an HTML page with status 200", "/images/html_low.png",
       Reply::ok("<html><body>Sign in to see this page</body></html>", "text/html")},
      {"JSON with status 200", "/images/json_low.png", Reply::ok(R"({"meta":{"code":200}})", "application/json")},
      {"an empty answer", "/images/empty_low.png", Reply::ok(QByteArray(), "image/png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.server().route(c.path, c.reply);
    const nlohmann::ordered_json media = {
        {"id", c.path.mid(8, c.path.indexOf('_') - 8).toStdString()},
        {"images", {{"low_resolution", {{"url", (base + QString::fromLatin1(c.path)).toStdString()}}}}}};
    auto item = QVSInstagramItem::fromMedia(media, QVSInstagram::imagesDirectory());
    for (int attempt = 1; attempt <= 2; ++attempt) {
      QObject context;
      bool called = false;
      item->downloadLowResWithBlock(&context, [&called] { called = true; });
      // A preview that did not arrive is tried again at the next showing.
      QTRY_VERIFY_WITH_TIMEOUT(called, kWaitMs);
      EXPECT_EQ(fake_.server().requestsFor(c.path).size(), attempt);
      EXPECT_FALSE(QFile::exists(item->lowResPath()));
      EXPECT_TRUE(item->imageRepresentation().isEmpty());
    }
  }
  // A real picture is kept, exactly as it came.
  const nlohmann::ordered_json media = {
      {"id", "7"}, {"images", {{"low_resolution", {{"url", (base + "/images/7_low.png").toStdString()}}}}}};
  auto item = QVSInstagramItem::fromMedia(media, QVSInstagram::imagesDirectory());
  QObject context;
  bool called = false;
  item->downloadLowResWithBlock(&context, [&called] { called = true; });
  QTRY_VERIFY_WITH_TIMEOUT(called, kWaitMs);
  QFile file(item->lowResPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), FakeInstagramService::imageBytes("7", false));
}

TEST_F(InstagramHostileAnswers, APhotoWithoutAnAddressOfItsImageIsNotOffered) {
  const QString base = fake_.baseURL();
  const QByteArray page =
      R"({"data":[)" + mediaJSON(base, "1", imagesJSON(base, "1")) + "," +
      // No images at all, images of another type, and no standard address.
      mediaJSON(base, "8", "null") + "," + mediaJSON(base, "9", R"(["x"])") + "," +
      mediaJSON(base, "10", R"({"low_resolution":{"url":")" + base.toUtf8() + R"(/images/10_low.png"}})") + "," +
      // An address that is no web address.
      mediaJSON(base, "11", R"({"standard_resolution":{"url":"file:///etc/passwd"}})") + "," +
      mediaJSON(base, "2", imagesJSON(base, "2")) + R"(],"pagination":{}})";
  fake_.server().route(kFirstPage, Reply::ok(page, "application/json"));
  instagramtest::Recorder recorder;
  auto client = loadFeed(recorder);
  ASSERT_TRUE(recorder.delivered) << recorder.reason.toStdString();
  QStringList ids;
  for (const auto& item : recorder.groups.value(allKey())) ids << item->photoID;
  EXPECT_EQ(ids, QStringList({"1", "2"}));
  // Nor in any other group.
  for (auto it = recorder.groups.cbegin(); it != recorder.groups.cend(); ++it)
    for (const auto& item : it.value()) EXPECT_FALSE(item->standardURL.isEmpty()) << it.key().toStdString();
}

}  // namespace
