#pragma once
// Waiting in the window tests: the names these tests use for the suite's one
// way to wait (tests/support/event_wait.h). A test waits for the event it
// needs, never for a fixed time, and gives up only after kEventWait. The
// checks are GoogleTest's own, so a condition that never comes true fails the
// test.
#include <gtest/gtest.h>

#include <QObject>
#include <utility>

#include "platform/runloop/run_loop.h"
#include "tests/support/event_wait.h"
#include "tests/support/qtest_checks.h"

namespace apptest {

inline constexpr int kEventWait = testenv::kEventWait;

// Runs the event loop until done() holds; false when it did not within ms.
template <typename Done>
bool waitUntil(Done&& done, int ms = kEventWait) {
  return testenv::waitUntil(std::forward<Done>(done), ms);
}

// Runs the event loop until the calls the application has put off by up to
// `seconds` have run, and those they put off as long in turn, `rounds` deep:
// a call of the test's own put off as long runs after them (the run loop
// runs calls put off alike in the order they were made). For a check that
// nothing follows a step: the application's own later steps have had their
// turn, however long a busy machine makes them wait. False when the loop did
// not get there within kEventWait.
inline bool waitPastCallsPutOff(double seconds, int rounds = 3) {
  QObject context;
  for (int i = 0; i < rounds; ++i) {
    bool ran = false;
    platform::runAfterDelay(seconds, [&ran] { ran = true; }, &context);
    if (!waitUntil([&ran] { return ran; })) return false;
  }
  return true;
}

}  // namespace apptest

// Fails the test (and ends it) unless the condition comes true within kEventWait.
#define ASSERT_EVENTUALLY(...) \
  ASSERT_TRUE(apptest::waitUntil([&] { return bool(__VA_ARGS__); })) << "never came true: " #__VA_ARGS__

// Waits for actual == expected, then compares them, so a failure shows both.
#define ASSERT_EVENTUALLY_EQ(actual, expected) QTRY_COMPARE(actual, expected)
