#pragma once
// Waiting for an event in a test: the one way every test waits (Qt Test's
// QTRY_ checks, apptest::waitUntil and the ASSERT_EVENTUALLY checks all come
// here). A test waits for the event it needs (a window, a report, a file, the
// end of a run), never for a fixed time, and gives up only after kEventWait:
// far more than anything takes on a machine busy on every core, and never
// spent by a test that passes.
#include <QTest>
#include <utility>

namespace testenv {

inline constexpr int kEventWait = 60000;

// Runs the event loop (and deferred deletions) until done() holds; false
// when it did not within ms.
template <typename Done>
bool waitUntil(Done&& done, int ms = kEventWait) {
  return QTest::qWaitFor(std::forward<Done>(done), ms);
}

}  // namespace testenv
