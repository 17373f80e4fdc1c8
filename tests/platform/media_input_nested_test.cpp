// A medium that names other files (an HLS playlist saved as a song: its
// segments, a nested playlist, an init section; a concat list) is read as one file
// and nothing it names is opened: a named pipe it names is never opened
// (opened, it waits for a writer for ever), a regular file elsewhere is not
// read in its place. The songs and movies the application takes still open.
// Each call has a time limit; one caught in a pipe's open is let go by a
// writer and fails on its time.
#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/media/audio_asset.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/movie_info.h"
#include "tests/support/movie_probe.h"
#include "tests/support/pipe_let_go.h"
#include "tests/support/test_environment.h"

namespace {

struct Nested {
  const char* name;
  // The medium's text; %1 is the file it names, %2 a good segment beside it.
  const char* text;
  const char* namedFile;  // the name of the file it names, in the test's folder
};
void PrintTo(const Nested& n, std::ostream* os) { *os << n.name; }

const Nested kSegment = {"hlsSegment", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n%1\n#EXT-X-ENDLIST\n",
                         "segment.ts"};
const Nested kNested[] = {
    kSegment,
    {"hlsVariantPlaylist", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\n%1\n", "variant.m3u8"},
    {"hlsInitSection",
     "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MAP:URI=\"%1\"\n#EXTINF:1.0,\n%2\n#EXT-X-ENDLIST\n", "init.mp4"},
};

struct Reader {
  const char* name;
  std::function<bool(const QString& medium, platform::Error*)> read;  // true on success
};
void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }

const Reader kReaders[] = {
    {"soundAsset",
     [](const QString& m, platform::Error* e) { return media::AudioAsset::open(m, true, e) != nullptr; }},
    {"soundDecoding",
     [](const QString& m, platform::Error* e) {
       return media::AudioDecoder::open(m, {}, media::TimeRange::invalid(), e) != nullptr;
     }},
    {"movieInfo",
     [](const QString& m, platform::Error* e) {
       media::MovieInfo info;
       return media::readMovieInfo(m, &info, e);
     }},
};

// A medium named like a song, whose text names `named`; `good` is a real
// segment beside it.
QString writeMedium(const QString& dir, const Nested& nested, const QString& named, const QString& good) {
  const QString medium = dir + QStringLiteral("/song.m4a");
  QFile f(medium);
  if (!f.open(QIODevice::WriteOnly)) return {};
  QString text = QString::fromLatin1(nested.text);
  f.write(text.replace(QStringLiteral("%1"), named).replace(QStringLiteral("%2"), good).toUtf8());
  return medium;
}

class NestedOpen : public testing::TestWithParam<std::tuple<Nested, Reader>> {
 protected:
  void SetUp() override {
    dir_ = testenv::makeTempDir(QStringLiteral("nested"));
    good_ = dir_ + QStringLiteral("/good.ts");
    ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "mp2", good_}));
  }
  QString dir_;
  QString good_;
};

TEST_P(NestedOpen, APipeItNamesIsNeverOpened) {
  const auto& [nested, reader] = GetParam();
  const QString pipe = dir_ + QLatin1Char('/') + QLatin1String(nested.namedFile);
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString medium = writeMedium(dir_, nested, pipe, good_);
  ASSERT_FALSE(medium.isEmpty());

  platform::Error error;
  bool ok = true;
  {
    testenv::PipeLetGo letGo(pipe, std::chrono::seconds(20));
    ok = reader.read(medium, &error);
    ASSERT_FALSE(letGo.timedOut()) << reader.name << " opened the pipe " << nested.name << " names";
  }
  EXPECT_FALSE(ok) << nested.name;
  EXPECT_EQ(error.domain, QStringLiteral("media"));
  EXPECT_TRUE(error.text().endsWith(QStringLiteral(" (%1)").arg(medium))) << error.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, NestedOpen, testing::Combine(testing::ValuesIn(kNested), testing::ValuesIn(kReaders)),
                         [](const testing::TestParamInfo<std::tuple<Nested, Reader>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A regular sound elsewhere, named as the medium's segment, is not read in
// its place.
TEST(NestedOpen, ARegularSegmentItNamesIsNotRead) {
  const QString dir = testenv::makeTempDir(QStringLiteral("elsewhere"));
  const QString elsewhere = dir + QStringLiteral("/segment.ts");
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "mp2", elsewhere}));
  const QString medium = writeMedium(dir, kSegment, elsewhere, elsewhere);
  ASSERT_FALSE(medium.isEmpty());
  for (const Reader& reader : kReaders) {
    platform::Error error;
    EXPECT_FALSE(reader.read(medium, &error)) << reader.name;
    EXPECT_EQ(error.domain, QStringLiteral("media")) << reader.name;
  }
}

// A concat list saved as a song names a descriptor of the reading process
// by number (its entry opens as /proc/self/fd/N beside the medium's own
// name): here a named pipe the test holds open. It is never opened.
TEST(NestedOpen, AConcatListNamingADescriptorOpensNothing) {
  const QString dir = testenv::makeTempDir(QStringLiteral("concat"));
  const QString pipe = dir + QStringLiteral("/held");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const int held = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const QString medium = dir + QStringLiteral("/song.m4a");
  {
    QFile f(medium);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("ffconcat version 1.0\nfile %1\n").arg(held).toUtf8());
  }
  for (const Reader& reader : kReaders) {
    platform::Error error;
    bool ok = true;
    {
      testenv::PipeLetGo letGo(pipe, std::chrono::seconds(20));
      ok = reader.read(medium, &error);
      EXPECT_FALSE(letGo.timedOut()) << reader.name << " opened the pipe the list names";
    }
    EXPECT_FALSE(ok) << reader.name;
    EXPECT_EQ(error.domain, QStringLiteral("media")) << reader.name;
  }
  ::close(held);
}

// Every kind of song taken, and a movie with pictures and sound, is one file
// and still opens under the guard.
TEST(NestedOpen, SongsAndMoviesStillOpen) {
  const QString dir = testenv::makeTempDir(QStringLiteral("kinds"));
  for (const char* extension : {"wav", "aiff", "aifc", "caf", "mp3", "m4a", "aac"}) {
    const QString song = dir + QStringLiteral("/song.") + QLatin1String(extension);
    ASSERT_TRUE(testenv::makeTone(song, 1.5, 440, -12)) << extension;
    platform::Error error;
    const auto asset = media::AudioAsset::open(song, true, &error);
    ASSERT_TRUE(asset) << extension << ": " << error.text().toStdString();
    EXPECT_NEAR(asset->duration(), 1.5, 0.06) << extension;
    EXPECT_TRUE(media::AudioDecoder::open(song, {}, media::TimeRange::invalid(), &error))
        << extension << ": " << error.text().toStdString();
  }
  const QString movie = dir + QStringLiteral("/movie.mov");
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=4:duration=1", "-f", "lavfi", "-i",
                               "sine=duration=1", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-c:a", "aac", movie}));
  media::MovieInfo info;
  platform::Error error;
  ASSERT_TRUE(media::readMovieInfo(movie, &info, &error)) << error.text().toStdString();
  EXPECT_EQ(info.resolution, QSize(64, 48));
  EXPECT_TRUE(info.hasAudio);
  EXPECT_FALSE(media::movieFirstFrame(movie, QSize(64, 48), &error).isNull()) << error.text().toStdString();
}

}  // namespace
