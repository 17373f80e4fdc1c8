// The writer's time-remaining estimate.
#include <gtest/gtest.h>

#include "service/QVSRendererContext.h"
#include "service/QVSTimeEstimate.h"

TEST(TimeEstimate, CalculatingUntilEnoughFramesThenRenewedEveryFifth) {
  // 50 photos of 100 bytes on 8 processors.
  QVSTimeEstimate estimate(50, 8, 5000);
  for (int i = 0; i <= 8; ++i)
    EXPECT_EQ(estimate.timeRemaining(i, 100, i + 1.0), QVSTimeIntervalCalculating) << i;
  // From index 9 on: 1000 bytes in 10 s is 100 B/s, so the whole run takes 50 s.
  EXPECT_DOUBLE_EQ(estimate.timeRemaining(9, 100, 10.0), 40.0);
  // The rate doubles, but the estimate only counts down until index 10 ...
  EXPECT_DOUBLE_EQ(estimate.timeRemaining(10, 100, 10.5), 5000 / (1100 / 10.5) - 10.5);
  // ... where it was renewed; 11 counts down from that.
  const double stored = 5000 / (1100 / 10.5);
  EXPECT_DOUBLE_EQ(estimate.timeRemaining(11, 100, 11.0), stored - 11.0);
  // Running past the stored estimate falls back to the bytes still to read.
  EXPECT_DOUBLE_EQ(estimate.timeRemaining(12, 100, 60.0), (5000 - 1300) / (1300 / 60.0));

  // With 7 photos (k = 1) on one processor every frame from index 2 renews it.
  QVSTimeEstimate small(7, 1, 700);
  EXPECT_EQ(small.timeRemaining(0, 100, 1.0), QVSTimeIntervalCalculating);
  EXPECT_EQ(small.timeRemaining(1, 100, 2.0), QVSTimeIntervalCalculating);
  EXPECT_DOUBLE_EQ(small.timeRemaining(2, 100, 2.5), 700 / (300 / 2.5) - 2.5);
  EXPECT_DOUBLE_EQ(small.timeRemaining(3, 100, 3.0), 700 / (400 / 3.0) - 3.0);
}
