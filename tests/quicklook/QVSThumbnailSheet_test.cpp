// The contact sheet the thumbnailer draws at thumbnail size must be the
// project's own preview (same tiles, same cut of each photo), and may use a
// camera's embedded preview only where it shows the photo.
#include "quicklook/QVSThumbnailSheet.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <QBuffer>
#include <QPainter>
#include <sys/stat.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSQuickLookImageGenerator.h"
#include "tests/model/project_fixtures.h"
#include "platform/log/log.h"
#include "tests/support/picture_verdict_files.h"
#include "tests/support/test_environment.h"

namespace {

// Red at the centre turning blue towards the edges, by the distance from the
// centre relative to the shorter side: how much of a photo a tile shows is
// visible in the colours at the tile's edges.
QImage radial(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  const double half = std::min(size.width(), size.height()) / 2.0;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const double d = std::max(std::abs(x + 0.5 - size.width() / 2.0), std::abs(y + 0.5 - size.height() / 2.0)) / half;
      const int t = int(std::clamp(d, 0.0, 1.5) / 1.5 * 255);
      image.setPixel(x, y, qRgb(255 - t, 40, t));
    }
  return image;
}

QString savePackage(const QString& root, const QList<QPair<QString, QImage>>& files) {
  QVSCurrentDocument document;
  for (const auto& [name, picture] : files) {
    const QString path = root + "/Pictures/" + name;
    QDir().mkpath(root + "/Pictures");
    EXPECT_TRUE(picture.save(path, nullptr, 95)) << name.toStdString();
    document.photos().append(fixtures::makePhoto(path, picture.size()));
  }
  const QString package = root + "/Sheet.vimmerly";
  platform::Error error;
  EXPECT_TRUE(document.saveAtURL(package, &error)) << error.text().toStdString();
  return package;
}

// Gives a JPEG file an EXIF preview (and orientation).
void embedPreview(const QString& path, const QImage& preview, int orientation = 1) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(preview.save(&buffer, "JPEG", 95));
  try {
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
    image->setExifData(exif);
    image->writeMetadata();
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
}

double meanDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
             std::abs(qAlpha(p) - qAlpha(q));
    }
  return sum / (4.0 * x.width() * x.height());
}

