// The final combination on its own: the soundless movie and the assembled
// sound become one MPEG-4 file in the save folder, checked with ffprobe.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "service/QVSFinalCombination.h"
#include "tests/support/fake_renderer_context.h"
#include "tests/support/movie_probe.h"

namespace {

// Makes a 64x48 test pattern at 2 frames a second (3 seconds gives 6 frames), encoded as H.264 in
// yuv420p or as MJPEG in full-range yuvj420p; answers an empty path when ffmpeg fails, so the
// caller's assertion stops the test.
QString makeMovie(const QString& dir, const QString& codec, double seconds) {
  const QString path = dir + "/videoWithoutSound-" + codec + ".mov";
  const QString source = QString::asprintf("testsrc=size=64x48:rate=2:duration=%.3f", seconds);
  return testenv::ffmpeg({"-f", "lavfi", "-i", source, "-pix_fmt",
                          codec == "h264" ? "yuv420p" : "yuvj420p", "-c:v",
                          codec == "h264" ? "libx264" : "mjpeg", path})
             ? path
             : QString();
}

// Sorted names of the folder's plain files; hidden files are not listed, so a hidden leftover is
// checked separately with QDir::Hidden.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

struct CombineCase {
  const char* name;
  const char* codec;
  QString document;      // the project file, or "" for a project never saved
  QString alreadyThere;  // a file in the save folder before the run, or ""
  QString expected;      // the final movie's name
};
// Makes gtest show a failing case by its name instead of its bytes.
void PrintTo(const CombineCase& c, std::ostream* os) { *os << c.name; }

class Combine : public testing::TestWithParam<CombineCase> {};

TEST_P(Combine, WritesMpeg4UnderTheProjectsNameWithoutTouchingOtherFiles) {
  const CombineCase& c = GetParam();
  testenv::FakeRendererContext context;
  const QString video = makeMovie(context.temporaryURL(), c.codec, 3);
  const QString sound = context.temporaryURL() + "/vimmerlyFinishedAudio.m4a";
  ASSERT_FALSE(video.isEmpty());
  ASSERT_TRUE(testenv::makeTone(sound, 3, 440, -6));
  const QString existing = context.destinationURL() + "/" + c.alreadyThere;
  if (!c.alreadyThere.isEmpty()) {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
  }
  // The project path is never created; only its name decides the movie's name, and an empty one
  // stands for a project never saved.
  const QString document = c.document.isEmpty() ? QString() : "/projects/" + c.document;

  platform::Error error;
  const QString movie = movieByCombiningVideo(context, video, sound, document, &error);
  ASSERT_FALSE(movie.isEmpty()) << error.text().toStdString();
  EXPECT_EQ(movie, context.destinationURL() + "/" + c.expected);
  // No in-progress file is left behind; QDir::Hidden is needed because the name used while writing
  // is a hidden one.
  EXPECT_TRUE(QDir(context.destinationURL()).entryList({"*.partial"}, QDir::Files | QDir::Hidden).isEmpty());

  const QJsonObject probed = testenv::ffprobe(movie);
  EXPECT_EQ(probed.value("format").toObject().value("tags").toObject().value("major_brand").toString(),
            "isom");
  const auto videos = testenv::probeStreams(probed, "video");
  const auto audios = testenv::probeStreams(probed, "audio");
  ASSERT_EQ(videos.size(), 1);
  ASSERT_EQ(audios.size(), 1);
  EXPECT_EQ(videos[0].value("codec_name").toString(), c.codec);
  EXPECT_EQ(audios[0].value("codec_name").toString(), "aac");
  // Both streams start at zero, and the video packets hash the same as the source's, so the video
  // is carried over unchanged rather than encoded again.
  EXPECT_DOUBLE_EQ(testenv::probeNumber(videos[0], "start_time"), 0.0);
  EXPECT_DOUBLE_EQ(testenv::probeNumber(audios[0], "start_time"), 0.0);
  EXPECT_EQ(testenv::videoPacketsMd5(movie), testenv::videoPacketsMd5(video));

  if (!c.alreadyThere.isEmpty()) {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
  }
  // The inputs stay where they were; the job decides about them.
  EXPECT_TRUE(QFileInfo::exists(video));
  EXPECT_TRUE(QFileInfo::exists(sound));

  const auto reports = context.reports();
  // The first report is the compositing step at 0 of 1; every later one is the writing step with a
  // mov icon and no time interval, and the last one reaches 1.
  ASSERT_GE(reports.size(), 2);
  EXPECT_EQ(reports.front().title, "VideoCreationCompositingVideoAndSoundtrack");
  EXPECT_TRUE(reports.front().determinate);
  EXPECT_EQ(reports.front().progress, 0.0);
  EXPECT_EQ(reports.front().total, 1.0);
  for (qsizetype i = 1; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].title, "VideoCreationWritingFinalVideo");
    EXPECT_EQ(reports[i].image.fileType, "mov");
    EXPECT_TRUE(reports[i].determinate);
    EXPECT_EQ(reports[i].total, 1.0);
    EXPECT_EQ(reports[i].timeInterval, QVSTimeIntervalNone);
  }
  EXPECT_EQ(reports.back().progress, 1.0);
}

