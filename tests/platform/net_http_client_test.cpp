// The download layer against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTcpServer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/http_test_server.h"
#include "platform/net/http_client.h"
#include "tests/support/test_environment.h"

namespace net = platform::net;
using testenv::HttpTestServer;

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray pattern(int bytes) {
  QByteArray data(bytes, Qt::Uninitialized);
  for (int i = 0; i < bytes; ++i) data[i] = char((i * 7 + i / 251) & 0xff);
  return data;
}

}  // namespace

// Each case expects a Response whatever the status, with the error left unset, so only transport
// problems are reported as errors and HTTP error statuses still come back as answers.
TEST(NetHttpClient, AnswersOfEveryStatusComeBackWithTheirBodyAndHeaders) {
  HttpTestServer server;
  ASSERT_TRUE(server.isListening());
  struct Case {
    QByteArray path;
    HttpTestServer::Reply reply;
    long status;
    QByteArray mime;
  };
  // The charset parameter lets the test check that mimeType() drops it ("application/json") while
  // contentType keeps the full header value.
  HttpTestServer::Reply withHeader = HttpTestServer::Reply::ok("{\"a\":1}", "application/json; charset=utf-8");
  withHeader.headers.append(qMakePair(QByteArray("X-Answer"), QByteArray("42")));
  const std::vector<Case> cases = {
      {"/json", withHeader, 200, "application/json"},
      {"/missing", HttpTestServer::Reply::withStatus(404, "<html>gone</html>", "text/html"), 404, "text/html"},
      {"/broken", HttpTestServer::Reply::withStatus(500, "oops", "text/plain"), 500, "text/plain"},
      {"/empty", HttpTestServer::Reply::withStatus(204, {}, {}), 204, ""},
  };
  // Every route is registered before the first request, so the order of the cases does not matter.
  for (const Case& c : cases) server.route(c.path, c.reply);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.constData());
    platform::Error error;
    // The error out-parameter must stay unset even for the 404 and 500 answers.
    const auto response = net::get(server.url(QString::fromLatin1(c.path)), {}, &error);
    ASSERT_TRUE(response.has_value()) << error.text().toStdString();
    EXPECT_FALSE(error.isSet());
    EXPECT_EQ(response->status, c.status);
    // isSuccess is expected only for 2xx. The 204 case is a success with an empty body and no
    // content type, whose mimeType is the empty string.
    EXPECT_EQ(response->isSuccess(), c.status >= 200 && c.status < 300);
    EXPECT_EQ(response->mimeType(), c.mime);
    EXPECT_EQ(response->body, c.reply.body);
    EXPECT_EQ(response->bodyBytes, c.reply.body.size());
    // Without a downloadPath the body is expected in memory.
    EXPECT_FALSE(response->bodyInFile);
  }
  // The query string must not change which route answers. The header lookup must ignore case, so
  // "x-answer" finds "X-Answer".
  const auto json = net::get(server.url("/json?x=1"));
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(json->header("x-answer"), "42");
  EXPECT_EQ(json->contentType, "application/json; charset=utf-8");
}

TEST(NetHttpClient, PostSendsMethodHeadersAndBody) {
  HttpTestServer server;
  server.route("/upload", HttpTestServer::Reply::ok("done", "text/plain"));
  const QByteArray body = "name=a%20b&value=1";
  // The header list includes one with an empty value, to check that it is still sent.
  const auto response = net::post(server.url("/upload"), body, "application/x-www-form-urlencoded",
                                  {{"Authorization", "OAuth x=1"}, {"X-Empty", ""}});
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->body, "done");
  const auto seen = server.requestsFor("/upload");
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].header("Authorization"), "OAuth x=1");
  bool emptyHeaderSent = false;
  // Names are compared case-insensitively because the server may record them in any case, and only
  // presence is checked because the value is empty.
  for (const auto& h : seen[0].headers) emptyHeaderSent |= h.first.compare("X-Empty", Qt::CaseInsensitive) == 0;
  EXPECT_TRUE(emptyHeaderSent);

  // perform with an explicit method covers verbs that get and post don't. requestsFor keeps
  // arrival order, so last() is the PUT.
  net::Request put;
  put.url = server.url("/upload");
  put.method = "PUT";
  put.body = "abc";
  ASSERT_TRUE(net::perform(put).has_value());
  EXPECT_EQ(server.requestsFor("/upload").last().method, "PUT");
  EXPECT_EQ(server.requestsFor("/upload").last().body, "abc");
}

