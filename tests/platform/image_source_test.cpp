// The image source over real files the tests write: every format decodes,
// thumbnails fit and never enlarge, EXIF and HEIF orientation are applied,
// and damaged files fail cleanly.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <cerrno>
#include <functional>
#include <thread>
#include <unistd.h>

#include "platform/image/image_source.h"
#include "platform/image/jpeg_rows.h"
#include "tests/support/drawn_photos.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/large_pictures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using platform::ImageSource;

bool ffmpegConvert(const QString& from, const QString& to, const QStringList& options = {}) {
  QStringList args{"-i", from};
  args << options << to;
  return testenv::ffmpeg(args);
}

struct FormatCase {
  const char* name;   // file name written
  QSize size;
  const char* expectedFormat;
};

// Writes the corner-marked picture as the named file, by Qt where Qt can
// write the format, else by ffmpeg or libheif.
bool writePicture(const QString& dir, const FormatCase& c) {
  const QString path = dir + "/" + c.name;
  const QImage image = testenv::cornerMarkedImage(c.size.width(), c.size.height());
  const QString suffix = QFileInfo(path).suffix();
  if (suffix == "heic") return testenv::writeHeic(path, image);
  if (suffix == "dng") return testenv::writeDng(path, image);
  if (suffix == "gif" || suffix == "jp2" || suffix == "j2k") {
    const QString png = dir + "/source-" + suffix + ".png";
    return image.save(png) && ffmpegConvert(png, path);
  }
  if (suffix == "jpg") return testenv::writeJpeg(path, image);
  return image.save(path);
}

TEST(ImageSource, EveryFormatDecodesAndFits) {
  const QString dir = testenv::makeTempDir();
  const QList<FormatCase> cases = {
      {"a.jpg", {64, 48}, "jpeg"}, {"a.png", {64, 48}, "png"},   {"a.tiff", {64, 48}, "tiff"},
      {"a.gif", {64, 48}, "gif"},  {"a.bmp", {64, 48}, "bmp"},   {"a.ico", {64, 64}, "ico"},
      {"a.icns", {64, 64}, "icns"}, {"a.webp", {64, 48}, "webp"}, {"a.jp2", {64, 48}, "jp2"},
      {"a.j2k", {64, 48}, "jp2"},  {"a.heic", {64, 48}, "heif"},  {"a.dng", {64, 48}, "raw"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writePicture(dir, c));
    platform::Error error;
    const auto source = ImageSource::open(dir + "/" + c.name, &error);
    ASSERT_TRUE(source) << error.text().toStdString();
    EXPECT_EQ(source->properties().format, c.expectedFormat);
    // Some headers (ICNS) do not tell the size; the picture then tells it.
    if (qstrcmp(c.expectedFormat, "icns") != 0 || source->properties().pixelSize.isValid())
      EXPECT_EQ(source->properties().orientedPixelSize(), c.size);
    EXPECT_EQ(platform::orientedImageSize(dir + "/" + c.name), c.size);

    const QImage full = source->image(&error);
    ASSERT_FALSE(full.isNull()) << error.text().toStdString();
    EXPECT_EQ(full.size(), c.size);
    EXPECT_EQ(testenv::markedCorner(full), "top-left");

    const QImage thumb = source->thumbnail(32);
    EXPECT_EQ(thumb.size(), c.size.scaled(32, 32, Qt::KeepAspectRatio));
    EXPECT_EQ(testenv::markedCorner(thumb), "top-left");
    EXPECT_EQ(source->thumbnail(1000).size(), c.size);  // never enlarged
  }
}

struct OrientationCase {
  int orientation;
  QSize size;
  const char* corner;  // where the stored top-left corner is shown
};

const QList<OrientationCase> kOrientations = {
    {1, {40, 30}, "top-left"},    {2, {40, 30}, "top-right"}, {3, {40, 30}, "bottom-right"},
    {4, {40, 30}, "bottom-left"}, {5, {30, 40}, "top-left"},  {6, {30, 40}, "top-right"},
    {7, {30, 40}, "bottom-right"}, {8, {30, 40}, "bottom-left"},
};

