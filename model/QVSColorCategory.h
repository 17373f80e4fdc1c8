#pragma once
// Colour orders for the sort by colour: by hue, saturation and brightness
// (the one the grid uses), by red, green and blue, and by CIE L*a*b*.
#include <array>
#include <optional>

#include "platform/color/rgb_color.h"

enum class QVSComparisonResult { orderedAscending = -1, orderedSame = 0, orderedDescending = 1 };

namespace QVSColorCategory {

// Hue, then saturation, then brightness, each compared as a float. A grey's
// hue is 0, so greys come before every colour of the same or higher hue and
// sort among themselves by brightness. No other colour compares as the same.
QVSComparisonResult compareHSB(const platform::RGBColor& self, const std::optional<platform::RGBColor>& other);
// Red, then green, then blue, each as a float.
QVSComparisonResult compareRGB(const platform::RGBColor& self, const std::optional<platform::RGBColor>& other);
// b*, then a*, then L*, each as a float, in the Lab space of labColorSpace().
QVSComparisonResult compareCIELAB(const platform::RGBColor& self, const std::optional<platform::RGBColor>& other);

// L* (0 to 100), a* and b* (each held to -127..127) of a device RGB colour,
// read as sRGB, for the white point (0.95047, 1.0, 1.08883).
std::array<double, 3> labComponents(const platform::RGBColor& color);

}  // namespace QVSColorCategory
