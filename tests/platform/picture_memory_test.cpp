// What decoding a large picture really takes: each decode runs in a child
// process and its peak resident set (VmHWM) is what counts, not the decode
// budget's own figures. A large PNG is read in rows, a TIFF in strips or
// tiles, a BMP in rows, each drawn at the size asked for; a PNG whose colour
// profile inflates to hundreds of megabytes stops at the profile's bound.
// And the decode budget never stops for good: decodes waiting on Qt's global
// pool leave room for the work a holder of memory hands to that pool.
#include <gtest/gtest.h>

#include <QImage>
#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "platform/image/image_source.h"
#include "platform/image/srgb_conversion.h"
#include "tests/support/child_peak.h"
#include "tests/support/row_pictures.h"
#include "tests/support/test_environment.h"

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

struct LargeKind {
  const char* name;
  QSize size;
  int bits;
  enum Kind { Png, StripTiff, TiledTiff, Bmp, Jp2 } kind;
  qint64 wholeDecodeMiB;  // what a whole decode would hold at least
  int drawn = 1024;       // the longest side asked for
};

QString writeKind(const QString& dir, const LargeKind& k) {
  const QString path = dir + QStringLiteral("/%1").arg(QLatin1String(k.name));
  bool ok = false;
  switch (k.kind) {
    case LargeKind::Png: ok = testenv::writeRowsPng(path, k.size, k.bits); break;
    case LargeKind::StripTiff: ok = testenv::writeRowsTiff(path, k.size, k.bits, false); break;
    case LargeKind::TiledTiff: ok = testenv::writeRowsTiff(path, k.size, k.bits, true); break;
    case LargeKind::Bmp: ok = testenv::writeSparseBmp(path, k.size); break;
    case LargeKind::Jp2: ok = testenv::writeTiledJp2(path, k.size); break;
  }
  return ok ? path : QString();
}

bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 12 && std::abs(qGreen(a) - qGreen(b)) < 12 && std::abs(qBlue(a) - qBlue(b)) < 12;
}

}  // namespace