TEST(NetHttpClient, OnlyWebAddressesAreFetched) {
  HttpTestServer server;
  const QString dir = testenv::makeTempDir();
  writeAll(dir + "/secret.txt", "secret");
  // None of these addresses is an http(s) URL. The bare host:port case points at the live server,
  // so a client that fetched it anyway would show up in the empty request log checked after the
  // loop.
  for (const QString& address :
       {QString("file://" + dir + "/secret.txt"), QString("ftp://127.0.0.1/x"), QString(""), QString("http://"),
        QString("/etc/passwd"), QString("127.0.0.1:%1/x").arg(server.port()), QString("javascript:alert(1)")}) {
    SCOPED_TRACE(address.toStdString());
    platform::Error error;
    EXPECT_FALSE(net::isWebAddress(address));
    EXPECT_FALSE(net::get(address, {}, &error).has_value());
    EXPECT_EQ(error.domain, net::kErrorDomain);
    EXPECT_EQ(error.code, net::BadAddress);
  }
  EXPECT_TRUE(server.requests().isEmpty());
  // Scheme matching ignores case. isWebAddress only inspects the text and fetches nothing.
  EXPECT_TRUE(net::isWebAddress("HTTPS://example.org/a.jpg"));
}

TEST(NetHttpClient, RedirectsAreFollowedOnlyToWebAddresses) {
  HttpTestServer server;
  const QString dir = testenv::makeTempDir();
  const QString secret = dir + "/secret.jpg";
  ASSERT_TRUE(writeAll(secret, "local file content"));
  server.route("/final", HttpTestServer::Reply::ok("the photo", "image/jpeg"));
  // /twice leads by a relative 307 to /hop, which leads by an absolute 301 to /final. A followed
  // chain must therefore end at /final with status 200.
  server.route("/hop", HttpTestServer::Reply::redirect(server.url("/final").toUtf8(), 301));
  server.route("/twice", HttpTestServer::Reply::redirect("/hop", 307));
  // A redirect to a non-web scheme must be refused with RefusedRedirect, even though the local
  // file exists.
  server.route("/to-file", HttpTestServer::Reply::redirect(QByteArray("file://") + secret.toUtf8()));
  server.route("/to-ftp", HttpTestServer::Reply::redirect("ftp://127.0.0.1/x.jpg"));
  // /loop points at itself, so following it only stops at the redirect limit.
  server.route("/loop", HttpTestServer::Reply::redirect("/loop"));

  struct Case {
    QString path;
    bool ok;
    int errorCode;
    QByteArray body;
  };
  const std::vector<Case> cases = {
      {"/twice", true, 0, "the photo"},
      {"/to-file", false, net::RefusedRedirect, {}},
      {"/to-ftp", false, net::RefusedRedirect, {}},
      {"/loop", false, net::kCurlBase + 47 /* CURLE_TOO_MANY_REDIRECTS */, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // Each case runs once into memory (empty target) and once into a file, because the two ways of
    // storing the body are checked separately.
    for (const QString& target : {QString(), dir + "/out.jpg"}) {
      net::Request request;
      request.url = server.url(c.path);
      request.downloadPath = target;
      platform::Error error;
      const auto response = net::perform(request, &error);
      EXPECT_EQ(response.has_value(), c.ok) << error.text().toStdString();
      if (c.ok) {
        EXPECT_EQ(response->status, 200);
        // effectiveUrl must be the last URL of the chain, not the one asked for.
        EXPECT_EQ(response->effectiveUrl, server.url("/final"));
        EXPECT_EQ(target.isEmpty() ? response->body : readAll(target), c.body);
      } else {
        EXPECT_EQ(error.code, c.errorCode);
        // A refused or looping redirect must leave no file at the download path.
        EXPECT_FALSE(QFileInfo::exists(dir + "/out.jpg"));
      }
      // The file is removed so the next pass starts without one.
      QFile::remove(dir + "/out.jpg");
    }
  }

  // Without following, the redirect itself is the answer.
  net::Request request;
  request.url = server.url("/hop");
  // With a limit of 0, the 301 itself comes back as an ordinary answer that carries its Location
  // header.
  request.maxRedirects = 0;
  const auto response = net::perform(request);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 301);
  EXPECT_EQ(response->header("Location"), server.url("/final").toUtf8());
}