// Qt's TIFF writer stores an orientation tag from a transformation.
bool writeTiff(const QString& path, const QImage& image, int orientation) {
  static const QImageIOHandler::Transformations forOrientation[9] = {
      QImageIOHandler::TransformationNone,         QImageIOHandler::TransformationNone,
      QImageIOHandler::TransformationMirror,       QImageIOHandler::TransformationRotate180,
      QImageIOHandler::TransformationFlip,         QImageIOHandler::TransformationFlipAndRotate90,
      QImageIOHandler::TransformationRotate90,     QImageIOHandler::TransformationMirrorAndRotate90,
      QImageIOHandler::TransformationRotate270};
  QImageWriter writer(path, "tiff");
  writer.setTransformation(forOrientation[orientation]);
  return writer.write(image);
}

// JPEG (EXIF), TIFF (its own tag) and camera raw (libraw turns the picture
// itself): every stored orientation shows the picture the same way.
TEST(ImageSource, StoredOrientationIsApplied) {
  const QString dir = testenv::makeTempDir();
  const struct {
    const char* suffix;
    std::function<bool(const QString&, const QImage&, int)> write;
  } writers[] = {
      {"jpg", [](const QString& p, const QImage& i, int o) { return testenv::writeJpeg(p, i, o); }},
      {"tiff", writeTiff},
      {"dng", [](const QString& p, const QImage& i, int o) { return testenv::writeDng(p, i, o); }},
  };
  for (const auto& w : writers) {
    for (const OrientationCase& c : kOrientations) {
      SCOPED_TRACE(QStringLiteral("%1 orientation %2").arg(w.suffix).arg(c.orientation).toStdString());
      const QString path = dir + QStringLiteral("/o%1.%2").arg(c.orientation).arg(w.suffix);
      ASSERT_TRUE(w.write(path, testenv::cornerMarkedImage(40, 30), c.orientation));
      const auto source = ImageSource::open(path);
      ASSERT_TRUE(source);
      EXPECT_EQ(source->properties().pixelSize, QSize(40, 30));
      EXPECT_EQ(source->properties().orientation, c.orientation);
      EXPECT_EQ(platform::orientedImageSize(path), c.size);
      const QImage full = source->image();
      EXPECT_EQ(full.size(), c.size);
      EXPECT_EQ(testenv::markedCorner(full), c.corner);
      // Reduced decoding (JPEG's scaled IDCT, raw's half-size demosaicing)
      // serves the small thumbnail, turned the same way.
      const QImage thumb = source->thumbnail(16);
      EXPECT_EQ(thumb.size(), c.size.scaled(16, 16, Qt::KeepAspectRatio));
      EXPECT_EQ(testenv::markedCorner(thumb), c.corner);
    }
  }
}

TEST(ImageSource, LargeRotatedJpegMeasuresTurnedAndDecodesReduced) {
  const QString path = testenv::makeTempDir() + "/big.jpg";
  ASSERT_TRUE(testenv::writeJpeg(path, testenv::cornerMarkedImage(4000, 3000), 6, {}, 50));
  EXPECT_EQ(platform::orientedImageSize(path), QSize(3000, 4000));
  const QImage fitted = platform::decodeImage(path, 400);
  EXPECT_EQ(fitted.size(), QSize(300, 400));
  EXPECT_EQ(testenv::markedCorner(fitted), "top-right");
}

TEST(ImageSource, HeifRotationIsApplied) {
  const QString dir = testenv::makeTempDir();
  for (const OrientationCase& c : kOrientations) {
    SCOPED_TRACE(c.orientation);
    const QString path = dir + QStringLiteral("/o%1.heic").arg(c.orientation);
    ASSERT_TRUE(testenv::writeHeic(path, testenv::cornerMarkedImage(64, 48), c.orientation));
    const auto source = ImageSource::open(path);
    ASSERT_TRUE(source);
    const QSize expected = c.size.width() > c.size.height() ? QSize(64, 48) : QSize(48, 64);
    EXPECT_EQ(source->properties().orientedPixelSize(), expected);
    const QImage full = source->image();
    EXPECT_EQ(full.size(), expected);
    EXPECT_EQ(testenv::markedCorner(full), c.corner);
  }
}

