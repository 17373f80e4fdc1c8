// The frame workers' memory bound with a writer that holds frames for a
// while, as the movie writer does while the encoder takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/movie_writer.h"
#include "service/QVSFrameWorkerPool.h"
#include "tests/support/fake_renderer_context.h"
#include "tests/support/test_environment.h"

TEST(FrameWorkerPool, FramesTheWriterHoldsCountUntilReleased) {
  // Every frame costs one unit while it is made and one while it waits or is
  // held: the frames alive at once (in progress, ready or held) stay within
  // the budget, besides the one frame the writer waits for (and the frames of
  // its head start, which it waits for all at once).
  struct Case {
    const char* what;
    int held;         // frames the writer keeps before it releases the oldest
    qint64 budget;    // in units
    int headStart;
    int mostAlive;    // at most
  };
  const Case cases[] = {
      {"a writer that holds three frames", 3, 4, 2, 5},
      {"a writer that holds none", 0, 4, 2, 5},
      {"a budget smaller than the head start", 2, 2, 5, 6},
      {"a budget of a single frame", 1, 1, 1, 2},
  };
  constexpr qint64 kUnit = 1000;
  constexpr int kFrames = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::FakeRendererContext context(testenv::makeTempDir());
    std::atomic<int> alive{0};
    std::atomic<int> mostAlive{0};
    QVSFrameWorkerPool pool(context, 4);
    pool.start(
        kFrames,
        [&](int) {
          const int now = ++alive;
          int seen = mostAlive.load();
          while (now > seen && !mostAlive.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          QVSFrameRecord r;
          r.buffer = media::makeFrame();
          return r;
        },
        [&](int) { return kUnit; }, c.budget * kUnit, kUnit);
    ASSERT_TRUE(pool.waitForHeadStart(c.headStart));
    // The writer hands each frame to an encoder thread, which holds up to
    // `held` of them and releases each once it is done with it.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QVSFrameRecord> holding;
    bool done = false;
    std::thread encoder([&] {
      for (;;) {
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return done || !holding.empty(); });
          if (holding.empty()) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
          std::lock_guard lock(mutex);
          holding.pop_front();
          --alive;
        }
        changed.notify_all();
        pool.frameReleased();
      }
    });
    for (int i = 0; i < kFrames; ++i) {
      auto record = pool.takeRecord(i);
      ASSERT_TRUE(record.has_value()) << i;
      ASSERT_EQ(record->index, i);
      if (c.held == 0) {
        --alive;
        pool.frameReleased();
        continue;
      }
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return int(holding.size()) < c.held; });
      holding.push_back(std::move(*record));
      changed.notify_all();
    }
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_all();
    encoder.join();
    EXPECT_LE(mostAlive.load(), c.mostAlive);
  }
}

TEST(FrameWorkerPool, FramesAreStartedInTheOrderTheWriterTakesThem) {
  // A budget of one frame: each frame waits for the one before it to be
  // taken and released. Several workers wait for that room at once; the one
  // that gets it must be the one with the writer's next frame. (Were a later
  // frame started first, the writer would wait for the earlier one while the
  // later held the room, and the budget would be passed to unblock it.)
  testenv::FakeRendererContext context(testenv::makeTempDir());
  constexpr qint64 kUnit = 1000;
  constexpr int kFrames = 30;
  std::mutex mutex;
  std::vector<int> started;
  qint64 mostInFlight = 0;
  QVSFrameWorkerPool pool(context, 4);
  pool.start(
      kFrames,
      [&](int index) {
        {
          std::lock_guard lock(mutex);
          started.push_back(index);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVSFrameRecord r;
        r.buffer = media::makeFrame();
        return r;
      },
      [&](int) { return kUnit; }, kUnit, kUnit);
  ASSERT_TRUE(pool.waitForHeadStart(1));
  for (int i = 0; i < kFrames; ++i) {
    auto record = pool.takeRecord(i);
    ASSERT_TRUE(record.has_value()) << i;
    // The workers waiting for room must have had time to line up.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    mostInFlight = std::max(mostInFlight, pool.peakInFlightBytes());
    pool.frameReleased();
  }
  std::vector<int> inOrder(kFrames);
  for (int i = 0; i < kFrames; ++i) inOrder[size_t(i)] = i;
  std::lock_guard lock(mutex);
  EXPECT_EQ(started, inOrder);
  EXPECT_LE(mostInFlight, kUnit);
}
