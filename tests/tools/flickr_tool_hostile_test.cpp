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
#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>

#include "flickr/QVSflickrCache.h"
#include "tests/support/fake_flickr_service.h"
#include "tests/support/http_test_server.h"
#include "tests/support/keyring_session.h"
#include "tests/support/test_environment.h"

namespace {

using testenv::FakeFlickrService;
using testenv::HttpTestServer;
using Reply = HttpTestServer::Reply;

QString tool() { return testenv::binaryPath(QStringLiteral("tools/flickr/vimmerly-flickr")); }

struct ToolRun {
  int code = -1;
  QStringList lines;
  QString err;  // the message: stderr without the diagnostic log lines
};

// Diagnostic lines ("function - text") go to stderr as well; the message is
// what remains.
QString messageOf(const QString& stderrText) {
  static const QRegularExpression logLine(QStringLiteral("^[A-Za-z_][A-Za-z0-9_:~]* - "));
  QStringList kept;
  for (const QString& line : stderrText.split(QLatin1Char('\n')))
    if (!logLine.match(line).hasMatch()) kept << line;
  return kept.join(QLatin1Char('\n')).trimmed();
}

ToolRun run(const QStringList& arguments, const QByteArray& input = {}) {
  QProcess p;
  p.start(tool(), arguments);
  EXPECT_TRUE(p.waitForStarted(30000));
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  EXPECT_TRUE(p.waitForFinished(300000));
  ToolRun r;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  r.err = messageOf(QString::fromUtf8(p.readAllStandardError()));
  return r;
}

// Signs the tool in as the fake's current account, like a user who agrees.
void signIn(const FakeFlickrService& fake) {
  QProcess p;
  const QVSflickrSettings s = fake.settings();
  p.start(tool(), {"--api-base", s.apiBase, "--web-base", s.webBase, "sign-in", "--rights", "read"});
  ASSERT_TRUE(p.waitForStarted(30000));
  while (!p.canReadLine() && p.waitForReadyRead(60000)) {
  }
  const QUrl page(QString::fromUtf8(p.readLine()).trimmed());
  p.write(fake.approve(page).toString(QUrl::FullyEncoded).toUtf8() + "\n");
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(120000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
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
  Hostile() {
    server_.setHandler([this](const HttpTestServer::Request& request) {
      QMutexLocker lock(&mutex_);
      if (request.path == "/services/rest") {
        const QString method = QUrlQuery(QString::fromUtf8(request.query)).queryItemValue("method");
        calls_ << method;
        return rest_.value(method, Reply::withStatus(404, "<html>no</html>"));
      }
      return images_.value(request.path, Reply::withStatus(404, "<html>no</html>"));
    });
  }
  QString base() const { return server_.url(QString()); }
  void rest(const QString& method, const Reply& reply) {
    QMutexLocker lock(&mutex_);
    rest_.insert(method, reply);
  }
  void image(const QByteArray& path, const Reply& reply) {
    QMutexLocker lock(&mutex_);
    images_.insert(path, reply);
  }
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
  mutable QMutex mutex_;
  QHash<QString, Reply> rest_;
  QHash<QByteArray, Reply> images_;
  QStringList calls_;
};

Reply json(const QByteArray& body) { return Reply::ok(body, "application/json"); }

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

QStringList filesIn(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

}  // namespace

TEST(FlickrToolHostile, EveryBadAnswerEndsWithAMessageAndLeavesNothingWrong) {
  if (!QFileInfo(tool()).isExecutable()) GTEST_SKIP() << "vimmerly-flickr is not built here";
  testenv::KeyringSession keyring;
  if (!keyring.isChild()) return;

  FakeFlickrService fake;
  const QVSflickrSettings s = fake.settings();
  qputenv("VIMMERLY_FLICKR_API_KEY", s.apiKey.toUtf8());
  qputenv("VIMMERLY_FLICKR_SHARED_SECRET", s.sharedSecret.toUtf8());
  signIn(fake);
  Hostile hostile;
  const QStringList base = {"--api-base", hostile.base()};
  const QString cache = QDir::homePath() + "/.cache/qvsflickr/Caches/12345678%40N00";
  auto resetCache = [] { QDir(QDir::homePath() + "/.cache/qvsflickr/Caches").removeRecursively(); };

  // A hundred thousand levels of nesting: refused, not a crash.
  resetCache();
  hostile.rest("flickr.photosets.getList", json(kOneSet));
  hostile.rest("flickr.photosets.getPhotos",
               json(R"({"photoset":{"photo":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}"));
  const ToolRun deep = run(base + QStringList{"photos", "72157002"});
  EXPECT_EQ(deep.code, 1) << deep.err.toStdString();
  EXPECT_TRUE(deep.err.startsWith("Unknown Flickr error")) << deep.err.toStdString();
  EXPECT_EQ(filesIn(cache), QStringList{"photosetsOfUser12345678%40N00.xml"});

  // "ok" with the payload of the wrong type: a failure, and nothing cached.
  resetCache();
  hostile.rest("flickr.photosets.getList", json(R"({"photosets":"oops","stat":"ok"})"));
  const ToolRun oops = run(base + QStringList{"photosets"});
  EXPECT_EQ(oops.code, 1);
  EXPECT_TRUE(oops.lines.isEmpty());
  EXPECT_TRUE(oops.err.startsWith("Unknown Flickr error")) << oops.err.toStdString();
  EXPECT_EQ(filesIn(cache), QStringList());
  // The service recovers: the next run asks again and succeeds.
  hostile.rest("flickr.photosets.getList", json(kOneSet));
  const ToolRun recovered = run(base + QStringList{"photosets"});
  EXPECT_EQ(recovered.code, 0);
  // A tab or a line break inside a title stays inside its field.
  EXPECT_EQ(recovered.lines, QStringList{"72157002\tCats\\tand\\ndogs\t5"});

  // Entries of the wrong type are skipped.
  resetCache();
  hostile.rest("flickr.photosets.getPhotos",
               json(R"({"photoset":{"page":1,"pages":1,"total":3,"photo":[1,"two",{"id":"20001","title":"ok"}]},"stat":"ok"})"));
  const ToolRun wrongType = run(base + QStringList{"photos", "72157002"});
  EXPECT_EQ(wrongType.code, 0) << wrongType.err.toStdString();
  EXPECT_EQ(wrongType.lines, QStringList{"20001\tok\t"});

  // A busy and a failing service say so.
  const std::vector<std::pair<int, const char*>> statuses = {{429, "Flickr is busy"}, {503, "Flickr is busy"},
                                                             {500, "Flickr failed"}};
  for (const auto& [status, title] : statuses) {
    SCOPED_TRACE(status);
    resetCache();
    hostile.rest("flickr.photosets.getList", Reply::withStatus(status, "<html>oh no</html>"));
    const ToolRun r = run(base + QStringList{"photosets"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(title)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::number(status)));
    EXPECT_EQ(filesIn(cache), QStringList());
  }

  // A download keeps only images, goes on past every failure, names each
  // one with its reason, and exits 1 at the end.
  resetCache();
  hostile.rest("flickr.photosets.getList", json(kOneSet));
  const QString longID = QString(300, QLatin1Char('7'));
  hostile.rest("flickr.photosets.getPhotos", json(photoPage(hostile.base(), {{"20001", "/img/20001.jpg"},
                                                                             {"20002", "/img/20002.jpg"},
                                                                             {"20003", "/img/20003.jpg"},
                                                                             {longID, "/img/long.jpg"},
                                                                             {"../../evil", "/img/evil.jpg"},
                                                                             {"20006", "/img/20006.jpg"}})));
  hostile.image("/img/20001.jpg", Reply::ok("<html><body>Please sign in</body></html>", "text/html"));
  hostile.image("/img/20002.jpg", Reply::ok("", "image/jpeg"));
  hostile.image("/img/20003.jpg", Reply::ok(jpegBytes(), "image/jpeg"));
  hostile.image("/img/long.jpg", Reply::ok(jpegBytes(), "image/jpeg"));
  hostile.image("/img/evil.jpg", Reply::ok(jpegBytes(), "image/jpeg"));
  hostile.image("/img/20006.jpg", Reply::ok("GIF89a but not really an image", "application/octet-stream"));
  const QString target = testenv::makeTempDir() + "/album";
  QDir().mkpath(target);
  {
    QFile mine(target + "/20001.jpg");  // the user's own file of that name
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
  }
  const ToolRun download = run(base + QStringList{"download", "72157002", target});
  EXPECT_EQ(download.code, 1);
  EXPECT_EQ(download.lines, QStringList{target + "/20003.jpg"});
  EXPECT_TRUE(download.err.startsWith("5 of 6 photos were not downloaded")) << download.err.toStdString();
  EXPECT_TRUE(download.err.contains("20001: the image host answered with a page")) << download.err.toStdString();
  EXPECT_TRUE(download.err.contains("20002: the image host answered with no data"));
  EXPECT_TRUE(download.err.contains(longID + ": Could not save the file")) << download.err.toStdString();
  EXPECT_TRUE(download.err.contains("File name too long"));
  EXPECT_TRUE(download.err.contains("../../evil: its ID cannot be used as a file name"));
  EXPECT_TRUE(download.err.contains("20006: the image host answered with something that is not an image"));
  EXPECT_EQ(filesIn(target), (QStringList{"20001.jpg", "20003.jpg"}));
  QFile mine(target + "/20001.jpg");
  ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
  EXPECT_EQ(mine.readAll(), "mine");
  EXPECT_EQ(QImageReader(target + "/20003.jpg").size(), QSize(64, 48));
}

TEST(FlickrToolHostile, CredentialsHelpAndAccounts) {
  if (!QFileInfo(tool()).isExecutable()) GTEST_SKIP() << "vimmerly-flickr is not built here";
  testenv::KeyringSession keyring;
  if (!keyring.isChild()) return;

  // --help: every option, on stdout, status 0.
  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  const QString text = help.lines.join('\n');
  for (const char* option : {"--api-base", "--web-base", "--upload-base", "--account", "--help", "sign-in",
                             "download", "upload", "VIMMERLY_FLICKR_API_KEY"})
    EXPECT_TRUE(text.contains(QLatin1String(option))) << option;
  EXPECT_TRUE(help.err.isEmpty());

  // The key and secret are never taken from the command line.
  FakeFlickrService fake;
  const QVSflickrSettings s = fake.settings();
  const ToolRun onLine = run({"--key", s.apiKey, "--secret", s.sharedSecret, "accounts"});
  EXPECT_EQ(onLine.code, 1);
  EXPECT_TRUE(onLine.err.contains("VIMMERLY_FLICKR_API_KEY"));

  // Without them a request cannot be made: the settings' message.
  qunsetenv("VIMMERLY_FLICKR_API_KEY");
  qunsetenv("VIMMERLY_FLICKR_SHARED_SECRET");
  const ToolRun none = run({"--api-base", s.apiBase, "--web-base", s.webBase, "sign-in"}, "\n");
  EXPECT_EQ(none.code, 1);
  EXPECT_TRUE(none.err.startsWith("No Flickr API key")) << none.err.toStdString();

  // Two accounts: --account chooses; an unknown one is refused.
  qputenv("VIMMERLY_FLICKR_API_KEY", s.apiKey.toUtf8());
  qputenv("VIMMERLY_FLICKR_SHARED_SECRET", s.sharedSecret.toUtf8());
  fake.setPhotoSets({{"72157001", "Holidays", 3, 0, {}}});
  signIn(fake);
  FakeFlickrService::Account second;
  second.userID = QStringLiteral("87654321@N00");
  second.username = QStringLiteral("john roe");
  fake.setAccount(second);
  signIn(fake);
  const QStringList base = {"--api-base", s.apiBase, "--web-base", s.webBase};
  EXPECT_EQ(run(base + QStringList{"accounts"}).lines,
            (QStringList{"12345678@N00\tjane doe", "87654321@N00\tjohn roe"}));
  const auto tokens = fake.issuedAccessTokens();
  for (const QString& id : {QStringLiteral("12345678@N00"), QStringLiteral("87654321@N00")}) {
    SCOPED_TRACE(id.toStdString());
    fake.clearCalls();
    const ToolRun sets = run(base + QStringList{"--account", id, "photosets"});
    EXPECT_EQ(sets.code, 0) << sets.err.toStdString();
    const auto calls = fake.callsOf("flickr.photosets.getList");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].parameters.value("user_id"), id);
  }
  const ToolRun unknown = run(base + QStringList{"--account", "1@N00", "photosets"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_TRUE(unknown.err.startsWith("No such account"));
}
