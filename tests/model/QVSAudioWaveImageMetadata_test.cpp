// Title, album, artist and cover of a soundtrack from its tags, with the
// search order across key spaces and the fallbacks.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "model/QVSAudioWaveImage.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using audiofixtures::fixtures;

media::AudioAssetPtr open(const QString& path) {
  auto asset = media::AudioAsset::open(path, true);
  EXPECT_TRUE(asset) << path.toStdString();
  return asset;
}

// A 0.2 s MP3 or M4A with the given ffmpeg metadata arguments.
QString tagged(const QString& name, const QStringList& metadata) {
  const QString path = testenv::makeTempDir() + "/" + name;
  QStringList args{"-f", "lavfi", "-i", "sine=d=0.2"};
  args += metadata;
  args << path;
  EXPECT_TRUE(testenv::ffmpeg(args));
  return path;
}

TEST(QVSAudioWaveImageMetadata, TitleAlbumArtistFromTagsOrFallbacks) {
  struct Case {
    QString file;
    QString title, album, artist;
  };
  const QString qt = tagged("qt.m4a", {"-c:a", "aac", "-movflags", "use_metadata_tags", "-metadata",
                                       "com.apple.quicktime.title=QT Title", "-metadata",
                                       "com.apple.quicktime.album=QT Album", "-metadata",
                                       "com.apple.quicktime.artist=QT Artist"});
  // The original artist comes before the lead performer.
  const QString id3 = tagged("id3.mp3", {"-c:a", "libmp3lame", "-metadata", "TOPE=Original Artist", "-metadata",
                                         "artist=Lead Performer", "-metadata", "album=Only Album"});
  const QString bandOnly = tagged("band.mp3", {"-c:a", "libmp3lame", "-metadata", "album_artist=The Band"});
  const Case cases[] = {
      {fixtures().mp3Tagged, "Mp3 Title", "Mp3 Album", "Mp3 Artist"},
      {fixtures().m4aTagged, "M4a Title", "M4a Album", "M4a Artist"},
      {qt, "QT Title", "QT Album", "QT Artist"},
      {id3, "id3.mp3", "Only Album", "Original Artist"},
      {bandOnly, "band.mp3", "Unknown Album", "The Band"},
      {fixtures().wav, "Plain Tone.wav", "Unknown Album", "Unknown Artist"},
      {fixtures().mp3Plain, "Untagged Song.mp3", "Unknown Album", "Unknown Artist"},
      {fixtures().aiff, "tone.aiff", "Unknown Album", "Unknown Artist"},
      {fixtures().caf, "tone.caf", "Unknown Album", "Unknown Artist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    const auto asset = open(c.file);
    EXPECT_EQ(QVSAudioWaveImage::audioTrackTitle(asset), c.title);
    EXPECT_EQ(QVSAudioWaveImage::audioTrackAlbum(asset), c.album);
    EXPECT_EQ(QVSAudioWaveImage::audioTrackArtist(asset), c.artist);
  }
  // No asset at all: the three localized texts.
  EXPECT_EQ(QVSAudioWaveImage::audioTrackTitle(nullptr), "Unknown Title");
  EXPECT_EQ(QVSAudioWaveImage::audioTrackAlbum(nullptr), "Unknown Album");
  EXPECT_EQ(QVSAudioWaveImage::audioTrackArtist(nullptr), "Unknown Artist");
}

TEST(QVSAudioWaveImageMetadata, CoverComesFromTheTagsAndIsCachedByFile) {
  const QImage red(fixtures().coverPng);
  for (const QString& path : {fixtures().mp3Tagged, fixtures().m4aTagged}) {
    const QImage cover = QVSAudioWaveImage::audioTrackCoverImage(open(path));
    ASSERT_EQ(cover.size(), red.size()) << path.toStdString();
    EXPECT_EQ(cover.pixelColor(5, 5), red.pixelColor(5, 5));
  }

  // Replace a file by one with a blue cover: the same file answers the
  // cached red cover for the rest of the process.
  const QString dir = testenv::makeTempDir();
  const QString blue = dir + "/blue.png";
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=8x8", "-frames:v", "1", blue}));
  const QString path = dir + "/song.mp3";
  ASSERT_TRUE(QFile::copy(fixtures().mp3Tagged, path));
  EXPECT_EQ(QVSAudioWaveImage::audioTrackCoverImage(open(path)).pixelColor(1, 1), red.pixelColor(1, 1));
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", "-i", blue, "-map", "0:a", "-map", "1:v",
                                     "-c:a", "libmp3lame", "-c:v", "copy", "-id3v2_version", "3", path}));
  const auto replaced = open(path);
  const QImage cached = QVSAudioWaveImage::audioTrackCoverImage(replaced);
  EXPECT_EQ(cached.pixelColor(1, 1), red.pixelColor(1, 1));
  EXPECT_EQ(cached.size(), red.size());
}

TEST(QVSAudioWaveImageMetadata, UntaggedFileHasNoTaggedCover) {
  // Without a cover the file's type icon answers, when the desktop theme has
  // one; never a picture from elsewhere.
  const QImage cover = QVSAudioWaveImage::audioTrackCoverImage(open(fixtures().wav));
  EXPECT_NE(cover.size(), QImage(fixtures().coverPng).size());
  EXPECT_TRUE(QVSAudioWaveImage::audioTrackCoverImage(nullptr).isNull());
}

}  // namespace
