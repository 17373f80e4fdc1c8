#pragma once
// The time-remaining estimate of the movie writer's progress reports. It
// measures the run by bytes of photo files read: every byte is taken to cost
// the same, the estimate of the whole run is renewed at every fifth of the
// list (and whenever it ran out), and counts down in between.
// Used by one thread (the writer's appends).
#include <QtGlobal>

class QVSTimeEstimate {
 public:
  QVSTimeEstimate(int photoCount, int processorCount, qint64 totalFileSize)
      : photoCount_(photoCount), processorCount_(processorCount), totalFileSize_(totalFileSize) {}

  // After frame `index` (its photo had `readBytes` bytes) was appended,
  // `elapsed` seconds after writing began: the seconds remaining, or
  // QVSTimeIntervalCalculating while too few frames have been written.
  double timeRemaining(int index, qint64 readBytes, double elapsed);

 private:
  int photoCount_;
  int processorCount_;
  qint64 totalFileSize_;
  qint64 bytesRead_ = 0;
  double storedEstimate_ = 0.0;
};
