#pragma once
// Small helpers for the widget tests of the UI kit.
#include <QApplication>
#include <QTest>
#include <functional>

#include "tests/support/event_wait.h"

namespace uitest {

// Turns the event loop until pred holds or timeoutMs passes.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = testenv::kEventWait) {
  return testenv::waitUntil(pred, timeoutMs);
}

// Lets posted events (deferred deletes, layout requests) run.
inline void settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace uitest