// Each large kind, drawn at 1024 pixels in a child (a JPEG 2000 at 2880,
// from bands of its reduced resolution): the picture is right
// (its top band red, its bottom blue or black) and the child's peak stays
// far below a whole decode of it.
TEST(PictureMemory, LargePicturesAreDrawnFromStripsWithinAFewMegabytes) {
  const QString dir = testenv::makeTempDir();
  const LargeKind kinds[] = {
      {"rows16.png", QSize(7000, 7000), 16, LargeKind::Png, 392},
      {"rows8.png", QSize(11500, 11500), 8, LargeKind::Png, 529},
      {"strips16.tif", QSize(7000, 7000), 16, LargeKind::StripTiff, 392},
      {"tiles8.tif", QSize(11000, 11000), 8, LargeKind::TiledTiff, 484},
      {"rows24.bmp", QSize(11000, 11000), 24, LargeKind::Bmp, 484},
      // (Drawn for a 2160p frame: decoded at half its size, 5000x3750.)
      {"scan.jp2", QSize(10000, 7500), 8, LargeKind::Jp2, 300, 2880},
  };
  for (const LargeKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const QString path = writeKind(dir, kind);
    ASSERT_FALSE(path.isEmpty());
    const testenv::ChildPeak peak = testenv::peakInChild([&] {
      platform::Error error;
      const QImage image = platform::decodeImage(path, kind.drawn, &error);
      if (image.isNull() || std::max(image.width(), image.height()) != kind.drawn) return 1;
      const QRgb top = image.pixel(image.width() / 2, 2);
      const QRgb bottom = image.pixel(image.width() / 2, image.height() - 3);
      if (!near(top, qRgb(220, 30, 30))) return 2;
      if (!near(bottom, kind.kind == LargeKind::Bmp ? qRgb(0, 0, 0) : qRgb(30, 30, 220))) return 3;
      return 0;
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_EQ(peak.result, 0) << "1: not decoded at its size, 2: top band wrong, 3: bottom band wrong";
    EXPECT_LT(peak.bytes, 96 * kMiB) << "peak " << peak.bytes / kMiB << " MiB; a whole decode holds "
                                     << kind.wholeDecodeMiB << " MiB or more";
  }
}

// A 256x256 PNG whose colour profile inflates to 512 MB of zeros: the
// picture is ordinary, its profile is not read past its 16 MB bound.
TEST(PictureMemory, AProfileInflatesNoFurtherThanItsBound) {
  const QString path = testenv::makeTempDir() + QStringLiteral("/bomb-profile.png");
  ASSERT_TRUE(testenv::writeRowsPng(path, QSize(256, 256), 8, {}, testenv::deflatedZeros(512 * kMiB)));
  const testenv::ChildPeak peak = testenv::peakInChild([&] {
    if (!platform::pngEmbeddedProfile(path).isEmpty()) return 1;
    const QImage image = platform::decodeImage(path, 128);
    return image.isNull() ? 2 : 0;
  });
  ASSERT_TRUE(peak.ran);
  EXPECT_EQ(peak.result, 0) << "1: a profile came back, 2: the picture was refused";
  EXPECT_LT(peak.bytes, 64 * kMiB) << "peak " << peak.bytes / kMiB << " MiB";
}

namespace {

// A plain PNG of `size` in a fresh folder; its path, empty when not saved.
QString greenPhoto(QSize size) {
  const QString path = testenv::makeTempDir() + QStringLiteral("/photo.png");
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  return picture.save(path) ? path : QString();
}

}  // namespace

// The decode budget full: decodes on every thread of Qt's global pool wait
// for it while a holder of memory on another thread scales a large picture
// smoothly (work Qt 6 hands to that same pool and waits for). Everything
// ends: the holder, then the waiters.
TEST(DecodeBudget, WaitersOnQtsPoolLeaveRoomForTheWorkOfHolders) {
  const QString path = greenPhoto(QSize(1600, 1200));
  ASSERT_FALSE(path.isEmpty());
  platform::MemoryBudget& budget = platform::imageDecodeMemory();
  const auto source = platform::ImageSource::open(path);
  ASSERT_NE(source, nullptr);
  const qint64 decode = source->decodeMemory(256);
  ASSERT_GT(decode, 0);

  auto everything = std::make_shared<std::promise<void>>();
  std::future<void> ended = everything->get_future();
  std::thread([&, everything] {
    // Most of the budget is held here; what is left goes to the holder.
    auto hog = std::make_unique<platform::MemoryReservation>(budget, budget.total() - decode);
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    std::promise<void> go;
    std::shared_future<void> waitersQueued = go.get_future().share();
    std::thread holder([&] {
      const platform::MemoryReservation share(budget, decode);
      holding.set_value();
      waitersQueued.wait();
      const QImage large(4000, 3000, QImage::Format_ARGB32_Premultiplied);
      const QImage scaled = large.scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      EXPECT_FALSE(scaled.isNull());
    });
    held.wait();
    QThreadPool* pool = QThreadPool::globalInstance();
    const int waiters = pool->maxThreadCount();
    std::atomic<int> started{0}, done{0}, decoded{0};
    for (int i = 0; i < waiters; ++i)
      pool->start([&] {
        ++started;
        if (!platform::decodeImage(path, 256).isNull()) ++decoded;
        ++done;
      });
    while (started.load() < waiters) std::this_thread::yield();
    go.set_value();
    holder.join();
    hog.reset();
    while (done.load() < waiters) std::this_thread::yield();
    EXPECT_EQ(decoded.load(), waiters);
    everything->set_value();
  }).detach();
  if (ended.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    std::fprintf(stderr, "the decodes stopped for good: waiters on Qt's pool block the holder's scaling\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
  EXPECT_EQ(budget.held(), 0);
}

// A wait for the decode budget that has a stop is given up when the stop is
// asked, while the holder still holds, nothing taken: on a plain thread, on a
// thread of Qt's global pool (which gets its place back), and a decode
// waiting for its share (ECANCELED, no picture).
TEST(DecodeBudget, AStopGivesAWaitUpWhileTheHolderHolds) {
  const QString path = greenPhoto(QSize(400, 300));
  ASSERT_FALSE(path.isEmpty());
  platform::MemoryBudget& budget = platform::imageDecodeMemory();
  ASSERT_EQ(budget.waiting(), 0);
  const qint64 before = budget.held();

  enum class Waiter { thread, qtPool, decode };
  for (const Waiter waiter : {Waiter::thread, Waiter::qtPool, Waiter::decode}) {
    SCOPED_TRACE(int(waiter));
    auto hog = std::make_unique<platform::MemoryReservation>(budget, budget.total() - budget.held());
    ASSERT_TRUE(hog->ok());
    const qint64 held = budget.held();
    std::atomic<bool> stop{false};
    auto outcome = std::make_shared<std::promise<bool>>();  // stopped as it should be
    std::future<bool> ended = outcome->get_future();
    auto wait = [&budget, &stop, &path, waiter, outcome] {
      if (waiter == Waiter::decode) {
        const auto source = platform::ImageSource::open(path);
        platform::Error error;
        const QImage image = source ? source->thumbnailWithin(64, budget.total(), &error, &stop) : QImage();
        outcome->set_value(image.isNull() && error.code == ECANCELED);
      } else {
        outcome->set_value(budget.take(4096, &stop) == platform::MemoryBudget::Taken::stopped);
      }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    std::thread plain;
    if (waiter == Waiter::qtPool)
      pool->start(wait);
    else
      plain = std::thread(wait);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (budget.waiting() == 0 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(budget.waiting(), 1);
    stop = true;
    const bool stoppedInTime = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_EQ(budget.held(), held) << "the holder still holds, nothing more taken";
    hog.reset();  // lets a waiter that did not stop end
    if (plain.joinable()) plain.join();
    pool->waitForDone();
    ASSERT_TRUE(stoppedInTime);
    EXPECT_TRUE(ended.get());
    EXPECT_EQ(budget.waiting(), 0);
    EXPECT_EQ(budget.held(), before);
    if (waiter == Waiter::qtPool) EXPECT_EQ(pool->activeThreadCount(), 0) << "the pool thread's place given back";
  }
}
