#pragma once
// The real memory a piece of work takes: it runs in a child process of its
// own (forked from the test), and what counts is how far the child's peak
// resident set (VmHWM) rose above the set it started with. A decode that
// allocates behind any bookkeeping of its own shows here.
#include <QtGlobal>
#include <functional>

namespace testenv {

struct ChildPeak {
  bool ran = false;   // the child ran `work` to its end and reported
  qint64 bytes = -1;  // its peak above what it started with
  int result = 0;     // what `work` answered
};

// Runs `work` in a forked child (only this thread is there: no Qt event
// loop, no other threads) and answers its peak; ran is false when the child
// died or took longer than `limitSeconds`.
ChildPeak peakInChild(const std::function<int()>& work, int limitSeconds = 300);

}  // namespace testenv
