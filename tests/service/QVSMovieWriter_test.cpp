// The movie writer stage end to end: real encodes, inspected with ffprobe and
// decoded back to pictures with ffmpeg.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <limits>

#include "platform/faces/face_detector.h"
#include "platform/log/log.h"
#include "platform/media/movie_writer.h"
#include "service/QVSFrameCaption.h"
#include "service/QVSFrameGeometry.h"
#include "service/QVSFramePreparation.h"
#include "service/QVSMovieWriter.h"
#include "service/QVSServiceStages.h"
#include "tests/service/frame_test_support.h"
#include "tests/support/drawn_photos.h"

using namespace frametest;

namespace {

QString render(FakeRendererContext& context, const QList<QVSPhotoPtr>& photos, qint64 quality,
               bool fill, double seconds, const QString& codec, platform::Error* error = nullptr) {
  platform::Error local;
  return videoWithPhotos(context, photos, quality, fill, seconds, codec, error ? error : &local);
}

QList<QVSPhotoPtr> solidPhotos(const QString& dir, int count, QSize size, QColor color) {
  QList<QVSPhotoPtr> photos;
  for (int i = 0; i < count; ++i)
    photos << solidPhoto(QString("%1/p%2.jpg").arg(dir).arg(i, 3, 10, QChar('0')), size, color);
  return photos;
}

QStringList filesNamed(const QString& dir, const QString& name) {
  QStringList found;
  QDirIterator it(dir, {name}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) found << it.next();
  return found;
}

}  // namespace

TEST(MovieWriter, CodecTimingAndLayout) {
  struct Case {
    QString codec;
    QString codecName;
    QString tag;
  };
  const Case cases[] = {
      {"h264", "h264", "avc1"},
      {"jpeg", "mjpeg", "jpeg"},
      {"", "mjpeg", "jpeg"},  // no codec asked for: Photo-JPEG
  };
  const double d = 0.5;
  const int n = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec.toStdString());
    const QString dir = testenv::makeTempDir();
    FakeRendererContext context(dir);
    const QString movie = render(context, solidPhotos(dir, n, {64, 48}, Qt::darkYellow), 240, false, d, c.codec);
    ASSERT_FALSE(movie.isEmpty());
    EXPECT_EQ(QFileInfo(movie).fileName(), "videoWithoutSound.mov");
    EXPECT_NE(QFileInfo(movie).absolutePath(), QDir(dir).absolutePath());  // in its own subfolder

    const QJsonObject info = ffprobe(movie, {"-show_streams", "-show_format", "-show_packets"});
    const QJsonObject stream = info["streams"].toArray().at(0).toObject();
    EXPECT_EQ(stream["codec_name"].toString(), c.codecName);
    EXPECT_EQ(stream["codec_tag_string"].toString(), c.tag);
    EXPECT_EQ(stream["width"].toInt(), 320);
    EXPECT_EQ(stream["height"].toInt(), 240);
    EXPECT_EQ(stream["time_base"].toString(), "1/10000");
    EXPECT_NEAR(stream["duration"].toString().toDouble(), n * d, 1e-3);
    EXPECT_NEAR(info["format"].toObject()["duration"].toString().toDouble(), n * d, 1e-3);
    EXPECT_TRUE(info["format"].toObject()["format_name"].toString().contains("mov"));

    const QJsonArray packets = info["packets"].toArray();
    ASSERT_EQ(packets.size(), n);
    for (int i = 0; i < n; ++i) {
      const QJsonObject p = packets[i].toObject();
      EXPECT_EQ(p["pts"].toInteger(), qint64(i * d * 10000)) << i;
      EXPECT_EQ(p["duration"].toInteger(), qint64(d * 10000)) << i;
    }

    const QStringList atoms = topLevelAtoms(movie);
    ASSERT_TRUE(atoms.contains("moov") && atoms.contains("mdat")) << atoms.join(",").toStdString();
    EXPECT_LT(atoms.indexOf("moov"), atoms.indexOf("mdat")) << atoms.join(",").toStdString();

    // Progress: one size report per photo, one rendering report per frame,
    // then the writing report.
    int rendering = 0;
    for (const QVSProgressReport& r : context.reports())
      if (r.title == "VideoCreationTitleRenderingVideo") {
        ++rendering;
        EXPECT_EQ(r.total, n);
        EXPECT_EQ(r.progress, rendering);
        EXPECT_FALSE(r.image.png.isEmpty());
      }
    EXPECT_EQ(rendering, n);
    EXPECT_EQ(context.reports().last().title, "VideoCreationTitleWritingVideo");
  }
}