TEST(ThumbnailSheet, MatchesTheProjectsOwnPreviewAtEverySize) {
  // Landscape, portrait, square, panorama, a photo smaller than its cut.
  const QString package = savePackage(testenv::makeTempDir(), {{"a.png", radial({400, 300})},
                                                                {"b.png", radial({300, 400})},
                                                                {"c.png", radial({300, 300})},
                                                                {"d.png", radial({1200, 400})},
                                                                {"e.png", radial({100, 80})},
                                                                {"f.jpg", radial({640, 480})}});
  // The project's stored preview, as the document saved it (a JPEG: black
  // where no photo is), which file managers show for the same project.
  const QImage preview(package + "/QuickLook/quicklook.jpeg");
  ASSERT_EQ(preview.size(), QSize(750, 600));
  for (const int size : {750, 256, 128}) {
    SCOPED_TRACE(size);
    platform::Error error;
    const QImage sheet = QVSThumbnailSheet::sheetForPackage(package, size, &error);
    ASSERT_FALSE(sheet.isNull()) << error.text().toStdString();
    ASSERT_EQ(sheet.size(), QVSThumbnailSheet::sheetSize(size));
    const QImage expected = preview.scaled(sheet.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Each tile alone: a photo cut differently from the preview shows at once.
    for (int i = 0; i < 7; ++i) {
      const double scale = sheet.width() / 750.0;
      const QRect tile(int(75 * i * scale) + 2, 2, int(75 * scale) - 4, int(75 * scale) - 4);
      EXPECT_LT(meanDifference(sheet.copy(tile), expected.copy(tile)), 6.0) << "tile " << i;
    }
  }
}

TEST(ThumbnailSheet, AnEmbeddedPreviewIsUsedOnlyWhereItShowsThePhoto) {
  struct Case {
    const char* name;
    QSize stored;        // the JPEG as stored
    int orientation;
    QSize embedded;      // its EXIF preview, as stored
    bool used;
  };
  const Case cases[] = {
      {"same shape", {800, 600}, 1, {160, 120}, true},
      {"other shape (an old crop)", {800, 600}, 1, {120, 120}, false},
      {"turned upright by its orientation", {800, 600}, 6, {160, 120}, true},
      {"too small for the tile", {800, 600}, 1, {16, 12}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = testenv::makeTempDir();
    QImage photo(c.stored, QImage::Format_RGB32);
    photo.fill(Qt::red);
    // The embedded preview: blue above, green below, as stored.
    QImage preview(c.embedded, QImage::Format_RGB32);
    preview.fill(Qt::blue);
    QPainter(&preview).fillRect(0, c.embedded.height() / 2, c.embedded.width(), c.embedded.height(), Qt::green);
    const QString path = root + "/Pictures/photo.jpg";
    QDir().mkpath(root + "/Pictures");
    ASSERT_TRUE(photo.save(path, "JPEG", 95));
    embedPreview(path, preview, c.orientation);
    const QSize shown = c.orientation >= 5 ? c.stored.transposed() : c.stored;
    QVSCurrentDocument document;
    document.photos().append(fixtures::makePhoto(path, shown));
    const QString package = root + "/Embedded.vimmerly";
    ASSERT_TRUE(document.saveAtURL(package));

    const QImage sheet = QVSThumbnailSheet::sheetForPackage(package, 750);
    ASSERT_EQ(sheet.size(), QSize(750, 600));
    // Orientation 6 turns the picture a quarter clockwise: blue goes right.
    const QColor first = sheet.pixelColor(c.orientation == 6 ? 60 : 37, c.orientation == 6 ? 37 : 15);
    const QColor second = sheet.pixelColor(c.orientation == 6 ? 15 : 37, c.orientation == 6 ? 37 : 60);
    if (c.used) {
      EXPECT_GT(first.blue(), 200) << first.name().toStdString();
      EXPECT_GT(second.green(), 200) << second.name().toStdString();
    } else {
      EXPECT_GT(first.red(), 200) << first.name().toStdString();
      EXPECT_GT(second.red(), 200) << second.name().toStdString();
    }
  }
}

}  // namespace

namespace {

TEST(ThumbnailSheet, APipeAmongThePhotosLeavesItsTileEmptyInsteadOfHanging) {
  const QString root = testenv::makeTempDir();
  QImage red(200, 150, QImage::Format_RGB32), blue(200, 150, QImage::Format_RGB32);
  red.fill(Qt::red);
  blue.fill(Qt::blue);
  const QString package = savePackage(root, {{"a.png", red}, {"b.png", red}, {"c.png", blue}});
  auto loaded = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(loaded);
  const QString second = loaded->photos()[1]->photoURL();
  ASSERT_TRUE(QFile::remove(second));
  ASSERT_EQ(::mkfifo(QFile::encodeName(second).constData(), 0600), 0);

  const QImage sheet = QVSThumbnailSheet::sheetForPackage(package, 750);
  ASSERT_EQ(sheet.size(), QSize(750, 600));
  EXPECT_EQ(sheet.pixelColor(37, 37), QColor(Qt::red));
  EXPECT_EQ(sheet.pixel(75 + 37, 37), QVSThumbnailSheet::kBackground);
  EXPECT_EQ(sheet.pixelColor(150 + 37, 37), QColor(Qt::blue));
}

}  // namespace

// Pictures cut in the middle, a HEIF file named .heic and named .jpg, a JPEG
// without its end marker: the sheet draws the photos the import takes and
// none of those it refuses (not from an embedded preview either), and logs
// each of those with the import's words (picture_verdict.h).
TEST(ThumbnailSheet, CutAndMislabelledPhotosGetTheSharedVerdict) {
  const QList<testenv::VerdictFile> files = testenv::writeVerdictFiles(testenv::makeTempDir());
  ASSERT_FALSE(files.isEmpty());
  QVSThumbnailSheet::Photos photos;
  int taken = 0;
  for (const testenv::VerdictFile& file : files) {
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(file.path);
    photo->setTitle(file.name);
    photo->setSize(QSizeF(320, 240));
    photos.push_back(photo);
    if (file.reason.isEmpty()) ++taken;
  }
  const platform::LogCapture log;
  int drawn = -1;
  const QImage sheet = QVSThumbnailSheet::sheetForPhotos(photos, 512, &drawn);
  EXPECT_FALSE(sheet.isNull());
  EXPECT_EQ(drawn, taken);
  for (const testenv::VerdictFile& file : files)
    if (!file.reason.isEmpty())
      EXPECT_TRUE(log.containsText(QStringLiteral("%1: %2").arg(file.path, file.reason))) << file.name.toStdString();
}