TEST(NetHttpClient, DownloadsReplaceTheFileOnlyWithACompleteSuccessfulBody) {
  HttpTestServer server;
  // The large body is compared byte for byte after the download, so pattern must rebuild exactly
  // the same bytes.
  const QByteArray big = pattern(3 * 1024 * 1024 + 17);
  HttpTestServer::Reply cut = HttpTestServer::Reply::ok(big, "image/jpeg");
  // The server stops sending after 1000 bytes. The call must fail and keep the old file.
  cut.cutAfterBytes = 1000;
  HttpTestServer::Reply slow = HttpTestServer::Reply::ok(pattern(200000), "image/jpeg");
  // 200000 bytes in 50000-byte pieces arrive as four pieces 20 ms apart, so the file is written
  // across several waits.
  slow.pieceBytes = 50000;
  slow.pieceDelayMs = 20;
  server.route("/big", HttpTestServer::Reply::ok(big, "image/jpeg"));
  server.route("/slow", slow);
  server.route("/cut", cut);
  server.route("/missing", HttpTestServer::Reply::withStatus(404, "<html>not here</html>"));
  server.route("/empty", HttpTestServer::Reply::ok({}, "image/jpeg"));

  const QString dir = testenv::makeTempDir();
  struct Case {
    QString path;
    bool answered;       // a Response comes back
    bool inFile;         // and its body lies in the file
    QByteArray fileAfter;  // the file's content afterwards ("old" when untouched)
  };
  const std::vector<Case> cases = {
      {"/big", true, true, big},
      {"/slow", true, true, pattern(200000)},
      {"/empty", true, true, QByteArray()},
      {"/missing", true, false, "old"},
      {"/cut", false, false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const QString target = dir + "/photo.jpg";
    // Resetting the target to "old" each time shows whether this case replaced it.
    ASSERT_TRUE(writeAll(target, "old"));
    net::Request request;
    request.url = server.url(c.path);
    request.downloadPath = target;
    platform::Error error;
    const auto response = net::perform(request, &error);
    ASSERT_EQ(response.has_value(), c.answered) << error.text().toStdString();
    if (response) {
      EXPECT_EQ(response->bodyInFile, c.inFile);
      if (c.inFile) {
        EXPECT_TRUE(response->body.isEmpty());
      } else {
        EXPECT_EQ(response->body, "<html>not here</html>");
      }
    }
    EXPECT_EQ(readAll(target), c.fileAfter);
    // No partial file is left beside it.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"photo.jpg"});
  }

  net::Request unwritable;
  unwritable.url = server.url("/big");
  // The parent folder does not exist, so the file cannot be created. This must be reported as
  // FileFailed, not as an answer.
  unwritable.downloadPath = dir + "/no-such-folder/photo.jpg";
  platform::Error error;
  EXPECT_FALSE(net::perform(unwritable, &error).has_value());
  EXPECT_EQ(error.code, net::FileFailed);
}

TEST(NetHttpClient, MemoryAnswersAreBounded) {
  HttpTestServer server;
  server.route("/big", HttpTestServer::Reply::ok(pattern(100000)));
  net::Request request;
  request.url = server.url("/big");
  // The 100000-byte body exceeds the 4096-byte memory limit, so the call must fail with TooLarge
  // instead of returning part of the body.
  request.maxMemoryBytes = 4096;
  platform::Error error;
  EXPECT_FALSE(net::perform(request, &error).has_value());
  EXPECT_EQ(error.code, net::TooLarge);
}

TEST(NetHttpClient, CancelFlagAndProgressCallbackStopAStalledTransfer) {
  HttpTestServer server;
  std::atomic<bool> release{false};
  HttpTestServer::Reply held = HttpTestServer::Reply::ok(pattern(1000));
  // The server holds the answer back until release is set, which happens at the end of the test so
  // the server can finish.
  held.holdWhile = [&release] { return !release.load(); };
  server.route("/held", held);

  // The flag is set from another thread once the server has the request.
  std::atomic<bool> cancel{false};
  // The thread waits until the server has recorded the request, so the flag is set during the
  // transfer and not before the client connects.
  std::thread canceller([&] {
    while (server.requestsFor("/held").isEmpty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel = true;
  });
  net::Request request;
  request.url = server.url("/held");
  // The flag is read through this pointer while the transfer runs, so cancel must outlive the
  // call.
  request.cancel = &cancel;
  platform::Error error;
  EXPECT_FALSE(net::perform(request, &error).has_value());
  EXPECT_EQ(error.code, net::Cancelled);
  canceller.join();

  // A progress callback that answers false cancels too; it saw the body's size.
  HttpTestServer::Reply slow = HttpTestServer::Reply::ok(pattern(400000));
  slow.pieceBytes = 100000;
  slow.pieceDelayMs = 50;
  server.route("/slow", slow);
  qint64 lastExpected = 0;
  net::Request progressive;
  progressive.url = server.url("/slow");
  progressive.downloadPath = testenv::makeTempDir() + "/x.bin";
  // Returning false once 100000 bytes have arrived cancels the transfer after the first
  // 100000-byte piece. The expected argument carries the announced 400000.
  progressive.progress = [&](qint64 received, qint64 expected) {
    lastExpected = expected;
    return received < 100000;
  };
  EXPECT_FALSE(net::perform(progressive, &error).has_value());
  EXPECT_EQ(error.code, net::Cancelled);
  EXPECT_EQ(lastExpected, 400000);
  // The cancelled download must leave no file behind.
  EXPECT_FALSE(QFileInfo::exists(progressive.downloadPath));
  // Lets the held /held answer finish on the server side before the server is destroyed.
  release = true;
}

// As the application quits: every call running on any thread ends at once,
// however long its answer would take, and a call begun afterwards fails
// before it connects.
TEST(NetHttpClient, AbortingAllRequestsEndsRunningCallsAndRefusesNewOnes) {
  HttpTestServer server;
  std::atomic<bool> release{false};
  HttpTestServer::Reply held = HttpTestServer::Reply::ok("late");
  held.holdWhile = [&release] { return !release.load(); };
  server.route("/held", held);

  // Two callers wait for answers the server holds back. Their idle time-out
  // is the default minute: a call that ended by it would say TimedOut.
  constexpr int kCallers = 2;
  // Each caller writes its own slot from its own thread, hence the atomics.
  std::atomic<int> codes[kCallers] = {};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i)
    callers.emplace_back([&, i] {
      platform::Error error;
      net::Request request;
      request.url = server.url("/held");
      codes[i] = net::perform(request, &error) ? 0 : error.code;
    });
  while (server.requestsFor("/held").size() < kCallers) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  net::abortAllRequests();
  for (std::thread& caller : callers) caller.join();
  // Cancelled, not TimedOut, proves that the abort ended the calls long before their minute ran
  // out.
  for (int i = 0; i < kCallers; ++i) EXPECT_EQ(codes[i].load(), net::Cancelled) << "caller " << i;

  release = true;
  // The request count is taken before the new call. A call refused before connecting must not add
  // to it.
  const qsizetype asked = server.requests().size();
  platform::Error error;
  EXPECT_FALSE(net::get(server.url("/held"), {}, &error).has_value());
  EXPECT_EQ(error.code, net::Cancelled);
  EXPECT_EQ(server.requests().size(), asked) << "a call after the abort reached the server";

  // Clears the state left by abortAllRequests, so the next call and any later test in this process
  // can fetch again.
  net::allowRequestsAgainForTesting();
  EXPECT_TRUE(net::get(server.url("/held")).has_value());
}

TEST(NetHttpClient, TransportFailuresAreErrorsNotAnswers) {
  HttpTestServer server;
  std::atomic<bool> release{false};
  HttpTestServer::Reply stalled = HttpTestServer::Reply::ok("late");
  stalled.holdWhile = [&release] { return !release.load(); };
  server.route("/stalled", stalled);
  HttpTestServer::Reply hangUp;
  // The server closes the connection without sending any answer.
  hangUp.hangUp = true;
  server.route("/hang-up", hangUp);

  // A port nobody listens on: take one, then close it.
  quint16 closedPort = 0;
  {
    // Port 0 lets the system pick a free port. The probe is destroyed at the end of the block,
    // which closes the port so connections to it are refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }

  struct Case {
    QString url;
    int code;
  };
  const std::vector<Case> cases = {
      {server.url("/stalled"), net::TimedOut},
      {server.url("/hang-up"), net::kCurlBase + 52 /* CURLE_GOT_NOTHING */},
      {QString("http://127.0.0.1:%1/x").arg(closedPort), net::kCurlBase + 7 /* CURLE_COULDNT_CONNECT */},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    net::Request request;
    request.url = c.url;
    // A one-second idle limit makes the stalled case end as TimedOut quickly.
    request.idleTimeoutSeconds = 1;
    platform::Error error;
    EXPECT_FALSE(net::perform(request, &error).has_value());
    EXPECT_EQ(error.domain, net::kErrorDomain);
    EXPECT_EQ(error.code, c.code) << error.text().toStdString();
    EXPECT_FALSE(error.text().isEmpty());
  }
  release = true;
}

TEST(NetHttpClient, ManyThreadsDownloadAtOnce) {
  HttpTestServer server;
  server.setHandler([](const HttpTestServer::Request& request) {
    // Echoing the path in the body lets each thread check that it got its own answer and not
    // another thread's.
    return HttpTestServer::Reply::ok(request.path + " " + pattern(50000), "image/jpeg");
  });
  const QString dir = testenv::makeTempDir();
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  // good[t] is written only by thread t and read after the joins, so plain ints suffice.
  std::vector<int> good(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const QString path = QString("/t%1/p%2.jpg").arg(t).arg(i);
        net::Request request;
        request.url = server.url(path);
        // Each download has its own target file, so no two threads write the same path.
        request.downloadPath = dir + QString("/t%1-%2.jpg").arg(t).arg(i);
        const auto response = net::perform(request);
        if (response && response->isSuccess() && readAll(request.downloadPath) == path.toUtf8() + " " + pattern(50000))
          ++good[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], 5) << "thread " << t;
}

TEST(NetHttpClient, TlsPeersAreVerified) {
  // A server with a certificate nobody vouches for.
  const QString dir = testenv::makeTempDir();
  QByteArray err;
  ASSERT_EQ(testenv::run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem",
                                     "-out", dir + "/cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1",
                                     "-addext", "subjectAltName=IP:127.0.0.1"},
                         nullptr, &err),
            0)
      << err.toStdString();
  // Given a certificate and key, the server listens over TLS, which the https check below
  // confirms.
  HttpTestServer server(dir + "/cert.pem", dir + "/key.pem");
  ASSERT_TRUE(server.isListening());
  server.route("/photo.jpg", HttpTestServer::Reply::ok("secret picture", "image/jpeg"));
  ASSERT_TRUE(server.url("/photo.jpg").startsWith("https://"));

  net::Request request;
  request.url = server.url("/photo.jpg");
  request.downloadPath = dir + "/photo.jpg";
  platform::Error error;
  EXPECT_FALSE(net::perform(request, &error).has_value());
  // The certificate's name matches the address, so the failure can only come from the untrusted
  // issuer.
  EXPECT_EQ(error.code, net::kCurlBase + 60 /* CURLE_PEER_FAILED_VERIFICATION */) << error.text().toStdString();
  EXPECT_FALSE(QFileInfo::exists(request.downloadPath));
  EXPECT_TRUE(server.requestsFor("/photo.jpg").isEmpty());  // nothing was asked over the untrusted link
}

