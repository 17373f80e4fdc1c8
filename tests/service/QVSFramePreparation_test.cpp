// Output size, thumbnail sizing, placement, captions, decoding, face finding
// and the bounded preparation queue.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/faces/face_detector.h"
#include "platform/image/image_source.h"
#include "platform/log/log.h"
#include "platform/media/movie_writer.h"
#include "service/QVSFrameCaption.h"
#include "service/QVSFrameGeometry.h"
#include "service/QVSFramePreparation.h"
#include "service/QVSFrameWorkerPool.h"
#include "tests/service/frame_test_support.h"
#include "tests/support/drawn_photos.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/large_pictures.h"

using namespace frametest;

namespace {


QVSPhotoPtr recordOfSize(const QString& file, QSizeF size) {
  auto photo = std::make_shared<QVSPhoto>();
  photo->setPhotoURL(file);
  photo->setSize(size);
  photo->setFileSize(1000);
  return photo;
}

}  // namespace

TEST(FramePreparation, SizeForQualityAndAutomaticLadder) {
  const QString dir = testenv::makeTempDir();
  const QString file = dir + "/tiny.jpg";
  solidPhoto(file, QSize(16, 12), Qt::gray);

  struct Case {
    qint64 quality;
    QList<QSizeF> photos;
    QSize expected;
  };
  const Case cases[] = {
      {240, {{100, 100}}, {320, 240}},
      {360, {{100, 100}}, {640, 360}},
      {480, {{100, 100}}, {854, 480}},
      {720, {{100, 100}}, {1280, 720}},
      {1080, {{100, 100}}, {1920, 1080}},
      {1440, {{100, 100}}, {2560, 1440}},
      {2160, {{100, 100}}, {3840, 2160}},
      // automatic: the largest standard size within the smallest width and height
      {-1, {{3000, 2000}, {800, 600}}, {640, 360}},
      {0, {{2000, 1200}, {4000, 3000}}, {1920, 1080}},
      {500, {{4000, 1000}, {6000, 4000}}, {1280, 720}},
      {-1, {{639, 2000}, {4000, 3000}}, {320, 240}},
      {-1, {{100, 50}}, {320, 240}},
      {-1, {{4000, 3000}, {5000, 4000}}, {3840, 2160}},
  };
  for (const Case& c : cases) {
    FakeRendererContext context(dir);
    QList<QVSPhotoPtr> photos;
    for (QSizeF s : c.photos) photos << recordOfSize(file, s);
    qint64 total = -1;
    QList<QVSPhotoPtr> failed{photos.first()};
    EXPECT_EQ(videoSizeForQuality(context, c.quality, photos, &total, &failed), c.expected)
        << "quality " << c.quality;
    EXPECT_EQ(total, 1000 * photos.size());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(context.reports().size(), photos.size());
  }
}

