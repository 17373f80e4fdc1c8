/*
 * Derives hue, saturation and brightness from the RGB components; brightness is the largest
 * component.
 */
#include "platform/color/rgb_color.h"

#include <algorithm>

namespace platform {

double RGBColor::brightness() const { return std::max({red, green, blue}); }

double RGBColor::saturation() const {
  const double mx = brightness();
  const double mn = std::min({red, green, blue});
  return mx <= 0 ? 0 : (mx - mn) / mx;
}

double RGBColor::hue() const {
  const double mx = brightness();
  const double mn = std::min({red, green, blue});
  const double delta = mx - mn;
  if (delta <= 0) return 0;
  double h;
  // Red 1, green 0, blue 0.5: delta 1, h = -0.5 + 6 = 5.5, and the hue is 5.5 / 6, about 0.917.
  if (mx == red)
    h = (green - blue) / delta + (green < blue ? 6 : 0);
  else if (mx == green)
    h = (blue - red) / delta + 2;
  else
    h = (red - green) / delta + 4;
  return h / 6;
}

}  // namespace platform