TEST(MovieWriter, FrameSizeForEveryQualityAndTheLadder) {
  const QString dir = testenv::makeTempDir();
  const QString tiny = dir + "/tiny.jpg";
  solidPhoto(tiny, QSize(32, 24), Qt::gray);
  auto record = [&](QSizeF size) {
    auto p = std::make_shared<QVSPhoto>();
    p->setPhotoURL(tiny);
    p->setSize(size);
    p->setFileSize(QFileInfo(tiny).size());
    return p;
  };
  struct Case {
    qint64 quality;
    QList<QSizeF> photos;
    QSize expected;
  };
  const Case cases[] = {
      {240, {{32, 24}}, {320, 240}},        {360, {{32, 24}}, {640, 360}},
      {480, {{32, 24}}, {854, 480}},        {720, {{32, 24}}, {1280, 720}},
      {1080, {{32, 24}}, {1920, 1080}},     {1440, {{32, 24}}, {2560, 1440}},
      {2160, {{32, 24}}, {3840, 2160}},
      {-1, {{3000, 2000}, {800, 600}}, {640, 360}},
      {-1, {{2000, 1200}, {4000, 3000}}, {1920, 1080}},
      {-1, {{4000, 1000}, {6000, 4000}}, {1280, 720}},
      {-1, {{600, 4000}}, {320, 240}},
  };
  for (const Case& c : cases) {
    FakeRendererContext context(dir);
    QList<QVSPhotoPtr> photos;
    for (QSizeF s : c.photos) photos << record(s);
    const QString movie = render(context, photos, c.quality, false, 1.0, "jpeg");
    ASSERT_FALSE(movie.isEmpty()) << c.quality;
    const QJsonObject stream = ffprobe(movie, {"-show_streams"})["streams"].toArray().at(0).toObject();
    EXPECT_EQ(QSize(stream["width"].toInt(), stream["height"].toInt()), c.expected)
        << "quality " << c.quality;
  }
}

TEST(MovieWriter, FitShowsBarsAndFillCoversTheFrame) {
  const QString dir = testenv::makeTempDir();
  QList<QVSPhotoPtr> photos{solidPhoto(dir + "/wide.jpg", QSize(4000, 3000), Qt::white)};
  for (bool fill : {false, true}) {
    SCOPED_TRACE(fill ? "fill" : "fit");
    FakeRendererContext context(dir);
    // The only frame carries the caption at the bottom left; look above it.
    const QString movie = render(context, photos, 720, fill, 1.0, "jpeg");
    ASSERT_FALSE(movie.isEmpty());
    const QList<QImage> frames = decodedFrames(movie);
    ASSERT_EQ(frames.size(), 1);
    const QImage& f = frames.first();
    ASSERT_EQ(f.size(), QSize(1280, 720));
    for (int y = 0; y < 400; y += 7) {
      for (int x = 0; x < 1280; x += 3) {
        const bool inPhoto = fill || (x >= 160 + 2 && x < 1120 - 2);
        const bool inBar = !fill && (x < 160 - 2 || x >= 1120 + 2);
        if (inPhoto) {
          ASSERT_TRUE(near(f.pixel(x, y), Qt::white, 12)) << x << "," << y;
        }
        if (inBar) {
          ASSERT_TRUE(near(f.pixel(x, y), Qt::black, 12)) << x << "," << y;
        }
      }
    }
  }
}