TEST(FramePreparation, SizeStepReadsOnlyTheSmallestPhotosAndStopsOnCancel) {
  const QString dir = testenv::makeTempDir();
  auto good = solidPhoto(dir + "/good.jpg", QSize(16, 12), Qt::gray);
  auto missing = recordOfSize(dir + "/deleted.jpg", QSizeF(100, 100));
  QFile text(dir + "/notes.jpg");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("this is no image");
  text.close();
  // The sizes are the records', as the application measured them.
  auto bigRecord = [](const QString& file, QSizeF size) {
    auto photo = recordOfSize(file, size);
    photo->setFileSize(QFileInfo(file).size());
    return photo;
  };
  const QString notesPath = dir + "/notes.jpg";
  const qint64 goodBytes = good->fileSize(), notesBytes = QFileInfo(notesPath).size();

  struct Case {
    const char* what;
    qint64 quality;
    QList<QVSPhotoPtr> photos;
    QSize expected;
    QList<int> failed;  // positions in photos
    qint64 total;
  };
  const auto notes700 = bigRecord(notesPath, {700, 500});
  const auto notes3000 = bigRecord(notesPath, {3000, 2000});
  const auto good2000 = bigRecord(good->photoURL(), {2000, 1200});
  const Case cases[] = {
      // A fixed size reads no photo: only a file that is gone is left out.
      {"fixed", 720, {notes700, good2000, missing}, {1280, 720}, {2}, notesBytes + goodBytes},
      // The narrowest and lowest photo has no picture: the next decides.
      {"automatic, smallest unreadable", -1, {notes700, missing, good2000}, {1920, 1080}, {0, 1}, goodBytes},
      // A photo that cannot be read but is not the smallest is not read here.
      {"automatic, larger unreadable", -1, {notes3000, good2000}, {1920, 1080}, {}, notesBytes + goodBytes},
      {"automatic, none readable", -1, {missing, notes700}, {3840, 2160}, {0, 1}, 0},
  };
  for (const Case& c : cases) {
    FakeRendererContext context(dir);
    qint64 total = -1;
    QList<QVSPhotoPtr> failed{good};
    EXPECT_EQ(videoSizeForQuality(context, c.quality, c.photos, &total, &failed), c.expected) << c.what;
    QList<QVSPhotoPtr> expectedFailed;
    for (int i : c.failed) expectedFailed << c.photos[i];
    EXPECT_EQ(failed, expectedFailed) << c.what;
    EXPECT_EQ(total, c.total) << c.what;
    EXPECT_EQ(context.reports().size(), c.photos.size()) << c.what;
  }

  FakeRendererContext context(dir);
  context.setCancelled();
  qint64 total = -7;
  QList<QVSPhotoPtr> failed;
  EXPECT_TRUE(videoSizeForQuality(context, 720, {good}, &total, &failed).isEmpty());
  EXPECT_EQ(total, -7);  // nothing written when cancelled
}

