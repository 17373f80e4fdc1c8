// The writer's time-remaining estimate.
#include <gtest/gtest.h>

#include <vector>

#include "service/QVSRendererContext.h"
#include "service/QVSTimeEstimate.h"

namespace {

// Feeds the estimate one append per entry of `at` (seconds since writing
// began) with the given file sizes; returns what it said after each.
std::vector<double> run(int processors, const std::vector<double>& at, const std::vector<qint64>& bytes) {
  qint64 total = 0;
  for (qint64 b : bytes) total += b;
  QVSTimeEstimate estimate(int(at.size()), processors, total);
  std::vector<double> said;
  for (std::size_t i = 0; i < at.size(); ++i) said.push_back(estimate.timeRemaining(int(i), bytes[i], at[i]));
  return said;
}

std::vector<double> steady(int frames, double secondsEach, double start = 0) {
  std::vector<double> at;
  for (int i = 0; i < frames; ++i) at.push_back(start + (i + 1) * secondsEach);
  return at;
}

}  // namespace

TEST(TimeEstimate, CalculatingUntilTwoMoreFramesThanProcessors) {
  const std::vector<double> said = run(8, steady(50, 0.5), std::vector<qint64>(50, 100));
  for (int i = 0; i <= 8; ++i) EXPECT_EQ(said[i], QVSTimeIntervalCalculating) << i;
  // From index 9 on: half a second a frame, 40 frames to go.
  EXPECT_DOUBLE_EQ(said[9], 40 * 0.5);
  EXPECT_DOUBLE_EQ(said[30], 19 * 0.5);
  EXPECT_DOUBLE_EQ(said[49], 0.0);
  // Nothing read yet (empty files) is no measure either.
  QVSTimeEstimate empty(10, 1, 0);
  EXPECT_EQ(empty.timeRemaining(0, 0, 1.0), QVSTimeIntervalCalculating);
  EXPECT_EQ(empty.timeRemaining(1, 1, 2.0), QVSTimeIntervalCalculating);
  EXPECT_DOUBLE_EQ(empty.timeRemaining(2, 1, 3.0), 7 * 1.0);
}

// Real runs, and runs whose photos' sizes say nothing of their time: from the
// first estimate on, at every quarter of the run, the estimate is within a
// quarter of the truth (or two frames' time, near the end).
TEST(TimeEstimate, FollowsTheMeasuredRateNotTheFileSizes) {
  struct Case {
    const char* name;
    std::vector<double> at;
    std::vector<qint64> bytes;
  };
  std::vector<Case> cases;
  // A 2160p H.264 run of 45 camera photos (1 to 12 MB) on 8 processors, as
  // its progress reports came: the first frames take twice as long as the
  // rest. Bytes-based and renewed every fifth of the list, the estimate said
  // 24 s at the tenth frame with 15 s to go.
  cases.push_back(
      {"2160p H.264, 45 photos",
       {0.50,  0.95,  2.12,  2.91,  3.33,  3.73,  4.22,  4.69,  5.29,  5.60,  6.15,  6.71,  7.02,  7.52,  7.93,
        8.24,  8.70,  9.12,  9.51,  10.12, 10.63, 10.98, 11.47, 11.84, 12.22, 12.69, 13.15, 13.46, 13.89, 14.29,
        14.81, 15.17, 15.64, 16.18, 16.55, 16.99, 17.42, 17.73, 18.24, 18.58, 18.91, 19.27, 19.72, 20.03, 20.50},
       {5874, 2110, 5112, 1947, 1092, 6328, 3265, 1413, 6834, 3206, 1849, 5949, 3736, 1221, 6401,
        6069, 2185, 11706, 4202, 1209, 6065, 6102, 2214, 11841, 6061, 2181, 11910, 6101, 2191, 11901,
        6098, 5874, 2110, 5112, 1947, 1092, 6328, 3265, 1413, 6834, 3206, 1849, 5949, 3736, 1221}});
  for (qint64& kb : cases.back().bytes) kb *= 1000;
  {
    // Large photos first, then small ones, each frame the same time (the
    // encoder's share): bytes-based, the estimate was a third of the truth.
    Case c{"large files first", steady(60, 0.4), {}};
    for (int i = 0; i < 60; ++i) c.bytes.push_back(i < 20 ? 12'000'000 : 800'000);
    cases.push_back(c);
  }
  {
    // 300 photos at a steady pace after a slow first second.
    Case c{"300 photos", steady(300, 0.04, 1.0), std::vector<qint64>(300, 2'000'000)};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> said = run(8, c.at, c.bytes);
    const int n = int(c.at.size());
    for (int percent : {25, 50, 75}) {
      const int i = n * percent / 100 - 1;
      SCOPED_TRACE(percent);
      const double left = c.at[n - 1] - c.at[i];
      const double frame = (c.at[n - 1] - c.at[0]) / (n - 1);
      ASSERT_NE(said[i], QVSTimeIntervalCalculating);
      EXPECT_NEAR(said[i], left, std::max(0.25 * left, 2 * frame));
    }
    EXPECT_DOUBLE_EQ(said[n - 1], 0.0);
  }
}
