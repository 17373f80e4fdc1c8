// The Instagram client against a local fake of the service: sign-in through
// the address dispatcher, the feed pages and their one-day cache, the tag
// groups, failures that leave no cache behind, previews, sign-out, and where
// the token may and may not end up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUrlQuery>
#include <cstdio>

#include "import/QVSInstagram.h"
#include "platform/defaults/user_defaults.h"
#include "platform/instance/address_dispatcher.h"
#include "platform/log/log.h"
#include "platform/secrets/secret_store.h"
#include "platform/strings/localized_strings.h"
#include "tests/import/instagram_client_fixture.h"
#include "tests/support/fake_instagram_service.h"
#include "tests/support/test_environment.h"

namespace {

using testenv::FakeInstagramService;

// One timeout from the test environment, shared by every wait in this file so that a slow machine
// is tuned in one place.
constexpr int kWaitMs = testenv::kEventWait;

using instagramtest::Recorder;

// Files under folder whose bytes hold needle.
QStringList filesContaining(const QString& folder, const QByteArray& needle) {
  QStringList out;
  // Hidden files and subfolders are searched so that dot-folders under the home directory
  // (settings, caches) are covered; a file that cannot be opened is skipped rather than counted.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) out << file.fileName();
  }
  return out;
}

// Keys come back in the order the groups container keeps them, and the test that compares keys
// depends on that order.
QStringList keysOf(const QVSInstagramTagGroups& groups) { return groups.keys(); }

// Photo IDs in list order with duplicates kept, so a test can check both the order and a photo
// that appears twice in one group.
QStringList idsOf(const QList<QVSInstagramItemRef>& items) {
  QStringList ids;
  for (const auto& item : items) ids << item->photoID;
  return ids;
}

// Adds a recorder and helpers to the shared fixture, whose fake service, opened-page list,
// keyring, cache folder and configure() these tests use.
class InstagramClientTest : public instagramtest::InstagramClientFixture {
 protected:
  // Settings are read anew on each call, so a test that changes them before calling gets a client
  // built from the new values; recorder_ outlives every client made here.
  std::unique_ptr<QVSInstagram> makeClient() {
    return std::make_unique<QVSInstagram>(QVSInstagram::clientIDSetting(), &recorder_, QVSInstagram::redirectURLSetting());
  }

  // Signs in through the fake's sign-in page and waits for the feed.
  void signInAndLoad(QVSInstagram& client) {
    // Starting sign-in appends the page to opened_; completing the last one in the fake browser is
    // what sends the redirect address back to the client.
    client._authorize();
    ASSERT_FALSE(opened_.isEmpty());
    ASSERT_FALSE(testenv::completeSignInInBrowser(opened_.last().toString()).isEmpty());
    // Waiting for either outcome lets a failure end the wait at once instead of running out the
    // timeout, and the reason is then printed.
    QTRY_VERIFY_WITH_TIMEOUT(recorder_.delivered || recorder_.failed, kWaitMs);
    ASSERT_FALSE(recorder_.failed) << recorder_.reason.toStdString();
  }

  // An empty result means either no entry or a failed lookup; callers cannot tell these apart.
  QString storedToken() {
    QString token;
    platform::Error error;
    if (!keyring_.lookup(QVSInstagram::kSecretService, QVSInstagram::kSecretAccount, &token, &error)) return {};
    return token;
  }

  // The client's delegate; each case that reuses it assigns a fresh Recorder so that no flag
  // carries over.
  Recorder recorder_;
};