TEST(FramePreparation, ThumbnailLongestSide) {
  struct Case {
    QSizeF photo;
    QSizeF frame;
    bool fill;
    double expected;
  };
  const Case cases[] = {
      {{4000, 3000}, {1280, 720}, false, 960},   // fit: limited by the height
      {{4000, 3000}, {1280, 720}, true, 1280},   // fill: covers the width
      {{3000, 4000}, {1280, 720}, false, 720},   // fit portrait
      {{3000, 4000}, {1280, 720}, true, 1280 * 4.0 / 3.0},  // fill portrait covers the width
      {{640, 480}, {1280, 720}, false, 640},     // fit never enlarges
      {{640, 480}, {1280, 720}, true, 640},      // fill never enlarges a small photo
      {{480, 640}, {1280, 720}, true, 720},      // small portrait in fill: max(H, MH)
      {{4000, 1000}, {1280, 720}, false, 1280},  // panorama fit: limited by the width
      {{4000, 1000}, {1280, 720}, true, 2880},   // panorama fill: covers the height
      {{2000, 2000}, {1280, 720}, true, 1280},   // square fill
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(thumbnailLongestSide(c.photo, c.frame, c.fill), c.expected)
        << c.photo.width() << "x" << c.photo.height() << (c.fill ? " fill" : " fit");
}

TEST(FramePreparation, DrawingRectKeepsFacesInView) {
  const QSizeF frame(1280, 720);
  struct Case {
    const char* what;
    QSizeF picture;
    std::optional<QRectF> face;  // bottom-left, picture pixels
    QRectF expected;             // bottom-left, frame pixels
  };
  const Case cases[] = {
      {"fit is centred between bars", {960, 720}, std::nullopt, {160, 0, 960, 720}},
      {"small photo stays its size", {640, 480}, std::nullopt, {320, 120, 640, 480}},
      {"fill without face is centred", {1280, 960}, std::nullopt, {0, -120, 1280, 960}},
      {"face inside the frame changes nothing", {1280, 960}, QRectF(600, 400, 80, 80),
       {0, -120, 1280, 960}},
      // A face near the top (high y) of a tall picture: the picture moves down
      // so the face is centred, but never so far that black shows.
      {"face at the top", {1280, 1706}, QRectF(600, 1600, 80, 80), {0, -986, 1280, 1706}},
      {"face at the very top edge is clamped", {1280, 1706}, QRectF(600, 1650, 56, 56),
       {0, -986, 1280, 1706}},
      {"face low in a tall picture", {1280, 1706}, QRectF(600, 400, 100, 100),
       {0, -(400 - (720 - 100) / 2.0), 1280, 1706}},
      {"face at the bottom is clamped", {1280, 1706}, QRectF(600, 100, 100, 100),
       {0, 0, 1280, 1706}},
      {"face at the left of a wide picture", {2880, 720}, QRectF(100, 300, 100, 100),
       {0, 0, 2880, 720}},
      {"face right of the middle of a wide picture", {2880, 720}, QRectF(2100, 300, 100, 100),
       {-(2100 - (1280 - 100) / 2.0), 0, 2880, 720}},
      {"face at the right edge is clamped", {2880, 720}, QRectF(2800, 300, 80, 80),
       {1280 - 2880, 0, 2880, 720}},
      // The face search is skipped for a picture that fits the frame.
      {"a picture of the frame's size stays put, its face past the top", {1280, 720},
       QRectF(600, 690, 60, 60.5), {0, 0, 1280, 720}},
      {"a picture of the frame's size stays put, its face past the right", {1280, 720},
       QRectF(1250, 300, 30.5, 60), {0, 0, 1280, 720}},
  };
  for (const Case& c : cases) {
    const QRectF d = drawingRect(c.picture, frame, c.face);
    EXPECT_NEAR(d.x(), c.expected.x(), 1e-9) << c.what;
    EXPECT_NEAR(d.y(), c.expected.y(), 1e-9) << c.what;
    EXPECT_EQ(d.size(), c.expected.size()) << c.what;
  }
}

TEST(FramePreparation, CaptionFrames) {
  struct Case {
    int count;
    QList<int> captioned;
  };
  const Case cases[] = {
      {1, {0}},
      {8, {0, 7}},
      {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {25, {0, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24}},
      {30, {0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 29}},
  };
  for (const Case& c : cases) {
    QList<int> got;
    for (int i = 0; i < c.count; ++i)
      if (frameHasCaption(i, c.count)) got << i;
    EXPECT_EQ(got, c.captioned) << c.count << " photos";
  }
  EXPECT_EQ(captionFirstLine(), "Created with Vimmerly for Linux");
}

TEST(FramePreparation, CaptionStaysInsideTheFrame) {
  // A black photo in fit mode: everything that is not black is caption.
  const QString dir = testenv::makeTempDir();
  const QString file = dir + "/black.png";
  QImage black(16, 16, QImage::Format_RGB32);
  black.fill(Qt::black);
  ASSERT_TRUE(black.save(file));
  const QVSPhotoPtr photo = recordOfSize(file, QSizeF(16, 16));
  for (const QSize frameSize : {QSize(320, 240), QSize(640, 480), QSize(1280, 720), QSize(3840, 2160)}) {
    platform::Error error;
    const QImage frame = frameImageForPhoto(*photo, frameSize, false, 0, 1, nullptr, &error);
    ASSERT_FALSE(frame.isNull()) << error.text().toStdString();
    int rightmostInk = -1;
    for (int y = frameSize.height() / 2; y < frameSize.height(); ++y)
      for (int x = 0; x < frameSize.width(); ++x)
        if (qGray(frame.pixel(x, y)) > 8) rightmostInk = std::max(rightmostInk, x);
    // Inside the right margin, yet still spanning most of the line.
    EXPECT_LT(rightmostInk, frameSize.width() - 3) << frameSize.width();
    EXPECT_GT(rightmostInk, frameSize.width() * 6 / 10) << frameSize.width();
  }
}

TEST(FramePreparation, CaptionBlendedFromItsOverlayLooksAsDrawnOnTheFrame) {
  // The caption is drawn once and blended into each caption frame. On a
  // busy photo it must look as the text filled and stroked straight onto the
  // frame: at most a step of rounding anywhere, and ink where the text is.
  const QString dir = testenv::makeTempDir();
  const QString file = dir + "/busy.png";
  QImage busy(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < busy.height(); ++y)
    for (int x = 0; x < busy.width(); ++x)
      busy.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 5) % 256, (x * y) % 256));
  ASSERT_TRUE(busy.save(file));
  const QVSPhotoPtr photo = recordOfSize(file, QSizeF(640, 480));
  for (const QSize frameSize : {QSize(1280, 720), QSize(1920, 1080)}) {
    platform::Error error;
    // Frame 1 of 3 has no caption: the photo alone, then the text on it.
    QImage expected = frameImageForPhoto(*photo, frameSize, true, 1, 3, nullptr, &error);
    ASSERT_FALSE(expected.isNull()) << error.text().toStdString();
    const QImage plain = expected.copy();
    {
      QPainter painter(&expected);
      drawCaption(painter, frameSize);
    }
    for (int round = 0; round < 2; ++round) {  // drawn, then from the shared overlay
      const QImage got = frameImageForPhoto(*photo, frameSize, true, 0, 3, nullptr, &error);
      ASSERT_EQ(got.size(), expected.size());
      int worst = 0, inked = 0;
      for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
          const QRgb a = got.pixel(x, y), b = expected.pixel(x, y), p = plain.pixel(x, y);
          worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                            std::abs(qBlue(a) - qBlue(b))});
          if (a != p) ++inked;
        }
      EXPECT_LE(worst, 2) << frameSize.width();
      EXPECT_GT(inked, frameSize.width() * 10) << frameSize.width();
    }
  }
}

