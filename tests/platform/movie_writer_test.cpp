// media::MovieWriter's own contract, seen through ffprobe: frames shown at the
// times they were given, times that must rise, a cancel that removes the
// file, and a finish that fails with its error and leaves no file.
#include "platform/media/movie_writer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <map>

#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using media::MovieWriter;
using media::VideoCodec;

constexpr int kTimeScale = 10;
const QSize kSize(64, 48);

std::unique_ptr<MovieWriter> open(const QString& path, VideoCodec codec) {
  platform::Error error;
  auto writer = MovieWriter::create(path, codec, kSize, kTimeScale, &error);
  EXPECT_TRUE(writer) << error.text().toStdString();
  return writer;
}

bool append(MovieWriter& writer, qint64 pts, qint64 duration, platform::Error* error) {
  QImage image(kSize, QImage::Format_RGB32);
  image.fill(QColor::fromHsv(int(pts * 37 % 360), 200, 200));
  media::FramePtr frame = writer.convertImage(image, error);
  if (!frame) return false;
  return writer.appendFrame(std::move(frame), pts, duration, error);
}

struct TimesCase {
  const char* name;
  VideoCodec codec;
  QList<qint64> pts;  // the last one is appended after the others succeeded
  bool lastAccepted;
};
void PrintTo(const TimesCase& c, std::ostream* os) { *os << c.name; }

class MovieWriterTimes : public testing::TestWithParam<TimesCase> {};