TEST_F(InstagramClientTest, SignInOpensTheConfiguredPageAndStoresTheTokenOnlyInTheKeyring) {
  // Capture starts before the client exists, so every log line written during sign-in and loading
  // is searched below.
  platform::LogCapture log;
  auto client = makeClient();
  ASSERT_TRUE(client->isConfigured());
  signInAndLoad(*client);

  const QUrl page = opened_.first();
  EXPECT_EQ(page.toString(QUrl::RemoveQuery), fake_.baseURL() + "/oauth/authorize");
  const QUrlQuery query(page);
  EXPECT_EQ(query.queryItemValue("client_id"), FakeInstagramService::kClientID);
  // The redirect address travels percent-encoded inside the query, so it is compared after full
  // decoding.
  EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), FakeInstagramService::kRedirectURL);
  EXPECT_EQ(query.queryItemValue("response_type"), "token");
  EXPECT_TRUE(recorder_.started);
  EXPECT_EQ(client->_access_token(), FakeInstagramService::kToken);
  // The keyring write finishes after delivery, so the stored value is polled rather than read
  // once.
  QTRY_COMPARE_WITH_TIMEOUT(storedToken(), FakeInstagramService::kToken, kWaitMs);

  // The token (as text or as sent in an address) is in no file, setting or log line.
  const QByteArray token = FakeInstagramService::kToken.toUtf8();
  // The token is also searched in percent-encoded form, the shape it would take inside a logged or
  // saved address.
  const QByteArray encoded = QUrl::toPercentEncoding(FakeInstagramService::kToken);
  // Settings are flushed to disk first; a token held only in memory would otherwise escape the
  // file search.
  platform::UserDefaults::standard().sync();
  for (const QByteArray& needle : {token, encoded}) {
    // Joining the file names makes a failure list every file that holds the token.
    EXPECT_EQ(filesContaining(testenv::homeDir(), needle).join(' ').toStdString(), "") << needle.toStdString();
    EXPECT_FALSE(log.lines().join('\n').toUtf8().contains(needle)) << needle.toStdString();
  }
}

