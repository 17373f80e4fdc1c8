#pragma once
// A span of a media timeline in seconds. Two values carry a meaning of their
// own for callers that pass "the whole file": the invalid range (NaN start or
// duration) and the zero range ({0, 0}).
#include <cmath>
#include <limits>

namespace media {

struct TimeRange {
  double start = 0;
  double duration = 0;

  static constexpr TimeRange invalid() {
    return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  }
  static constexpr TimeRange zero() { return {0, 0}; }

  double end() const { return start + duration; }
  // Both numbers are real (not NaN) and the duration is not negative.
  bool isValid() const { return !std::isnan(start) && !std::isnan(duration) && duration >= 0; }
  bool isIndefinite() const { return std::isinf(start) || std::isinf(duration); }
  bool isEmpty() const { return isValid() && duration == 0; }
  bool isZero() const { return start == 0 && duration == 0; }
  bool isInvalid() const { return std::isnan(start) || std::isnan(duration); }
  // The two values that stand for the whole file.
  bool meansWholeFile() const { return isInvalid() || isZero(); }
};

}  // namespace media