TEST(ImageSource, CaptureDateFromExif) {
  const QString dir = testenv::makeTempDir();
  ASSERT_TRUE(testenv::writeJpeg(dir + "/dated.jpg", testenv::cornerMarkedImage(16, 16), 6,
                                 "2019:07:14 10:20:30"));
  ASSERT_TRUE(testenv::writeJpeg(dir + "/plain.jpg", testenv::cornerMarkedImage(16, 16)));
  EXPECT_EQ(platform::imageCaptureDate(dir + "/dated.jpg"),
            QDateTime(QDate(2019, 7, 14), QTime(10, 20, 30)));
  EXPECT_FALSE(platform::imageCaptureDate(dir + "/plain.jpg").isValid());
  ASSERT_TRUE(testenv::writeHeic(dir + "/dated.heic", testenv::cornerMarkedImage(64, 48), 1,
                                 "2021:01:02 03:04:05"));
  EXPECT_EQ(platform::imageCaptureDate(dir + "/dated.heic"), QDateTime(QDate(2021, 1, 2), QTime(3, 4, 5)));
  EXPECT_FALSE(platform::imageCaptureDate(dir + "/missing.jpg").isValid());
}

QByteArray headOf(const QString& path, qint64 bytes) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.read(bytes);
}

TEST(ImageSource, DamagedFilesFailCleanly) {
  const QString dir = testenv::makeTempDir();
  ASSERT_TRUE(testenv::writeJpeg(dir + "/good.jpg", testenv::cornerMarkedImage(64, 48)));
  ASSERT_TRUE(testenv::cornerMarkedImage(64, 48).save(dir + "/good.png"));
  ASSERT_TRUE(writePicture(dir, {"good.jp2", {64, 48}, "jp2"}));
  ASSERT_TRUE(writePicture(dir, {"good.heic", {64, 48}, "heif"}));
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty.jpg", {}},
      {"text.jpg", "this is no picture\n"},
      {"header-cut.jpg", headOf(dir + "/good.jpg", 20)},
      {"header-cut.png", headOf(dir + "/good.png", 30)},
      {"header-cut.jp2", headOf(dir + "/good.jp2", 40)},
      {"header-cut.heic", headOf(dir + "/good.heic", 40)},
      {"text.heic", "not heif at all"},
      {"text.dng", "II*\0not a raw file at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir + "/" + c.name;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    f.close();
    platform::Error error;
    const auto source = ImageSource::open(path, &error);
    if (source) {
      // A readable signature may open; decoding must then fail with an error.
      EXPECT_TRUE(source->image(&error).isNull());
    }
    EXPECT_TRUE(error.isSet());
    EXPECT_FALSE(platform::orientedImageSize(path).isValid());
    EXPECT_TRUE(platform::decodeImage(path, 32).isNull());
  }
  EXPECT_FALSE(ImageSource::open(dir + "/missing.jpg"));
  EXPECT_FALSE(ImageSource::open(dir));
}

TEST(ImageSource, UnreadableFileFailsCleanly) {
  if (::getuid() == 0) GTEST_SKIP() << "root reads every file";
  const QString path = testenv::makeTempDir() + "/locked.jpg";
  ASSERT_TRUE(testenv::writeJpeg(path, testenv::cornerMarkedImage(16, 16)));
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
  platform::Error error;
  EXPECT_FALSE(ImageSource::open(path, &error));
  EXPECT_TRUE(error.isSet());
}

TEST(ImageSource, TruncatedDataStillMeasuresFromItsHeader) {
  const QString dir = testenv::makeTempDir();
  QImage noisy(400, 300, QImage::Format_RGB32);
  for (int y = 0; y < noisy.height(); ++y)
    for (int x = 0; x < noisy.width(); ++x) noisy.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
  ASSERT_TRUE(testenv::writeJpeg(dir + "/good.jpg", noisy));
  const QByteArray whole = headOf(dir + "/good.jpg", 1 << 20);
  QFile f(dir + "/half.jpg");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(whole.left(whole.size() / 2));
  f.close();
  EXPECT_EQ(platform::orientedImageSize(dir + "/half.jpg"), QSize(400, 300));
  (void)platform::decodeImage(dir + "/half.jpg", 32);  // whatever it gives, it must not crash
}