TEST_F(InstagramClientTest, TakesATokenOnlyFromTheFragmentFieldWhileASignInWaits) {
  // In "field not first" the value a%2Bb%2Fc must come out decoded as a+b/c; the query form and
  // the xaccess_token look-alike must be refused, and an address nobody asked for must yield no
  // token and no failure.
  const struct {
    const char* name;
    bool started;  // a sign-in started by the user waits
    QString address;
    QString token;  // empty: none taken
    bool error;
  } cases[] = {
      {"nobody asked", false, "qvstalloryinstagramauth://signin#access_token=unasked", "", false},
      {"field among others", true, "qvstalloryinstagramauth://signin#access_token=abc&expires_in=3600", "abc", false},
      {"field not first", true, "qvstalloryinstagramauth://signin#state=s&access_token=a%2Bb%2Fc", "a+b/c", false},
      {"empty token", true, "qvstalloryinstagramauth://signin#access_token=", "", true},
      {"refusal", true, "qvstalloryinstagramauth://signin#error=access_denied", "", true},
      {"token only in the query", true, "qvstalloryinstagramauth://signin?access_token=abc", "", true},
      {"look-alike field", true, "qvstalloryinstagramauth://signin#xaccess_token=abc", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a fresh recorder, no recorded pages and a new client.
    recorder_ = Recorder();
    opened_.clear();
    auto client = makeClient();
    if (c.started) client->_authorize();
    // The address goes through the process-wide dispatcher, the way an opened address reaches the
    // program, not straight to the client.
    platform::instance::AddressDispatcher::shared().dispatch(QUrl(c.address));
    EXPECT_EQ(client->_access_token(), c.token);
    EXPECT_EQ(recorder_.failed, c.error);
    // started is expected true exactly when a token was taken.
    EXPECT_EQ(recorder_.started, !c.token.isEmpty());
    // One answer per sign-in: a second address is not taken.
    if (c.started) EXPECT_FALSE(client->handleGetInstagramOAuthURL(QUrl(c.address)));
  }
}

TEST_F(InstagramClientTest, FeedPagesAreCachedAndGroupedByTag) {
  auto client = makeClient();
  signInAndLoad(*client);

  // The fake's feed spans three pages; no fourth file shows that paging stopped where the feed
  // ended.
  for (int page = 1; page <= 3; ++page) EXPECT_TRUE(QFile::exists(QVSInstagram::feedPagePath(page))) << page;
  EXPECT_FALSE(QFile::exists(QVSInstagram::feedPagePath(4)));
  // Group names for all photos and untagged photos are localized, so they are looked up the same
  // way here.
  const QString all = platform::localizedString("AllInstagramPhotos");
  const QString untagged = platform::localizedString("Untagged");
  EXPECT_EQ(idsOf(recorder_.groups.value(all)), QStringList({"1", "2", "3"}));
  EXPECT_EQ(idsOf(recorder_.groups.value(untagged)), QStringList({"3"}));
  EXPECT_EQ(idsOf(recorder_.groups.value("#a")), QStringList({"1"}));
  EXPECT_EQ(idsOf(recorder_.groups.value("#b")), QStringList({"2"}));
  // Four groups: all photos, untagged (photo 3, which has no tags), and one "#"-prefixed group per
  // tag.
  EXPECT_EQ(recorder_.groups.size(), 4);
  const auto item = recorder_.groups.value(all).first();
  EXPECT_EQ(item->title, "Beach");
  EXPECT_EQ(item->standardURL.toString(), fake_.baseURL() + "/images/1_standard.png");
  // created_time becomes a date, compared here as seconds since the epoch.
  EXPECT_EQ(item->dateCreated.toSecsSinceEpoch(), 1700000001);
  // A photo without a location carries the kNoLocation marker as its latitude.
  EXPECT_EQ(item->latitude, QVSInstagramItem::kNoLocation);
  EXPECT_EQ(recorder_.groups.value(untagged).first()->title, "");
}

TEST_F(InstagramClientTest, AFreshCacheIsReadWithoutARequestAndAStaleOneIsFetchedAgain) {
  {
    auto client = makeClient();
    signInAndLoad(*client);
  }
  // The boundary cases show the rule: an age of kCacheLifetimeSeconds - 1 is still fresh, exactly
  // kCacheLifetimeSeconds is stale, and a modification time an hour in the future counts as stale
  // too.
  const struct {
    const char* name;
    qint64 ageSeconds;
    bool fetches;
  } cases[] = {
      {"just written", 0, false},
      {"one second short of a day", QVSInstagram::kCacheLifetimeSeconds - 1, false},
      {"a day old", QVSInstagram::kCacheLifetimeSeconds, true},
      {"from the future", -3600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the three cached pages and a cached preview.
    QDir().mkpath(QVSInstagram::imagesDirectory());
    // A preview is written again in each case because a refetch removes the images folder.
    QFile preview(QDir(QVSInstagram::imagesDirectory()).filePath("1.png"));
    ASSERT_TRUE(preview.open(QIODevice::WriteOnly));
    preview.write(FakeInstagramService::imageBytes("1", false));
    preview.close();
    QFile feed(QVSInstagram::feedPagePath(1));
    ASSERT_TRUE(feed.open(QIODevice::ReadWrite));
    // Only page 1's modification time is changed, so the age of page 1 alone decides here; the
    // file is opened read-write because setFileTime needs an open file.
    ASSERT_TRUE(feed.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSeconds), QFileDevice::FileModificationTime));
    feed.close();

    // The count is taken as a difference because earlier cases and the first sign-in already hit
    // the fake.
    const int requestsBefore = fake_.feedRequestCount();
    recorder_ = Recorder();
    auto client = makeClient();
    // Setting the token directly skips the browser step; the load then reads the cache or the
    // service.
    client->set_access_token(FakeInstagramService::kToken);
    client->_loadFeedAnimated(true);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_.delivered || recorder_.failed, kWaitMs);
    ASSERT_FALSE(recorder_.failed) << recorder_.reason.toStdString();
    EXPECT_EQ(recorder_.groups.value(platform::localizedString("AllInstagramPhotos")).size(), 3);
    // A stale cache refetches all three pages, a fresh one none.
    EXPECT_EQ(fake_.feedRequestCount() - requestsBefore, c.fetches ? 3 : 0);
    // A new download starts from an empty folder: the old previews went with it.
    EXPECT_EQ(preview.exists(), !c.fetches);
  }
}

TEST_F(InstagramClientTest, AFailedFeedLeavesNoCacheAndIsReported) {
  const struct {
    const char* name;
    FakeInstagramService::Feed feed;
    bool serviceDown;
  } cases[] = {
      {"HTTP 400", FakeInstagramService::Feed::BadRequest, false},
      {"next page on another host", FakeInstagramService::Feed::ForeignNextURL, false},
      {"service not answering", FakeInstagramService::Feed::ThreePages, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Selects what the fake answers for the feed in this case.
    fake_.setFeed(c.feed);
    // Something cached before: a failure must not leave half of it.
    QDir().mkpath(QVSInstagram::imagesDirectory());
    // A page left from before; after any failure the whole cache folder must be gone, not only the
    // pages this attempt wrote.
    QFile stale(QVSInstagram::feedPagePath(2));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("{\"data\":[]}");
    stale.close();
    if (c.serviceDown) {
      // A port nothing listens on: the one of a server that has gone.
      QString deadBase;
      {
        // The server is started and destroyed inside the braces, so its address is kept while
        // nothing answers on it.
        testenv::HttpTestServer gone;
        deadBase = gone.url("");
      }
      // Points the settings at the silent address; the configure call at the end of the loop
      // points them back for the next case.
      configure(deadBase);
    }
    recorder_ = Recorder();
    auto client = makeClient();
    client->set_access_token(FakeInstagramService::kToken);
    client->_loadFeedAnimated(true);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_.delivered || recorder_.failed, kWaitMs);
    EXPECT_TRUE(recorder_.failed);
    EXPECT_FALSE(recorder_.delivered);
    // The cache folder itself must be removed, including the page written before the load.
    EXPECT_FALSE(QDir(cacheDir_).exists());
    configure(fake_.baseURL());
  }
  // The foreign next page was never asked for (it would have failed to resolve
  // anyway; what matters is that no request carried the token elsewhere).
  for (const QString& target : fake_.targets()) EXPECT_FALSE(target.contains("elsewhere")) << target.toStdString();
}

