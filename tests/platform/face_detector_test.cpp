// The face search on real photos (Debian's opencv-doc samples), as they are
// and enlarged to camera sizes: the faces found are the ones recorded from
// the plain search (a grey copy of the whole picture, shrunk by OpenCV), and
// the grey copy made a few rows at a time is that one byte for byte.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <algorithm>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/faces/face_detector.h"

namespace {

const QString kSamples = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

struct Case {
  const char* file;
  QSize size;  // enlarged (nearest pixel) or squeezed to this; empty: as it is
  QList<QRectF> faces;  // found by the plain search: image pixels, origin at the bottom left
};

QImage picture(const Case& c) {
  QImage image(kSamples + QString::fromUtf8(c.file));
  if (image.isNull() || c.size.isEmpty()) return image;
  return image.scaled(c.size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QList<QRectF> sorted(QList<QRectF> rects) {
  std::sort(rects.begin(), rects.end(), [](const QRectF& a, const QRectF& b) {
    return std::tuple(a.x(), a.y(), a.width()) < std::tuple(b.x(), b.y(), b.width());
  });
  return rects;
}

// The same faces, to a hundredth of a pixel, in any order.
bool sameFaces(const QList<QRectF>& a, const QList<QRectF>& b) {
  const QList<QRectF> x = sorted(a), y = sorted(b);
  if (x.size() != y.size()) return false;
  for (qsizetype i = 0; i < x.size(); ++i)
    for (auto [p, q] : {std::pair(x[i].x(), y[i].x()), std::pair(x[i].y(), y[i].y()),
                        std::pair(x[i].width(), y[i].width()), std::pair(x[i].height(), y[i].height())})
      if (std::abs(p - q) > 0.01) return false;
  return true;
}

std::string describe(const QList<QRectF>& rects) {
  QStringList parts;
  for (const QRectF& r : rects)
    parts << QString("{%1, %2, %3, %4}")
                 .arg(r.x(), 0, 'f', 2)
                 .arg(r.y(), 0, 'f', 2)
                 .arg(r.width(), 0, 'f', 2)
                 .arg(r.height(), 0, 'f', 2);
  return parts.join(", ").toStdString();
}

const Case kCases[] = {
    {"messi5.jpg", {}, {QRectF{228.000, 212.000, 36.000, 36.000}}},
    {"messi5.jpg", {2000, 1248}, {QRectF{823.777, 769.126, 139.671, 139.671}, QRectF{883.636, 703.566, 324.950, 324.950}}},
    {"messi5.jpg", {4000, 2496}, {QRectF{1653.254, 1549.654, 262.240, 262.240}, QRectF{1761.571, 1412.833, 649.900, 649.900}}},
    {"messi5.jpg", {4000, 3000}, {QRectF{1650.000, 1868.750, 300.000, 300.000}}},
    {"messi5.jpg", {2000, 1500}, {QRectF{828.125, 934.375, 146.875, 146.875}}},
    {"messi5.jpg", {3000, 1872}, {QRectF{1239.941, 1157.965, 205.232, 205.232}, QRectF{1325.454, 1076.728, 457.495, 457.495}}},
    {"messi5.jpg", {1280, 960}, {QRectF{524.000, 594.000, 100.000, 100.000}}},
    {"messi5.jpg", {641, 481}, {QRectF{262.478, 299.670, 49.089, 49.089}}},
    {"messi5.jpg", {1500, 2000}, {}},
    {"butterfly.jpg", {4000, 3000}, {}},
    {"butterfly.jpg", {2000, 1500}, {}},
    {"butterfly.jpg", {3000, 2000}, {QRectF{2072.707, 886.307, 291.682, 291.682}}},
    {"aero3.jpg", {2000, 1500}, {}},
    {"home.jpg", {2000, 1500}, {}},
    {"building.jpg", {2000, 1500}, {}},
    {"orange.jpg", {2000, 1500}, {}},
    {"board.jpg", {2000, 1500}, {}},
    {"fruits.jpg", {4000, 3000}, {}},
    {"baboon.jpg", {2000, 1500}, {}},
    {"starry_night.jpg", {3000, 2400}, {}},
};

}  // namespace

// Each photo on a thread of its own, all at once, as the renderer's
// workers search them.
TEST(FaceDetector, FindsTheFacesOfThePlainSearch) {
  ASSERT_TRUE(platform::faceDetectorAvailable()) << "opencv-data is installed by scripts/install-deps.sh";
  std::vector<QList<QRectF>> found(std::size(kCases));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(kCases); ++i)
    threads.emplace_back([&, i] { found[i] = platform::faceRects(picture(kCases[i])); });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    ASSERT_FALSE(picture(c).isNull()) << c.file;
    EXPECT_TRUE(sameFaces(found[i], c.faces))
        << c.file << " " << c.size.width() << "x" << c.size.height() << ": found " << describe(found[i])
        << ", expected " << describe(c.faces);
  }
}

