// Decoding to PCM in the format asked for, over the whole file or a range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/media/audio_decoder.h"
#include <QFile>

#include "tests/support/audio_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using audiofixtures::fixtures;
using media::PcmFormat;
using media::SampleFormat;
using media::TimeRange;

struct DecodeCase {
  const char* name;
  // A pointer to member, so the fixture path is looked up through fixtures().*file only when the
  // case runs, not when the table is built.
  QString audiofixtures::Fixtures::*file;
  PcmFormat request;
  TimeRange range;
  PcmFormat expected;
  qint64 frames;      // expected frame count
  qint64 tolerance;   // frames
};
// gtest prints a failing parameter with this, so a failure shows the case name instead of the
// struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class AudioDecoderCases : public ::testing::TestWithParam<DecodeCase> {};

// Opens with the asked format and range, checks the three fields of the resulting format, reads
// everything, then checks that the byte count is whole frames and the frame count is within the
// case's tolerance.
TEST_P(AudioDecoderCases, GivesTheAskedFormatAndLength) {
  const DecodeCase& c = GetParam();
  platform::Error error;
  auto decoder = media::AudioDecoder::open(fixtures().*c.file, c.request, c.range, &error);
  ASSERT_TRUE(decoder) << error.text().toStdString();
  EXPECT_EQ(decoder->format().sampleRate, c.expected.sampleRate);
  EXPECT_EQ(decoder->format().channels, c.expected.channels);
  EXPECT_EQ(decoder->format().sampleFormat, c.expected.sampleFormat);
  QByteArray pcm;
  ASSERT_TRUE(decoder->readAll(&pcm, &error)) << error.text().toStdString();
  // A remainder would mean a frame cut part way; for stereo Float32 a frame is 8 bytes, as
  // ReadsInChunksOfTheAskedSize also checks.
  ASSERT_EQ(pcm.size() % c.expected.bytesPerFrame(), 0);
  // Integer division first: the count is in whole frames before it is compared with the tolerance.
  EXPECT_NEAR(double(pcm.size() / c.expected.bytesPerFrame()), double(c.frames), double(c.tolerance));
  EXPECT_EQ(decoder->read(&pcm, 100), 0);  // stays at the end
}

using F = audiofixtures::Fixtures;
// A zero rate and zero channels keep the source's own, as wav_whole shows (44100 Hz, 2 channels);
// only the sample format is forced.
const PcmFormat kSource{0, 0, SampleFormat::Float32};
// A range is {start, duration}, clipped to the file. The wav is 3 s of stereo at 44100 Hz: whole
// is 3 × 44100 = 132300; {0.5, 1.25} gives 1.25 × 44100 = 55125; {2.5, 10} leaves 0.5 s = 22050;
// {1.0, infinity} leaves 2 s = 88200. The aiff's 2 s resampled to 8000 Hz gives 16000 ± 40. The
// MP3 without a VBR header may be off by up to 2400 frames.
INSTANTIATE_TEST_SUITE_P(
    Formats, AudioDecoderCases,
    ::testing::Values(
        DecodeCase{"wav_whole", &F::wav, kSource, TimeRange::invalid(), {44100, 2, SampleFormat::Float32}, 132300, 0},
        DecodeCase{"wav_zero_range_is_whole", &F::wav, kSource, TimeRange::zero(), {44100, 2, SampleFormat::Float32}, 132300, 0},
        DecodeCase{"wav_range_exact", &F::wav, {0, 1, SampleFormat::Int16}, {0.5, 1.25}, {44100, 1, SampleFormat::Int16}, 55125, 0},
        DecodeCase{"wav_range_past_end", &F::wav, kSource, {2.5, 10}, {44100, 2, SampleFormat::Float32}, 22050, 0},
        DecodeCase{"wav_from_start_to_end", &F::wav, kSource, {1.0, std::numeric_limits<double>::infinity()}, {44100, 2, SampleFormat::Float32}, 88200, 0},
        DecodeCase{"aiff_resampled", &F::aiff, {8000, 2, SampleFormat::Int32}, TimeRange::invalid(), {8000, 2, SampleFormat::Int32}, 16000, 40},
        DecodeCase{"caf_mono_int32", &F::caf, {0, 1, SampleFormat::Int32}, TimeRange::invalid(), {48000, 1, SampleFormat::Int32}, 96000, 0},
        DecodeCase{"mp3_range", &F::mp3Tagged, {44100, 1, SampleFormat::Float32}, {1.0, 1.5}, {44100, 1, SampleFormat::Float32}, 66150, 0},
        DecodeCase{"m4a_range", &F::m4aTagged, kSource, {2.0, 0.5}, {44100, 1, SampleFormat::Float32}, 22050, 0},
        DecodeCase{"vbr_whole", &F::mp3VbrNoHeader, kSource, TimeRange::invalid(), {44100, 1, SampleFormat::Float32}, 132300, 2400}),
    [](const auto& info) { return std::string(info.param.name); });

