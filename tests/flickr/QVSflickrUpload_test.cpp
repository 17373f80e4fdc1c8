// The photo upload against a local stand-in of the service: the streamed
// multipart body, its signature, the answer's reading, cancel and a file cut
// short while it is sent.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "flickr/QVSflickrUpload.h"
#include "tests/flickr/flickr_ops_fixture.h"
#include "tests/support/event_wait.h"

using flickrtest::SignedInClient;
using Method = QVSflickrUploaderDelegate::Method;

namespace {

// Records every callback; optionally acts on the first progress report.
class Recorder : public QObject, public QVSflickrUploaderDelegate {
 public:
  // Reports every Method as implemented, so no callback is declared unimplemented.
  bool implements(Method) const override { return true; }
  void flickrUploaderStartedUpload(QVSflickr*, quint64 upload) override { started.append(upload); }
  // Keeps only the latest sent and total. The onProgress action runs at most once, on the first
  // report strictly between 0 and total (that is, with part of the body sent). It is moved out and
  // cleared before it is called, so a report raised from inside the action, such as by a cancel,
  // cannot run it a second time.
  void flickrUploaderUpdated(QVSflickr*, quint64, qint64 sent, qint64 total) override {
    lastSent = sent;
    lastTotal = total;
    if (onProgress && sent > 0 && sent < total) {
      auto action = std::move(onProgress);
      onProgress = nullptr;
      action();
    }
  }
  void flickrUploaderFailed(QVSflickr*, quint64 upload) override { failed.append(upload); }
  // photoID is overwritten by each finish, so it holds the ID of the last upload reported
  // finished.
  void flickrUploaderFinished(QVSflickr*, quint64 upload, const QString& id) override {
    finished.append(upload);
    photoID = id;
  }
  // Either outcome ends an upload; the tests wait on this rather than on a particular callback,
  // then check which one came.
  bool ended() const { return !failed.isEmpty() || !finished.isEmpty(); }

  // Upload IDs in the order their callbacks arrived, one list per kind of callback.
  QList<quint64> started, failed, finished;
  qint64 lastSent = 0, lastTotal = 0;
  QString photoID;
  std::function<void()> onProgress;
};

// Compares digests instead of the bytes themselves, so a multi-megabyte mismatch prints two short
// values.
QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// Writes exactly `bytes` bytes in blocks of 1 MiB and returns the path, or an empty string if the
// file cannot be opened. For 3 MiB + 17 bytes it makes four writes: three full blocks and one of
// 17 bytes.
QString writeFile(const QString& dir, const QString& name, qint64 bytes) {
  const QString path = dir + QLatin1Char('/') + name;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  // Uninitialized is enough because the inner loop sets every byte of the block before each write.
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (qint64 written = 0; written < bytes; written += block.size()) {
    // The fill depends on the block's offset as well as on the position in the block, so different
    // blocks hold different bytes and a block sent out of place changes the digest.
    for (int i = 0; i < block.size(); ++i) block[i] = char((written / 4099 + i * 31) & 0xff);
    // The min trims the last write to what remains, so the file never grows past `bytes`.
    file.write(block.constData(), std::min<qint64>(block.size(), bytes - written));
  }
  return path;
}

// A listener on 127.0.0.1 that takes a connection but reads nothing of it
// until released: the client's send stalls with part of the body sent.
class StallingServer {
 public:
  // sin_port is left at zero by the value-initialisation, so the system picks a free port;
  // getsockname then reads that port back.
  StallingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts only after port_ is set, so base() is valid as soon as the constructor
    // returns.
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is seen by serve() within one poll timeout. The join comes before the close so the
  // thread never polls a closed descriptor.
  ~StallingServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  // From now on serve() reads and discards what arrives, which lets a stalled sender go on.
  void release() { release_ = true; }

