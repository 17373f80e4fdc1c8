// vimmerly-flickr end to end: the built tool against the fake service, with
// the real keyring on a private session bus, as a user would drive it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include "flickr/QVSflickr.h"
#include "platform/secrets/secret_store.h"
#include "tests/support/fake_flickr_service.h"
#include "tests/support/flickr_tool.h"
#include "tests/support/keyring_session.h"
#include "tests/support/test_environment.h"

namespace {

using testenv::FakeFlickrService;

using testenv::FlickrToolRun;

FlickrToolRun run(const FakeFlickrService& fake, const QStringList& command, const QByteArray& input = {}) {
  return testenv::runFlickrTool(testenv::flickrToolOptions(fake) + command, input);
}

// sign-in: the address on the first line goes to `answer`, whose callback
// address is written back as the browser's answer.
FlickrToolRun signIn(const FakeFlickrService& fake, const std::function<QByteArray(const QByteArray&)>& answer) {
  return testenv::runFlickrTool(testenv::flickrToolOptions(fake) + QStringList{"sign-in", "--rights", "read"}, {},
                                answer);
}

QStringList filesContaining(const QString& root, const QByteArray& needle) {
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) out << path;
  }
  return out;
}

TEST(FlickrTool, SignsInListsDownloadsAndSignsOutWithTheKeyring) {
  if (!QFileInfo(testenv::flickrToolPath()).isExecutable()) GTEST_SKIP() << "vimmerly-flickr is not built here";
  testenv::KeyringSession keyring;
  if (!keyring.isChild()) return;

  FakeFlickrService fake;
  fake.setPhotoSets({{"72157001", "Holidays", 1250, 0, {}}, {"72157002", "Cats", 6, 0, {}}});

  // A forged answer (another request token) signs nobody in and sends nothing more.
  FlickrToolRun forged =
      signIn(fake, [](const QByteArray&) { return QByteArray("qvstalloryflickrauth:?oauth_token=rt999-72157&oauth_verifier=x"); });
  EXPECT_EQ(forged.code, 1);
  EXPECT_FALSE(forged.err.isEmpty());
  EXPECT_TRUE(fake.callsTo("/services/oauth/access_token").isEmpty());
  EXPECT_EQ(run(fake, {"accounts"}).lines, QStringList());

  // Sign in as a user who agrees in the browser.
  FlickrToolRun in = signIn(fake, testenv::approvedBy(fake));
  ASSERT_EQ(in.code, 0) << in.err.toStdString();
  EXPECT_TRUE(in.firstLine.startsWith(fake.baseUrl() + "/services/oauth/authorize?oauth_token="));
  EXPECT_EQ(in.lines.value(0), "12345678@N00\tjane doe");
  const QString secret = fake.issuedAccessTokens().first();
  EXPECT_EQ(filesContaining(QDir::homePath(), secret.toUtf8()), QStringList()) << "the token secret is in a file";

  // New processes are signed in without the browser.
  fake.clearCalls();
  EXPECT_EQ(run(fake, {"accounts"}).lines, QStringList{"12345678@N00\tjane doe"});
  const FlickrToolRun sets = run(fake, {"photosets"});
  ASSERT_EQ(sets.code, 0) << sets.err.toStdString();
  EXPECT_EQ(sets.lines, (QStringList{"72157001\tHolidays\t1250", "72157002\tCats\t6"}));
  EXPECT_TRUE(fake.callsTo("/services/oauth/request_token").isEmpty());
  ASSERT_FALSE(fake.calls().isEmpty());
  EXPECT_EQ(fake.calls().last().token, fake.issuedAccessTokens().firstKey());

  // Every page of a set of 1250: three requests of 500.
  const FlickrToolRun photos = run(fake, {"photos", "72157001"});
  ASSERT_EQ(photos.code, 0) << photos.err.toStdString();
  ASSERT_EQ(photos.lines.size(), 1250);
  EXPECT_EQ(photos.lines.first(),
            "721570010001\tPhoto 1\t" + fake.baseUrl() + "/65535/721570010001_abc123_o.jpg");
  QStringList requested;
  for (const auto& c : fake.callsOf("flickr.photosets.getPhotos"))
    requested << c.parameters.value("page") + "/" + c.parameters.value("per_page");
  EXPECT_EQ(requested, (QStringList{"1/500", "2/500", "3/500"}));
  // Read again within the age: from the cache.
  fake.clearCalls();
  EXPECT_EQ(run(fake, {"photos", "72157001"}).lines, photos.lines);
  EXPECT_TRUE(fake.callsOf("flickr.photosets.getPhotos").isEmpty());

  // Download a set at its best size.
  QTemporaryDir target;
  const FlickrToolRun download = run(fake, {"download", "72157002", target.path() + "/cats"});
  ASSERT_EQ(download.code, 0) << download.err.toStdString();
  ASSERT_EQ(download.lines.size(), 6);
  for (const QString& path : download.lines) {
    EXPECT_TRUE(path.startsWith(target.path() + "/cats/")) << path.toStdString();
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "jpeg") << path.toStdString();
    EXPECT_EQ(reader.size(), QSize(1200, 900)) << path.toStdString();
  }

  // A service fault: a clear error on stderr, status 1.
  fake.setFault(FakeFlickrService::Fault::Html500);
  QDir(QDir::homePath() + "/.cache/qvsflickr/Caches").removeRecursively();
  const FlickrToolRun broken = run(fake, {"photosets"});
  EXPECT_EQ(broken.code, 1);
  EXPECT_FALSE(broken.err.trimmed().isEmpty());
  fake.setFault(FakeFlickrService::Fault::None);

  // Sign out: the keyring item goes, and the next request carries no token.
  ASSERT_EQ(run(fake, {"sign-out"}).code, 0);
  platform::secrets::KeyringSecretStore store;
  QString found;
  EXPECT_FALSE(store.lookup(QVSflickr::kSecretService, "12345678@N00", &found, nullptr));
  EXPECT_EQ(run(fake, {"accounts"}).lines, QStringList());
  const FlickrToolRun afterwards = run(fake, {"photosets"});
  EXPECT_EQ(afterwards.code, 1);
  fake.clearCalls();
  const FlickrToolRun again = run(fake, {"sign-in"}, "\n");
  EXPECT_EQ(again.code, 1);
  ASSERT_FALSE(fake.calls().isEmpty());
  for (const auto& c : fake.calls()) EXPECT_TRUE(c.token.isEmpty()) << c.path.toStdString();
}

}  // namespace