TEST(FramePreparation, DecodeThumbnailNeverEnlargesAndHonoursTheLimit) {
  const QString dir = testenv::makeTempDir();
  QImage big(4000, 3000, QImage::Format_RGB32);
  big.fill(Qt::darkCyan);
  writePhoto(dir + "/big.jpg", big);
  QImage small(300, 200, QImage::Format_RGB32);
  small.fill(Qt::darkRed);
  writePhoto(dir + "/small.png", small);

  struct Case {
    QString file;
    double longest;
    QSize expected;
  };
  const Case cases[] = {
      {dir + "/big.jpg", 960, {960, 720}},
      {dir + "/big.jpg", 1280, {1280, 960}},
      {dir + "/big.jpg", 100000, {4000, 3000}},
      {dir + "/small.png", 1280, {300, 200}},
      {dir + "/small.png", 150, {150, 100}},
  };
  for (const Case& c : cases) {
    platform::Error error;
    EXPECT_EQ(decodeThumbnail(c.file, c.longest, &error).size(), c.expected) << c.file.toStdString()
                                                                              << " " << c.longest;
  }
  platform::Error error;
  EXPECT_TRUE(decodeThumbnail(dir + "/missing.jpg", 100, &error).isNull());
  EXPECT_TRUE(error.isSet());
}

TEST(FramePreparation, DecodeThumbnailAppliesOrientation) {
  // A landscape JPEG tagged "rotate 90" (EXIF orientation 6) shows as a portrait.
  const QString dir = testenv::makeTempDir();
  QImage image(400, 200, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QPainter(&image).fillRect(0, 0, 100, 200, Qt::red);  // red on the left before turning
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG", 95));
  }
  // An APP1 segment right after the start marker holding one EXIF entry:
  // Orientation (0x0112), SHORT, 1 value, 6.
  const QByteArray tiff = QByteArray("II*\0\x08\0\0\0", 8) + QByteArray("\x01\0", 2) +
                          QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12) +
                          QByteArray("\0\0\0\0", 4);
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  const int length = payload.size() + 2;
  QByteArray app1("\xff\xe1", 2);
  app1.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
  jpeg.insert(2, app1);
  const QString turned = dir + "/turned.jpg";
  QFile out(turned);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(jpeg);
  out.close();

  platform::Error error;
  const QImage t = decodeThumbnail(turned, 100, &error);
  ASSERT_FALSE(t.isNull());
  EXPECT_EQ(t.size(), QSize(50, 100));
  // Turned clockwise, the red left edge is now at the top.
  EXPECT_TRUE(near(t.pixel(25, 5), Qt::red, 60));
  EXPECT_TRUE(near(t.pixel(25, 95), Qt::blue, 60));
}

