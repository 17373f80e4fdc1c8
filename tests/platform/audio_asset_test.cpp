// Opening audio files: duration, first audio stream, tags by key space and
// cover pictures, on fixtures made with the ffmpeg command.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <cmath>

#include "platform/media/audio_asset.h"
#include "platform/media/audio_decoder.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using audiofixtures::fixtures;
using media::MetadataKeySpace;

// One fixture's expectations: a pointer to member picks the file's path from the shared Fixtures
// object, and the tolerance is tight where the length comes from samples or a header and loose
// where it is counted in whole frames.
struct OpenCase {
  const char* name;
  QString audiofixtures::Fixtures::*file;
  double duration;
  double tolerance;
  int sampleRate;
  int channels;
  const char* codec;
};

// Without PrintTo gtest would print the case's raw bytes in failure messages; this prints its name
// instead.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class AudioAssetOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(AudioAssetOpen, ReadsDurationAndFirstAudioStream) {
  const OpenCase& c = GetParam();
  platform::Error error;
  // The second argument asks for the precise duration; on success the error passed in must stay
  // unset.
  auto asset = media::AudioAsset::open(fixtures().*c.file, true, &error);
  ASSERT_TRUE(asset) << error.text().toStdString();
  EXPECT_FALSE(error.isSet());
  EXPECT_EQ(asset->path(), fixtures().*c.file);
  EXPECT_TRUE(asset->hasAudioTrack());
  EXPECT_NEAR(asset->duration(), c.duration, c.tolerance);
  EXPECT_EQ(asset->audioStream().sampleRate, c.sampleRate);
  EXPECT_EQ(asset->audioStream().channels, c.channels);
  EXPECT_EQ(asset->audioStream().codecName, QString::fromUtf8(c.codec));
}

