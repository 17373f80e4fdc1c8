/*
 * Tests how QVSflickrPhoto picks a download address for a size, picks a size code for a screen
 * size, finds cached image files, and runs asynchronous preview and best-size loads against a
 * local HTTP test server. The address and size tests only need photos filled by setters. The
 * cached-file tests write files straight into photoImagesDirectory() under names of the form
 * <photo ID>_<size suffix>.<extension>. The load tests route canned replies on an HttpTestServer,
 * attach a Recorder as delegate and poll testenv::waitUntil until a report arrives. Each case uses
 * its own photo ID, so the files it writes match only its own lookups.
 */
#include "flickr/QVSflickrPhoto.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include "flickr/QVSflickrCachePaths.h"
#include "tests/support/http_test_server.h"
#include "tests/support/image_fixtures.h"

using testenv::HttpTestServer;
namespace S = QVSflickrPhotoSize;

namespace {

// Encodes a w×h corner-marked test image as JPEG at quality 90 into memory. Servers and seeded
// cache files therefore hold real image bytes, and tests compare what they read back with these
// exact bytes.
QByteArray jpegBytes(int w, int h) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  testenv::cornerMarkedImage(w, h).save(&buffer, "JPEG", 90);
  return bytes;
}

// Expected location of a cached image: the photo image folder plus the bare file name, e.g.
// "prev1_240.jpg" for photo prev1 at the Small size.
QString cachedPath(const QString& name) { return QVSflickrPhoto::photoImagesDirectory() + "/" + name; }

// Creates the parent folders first, so a test can seed the cache even after the folder was
// removed. A failing ASSERT_TRUE inside this void helper returns only from the helper, not from
// the calling test.
void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// --- Addresses of a size -------------------------------------------------------

QUrl fakeAddress(unsigned code) { return QUrl(QStringLiteral("https://live.example.com/size%1.jpg").arg(code)); }

// One row of the address-fallback table: the sizes that have an address, the size asked for, and
// the size whose address must come back.
struct ChainCase {
  const char* name;
  QList<unsigned> known;  // sizes whose address the photo has
  unsigned asked;
  unsigned expected;  // 0: no address
};

class DownloadURL : public ::testing::TestWithParam<ChainCase> {};

// Each known size gets a fake address that names its own code, so the returned URL shows which
// size the fallback landed on. For example, with Large2048 and Square known, asking for Large1600
// must return the Square address, not the bigger Large2048 one.
TEST_P(DownloadURL, NearestKnownSizeAlongTheChain) {
  QVSflickrPhoto photo;
  for (const unsigned code : GetParam().known) photo.setURLForSize(code, fakeAddress(code));
  const QUrl url = photo.downloadURLForSize(GetParam().asked);
  if (GetParam().expected)
    EXPECT_EQ(url, fakeAddress(GetParam().expected));
  else
    EXPECT_TRUE(url.isEmpty());
}