TEST(MovieWriter, CaptionOnExactlyTheChosenFrames) {
  struct Case {
    int count;
    QList<int> captioned;
  };
  const Case cases[] = {
      {8, {0, 7}},
      {14, {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13}},
  };
  const QColor grey(90, 110, 130);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const QString dir = testenv::makeTempDir();
    FakeRendererContext context(dir);
    const QString movie = render(context, solidPhotos(dir, c.count, {320, 240}, grey), 240, true, 0.2, "jpeg");
    ASSERT_FALSE(movie.isEmpty());
    const QList<QImage> frames = decodedFrames(movie);
    ASSERT_EQ(frames.size(), c.count);
    QList<int> captioned;
    for (int i = 0; i < frames.size(); ++i) {
      // The two caption lines occupy the lower left: count pixels that differ
      // clearly from the photo there; elsewhere the frame is plain.
      int changed = 0;
      for (int y = 240 - 70; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
          if (!near(frames[i].pixel(x, y), grey, 25)) ++changed;
      int changedAbove = 0;
      for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 320; ++x)
          if (!near(frames[i].pixel(x, y), grey, 25)) ++changedAbove;
      EXPECT_EQ(changedAbove, 0) << "frame " << i;
      if (changed > 200) captioned << i;
    }
    EXPECT_EQ(captioned, c.captioned);
  }
}