TEST(FaceDetector, GreyCopyMadeByRowsIsThePlainOne) {
  for (const Case& c : kCases) {
    const QImage image = picture(c);
    ASSERT_FALSE(image.isNull()) << c.file;
    const QImage byRows = platform::faceSearchGrey(image);
    const QImage whole = platform::faceSearchGrey(image, true);
    EXPECT_LE(byRows.width() * byRows.height(), 640 * 480 + 640) << c.file;
    EXPECT_EQ(byRows.format(), QImage::Format_Grayscale8);
    EXPECT_TRUE(byRows == whole) << c.file << " " << image.width() << "x" << image.height();
  }
}

// A large run searches one photo at a time on several of OpenCV's threads.
TEST(FaceDetector, OneSearchOnSeveralThreadsFindsTheSameFaces) {
  ASSERT_TRUE(platform::faceDetectorAvailable()) << "opencv-data is installed by scripts/install-deps.sh";
  platform::setFaceSearchThreads(4);
  for (const Case& c : kCases) {
    const QList<QRectF> found = platform::faceRects(picture(c));
    EXPECT_TRUE(sameFaces(found, c.faces))
        << c.file << " " << c.size.width() << "x" << c.size.height() << ": found " << describe(found)
        << ", expected " << describe(c.faces);
  }
  platform::setFaceSearchThreads(1);
}

// A search fed the picture's rows as they come, in chunks of several sizes:
// its grey copy is the plain one byte for byte and it finds the faces the
// search of the whole picture finds. The sizes take every way the copy is
// made: kept as it is (at most 640x480, or a scale that leaves the size),
// an integer step (2, 3 and 4: OpenCV averages those its own way), and
// steps in between.
TEST(FaceSearch, RowsAsTheyComeGiveTheWholePicturesSearch) {
  ASSERT_TRUE(platform::faceDetectorAvailable()) << "opencv-data is installed by scripts/install-deps.sh";
  const Case cases[] = {
      {"messi5.jpg", {}, {}},           {"messi5.jpg", {641, 481}, {}},   {"messi5.jpg", {1280, 960}, {}},
      {"messi5.jpg", {1920, 1440}, {}}, {"messi5.jpg", {2560, 1920}, {}}, {"messi5.jpg", {2000, 1248}, {}},
      {"messi5.jpg", {4000, 3000}, {}}, {"messi5.jpg", {1001, 667}, {}},  {"butterfly.jpg", {3000, 2000}, {}},
      {"baboon.jpg", {2001, 1503}, {}},
  };
  for (const Case& c : cases) {
    const QImage image = picture(c).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull()) << c.file;
    const QImage plainGrey = platform::faceSearchGrey(image, true);
    const std::optional<QRectF> plainFaces = platform::faceUnionRect(image);
    for (const int chunk : {1, 16, 128}) {
      platform::FaceSearch search(image.size());
      for (int y = 0; y < image.height(); y += chunk) {
        // Each chunk in a picture of its own, as a decoder hands them out.
        const int rows = std::min(chunk, image.height() - y);
        const QImage band = image.copy(0, y - 1 + (y == 0), image.width(), rows + 1 - (y == 0));
        search.addRows(band, y == 0 ? 0 : 1, rows);
      }
      const std::string what = std::string(c.file) + " " + std::to_string(image.width()) + "x" +
                               std::to_string(image.height()) + " by " + std::to_string(chunk);
      EXPECT_TRUE(search.grey() == plainGrey) << what;
      const std::optional<QRectF> found = search.faceUnionRect();
      ASSERT_EQ(found.has_value(), plainFaces.has_value()) << what;
      if (found) EXPECT_TRUE(sameFaces({*found}, {*plainFaces})) << what << ": " << describe({*found});
    }
  }
}

// Rows that are not RGB32 are converted first; rows past the picture's end
// are ignored.
TEST(FaceSearch, TakesOtherFormatsAndIgnoresRowsPastTheEnd) {
  const QImage image = picture({"messi5.jpg", {2000, 1248}, {}});
  ASSERT_FALSE(image.isNull());
  platform::FaceSearch search(image.size());
  search.addRows(image.convertToFormat(QImage::Format_RGB888), 0, image.height());
  search.addRows(image.convertToFormat(QImage::Format_RGB32), 0, 100);
  EXPECT_TRUE(search.grey() == platform::faceSearchGrey(image, true));
}