namespace {

// A body read from memory in small pieces; `failAfter` >= 0 makes it end
// (answer 0) or fail (answer -1) once that many bytes were read.
class PieceSource : public net::BodySource {
 public:
  // announced is what size() reports, and it may differ from what read actually delivers.
  PieceSource(QByteArray data, qint64 announced, qint64 failAfter = -1, bool failHard = false)
      : data_(std::move(data)), announced_(announced), failAfter_(failAfter), failHard_(failHard) {}
  qint64 size() const override { return announced_; }
  // Hands out at most 1000 bytes per call. With failAfter set, after that many bytes it returns 0
  // (end) or -1 (failure). For example, failAfter 70000 on 300000 bytes gives 70 reads of 1000
  // bytes, then 0.
  qint64 read(char* buffer, qint64 maxBytes) override {
    qint64 limit = data_.size();
    if (failAfter_ >= 0) {
      limit = std::min<qint64>(limit, failAfter_);
      if (offset_ >= limit) return failHard_ ? -1 : 0;
    }
    const qint64 count = std::min<qint64>({maxBytes, limit - offset_, qint64(1000)});
    // Without failAfter, reading past the data returns 0 to signal the end.
    if (count <= 0) return 0;
    memcpy(buffer, data_.constData() + offset_, size_t(count));
    offset_ += count;
    return count;
  }