// A JPEG whose data ends before its picture does (a copy broken off
// mid-transfer) still measures from its header, but its picture is refused
// as damaged, whole and as a thumbnail, rather than shown with a grey part
// made up for what is missing; as is one of which nothing but the header
// came. A JPEG that lacks only its end marker has all its picture and shows
// it.
TEST(ImageSource, JpegsCutShortAreRefusedAsDamaged) {
  const QString dir = testenv::makeTempDir();
  const QImage photo = testenv::drawnPhoto({800, 600});
  struct Source {
    const char* name;
    bool progressive;
  };
  struct Cut {
    const char* name;
    std::function<qint64(qint64)> bytes;  // of the whole file's size
    bool shown;
  };
  const Cut cuts[] = {
      {"cut at 40 %", [](qint64 size) { return size * 2 / 5; }, false},
      {"cut at 2000 bytes", [](qint64) { return qint64(2000); }, false},
      {"without its end marker", [](qint64 size) { return size - 2; }, true},
  };
  for (const Source& source : {Source{"baseline", false}, Source{"progressive", true}}) {
    const QString whole = dir + "/" + source.name + ".jpg";
    ASSERT_TRUE(testenv::writeJpegOfKind(whole, photo, testenv::JpegKind::Chroma420, source.progressive));
    const QImage full = platform::decodeImage(whole);
    ASSERT_FALSE(full.isNull());
    for (const Cut& cut : cuts) {
      // Several scans are all read before the picture: there a missing end
      // marker cannot be told from missing scans.
      if (source.progressive && cut.shown) continue;
      SCOPED_TRACE(std::string(source.name) + ", " + cut.name);
      const QString path = dir + "/" + source.name + "-cut.jpg";
      ASSERT_TRUE(testenv::writeCutCopy(whole, path, cut.bytes(QFileInfo(whole).size())));
      EXPECT_EQ(platform::orientedImageSize(path), QSize(800, 600));
      for (const int longest : {0, 200}) {
        platform::Error error;
        const QImage decoded = platform::decodeImage(path, longest, &error);
        if (cut.shown) {
          EXPECT_FALSE(decoded.isNull()) << error.text().toStdString();
          if (longest == 0) EXPECT_TRUE(decoded.convertToFormat(QImage::Format_RGB32) == full.convertToFormat(QImage::Format_RGB32));
          continue;
        }
        EXPECT_TRUE(decoded.isNull()) << "longest side " << longest;
        EXPECT_TRUE(error.text().contains(QLatin1String("damaged"))) << error.text().toStdString();
        EXPECT_TRUE(error.text().contains(path)) << error.text().toStdString();
      }
    }
  }
}

}  // namespace

// A decode within a memory: what it holds is told from the header (a
// progressive JPEG keeps every coefficient, a PNG decodes whole), a picture
// that needs more is refused before anything is decoded, one that fits is
// the plain thumbnail; libjpeg itself is held to the limit as it decodes.
TEST(ImageSource, DecodesWithinAMemoryOrNotAtAll) {
  const QString dir = testenv::makeTempDir();
  const QImage picture = testenv::drawnPhoto({4000, 3000});
  const QString baseline = dir + "/baseline.jpg", progressive = dir + "/progressive.jpg", png = dir + "/picture.png";
  ASSERT_TRUE(testenv::writeJpegOfKind(baseline, picture, testenv::JpegKind::Chroma420));
  ASSERT_TRUE(testenv::writeJpegOfKind(progressive, picture, testenv::JpegKind::Chroma420, true));
  ASSERT_TRUE(picture.save(png));
  // 4:2:0, 4000x3000: 500x375 blocks of brightness and twice 250x188 of colour.
  const qint64 coefficients = (qint64(500) * 376 + 2 * qint64(250) * 188) * 128;
  const qint64 eighth = qint64(500) * 375 * 4;
  const struct {
    QString path;
    qint64 least, most;  // what decodeMemory(48) must tell
  } cases[] = {
      {baseline, eighth, eighth + (qint64(2) << 20)},
      {progressive, coefficients + eighth, coefficients + eighth + (qint64(2) << 20)},
      {png, qint64(4000) * 3000 * 4, qint64(4000) * 3000 * 4 + (qint64(1) << 20)},
  };
  for (const auto& c : cases) {
    const auto source = ImageSource::open(c.path);
    ASSERT_TRUE(source) << c.path.toStdString();
    const qint64 needed = source->decodeMemory(48);
    EXPECT_GE(needed, c.least) << c.path.toStdString();
    EXPECT_LE(needed, c.most) << c.path.toStdString();
    platform::Error error;
    EXPECT_TRUE(source->thumbnailWithin(48, needed - 1, &error).isNull()) << c.path.toStdString();
    EXPECT_EQ(error.code, ENOMEM) << error.text().toStdString();
    EXPECT_TRUE(error.text().contains(c.path)) << error.text().toStdString();
    const QImage within = source->thumbnailWithin(48, needed, &error);
    ASSERT_FALSE(within.isNull()) << c.path.toStdString() << ": " << error.text().toStdString();
    EXPECT_TRUE(within == source->thumbnail(48)) << c.path.toStdString();
  }
  // libjpeg's own buffers, held to less than the coefficients take.
  platform::Error error;
  EXPECT_FALSE(platform::JpegRowReader::openEighths(progressive, 1, &error, coefficients / 2));
  EXPECT_EQ(error.code, ENOMEM) << error.text().toStdString();
  EXPECT_TRUE(platform::JpegRowReader::openEighths(progressive, 1, &error, coefficients + (qint64(4) << 20)))
      << error.text().toStdString();
}

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool nearColour(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

}  // namespace

