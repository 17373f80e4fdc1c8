// The preview scrubber's thumbnails show a photo's colours as the grid, the
// preview and the movie do: a photo stored in Adobe RGB, its profile embedded,
// shows the sRGB colours it was made from, not its raw numbers. The photos
// are made here: Qt converts an sRGB picture into Adobe RGB and writes the
// profile into the file, so the expected colours come from another colour
// engine than the one the application uses.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <cmath>

#include "app/QVSScrubberImageItemView.h"
#include "tests/app/app_waits.h"
#include "tests/support/test_environment.h"

namespace {

constexpr int kColumns = 4, kRows = 3;
const QRgb kColours[kColumns * kRows] = {
    qRgb(200, 30, 40), qRgb(30, 170, 60),  qRgb(40, 60, 190),  qRgb(230, 200, 40),
    qRgb(120, 90, 70), qRgb(90, 140, 160), qRgb(20, 20, 20),   qRgb(240, 240, 235),
    qRgb(250, 120, 10), qRgb(150, 40, 160), qRgb(60, 110, 40), qRgb(128, 128, 128)};

// Patches of saturated and muted colours, in sRGB.
QImage patches(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      image.setPixel(x, y, kColours[(y * kRows / size.height()) * kColumns + x * kColumns / size.width()]);
  image.setColorSpace(QColorSpace(QColorSpace::SRgb));
  return image;
}

// The largest difference of one channel between each patch's middle in the
// thumbnail (averaged over 3 x 3 pixels) and the patch's sRGB colour.
int largestPatchDifference(const QImage& thumbnail) {
  const QImage t = thumbnail.convertToFormat(QImage::Format_RGB32);
  int most = 0;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      const int cx = (2 * column + 1) * t.width() / (2 * kColumns);
      const int cy = (2 * row + 1) * t.height() / (2 * kRows);
      int r = 0, g = 0, b = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const QRgb p = t.pixel(cx + dx, cy + dy);
          r += qRed(p), g += qGreen(p), b += qBlue(p);
        }
      const QRgb want = kColours[row * kColumns + column];
      for (int d : {std::abs(r / 9 - qRed(want)), std::abs(g / 9 - qGreen(want)), std::abs(b / 9 - qBlue(want))})
        most = std::max(most, d);
    }
  return most;
}

struct ProfiledCase {
  const char* name;
  const char* suffix;
  int limit;  // JPEG adds its own error
};
void PrintTo(const ProfiledCase& c, std::ostream* os) { *os << c.name; }

class ScrubberThumbnail : public testing::TestWithParam<ProfiledCase> {};

TEST_P(ScrubberThumbnail, ShowsTheSrgbColoursOfAnAdobeRgbPhoto) {
  const ProfiledCase& c = GetParam();
  const QColorSpace adobe(QColorSpace::AdobeRgb);
  const QImage original = patches(QSize(192, 128));
  QImage stored = original.convertedToColorSpace(adobe).convertToFormat(QImage::Format_RGB32);
  stored.setColorSpace(adobe);
  const QString path = testenv::makeTempDir(QStringLiteral("scrubber")) + QStringLiteral("/photo.") + c.suffix;
  ASSERT_TRUE(stored.save(path, nullptr, 100));
  // Shown as stored, the photo's colours would be far off.
  ASSERT_GT(largestPatchDifference(stored.scaled(60, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation)), 20);

  QVSScrubberImageItemView::emptyCaches();
  QVSScrubberImageItemView item;
  item.setPhotoURL(path);
  item.update();  // made in the background, shown when ready
  ASSERT_TRUE(apptest::waitUntil([&] { return !item.image().isNull(); }));
  const QImage shown = item.image();
  EXPECT_EQ(shown.size(), QSize(60, 40));
  EXPECT_LE(largestPatchDifference(shown), c.limit);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrubberThumbnail,
                         testing::Values(ProfiledCase{"png", "png", 4}, ProfiledCase{"jpeg", "jpg", 8}),
                         [](const testing::TestParamInfo<ProfiledCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
