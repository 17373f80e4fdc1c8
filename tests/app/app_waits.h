#pragma once
// Waiting in the window tests. A test waits for the event it needs (a window,
// a report, the end of a run), never for a fixed time, and gives up only after
// kEventWait: far more than anything takes on a machine busy on every core, and
// never spent by a test that passes. The checks are GoogleTest's own, so a
// condition that never comes true fails the test.
#include <gtest/gtest.h>

#include <QTest>

namespace apptest {

inline constexpr int kEventWait = 60000;

// Runs the event loop until done() holds; false when it did not within ms.
template <typename Done>
bool waitUntil(Done done, int ms = kEventWait) {
  return QTest::qWaitFor(done, ms);
}

}  // namespace apptest

// Fails the test (and ends it) unless the condition comes true within kEventWait.
#define ASSERT_EVENTUALLY(...) \
  ASSERT_TRUE(apptest::waitUntil([&] { return bool(__VA_ARGS__); })) << "never came true: " #__VA_ARGS__

// Waits for actual == expected, then compares them, so a failure shows both.
#define ASSERT_EVENTUALLY_EQ(actual, expected)                        \
  do {                                                                \
    (void)apptest::waitUntil([&] { return (actual) == (expected); }); \
    ASSERT_EQ(actual, expected);                                      \
  } while (false)