// A picture stored with a palette or in grey keeps its colours at every
// size it is drawn: a thumbnail, a movie frame's reduced decode, the whole
// picture, small ones through Qt's reader and large ones read in rows. (Qt's
// PNG reader, asked for a reduced size, draws a one-bit palette as noise.)
TEST(ImageSource, PaletteAndGreyPicturesKeepTheirColoursAtEverySize) {
  const QString dir = testenv::makeTempDir();
  const QRgb top = qRgb(220, 30, 20), bottom = qRgb(20, 40, 210);
  const struct {
    const char* name;
    QImage::Format format;
    QSize size;
  } cases[] = {
      {"mono.png", QImage::Format_Mono, {320, 240}},
      {"palette.png", QImage::Format_Indexed8, {320, 240}},
      {"grey.png", QImage::Format_Grayscale8, {320, 240}},
      {"mono.bmp", QImage::Format_Mono, {320, 240}},
      {"large-mono.png", QImage::Format_Mono, {6000, 3200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QImage stored(c.size, c.format);
    const bool grey = c.format == QImage::Format_Grayscale8;
    const QRgb upper = grey ? qRgb(230, 230, 230) : top, lower = grey ? qRgb(30, 30, 30) : bottom;
    if (grey) {
      for (int y = 0; y < c.size.height(); ++y)
        memset(stored.scanLine(y), y < c.size.height() / 2 ? 230 : 30, size_t(c.size.width()));
    } else {
      stored.setColorTable({upper, lower});
      stored.fill(0);
      for (int y = c.size.height() / 2; y < c.size.height(); ++y)
        for (int x = 0; x < c.size.width(); ++x) stored.setPixel(x, y, 1);
    }
    const QString path = dir + "/" + c.name;
    ASSERT_TRUE(stored.save(path));
    platform::Error error;
    const auto source = ImageSource::open(path, &error);
    ASSERT_TRUE(source) << error.text().toStdString();
    // Reduced by a half, by an uneven amount, to a thumbnail, and whole.
    const int longest = std::max(c.size.width(), c.size.height());
    for (int maxPixelSize : {longest / 2, longest * 5 / 16, 100, 0}) {
      SCOPED_TRACE(maxPixelSize);
      const QImage image = source->thumbnail(maxPixelSize, &error);
      ASSERT_FALSE(image.isNull()) << error.text().toStdString();
      const int x = image.width() / 2;
      EXPECT_TRUE(nearColour(image.pixel(x, image.height() / 4), upper))
          << std::hex << image.pixel(x, image.height() / 4);
      EXPECT_TRUE(nearColour(image.pixel(x, image.height() * 3 / 4), lower))
          << std::hex << image.pixel(x, image.height() * 3 / 4);
    }
  }
}

// Photos just under the pixel limit that are small on disk (scans, crafted
// files): one stored at a byte a pixel or less (a palette PNG, TIFF or
// run-length BMP) decodes for a thumbnail holding its stored picture and a
// few rows, never a four-byte copy of it; a GIF is read in rows, holding
// only its file and the thumbnail; each shows its bands. Every decode of the
// process, however many run at once, holds its share of one budget, and
// the whole of them never more than that budget. An interlaced GIF, which
// Qt alone decodes, at four bytes a pixel, is refused when opened, with the
// memory it would take.
TEST(ImageSource, LargePicturesDecodeWithinTheProcessMemory) {
  const QString dir = testenv::makeTempDir();
  const QSize large(16384, 16383);
  const qint64 pixels = qint64(large.width()) * large.height();
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"large.png", testenv::bandedPalettePng(large)},
      {"large.tiff", testenv::bandedPaletteTiff(large)},
      {"large.bmp", testenv::bandedRleBmp(large)},
      {"large.gif", testenv::bandedGif(large)},
  };
  platform::MemoryBudget& budget = platform::imageDecodeMemory();
  std::vector<QString> paths;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir + "/" + c.name;
    ASSERT_TRUE(writeFile(path, c.bytes));
    ASSERT_LT(c.bytes.size(), 8 << 20);
    paths.push_back(path);
    platform::Error error;
    const auto source = ImageSource::open(path, &error);
    ASSERT_TRUE(source) << error.text().toStdString();
    EXPECT_EQ(source->properties().pixelSize, large);
    // The stored picture at a byte a pixel at most (a GIF's file), and a
    // few megabytes.
    const qint64 needed = source->decodeMemory(256);
    EXPECT_LE(needed, (QFileInfo(path).suffix() == "gif" ? c.bytes.size() : pixels) + (qint64(16) << 20));
    EXPECT_LE(needed, platform::kImageDecodeMemory);
    budget.resetPeak();
    const QImage thumbnail = source->thumbnail(256, &error);
    ASSERT_FALSE(thumbnail.isNull()) << error.text().toStdString();
    EXPECT_EQ(thumbnail.size(), QSize(256, 256));
    EXPECT_EQ(budget.peak(), needed);
    EXPECT_EQ(budget.held(), 0);
    const testenv::BandColours bands = testenv::fourBandColours();
    for (const int row : {2, 100, 160, 253}) {
      const QRgb expected = testenv::bandColourAt(large, bands, int(qint64(row) * large.height() / 256));
      EXPECT_TRUE(nearColour(thumbnail.pixel(128, row), expected))
          << "row " << row << ": " << std::hex << thumbnail.pixel(128, row) << " for " << expected;
    }
  }

  // Four decodes at once of the four: together they never hold more than
  // the budget, which is less than two of them.
  budget.resetPeak();
  std::vector<std::thread> team;
  std::atomic<int> decoded{0};
  for (int t = 0; t < 4; ++t)
    team.emplace_back([&, t] {
      if (!platform::decodeImage(paths[size_t(t) % paths.size()], 200).isNull()) decoded.fetch_add(1);
    });
  for (auto& thread : team) thread.join();
  EXPECT_EQ(decoded.load(), 4);
  EXPECT_LE(budget.peak(), platform::kImageDecodeMemory);
  EXPECT_GT(budget.peak(), 0);
  EXPECT_EQ(budget.held(), 0);

  // An interlaced GIF of the same size would take a gigabyte: named when
  // opened.
  const QString gif = dir + "/interlaced.gif";
  const QByteArray gifBytes = testenv::bandedGif(large, testenv::fourBandColours(), true);
  ASSERT_LT(gifBytes.size(), 2 << 20);
  ASSERT_TRUE(writeFile(gif, gifBytes));
  platform::Error error;
  EXPECT_FALSE(ImageSource::open(gif, &error));
  EXPECT_EQ(error.code, ENOMEM) << error.text().toStdString();
  EXPECT_TRUE(error.text().contains(QLatin1String("MB"))) << error.text().toStdString();
  EXPECT_TRUE(error.text().contains(gif)) << error.text().toStdString();
  EXPECT_EQ(budget.held(), 0);
  // Smaller ones of the same writer decode through Qt's reader, with their
  // bands, as do large ones for a thumbnail larger than they.
  const QSize small(2000, 1600);
  for (const bool interlaced : {false, true}) {
    ASSERT_TRUE(writeFile(gif, testenv::bandedGif(small, testenv::fourBandColours(), interlaced)));
    const QImage shown = platform::decodeImage(gif, 0, &error);
    ASSERT_FALSE(shown.isNull()) << error.text().toStdString();
    for (const int row : {0, 500, 1000, 1599})
      EXPECT_TRUE(nearColour(shown.pixel(1000, row), testenv::bandColourAt(small, testenv::fourBandColours(), row)))
          << "row " << row << (interlaced ? ", interlaced" : "");
  }
}

