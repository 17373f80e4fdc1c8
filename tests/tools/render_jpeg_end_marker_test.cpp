// JPEGs that lack only their 2-byte end marker (EOI) among the photos of a
// vimmerly-render run, in every coding: baseline, progressive, arithmetic
// and arithmetic progressive. Each holds its whole picture (libjpeg decodes
// it to the intact file's pixels), so each goes into the movie; copies
// whose data really ends early (at 40 % of their bytes, after 2000 bytes)
// are refused and named on stderr as the import names them, as are arithmetic-coded copies
// cut inside their last row of blocks (20 to 800 bytes short) and a picture
// of one row of blocks cut in its data: libjpeg would make up their last
// blocks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <utility>

#include "tests/support/drawn_photos.h"
#include "tests/support/jpeg_codings.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"
#include "tests/tools/render_naming.h"

namespace {

bool writeWithoutEndMarker(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray jpeg = in.readAll();
  if (!jpeg.endsWith("\xff\xd9")) return false;
  return testenv::writeCutCopy(from, to, jpeg.size() - 2);
}


TEST(RenderJpegEndMarker, WholePhotosWithoutTheirEndMarkerAreInTheMovie) {
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  const QString save = testenv::makeTempDir(QStringLiteral("save"));
  const struct {
    const char* name;
    testenv::JpegCoding coding;
  } codings[] = {
      {"baseline", {}},
      {"progressive", {.progressive = true}},
      {"arithmetic", {.arithmetic = true}},
      {"arithmetic-progressive", {.arithmetic = true, .progressive = true}},
  };
  QStringList photos, whole, cut;
  const QString intact = QDir(media).filePath(QStringLiteral("intact.jpg"));
  ASSERT_TRUE(testenv::writeCodedJpeg(intact, testenv::drawnPhoto({640, 480}, {}, 1), {}));
  photos << intact;
  whole << intact;
  int seed = 2;
  for (const auto& c : codings) {
    const QString coded = QDir(media).filePath(QStringLiteral("%1-intact.jpg").arg(c.name));
    ASSERT_TRUE(testenv::writeCodedJpeg(coded, testenv::drawnPhoto({640, 480}, {}, seed++), c.coding)) << c.name;
    const QString noEnd = QDir(media).filePath(QStringLiteral("%1-without-end-marker.jpg").arg(c.name));
    ASSERT_TRUE(writeWithoutEndMarker(coded, noEnd)) << c.name;
    photos << noEnd;
    whole << noEnd;
    if (c.coding.progressive || c.coding.arithmetic) {
      const qint64 size = QFileInfo(coded).size();
      ASSERT_GT(size, 20000) << c.name;
      const QString cut40 = QDir(media).filePath(QStringLiteral("%1-cut-at-40.jpg").arg(c.name));
      ASSERT_TRUE(testenv::writeCutCopy(coded, cut40, size * 2 / 5));
      photos << cut40;
      cut << cut40;
    }
  }
  const QString cut2000 = QDir(media).filePath(QStringLiteral("arithmetic-cut-at-2000.jpg"));
  ASSERT_TRUE(testenv::writeCutCopy(QDir(media).filePath("arithmetic-intact.jpg"), cut2000, 2000));
  photos << cut2000;
  cut << cut2000;

  const QString movie = rendertest::renderNamingTheCut(photos, whole, cut, save);
  ASSERT_FALSE(movie.isEmpty());
  // One frame a photo shown.
  const QList<QImage> frames = testenv::decodedFrames(movie);
  ASSERT_EQ(frames.size(), whole.size());
  // The drawn photos' lower half is hills and grain, never the flat grey
  // libjpeg fills a missing part with.
  for (const QImage& frame : frames) {
    const QImage bottom = frame.copy(0, frame.height() * 3 / 4, frame.width(), frame.height() / 4)
                              .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QColor c = bottom.pixelColor(0, 0);
    EXPECT_FALSE(std::abs(c.red() - 128) < 6 && std::abs(c.green() - 128) < 6 && std::abs(c.blue() - 128) < 6)
        << c.name().toStdString();
  }
}

// Arithmetic-coded photos (one scan and progressive) cut 20, 100, 300 and
// 800 bytes short, inside the last row of blocks of their last scan, and a
// picture one row of blocks high cut in half and 20 bytes short: each is
// named and the run refused; the movie of the others holds the whole photos
// without their end marker among them.
TEST(RenderJpegEndMarker, ArithmeticPhotosCutInTheirLastRowAreLeftOutAndNamed) {
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  const QString save = testenv::makeTempDir(QStringLiteral("save"));
  QStringList photos, whole, cut;
  int seed = 20;
  const auto written = [&](const QString& name, QSize size, testenv::JpegCoding coding) {
    const QString path = QDir(media).filePath(name);
    return testenv::writeCodedJpeg(path, testenv::drawnPhoto(size, {}, seed++), coding) ? path : QString();
  };
  for (const auto& [name, coding] : {std::pair("arithmetic", testenv::JpegCoding{.arithmetic = true}),
                                     std::pair("arithmetic-progressive",
                                               testenv::JpegCoding{.arithmetic = true, .progressive = true})}) {
    const QString coded = written(QStringLiteral("%1-intact.jpg").arg(name), {640, 480}, coding);
    ASSERT_FALSE(coded.isEmpty()) << name;
    const QString noEnd = QDir(media).filePath(QStringLiteral("%1-without-end-marker.jpg").arg(name));
    ASSERT_TRUE(writeWithoutEndMarker(coded, noEnd)) << name;
    photos << noEnd;
    whole << noEnd;
    const qint64 size = QFileInfo(coded).size();
    for (const int shortBy : {20, 100, 300, 800}) {
      const QString path = QDir(media).filePath(QStringLiteral("%1-%2-bytes-short.jpg").arg(name).arg(shortBy));
      ASSERT_TRUE(testenv::writeCutCopy(coded, path, size - shortBy)) << name;
      photos << path;
      cut << path;
    }
  }
  const QString oneRow = written(QStringLiteral("one-row-arithmetic.jpg"), {640, 16}, {.arithmetic = true});
  ASSERT_FALSE(oneRow.isEmpty());
  const qint64 oneRowSize = QFileInfo(oneRow).size();
  ASSERT_GT(oneRowSize, 1000);
  for (const qint64 length : {oneRowSize / 2, oneRowSize - 20}) {
    const QString path = QDir(media).filePath(QStringLiteral("one-row-arithmetic-cut-to-%1.jpg").arg(length));
    ASSERT_TRUE(testenv::writeCutCopy(oneRow, path, length));
    photos << path;
    cut << path;
  }

  const QString movie = rendertest::renderNamingTheCut(photos, whole, cut, save);
  ASSERT_FALSE(movie.isEmpty());
  // One frame for each photo kept.
  EXPECT_EQ(testenv::decodedFrames(movie).size(), whole.size());
}

}  // namespace