 private:
  // Handles one connection at a time. It polls the listening socket until a connection arrives,
  // then polls only that connection. Before release, readiness is ignored, so unread bytes pile up
  // and the client's send blocks. After release, data is drained; an end of stream or an error
  // closes the connection and goes back to accepting.
  void serve() {
    int client = -1;
    while (!stop_) {
      pollfd p{client < 0 ? fd_ : client, POLLIN, 0};
      // The 20 ms timeout bounds how long a set stop_ can go unnoticed.
      if (::poll(&p, 1, 20) <= 0) continue;
      if (client < 0) {
        client = ::accept(fd_, nullptr, nullptr);
        continue;
      }
      // Reading nothing here is what keeps the client's send stalled partway through the body.
      if (!release_) continue;
      char buffer[65536];
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) {
        ::close(client);
        client = -1;
      }
    }
    if (client >= 0) ::close(client);
  }
  int fd_ = -1;
  quint16 port_ = 0;
  // Atomic because the test thread sets these flags while the serve thread reads them.
  std::atomic<bool> stop_{false}, release_{false};
  std::thread thread_;
};

// A small upload through `flickr` starts at once and finishes; then the
// stalled worker of the earlier upload (reported to `earlier`) is let go and
// ends without calling back.
void expectANewUploadAndTheStalledOneSilent(QVSflickr& flickr, StallingServer& stalling, const Recorder& earlier) {
  const QString small = writeFile(testenv::makeTempDir(), QStringLiteral("small.jpg"), 5000);
  Recorder second;
  // A 5000-byte file keeps this upload short, so its finish is not delayed behind the stalled
  // worker.
  const quint64 next = qvsflickr::uploadItemAtURL(flickr, QUrl::fromLocalFile(small), {}, {}, {}, false, false,
                                                  false, 1, 1, false, &second);
  // Zero means the upload did not start, as the start-condition test shows.
  ASSERT_NE(next, 0u);
  ASSERT_TRUE(testenv::waitUntil([&] { return second.ended(); }));
  EXPECT_EQ(second.finished, QList<quint64>{next});
  // The stalled worker is released only after the new upload has finished. This shows that the new
  // upload did not wait for the stalled one.
  stalling.release();
  // After the workers end, processing events delivers any callback they queued. The two empty
  // checks below therefore mean that no callback was sent, not just that none had arrived yet.
  qvsflickr::waitForUploadWorkers();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(earlier.failed.isEmpty());
  EXPECT_TRUE(earlier.finished.isEmpty());
}

}  // namespace