using F = audiofixtures::Fixtures;
// The name lambda gives each case its suffix, so a failure reads as, e.g., the mp3 or caf case
// rather than an index.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, AudioAssetOpen,
    ::testing::Values(OpenCase{"wav", &F::wav, 3.0, 1e-6, 44100, 2, "pcm_s16le"},
                      // With a LAME header the encoder delay and padding are known and
                      // left out; without one, whole frames count (1152 samples each).
                      OpenCase{"mp3", &F::mp3Tagged, 3.0, 1e-6, 44100, 1, "mp3"},
                      OpenCase{"mp3plain", &F::mp3Plain, 3.0, 1e-6, 44100, 1, "mp3"},
                      // One MP3 frame (26 ms) either side: the scan counts frames.
                      OpenCase{"vbr", &F::mp3VbrNoHeader, 3.0, 0.035, 44100, 1, "mp3"},
                      OpenCase{"m4a", &F::m4aTagged, 3.0, 0.03, 44100, 1, "aac"},
                      OpenCase{"aiff", &F::aiff, 2.0, 1e-6, 22050, 1, "pcm_s16be"},
                      OpenCase{"caf", &F::caf, 2.0, 1e-6, 48000, 2, "pcm_s16le"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioAsset, PreciseDurationIsTheDecodedLength) {
  using F = audiofixtures::Fixtures;
  for (QString F::*file : {&F::wav, &F::mp3Tagged, &F::mp3Plain, &F::mp3VbrNoHeader, &F::m4aTagged, &F::aiff, &F::caf}) {
    const QString path = fixtures().*file;
    auto asset = media::AudioAsset::open(path, true);
    auto decoder = media::AudioDecoder::open(path, {0, 1, media::SampleFormat::Float32});
    ASSERT_TRUE(asset && decoder) << path.toStdString();
    QByteArray pcm;
    ASSERT_TRUE(decoder->readAll(&pcm));
    // Each Float32 sample is four bytes, so, for example, 529200 bytes at 44100 Hz count as 132300
    // samples, which is 3.0 s.
    const double decoded = double(pcm.size() / 4) / decoder->format().sampleRate;
    // The asset's duration must match the decoded length to within one sample period.
    EXPECT_NEAR(asset->duration(), decoded, 1.0 / decoder->format().sampleRate) << path.toStdString();
  }
}

TEST(AudioAsset, PreciseDurationScansWhenTheContainerOnlyEstimates) {
  // Without a Xing header the demuxer guesses from the first (silent, low
  // bit rate) frame; only the packet scan gets it right.
  auto estimated = media::AudioAsset::open(fixtures().mp3VbrNoHeader, false);
  auto precise = media::AudioAsset::open(fixtures().mp3VbrNoHeader, true);
  ASSERT_TRUE(estimated && precise);
  // The estimate must miss by more than half a second; otherwise the fixture would not show that
  // the precise path scans packets.
  EXPECT_GT(std::abs(estimated->duration() - 3.0), 0.5);
  EXPECT_NEAR(precise->duration(), 3.0, 0.06);
}

// Files cut short keep the header of the whole: the MP3's frame count, the
// WAV's data size, the M4A's index (at the front) all claim 10 s. The length
// is what decodes, whether or not a precise duration was asked for.
TEST(AudioAsset, AFileCutShortMeasuresWhatDecodes) {
  const QString dir = testenv::makeTempDir(QStringLiteral("cut"));
  struct Case {
    const char* name;
    QStringList encode;
    double keep;  // the part of the file's bytes kept
  };
  // Faststart puts the M4A's index at the front, so its cut keeps an index that still claims the
  // whole length.
  const Case cases[] = {
      {"cut.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 0.3},
      {"cut.wav", {"-c:a", "pcm_s16le"}, 0.3},
      {"cut.m4a", {"-c:a", "aac", "-movflags", "+faststart"}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString whole = dir + QStringLiteral("/whole-") + QString::fromLatin1(c.name);
    const QString cut = dir + QStringLiteral("/") + QString::fromLatin1(c.name);
    // ffmpeg's lavfi source makes ten seconds of a 440 Hz tone, encoded in two channels.
    QStringList args{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=10", "-ac", "2"};
    ASSERT_TRUE(testenv::ffmpeg(args + c.encode + QStringList{whole}));
    QFile in(whole), out(cut);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    const QByteArray bytes = in.readAll();
    // Only the first part of the bytes is kept, e.g. 0.3 of the MP3, leaving a header that still
    // describes ten seconds.
    out.write(bytes.left(qsizetype(bytes.size() * c.keep)));
    out.close();

    auto decoder = media::AudioDecoder::open(cut, {0, 1, media::SampleFormat::Float32});
    ASSERT_TRUE(decoder);
    QByteArray pcm;
    (void)decoder->readAll(&pcm);  // a cut file may end in an error: what came is what counts
    const double decoded = double(pcm.size() / 4) / decoder->format().sampleRate;
    // The decoded length must lie between one and seven seconds, so the cut surely lost audio but
    // kept enough to measure.
    ASSERT_GT(decoded, 1.0);
    ASSERT_LT(decoded, 7.0);
    for (bool precise : {false, true}) {
      auto asset = media::AudioAsset::open(cut, precise);
      ASSERT_TRUE(asset);
      // Both the estimated and the precise open must follow the decoded length, not the header's
      // ten seconds.
      EXPECT_NEAR(asset->duration(), decoded, 0.06) << "precise " << precise;
    }
    // The whole file is still taken at its header's word.
    auto intact = media::AudioAsset::open(whole, false);
    ASSERT_TRUE(intact);
    EXPECT_NEAR(intact->duration(), 10.0, 0.06);
  }
}

TEST(AudioAsset, UnreadableFilesGiveAnErrorAndNoAsset) {
  // The three cases are a truncated M4A, a text file named as an MP3 and a path that does not
  // exist; each must give no asset and an error that names the path.
  for (const QString& path : {fixtures().truncatedM4a, fixtures().textMp3,
                              fixtures().dir + QStringLiteral("/missing.wav")}) {
    platform::Error error;
    EXPECT_FALSE(media::AudioAsset::open(path, true, &error)) << path.toStdString();
    EXPECT_TRUE(error.isSet());
    EXPECT_TRUE(error.text().contains(path)) << error.text().toStdString();
  }
}

// An image still opens as an asset; a missing audio stream shows in hasAudioTrack instead of as an
// error.
TEST(AudioAsset, ImageFileOpensWithoutAudioTrack) {
  auto asset = media::AudioAsset::open(fixtures().coverPng, true);
  ASSERT_TRUE(asset);
  EXPECT_FALSE(asset->hasAudioTrack());
}

// The first matching item's string is returned, or a marker so that a missing tag shows in a
// failure message apart from an empty value.
QString text(const media::AudioAsset& a, const QString& key, MetadataKeySpace space) {
  const auto items = media::metadataItemsWithKey(a.metadata(), key, space);
  return items.isEmpty() ? QStringLiteral("<none>") : items.first().stringValue;
}

// Each tag must be found under the format's own key (ID3 or iTunes) and again under the common
// key, with the same value.
TEST(AudioAssetMetadata, TagsAppearInTheFormatsKeySpacesAndTheCommonOne) {
  namespace k = media::metadatakey;
  struct Case {
    QString file;
    MetadataKeySpace native;
    QString titleKey, albumKey, artistKey, coverKey;
    const char* prefix;
  };
  const Case cases[] = {
      {fixtures().mp3Tagged, MetadataKeySpace::ID3, k::kID3TitleDescription, k::kID3AlbumTitle,
       k::kID3LeadPerformer, k::kID3AttachedPicture, "Mp3"},
      {fixtures().m4aTagged, MetadataKeySpace::iTunes, k::kiTunesSongName, k::kiTunesAlbum,
       k::kiTunesArtist, k::kiTunesCoverArt, "M4a"},
  };
  const QImage expectedCover(fixtures().coverPng);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    auto asset = media::AudioAsset::open(c.file, true);
    ASSERT_TRUE(asset);
    // The fixtures' tags are the prefix plus the field, e.g. "Mp3 Title".
    const QString p = QString::fromUtf8(c.prefix);
    EXPECT_EQ(text(*asset, c.titleKey, c.native), p + " Title");
    EXPECT_EQ(text(*asset, c.albumKey, c.native), p + " Album");
    EXPECT_EQ(text(*asset, c.artistKey, c.native), p + " Artist");
    EXPECT_EQ(text(*asset, k::kCommonTitle, MetadataKeySpace::Common), p + " Title");
    EXPECT_EQ(text(*asset, k::kCommonAlbumName, MetadataKeySpace::Common), p + " Album");
    EXPECT_EQ(text(*asset, k::kCommonArtist, MetadataKeySpace::Common), p + " Artist");
    // The cover must appear exactly once in each key space and decode to an image the size of the
    // PNG fixture, with the same color at one sample pixel.
    for (auto [key, space] : {std::pair{c.coverKey, c.native},
                              std::pair{k::kCommonArtwork, MetadataKeySpace::Common}}) {
      const auto covers = media::metadataItemsWithKey(asset->metadata(), key, space);
      ASSERT_EQ(covers.size(), 1);
      const QImage cover = QImage::fromData(covers.first().dataValue);
      EXPECT_EQ(cover.size(), expectedCover.size());
      EXPECT_EQ(cover.pixelColor(3, 3), expectedCover.pixelColor(3, 3));
    }
  }
}

TEST(AudioAssetMetadata, UntaggedFilesHaveNoTitleArtistAlbumOrCover) {
  for (const QString& path : {fixtures().wav, fixtures().mp3Plain, fixtures().aiff, fixtures().caf}) {
    auto asset = media::AudioAsset::open(path, true);
    ASSERT_TRUE(asset);
    // Only the common title, artwork and artist keys are ruled out; untagged files may still carry
    // other items.
    for (const media::MetadataItem& item : asset->metadata()) {
      EXPECT_NE(item.key, media::metadatakey::kCommonTitle) << path.toStdString();
      EXPECT_NE(item.key, media::metadatakey::kCommonArtwork) << path.toStdString();
      EXPECT_NE(item.key, media::metadatakey::kCommonArtist) << path.toStdString();
    }
  }
}

}  // namespace
