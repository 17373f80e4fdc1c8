#include "service/QVSTimeEstimate.h"

#include <algorithm>

#include "service/QVSRendererContext.h"

double QVSTimeEstimate::timeRemaining(int index, qint64 readBytes, double elapsed) {
  bytesRead_ += readBytes;
  recent_.push_back({index, elapsed});
  // A tenth of the run, at least 4 frames (one slow photo moves the
  // estimate but does not make it) and at most 50.
  const std::size_t window = std::size_t(std::clamp(photoCount_ / 10, 4, 50));
  while (recent_.size() > window + 1) recent_.pop_front();
  if (!(bytesRead_ >= 2 && index + 1 >= processorCount_ + 2)) return QVSTimeIntervalCalculating;

  const int framesLeft = std::max(0, photoCount_ - (index + 1));
  const Append& from = recent_.front();
  const int frames = index - from.index;
  const double span = elapsed - from.elapsed;
  // Seconds a frame; from the whole run when the window says nothing.
  const double perFrame = frames > 0 && span > 0 ? span / frames : std::max(elapsed, 0.0) / (index + 1);
  return framesLeft * perFrame;
}