 private:
  QByteArray data_;
  qint64 announced_;
  qint64 failAfter_;
  bool failHard_;
  // offset_ is how many bytes have been handed out so far.
  qint64 offset_ = 0;
};

}  // namespace

TEST(NetHttpClient, StreamedBodiesArriveWholeOrTheCallFails) {
  struct Case {
    const char* name;
    qint64 failAfter;
    bool failHard;
    bool succeeds;
  };
  // Every case announces all 300000 bytes, so an early end leaves the body shorter than the
  // announced size.
  const std::vector<Case> cases = {
      {"whole body", -1, false, true},
      {"source ends early", 70000, false, false},
      {"source fails", 5000, true, false},
      {"source ends before the first byte", 0, false, false},
  };
  const QByteArray data = pattern(300000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case means requestsFor sees only this case's request.
    HttpTestServer server;
    server.route("/up", HttpTestServer::Reply::ok("stored", "text/plain"));
    PieceSource source(data, data.size(), c.failAfter, c.failHard);
    net::Request request;
    request.url = server.url("/up");
    request.method = "POST";
    request.bodySource = &source;
    request.headers.append(net::Header{"Content-Type", "application/octet-stream"});
    qint64 lastSent = 0, lastExpected = 0;
    // The sent count must never go backwards between calls.
    request.uploadProgress = [&](qint64 sent, qint64 expected) {
      EXPECT_GE(sent, lastSent);
      lastSent = sent;
      lastExpected = expected;
      return true;
    };
    platform::Error error;
    const auto response = net::perform(request, &error);
    if (c.succeeds) {
      ASSERT_TRUE(response.has_value()) << error.text().toStdString();
      EXPECT_EQ(response->body, "stored");
      const auto received = server.requestsFor("/up");
      ASSERT_FALSE(received.isEmpty());
      EXPECT_EQ(received.first().body, data);
      // Content-Length is expected to equal the size the source announces.
      EXPECT_EQ(received.first().header("Content-Length"), QByteArray::number(data.size()));
      EXPECT_EQ(lastSent, data.size());
      EXPECT_EQ(lastExpected, data.size());
    } else {
      EXPECT_FALSE(response.has_value());
      EXPECT_EQ(error.domain, net::kErrorDomain);
      // An early end (0) and a failure (-1) from the source both map to BodyFailed.
      EXPECT_EQ(error.code, net::BodyFailed);
      // The server never takes a short body for a whole one.
      for (const auto& r : server.requestsFor("/up")) EXPECT_NE(r.body.size(), data.size());
    }
  }
}

TEST(NetHttpClient, UploadProgressCanCancelAStreamedBody) {
  HttpTestServer server;
  server.route("/up", HttpTestServer::Reply::ok("stored", "text/plain"));
  const QByteArray data = pattern(2 * 1024 * 1024);
  PieceSource source(data, data.size());
  net::Request request;
  request.url = server.url("/up");
  request.method = "POST";
  request.bodySource = &source;
  // Returning false once 100000 bytes are sent cancels the 2 MiB upload. The server must never
  // record a whole body.
  request.uploadProgress = [&](qint64 sent, qint64) { return sent < 100000; };
  platform::Error error;
  EXPECT_FALSE(net::perform(request, &error).has_value());
  EXPECT_EQ(error.code, net::Cancelled);
  for (const auto& r : server.requestsFor("/up")) EXPECT_NE(r.body.size(), data.size());
}