// A large GIF read in rows whose data ends early is refused as damaged, as
// a BMP is, rather than shown with made-up rows.
TEST(ImageSource, ALargeGifCutShortIsRefusedAsDamaged) {
  const QString dir = testenv::makeTempDir();
  const QByteArray whole = testenv::bandedGif({16384, 16383});
  const QString path = dir + "/cut.gif";
  ASSERT_TRUE(writeFile(path, whole.left(whole.size() / 2)));
  platform::Error error;
  EXPECT_TRUE(platform::decodeImage(path, 256, &error).isNull());
  EXPECT_EQ(error.code, ENODATA) << error.text().toStdString();
  EXPECT_TRUE(error.text().contains(QLatin1String("damaged"))) << error.text().toStdString();
}

// A decode that needs more than the whole budget is refused with the
// memory it would take, before anything is decoded; the budget is left as
// it was.
TEST(ImageSource, ADecodeLargerThanTheBudgetIsRefused) {
  const QString path = testenv::makeTempDir() + "/large.png";
  ASSERT_TRUE(writeFile(path, testenv::bandedPalettePng({16384, 16383})));
  const auto source = ImageSource::open(path);
  ASSERT_TRUE(source);
  // Whole, it would be a gigabyte at four bytes a pixel.
  EXPECT_GT(source->decodeMemory(0), platform::kImageDecodeMemory);
  platform::Error error;
  EXPECT_TRUE(source->image(&error).isNull());
  EXPECT_EQ(error.code, ENOMEM) << error.text().toStdString();
  EXPECT_TRUE(error.text().contains(path)) << error.text().toStdString();
  EXPECT_EQ(platform::imageDecodeMemory().held(), 0);
}

