#pragma once
// The movie writer stage: "videoWithoutSound.mov", one frame per photo, each
// shown for the seconds per photo (the entry point, videoWithPhotos(), is
// declared with the other stages in service/QVSServiceStages.h).
#include <QtGlobal>

// The time-remaining estimate of the writer's progress reports. It measures
// the run by bytes of photo files read: every byte is taken to cost the same,
// the estimate of the whole run is renewed at every fifth of the list (and
// whenever it ran out), and counts down in between.
// Used by the writing thread only.
class QVSTimeEstimate {
 public:
  QVSTimeEstimate(int photoCount, int processorCount, qint64 totalFileSize);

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
