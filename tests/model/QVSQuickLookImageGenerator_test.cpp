// The contact sheet of a project package, checked pixel by pixel on packages
// of solid-colour photos.
#include <gtest/gtest.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSQuickLookImageGenerator.h"
#include "platform/archive/keyed_archive.h"
#include "tests/model/project_fixtures.h"

namespace {

using Generator = QVSQuickLookImageGenerator;

QColor colourOf(int i) { return QColor::fromHsv((i * 37) % 360, 255, 90 + (i * 53) % 160); }

// A package saved by the project document with one photo per entry.
struct Photo {
  QSize size;
  QColor colour;
};
QString savePackage(const QString& root, const QList<Photo>& photos) {
  QVSCurrentDocument document;
  for (qsizetype i = 0; i < photos.size(); ++i) {
    const QString path = root + QStringLiteral("/Pictures/%1.png").arg(i);
    fixtures::writeSolidImage(path, photos[i].size, photos[i].colour);
    document.photos().append(fixtures::makePhoto(path, photos[i].size));
  }
  const QString package = root + "/Sheet.vimmerly";
  platform::Error error;
  EXPECT_TRUE(document.saveAtURL(package, &error)) << error.text().toStdString();
  return package;
}

// The tile of photo i: ten to a row, the first row at the top.
QRect tile(int i) { return QRect(75 * (i % 10), 75 * (i / 10), 75, 75); }

bool near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() == 255;
}

// Every pixel of the tile, but for a margin against smoothing at its edges,
// has the colour.
void expectTile(const QImage& sheet, int i, QColor colour, int tolerance = 2) {
  const QRect t = tile(i).adjusted(2, 2, -2, -2);
  for (int y = t.top(); y <= t.bottom(); y += 4)
    for (int x = t.left(); x <= t.right(); x += 4)
      ASSERT_TRUE(near(sheet.pixelColor(x, y), colour, tolerance))
          << "tile " << i << " at " << x << "," << y << ": " << sheet.pixelColor(x, y).name().toStdString()
          << " instead of " << colour.name().toStdString();
}

void expectEmptyTile(const QImage& sheet, int i) {
  const QRect t = tile(i);
  for (int y = t.top(); y <= t.bottom(); y += 5)
    for (int x = t.left(); x <= t.right(); x += 5)
      ASSERT_EQ(sheet.pixelColor(x, y).alpha(), 0) << "tile " << i << " at " << x << "," << y;
}

TEST(QuickLookImageGenerator, TilesSitInRowsOfTenFromTheTopLeft) {
  // Landscape, portrait, square and small photos, thirteen of them: a full
  // first row, three in the second, the rest of the sheet empty.
  QList<Photo> photos;
  const QSize sizes[] = {{200, 150}, {150, 200}, {300, 300}, {160, 160}, {800, 200}};
  for (int i = 0; i < 13; ++i) photos.append({sizes[i % 5], colourOf(i)});
  const QString package = savePackage(testenv::makeTempDir(), photos);

  const QImage sheet = Generator::imageForQuickLookOfVimmerlyProjectAtURL(package, {});
  ASSERT_EQ(sheet.size(), QSize(750, 600));
  for (int i = 0; i < 13; ++i) expectTile(sheet, i, photos[i].colour);
  for (int i = 13; i < 80; ++i) expectEmptyTile(sheet, i);

  // The stored preview is the same sheet as JPEG.
  const QImage stored(package + "/QuickLook/quicklook.jpeg");
  ASSERT_EQ(stored.size(), QSize(750, 600));
  for (int i = 0; i < 13; ++i) expectTile(stored.convertToFormat(QImage::Format_ARGB32), i, photos[i].colour, 12);
}

TEST(QuickLookImageGenerator, APanoramaIsCutFromItsCentre) {
  // 3000 by 1000: a thumbnail of 750 by 250 whose middle 150 square is the
  // centre band; the bands to either side must not show.
  const QString root = testenv::makeTempDir();
  QImage panorama(3000, 1000, QImage::Format_RGB32);
  panorama.fill(Qt::red);
  for (int y = 0; y < 1000; ++y)
    for (int x = 1100; x < 1900; ++x) panorama.setPixelColor(x, y, Qt::blue);
  const QString path = root + "/Pictures/panorama.png";
  QDir().mkpath(root + "/Pictures");
  ASSERT_TRUE(panorama.save(path));
  QVSCurrentDocument document;
  document.photos().append(fixtures::makePhoto(path, panorama.size()));
  const QString package = root + "/Wide.vimmerly";
  ASSERT_TRUE(document.saveAtURL(package));

  const QImage sheet = Generator::imageForQuickLookOfVimmerlyProjectAtURL(package, {});
  ASSERT_EQ(sheet.size(), QSize(750, 600));
  expectTile(sheet, 0, Qt::blue);
  expectEmptyTile(sheet, 1);
}

