#pragma once
// The time-remaining estimate of the movie writer's progress reports.
//
// It stays "calculating" until two more frames than there are processors
// have been appended (the workers' head start would make the first rate look
// too fast). From then on it follows the measured rate: the frames still to
// come times the time the most recent frames took each. Photo file sizes say
// little about the time a frame takes (a large JPEG decodes at a fraction of
// its size, and the encoder's share is the same for every frame), so frames,
// not bytes, are counted. The window of recent frames is short (a tenth of
// the run, 4 to 50 frames): the first frames of a run are slower (the
// encoder and the first decodes warming up), and an estimate that kept them
// would stay too long for most of a short run.
//
// Used by one thread (the writer's appends).
#include <QtGlobal>
#include <deque>

class QVSTimeEstimate {
 public:
  // The photos' total file size is taken for the callers' sake and not
  // used (see above).
  QVSTimeEstimate(int photoCount, int processorCount, qint64 /*totalFileSize*/)
      : photoCount_(photoCount), processorCount_(processorCount) {}

  // After frame `index` (its photo had `readBytes` bytes) was appended,
  // `elapsed` seconds after writing began: the seconds remaining until the
  // last frame is appended, or QVSTimeIntervalCalculating while too few
  // frames have been written.
  double timeRemaining(int index, qint64 readBytes, double elapsed);
  // The frames the run will have in all changed (photos left out, or a
  // movie made again): indexes go on counting from where they are.
  void setPhotoCount(int photoCount) { photoCount_ = photoCount; }

 private:
  struct Append {
    int index;
    double elapsed;
  };
  int photoCount_;
  int processorCount_;
  qint64 bytesRead_ = 0;
  // The appends the rate is measured over, oldest first: the window plus
  // the append it starts from.
  std::deque<Append> recent_;
};
