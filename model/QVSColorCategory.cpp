/*
 * Orders colours for sorting by comparing key pairs in turn, each narrowed to float. Three orders
 * use it: hue, saturation and brightness; red, green and blue; and b*, a*, L* from
 * labComponents(), which converts sRGB to L*a*b*. Each compare answers the same order when there
 * is no other colour.
 */
#include "model/QVSColorCategory.h"

#include <algorithm>
#include <cmath>

namespace QVSColorCategory {
namespace {

QVSComparisonResult compareFloats(std::initializer_list<std::pair<double, double>> keys) {
  for (const auto& [a, b] : keys) {
    // Narrowing to float makes doubles that differ only past float precision compare as the same.
    const float x = float(a), y = float(b);
    if (x < y) return QVSComparisonResult::orderedAscending;
    if (x > y) return QVSComparisonResult::orderedDescending;
  }
  return QVSComparisonResult::orderedSame;
}

// sRGB transfer curve to linear light.
double linear(double c) {
  // A component outside 0..1 is held to the range first, so 1.2 reads as 1.
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double labF(double t) {
  constexpr double delta = 6.0 / 29.0;
  // Both branches meet at t = delta³: cbrt gives 6/29, and delta³/(3·delta²) + 4/29 = 2/29 + 4/29
  // = 6/29.
  return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
}

}  // namespace

std::array<double, 3> labComponents(const platform::RGBColor& color) {
  constexpr double whiteX = 0.95047, whiteY = 1.0, whiteZ = 1.08883;
  const double r = linear(color.red), g = linear(color.green), b = linear(color.blue);
  // sRGB primaries, D65.
  const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  const double fx = labF(x / whiteX), fy = labF(y / whiteY), fz = labF(z / whiteZ);
  const double L = 116 * fy - 16;
  const double A = std::clamp(500 * (fx - fy), -127.0, 127.0);
  const double B = std::clamp(200 * (fy - fz), -127.0, 127.0);
  // For white (1, 1, 1) every ratio is about 1, so fy is 1 and L* is 100.
  return {std::clamp(L, 0.0, 100.0), A, B};
}

QVSComparisonResult compareHSB(const platform::RGBColor& self, const std::optional<platform::RGBColor>& other) {
  if (!other) return QVSComparisonResult::orderedSame;
  return compareFloats({{self.hue(), other->hue()},
                        {self.saturation(), other->saturation()},
                        {self.brightness(), other->brightness()}});
}

QVSComparisonResult compareRGB(const platform::RGBColor& self, const std::optional<platform::RGBColor>& other) {
  if (!other) return QVSComparisonResult::orderedSame;
  return compareFloats({{self.red, other->red}, {self.green, other->green}, {self.blue, other->blue}});
}

QVSComparisonResult compareCIELAB(const platform::RGBColor& self, const std::optional<platform::RGBColor>& other) {
  if (!other) return QVSComparisonResult::orderedSame;
  const auto a = labComponents(self), b = labComponents(*other);
  // The indices pick b* (2), then a* (1), then L* (0).
  return compareFloats({{a[2], b[2]}, {a[1], b[1]}, {a[0], b[0]}});
}

}  // namespace QVSColorCategory
