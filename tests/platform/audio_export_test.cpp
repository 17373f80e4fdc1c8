// M4A conversion (re-encoding) and range copies (no re-encoding), checked
// with ffprobe; failures leave no file behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "platform/media/audio_decoder.h"
#include "platform/media/audio_export.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using audiofixtures::fixtures;
using media::TimeRange;
using F = audiofixtures::Fixtures;

// expected is the output's duration in seconds; rate is the sample rate the output must keep from
// its source.
struct ExportCase {
  const char* name;
  QString F::*file;
  TimeRange range;
  double expected;  // seconds
  int rate;
};
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class ConvertToM4A : public ::testing::TestWithParam<ExportCase> {};

// One AAC frame is 1024 samples, so the tolerance is 1024 / rate, about 23 ms at 44100 Hz.
TEST_P(ConvertToM4A, MatchesTheRangeWithinOneAacFrame) {
  const ExportCase& c = GetParam();
  const QString out = testenv::makeTempDir() + "/out.m4a";
  platform::Error error;
  ASSERT_TRUE(media::convertToM4A(fixtures().*c.file, out, c.range, &error)) << error.text().toStdString();
  const auto probe = testenv::probeAudio(out);
  ASSERT_TRUE(probe.ok);
  EXPECT_EQ(probe.codecName, "aac");
  // contains rather than equality: ffprobe names the MP4 family as one comma-separated list.
  EXPECT_TRUE(probe.formatName.contains("m4a"));
  EXPECT_EQ(probe.sampleRate, c.rate);
  EXPECT_NEAR(probe.duration, c.expected, 1024.0 / c.rate);
}

// Ranges are {start, duration}, so the expected length is the duration; a zero range means the
// whole file, like an invalid one. The AIFF and CAF keep 22050 and 48000 Hz.
INSTANTIATE_TEST_SUITE_P(
    Sources, ConvertToM4A,
    ::testing::Values(ExportCase{"wav_whole", &F::wav, TimeRange::invalid(), 3.0, 44100},
                      ExportCase{"wav_range", &F::wav, {0.75, 1.5}, 1.5, 44100},
                      ExportCase{"mp3_range", &F::mp3Tagged, {1.0, 1.25}, 1.25, 44100},
                      ExportCase{"mp3_whole", &F::mp3Plain, TimeRange::zero(), 3.0, 44100},
                      ExportCase{"aiff_whole", &F::aiff, TimeRange::invalid(), 2.0, 22050},
                      ExportCase{"caf_range", &F::caf, {0.5, 1.0}, 1.0, 48000},
                      ExportCase{"m4a_range", &F::m4aTagged, {0.3, 2.0}, 2.0, 44100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopyRangeToM4A, CopiesAacWithoutReencodingWithinOneFrame) {
  // Of these three fixtures, only the AAC in M4A can be copied without re-encoding.
  ASSERT_TRUE(media::canCopyToM4A(fixtures().m4aTagged));
  EXPECT_FALSE(media::canCopyToM4A(fixtures().mp3Tagged));
  EXPECT_FALSE(media::canCopyToM4A(fixtures().wav));
  struct Case {
    TimeRange range;
    double expected;
  };
  // The whole file, a range starting off an AAC frame boundary (1.01 s), and a range starting at
  // zero.
  for (const Case& c : {Case{TimeRange::invalid(), 3.0}, Case{{1.01, 1.5}, 1.5}, Case{{0, 0.5}, 0.5}}) {
    const QString out = testenv::makeTempDir() + "/copy.m4a";
    platform::Error error;
    ASSERT_TRUE(media::copyRangeToM4A(fixtures().m4aTagged, out, c.range, &error)) << error.text().toStdString();
    const auto probe = testenv::probeAudio(out);
    EXPECT_EQ(probe.codecName, "aac");
    EXPECT_NEAR(probe.duration, c.expected, 1024.0 / 44100) << c.range.start;
    // The packet before the range rides along for the decoder and the edit
    // list hides it: the decoded sound starts at the range's start and is
    // off by at most half a frame at the end.
    auto decoder = media::AudioDecoder::open(out, {0, 1, media::SampleFormat::Float32});
    ASSERT_TRUE(decoder);
    QByteArray pcm;
    ASSERT_TRUE(decoder->readAll(&pcm));
    // Half a frame (512 samples) is allowed here, against a whole frame for the container duration
    // above.
    EXPECT_NEAR(double(pcm.size() / 4) / 44100, c.expected, 512.0 / 44100) << c.range.start;
  }
}

// Three unreadable files and a path that does not exist; each gets its own output name, so one
// call cannot hide another's leftover.
TEST(AudioExport, BadSourcesFailAndLeaveNothingBehind) {
  const QString dir = testenv::makeTempDir();
  int i = 0;
  for (const QString& src : {fixtures().textMp3, fixtures().truncatedM4a, fixtures().coverPng,
                             dir + "/missing.mp3"}) {
    const QString out = dir + QStringLiteral("/out%1.m4a").arg(i++);
    platform::Error error;
    EXPECT_FALSE(media::convertToM4A(src, out, TimeRange::invalid(), &error)) << src.toStdString();
    EXPECT_TRUE(error.isSet());
    // The error already set by convertToM4A is reused; here only the return value and the missing
    // file are checked.
    EXPECT_FALSE(media::copyRangeToM4A(src, out, TimeRange::invalid(), &error)) << src.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
  }
  // A range wholly past the end has no audio to write.
  platform::Error error;
  // The wav lasts 3 s, so a range starting at 10 s holds nothing.
  EXPECT_FALSE(media::convertToM4A(fixtures().wav, dir + "/late.m4a", {10, 2}, &error));
  EXPECT_FALSE(QFileInfo::exists(dir + "/late.m4a"));
  // The directory must be empty, so no temporary or partial file survives either.
  EXPECT_EQ(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST(AudioExport, CancelledConversionRemovesItsFile) {
  const QString out = testenv::makeTempDir() + "/cancelled.m4a";
  // The flag is set before the call, so the conversion is cancelled from the start and must still
  // remove whatever it began writing.
  std::atomic<bool> cancel{true};
  platform::Error error;
  EXPECT_FALSE(media::convertToM4A(fixtures().wav, out, TimeRange::invalid(), &error, &cancel));
  EXPECT_FALSE(QFileInfo::exists(out));
}

}  // namespace
