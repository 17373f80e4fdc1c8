#pragma once
// A colour in device RGB with double components in 0..1. Unlike QColor it
// keeps full precision, and the hue of a grey is 0, not -1.
namespace platform {

struct RGBColor {
  double red = 0, green = 0, blue = 0, alpha = 1;

  double hue() const;         // 0..1; 0 for greys
  double saturation() const;  // 0..1
  double brightness() const;  // 0..1, the largest component

  friend bool operator==(const RGBColor&, const RGBColor&) = default;
};

}  // namespace platform
