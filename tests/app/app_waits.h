#pragma once
// Waiting in the window tests: the names these tests use for the suite's one
// way to wait (tests/support/event_wait.h). A test waits for the event it
// needs, never for a fixed time, and gives up only after kEventWait. The
// checks are GoogleTest's own, so a condition that never comes true fails the
// test.
#include <gtest/gtest.h>

#include <utility>

#include "tests/support/event_wait.h"
#include "tests/support/qtest_checks.h"

namespace apptest {

inline constexpr int kEventWait = testenv::kEventWait;

// Runs the event loop until done() holds; false when it did not within ms.
template <typename Done>
bool waitUntil(Done&& done, int ms = kEventWait) {
  return testenv::waitUntil(std::forward<Done>(done), ms);
}

}  // namespace apptest

// Fails the test (and ends it) unless the condition comes true within kEventWait.
#define ASSERT_EVENTUALLY(...) \
  ASSERT_TRUE(apptest::waitUntil([&] { return bool(__VA_ARGS__); })) << "never came true: " #__VA_ARGS__

// Waits for actual == expected, then compares them, so a failure shows both.
#define ASSERT_EVENTUALLY_EQ(actual, expected) QTRY_COMPARE(actual, expected)