TEST(QVSflickrUpload, TheServiceReceivesTheFileWholeWithSignedFields) {
  SignedInClient client;
  const QString dir = testenv::makeTempDir(QStringLiteral("items"));
  // 17 bytes past a whole number of MiB makes the last block partial. The spaces in the name check
  // that the file name reaches the service unchanged.
  const QString path = writeFile(dir, QStringLiteral("harbour at dusk.jpg"), 3 * 1024 * 1024 + 17);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray original = file.readAll();
  // One cached photostream page of this account and one unrelated cached answer; only the first is
  // expected to be removed by a finished upload.
  client.putCache(*qvsflickr::cache::cacheFileName(QStringLiteral("photosByUser%1-abc-1.xml"), {flickrtest::kUserID}), {{"stat", "ok"}});
  client.putCache(QStringLiteral("infoForPhoto77.xml"), {{"stat", "ok"}});

  Recorder recorder;
  const quint64 upload = qvsflickr::uploadItemAtURL(
      *client.flickr, QUrl::fromLocalFile(path), QStringLiteral("Harbour"), QStringLiteral("At dusk"),
      {QStringLiteral("sea"), QStringLiteral("old town")}, true, false, true, 2, 1, true, &recorder);
  ASSERT_NE(upload, 0u);
  // The check comes right after the call returns, with no wait, so the started callback has
  // already run by then.
  EXPECT_EQ(recorder.started, QList<quint64>{upload});
  EXPECT_TRUE(qvsflickr::isUploading(*client.flickr));
  ASSERT_TRUE(testenv::waitUntil([&] { return recorder.ended(); }));

  EXPECT_EQ(recorder.finished, QList<quint64>{upload});
  EXPECT_TRUE(recorder.failed.isEmpty());
  EXPECT_EQ(recorder.photoID, QStringLiteral("5000001"));
  EXPECT_FALSE(qvsflickr::isUploading(*client.flickr));
  const auto uploads = client.fake.uploads();
  ASSERT_EQ(uploads.size(), 1);  // only a validly signed upload is recorded
  const testenv::ReceivedUpload& got = uploads.first();
  EXPECT_EQ(sha256(got.fileBytes), sha256(original));
  EXPECT_EQ(got.fileName, "harbour at dusk.jpg");
  // The comparison is of an ordered list, so the field order counts too. Each tag is quoted and
  // followed by a space, which keeps "old town" a single tag.
  const QList<QPair<QString, QString>> expectedFields = {
      {"title", "Harbour"},    {"description", "At dusk"}, {"tags", "\"sea\" \"old town\" "},
      {"is_public", "1"},      {"is_family", "0"},         {"is_friend", "1"},
      {"hidden", "2"},         {"safety_level", "2"},      {"content_type", "1"},
      {"async", "0"}};
  EXPECT_EQ(got.fields, expectedFields);
  // Rebuilds the same body from the same options and file, so its size is the exact total that the
  // last progress report must show as fully sent.
  qvsflickr::UploadOptions options{"Harbour", "At dusk", {"sea", "old town"}, true, false, true, 2, 1, true};
  qvsflickr::MultipartUploadBody expectedBody(qvsflickr::uploadFormFields(options), "harbour at dusk.jpg", path);
  ASSERT_TRUE(expectedBody.open());
  EXPECT_EQ(recorder.lastTotal, expectedBody.size());
  EXPECT_EQ(recorder.lastSent, recorder.lastTotal);
  // The account's cached photostream pages go; other answers stay.
  EXPECT_FALSE(client.hasCache(*qvsflickr::cache::cacheFileName(QStringLiteral("photosByUser%1-abc-1.xml"), {flickrtest::kUserID})));
  EXPECT_TRUE(client.hasCache(QStringLiteral("infoForPhoto77.xml")));
  // Nothing was staged in the temporary folder.
  EXPECT_TRUE(QDir(QDir::tempPath()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST(QVSflickrUpload, AnswersAreReadStrictly) {
  struct Case {
    const char* name;
    QByteArray answer;
    std::optional<QString> id;
  };
  // A missing closing element is accepted when stat is ok and an ID is present. A fail status or
  // an err element rejects the answer even when an ID is there. Invalid UTF-8 and an ID of only
  // blanks are rejected.
  const std::vector<Case> cases = {
      {"ok", "<rsp stat=\"ok\"><photoid>123</photoid></rsp>", QStringLiteral("123")},
      {"no closing element", "<rsp stat=\"ok\"><photoid>456", QStringLiteral("456")},
      {"fail status beside an ID", "<rsp stat=\"fail\"><photoid>123</photoid></rsp>", std::nullopt},
      {"error code beside an ID", "<rsp><err code=\"5\" /><photoid>123</photoid></rsp>", std::nullopt},
      {"empty", "", std::nullopt},
      {"not UTF-8", "<rsp stat=\"ok\"><photoid>1\xff\xfe</photoid></rsp>", std::nullopt},
      {"no ID", "<rsp stat=\"ok\"></rsp>", std::nullopt},
      {"empty ID", "<rsp stat=\"ok\"><photoid> </photoid></rsp>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qvsflickr::photoIDOfUploadAnswer(c.answer), c.id);
  }
}

TEST(QVSflickrUpload, AFailureAnswerReportsFailureAndKeepsTheCache) {
  SignedInClient client;
  // Answers every upload with a fail status and an err code until the answer is changed.
  client.fake.setUploadAnswer("<rsp stat=\"fail\"><err code=\"5\" msg=\"Filetype was not recognised\" /></rsp>");
  const QString path = writeFile(testenv::makeTempDir(), QStringLiteral("a.jpg"), 1000);
  const QString page = *qvsflickr::cache::cacheFileName(QStringLiteral("photosByUser%1-abc-1.xml"), {flickrtest::kUserID});
  client.putCache(page, {{"stat", "ok"}});
  Recorder recorder;
  ASSERT_NE(qvsflickr::uploadItemAtURL(*client.flickr, QUrl::fromLocalFile(path), {}, {}, {}, false, false, false,
                                       1, 1, false, &recorder),
            0u);
  ASSERT_TRUE(testenv::waitUntil([&] { return recorder.ended(); }));
  EXPECT_EQ(recorder.failed.size(), 1);
  // A failed upload leaves the cached photostream page in place.
  EXPECT_TRUE(client.hasCache(page));
  // The next upload starts normally.
  client.fake.setUploadAnswer("<rsp stat=\"ok\"><photoid>9</photoid></rsp>");
  // A second upload after the failure shows the client was not left marked as busy.
  Recorder second;
  ASSERT_NE(qvsflickr::uploadItemAtURL(*client.flickr, QUrl::fromLocalFile(path), {}, {}, {}, false, false, false,
                                       1, 1, false, &second),
            0u);
  ASSERT_TRUE(testenv::waitUntil([&] { return second.ended(); }));
  EXPECT_EQ(second.photoID, QStringLiteral("9"));
}

TEST(QVSflickrUpload, UnmetStartConditionsDoNothing) {
  struct Case {
    const char* name;
    quint64 privileges;
    bool signedIn;
    bool withKey;
    bool localFile;
  };
  // Each case breaks exactly one start condition; the others are met.
  const std::vector<Case> cases = {
      {"read-only account", QVSflickrPrivilegesRead, true, true, true},
      {"signed out", QVSflickrPrivilegesWrite, false, true, true},
      {"no application key", QVSflickrPrivilegesWrite, true, false, true},
      {"not a local file", QVSflickrPrivilegesWrite, true, true, false},
  };
  const QString path = writeFile(testenv::makeTempDir(), QStringLiteral("a.jpg"), 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedInClient client(c.privileges, c.signedIn);
    if (!c.withKey) {
      QVSflickrSettings settings = client.flickr->settings();
      settings.apiKey.clear();
      client.flickr->setSettings(settings);
    }
    Recorder recorder;
    const QUrl url = c.localFile ? QUrl::fromLocalFile(path) : QUrl(QStringLiteral("https://example.com/a.jpg"));
    EXPECT_EQ(qvsflickr::uploadItemAtURL(*client.flickr, url, {}, {}, {}, false, false, false, 1, 1, false,
                                         &recorder),
              0u);
    EXPECT_FALSE(qvsflickr::isUploading(*client.flickr));
    // Lets any queued callback arrive before checking that none reported a start.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.started.isEmpty());
    // The fake saw no request at all, so nothing was sent before the upload was refused.
    EXPECT_TRUE(client.fake.server().requests().isEmpty());
  }
}

TEST(QVSflickrUpload, CancelMidUploadStopsItSilentlyAndLeavesNoFile) {
  SignedInClient client;
  StallingServer stalling;
  QVSflickrSettings settings = client.flickr->settings();
  settings.uploadBase = stalling.base();
  client.flickr->setSettings(settings);
  // 48 MiB against a server that reads nothing makes the send stall with only part of the body
  // sent.
  const QString path = writeFile(testenv::makeTempDir(), QStringLiteral("big.mov"), 48 * 1024 * 1024);
  // Snapshot of the temporary folder, so the check after the cancel can show that nothing was left
  // behind.
  const QStringList tempBefore = QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

  Recorder recorder;
  bool cancelledMidway = false;
  // Cancels from inside the progress callback, that is, while the body is partly sent.
  recorder.onProgress = [&] {
    cancelledMidway = true;
    qvsflickr::cancelUpload(*client.flickr);
  };
  const quint64 upload = qvsflickr::uploadItemAtURL(*client.flickr, QUrl::fromLocalFile(path), {}, {}, {}, false,
                                                    false, false, 1, 2, false, &recorder);
  ASSERT_NE(upload, 0u);
  ASSERT_TRUE(testenv::waitUntil([&] { return cancelledMidway; }));
  // No report reached the total after the cancel, so the upload did not complete.
  EXPECT_LT(recorder.lastSent, recorder.lastTotal);
  EXPECT_FALSE(qvsflickr::isUploading(*client.flickr));
  EXPECT_EQ(QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), tempBefore);

  // A new upload starts at once, and the cancelled one never calls back.
  settings.uploadBase = client.fake.base();
  client.flickr->setSettings(settings);
  expectANewUploadAndTheStalledOneSilent(*client.flickr, stalling, recorder);
}

TEST(QVSflickrUpload, AFileCutShortWhileSentFailsTheUpload) {
  SignedInClient client;
  StallingServer stalling;
  QVSflickrSettings settings = client.flickr->settings();
  settings.uploadBase = stalling.base();
  client.flickr->setSettings(settings);
  const QString path = writeFile(testenv::makeTempDir(), QStringLiteral("cut.mov"), 48 * 1024 * 1024);
  Recorder recorder;
  // Shrinks the file to 1 MiB while the body, sized for 48 MiB, is partly sent. Then the server is
  // released so the send can go on. The body's announced size can no longer be filled from the
  // file, and the test expects a failure rather than a finish.
  recorder.onProgress = [&] {
    QFile::resize(path, 1024 * 1024);
    stalling.release();
  };
  ASSERT_NE(qvsflickr::uploadItemAtURL(*client.flickr, QUrl::fromLocalFile(path), {}, {}, {}, false, false, false,
                                       1, 2, false, &recorder),
            0u);
  ASSERT_TRUE(testenv::waitUntil([&] { return recorder.ended(); }));
  EXPECT_EQ(recorder.failed.size(), 1);
  EXPECT_TRUE(recorder.finished.isEmpty());
  EXPECT_FALSE(qvsflickr::isUploading(*client.flickr));
}

TEST(QVSflickrUpload, FileNamesCannotBreakOutOfTheirHeader) {
  struct Case {
    QString name;
    QByteArray escaped;
  };
  // Quotes and CR or LF become percent escapes, which stops a name from closing the filename value
  // or starting a new header line. Other characters, including non-ASCII, stay as their UTF-8
  // bytes.
  const std::vector<Case> cases = {
      {QStringLiteral("plain.jpg"), "plain.jpg"},
      {QStringLiteral("say \"cheese\".jpg"), "say %22cheese%22.jpg"},
      {QStringLiteral("a\r\nContent-Type: text/html.jpg"), "a%0D%0AContent-Type: text/html.jpg"},
      {QStringLiteral("café.jpg"), "caf\xc3\xa9.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(qvsflickr::MultipartUploadBody::escapedFileName(c.name), c.escaped);
    // The head is built from the fields and name only; it is read here without opening a file, so
    // an empty path serves.
    qvsflickr::MultipartUploadBody body({}, c.name, QString());
    EXPECT_TRUE(body.head().contains("filename=\"" + c.escaped + "\"\r\n\r\n"));
    // Exactly three line breaks in the head, so an escaped CR LF in the name adds none.
    EXPECT_EQ(body.head().count("\r\n"), 3);
  }
}

TEST(QVSflickrUpload, AClientGoingAwayCancelsItsUploadAndNoCallbackNamesIt) {
  StallingServer stalling;
  const QString path = writeFile(testenv::makeTempDir(), QStringLiteral("big.mov"), 48 * 1024 * 1024);
  Recorder recorder;
  auto client = std::make_unique<SignedInClient>();
  QVSflickrSettings settings = client->flickr->settings();
  settings.uploadBase = stalling.base();
  client->flickr->setSettings(settings);
  bool sending = false;
  // Only marks that sending has begun; it does not cancel and does not release the server.
  recorder.onProgress = [&] { sending = true; };
  const quint64 upload = qvsflickr::uploadItemAtURL(*client->flickr, QUrl::fromLocalFile(path), {}, {}, {}, false,
                                                    false, false, 1, 2, false, &recorder);
  ASSERT_NE(upload, 0u);
  ASSERT_TRUE(testenv::waitUntil([&] { return sending; }));

  // The client goes while its body is half sent.
  client.reset();

  // A new client (perhaps at the same address) has no upload running and
  // starts its own at once.
  SignedInClient next;
  EXPECT_FALSE(qvsflickr::isUploading(*next.flickr));
  // The first worker ends without a word: nothing is handed a client that is gone.
  expectANewUploadAndTheStalledOneSilent(*next.flickr, stalling, recorder);
}
