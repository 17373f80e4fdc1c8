// JPEGs cut short among the photos of a vimmerly-render run: one broken off
// at 40 % of its bytes (a copy cut mid-transfer) and one of which only the
// first 2000 bytes came (its header and hardly any picture). Both are named
// on stderr in the import's words and the run is refused, as for a damaged
// PNG; the movie of the others holds one frame each, none of them grey.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>

#include "tests/support/drawn_photos.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"
#include "tests/tools/render_naming.h"

namespace {

TEST(RenderCutJpegs, AreNamedAndLeftOut) {
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  const QString save = testenv::makeTempDir(QStringLiteral("save"));
  QStringList photos;
  for (int i = 0; i < 3; ++i) {
    const QString path = QDir(media).filePath(QStringLiteral("good%1.jpg").arg(i));
    ASSERT_TRUE(testenv::writeJpegOfKind(path, testenv::drawnPhoto({640, 480}, {}, i + 1), testenv::JpegKind::Chroma420));
    photos << path;
  }
  const QString whole = photos[1];
  const qint64 size = QFileInfo(whole).size();
  ASSERT_GT(size, 20000);
  const QString cut40 = QDir(media).filePath(QStringLiteral("cut-at-40.jpg"));
  const QString cut2000 = QDir(media).filePath(QStringLiteral("cut-at-2000.jpg"));
  ASSERT_TRUE(testenv::writeCutCopy(whole, cut40, size * 2 / 5));
  ASSERT_TRUE(testenv::writeCutCopy(whole, cut2000, 2000));
  // Qt's own reader shows both, the missing part grey: nothing says they are cut.
  ASSERT_FALSE(QImage(cut40).isNull());
  ASSERT_FALSE(QImage(cut2000).isNull());
  photos.insert(1, cut40);
  photos.insert(3, cut2000);

  const QString movie =
      rendertest::renderNamingTheCut(photos, {photos[0], photos[2], photos[4]}, {cut40, cut2000}, save);
  ASSERT_FALSE(movie.isEmpty());
  const QList<QImage> frames = testenv::decodedFrames(movie);
  ASSERT_EQ(frames.size(), 3);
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

}  // namespace
