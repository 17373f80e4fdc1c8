// Every kind of movie vimmerly-render makes (no sound, a sound shorter than
// the photos, a sound to the end; H.264 and Photo-JPEG) plays to its end in
// the players people use, not only in our own: GStreamer (what desktop video
// players are built on) shows the last photo for its full time, FFmpeg reads
// every frame's time, and an H.264 stream declares in its own timing
// information (VUI) the frame rate its frames have, where GStreamer reads it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <cmath>

#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

// GStreamer showed photos of a few seconds in full before; at five seconds
// it gave the last one a tenth of a millisecond.
constexpr double kSecondsPerPhoto = 5;
constexpr int kPhotos = 3;
constexpr double kMovieSeconds = kSecondsPerPhoto * kPhotos;

QString tool() { return testenv::binaryPath(QStringLiteral("tools/render/vimmerly-render")); }

// Runs a program to its end; its standard output and error together.
QString run(const QString& program, const QStringList& args, int* status = nullptr) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("VIMMERLY_VIDEO_CREATOR"));  // the real service beside the tool
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  EXPECT_TRUE(p.waitForStarted()) << program.toStdString();
  EXPECT_TRUE(p.waitForFinished(240000)) << program.toStdString();
  if (status) *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAll());
}

double clockSeconds(const QString& text) {  // "0:00:04.500000000"
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() != 3) return -1;
  return parts[0].toDouble() * 3600 + parts[1].toDouble() * 60 + parts[2].toDouble();
}

// When GStreamer's picture ends: the last decoded frame's time plus the time
// it is shown, as its sink receives them (decoded as fast as it goes).
double gstreamerPictureEnd(const QString& movie) {
  int status = -1;
  const QString log = run(QStringLiteral("gst-launch-1.0"),
                          {"-v", "filesrc", "location=" + movie, "!", "decodebin", "!", "video/x-raw", "!",
                           "fakesink", "silent=false", "sync=false"},
                          &status);
  EXPECT_EQ(status, 0) << log.toStdString();
  static const QRegularExpression buffer(QStringLiteral("chain.*pts: ([0-9:.]+), duration: ([0-9:.]+)"));
  double end = -1;
  for (auto it = buffer.globalMatch(log); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    end = std::max(end, clockSeconds(m.captured(1)) + clockSeconds(m.captured(2)));
  }
  return end;
}

// The frame rate gst-discoverer-1.0 reports for the video stream.
double gstreamerFrameRate(const QString& movie) {
  const QString log = run(QStringLiteral("gst-discoverer-1.0"), {movie});
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Frame rate: (\\d+)/(\\d+)")).match(log);
  if (!m.hasMatch() || m.captured(2).toDouble() == 0) {
    ADD_FAILURE() << log.toStdString();
    return -1;
  }
  return m.captured(1).toDouble() / m.captured(2).toDouble();
}

// FFmpeg's picture end: the last video packet's time and duration.
double ffmpegPictureEnd(const QString& movie) {
  const QJsonObject packets =
      testenv::ffprobe(movie, {"-select_streams", "v:0", "-show_entries", "packet=pts_time,duration_time"});
  double end = -1;
  for (const QJsonValue& p : packets.value("packets").toArray())
    end = std::max(end, testenv::probeNumber(p.toObject(), "pts_time") +
                            testenv::probeNumber(p.toObject(), "duration_time"));
  return end;
}

// The timing fields of the H.264 stream's parameter set, as FFmpeg's
// trace_headers bitstream filter reads them.
QMap<QString, qint64> vuiTiming(const QString& movie) {
  QByteArray log;
  testenv::ffmpeg({"-v", "info", "-i", movie, "-map", "0:v", "-c", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"},
                  nullptr, &log);
  QMap<QString, qint64> fields;
  static const QRegularExpression field(
      QStringLiteral("\\s(timing_info_present_flag|num_units_in_tick|time_scale|fixed_frame_rate_flag)\\s+[01]+ = (\\d+)"));
  for (auto it = field.globalMatch(QString::fromUtf8(log)); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    fields.insert(m.captured(1), m.captured(2).toLongLong());
  }
  return fields;
}

struct MovieKind {
  const char* name;
  const char* codec;
  double soundSeconds;  // 0: no soundtrack
};
void PrintTo(const MovieKind& k, std::ostream* os) { *os << k.name; }

class MoviePlayers : public testing::TestWithParam<MovieKind> {};

TEST_P(MoviePlayers, PlayToTheEndOfTheLastPhoto) {
  const MovieKind& k = GetParam();
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  const QString save = testenv::makeTempDir(QStringLiteral("save"));
  QStringList args;
  for (int i = 0; i < kPhotos; ++i) {
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor::fromHsv(i * 110, 200, 220));
    const QString path = QDir(media).filePath(QStringLiteral("photo%1.jpg").arg(i));
    ASSERT_TRUE(photo.save(path, nullptr, 90));
    args << path;
  }
  if (k.soundSeconds > 0) {
    const QString sound = QDir(media).filePath(QStringLiteral("tone.m4a"));
    ASSERT_TRUE(testenv::makeTone(sound, k.soundSeconds, 440, -12));
    args << "--soundtrack" << sound;
  }
  args << "--codec" << k.codec << "--quality" << "240" << "--seconds-per-photo" << QString::number(kSecondsPerPhoto)
       << "--save-folder" << save;
  int status = -1;
  const QString output = run(tool(), args, &status);
  ASSERT_EQ(status, 0) << output.toStdString();
  const QString movie = output.trimmed().split(QLatin1Char('\n')).last();
  ASSERT_TRUE(QFileInfo::exists(movie)) << output.toStdString();

  EXPECT_NEAR(ffmpegPictureEnd(movie), kMovieSeconds, 0.01);
  EXPECT_NEAR(gstreamerPictureEnd(movie), kMovieSeconds, 0.01);
  if (QLatin1String(k.codec) == QLatin1String("h264")) {
    // One frame a photo: a fifth of a frame a second, as the stream says.
    EXPECT_NEAR(gstreamerFrameRate(movie), 1.0 / kSecondsPerPhoto, 1e-3);
    const QMap<QString, qint64> vui = vuiTiming(movie);
    ASSERT_EQ(vui.value("timing_info_present_flag", -1), 1) << vui.size();
    ASSERT_GT(vui.value("num_units_in_tick"), 0);
    // A tick is half a frame's time.
    EXPECT_NEAR(2.0 * double(vui.value("num_units_in_tick")) / double(vui.value("time_scale")), kSecondsPerPhoto,
                1e-6);
    EXPECT_EQ(vui.value("fixed_frame_rate_flag", -1), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MoviePlayers,
                         testing::Values(MovieKind{"h264_noSound", "h264", 0}, MovieKind{"h264_shortSound", "h264", 6},
                                         MovieKind{"h264_fullSound", "h264", 20}, MovieKind{"jpeg_noSound", "jpeg", 0},
                                         MovieKind{"jpeg_shortSound", "jpeg", 6},
                                         MovieKind{"jpeg_fullSound", "jpeg", 20}),
                         [](const testing::TestParamInfo<MovieKind>& info) { return std::string(info.param.name); });

}  // namespace
