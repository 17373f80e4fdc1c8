// Photos that are more than plain opaque sRGB pictures, through the movie
// writer stage to the decoded movie: a photo with transparent parts shows the
// frame's black there (not rows left over from other parts of the frame or
// from the photo before), and a photo stored in a wide colour space (Adobe
// RGB) shows the colours it means, as its sRGB original does.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QPainter>
#include <QPainterPath>

#include "service/QVSServiceStages.h"
#include "tests/service/frame_test_support.h"

using namespace frametest;

namespace {

const QColor kOrange(240, 130, 30);

// A 16:9 orange photo, opaque but for a band across its middle (rows 42 % to
// 58 %) and oval corners, which are transparent.
QVSPhotoPtr transparentPhoto(const QString& path) {
  QImage image(1280, 720, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QPainterPath opaque;
  opaque.addRoundedRect(QRectF(0, 0, 1280, 720), 260, 200);
  QPainterPath band;
  band.addRect(QRectF(0, 720 * 0.42, 1280, 720 * 0.16));
  painter.fillPath(opaque.subtracted(band), kOrange);
  painter.end();
  return writePhoto(path, image);
}

struct TransparencyCase {
  const char* codec;
  qint64 quality;
  bool fill;
};
void PrintTo(const TransparencyCase& c, std::ostream* os) {
  *os << c.codec << " " << c.quality << (c.fill ? " fill" : " fit");
}

class TransparentPhoto : public testing::TestWithParam<TransparencyCase> {};

TEST_P(TransparentPhoto, ShowsTheFramesBlackWhereItIsTransparent) {
  const TransparencyCase& c = GetParam();
  const QString dir = testenv::makeTempDir(QStringLiteral("alpha"));
  // A bright photo first: what it leaves in the frame buffers must not show
  // through the transparent one.
  const QList<QVSPhotoPtr> photos{solidPhoto(dir + "/white.jpg", {1280, 720}, Qt::white),
                                  transparentPhoto(dir + "/holes.png"),
                                  transparentPhoto(dir + "/holes-again.png")};
  FakeRendererContext context(dir);
  platform::Error error;
  const QString movie = videoWithPhotos(context, photos, c.quality, c.fill, 1.0, c.codec, &error);
  ASSERT_FALSE(movie.isEmpty()) << error.text().toStdString();
  const QList<QImage> frames = decodedFrames(movie);
  ASSERT_EQ(frames.size(), 3);
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QImage& frame = frames[i];
    const int w = frame.width(), h = frame.height();
    // The photo's middle rows (the band) lie at the frame's middle in fit
    // and fill alike; its upper part a sixth of the frame's height above.
    const QRect band(w / 4, h / 2 - h / 40, w / 2, h / 20);
    const QRect upper(w / 4, h / 2 - h / 6 - h / 40, w / 2, h / 20);
    EXPECT_TRUE(near(meanColor(frame, band).rgb(), Qt::black, 12)) << meanColor(frame, band).name().toStdString();
    int lit = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
      for (int x = band.left(); x <= band.right(); ++x)
        if (qGray(frame.pixel(x, y)) > 40) ++lit;
    EXPECT_EQ(lit, 0);
    EXPECT_TRUE(near(meanColor(frame, upper).rgb(), kOrange, 12)) << meanColor(frame, upper).name().toStdString();
    // The top left corner of a filled 16:9 frame is the photo's transparent
    // corner: black as well.
    if (c.fill && w * 9 == h * 16)
      EXPECT_TRUE(near(meanColor(frame, QRect(2, 2, w / 40, h / 40)).rgb(), Qt::black, 12));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TransparentPhoto,
    testing::Values(TransparencyCase{"h264", 240, true}, TransparencyCase{"h264", 720, false},
                    TransparencyCase{"jpeg", 720, true}, TransparencyCase{"jpeg", 240, false},
                    TransparencyCase{"h264", 1080, true}),
    [](const testing::TestParamInfo<TransparencyCase>& info) {
      return std::string(info.param.codec) + "_" + std::to_string(info.param.quality) +
             (info.param.fill ? "_fill" : "_fit");
    });

// Flat patches: the codecs keep their colours within a few levels.
QImage patchPicture() {
  const QRgb colours[] = {qRgb(200, 30, 40), qRgb(30, 170, 60), qRgb(40, 60, 190),
                          qRgb(230, 200, 40), qRgb(120, 90, 70), qRgb(90, 140, 160)};
  QImage image(960, 720, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, colours[(y / 360) * 3 + x / 320]);
  return image;
}

TEST(WideColourPhoto, FrameMatchesItsSrgbOriginal) {
  const QString dir = testenv::makeTempDir(QStringLiteral("icc"));
  const QImage original = patchPicture();
  QImage srgbTagged = original;
  srgbTagged.setColorSpace(QColorSpace(QColorSpace::SRgb));
  QImage adobe = srgbTagged.convertedToColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  adobe.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  const QList<QVSPhotoPtr> photos{writePhoto(dir + "/srgb.png", original), writePhoto(dir + "/adobe.png", adobe),
                                  writePhoto(dir + "/adobe.jpg", adobe, 95)};
  for (const char* codec : {"h264", "jpeg"}) {
    SCOPED_TRACE(codec);
    FakeRendererContext context(dir);
    platform::Error error;
    const QString movie = videoWithPhotos(context, photos, 240, false, 1.0, codec, &error);
    ASSERT_FALSE(movie.isEmpty()) << error.text().toStdString();
    const QList<QImage> frames = decodedFrames(movie);
    ASSERT_EQ(frames.size(), 3);
    // 960x720 fits 320x240 exactly: each patch is a 106x120 block.
    for (int patch = 0; patch < 6; ++patch) {
      const QRect middle(int((patch % 3 + 0.5) * 320 / 3) - 15, (patch / 3) * 120 + 45, 30, 30);
      const QColor wanted(original.pixel((patch % 3) * 320 + 160, (patch / 3) * 360 + 180));
      const QColor stored(adobe.pixel((patch % 3) * 320 + 160, (patch / 3) * 360 + 180));
      const QColor fromSrgb = meanColor(frames[0], middle);
      for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "photo " << i << " patch " << patch);
        const QColor shown = meanColor(frames[i], middle);
        // As the sRGB photo's frame shows it, within what the codec adds.
        EXPECT_TRUE(near(shown.rgb(), fromSrgb, 4)) << shown.name().toStdString() << " vs "
                                                   << fromSrgb.name().toStdString();
        EXPECT_TRUE(near(shown.rgb(), wanted, 8)) << shown.name().toStdString();
        // Far from the numbers the file stores, which look dull.
        const int off = std::abs(shown.red() - stored.red()) + std::abs(shown.green() - stored.green()) +
                        std::abs(shown.blue() - stored.blue());
        if (patch != 4) EXPECT_GT(off, 15) << stored.name().toStdString();
      }
    }
  }
}

}  // namespace