TEST(FramePreparation, FaceDetectorFindsTheFaceInAPhoto) {
  ASSERT_TRUE(platform::faceDetectorAvailable());
  const QImage photo = testenv::drawnPhoto({548, 342}, testenv::kOneFaceHigh);
  const auto face = platform::faceUnionRect(photo);
  ASSERT_TRUE(face.has_value());
  // The face lies in the upper part of the picture: high y when measured
  // from the bottom.
  EXPECT_GT(face->center().y(), photo.height() / 2.0);
  EXPECT_LT(face->width(), photo.width() / 4.0);

  // A plain texture has no face.
  QImage plain(640, 480, QImage::Format_RGB32);
  plain.fill(Qt::darkGreen);
  EXPECT_FALSE(platform::faceUnionRect(plain).has_value());
}

TEST(FrameWorkerPool, StaysBoundedAheadOfTheWriterAndWithinItsBytes) {
  FakeRendererContext context(testenv::makeTempDir());
  struct Case {
    const char* what;
    qint64 costPerFrame;
    qint64 budget;
    qint64 expectedPeakBytes;  // at most
  };
  const Case cases[] = {
      {"frames bounded by count", 1, 1000, 1000},
      {"two frames' bytes at a time", 100, 250, 200},
      {"one frame always goes, however large", 500, 100, 500},
  };
  for (const Case& c : cases) {
    QVSFrameWorkerPool pool(context, 4);
    pool.start(
        40,
        [](int) {
          QVSFrameRecord r;
          r.buffer = media::makeFrame();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return r;
        },
        [&](int) { return c.costPerFrame; }, c.budget);
    ASSERT_TRUE(pool.waitForHeadStart(5)) << c.what;
    for (int i = 0; i < 40; ++i) {
      auto record = pool.takeRecord(i);
      ASSERT_TRUE(record.has_value()) << c.what << " " << i;
      EXPECT_EQ(record->index, i);
      // A slow writer: the workers must wait rather than pile frames up.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_LE(pool.peakReadyCount(), pool.aheadLimit()) << c.what;
    EXPECT_LE(pool.peakInFlightBytes(), c.expectedPeakBytes) << c.what;
    EXPECT_GE(pool.aheadLimit(), 5);
  }
}

TEST(FrameWorkerPool, WaitsEndOnCancel) {
  FakeRendererContext context(testenv::makeTempDir());
  // A frame maker that never finishes until the run is cancelled: nothing is
  // ever ready, so only the cancel can end the waits.
  QVSFrameWorkerPool pool(context);
  pool.start(
      3,
      [&context](int) {
        while (!context.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return QVSFrameRecord{};
      },
      {}, 1000);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    context.setCancelled();
  });
  EXPECT_FALSE(pool.waitForHeadStart(3));
  EXPECT_FALSE(pool.takeRecord(0).has_value());
  canceller.join();
}

namespace {

// A JPEG of `size` with real detail (a drawn scene with grain) and a face,
// unless told otherwise.
QVSPhotoPtr detailedPhoto(const QString& path, QSize size, bool turned = false, bool face = true) {
  QImage image = testenv::drawnPhoto(turned ? size.transposed() : size,
                                     face ? testenv::kOneFaceHigh : QList<testenv::DrawnFace>{});
  if (turned) image = image.transformed(QTransform().rotate(90));
  return writePhoto(path, image.convertToFormat(QImage::Format_RGB32), 92);
}

// The rows (y) where two frames differ, for a readable failure.
QString differingRows(const QImage& a, const QImage& b) {
  QStringList rows;
  for (int y = 0; y < std::min(a.height(), b.height()) && rows.size() < 12; ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())) != 0)
      rows << QString::number(y);
  return rows.join(' ');
}

constexpr qint64 kAlwaysWhole = std::numeric_limits<qint64>::max();
constexpr qint64 kAlwaysRows = 0;

}  // namespace