// 800 frames in 0.1 s puts the fixture at 8000 Hz, so {0.9, 0.2} is 1600 frames with the step at
// frame 800.
TEST(AudioDecoder, RangeStartsAtTheRightSample) {
  // The square fixture switches from silence to signal at exactly 1 s; a
  // range from 0.9 s must give 800 silent samples, then signal.
  auto decoder = media::AudioDecoder::open(fixtures().squareWav, {0, 1, SampleFormat::Int16}, {0.9, 0.2});
  ASSERT_TRUE(decoder);
  QByteArray pcm;
  ASSERT_TRUE(decoder->readAll(&pcm));
  // 1600 mono Int16 frames at 2 bytes each.
  ASSERT_EQ(pcm.size(), 1600 * 2);
  const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
  for (int i = 0; i < 800; ++i) ASSERT_EQ(s[i], 0) << i;
  // abs because the square wave takes both signs at the same magnitude.
  for (int i = 800; i < 1600; ++i) ASSERT_EQ(std::abs(s[i]), 16384) << i;
}

// read appends at most the asked frame count to pcm and returns how many frames it added; pcm
// keeps growing, so its final size is all frames × 8 bytes.
TEST(AudioDecoder, ReadsInChunksOfTheAskedSize) {
  auto decoder = media::AudioDecoder::open(fixtures().wav, {0, 0, SampleFormat::Float32});
  ASSERT_TRUE(decoder);
  QByteArray pcm;
  qint64 total = 0, n;
  // The loop also stops on a negative return; the check after it tells a clean end (0) from that.
  while ((n = decoder->read(&pcm, 1000)) > 0) {
    EXPECT_LE(n, 1000);
    total += n;
  }
  EXPECT_EQ(n, 0);
  EXPECT_EQ(total, 132300);
  EXPECT_EQ(pcm.size(), total * 8);
}

TEST(AudioDecoder, StreamThatChangesRatePartWayKeepsTheAskedFormat) {
  // Two MP3s of one second each, 44.1 kHz then 22.05 kHz, joined byte by byte.
  const QString dir = testenv::makeTempDir();
  QByteArray joined;
  double partSeconds = 0;
  for (const char* rate : {"44100", "22050"}) {
    const QString part = dir + "/" + rate + ".mp3";
    // No Xing header and no ID3 tag leave each part as bare MP3 frames, so joining the bytes gives
    // one stream whose second half simply changes rate.
    ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=sample_rate=%1:d=1").arg(rate),
                                       "-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0", part}));
    QFile f(part);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    joined += f.readAll();
    // Each part is decoded alone at its own rate to learn its true length; mono Float32 is 4 bytes
    // a frame.
    auto alone = media::AudioDecoder::open(part, {0, 1, SampleFormat::Float32});
    ASSERT_TRUE(alone);
    QByteArray pcm;
    ASSERT_TRUE(alone->readAll(&pcm));
    partSeconds += double(pcm.size() / 4) / alone->format().sampleRate;
  }
  const QString path = dir + "/joined.mp3";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(joined);
  }
  // The rate is asked for explicitly, so the 22.05 kHz half has to be resampled rather than passed
  // through.
  auto decoder = media::AudioDecoder::open(path, {44100, 1, SampleFormat::Float32});
  ASSERT_TRUE(decoder);
  QByteArray pcm;
  ASSERT_TRUE(decoder->readAll(&pcm));
  // Read at one rate throughout, the second part keeps its own length
  // (read at the first part's rate it would be half as long).
  EXPECT_NEAR(double(pcm.size() / 4) / 44100, partSeconds, 0.02);
}

TEST(AudioDecoder, UnreadableFilesGiveAnError) {
  // A text file named .mp3, a cut-short M4A and a PNG must each fail to open and leave a reason in
  // error.
  for (const QString& path : {fixtures().textMp3, fixtures().truncatedM4a, fixtures().coverPng}) {
    platform::Error error;
    EXPECT_FALSE(media::AudioDecoder::open(path, {0, 0, SampleFormat::Float32}, TimeRange::invalid(), &error))
        << path.toStdString();
    EXPECT_TRUE(error.isSet()) << path.toStdString();
  }
}

}  // namespace
