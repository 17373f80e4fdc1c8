#pragma once
// The real memory a piece of work takes: it runs in a child process of its
// own (the test binary started again on the same test, which runs up to this
// call and then only the work), and what counts is how far the child's peak
// resident set (VmHWM) rose above the set it had when the work began. A
// decode that allocates behind any bookkeeping of its own shows here.
#include <QtGlobal>
#include <functional>

namespace testenv {

struct ChildPeak {
  bool ran = false;   // the child ran `work` to its end and reported
  qint64 bytes = -1;  // its peak above what it started with
  int result = 0;     // what `work` answered
};

// Runs `work` in a child (within a GoogleTest test) and answers its peak; ran is false when the child
// died or took longer than `limitSeconds`. In the child itself, the calls
// before its own pass by (ran, nothing held), and its own never returns. Work done
// before the call is done again in the child: keep it deterministic.
ChildPeak peakInChild(const std::function<int()>& work, int limitSeconds = 300);

}  // namespace testenv