TEST(MovieWriter, FaceNearTheTopOfATallPhotoStaysInView) {
  const QString dir = testenv::makeTempDir();
  // A tall photo: a photo around a face, enlarged, at the top; plain green
  // below. Centred, the frame would show green only.
  const QImage face = testenv::drawnPhoto({548, 342}, testenv::kOneFaceHigh).copy(150, 20, 250, 230).scaled(
      750, 690, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage tall(900, 2400, QImage::Format_RGB32);
  const QColor green(0, 200, 0);
  tall.fill(green);
  QPainter(&tall).drawImage(75, 0, face);
  QList<QVSPhotoPtr> photos{writePhoto(dir + "/tall.jpg", tall, 95)};

  FakeRendererContext context(dir);
  const QString movie = render(context, photos, 360, true, 1.0, "jpeg");
  ASSERT_FALSE(movie.isEmpty());
  const QList<QImage> frames = decodedFrames(movie);
  ASSERT_EQ(frames.size(), 1);
  const QImage& f = frames.first();
  ASSERT_EQ(f.size(), QSize(640, 360));

  int greenPixels = 0, all = 0;
  for (int y = 0; y < 200; y += 2)  // above the caption
    for (int x = 0; x < 640; x += 2, ++all)
      if (near(f.pixel(x, y), green, 40)) ++greenPixels;
  EXPECT_LT(greenPixels, all / 4);
  EXPECT_TRUE(platform::faceUnionRect(f).has_value()) << "the face is in the frame";
  // Fill covers the frame: no black border anywhere.
  for (int x = 0; x < 640; x += 5) {
    EXPECT_FALSE(near(f.pixel(x, 0), Qt::black, 8)) << x;
    EXPECT_FALSE(near(f.pixel(x, 359), Qt::black, 8)) << x;
  }
}

TEST(MovieWriter, OutOfOrderPreparationStillWritesListOrder) {
  const QString dir = testenv::makeTempDir();
  // The first photo is large and noisy (slow to decode); the others are small
  // and finish first on the other workers.
  QImage big(6000, 4000, QImage::Format_RGB32);
  for (int y = 0; y < big.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(big.scanLine(y));
    for (int x = 0; x < big.width(); ++x) line[x] = qRgb(200 + (x * 7 + y * 13) % 50, 0, 0);
  }
  const QList<QColor> colors{QColor(225, 0, 0), Qt::green, Qt::blue, Qt::yellow, Qt::cyan,
                             Qt::magenta, Qt::white, QColor(128, 128, 128)};
  QList<QVSPhotoPtr> photos{writePhoto(dir + "/big.jpg", big, 98)};
  for (int i = 1; i < colors.size(); ++i)
    photos << solidPhoto(QString("%1/s%2.jpg").arg(dir).arg(i), QSize(320, 240), colors[i]);

  FakeRendererContext context(dir);
  const QString movie = render(context, photos, 240, true, 0.25, "h264");
  ASSERT_FALSE(movie.isEmpty());
  const QList<QImage> frames = decodedFrames(movie);
  ASSERT_EQ(frames.size(), colors.size());
  for (int i = 0; i < frames.size(); ++i) {
    const QColor mean = meanColor(frames[i], QRect(40, 20, 240, 80));
    EXPECT_TRUE(near(mean.rgb(), colors[i], 40)) << "frame " << i << " is " << mean.name().toStdString()
                                                 << ", wanted " << colors[i].name().toStdString();
  }
}

TEST(MovieWriter, CancelWhileWritingRemovesTheMovie) {
  const QString dir = testenv::makeTempDir();
  FakeRendererContext context(dir);
  int rendered = 0;
  context.onReport = [&](const QVSProgressReport& r) {
    if (r.title == "VideoCreationTitleRenderingVideo" && ++rendered == 3) context.setCancelled();
  };
  platform::Error error;
  const QString movie =
      render(context, solidPhotos(dir, 30, {320, 240}, Qt::darkBlue), 240, false, 0.5, "h264", &error);
  EXPECT_TRUE(movie.isEmpty());
  EXPECT_TRUE(context.isCancelled());
  EXPECT_FALSE(error.isSet());
  EXPECT_TRUE(filesNamed(dir, "videoWithoutSound.mov").isEmpty());
  EXPECT_EQ(rendered, 3);
}

TEST(MovieWriter, UnreadablePhotosNeitherHangNorFailTheRun) {
  const QString dir = testenv::makeTempDir();
  QList<QVSPhotoPtr> photos = solidPhotos(dir, 5, {320, 240}, Qt::white);
  // Deleted after it was added: found before frames are queued, left out.
  QFile::remove(photos[1]->photoURL());
  // Looks like a PNG but its data is broken: passes the check, fails to
  // decode, and is left out like the others.
  QFile broken(photos[2]->photoURL());
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x'));
  broken.close();
  // Replaced by text after it was added: the sizing reads no photo, so its
  // frame worker finds it, and the writer leaves it out; the photo after it
  // moves up into its time.
  QFile text(photos[3]->photoURL());
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("this is no image");
  text.close();
  QFile::remove(photos[4]->photoURL());
  ASSERT_TRUE(QFile::copy(photos[0]->photoURL(), photos[4]->photoURL()));

  for (const char* codec : {"jpeg", "h264"}) {
    FakeRendererContext context(dir);
    QList<QVSProgressReport> rendering;
    context.onReport = [&](const QVSProgressReport& r) {
      if (r.title == "VideoCreationTitleRenderingVideo") rendering << r;
    };
    platform::LogCapture log;
    const QString movie = render(context, photos, 240, false, 1.0, codec);
    ASSERT_FALSE(movie.isEmpty()) << codec;
    EXPECT_FALSE(context.isCancelled());
    EXPECT_TRUE(log.containsText(photos[1]->photoURL()));
    EXPECT_TRUE(log.containsText(photos[3]->photoURL()));

    const QList<QImage> frames = decodedFrames(movie);
    ASSERT_EQ(frames.size(), 2) << codec;
    for (const QImage& frame : frames)
      EXPECT_TRUE(near(meanColor(frame, QRect(10, 10, 300, 100)).rgb(), Qt::white, 10));
    const QJsonObject format = ffprobe(movie, {"-show_format"})["format"].toObject();
    EXPECT_NEAR(format["duration"].toString().toDouble(), 2.0, 1e-3) << codec;
    // The count the user sees ends at the frames the movie has.
    ASSERT_FALSE(rendering.isEmpty());
    EXPECT_EQ(rendering.last().progress, 2.0);
    EXPECT_EQ(rendering.last().total, 2.0);
    // The photos left out are named, in movie order, whichever step found
    // them, by title, with why.
    using Reason = platform::ipc::PhotoLeftOut::Reason;
    const QList<platform::ipc::PhotoLeftOut> leftOut = context.photosNotShown();
    const QList<std::pair<int, Reason>> expected{{1, Reason::Gone}, {2, Reason::Damaged}, {3, Reason::Damaged}};
    ASSERT_EQ(leftOut.size(), expected.size());
    for (qsizetype i = 0; i < leftOut.size(); ++i) {
      const QVSPhotoPtr& photo = photos[expected[i].first];
      EXPECT_EQ(leftOut[i].path, photo->photoURL());
      EXPECT_EQ(leftOut[i].title, photo->title().isEmpty() ? QFileInfo(photo->photoURL()).fileName() : photo->title());
      EXPECT_EQ(leftOut[i].reason, expected[i].second) << leftOut[i].path.toStdString();
    }
  }

  // Nothing readable at all, whether gone, no picture or a broken one: an
  // error, no movie.
  for (const QList<QVSPhotoPtr>& none : {QList<QVSPhotoPtr>{photos[1]}, QList<QVSPhotoPtr>{photos[3]},
                                         QList<QVSPhotoPtr>{photos[2]}, QList<QVSPhotoPtr>{photos[3], photos[1]}}) {
    FakeRendererContext context(dir);
    platform::Error error;
    const QStringList before = filesNamed(dir, "videoWithoutSound.mov");
    EXPECT_TRUE(render(context, none, 240, false, 1.0, "jpeg", &error).isEmpty());
    EXPECT_TRUE(error.isSet());
    EXPECT_EQ(filesNamed(dir, "videoWithoutSound.mov"), before);
  }
}

TEST(MovieWriter, HeadStartIsOneRoundOfTheWorkers) {
  const qint64 hd = qint64(1920) * 1080 * 3 / 2, uhd = qint64(3840) * 2160 * 3 / 2;
  struct Case {
    const char* what;
    qint64 frameBytes;
    int count, workers, expected;
  };
  const Case cases[] = {
      {"1080p on six workers", hd, 60, 6, 5},
      {"1080p on two cores' two workers: one photo each, not three rounds", hd, 60, 2, 2},
      {"fewer photos than workers", hd, 3, 6, 3},
      {"2160p: two frames' memory", uhd, 60, 6, 2},
      {"2160p on one worker", uhd, 60, 1, 1},
      {"one photo", hd, 1, 6, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(headStartFrames(c.frameBytes, c.count, c.workers), c.expected) << c.what;
}

TEST(MovieWriter, EmptyListAndBadDuration) {
  const QString dir = testenv::makeTempDir();
  FakeRendererContext context(dir);
  platform::Error error;
  EXPECT_TRUE(render(context, {}, 240, false, 1.0, "jpeg", &error).isEmpty());
  EXPECT_FALSE(error.isSet());
  const QList<QVSPhotoPtr> photos = solidPhotos(dir, 1, {32, 24}, Qt::red);
  for (double seconds : {0.0, -1.0, 0.00001, std::nan(""), 1e300}) {
    platform::Error bad;
    EXPECT_TRUE(render(context, photos, 240, false, seconds, "jpeg", &bad).isEmpty()) << seconds;
    EXPECT_TRUE(bad.isSet()) << seconds;
  }
}

namespace {

// The lowest PSNR (dB) over the frame pairs of two movies, as ffmpeg's psnr
// filter measures it; infinity when every frame is the same, -1 on failure.
double lowestPsnr(const QString& a, const QString& b) {
  QByteArray log;
  if (!testenv::ffmpeg({"-v", "info", "-i", a, "-i", b, "-lavfi", "[0:v][1:v]psnr", "-f", "null", "-"},
                       nullptr, &log))
    return -1;
  const int at = log.lastIndexOf("min:");
  if (at < 0) return -1;
  const QByteArray value = log.mid(at + 4).split(' ').first().trimmed();
  if (value.startsWith("inf")) return std::numeric_limits<double>::infinity();
  bool ok = false;
  const double psnr = value.toDouble(&ok);
  return ok ? psnr : -1;
}

}  // namespace

TEST(MovieWriter, FramesDrawnBandByBandMatchTheWholeFrame) {
  // The stage draws each frame a band at a time straight into the encoder's
  // picture. The same frame drawn whole (the picture of frameImageForPhoto)
  // and converted at once must make the same movie: framing, faces, caption
  // and colours unchanged.
  const QString dir = testenv::makeTempDir();
  // A photo with a face, large enough to be decoded at a reduced scale.
  const QImage faces = testenv::drawnPhoto({2400, 1500}, testenv::kOneFaceHigh);
  const QVSPhotoPtr landscape = writePhoto(dir + "/landscape.jpg", faces, 92);
  const QVSPhotoPtr portrait = writePhoto(dir + "/portrait.jpg", faces.transformed(QTransform().rotate(90)), 92);
  struct Case {
    const char* what;
    QVSPhotoPtr photo;
    qint64 quality;
    bool fill;
    QString codec;
  };
  const Case cases[] = {
      {"fill, faces, H.264", landscape, 720, true, "h264"},
      {"fit, Photo-JPEG", landscape, 1080, false, "jpeg"},
      {"portrait fill, Photo-JPEG", portrait, 480, true, "jpeg"},
      {"portrait fit, H.264, a last band shorter than the others", portrait, 360, false, "h264"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRendererContext context(testenv::makeTempDir());
    const QString banded = render(context, {c.photo}, c.quality, c.fill, 1.0, c.codec);
    ASSERT_FALSE(banded.isEmpty());

    const QSize frameSize = frameSizeForQuality(c.quality);
    platform::Error error;
    const QString whole = testenv::makeTempDir() + "/whole.mov";
    auto writer = media::MovieWriter::create(whole, media::videoCodecForName(c.codec), frameSize, 10000, &error);
    ASSERT_TRUE(writer) << error.text().toStdString();
    const QImage picture = frameImageForPhoto(*c.photo, frameSize, c.fill, 0, 1, nullptr, &error);
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(writer->appendFrame(writer->convertImage(picture, &error), 0, 10000, &error));
    ASSERT_TRUE(writer->finishWriting(&error)) << error.text().toStdString();

    EXPECT_GE(lowestPsnr(banded, whole), 45.0);
  }
}

TEST(MovieWriter, FramesDrawnFromRowsMakeTheSameMovie) {
  // Photos drawn from a window of rows decoded as the bands move down, as
  // large photos are at 2160p, make the very movie their whole decodes make:
  // each record's picture through the encoder, fill with faces and fit with
  // bars, the caption frames included. Photo-JPEG codes the same picture to
  // the same bytes every time; x264's rate control across its slice threads
  // does not (two encodes of one grainy picture differ by a few grey levels),
  // so H.264 could not tell a wrong pixel from the encoder's own choices.
  const QString dir = testenv::makeTempDir();
  const QImage faces = testenv::drawnPhoto({1200, 900}, testenv::kOneFaceHigh);
  QImage tall(900, 2400, QImage::Format_RGB32);
  tall.fill(QColor(0, 200, 0));
  QPainter(&tall).drawImage(75, 0, testenv::drawnPhoto({548, 342}, testenv::kOneFaceHigh).copy(150, 20, 250, 230).scaled(750, 690));
  const QList<QVSPhotoPtr> photos{
      writePhoto(dir + "/landscape.jpg", faces, 92),
      writePhoto(dir + "/portrait.jpg", faces.transformed(QTransform().rotate(90)), 92),
      writePhoto(dir + "/wide.jpg", faces.scaled(1200, 499), 92),
      // the face at the top of a tall photo moves it
      writePhoto(dir + "/tall.jpg", tall, 92),
  };
  const QSize frameSize(1152, 648);
  for (const bool fill : {true, false}) {
    SCOPED_TRACE(fill ? "fill" : "fit");
    QStringList movies;
    for (const qint64 threshold : {std::numeric_limits<qint64>::max(), qint64(0)}) {
      platform::Error error;
      movies << testenv::makeTempDir() + "/movie.mov";
      auto writer = media::MovieWriter::create(movies.last(), media::VideoCodec::PhotoJPEG, frameSize, 10000, &error);
      ASSERT_TRUE(writer) << error.text().toStdString();
      for (int i = 0; i < photos.size(); ++i) {
        QVSFrameRecord record = prepareFrame(*photos[i], *writer, fill, i, photos.size(), threshold);
        ASSERT_TRUE(record.buffer);
        EXPECT_FALSE(record.icon.png.isEmpty());
        ASSERT_TRUE(writer->appendFrame(std::move(record.buffer), i * 10000, 10000, &error));
      }
      ASSERT_TRUE(writer->finishWriting(&error)) << error.text().toStdString();
    }
    EXPECT_EQ(decodedFrames(movies[0]).size(), photos.size());
    EXPECT_EQ(lowestPsnr(movies[0], movies[1]), std::numeric_limits<double>::infinity());
  }
}

TEST(FrameAppender, CancelWakesTheWriterWaitingForTheEncoder) {
  // The encoder is held inside its first frame (its progress report does not
  // return): the writer fills the queue and waits for room. A cancel from
  // another thread must end that wait at once, the frames still queued are
  // never encoded, and the cancelled movie leaves no file.
  const QString dir = testenv::makeTempDir();
  const QString path = dir + "/appended.mov";
  platform::Error error;
  std::unique_ptr<media::MovieWriter> writer =
      media::MovieWriter::create(path, media::VideoCodec::H264, QSize(320, 240), 10000, &error);
  ASSERT_TRUE(writer) << error.text().toStdString();
  platform::CancelToken cancel;

  std::mutex mutex;
  std::condition_variable changed;
  bool encoding = false;
  bool letGo = false;
  std::atomic<int> appended{0}, released{0};
  FrameAppender appender(
      *writer, cancel,
      [&](const FrameAppender::Item&) {
        ++appended;
        std::unique_lock lock(mutex);
        encoding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return letGo; });
      },
      [&] { ++released; });
  struct Outcome {
    int pushed = 0;
    bool errorSet = false;
  };
  std::future<Outcome> writing = std::async(std::launch::async, [&] {
    Outcome outcome;
    for (int i = 0; i < 20; ++i) {
      FrameAppender::Item item;
      item.frame = writer->blackFrame(nullptr);
      item.pts = i * 1000;
      item.duration = 1000;
      item.index = i;
      platform::Error pushError;
      if (!appender.push(std::move(item), &pushError)) {
        outcome.errorSet = pushError.isSet();
        break;
      }
      ++outcome.pushed;
    }
    return outcome;
  });
  // Whatever happens below, the encoder is let go before the writing thread
  // and the appender are waited for.
  struct LetGo {
    std::function<void()> run;
    ~LetGo() { run(); }
  } letGoAtExit{[&] {
    std::lock_guard lock(mutex);
    letGo = true;
    changed.notify_all();
  }};
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return encoding; }));
  }

  cancel.cancel();
  ASSERT_EQ(writing.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the writer still waits for the encoder after the cancel";
  const Outcome outcome = writing.get();
  EXPECT_FALSE(outcome.errorSet);  // a cancel is no failure
  EXPECT_LT(outcome.pushed, 20);

  letGoAtExit.run();
  EXPECT_TRUE(appender.finish(&error));  // ends without encoding what is queued
  EXPECT_EQ(appended.load(), 1);
  EXPECT_EQ(released.load(), 1);
  writer->cancelWriting();
  EXPECT_FALSE(QFile::exists(path));
}
