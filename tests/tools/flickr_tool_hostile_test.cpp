// vimmerly-flickr against a service that answers badly: the built tool,
// signed in through the fake service with the real keyring, then pointed
// at a local stand-in whose every answer is one of the hostile cases. Each
// case is judged by its exit status, its message, what the cache holds
// afterwards and, for downloads, which files are left.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QUrlQuery>

#include "flickr/QVSflickrCache.h"
#include "tests/support/fake_flickr_service.h"
#include "tests/support/flickr_tool.h"
#include "tests/support/http_test_server.h"
#include "tests/support/keyring_session.h"
#include "tests/support/test_environment.h"

namespace {

using testenv::FakeFlickrService;
using testenv::HttpTestServer;
using Reply = HttpTestServer::Reply;

using testenv::FlickrToolRun;

// Runs the built tool with these arguments and this standard input, so each case below reads as
// just its command line.
FlickrToolRun run(const QStringList& arguments, const QByteArray& input = {}) {
  return testenv::runFlickrTool(arguments, input);
}

// Signs the tool in as the fake's current account, like a user who agrees.
void signIn(const FakeFlickrService& fake) {
  const QVSflickrSettings s = fake.settings();
  // The approvedBy callback plays a browser in which the user accepts. Sign-in goes to the fake
  // service, not the hostile one, so an account is in the keyring before the hostile answers
  // begin.
  const testenv::FlickrToolRun r = testenv::runFlickrTool(
      {"--api-base", s.apiBase, "--web-base", s.webBase, "sign-in", "--rights", "read"}, {}, testenv::approvedBy(fake));
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
}

QByteArray jpegBytes() {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes;
}

// The hostile stand-in: REST answers by method, images by path.
class Hostile {
 public:
  // The server's handler and every setter lock the same mutex, so the test can swap answers
  // between runs while the server reads them.
  Hostile() {
    server_.setHandler([this](const HttpTestServer::Request& request) {
      QMutexLocker lock(&mutex_);
      // REST requests are told apart only by the method query item. Each method asked for is
      // recorded, even one with no answer set. Any unset method or image path gets an HTML 404.
      if (request.path == "/services/rest") {
        const QString method = QUrlQuery(QString::fromUtf8(request.query)).queryItemValue("method");
        calls_ << method;
        return rest_.value(method, Reply::withStatus(404, "<html>no</html>"));
      }
      return images_.value(request.path, Reply::withStatus(404, "<html>no</html>"));
    });
  }
  // The server's root URL, used both as the tool's API base and as the prefix of the image URLs
  // that photoPage writes.
  QString base() const { return server_.url(QString()); }
  void rest(const QString& method, const Reply& reply) {
    QMutexLocker lock(&mutex_);
    rest_.insert(method, reply);
  }
  void image(const QByteArray& path, const Reply& reply) {
    QMutexLocker lock(&mutex_);
    images_.insert(path, reply);
  }
  // Drops every answer and the record of calls, so each later request gets the 404 until something
  // is set again.
  void clear() {
    QMutexLocker lock(&mutex_);
    rest_.clear();
    images_.clear();
    calls_.clear();
  }
  QStringList calls() const {
    QMutexLocker lock(&mutex_);
    return calls_;
  }