TEST_F(InstagramClientTest, AnEmptyFeedDeliversNoGroupsAndWritesNothing) {
  // An empty feed still counts as delivered, with no groups, and no page file is written for it.
  fake_.setFeed(FakeInstagramService::Feed::Empty);
  auto client = makeClient();
  signInAndLoad(*client);
  EXPECT_TRUE(recorder_.delivered);
  EXPECT_TRUE(recorder_.groups.isEmpty());
  EXPECT_FALSE(QFile::exists(QVSInstagram::feedPagePath(1)));
}

TEST_F(InstagramClientTest, CachedPagesGroupTagsByLowerCaseWithoutQuotes) {
  // The page is written by hand, so the just-written cache is fresh and the token "t" is never
  // sent.
  QDir().mkpath(cacheDir_);
  QFile page(QVSInstagram::feedPagePath(1));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  // Every photo names its image (one that names none is not offered).
  page.write(QByteArray(R"({"data":[
    {"id":"10","tags":["Sun","sun"],"caption":{"text":"twice"},"created_time":"5",
     "location":{"latitude":12.5,"longitude":"-3.25"},IMAGES},
    {"id":"11","tags":["\"\""],"caption":null,"location":null,IMAGES},
    {"id":"12","tags":null,"caption":{"text":"plain"},IMAGES},
    {"id":"13","tags":["\"Quoted\""],IMAGES},
    "not a media object"
  ]})").replace("IMAGES", R"("images":{"standard_resolution":{"url":"http://127.0.0.1:9/photo.jpg"}})"));
  page.close();
  // The hand-written page tests parsing: "Sun" and "sun" fold into one tag; a string longitude and
  // a string created_time are read as numbers; a tag of only quotes becomes empty; null tags mean
  // untagged; the bare string entry is skipped.
  auto client = makeClient();
  client->set_access_token("t");
  client->_loadFeedAnimated(true);
  QTRY_VERIFY_WITH_TIMEOUT(recorder_.delivered || recorder_.failed, kWaitMs);
  ASSERT_FALSE(recorder_.failed) << recorder_.reason.toStdString();

  const QString all = platform::localizedString("AllInstagramPhotos");
  const QString untagged = platform::localizedString("Untagged");
  EXPECT_EQ(keysOf(recorder_.groups), QStringList({"#quoted", "#sun", all, untagged}));
  // Photo 10 appears twice in "#sun" because both of its tags lower-case to the same name and
  // duplicates are kept.
  EXPECT_EQ(idsOf(recorder_.groups.value("#sun")), QStringList({"10", "10"}));
  EXPECT_EQ(idsOf(recorder_.groups.value(all)), QStringList({"10", "11", "12", "13"}));
  // Photo 11's only tag is empty after its quotes are stripped, so it joins no tag group, yet only
  // photo 12, with null tags, is untagged.
  EXPECT_EQ(idsOf(recorder_.groups.value(untagged)), QStringList({"12"}));
  const auto twice = recorder_.groups.value(all).at(0);
  EXPECT_DOUBLE_EQ(twice->latitude, 12.5);
  EXPECT_DOUBLE_EQ(twice->longitude, -3.25);
  EXPECT_EQ(twice->dateCreated.toSecsSinceEpoch(), 5);
  // Photo 11 has null caption and null location, so it gets no title and the kNoLocation marker.
  const auto noLocation = recorder_.groups.value(all).at(1);
  EXPECT_EQ(noLocation->latitude, QVSInstagramItem::kNoLocation);
  EXPECT_EQ(noLocation->title, "");
  EXPECT_EQ(noLocation->imageTitle(), "");
}