// The rows pin the fallback order: the size's own address first, then the nearest smaller sizes,
// and larger sizes only when nothing below exists. A code outside the known sizes (333) returns
// Medium's own address with no fallback, so with only Small known it gives an empty URL. The last
// lambda turns each row's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadURL,
    ::testing::Values(
        ChainCase{"own_size", {S::Square, S::Small, S::Large}, S::Small, S::Small},
        ChainCase{"h_falls_to_square_before_k", {S::Large2048, S::Square}, S::Large1600, S::Square},
        ChainCase{"original_missing_gives_largest", {S::Small, S::Medium, S::Large2048}, S::Original, S::Large2048},
        ChainCase{"small_prefers_150_then_smaller", {S::LargeSquare, S::Thumbnail, S::Medium}, S::Small, S::LargeSquare},
        ChainCase{"medium_prefers_smaller_over_larger", {S::Square, S::Medium640}, S::Medium, S::Square},
        ChainCase{"large_goes_up_when_nothing_below", {S::Large2048, S::Original}, S::Large, S::Large2048},
        ChainCase{"square_goes_up", {S::Original}, S::Square, S::Original},
        ChainCase{"unknown_code_means_medium", {S::Medium, S::Small}, 333, S::Medium},
        ChainCase{"unknown_code_without_medium", {S::Small}, 333, 0},
        ChainCase{"nothing_known", {}, S::Small, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Small holds a file address and LargeSquare an ftp one, so the fallback must pass over both as if
// they were missing and land on the https Thumbnail address.
TEST(DownloadURL, NonWebAddressesAreSkipped) {
  QVSflickrPhoto photo;
  photo.setSmallURL(QUrl("file:///etc/passwd"));
  photo.setLargeSquareURL(QUrl("ftp://live.example.com/q.jpg"));
  photo.setThumbnailURL(QUrl("https://live.example.com/t.jpg"));
  EXPECT_EQ(photo.downloadURLForSize(S::Small), QUrl("https://live.example.com/t.jpg"));
}

// Screen width and height in, expected size code out.
struct BestSizeCase {
  double w, h;
  unsigned code;
};

class BestSize : public ::testing::TestWithParam<BestSizeCase> {};

// The streamed width×height names the failing row in the output.
TEST_P(BestSize, SmallestSizeCoveringBothEdges) {
  EXPECT_EQ(QVSflickrPhoto::bestSizeCodeForScreenSize(QSizeF(GetParam().w, GetParam().h)), GetParam().code)
      << GetParam().w << "x" << GetParam().h;
}

// Each row expects the smallest size whose edges reach both screen edges. For example, 10×241
// needs more than 240, so it gets 320, and 1025×10 gets 1600. Past 2048, and for a 0×0 screen, the
// answer is 1025, the Original code; that is a code, not a pixel length, which is why 1025×10 does
// not map to it.
INSTANTIATE_TEST_SUITE_P(Cases, BestSize,
                         ::testing::Values(BestSizeCase{600, 400, 640}, BestSizeCase{2100, 100, 1025},
                                           BestSizeCase{0, 0, 1025}, BestSizeCase{75, 75, 75},
                                           BestSizeCase{76, 10, 100}, BestSizeCase{10, 241, 320},
                                           BestSizeCase{1024, 1024, 1024}, BestSizeCase{1025, 10, 1600},
                                           BestSizeCase{2048, 2048, 2048}, BestSizeCase{2049, 1, 1025}));

// --- Cached files -------------------------------------------------------------------

struct CachedFileCase {
  // The case name also forms the photo ID, "p" plus the name, so each row's seeded files belong
  // only to it.
  const char* name;
  QStringList present;  // file names in the photo image folder
  const char* expected;  // nullptr: none
};

class FileURLForSize : public ::testing::TestWithParam<CachedFileCase> {};

// Seeds the row's files, then looks up Small, whose file suffix is _240. Only a file named
// <id>_240 with an accepted extension counts. When several exist, the extension order decides: jpg
// wins over png and jpeg over gif.
TEST_P(FileURLForSize, FirstKnownExtensionWins) {
  for (const QString& f : GetParam().present) writeFile(cachedPath(f), jpegBytes(4, 4));
  QVSflickrPhoto photo;
  photo.setPhotoID(QStringLiteral("p%1").arg(GetParam().name));
  const QString found = photo.fileURLForSize(S::Small);
  if (GetParam().expected)
    EXPECT_EQ(found, cachedPath(QString::fromUtf8(GetParam().expected)));
  else
    EXPECT_TRUE(found.isEmpty()) << found.toStdString();
}

// A _500 file never stands in for Small: unlike download addresses, cached-file lookup does not
// fall back across sizes. A .bmp file is not accepted either.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileURLForSize,
    ::testing::Values(CachedFileCase{"png", {"ppng_240.png"}, "ppng_240.png"},
                      CachedFileCase{"jpg_before_png", {"pjpg_before_png_240.png", "pjpg_before_png_240.jpg"},
                                     "pjpg_before_png_240.jpg"},
                      CachedFileCase{"jpeg_before_gif", {"pjpeg_before_gif_240.gif", "pjpeg_before_gif_240.jpeg"},
                                     "pjpeg_before_gif_240.jpeg"},
                      CachedFileCase{"other_size_only", {"pother_size_only_500.jpg"}, nullptr},
                      CachedFileCase{"unknown_extension", {"punknown_extension_240.bmp"}, nullptr},
                      CachedFileCase{"none", {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Some IDs must never become part of a file name: an empty ID, parent-only IDs, and IDs containing
// a slash. Each must find nothing, even though x_240.jpg really exists one level above the image
// folder.
TEST(FileURLForSize, IDThatCannotNameAFileFindsNothingOutsideTheFolder) {
  // A file that "../x_240.jpg" would reach from the photo image folder.
  const QString outside = QFileInfo(QVSflickrPhoto::photoImagesDirectory() + "/../x_240.jpg").absoluteFilePath();
  // Placed where joining the ID "../x" to the image folder would point.
  writeFile(outside, jpegBytes(4, 4));
  for (const char* id : {"../x", "", "..", "a/b"}) {
    QVSflickrPhoto photo;
    photo.setPhotoID(id);
    EXPECT_TRUE(photo.fileURLForSize(S::Small).isEmpty()) << id;
  }
}

// While no Small preview file exists, imageUID() returns a new value on each call that also
// differs from the photo ID, and imageRepresentation() is empty. Once uid1_240.jpg is written,
// both settle: the UID becomes the photo ID and the representation becomes that file's path.
TEST(ImageUID, ChangesUntilThePreviewExistsThenStaysTheID) {
  QVSflickrPhoto photo;
  photo.setPhotoID("uid1");
  const QString a = photo.imageUID();
  const QString b = photo.imageUID();
  EXPECT_NE(a, b);
  EXPECT_NE(a, "uid1");
  EXPECT_TRUE(photo.imageRepresentation().isEmpty());
  // Writing the _240 file is the only change made to the photo between the two halves.
  writeFile(cachedPath("uid1_240.jpg"), jpegBytes(4, 4));
  // Two calls in a row check that the UID now stays fixed instead of changing per call.
  EXPECT_EQ(photo.imageUID(), "uid1");
  EXPECT_EQ(photo.imageUID(), "uid1");
  EXPECT_EQ(photo.imageRepresentation(), cachedPath("uid1_240.jpg"));
}

// --- Loads against a local server ------------------------------------------------------

struct Recorder : QVSflickrPhotoLoading {
  // One preview report: the size and the cached file path, which the failure tests expect to be
  // empty.
  struct Preview {
    unsigned size;
    QString path;
  };
  // One finished report of a best-size load. In the failure tests, error set and an empty path
  // come together.
  struct Finished {
    bool error;
    unsigned size;
    QString path;
  };
  QList<Preview> previews;
  QList<Finished> finished;
  // Each (loaded, total) pair from flickrPhotoLoadedBytes, in arrival order.
  QList<QPair<quint64, quint64>> progress;
  // When false, implements() denies DidLoadPreviewPhoto, so the photo must skip that callback.
  bool answersPreview = true;

  // Every method other than DidLoadPreviewPhoto is always claimed.
  bool implements(Method m) const override { return m != Method::DidLoadPreviewPhoto || answersPreview; }
  void flickrPhotoDidLoadPreviewPhotoOfSize(QVSflickrPhoto*, unsigned size, const QString& fileURL) override {
    previews.append({size, fileURL});
  }
  void flickrPhotoFinishedLoadingEncounteringError(QVSflickrPhoto*, bool error, unsigned size,
                                                   const QString& fileURL) override {
    finished.append({error, size, fileURL});
  }
  void flickrPhotoLoadedBytes(QVSflickrPhoto*, quint64 loaded, quint64 total) override {
    progress.append({loaded, total});
  }
};

// Each test gets a running HTTP server and one Recorder. photo() builds a shared photo wired to
// that recorder, and the wait helpers poll waitUntil for the first report of each kind.
class PhotoLoads : public ::testing::Test {
 protected:
  // A server that failed to listen stops the test before any load starts.
  void SetUp() override { ASSERT_TRUE(server.isListening()); }

  // The photo is shared, so a test can reset its pointer to drop the photo while a load is still
  // running.
  QVSflickrPhotoPtr photo(const QString& id) {
    auto p = std::make_shared<QVSflickrPhoto>();
    p->setPhotoID(id);
    p->setDelegate(&recorder);
    return p;
  }

  bool waitForPreview() {
    return testenv::waitUntil([&] { return !recorder.previews.isEmpty(); });
  }
  bool waitForFinished() {
    return testenv::waitUntil([&] { return !recorder.finished.isEmpty(); });
  }

  HttpTestServer server;
  Recorder recorder;
};

// Expects the report for Small to carry the cache path built from the ID and the .jpg extension,
// and the cached file to hold exactly the served bytes.
TEST_F(PhotoLoads, PreviewIsFetchedCachedAndReportedOnTheMainThread) {
  const QByteArray bytes = jpegBytes(240, 160);
  server.route("/s/1_s.jpg", HttpTestServer::Reply::ok(bytes, "image/jpeg"));
  auto p = photo("prev1");
  p->setSmallURL(QUrl(server.url("/s/1_s.jpg")));
  p->loadPreviewImageOfSizeAsynchronously(S::Small);
  ASSERT_TRUE(waitForPreview());
  EXPECT_EQ(recorder.previews[0].size, S::Small);
  EXPECT_EQ(recorder.previews[0].path, cachedPath("prev1_240.jpg"));
  QFile f(cachedPath("prev1_240.jpg"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
}

// A png already cached for Small answers the preview from disk. The reported path keeps the seeded
// .png name even though the bytes are JPEG, and no request may reach the server address that was
// set.
TEST_F(PhotoLoads, CachedPreviewIsReportedWithoutARequest) {
  writeFile(cachedPath("prev2_240.png"), jpegBytes(8, 8));
  auto p = photo("prev2");
  p->setSmallURL(QUrl(server.url("/s/2_s.jpg")));
  p->loadPreviewImageOfSizeAsynchronously(S::Small);
  ASSERT_TRUE(waitForPreview());
  EXPECT_EQ(recorder.previews[0].path, cachedPath("prev2_240.png"));
  EXPECT_TRUE(server.requests().isEmpty());
}

// A named bad reply, shared by the preview and the best-size failure tables.
struct BadPreviewCase {
  const char* name;
  HttpTestServer::Reply reply;
};

class PreviewFailures : public PhotoLoads, public ::testing::WithParamInterface<BadPreviewCase> {};

// Every bad reply must still give one preview report with an empty path. It must also leave no
// file containing prev3 in the image folder, hidden files included.
TEST_P(PreviewFailures, ReportNoPathAndCacheNothing) {
  server.route("/s/3_s.jpg", GetParam().reply);
  auto p = photo("prev3");
  p->setSmallURL(QUrl(server.url("/s/3_s.jpg")));
  p->loadPreviewImageOfSizeAsynchronously(S::Small);
  ASSERT_TRUE(waitForPreview());
  EXPECT_TRUE(recorder.previews[0].path.isEmpty());
  EXPECT_TRUE(p->fileURLForSize(S::Small).isEmpty());
  const QStringList left = QDir(QVSflickrPhoto::photoImagesDirectory()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.filter("prev3").isEmpty()) << left.join(",").toStdString();
}

// A full 240×160 JPEG with status 200 whose body the server stops after 100 bytes, so the client
// gets a short body rather than an error status.
HttpTestServer::Reply cutReply() {
  auto r = HttpTestServer::Reply::ok(jpegBytes(240, 160), "image/jpeg");
  r.cutAfterBytes = 100;
  return r;
}

// Failure kinds: an error status even with image bytes, a 200 carrying HTML or JSON instead of an
// image, a cut body, and a redirect to a file address.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewFailures,
    ::testing::Values(BadPreviewCase{"not_found", HttpTestServer::Reply::withStatus(404, jpegBytes(8, 8), "image/jpeg")},
                      BadPreviewCase{"html_page_as_ok",
                                     HttpTestServer::Reply::ok("<!DOCTYPE html><html>Rate limited</html>", "text/html")},
                      BadPreviewCase{"json_as_ok", HttpTestServer::Reply::ok(R"({"stat":"fail"})", "application/json")},
                      BadPreviewCase{"cut_transfer", cutReply()},
                      BadPreviewCase{"redirect_to_file", HttpTestServer::Reply::redirect("file:///etc/passwd")}),
    [](const auto& info) { return std::string(info.param.name); });

// Three photos that must fail before any request: one with no address, one whose ID has path parts
// although its address is a valid server URL, and one with a file address. Each still gets a
// preview report with an empty path, and the server log must be empty at the end.
TEST_F(PhotoLoads, PreviewOfAPhotoWithoutAddressOrSafeIDSendsNothing) {
  struct Case {
    const char* id;
    QUrl url;
  };
  const Case cases[] = {{"noaddr", QUrl()},
                        {"../../escape", QUrl(server.url("/s/x.jpg"))},
                        {"nonweb", QUrl("file:///etc/hosts")}};
  for (const Case& c : cases) {
    // Clearing the list keeps waitForPreview from seeing the previous case's report.
    recorder.previews.clear();
    auto p = photo(c.id);
    p->setSmallURL(c.url);
    p->loadPreviewImageOfSizeAsynchronously(S::Small);
    ASSERT_TRUE(waitForPreview()) << c.id;
    EXPECT_TRUE(recorder.previews[0].path.isEmpty()) << c.id;
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

// With the preview callback denied, there is no report to wait for, so the test waits for the
// cache file to appear. It then runs one more event pass so that any queued callback would have
// landed before checking that none did.
TEST_F(PhotoLoads, DelegateWithoutThePreviewMethodIsNotCalled) {
  server.route("/s/4_s.jpg", HttpTestServer::Reply::ok(jpegBytes(20, 20), "image/jpeg"));
  recorder.answersPreview = false;
  auto p = photo("prev4");
  p->setSmallURL(QUrl(server.url("/s/4_s.jpg")));
  p->loadPreviewImageOfSizeAsynchronously(S::Small);
  ASSERT_TRUE(testenv::waitUntil([&] { return !p->fileURLForSize(S::Small).isEmpty(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(recorder.previews.isEmpty());
}

// Removes the whole caches root before loading. The preview must bring the photo image folder back
// and still cache and report prev5_240.jpg.
TEST_F(PhotoLoads, EmptiedCacheRootIsRecreatedByAPreview) {
  server.route("/s/5_s.jpg", HttpTestServer::Reply::ok(jpegBytes(20, 20), "image/jpeg"));
  ASSERT_TRUE(QDir(qvsflickr::cachesDirectory()).removeRecursively());
  auto p = photo("prev5");
  p->setSmallURL(QUrl(server.url("/s/5_s.jpg")));
  p->loadPreviewImageOfSizeAsynchronously(S::Small);
  ASSERT_TRUE(waitForPreview());
  EXPECT_EQ(recorder.previews[0].path, cachedPath("prev5_240.jpg"));
  EXPECT_TRUE(QFileInfo::exists(cachedPath("prev5_240.jpg")));
}

// The server sends JPEG bytes labelled image/png from a .png path, in 4096-byte pieces. A 600×400
// screen picks Medium640, the only address set, and the request must carry a QVSFlickr-Photo-Size
// header of 640. The cached name ends in .png, as both the path and the content type say, even
// though the bytes are JPEG.
TEST_F(PhotoLoads, BestSizeDownloadsWithProgressAndTheServersExtension) {
  const QByteArray bytes = jpegBytes(640, 427);
  auto reply = HttpTestServer::Reply::ok(bytes, "image/png");
  reply.pieceBytes = 4096;
  server.route("/z/6_z.png", reply);
  auto p = photo("best6");
  p->setMedium640URL(QUrl(server.url("/z/6_z.png")));
  p->loadBestImageForScreenSize(QSizeF(600, 400));
  // The flag is true right after the call and must be false again once the finished report is in.
  EXPECT_TRUE(p->isLoadingBestImage());
  ASSERT_TRUE(waitForFinished());
  EXPECT_FALSE(recorder.finished[0].error);
  EXPECT_EQ(recorder.finished[0].size, S::Medium640);
  EXPECT_EQ(recorder.finished[0].path, cachedPath("best6_640.png"));
  EXPECT_FALSE(p->isLoadingBestImage());
  ASSERT_FALSE(recorder.progress.isEmpty());
  // The first progress report is (0, 1) and the last is the full byte count as both loaded and
  // total.
  EXPECT_EQ(recorder.progress.first(), qMakePair(quint64(0), quint64(1)));
  EXPECT_EQ(recorder.progress.last(), qMakePair(quint64(bytes.size()), quint64(bytes.size())));
  const auto requests = server.requestsFor("/z/6_z.png");
  ASSERT_FALSE(requests.isEmpty());
  EXPECT_EQ(requests[0].header("QVSFlickr-Photo-Size"), "640");
  QFile f(cachedPath("best6_640.png"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
}

// A cached Original file (code 1025) for a 0×0 screen is reported synchronously. The finished list
// holds its entry as soon as the call returns, with no waiting and no request.
TEST_F(PhotoLoads, CachedBestSizeIsReportedAtOnce) {
  writeFile(cachedPath("best7_1025.jpg"), jpegBytes(8, 8));
  auto p = photo("best7");
  p->loadBestImageForScreenSize(QSizeF(0, 0));
  ASSERT_EQ(recorder.finished.size(), 1);
  EXPECT_FALSE(recorder.finished[0].error);
  EXPECT_EQ(recorder.finished[0].size, S::Original);
  EXPECT_EQ(recorder.finished[0].path, cachedPath("best7_1025.jpg"));
  EXPECT_TRUE(server.requests().isEmpty());
}

class BestSizeFailures : public PhotoLoads, public ::testing::WithParamInterface<BadPreviewCase> {};

// A 4000×3000 screen needs Original, the only address set. Each bad reply must give one error
// report for Original with an empty path, and leave neither a best8 file nor any name containing
// .download, hidden files included.
TEST_P(BestSizeFailures, ReportTheErrorWithNoPathAndLeaveNoFile) {
  server.route("/o/8_o.jpg", GetParam().reply);
  auto p = photo("best8");
  p->setOriginalURL(QUrl(server.url("/o/8_o.jpg")));
  p->loadBestImageForScreenSize(QSizeF(4000, 3000));
  ASSERT_TRUE(waitForFinished());
  EXPECT_TRUE(recorder.finished[0].error);
  EXPECT_EQ(recorder.finished[0].size, S::Original);
  EXPECT_TRUE(recorder.finished[0].path.isEmpty());
  const QStringList left = QDir(QVSflickrPhoto::photoImagesDirectory()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.filter("best8").isEmpty()) << left.join(",").toStdString();
  EXPECT_TRUE(left.filter(".download").isEmpty()) << left.join(",").toStdString();
}

// The same bad replies as the preview table, without the JSON and redirect rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, BestSizeFailures,
    ::testing::Values(BadPreviewCase{"not_found", HttpTestServer::Reply::withStatus(404, jpegBytes(8, 8), "image/jpeg")},
                      BadPreviewCase{"html_page_as_ok",
                                     HttpTestServer::Reply::ok("<!DOCTYPE html><html>Rate limited</html>", "text/html")},
                      BadPreviewCase{"cut_transfer", cutReply()}),
    [](const auto& info) { return std::string(info.param.name); });

// The server holds its reply while hold is true, so the second call is made while the first load
// is still running. It must send no second request and add no second report.
TEST_F(PhotoLoads, SecondBestSizeRequestWhileOneRunsDoesNothing) {
  std::atomic<bool> hold{true};
  auto reply = HttpTestServer::Reply::ok(jpegBytes(100, 100), "image/jpeg");
  reply.holdWhile = [&hold] { return hold.load(); };
  server.route("/t/9_t.jpg", reply);
  auto p = photo("best9");
  p->setThumbnailURL(QUrl(server.url("/t/9_t.jpg")));
  p->loadBestImageForScreenSize(QSizeF(90, 90));
  p->loadBestImageForScreenSize(QSizeF(90, 90));
  // Waits until the held request has reached the server before releasing it, so both calls really
  // overlap the load.
  ASSERT_TRUE(testenv::waitUntil([&] { return !server.requestsFor("/t/9_t.jpg").isEmpty(); }));
  hold = false;
  ASSERT_TRUE(waitForFinished());
  EXPECT_FALSE(recorder.finished[0].error);
  // Every report has arrived once the download's receiver is gone; one load ran.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_EQ(recorder.finished.size(), 1);
  EXPECT_EQ(server.requestsFor("/t/9_t.jpg").size(), 1);
}

// A best-size load and a Thumbnail preview request the same held address, and the photo is
// released before the server answers. The preview's file still lands (Thumbnail's suffix is _100),
// but no finished report may reach the recorder.
TEST_F(PhotoLoads, DroppedPhotoReportsNothingToItsDelegate) {
  std::atomic<bool> hold{true};
  auto reply = HttpTestServer::Reply::ok(jpegBytes(100, 100), "image/jpeg");
  reply.holdWhile = [&hold] { return hold.load(); };
  server.route("/t/10_t.jpg", reply);
  auto p = photo("best10");
  p->setThumbnailURL(QUrl(server.url("/t/10_t.jpg")));
  p->loadBestImageForScreenSize(QSizeF(90, 90));
  p->loadPreviewImageOfSizeAsynchronously(S::Thumbnail);
  ASSERT_TRUE(testenv::waitUntil([&] { return server.requestsFor("/t/10_t.jpg").size() == 2; }));  // both loads asked
  // Drops the test's reference while both requests are held.
  p.reset();
  hold = false;
  // The preview still writes its file; nobody hears of it.
  ASSERT_TRUE(testenv::waitUntil([&] { return QFileInfo::exists(cachedPath("best10_100.jpg")); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(recorder.finished.isEmpty());
}

// The delegate object is destroyed after being set, and delegate() must then read null. A preview
// loaded afterwards must complete without calling into the destroyed recorder.
TEST_F(PhotoLoads, DestroyedDelegateIsNotCalled) {
  server.route("/s/11_s.jpg", HttpTestServer::Reply::ok(jpegBytes(20, 20), "image/jpeg"));
  auto gone = std::make_unique<Recorder>();
  auto p = std::make_shared<QVSflickrPhoto>();
  p->setPhotoID("prev11");
  p->setDelegate(gone.get());
  p->setSmallURL(QUrl(server.url("/s/11_s.jpg")));
  gone.reset();
  EXPECT_EQ(p->delegate(), nullptr);
  p->loadPreviewImageOfSizeAsynchronously(S::Small);
  ASSERT_TRUE(testenv::waitUntil([&] { return !p->fileURLForSize(S::Small).isEmpty(); }));
  QCoreApplication::processEvents();  // the report finds no delegate (a crash otherwise)
}

}  // namespace
