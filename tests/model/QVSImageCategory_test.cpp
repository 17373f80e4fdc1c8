// Average colour with its grey rule, fitted pictures and JPEG encoding, over
// files the tests write.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include "model/QVSImageCategory.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

// A picture whose pixels average to exactly the given 8-bit components:
// the left half holds one colour, the right half the other.
QImage twoHalves(QColor left, QColor right, int w = 200, int h = 100) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(left);
  QPainter(&image).fillRect(w / 2, 0, w - w / 2, h, right);
  return image;
}

TEST(QVSImageCategory, AverageColourTurnsNearGreysGrey) {
  const QString dir = testenv::makeTempDir();
  const struct {
    const char* name;
    QImage image;
    platform::RGBColor expected;
  } cases[] = {
      // R 0.502, G 0.522, B 0.490: every component within 0.025 of the mean.
      {"near-grey.png", twoHalves(QColor(128, 133, 125), QColor(128, 133, 125), 16, 16),
       {386 / 3.0 / 255, 386 / 3.0 / 255, 386 / 3.0 / 255}},
      // G 0.561 lies 0.043 above the mean: the colour stays.
      {"greenish.png", twoHalves(QColor(128, 143, 125), QColor(128, 143, 125), 16, 16),
       {128 / 255.0, 143 / 255.0, 125 / 255.0}},
      // A large picture is read through its 48-pixel thumbnail: red and blue halves.
      {"halves.png", twoHalves(QColor(255, 0, 0), QColor(0, 0, 255)), {0.5, 0, 0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.image.save(dir + "/" + c.name));
    const auto colour = QVSImageCategory::averageColorOfImageAtURL(dir + "/" + c.name);
    ASSERT_TRUE(colour.has_value());
    EXPECT_NEAR(colour->red, c.expected.red, 0.01);
    EXPECT_NEAR(colour->green, c.expected.green, 0.01);
    EXPECT_NEAR(colour->blue, c.expected.blue, 0.01);
    EXPECT_EQ(colour->alpha, 1.0);
  }
  // The grey rule gives exactly equal components.
  const auto grey = QVSImageCategory::averageColorOfImageAtURL(dir + "/near-grey.png");
  EXPECT_EQ(grey->red, grey->green);
  EXPECT_EQ(grey->green, grey->blue);
}

TEST(QVSImageCategory, AverageColourOfUnreadableFilesIsEmpty) {
  const QString dir = testenv::makeTempDir();
  QFile text(dir + "/text.jpg");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("no picture");
  text.close();
  EXPECT_FALSE(QVSImageCategory::averageColorOfImageAtURL(dir + "/text.jpg").has_value());
  EXPECT_FALSE(QVSImageCategory::averageColorOfImageAtURL(dir + "/missing.png").has_value());
  EXPECT_FALSE(QVSImageCategory::averageColorOfImage(QImage()).has_value());
}

TEST(QVSImageCategory, FittedSizesHonourOneSideOfTheTarget) {
  const struct {
    QSize image;
    QSizeF target;
    QSizeF expected;
  } cases[] = {
      {{400, 200}, {53, 53}, {53, 26.5}},
      {{200, 400}, {53, 53}, {26.5, 53}},
      {{300, 300}, {53, 53}, {53, 53}},
      {{400, 200}, {53, 10}, {53, 26.5}},   // a landscape picture takes the width only
      {{200, 400}, {10, 53}, {26.5, 53}},   // a portrait one the height only
      {{100, 50}, {200, 200}, {200, 100}},  // fitting may enlarge
      {{400, 200}, {0, 0}, {400, 200}},     // no target: the picture's own size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.image.width()).arg(c.image.height()).toStdString());
    const auto fitted = QVSImageCategory::initWithCGImage(testenv::cornerMarkedImage(c.image.width(), c.image.height()),
                                                          c.target);
    ASSERT_FALSE(fitted.isNull());
    EXPECT_EQ(fitted.size, c.expected);
    EXPECT_EQ(fitted.image.size(), QSize(int(std::ceil(c.expected.width())), int(std::ceil(c.expected.height()))));
    EXPECT_EQ(testenv::markedCorner(fitted.image), "top-left");  // drawn upright, not flipped
  }
  EXPECT_TRUE(QVSImageCategory::initWithCGImage(QImage(), {53, 53}).isNull());
}

TEST(QVSImageCategory, JpegRepresentationDecodesBack) {
  const QImage image = testenv::cornerMarkedImage(120, 80);
  const QByteArray best = QVSImageCategory::JPEGRepresentationWithCompression(image, 0.99);
  const QByteArray small = QVSImageCategory::JPEGRepresentationWithCompression(image, 0.1);
  ASSERT_TRUE(best.startsWith("\xff\xd8"));
  EXPECT_LT(small.size(), best.size());
  QBuffer buffer(const_cast<QByteArray*>(&best));
  QImageReader reader(&buffer, "jpeg");
  const QImage back = reader.read();
  EXPECT_EQ(back.size(), image.size());
  EXPECT_EQ(testenv::markedCorner(back), "top-left");

  const QByteArray png = QVSImageCategory::PNGRepresentation(image);
  EXPECT_EQ(QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32), image);
  EXPECT_TRUE(QVSImageCategory::BMPRepresentation(image).startsWith("BM"));
  EXPECT_TRUE(QVSImageCategory::JPEGRepresentationWithCompression(QImage(), 0.99).isEmpty());
}

}  // namespace