TEST_F(InstagramClientTest, ADamagedCachePageIsReportedAndTheCacheDropped) {
  QDir().mkpath(cacheDir_);
  QFile page(QVSInstagram::feedPagePath(1));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  // Truncated JSON: the load must report failure and remove the page rather than deliver part of
  // it.
  page.write("{\"data\": [ {\"id\": ");
  page.close();
  auto client = makeClient();
  client->set_access_token("t");
  client->_loadFeedAnimated(true);
  QTRY_VERIFY_WITH_TIMEOUT(recorder_.delivered || recorder_.failed, kWaitMs);
  EXPECT_TRUE(recorder_.failed);
  EXPECT_FALSE(QFile::exists(QVSInstagram::feedPagePath(1)));
}

TEST_F(InstagramClientTest, PreviewsAreWrittenOnlyFromGoodAnswersUnderSafeNames) {
  // The fake answers 404 for the image of ID "404".
  fake_.setMissingImages({"404"});
  const QString images = QVSInstagram::imagesDirectory();
  const struct {
    const char* name;
    QString id;
    QString expectedFile;  // empty: no file may appear
  } cases[] = {
      {"plain ID", "7", QDir(images).filePath("7.png")},
      {"answer 404", "404", ""},
      {"ID with a path", "../../escape", ""},
      {"ID with odd bytes", "a.b c", QDir(images).filePath("a%2Eb%20c.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the last path segment of the ID goes into the image address, so "../../escape" asks the
    // fake for escape_low.png.
    nlohmann::ordered_json media = {
        {"id", c.id.toStdString()},
        {"images", {{"low_resolution", {{"url", (fake_.baseURL() + "/images/" + c.id.section('/', -1) + "_low.png").toStdString()}}}}}};
    // Previews of items made here go under the images folder passed in.
    auto item = QVSInstagramItem::fromMedia(media, images);
    QObject context;
    bool called = false;
    // The block runs on context's behalf once the download ends, whether or not a file was
    // written.
    item->downloadLowResWithBlock(&context, [&called] { called = true; });
    // An ID that cannot name a file leaves lowResPath empty; no download starts, so the block is
    // not awaited.
    if (c.expectedFile.isEmpty() && item->lowResPath().isEmpty()) {
      // Nothing can be named after it: nothing is fetched at all.
      EXPECT_TRUE(item->imageRepresentation().isEmpty());
      continue;
    }
    QTRY_VERIFY_WITH_TIMEOUT(called, kWaitMs);
    // didLoad is true after a 404 as well: loading finished, it just wrote nothing.
    EXPECT_TRUE(item->didLoad());
    EXPECT_EQ(item->imageRepresentation(), c.expectedFile);
    if (!c.expectedFile.isEmpty()) {
      QFile file(c.expectedFile);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), FakeInstagramService::imageBytes(c.id.section('/', -1), false));
    } else {
      EXPECT_FALSE(QFile::exists(item->lowResPath()));
    }
  }
  // Only the Images folder was written to.
  QDirIterator it(testenv::homeDir(), {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) EXPECT_TRUE(it.next().startsWith(images + "/"));
}

TEST_F(InstagramClientTest, SignOutForgetsTheTokenAndOpensTheSignOutPage) {
  auto client = makeClient();
  signInAndLoad(*client);
  QTRY_COMPARE_WITH_TIMEOUT(storedToken(), FakeInstagramService::kToken, kWaitMs);
  opened_.clear();
  client->_changeAccount();
  client->set_access_token(QString());
  // The token and the cache folder are removed asynchronously, so both are polled together.
  QTRY_VERIFY_WITH_TIMEOUT(storedToken().isEmpty() && !QDir(cacheDir_).exists(), kWaitMs);
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_.first().toString(), fake_.baseURL() + "/accounts/logout/");

  // A new client (the next start) finds no token.
  auto next = makeClient();
  bool read = false;
  // readStoredToken calls the block once the lookup has finished; only then is the token checked.
  next->readStoredToken([&read] { read = true; });
  QTRY_VERIFY_WITH_TIMEOUT(read, kWaitMs);
  EXPECT_TRUE(next->_access_token().isEmpty());
}

