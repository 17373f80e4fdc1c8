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
#include "tests/support/colour_patches.h"
#include "tests/support/test_environment.h"

namespace {

QImage patches(QSize size) { return testenv::colourPatches(size); }

// The largest difference of one channel between each patch's middle in the
// thumbnail (averaged over 3 x 3 pixels) and the patch's sRGB colour.
int largestPatchDifference(const QImage& thumbnail) { return testenv::largestPatchDifference(thumbnail, -1, 2); }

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