TEST(FramePreparation, FramesDrawnFromRowsAreTheWholeDecodesFrames) {
  // A large photo is drawn band by band from a window of its rows instead of
  // its whole decode. The frame must be the very same: the bands at the
  // window's edges, the photo's first and last rows, fit bars (at half-pixel
  // edges too), faces placing a filled photo, the caption.
  const QString dir = testenv::makeTempDir();
  // Frames of 2160p's shape at a tenth of its area: the photo is drawn at
  // 0.96 (fill) and 0.72 (fit) of its size, as a 4000x3000 photo at 2160p.
  const QSize frame(1152, 648);
  struct Case {
    const char* what;
    QVSPhotoPtr photo;
    QSize frame;
    bool fill;
    int index, count;  // the caption is on the first and last of 8
  };
  const QVSPhotoPtr landscape = detailedPhoto(dir + "/landscape.jpg", QSize(1200, 900));
  const QVSPhotoPtr wide = detailedPhoto(dir + "/wide.jpg", QSize(1200, 499));
  const QVSPhotoPtr portrait = detailedPhoto(dir + "/portrait.jpg", QSize(900, 1200), true);
  const QVSPhotoPtr large = detailedPhoto(dir + "/large.jpg", QSize(2400, 1800));
  const QVSPhotoPtr small = detailedPhoto(dir + "/small.jpg", QSize(640, 480));
  // A tall photo with the face at its top: the faces move it up from the
  // centre, so it is drawn a second time from a second decode.
  QImage tallImage(900, 2400, QImage::Format_RGB32);
  tallImage.fill(QColor(0, 200, 0));
  QPainter(&tallImage)
      .drawImage(75, 0, testenv::drawnPhoto({548, 342}, testenv::kOneFaceHigh).copy(150, 20, 250, 230).scaled(750, 690));
  const QVSPhotoPtr tall = writePhoto(dir + "/tall.jpg", tallImage, 92);
  // No face: the photo is drawn once, from one decode.
  const QVSPhotoPtr fruits = detailedPhoto(dir + "/fruits.jpg", QSize(1200, 900), false, false);
  const Case cases[] = {
      {"fill, faces place the photo", landscape, frame, true, 3, 8},
      {"fill, no face", fruits, frame, true, 3, 8},
      {"fill, faces move a tall photo up", tall, frame, true, 7, 8},
      {"fill with the caption", landscape, frame, true, 0, 8},
      {"fit, bars left and right", landscape, frame, false, 3, 8},
      {"fit, bars above and below at half-pixel edges", wide, frame, false, 7, 8},
      {"fill, a tall photo cropped above and below", portrait, frame, true, 3, 8},
      {"fit, a tall photo", portrait, frame, false, 3, 8},
      {"fill from a half-size decode", large, frame, true, 3, 8},
      {"fit, a photo shrunk to less than half a row a row", large, QSize(640, 360), false, 3, 8},
      {"fit, a photo smaller than the frame", small, frame, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Error error;
    QVSProgressImage wholeIcon, rowsIcon;
    const QImage whole = frameImageForPhoto(*c.photo, c.frame, c.fill, c.index, c.count, &wholeIcon,
                                            &error, kAlwaysWhole);
    ASSERT_FALSE(whole.isNull()) << error.text().toStdString();
    const QImage rows = frameImageForPhoto(*c.photo, c.frame, c.fill, c.index, c.count, &rowsIcon,
                                           &error, kAlwaysRows);
    ASSERT_FALSE(rows.isNull()) << error.text().toStdString();
    EXPECT_TRUE(whole == rows) << "rows differ: " << differingRows(whole, rows).toStdString();
    // The icon is the photo's too (picked from the rows as they pass).
    const QImage a = QImage::fromData(wholeIcon.png), b = QImage::fromData(rowsIcon.png);
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(near(meanColor(b, b.rect()).rgb(), meanColor(a, a.rect()), 6));
  }
}

TEST(FramePreparation, APhotoDrawnFromRowsCountsOnlyItsWindow) {
  // The preparation budget counts what a photo holds: a photo drawn from rows
  // holds a window of rows and the encoder's picture, not its whole decode,
  // so more photos are prepared at once. A photo turned by its orientation
  // is decoded whole, and counted so.
  const QString dir = testenv::makeTempDir();
  const QVSPhotoPtr photo = detailedPhoto(dir + "/photo.jpg", QSize(1200, 900));
  const QSize frame(1152, 648);
  const qint64 encoderPicture = qint64(frame.width()) * frame.height() * 3 / 2;
  const qint64 decode = qint64(1200) * 900 * 4;
  for (const bool fill : {true, false}) {
    SCOPED_TRACE(fill ? "fill" : "fit");
    const qint64 whole = preparationBytes(*photo, frame, fill, kAlwaysWhole);
    const qint64 rows = preparationBytes(*photo, frame, fill, kAlwaysRows);
    EXPECT_GE(whole, decode + encoderPicture);
    // A band of 128 frame rows needs 128 / 0.96 (fill) or 128 / 0.72 (fit)
    // rows of the photo, and a few more.
    const qint64 window = qint64(1200) * 4 * (fill ? 134 : 178);
    EXPECT_GE(rows, window + encoderPicture);
    EXPECT_LT(rows, window + encoderPicture + (qint64(10) << 20));
    if (!fill) EXPECT_LT(rows * 2, whole);
    // The default keeps photos of this size whole.
    EXPECT_EQ(preparationBytes(*photo, frame, fill), whole);
  }

  // The same photo stored on its side, tagged "rotate 90".
  QImage sideways = QImage(dir + "/photo.jpg").transformed(QTransform().rotate(-90));
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(sideways.save(&buffer, "JPEG", 92));
  }
  const QByteArray tiff = QByteArray("II*\0\x08\0\0\0", 8) + QByteArray("\x01\0", 2) +
                          QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12) + QByteArray("\0\0\0\0", 4);
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray app1("\xff\xe1", 2);
  app1.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xff)).append(payload);
  jpeg.insert(2, app1);
  QFile out(dir + "/turned.jpg");
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(jpeg);
  out.close();
  const QVSPhotoPtr turned = recordOfSize(dir + "/turned.jpg", photo->size());
  EXPECT_GE(preparationBytes(*turned, frame, true, kAlwaysRows), decode + encoderPicture);

  // With those costs the workers take several photos at once where the
  // whole decodes would go one by one.
  for (const qint64 threshold : {kAlwaysWhole, kAlwaysRows}) {
    const qint64 cost = preparationBytes(*photo, frame, false, threshold);
    FakeRendererContext context(dir);
    QVSFrameWorkerPool pool(context, 4);
    std::atomic<int> running{0}, most{0};
    pool.start(
        8,
        [&](int) {
          const int now = ++running;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {}
          // Whole decodes never overlap, whatever the timing; rows wait (a
          // while at most) for two others to overlap them.
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          if (threshold == kAlwaysWhole)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          else
            while (most.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
          --running;
          return QVSFrameRecord{};
        },
        [&](int) { return cost; }, decode + encoderPicture + cost);
    ASSERT_GT(cost, 0);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(pool.takeRecord(i).has_value());
    pool.stop();
    if (threshold == kAlwaysWhole)
      EXPECT_EQ(most.load(), 1);
    else
      EXPECT_GE(most.load(), 3);
  }
}