TEST_P(MovieWriterTimes, FramesShowAtTheirTimesAndTimesMustRise) {
  const TimesCase& c = GetParam();
  const QString path = testenv::makeTempDir(QStringLiteral("writer")) + QStringLiteral("/movie.mov");
  auto writer = open(path, c.codec);
  ASSERT_TRUE(writer);
  QList<qint64> accepted;
  for (qsizetype i = 0; i < c.pts.size(); ++i) {
    platform::Error error;
    const bool ok = append(*writer, c.pts[i], 3, &error);
    if (i + 1 < c.pts.size() || c.lastAccepted) {
      ASSERT_TRUE(ok) << error.text().toStdString();
      accepted << c.pts[i];
    } else {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(error.text().contains(QLatin1String("time"))) << error.text().toStdString();
    }
  }
  platform::Error error;
  ASSERT_TRUE(writer->finishWriting(&error)) << error.text().toStdString();

  // Every frame that was taken is in the movie at its own time.
  const QJsonObject probed = testenv::ffprobe(path, {"-show_entries", "packet=pts_time", "-select_streams", "v:0"});
  QList<double> times;
  for (const QJsonValue& p : probed.value("packets").toArray())
    times << testenv::probeNumber(p.toObject(), QStringLiteral("pts_time"));
  std::sort(times.begin(), times.end());
  ASSERT_EQ(times.size(), accepted.size());
  for (qsizetype i = 0; i < accepted.size(); ++i) EXPECT_NEAR(times[i], double(accepted[i]) / kTimeScale, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MovieWriterTimes,
    testing::Values(TimesCase{"risingPhotoJpeg", VideoCodec::PhotoJPEG, {0, 3, 7, 20}, true},
                    TimesCase{"risingH264", VideoCodec::H264, {0, 3, 7, 20}, true},
                    TimesCase{"sameTimeTwiceRefused", VideoCodec::PhotoJPEG, {0, 3, 3}, false},
                    TimesCase{"goingBackRefused", VideoCodec::H264, {0, 5, 4}, false}),
    [](const testing::TestParamInfo<TimesCase>& info) { return std::string(info.param.name); });

struct EndCase {
  const char* name;
  VideoCodec codec;
  bool cancel;            // cancelWriting() before the finish
  bool removeFileFirst;   // the file vanishes under the writer
};

TEST(MovieWriterEnd, ACancelOrAFailedFinishLeavesNoFileAndTheFinishSaysWhy) {
  const EndCase cases[] = {
      {"cancel", VideoCodec::PhotoJPEG, true, false},
      {"cancel h264", VideoCodec::H264, true, false},
      {"file gone before the finish", VideoCodec::PhotoJPEG, false, true},
      {"file gone before the finish, h264", VideoCodec::H264, false, true},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = testenv::makeTempDir(QStringLiteral("writer")) + QStringLiteral("/movie.mov");
    auto writer = open(path, c.codec);
    ASSERT_TRUE(writer);
    platform::Error error;
    ASSERT_TRUE(append(*writer, 0, 5, &error)) << error.text().toStdString();
    ASSERT_TRUE(append(*writer, 5, 5, &error)) << error.text().toStdString();
    if (c.cancel) {
      writer->cancelWriting();
      EXPECT_FALSE(QFileInfo::exists(path));
      writer->cancelWriting();  // a second cancel is harmless
    }
    if (c.removeFileFirst) ASSERT_TRUE(QFile::remove(path));
    platform::Error finishError;
    EXPECT_FALSE(writer->finishWriting(&finishError));
    EXPECT_TRUE(finishError.isSet());
    EXPECT_TRUE(finishError.text().contains(path)) << finishError.text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    // Nothing more is taken once the writer has ended.
    platform::Error appendError;
    EXPECT_FALSE(append(*writer, 20, 5, &appendError));
    EXPECT_TRUE(appendError.isSet());
  }
}

TEST(MovieWriterEnd, ADroppedWriterLeavesNoFile) {
  const QString path = testenv::makeTempDir(QStringLiteral("writer")) + QStringLiteral("/movie.mov");
  {
    auto writer = open(path, VideoCodec::H264);
    ASSERT_TRUE(writer);
    platform::Error error;
    ASSERT_TRUE(append(*writer, 0, 5, &error)) << error.text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
  }
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(MovieWriterOpen, FramesMadeBeforeTheEncoderOpensAreWrittenOnceItIs) {
  for (VideoCodec codec : {VideoCodec::PhotoJPEG, VideoCodec::H264}) {
    SCOPED_TRACE(codec == VideoCodec::H264 ? "h264" : "jpeg");
    const QString path = testenv::makeTempDir(QStringLiteral("writer")) + QStringLiteral("/movie.mov");
    platform::Error error;
    auto writer = MovieWriter::forFrames(path, codec, kSize, kTimeScale, &error);
    ASSERT_TRUE(writer) << error.text().toStdString();
    QImage image(kSize, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    media::FramePtr early = writer->convertImage(image, &error);
    ASSERT_TRUE(early) << error.text().toStdString();
    // Nothing is written, and nothing taken, until the writer opens.
    EXPECT_FALSE(QFileInfo::exists(path));
    platform::Error appendError;
    EXPECT_FALSE(writer->appendFrame(writer->convertImage(image, nullptr), 0, 5, &appendError));
    EXPECT_TRUE(appendError.isSet());
    ASSERT_TRUE(writer->open(&error)) << error.text().toStdString();
    platform::Error twiceError;
    EXPECT_FALSE(writer->open(&twiceError));
    ASSERT_TRUE(writer->appendFrame(std::move(early), 0, 5, &error)) << error.text().toStdString();
    ASSERT_TRUE(append(*writer, 5, 5, &error)) << error.text().toStdString();
    ASSERT_TRUE(writer->finishWriting(&error)) << error.text().toStdString();
    const QJsonObject probed =
        testenv::ffprobe(path, {"-show_entries", "packet=pts_time", "-select_streams", "v:0"});
    EXPECT_EQ(probed.value("packets").toArray().size(), 2);
  }
}

TEST(MovieWriterOpen, AWriterThatNeverOpenedOrFailedToOpenLeavesThePathAlone) {
  const QString folder = testenv::makeTempDir(QStringLiteral("writer"));
  // A file already at the path stays when the writer is dropped, or
  // cancelled, before it opened: the writer never created it.
  const QString existing = folder + QStringLiteral("/existing.mov");
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not ours");
  }
  {
    auto writer = MovieWriter::forFrames(existing, VideoCodec::H264, kSize, kTimeScale, nullptr);
    ASSERT_TRUE(writer);
    writer->cancelWriting();
  }
  EXPECT_TRUE(QFileInfo::exists(existing));
  { auto writer = MovieWriter::forFrames(existing, VideoCodec::PhotoJPEG, kSize, kTimeScale, nullptr); }
  EXPECT_TRUE(QFileInfo::exists(existing));

  // A folder that does not exist: the open fails, names the file, and the
  // writer takes nothing afterwards.
  const QString nowhere = folder + QStringLiteral("/missing/movie.mov");
  auto writer = MovieWriter::forFrames(nowhere, VideoCodec::H264, kSize, kTimeScale, nullptr);
  ASSERT_TRUE(writer);
  platform::Error error;
  EXPECT_FALSE(writer->open(&error));
  EXPECT_TRUE(error.text().contains(nowhere)) << error.text().toStdString();
  platform::Error appendError;
  EXPECT_FALSE(append(*writer, 0, 5, &appendError));
  EXPECT_TRUE(appendError.isSet());
  platform::Error finishError;
  EXPECT_FALSE(writer->finishWriting(&finishError));
  EXPECT_FALSE(QFileInfo::exists(nowhere));
}

TEST(MovieWriterThreads, PhotoJpegFramesAreTheSameOnAnyNumberOfThreads) {
  // The renderer picks the number of encoder threads by the frame size and
  // mode; each frame is coded alone, so the packets must not depend on it.
  const QString folder = testenv::makeTempDir(QStringLiteral("writer"));
  QList<QByteArray> packets;
  for (int threads : {1, 2, 3}) {
    const QString path = folder + QStringLiteral("/movie-%1.mov").arg(threads);
    platform::Error error;
    auto writer = MovieWriter::forFrames(path, VideoCodec::PhotoJPEG, kSize, kTimeScale, &error);
    ASSERT_TRUE(writer) << error.text().toStdString();
    writer->setJpegThreads(threads);
    ASSERT_TRUE(writer->open(&error)) << error.text().toStdString();
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(append(*writer, i * 5, 5, &error)) << error.text().toStdString();
    ASSERT_TRUE(writer->finishWriting(&error)) << error.text().toStdString();
    QByteArray hashes;
    ASSERT_TRUE(testenv::ffmpeg({"-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"},
                                &hashes));
    QByteArrayList lines;
    for (const QByteArray& line : hashes.split('\n'))
      if (!line.isEmpty() && !line.startsWith('#')) lines << line;
    packets << lines.join('\n');
  }
  EXPECT_FALSE(packets[0].isEmpty());
  EXPECT_EQ(packets[0].count('\n'), 6);
  EXPECT_EQ(packets[1], packets[0]);
  EXPECT_EQ(packets[2], packets[0]);
}

}  // namespace

// H.264 names the decoding speed a player needs (its level) from the frame
// size, the frame rate and the data rate; players with a limit refuse a movie
// above theirs, and one that names too low a level is more than the player
// was promised. Told the ticks of the time base as frames, x264 once tagged
// every movie 6.2; told only the frame rate, it named 1.1 for 240 lines at a
// tenth of a second a photo, whose 700 kbit/s are far above 1.1's 240. Each
// of the application's sizes, with photos shown for two seconds, must get the
// lowest level its size allows (4.0 at 1080p, 5.1 at 2160p); at a tenth of a
// second, the lowest that also holds the rate of photos (2.0 at 240 lines,
// 4.1 at 1080p); the High profile; and a stream that keeps to the level's
// rate.
struct LevelCase {
  int quality;  // lines
  QSize size;
  qint64 frameTicks;  // at a time scale of 10000
  int level;          // ffprobe's level: 10 times the level number
};

// The High profile's rate limit of a level, in bits a second.
double highProfileBitRate(int level) {
  const std::map<int, double> kbit{{10, 64},     {11, 192},    {12, 384},    {13, 768},    {20, 2000},
                                   {21, 4000},   {22, 4000},   {30, 10000},  {31, 14000},  {32, 20000},
                                   {40, 20000},  {41, 50000},  {42, 50000},  {50, 135000}, {51, 240000},
                                   {52, 240000}};
  return kbit.count(level) ? kbit.at(level) * 1250 : 0;
}
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.quality << "p, " << c.frameTicks << " ticks"; }

class MovieWriterLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(MovieWriterLevel, H264NamesTheLevelOfItsSizeAndRate) {
  const LevelCase& c = GetParam();
  constexpr int kScale = 10000;
  const QString path = testenv::makeTempDir(QStringLiteral("writer")) + QStringLiteral("/level.mov");
  platform::Error error;
  auto writer = MovieWriter::forFrames(path, VideoCodec::H264, c.size, kScale, &error);
  ASSERT_TRUE(writer) << error.text().toStdString();
  writer->setFrameDuration(c.frameTicks);
  ASSERT_TRUE(writer->open(&error)) << error.text().toStdString();
  for (int i = 0; i < 3; ++i) {
    // Photo-like detail, so the encoder has something to spend bits on.
    QImage image(c.size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x * 7 + i * 50) & 255, (y * 3) & 255, ((x ^ y) + i) & 255);
    }
    ASSERT_TRUE(writer->appendFrame(writer->convertImage(image, nullptr), i * c.frameTicks, c.frameTicks, &error))
        << error.text().toStdString();
  }
  ASSERT_TRUE(writer->finishWriting(&error)) << error.text().toStdString();

  const QJsonObject video = testenv::probeStreams(testenv::ffprobe(path), "video").value(0);
  EXPECT_EQ(video.value("codec_name").toString(), "h264");
  EXPECT_EQ(video.value("profile").toString(), "High");
  EXPECT_EQ(video.value("level").toInt(), c.level);
  EXPECT_EQ(video.value("width").toInt(), c.size.width());
  EXPECT_EQ(video.value("height").toInt(), c.size.height());
  // The rate the frames really take is within the level named.
  qint64 bytes = 0;
  for (const QJsonValue& p :
       testenv::ffprobe(path, {"-select_streams", "v:0", "-show_entries", "packet=size"}).value("packets").toArray())
    bytes += p.toObject().value("size").toString().toLongLong();
  const double seconds = 3.0 * c.frameTicks / kScale;
  EXPECT_LE(bytes * 8 / seconds, highProfileBitRate(video.value("level").toInt()));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MovieWriterLevel,
    testing::Values(LevelCase{240, {320, 240}, 20000, 11}, LevelCase{240, {320, 240}, 1000, 20},
                    LevelCase{360, {640, 360}, 20000, 22},
                    LevelCase{480, {854, 480}, 20000, 22}, LevelCase{720, {1280, 720}, 20000, 31},
                    LevelCase{1080, {1920, 1080}, 20000, 40}, LevelCase{1080, {1920, 1080}, 1000, 41},
                    LevelCase{1440, {2560, 1440}, 20000, 50}, LevelCase{2160, {3840, 2160}, 20000, 51},
                    LevelCase{2160, {3840, 2160}, 1000, 51}),
    [](const testing::TestParamInfo<LevelCase>& info) {
      return "p" + std::to_string(info.param.quality) + "_" + std::to_string(info.param.frameTicks) + "ticks";
    });