TEST_F(InstagramClientTest, ATokenLeftInTheSettingsMovesIntoTheKeyring) {
  auto& defaults = platform::UserDefaults::standard();
  // The legacy key holds the token as bytes in the settings store.
  defaults.setValue(QVSInstagram::kLegacyTokenKey, QByteArray("legacy-token"));
  auto client = makeClient();
  bool read = false;
  client->readStoredToken([&read] { read = true; });
  QTRY_VERIFY_WITH_TIMEOUT(read, kWaitMs);
  EXPECT_EQ(client->_access_token(), "legacy-token");
  EXPECT_EQ(storedToken(), "legacy-token");
  // The settings entry is removed once the token is in the keyring.
  EXPECT_FALSE(defaults.hasUserValue(QVSInstagram::kLegacyTokenKey));
}

TEST_F(InstagramClientTest, WithoutSettingsNothingStarts) {
  const char* keys[] = {"QVSInstagramAPIBaseURL", "QVSInstagramWebBaseURL", "QVSInstagramClientID",
                        "QVSInstagramRedirectURL"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    // All settings are restored first, so each case blanks exactly one of the four keys.
    configure(fake_.baseURL());
    platform::UserDefaults::standard().setValue(QString::fromLatin1(key), QString());
    recorder_ = Recorder();
    opened_.clear();
    auto client = makeClient();
    EXPECT_FALSE(client->isConfigured());
    client->_authorize();
    EXPECT_TRUE(opened_.isEmpty());
    // Nothing is opened and the delegate hears of the failure.
    EXPECT_TRUE(recorder_.failed);
  }
  // A host that is not a web address counts as not set.
  configure("file:///etc");
  EXPECT_FALSE(makeClient()->isConfigured());
}


// --- The real keyring -------------------------------------------------------

// Which side of the keyring test this process plays, and the line a child
// prints when no keyring can start here.
constexpr char kKeyringRole[] = "VIMMERLY_INSTAGRAM_KEYRING_ROLE";
// The child prints this prefix when no keyring can be started; the parent finds it and skips
// instead of failing.
constexpr char kKeyringUnavailable[] = "KEYRING-UNAVAILABLE: ";

// Starts an unlocked keyring daemon on this process's private session bus.
bool startKeyringDaemon(QProcess& daemon) {
  // Forwarded channels put the daemon's own output in the test log.
  daemon.setProcessChannelMode(QProcess::ForwardedChannels);
  // With --unlock the daemon reads a password from standard input, hence the write and the closed
  // channel that ends it.
  daemon.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
  if (!daemon.waitForStarted(60000)) return false;
  daemon.write("vimmerly-test-keyring");
  daemon.waitForBytesWritten(30000);
  daemon.closeWriteChannel();
  // Polls the session bus every 50 ms until the secrets service name is registered, the daemon
  // exits, or 60 seconds pass.
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  const QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired() && daemon.state() == QProcess::Running) {
    if (bus && bus->isServiceRegistered("org.freedesktop.secrets").value()) return true;
    QThread::msleep(50);
  }
  return false;
}