TEST(FramePreparation, APhotoDamagedHalfwayGivesWhatItsWholeDecodeGives) {
  // A photo cut short or garbled halfway: drawn from rows, it gives the
  // frame its whole decode gives, or none when that one fails; never a
  // crash, and a photo that cannot be drawn is logged once.
  const QString dir = testenv::makeTempDir();
  const QVSPhotoPtr photo = detailedPhoto(dir + "/photo.jpg", QSize(1200, 900));
  QFile in(photo->photoURL());
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray good = in.readAll();
  in.close();
  QByteArray garbled = good;
  for (int i = good.size() / 2; i < good.size() / 2 + 4000; ++i) garbled[i] = char((i * 7919) & 0xff);
  QByteArray markerMidway = good;
  markerMidway.insert(good.size() / 2, QByteArray("\xff\xc0\x00\x03\x08", 5));
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"cut short", good.left(good.size() / 2)},
      {"garbled", garbled},
      {"a frame header in the middle of the data", markerMidway},
  };
  const QSize frame(1152, 648);
  for (const Case& c : cases) {
    for (const bool fill : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (fill ? ", fill" : ", fit"));
      const QString path = dir + "/damaged.jpg";
      QFile out(path);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(c.bytes);
      out.close();
      const QVSPhotoPtr damaged = recordOfSize(path, photo->size());
      platform::Error wholeError, rowsError;
      const QImage whole = frameImageForPhoto(*damaged, frame, fill, 3, 8, nullptr, &wholeError, kAlwaysWhole);
      const QImage rows = frameImageForPhoto(*damaged, frame, fill, 3, 8, nullptr, &rowsError, kAlwaysRows);
      EXPECT_EQ(whole.isNull(), rows.isNull());
      if (!whole.isNull() && !rows.isNull())
        EXPECT_TRUE(whole == rows) << "rows differ: " << differingRows(whole, rows).toStdString();
      if (rows.isNull()) EXPECT_TRUE(rowsError.text().contains(path));

      auto writer = media::MovieWriter::create(testenv::makeTempDir() + "/m.mov", media::VideoCodec::PhotoJPEG,
                                               frame, 10000, &wholeError);
      ASSERT_TRUE(writer);
      platform::LogCapture log;
      const QVSFrameRecord record = prepareFrame(*damaged, *writer, fill, 3, 8, kAlwaysRows);
      EXPECT_EQ(bool(record.buffer), !whole.isNull());
      if (!record.buffer) {
        EXPECT_EQ(log.texts().filter(path).size(), 1) << log.texts().join('\n').toStdString();
        EXPECT_EQ(record.icon.fileType, "jpg");
      }
      writer->cancelWriting();
    }
  }
}

