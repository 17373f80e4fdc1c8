// Colour orders: hue, saturation, brightness with greys; RGB; Lab.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/QVSColorCategory.h"

namespace {

using platform::RGBColor;
using R = QVSComparisonResult;

// Checks the colour comparisons of QVSColorCategory. `compareHSB` puts greys (saturation 0) first
// by brightness, then orders by hue, saturation and brightness. `compareRGB` goes by red, then
// green, then blue. `compareCIELAB` goes by b*, then a*. Each answers `orderedSame` when the
// second colour is absent.
TEST(QVSColorCategory, HsbOrderPutsGreysFirstByBrightness) {
  const RGBColor black{0, 0, 0}, darkGrey{0.25, 0.25, 0.25}, lightGrey{0.75, 0.75, 0.75}, white{1, 1, 1};
  const RGBColor paleRed{1, 0.5, 0.5}, red{1, 0, 0}, darkRed{0.5, 0, 0}, green{0, 1, 0}, blue{0, 0, 1};
  const struct {
    RGBColor a, b;
    R expected;
  } cases[] = {
      {darkGrey, lightGrey, R::orderedAscending},   // greys: by brightness
      {white, black, R::orderedDescending},
      {lightGrey, paleRed, R::orderedAscending},    // same hue 0: saturation 0 first
      {darkRed, red, R::orderedAscending},          // same hue and saturation: brightness
      {paleRed, red, R::orderedAscending},          // same hue: saturation
      {red, green, R::orderedAscending},            // hue
      {blue, green, R::orderedDescending},
      {red, RGBColor{1, 0, 0, 0.5}, R::orderedSame},  // alpha plays no part
      // Hues that differ below float precision compare as the same.
      {RGBColor{1, 0.5, 0}, RGBColor{1, 0.5 + 1e-12, 0}, R::orderedSame},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVSColorCategory::compareHSB(c.a, c.b), c.expected);
    // Swapping the arguments must negate the result, which assumes ascending and descending are
    // opposite integers and same is 0.
    EXPECT_EQ(QVSColorCategory::compareHSB(c.b, c.a), R(-int(c.expected)));
  }
  EXPECT_EQ(QVSColorCategory::compareHSB(red, std::nullopt), R::orderedSame);

  std::vector<RGBColor> colours{blue, lightGrey, red, white, darkGrey, green, darkRed, black};
  // The predicate is true only for `orderedAscending`, which gives `stable_sort` the strict
  // ordering it needs.
  std::stable_sort(colours.begin(), colours.end(), [](const RGBColor& a, const RGBColor& b) {
    return QVSColorCategory::compareHSB(a, b) == R::orderedAscending;
  });
  // The greys come first by brightness. Dark red comes before red, both at hue 0 with saturation
  // 1. Then the hues follow: red 0, green 120, blue 240.
  const std::vector<RGBColor> expected{black, darkGrey, lightGrey, white, darkRed, red, green, blue};
  EXPECT_EQ(colours, expected);
}

TEST(QVSColorCategory, RgbOrderIsRedThenGreenThenBlue) {
  EXPECT_EQ(QVSColorCategory::compareRGB({0.2, 0.9, 0.9}, RGBColor{0.3, 0, 0}), R::orderedAscending);
  EXPECT_EQ(QVSColorCategory::compareRGB({0.3, 0.5, 0.9}, RGBColor{0.3, 0.4, 0}), R::orderedDescending);
  EXPECT_EQ(QVSColorCategory::compareRGB({0.3, 0.4, 0.1}, RGBColor{0.3, 0.4, 0.2}), R::orderedAscending);
  EXPECT_EQ(QVSColorCategory::compareRGB({0.3, 0.4, 0.2}, std::nullopt), R::orderedSame);
}

TEST(QVSColorCategory, LabComponentsAndOrder) {
  const struct {
    RGBColor colour;
    double L, a, b;
  } cases[] = {
      {{1, 1, 1}, 100, 0, 0},
      {{0, 0, 0}, 0, 0, 0},
      {{0.5, 0.5, 0.5}, 53.39, 0, 0},
      {{1, 0, 0}, 53.24, 80.09, 67.20},
      {{0, 1, 0}, 87.73, -86.18, 83.18},
      {{0, 0, 1}, 32.30, 79.19, -107.86},
  };
  for (const auto& c : cases) {
    const auto lab = QVSColorCategory::labComponents(c.colour);
    EXPECT_NEAR(lab[0], c.L, 0.05);
    EXPECT_NEAR(lab[1], c.a, 0.05);
    EXPECT_NEAR(lab[2], c.b, 0.05);
  }
  // b* decides first: blue (b* < 0) before grey before yellow; then a*.
  EXPECT_EQ(QVSColorCategory::compareCIELAB({0, 0, 1}, RGBColor{0.5, 0.5, 0.5}), R::orderedAscending);
  EXPECT_EQ(QVSColorCategory::compareCIELAB({1, 1, 0}, RGBColor{0.5, 0.5, 0.5}), R::orderedDescending);
  // Both greys have a* = b* = 0, so lightness alone decides, and the darker grey comes first.
  EXPECT_EQ(QVSColorCategory::compareCIELAB({0.2, 0.2, 0.2}, RGBColor{0.8, 0.8, 0.8}), R::orderedAscending);
  EXPECT_EQ(QVSColorCategory::compareCIELAB({0.2, 0.2, 0.2}, std::nullopt), R::orderedSame);
}

}  // namespace
