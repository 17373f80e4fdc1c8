#pragma once
// The main run loop's small services: the system beep, calls after a delay,
// and calls handed to the main thread (or to any object's thread).
//
// Every call is bound to a context object: when the context is destroyed
// before the call runs, the call is dropped. The context's thread runs the
// call, so it must have an event loop (the main thread always has one).
#include <QObject>
#include <functional>

namespace platform {

// The refusal beep. The application installs its sound (QApplication::beep);
// without one, a beep only counts. Safe from any thread.
void beep();
void setBeepHandler(std::function<void()> handler);
// How many times beep() was called in this process (tests).
int beepCountForTesting();
void resetBeepCountForTesting();

// The application object, whose thread is the main thread.
QObject* mainThreadContext();

// Runs fn on context's thread after the current event has been handled (a
// queued call), also when called from that thread. Null context: the main
// thread. Safe from any thread.
void runOnMainThread(std::function<void()> fn, QObject* context = nullptr);

// Runs fn on the main thread and waits for it; runs it at once when already
// on the main thread. Never call it while the main thread waits for you.
void runOnMainThreadAndWait(std::function<void()> fn);

// Runs fn on context's thread after `seconds` (0 or less: as soon as the
// event loop turns). Null context: the main thread. Safe from any thread.
void runAfterDelay(double seconds, std::function<void()> fn, QObject* context = nullptr);

}  // namespace platform