// A BMP cut short is left out of the movie as one that does not decode,
// rather than drawn with its missing rows black; a palette TIFF and a GIF
// just under the pixel limit give their frames within the process's decode
// memory, and an interlaced GIF of that size, which would take a gigabyte,
// is left out.
TEST(FramePreparation, ACutBmpIsLeftOutAndLargePicturesStayWithinTheDecodeMemory) {
  const QString dir = testenv::makeTempDir();
  const QString whole = dir + "/whole.bmp", cut = dir + "/cut.bmp", tiff = dir + "/large.tiff",
                gif = dir + "/large.gif", interlaced = dir + "/interlaced.gif";
  ASSERT_TRUE(testenv::drawnPhoto({640, 480}).convertToFormat(QImage::Format_RGB888).save(whole));
  ASSERT_TRUE(testenv::writeCutCopy(whole, cut, QFileInfo(whole).size() / 2));
  const QSize large(16384, 16383);
  for (const auto& [path, bytes] :
       {std::pair{tiff, testenv::bandedPaletteTiff(large)}, std::pair{gif, testenv::bandedGif(large)},
        std::pair{interlaced, testenv::bandedGif(large, testenv::fourBandColours(), true)}}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  const QSize frame(1920, 1080);
  auto writer = media::MovieWriter::create(testenv::makeTempDir() + "/m.mov", media::VideoCodec::PhotoJPEG, frame,
                                           10000, nullptr);
  ASSERT_TRUE(writer);
  const struct {
    QString path;
    QSizeF size;
    bool unreadable;
  } cases[] = {
      {whole, {640, 480}, false},
      {cut, {640, 480}, true},
      {tiff, QSizeF(large), false},
      {gif, QSizeF(large), false},
      {interlaced, QSizeF(large), true},
  };
  for (const auto& c : cases) {
    for (const bool fill : {true, false}) {
      SCOPED_TRACE(QFileInfo(c.path).fileName().toStdString() + (fill ? ", fill" : ", fit"));
      platform::imageDecodeMemory().resetPeak();
      const QVSFrameRecord record = prepareFrame(*recordOfSize(c.path, c.size), *writer, fill, 0, 1);
      EXPECT_EQ(record.unreadable, c.unreadable);
      EXPECT_EQ(bool(record.buffer), !c.unreadable);
      EXPECT_LE(platform::imageDecodeMemory().peak(), platform::kImageDecodeMemory);
      EXPECT_EQ(platform::imageDecodeMemory().held(), 0);
    }
  }
  writer->cancelWriting();
}