// A BMP cut short (a copy broken off mid-transfer) is refused as damaged
// when opened, so wherever it is taken in or decoded, stored plainly or
// run-length coded, rather than shown with its missing rows black; whole,
// each shows its picture.
TEST(ImageSource, BmpsCutShortAreRefusedAsDamaged) {
  const QString dir = testenv::makeTempDir();
  const QImage photo = testenv::drawnPhoto({300, 200});
  const QString rgb = dir + "/rgb.bmp", indexed = dir + "/indexed.bmp", rle = dir + "/rle.bmp";
  ASSERT_TRUE(photo.convertToFormat(QImage::Format_RGB888).save(rgb));
  ASSERT_TRUE(photo.convertToFormat(QImage::Format_Indexed8).save(indexed));
  ASSERT_TRUE(writeFile(rle, testenv::bandedRleBmp({300, 200})));
  for (const QString& whole : {rgb, indexed, rle}) {
    const QString name = QFileInfo(whole).fileName();
    SCOPED_TRACE(name.toStdString());
    const QImage full = platform::decodeImage(whole);
    ASSERT_FALSE(full.isNull());
    EXPECT_EQ(full.size(), QSize(300, 200));
    const QString path = dir + "/cut-" + name;
    ASSERT_TRUE(testenv::writeCutCopy(whole, path, QFileInfo(whole).size() / 2));
    for (const int longest : {0, 100}) {
      platform::Error error;
      EXPECT_TRUE(platform::decodeImage(path, longest, &error).isNull()) << "longest side " << longest;
      EXPECT_EQ(error.code, ENODATA) << error.text().toStdString();
      EXPECT_TRUE(error.text().contains(QLatin1String("damaged"))) << error.text().toStdString();
      EXPECT_TRUE(error.text().contains(path)) << error.text().toStdString();
    }
    platform::Error error;
    EXPECT_FALSE(ImageSource::open(path, &error));
    EXPECT_EQ(error.code, ENODATA) << error.text().toStdString();
    EXPECT_FALSE(platform::orientedImageSize(path).isValid());
  }
}
