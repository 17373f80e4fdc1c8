// Closing the grid's thumbnail cache while its decodes wait for decode
// memory held by others: the cache goes at once, not when the memory is
// given back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/QVSThumbnailCache.h"
#include "platform/image/image_source.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

TEST(ThumbnailCacheStop, ClosingEndsTheDecodesWaitingForMemory) {
  const QString dir = testenv::makeTempDir();
  platform::MemoryBudget& budget = platform::imageDecodeMemory();
  ASSERT_TRUE(testenv::waitUntil([&] { return budget.waiting() == 0; }));
  auto cache = std::make_unique<QVSThumbnailCache>();
  auto holder = std::make_unique<platform::MemoryReservation>(budget, budget.total() - budget.held());
  ASSERT_TRUE(holder->ok());
  for (int i = 0; i < 3; ++i) {
    const QString path = dir + QStringLiteral("/%1.jpg").arg(i);
    ASSERT_TRUE(testenv::writeJpeg(path, testenv::cornerMarkedImage(120, 90)));
    EXPECT_TRUE(cache->thumbnail(QVSThumbnailCache::Key{path, 1, 64}, path).isNull());
  }
  ASSERT_TRUE(testenv::waitUntil([&] { return budget.waiting() > 0; }, 30000)) << "a decode waits for memory";

  // Gives the memory back after a generous limit, so a close that waits for
  // it still ends.
  std::promise<void> closed;
  std::future<void> closedFuture = closed.get_future();
  std::atomic<bool> hadToGiveBack{false};
  std::thread watchdog([&] {
    if (closedFuture.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      hadToGiveBack = true;
      holder.reset();
    }
  });
  cache.reset();
  closed.set_value();
  watchdog.join();
  EXPECT_FALSE(hadToGiveBack.load()) << "the close waited for the memory to be given back";
  EXPECT_EQ(budget.waiting(), 0);
  holder.reset();
}
