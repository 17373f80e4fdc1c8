// A named pipe among the photos (a path that once was a photo, now a FIFO a
// program left there): every reader of pictures names it unreadable at once,
// as it does a missing file, and never waits for a writer. The grid's
// thumbnails, Sort by Color, capture dates, the thumbnail sheet and the
// grid's cache going away (as at Quit) each finish within a generous limit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "app/QVSPhotoGridSorting.h"
#include "app/QVSThumbnailCache.h"
#include "platform/image/image_source.h"
#include "platform/thumbnails/embedded_thumbnail.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

namespace S = QVSPhotoGridSorting;

namespace {

constexpr auto kLimit = std::chrono::seconds(60);

// Watches a step on this thread: when it has not ended within the limit the
// process ends at once, failing (a reader waiting on the pipe cannot be
// undone, and would keep the test from ever ending).
class TimeLimit {
 public:
  explicit TimeLimit(const char* what) {
    std::future<void> ended = ended_.get_future();
    watcher_ = std::thread([what, ended = std::move(ended)] {
      if (ended.wait_for(kLimit) == std::future_status::ready) return;
      std::fprintf(stderr, "%s did not end within %lld s: a reader waits on the pipe\n", what,
                   static_cast<long long>(kLimit.count()));
      std::fflush(stderr);
      std::_Exit(1);
    });
  }
  ~TimeLimit() {
    ended_.set_value();
    watcher_.join();
  }

 private:
  std::promise<void> ended_;
  std::thread watcher_;
};

struct PipeAmongPhotos {
  QString dir = testenv::makeTempDir();
  QString pipe = dir + QStringLiteral("/IMG_0001.jpg");
  QString good = dir + QStringLiteral("/IMG_0002.jpg");
  PipeAmongPhotos() {
    EXPECT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    EXPECT_TRUE(testenv::writeJpeg(good, red, 0, {}, 95));
  }
};

}  // namespace

TEST(PictureFromPipe, ReadersNameItUnreadableAtOnce) {
  PipeAmongPhotos files;
  const TimeLimit limit("the picture readers");
  {
    platform::Error error;
    EXPECT_EQ(platform::ImageSource::open(files.pipe, &error), nullptr);
    EXPECT_EQ(error.code, ENOENT) << error.message.toStdString();
    EXPECT_TRUE(platform::decodeImage(files.pipe, 64).isNull());
    EXPECT_FALSE(platform::orientedImageSize(files.pipe).isValid());
    EXPECT_FALSE(platform::imageCaptureDate(files.pipe).isValid());
    EXPECT_TRUE(platform::embeddedThumbnail(files.pipe).isNull());
    (void)S::dateOfExifOrCreationDate(files.pipe);  // the file's own times may serve; it must end
  }
}

TEST(PictureFromPipe, SortByColorColoursEveryPhotoAndEnds) {
  PipeAmongPhotos files;
  QList<QVSPhotoPtr> photos;
  for (const QString& path : {files.pipe, files.good}) {
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setSize(QSizeF(64, 48));
    photos << photo;
  }
  std::atomic<bool> cancelled{false};
  int computed = -1;
  {
    const TimeLimit limit("Sort by Color");
    computed = S::computeMissingColors(photos, cancelled, nullptr);
  }
  EXPECT_EQ(computed, 2) << "the pipe is coloured as an unreadable photo, the good one by its picture";
  ASSERT_TRUE(photos[0]->averageImageColor().has_value());
  EXPECT_EQ(*photos[0]->averageImageColor(), (platform::RGBColor{0, 0, 0, 1}));
  ASSERT_TRUE(photos[1]->averageImageColor().has_value());
  EXPECT_GT(photos[1]->averageImageColor()->red, 0.8);
}

// The grid asks for the pipe's thumbnail; it is answered as failed, and the
// cache then goes as it does at Quit (its pool joined) without waiting.
TEST(PictureFromPipe, GridThumbnailFailsAndTheCacheGoesAwayAsAtQuit) {
  PipeAmongPhotos files;
  const TimeLimit limit("the grid's thumbnail of the pipe, and the cache at Quit");
  auto cache = std::make_unique<QVSThumbnailCache>();
  bool failed = false;
  QObject::connect(cache.get(), &QVSThumbnailCache::thumbnailReady,
                   [&](const QString&, const QString&, bool f) { failed = f; });
  const QVSThumbnailCache::Key key{files.pipe, 1, 128};
  EXPECT_TRUE(cache->thumbnail(key, files.pipe).isNull());
  EXPECT_TRUE(cache->waitForIdle(int(std::chrono::milliseconds(kLimit).count() / 2)))
      << "the thumbnail of the pipe is never answered";
  EXPECT_TRUE(failed);
  cache.reset();  // joins the cache's pool, as Quit does
}