 private:
  HttpTestServer server_;
  // Mutable so that the const calls() can still lock it.
  mutable QMutex mutex_;
  QHash<QString, Reply> rest_;
  QHash<QByteArray, Reply> images_;
  QStringList calls_;
};

// A 200 answer labelled as JSON, whatever the body holds.
Reply json(const QByteArray& body) { return Reply::ok(body, "application/json"); }

// One set whose title holds a tab and a line break. The recovered run checks that both come out
// escaped, not as raw separators.
const QByteArray kOneSet =
    R"({"photosets":{"page":1,"pages":1,"total":1,"photoset":[{"id":"72157002","title":{"_content":"Cats\tand\ndogs"},"photos":5}]},"stat":"ok"})";

QByteArray photoPage(const QString& base, const QList<QPair<QString, QString>>& idsAndPaths) {
  QByteArray photos;
  for (const auto& [id, path] : idsAndPaths) {
    if (!photos.isEmpty()) photos += ',';
    photos += QStringLiteral(R"({"id":"%1","title":"t %1","url_o":"%2%3"})").arg(id, base, path).toUtf8();
  }
  return R"({"photoset":{"id":"72157002","page":1,"pages":1,"perpage":500,"total":)" +
         QByteArray::number(idsAndPaths.size()) + R"(,"photo":[)" + photos + R"(]},"stat":"ok"})";
}

// Lists every file under dir, hidden ones and subdirectories included, as sorted relative paths,
// so comparisons do not depend on iteration order.
QStringList filesIn(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

}  // namespace

TEST(FlickrToolHostile, EveryBadAnswerEndsWithAMessageAndLeavesNothingWrong) {
  if (!QFileInfo(testenv::flickrToolPath()).isExecutable()) GTEST_SKIP() << "vimmerly-flickr is not built here";
  testenv::KeyringSession keyring;
  // The body runs only in the KeyringSession child; in the parent the test returns at once.
  if (!keyring.isChild()) return;

  FakeFlickrService fake;
  const QVSflickrSettings s = fake.settings();
  // The key and secret reach the tool only through the environment. The second test shows that the
  // command line is refused and that without these variables no request is made.
  qputenv("VIMMERLY_FLICKR_API_KEY", s.apiKey.toUtf8());
  qputenv("VIMMERLY_FLICKR_SHARED_SECRET", s.sharedSecret.toUtf8());
  signIn(fake);
  Hostile hostile;
  // Only the API base moves to the hostile server; the signed-in account stays in the keyring.
  const QStringList base = {"--api-base", hostile.base()};
  // Where the tool caches answers for the signed-in account; the @ in the account ID is
  // percent-encoded in the path.
  const QString cache = QDir::homePath() + "/.cache/qvsflickr/Caches/12345678%40N00";
  // Removes every account's cache, so the next run must ask the server again.
  auto resetCache = [] { QDir(QDir::homePath() + "/.cache/qvsflickr/Caches").removeRecursively(); };

  // A hundred thousand levels of nesting: refused, not a crash.
  resetCache();
  hostile.rest("flickr.photosets.getList", json(kOneSet));
  // 100000 nested arrays stand where the photo list should be.
  hostile.rest("flickr.photosets.getPhotos",
               json(R"({"photoset":{"photo":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}"));
  const FlickrToolRun deep = run(base + QStringList{"photos", "72157002"});
  EXPECT_EQ(deep.code, 1) << deep.message().toStdString();
  EXPECT_TRUE(deep.message().startsWith("Unknown Flickr error")) << deep.message().toStdString();
  // getList succeeded and left its file; the refused getPhotos answer left none.
  EXPECT_EQ(filesIn(cache), QStringList{"photosetsOfUser12345678%40N00.xml"});

  // "ok" with the payload of the wrong type: a failure, and nothing cached.
  resetCache();
  // "ok" status, but photosets is a string instead of an object.
  hostile.rest("flickr.photosets.getList", json(R"({"photosets":"oops","stat":"ok"})"));
  const FlickrToolRun oops = run(base + QStringList{"photosets"});
  EXPECT_EQ(oops.code, 1);
  EXPECT_TRUE(oops.lines.isEmpty());
  EXPECT_TRUE(oops.message().startsWith("Unknown Flickr error")) << oops.message().toStdString();
  EXPECT_EQ(filesIn(cache), QStringList());
  // The service recovers: the next run asks again and succeeds.
  hostile.rest("flickr.photosets.getList", json(kOneSet));
  // No resetCache here: since the bad answer was not cached, this run asks again and gets the good
  // list.
  const FlickrToolRun recovered = run(base + QStringList{"photosets"});
  EXPECT_EQ(recovered.code, 0);
  // A tab or a line break inside a title stays inside its field.
  EXPECT_EQ(recovered.lines, QStringList{"72157002\tCats\\tand\\ndogs\t5"});

  // Entries of the wrong type are skipped.
  resetCache();
  // Two entries are not objects; only the third can become a line.
  hostile.rest("flickr.photosets.getPhotos",
               json(R"({"photoset":{"page":1,"pages":1,"total":3,"photo":[1,"two",{"id":"20001","title":"ok"}]},"stat":"ok"})"));
  const FlickrToolRun wrongType = run(base + QStringList{"photos", "72157002"});
  EXPECT_EQ(wrongType.code, 0) << wrongType.message().toStdString();
  // The third field is empty because that entry has no url_o.
  EXPECT_EQ(wrongType.lines, QStringList{"20001\tok\t"});

  // A busy and a failing service say so.
  const std::vector<std::pair<int, const char*>> statuses = {{429, "Flickr is busy"}, {503, "Flickr is busy"},
                                                             {500, "Flickr failed"}};
  for (const auto& [status, title] : statuses) {
    SCOPED_TRACE(status);
    resetCache();
    // The error body is HTML, not JSON.
    hostile.rest("flickr.photosets.getList", Reply::withStatus(status, "<html>oh no</html>"));
    const FlickrToolRun r = run(base + QStringList{"photosets"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.message().startsWith(title)) << r.message().toStdString();
    EXPECT_TRUE(r.message().contains(QString::number(status)));
    // A failed answer leaves no cache file behind.
    EXPECT_EQ(filesIn(cache), QStringList());
  }

  // A download keeps only images, goes on past every failure, names each
  // one with its reason, and exits 1 at the end.
  resetCache();
  hostile.rest("flickr.photosets.getList", json(kOneSet));
  // A 300-character ID, longer than a file name may be on common filesystems, so saving fails with
  // the system's own reason.
  const QString longID = QString(300, QLatin1Char('7'));
  // Six photos, one hostile case each; only 20003 has a valid image behind it.
  hostile.rest("flickr.photosets.getPhotos", json(photoPage(hostile.base(), {{"20001", "/img/20001.jpg"},
                                                                             {"20002", "/img/20002.jpg"},
                                                                             {"20003", "/img/20003.jpg"},
                                                                             {longID, "/img/long.jpg"},
                                                                             {"../../evil", "/img/evil.jpg"},
                                                                             {"20006", "/img/20006.jpg"}})));
  // Status 200, but the body is an HTML page.
  hostile.image("/img/20001.jpg", Reply::ok("<html><body>Please sign in</body></html>", "text/html"));
  // Status 200 with an empty body.
  hostile.image("/img/20002.jpg", Reply::ok("", "image/jpeg"));
  hostile.image("/img/20003.jpg", Reply::ok(jpegBytes(), "image/jpeg"));
  hostile.image("/img/long.jpg", Reply::ok(jpegBytes(), "image/jpeg"));
  // The image here is valid; this entry fails only because its ID contains path separators and
  // "..".
  hostile.image("/img/evil.jpg", Reply::ok(jpegBytes(), "image/jpeg"));
  // The body starts like a GIF but is not one.
  hostile.image("/img/20006.jpg", Reply::ok("GIF89a but not really an image", "application/octet-stream"));
  const QString target = testenv::makeTempDir() + "/album";
  QDir().mkpath(target);
  {
    QFile mine(target + "/20001.jpg");  // the user's own file of that name
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
  }
  const FlickrToolRun download = run(base + QStringList{"download", "72157002", target});
  EXPECT_EQ(download.code, 1);
  EXPECT_EQ(download.lines, QStringList{target + "/20003.jpg"});
  // The failures are 20001, 20002, the long ID, ../../evil and 20006, so five of the six.
  EXPECT_TRUE(download.message().startsWith("5 of 6 photos were not downloaded")) << download.message().toStdString();
  EXPECT_TRUE(download.message().contains("20001: the image host answered with a page")) << download.message().toStdString();
  EXPECT_TRUE(download.message().contains("20002: the image host answered with no data"));
  EXPECT_TRUE(download.message().contains(longID + ": Could not save the file")) << download.message().toStdString();
  EXPECT_TRUE(download.message().contains("File name too long"));
  EXPECT_TRUE(download.message().contains("../../evil: its ID cannot be used as a file name"));
  EXPECT_TRUE(download.message().contains("20006: the image host answered with something that is not an image"));
  // Only the user's file and the single good image remain; no partial file is left in target.
  EXPECT_EQ(filesIn(target), (QStringList{"20001.jpg", "20003.jpg"}));
  QFile mine(target + "/20001.jpg");
  ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
  EXPECT_EQ(mine.readAll(), "mine");
  // The saved file decodes at the dimensions that were served.
  EXPECT_EQ(QImageReader(target + "/20003.jpg").size(), QSize(64, 48));
}

TEST(FlickrToolHostile, CredentialsHelpAndAccounts) {
  if (!QFileInfo(testenv::flickrToolPath()).isExecutable()) GTEST_SKIP() << "vimmerly-flickr is not built here";
  testenv::KeyringSession keyring;
  if (!keyring.isChild()) return;

  // --help: every option, on stdout, status 0.
  const FlickrToolRun help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  const QString text = help.lines.join('\n');
  for (const char* option : {"--api-base", "--web-base", "--upload-base", "--account", "--help", "sign-in",
                             "download", "upload", "VIMMERLY_FLICKR_API_KEY"})
    EXPECT_TRUE(text.contains(QLatin1String(option))) << option;
  EXPECT_TRUE(help.message().isEmpty());

  // The key and secret are never taken from the command line.
  FakeFlickrService fake;
  const QVSflickrSettings s = fake.settings();
  // --key and --secret are refused even though they hold valid values, and the message points to
  // the environment variable.
  const FlickrToolRun onLine = run({"--key", s.apiKey, "--secret", s.sharedSecret, "accounts"});
  EXPECT_EQ(onLine.code, 1);
  EXPECT_TRUE(onLine.message().contains("VIMMERLY_FLICKR_API_KEY"));

  // Without them a request cannot be made: the settings' message.
  qunsetenv("VIMMERLY_FLICKR_API_KEY");
  qunsetenv("VIMMERLY_FLICKR_SHARED_SECRET");
  // The "\n" input answers any prompt, so the run ends on the missing key instead of waiting.
  const FlickrToolRun none = run({"--api-base", s.apiBase, "--web-base", s.webBase, "sign-in"}, "\n");
  EXPECT_EQ(none.code, 1);
  EXPECT_TRUE(none.message().startsWith("No Flickr API key")) << none.message().toStdString();

  // Two accounts: --account chooses; an unknown one is refused.
  qputenv("VIMMERLY_FLICKR_API_KEY", s.apiKey.toUtf8());
  qputenv("VIMMERLY_FLICKR_SHARED_SECRET", s.sharedSecret.toUtf8());
  fake.setPhotoSets({{"72157001", "Holidays", 3, 0, {}}});
  signIn(fake);
  FakeFlickrService::Account second;
  second.userID = QStringLiteral("87654321@N00");
  second.username = QStringLiteral("john roe");
  // Switching the fake's account makes the next sign-in store a second account beside the first.
  fake.setAccount(second);
  signIn(fake);
  const QStringList base = {"--api-base", s.apiBase, "--web-base", s.webBase};
  EXPECT_EQ(run(base + QStringList{"accounts"}).lines,
            (QStringList{"12345678@N00\tjane doe", "87654321@N00\tjohn roe"}));
  const auto tokens = fake.issuedAccessTokens();
  for (const QString& id : {QStringLiteral("12345678@N00"), QStringLiteral("87654321@N00")}) {
    SCOPED_TRACE(id.toStdString());
    // Clearing calls per account makes the single getList recorded here the one this run made.
    fake.clearCalls();
    const FlickrToolRun sets = run(base + QStringList{"--account", id, "photosets"});
    EXPECT_EQ(sets.code, 0) << sets.message().toStdString();
    const auto calls = fake.callsOf("flickr.photosets.getList");
    ASSERT_EQ(calls.size(), 1);
    // --account decides which user_id is asked for.
    EXPECT_EQ(calls[0].parameters.value("user_id"), id);
  }
  const FlickrToolRun unknown = run(base + QStringList{"--account", "1@N00", "photosets"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_TRUE(unknown.message().startsWith("No such account"));
}