// Example names: a taken Trip.mov gives Trip-2.mov; 246 letters plus .mov is 250 bytes, and 123
// two-byte é characters plus .mov is also 250 bytes; 240 letters plus -2.mov is 246.
INSTANTIATE_TEST_SUITE_P(
    Cases, Combine,
    testing::Values(CombineCase{"h264", "h264", "Trip.vimmerly", "", "Trip.mov"},
                    CombineCase{"mjpeg", "mjpeg", "Trip.vimmerly", "", "Trip.mov"},
                    CombineCase{"nameTaken", "mjpeg", "Trip.vimmerly", "Trip.mov", "Trip-2.mov"},
                    CombineCase{"neverSaved", "h264", "", "", "Untitled"},
                    // The longest names a project can have: the movie's name
                    // fits the disk, and so must its hidden name while written.
                    CombineCase{"longName", "mjpeg", QString(246, 'a') + ".vimmerly", "",
                                QString(246, 'a') + ".mov"},
                    CombineCase{"longTwoByteName", "mjpeg", QString::fromUtf8("é").repeated(123) + ".vimmerly", "",
                                QString::fromUtf8("é").repeated(123) + ".mov"},
                    CombineCase{"longNameTaken", "mjpeg", QString(240, 'b') + ".vimmerly",
                                QString(240, 'b') + ".mov", QString(240, 'b') + "-2.mov"}),
    [](const testing::TestParamInfo<CombineCase>& info) { return std::string(info.param.name); });

// Each test gets a fresh 3-second MJPEG movie and a matching tone in the context's temporary
// folder.
class CombineEnd : public testing::Test {
 protected:
  void SetUp() override {
    video = makeMovie(context.temporaryURL(), "mjpeg", 3);
    sound = context.temporaryURL() + "/sound.m4a";
    ASSERT_FALSE(video.isEmpty());
    ASSERT_TRUE(testenv::makeTone(sound, 3, 440, -6));
  }
  testenv::FakeRendererContext context;
  QString video, sound;
};

// A missing sound or a missing video is not an error: the result is empty, the error stays unset
// and the save folder stays empty.
TEST_F(CombineEnd, MissingInputGivesNothingWithoutError) {
  platform::Error error;
  EXPECT_TRUE(movieByCombiningVideo(context, video, QString(), "/p/Trip.vimmerly", &error).isEmpty());
  EXPECT_TRUE(movieByCombiningVideo(context, QString(), sound, "/p/Trip.vimmerly", &error).isEmpty());
  EXPECT_FALSE(error.isSet());
  EXPECT_TRUE(filesIn(context.destinationURL()).isEmpty());
}

TEST_F(CombineEnd, CancelDuringTheExportLeavesNoPartialMovie) {
  {
    QFile f(context.destinationURL() + "/Trip.mov");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("an older movie");
  }
  // Cancels as soon as the first writing report arrives, so the cancel lands in the middle of the
  // export.
  context.onReport = [&](const QVSProgressReport& r) {
    if (r.title == "VideoCreationWritingFinalVideo") context.setCancelled();
  };
  platform::Error error;
  EXPECT_TRUE(movieByCombiningVideo(context, video, sound, "/p/Trip.vimmerly", &error).isEmpty());
  EXPECT_FALSE(error.isSet());
  // The older movie under the same name is the only file left, and its bytes are untouched.
  EXPECT_EQ(filesIn(context.destinationURL()), QStringList{"Trip.mov"});
  QFile f(context.destinationURL() + "/Trip.mov");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("an older movie"));
}

TEST_F(CombineEnd, UnreadableSoundFailsWithAnErrorAndNoPartialMovie) {
  QFile f(sound);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // 2048 bytes of 0x7f replace the sound, so it cannot be decoded; the error must name the file
  // and no movie may appear.
  f.write(QByteArray(2048, '\x7f'));
  f.close();
  platform::Error error;
  EXPECT_TRUE(movieByCombiningVideo(context, video, sound, "/p/Trip.vimmerly", &error).isEmpty());
  EXPECT_TRUE(error.isSet());
  EXPECT_TRUE(error.text().contains("sound.m4a")) << error.text().toStdString();
  EXPECT_TRUE(filesIn(context.destinationURL()).isEmpty());
}

}  // namespace
