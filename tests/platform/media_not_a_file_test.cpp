// A medium that is no regular file (a named pipe with nobody writing, a
// character device, a link to either): every reader of the media layer
// refuses it at once, having read nothing, and says it is no ordinary file.
// Opened by name as before, a pipe blocks the reader for ever and a device
// is read as if it were a sound. Each call has a time limit; one caught in
// a pipe's open is let go by a writer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <functional>
#include <sys/stat.h>

#include "platform/files/file_errors.h"
#include "platform/media/audio_asset.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/audio_export.h"
#include "platform/media/movie_info.h"
#include "platform/media/remuxer.h"
#include "tests/support/movie_probe.h"
#include "tests/support/pipe_let_go.h"
#include "tests/support/test_environment.h"

namespace {

enum class Medium { Pipe, Device, LinkToPipe };

struct Reader {
  const char* name;
  // Reads `medium` (the good files beside it in `dir`); true on success.
  std::function<bool(const QString& medium, const QString& dir, platform::Error*)> read;
};
void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }

const Reader kReaders[] = {
    {"soundAsset", [](const QString& m, const QString&, platform::Error* e) {
       return media::AudioAsset::open(m, true, e) != nullptr;
     }},
    {"soundDecoding", [](const QString& m, const QString&, platform::Error* e) {
       return media::AudioDecoder::open(m, {}, media::TimeRange::invalid(), e) != nullptr;
     }},
    {"conversion", [](const QString& m, const QString& d, platform::Error* e) {
       return media::convertToM4A(m, d + QStringLiteral("/converted.m4a"), media::TimeRange::invalid(), e);
     }},
    {"rangeCopy", [](const QString& m, const QString& d, platform::Error* e) {
       return media::copyRangeToM4A(m, d + QStringLiteral("/copied.m4a"), media::TimeRange::invalid(), e);
     }},
    {"soundUnderAMovie", [](const QString& m, const QString& d, platform::Error* e) {
       return media::remuxVideoWithAudio(d + QStringLiteral("/pictures.mov"), m, d + QStringLiteral("/out.mov"),
                                         {}, e) == media::RemuxOutcome::Completed;
     }},
    {"movieInfo", [](const QString& m, const QString&, platform::Error* e) {
       media::MovieInfo info;
       return media::readMovieInfo(m, &info, e);
     }},
    {"movieFirstFrame", [](const QString& m, const QString&, platform::Error* e) {
       return !media::movieFirstFrame(m, {}, e).isNull();
     }},
};

class MediumNotAFile : public testing::TestWithParam<std::tuple<Reader, Medium>> {};

TEST_P(MediumNotAFile, IsRefusedAtOnceAsNoOrdinaryFile) {
  const auto& [reader, kind] = GetParam();
  const QString dir = testenv::makeTempDir(QStringLiteral("notafile"));
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=4:duration=1", "-c:v", "mjpeg",
                               "-pix_fmt", "yuvj420p", dir + QStringLiteral("/pictures.mov")}));
  const QString pipe = dir + QStringLiteral("/song.m4a");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  QString medium = pipe;
  if (kind == Medium::Device) medium = QStringLiteral("/dev/zero");
  if (kind == Medium::LinkToPipe) {
    medium = dir + QStringLiteral("/link.m4a");
    ASSERT_TRUE(QFile::link(pipe, medium));
  }

  platform::Error error;
  bool ok = true;
  {
    testenv::PipeLetGo letGo(pipe, std::chrono::seconds(30));
    ok = reader.read(medium, dir, &error);
    ASSERT_FALSE(letGo.timedOut()) << reader.name << " waited on the pipe";
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(error.domain, QStringLiteral("media"));
  EXPECT_EQ(error.code, -ENODEV) /* AVERROR(ENODEV) */ << error.text().toStdString();
  EXPECT_TRUE(error.text().contains(platform::fileErrorReason(ENODEV))) << error.text().toStdString();
  EXPECT_TRUE(error.text().endsWith(QStringLiteral(" (%1)").arg(medium))) << error.text().toStdString();
  // Nothing was written for a medium that could not be read.
  for (const char* output : {"converted.m4a", "copied.m4a", "out.mov"})
    EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(output))) << output;
}

INSTANTIATE_TEST_SUITE_P(Readers, MediumNotAFile,
                         testing::Combine(testing::ValuesIn(kReaders),
                                          testing::Values(Medium::Pipe, Medium::Device, Medium::LinkToPipe)),
                         [](const testing::TestParamInfo<std::tuple<Reader, Medium>>& info) {
                           const Medium m = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) +
                                  (m == Medium::Pipe ? "Pipe" : m == Medium::Device ? "Device" : "LinkToPipe");
                         });

// A regular song still opens by its checked descriptor, and its error
// messages still name the file it was asked for.
TEST(MediumNotAFile, ARegularSongOpensAndIsNamedByItsPath) {
  const QString dir = testenv::makeTempDir(QStringLiteral("regular"));
  const QString song = dir + QStringLiteral("/song.wav");
  ASSERT_TRUE(testenv::makeTone(song, 1.5, 440, -12));
  platform::Error error;
  const auto asset = media::AudioAsset::open(song, true, &error);
  ASSERT_TRUE(asset) << error.text().toStdString();
  EXPECT_EQ(asset->path(), song);
  EXPECT_NEAR(asset->duration(), 1.5, 0.05);
  EXPECT_TRUE(media::AudioDecoder::open(song, {}, media::TimeRange::invalid(), &error)) << error.text().toStdString();
}

}  // namespace
