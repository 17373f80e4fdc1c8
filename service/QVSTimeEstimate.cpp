#include "service/QVSTimeEstimate.h"

#include <algorithm>

#include "service/QVSRendererContext.h"

double QVSTimeEstimate::timeRemaining(int index, qint64 readBytes, double elapsed) {
  bytesRead_ += readBytes;
  if (!(bytesRead_ >= 2 && index + 1 >= processorCount_ + 2)) return QVSTimeIntervalCalculating;
  elapsed = std::max(elapsed, 1e-6);
  const double rate = bytesRead_ / elapsed;  // bytes per second
  const int k = std::max(1, photoCount_ / 5);
  if (index % k == 0 || storedEstimate_ < 1.0) storedEstimate_ = totalFileSize_ / rate;
  double remaining = storedEstimate_ - elapsed;
  if (remaining < 0) {
    remaining = (totalFileSize_ - bytesRead_) / rate;
    storedEstimate_ = 0.0;  // estimate anew at the next frame
  }
  return remaining;
}
