// The face search on photos drawn here (a scene with plain frontal faces, or
// none), at camera sizes and odd ones: the faces found are the ones recorded
// from the plain search (a grey copy of the whole picture, shrunk by OpenCV),
// and the grey copy made a few rows at a time is that one byte for byte.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <algorithm>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/faces/face_detector.h"
#include "tests/support/drawn_photos.h"

namespace {

using testenv::DrawnFace;

struct Case {
  const char* file;  // the scene: "two faces", "one face", "portrait" or "no face N"
  QSize size;
  QList<QRectF> faces;  // found by the plain search: image pixels, origin at the bottom left
};

QImage picture(const Case& c) {
  const QString scene = QString::fromUtf8(c.file);
  if (scene == QLatin1String("two faces"))
    return testenv::drawnPhoto(c.size, {DrawnFace{{0.3, 0.45}, 0.19}, DrawnFace{{0.72, 0.5}, 0.11}}, 1);
  if (scene == QLatin1String("one face")) return testenv::drawnPhoto(c.size, {DrawnFace{{0.45, 0.35}, 0.15}}, 2);
  if (scene == QLatin1String("portrait")) return testenv::drawnPhoto(c.size, {DrawnFace{{0.5, 0.3}, 0.3}}, 3);
  if (scene.startsWith(QLatin1String("no face ")))
    return testenv::drawnPhoto(c.size, {}, 10 + scene.section(QLatin1Char(' '), 2).toInt());
  return {};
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
    {"two faces", {548, 342}, {QRectF{358.000, 136.000, 74.000, 74.000}, QRectF{99.000, 125.000, 126.000, 126.000}}},
    {"two faces", {2000, 1248}, {QRectF{1302.650, 492.634, 270.792, 270.792}, QRectF{364.856, 449.877, 467.472, 467.472}}},
    {"two faces", {4000, 2496}, {QRectF{2599.600, 973.866, 552.985, 552.985}, QRectF{729.712, 905.455, 934.944, 934.944}}},
    {"two faces", {4000, 3000}, {QRectF{2600.000, 1218.750, 562.500, 562.500}, QRectF{718.750, 1162.500, 975.000, 975.000}}},
    {"two faces", {2000, 1500}, {QRectF{1303.125, 615.625, 271.875, 271.875}, QRectF{365.625, 584.375, 478.125, 478.125}}},
    {"two faces", {3000, 1872}, {QRectF{1949.700, 726.124, 414.739, 414.739}, QRectF{551.560, 683.367, 684.105, 684.105}}},
    {"two faces", {1280, 960}, {QRectF{832.000, 388.000, 182.000, 182.000}, QRectF{228.000, 370.000, 314.000, 314.000}}},
    {"two faces", {641, 481}, {QRectF{414.755, 195.480, 92.168, 92.168}, QRectF{112.204, 183.459, 159.290, 159.290}}},
    {"one face", {4000, 3000}, {QRectF{1412.500, 1568.750, 756.250, 756.250}}},
    {"one face", {1001, 667}, {QRectF{355.293, 338.244, 191.652, 191.652}}},
    {"portrait", {1500, 2000}, {QRectF{468.750, 1118.750, 568.750, 568.750}}},
    {"no face 1", {4000, 3000}, {}},
    {"no face 2", {2000, 1500}, {}},
    {"no face 3", {3000, 2000}, {}},
    {"no face 4", {3000, 2400}, {}},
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
      {"two faces", {548, 342}, {}},   {"two faces", {641, 481}, {}},   {"two faces", {1280, 960}, {}},
      {"two faces", {1920, 1440}, {}}, {"two faces", {2560, 1920}, {}}, {"two faces", {2000, 1248}, {}},
      {"two faces", {4000, 3000}, {}}, {"one face", {1001, 667}, {}},   {"no face 3", {3000, 2000}, {}},
      {"no face 5", {2001, 1503}, {}},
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
  const QImage image = picture({"two faces", {2000, 1248}, {}});
  ASSERT_FALSE(image.isNull());
  platform::FaceSearch search(image.size());
  search.addRows(image.convertToFormat(QImage::Format_RGB888), 0, image.height());
  search.addRows(image.convertToFormat(QImage::Format_RGB32), 0, 100);
  EXPECT_TRUE(search.grey() == platform::faceSearchGrey(image, true));
}