TEST(QuickLookImageGenerator, ShowsTheFirstEightyPhotos) {
  QList<Photo> photos;
  for (int i = 0; i < 100; ++i) photos.append({{150, 150}, colourOf(i)});
  const QString package = savePackage(testenv::makeTempDir(), photos);
  const QImage sheet = Generator::imageForQuickLookOfVimmerlyProjectAtURL(package, {});
  ASSERT_EQ(sheet.size(), QSize(750, 600));
  for (int i = 0; i < 80; ++i) expectTile(sheet, i, photos[i].colour);
}

TEST(QuickLookImageGenerator, APhotoWithoutThumbnailLeavesItsTileEmptyAndTheOthersInPlace) {
  const QList<Photo> photos = {{{150, 150}, Qt::red}, {{150, 150}, Qt::green}, {{150, 150}, Qt::blue}};
  const QString package = savePackage(testenv::makeTempDir(), photos);
  // The second photo's copy in the package is damaged after the save.
  QVSCurrentDocument::setCurrentDocument(nullptr);
  auto loaded = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(loaded);
  QFile damaged(loaded->photos()[1]->photoURL());
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
  damaged.write("not a picture");
  damaged.close();

  const QImage sheet = Generator::imageForQuickLookOfVimmerlyProjectAtURL(package, {});
  expectTile(sheet, 0, Qt::red);
  expectEmptyTile(sheet, 1);
  expectTile(sheet, 2, Qt::blue);
}

TEST(QuickLookImageGenerator, EmptyProjectsGiveASheetWithoutTilesAndBrokenPackagesNothing) {
  const QString root = testenv::makeTempDir();
  const QString empty = savePackage(root + "/empty", {});
  const QImage sheet = Generator::imageForQuickLookOfVimmerlyProjectAtURL(empty, {});
  ASSERT_EQ(sheet.size(), QSize(750, 600));
  for (int i = 0; i < 80; ++i) expectEmptyTile(sheet, i);
  EXPECT_EQ(QImage(empty + "/QuickLook/quicklook.jpeg").size(), QSize(750, 600));

  // No settings record, a damaged one, one without a photo list.
  const QString none = root + "/none.vimmerly";
  QDir().mkpath(none);
  const QString damaged = root + "/damaged.vimmerly";
  QDir().mkpath(damaged);
  {
    QFile f(damaged + "/Info.plist");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bplist00 but not really");
  }
  const QString noPhotos = root + "/nophotos.vimmerly";
  QDir().mkpath(noPhotos);
  {
    platform::ArchiveDictionary record;
    record.insert("saveVersion", "1.0");
    QFile f(noPhotos + "/Info.plist");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(platform::archivedData(record));
  }
  for (const QString& package : {none, damaged, noPhotos}) {
    EXPECT_TRUE(Generator::imageForQuickLookOfVimmerlyProjectAtURL(package, {}).isNull()) << package.toStdString();
    EXPECT_TRUE(Generator::quickLookImageForVimmerlyProjectAtURL(package).isNull()) << package.toStdString();
  }
}

TEST(QuickLookImageGenerator, TheStoredPreviewIsPreferredOverANewSheet) {
  const QString package = savePackage(testenv::makeTempDir(), {{{150, 150}, Qt::red}});
  const QString stored = package + "/QuickLook/quicklook.jpeg";
  EXPECT_EQ(Generator::quickLookImageURLForVimmerlyProjectAtURL(package), stored);
  QImage marker(20, 10, QImage::Format_RGB32);
  marker.fill(Qt::green);
  ASSERT_TRUE(marker.save(stored, "JPEG"));
  EXPECT_EQ(Generator::quickLookImageForVimmerlyProjectAtURL(package).size(), QSize(20, 10));

  ASSERT_TRUE(QFile::remove(stored));
  EXPECT_TRUE(Generator::quickLookImageURLForVimmerlyProjectAtURL(package).isEmpty());
  const QImage rendered = Generator::quickLookImageForVimmerlyProjectAtURL(package);
  ASSERT_EQ(rendered.size(), QSize(750, 600));
  expectTile(rendered, 0, Qt::red);
  EXPECT_FALSE(QFileInfo::exists(stored));  // rendered, not stored
}

}  // namespace