// Sign in, quit, start again (no browser), sign out, start again (no token).
void signInRestartAndSignOutWithTheKeyring() {
  QProcess daemon;
  if (!startKeyringDaemon(daemon)) {
    std::printf("%sgnome-keyring-daemon did not start or take the bus\n", kKeyringUnavailable);
    // A daemon that started but never took the bus is stopped before skipping.
    daemon.kill();
    daemon.waitForFinished(10000);
    GTEST_SKIP();
  }
  FakeInstagramService fake;
  auto& defaults = platform::UserDefaults::standard();
  // This runs in the child process, so it builds its own fake and settings rather than using the
  // fixture.
  defaults.setValue(QVSInstagram::kAPIBaseURLKey, fake.baseURL());
  defaults.setValue(QVSInstagram::kWebBaseURLKey, fake.baseURL());
  defaults.setValue(QVSInstagram::kClientIDKey, FakeInstagramService::kClientID);
  defaults.setValue(QVSInstagram::kRedirectURLKey, FakeInstagramService::kRedirectURL);
  QVSInstagram::setSecretStore(nullptr);  // the desktop keyring
  QList<QUrl> opened;
  // The opener only records the page and reports success; no browser is started.
  QVSInstagram::setBrowserOpener([&opened](const QUrl& address) {
    opened << address;
    return true;
  });
  platform::secrets::KeyringSecretStore keyring;
  // An empty string both for no entry and for a failed lookup, as in storedToken.
  const auto keyringToken = [&keyring] {
    QString token;
    platform::Error error;
    return keyring.lookup(QVSInstagram::kSecretService, QVSInstagram::kSecretAccount, &token, &error) ? token
                                                                                                       : QString();
  };
  const auto make = [](Recorder* recorder) {
    return std::make_unique<QVSInstagram>(QVSInstagram::clientIDSetting(), recorder, QVSInstagram::redirectURLSetting());
  };

  {
    Recorder recorder;
    auto client = make(&recorder);
    client->_authorize();
    ASSERT_EQ(opened.size(), 1);
    ASSERT_FALSE(testenv::completeSignInInBrowser(opened.first().toString()).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.delivered || recorder.failed, kWaitMs);
    ASSERT_TRUE(recorder.delivered) << recorder.reason.toStdString();
    QTRY_COMPARE_WITH_TIMEOUT(keyringToken(), FakeInstagramService::kToken, kWaitMs);
  }
  {
    // The next start: signed in from the keyring, no browser step.
    Recorder recorder;
    auto client = make(&recorder);
    bool read = false;
    client->readStoredToken([&read] { read = true; });
    QTRY_VERIFY_WITH_TIMEOUT(read, kWaitMs);
    EXPECT_EQ(client->_access_token(), FakeInstagramService::kToken);
    // Still the one page from the first run: the token came from the keyring without a browser
    // step.
    EXPECT_EQ(opened.size(), 1);
    client->_changeAccount();
    client->set_access_token(QString());
    QTRY_VERIFY_WITH_TIMEOUT(keyringToken().isEmpty(), kWaitMs);
  }
  {
    // After sign-out: no token, so nothing is sent.
    const qsizetype requests = fake.server().requests().size();
    Recorder recorder;
    auto client = make(&recorder);
    bool read = false;
    client->readStoredToken([&read] { read = true; });
    QTRY_VERIFY_WITH_TIMEOUT(read, kWaitMs);
    EXPECT_TRUE(client->_access_token().isEmpty());
    EXPECT_EQ(fake.server().requests().size(), requests);
  }
  platform::UserDefaults::standard().sync();
  EXPECT_EQ(filesContaining(testenv::homeDir(), FakeInstagramService::kToken.toUtf8()).join(' ').toStdString(), "");
  // The opener captures a local list, so it is cleared before the function returns.
  QVSInstagram::setBrowserOpener(nullptr);
  daemon.terminate();
  // Terminate first, and kill only if the daemon has not finished within ten seconds.
  if (!daemon.waitForFinished(10000)) {
    daemon.kill();
    daemon.waitForFinished(10000);
  }
}

TEST(InstagramKeyring, ASignInOutlivesARestartAndASignOutRemovesIt) {
  // The environment variable tells the child to run the keyring steps; the parent only launches
  // it.
  if (qgetenv(kKeyringRole) == "keyring") {
    signInRestartAndSignOutWithTheKeyring();
    return;
  }
  const QString runSession = QStandardPaths::findExecutable("dbus-run-session");
  const QString keyringDaemon = QStandardPaths::findExecutable("gnome-keyring-daemon");
  if (runSession.isEmpty() || keyringDaemon.isEmpty())
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed (scripts/deps/secrets.txt)";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kKeyringRole, "keyring");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // dbus-run-session gives the child a private session bus; the filter reruns just this test in
  // it.
  child.start(runSession, {"--", QCoreApplication::applicationFilePath(),
                           QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
  ASSERT_TRUE(child.waitForStarted(60000)) << child.errorString().toStdString();
  // Up to five minutes for the child, which waits on the daemon and the sign-in.
  child.waitForFinished(300000);
  const QString output = QString::fromLocal8Bit(child.readAll());
  const qsizetype marker = output.indexOf(kKeyringUnavailable);
  // A child that could not start a keyring leads to a skip, quoting its marker line.
  if (marker >= 0) GTEST_SKIP() << output.mid(marker).section('\n', 0, 0).toStdString();
  // A crash counts as exit code -1, so only a normal exit with code 0 passes.
  EXPECT_EQ(child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, 0) << output.toStdString();
  // A child that skipped or ran nothing would not print one passed test, so this catches it.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
