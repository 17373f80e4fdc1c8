// The soundtrack record: its two codings, the three-key rule of its secure
// decoder, and the process-wide duration and asset caches over real files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "model/QVSSoundtrack.h"
#include "platform/archive/keyed_archive.h"
#include "tests/support/archive_names.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using namespace archivetest;

// A short mono WAV of the given length, made by the ffmpeg command.
QString makeAudio(const QString& path, double seconds) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  EXPECT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i",
                               QStringLiteral("sine=frequency=440:sample_rate=8000:duration=%1").arg(seconds),
                               "-ac", "1", path}));
  return path;
}

std::shared_ptr<QVSSoundtrack> throughTheConnection(const QVSSoundtrack& soundtrack) {
  platform::Error error;
  const QByteArray data = platform::archivedData(ArchiveArray{soundtrack.encodeWithCoder()}, &error);
  auto value = platform::unarchivedValue(data, ArchiveAllowedClasses::plainValues().with(QVSSoundtrack::kClassName),
                                         &error);
  EXPECT_TRUE(value) << error.text().toStdString();
  if (!value || !value->array() || value->array()->size() != 1 || !value->array()->front().object()) return nullptr;
  return QVSSoundtrack::initWithCoder(*value->array()->front().object());
}

TEST(QVSSoundtrack, MadeFromAFileRemembersItsOriginalPath) {
  auto s = QVSSoundtrack::soundtrackWithURL("/music/a.mp3", {2, 10, 8});
  EXPECT_EQ(s->soundtrackURL(), "/music/a.mp3");
  EXPECT_EQ(s->originalPath(), "/music/a.mp3");
  EXPECT_EQ(s->selection(), (QVSSoundtrackSelection{2, 10, 8}));
}

TEST(QVSSoundtrack, SelectionsSurviveBothCodings) {
  const QString dir = testenv::makeTempDir();
  const QString file = makeAudio(dir + "/Resources/soundtracks/U/a.wav", 0.2);
  for (const QVSSoundtrackSelection& selection :
       {QVSSoundtrackSelection{2, 10, 8}, QVSSoundtrackSelectionNone, QVSSoundtrackSelectionWholeTrack}) {
    SCOPED_TRACE(QVSStringFromSoundtrackSelection(selection).toStdString());
    auto s = QVSSoundtrack::soundtrackWithURL(file, selection);
    s->setOriginalPath("/home/u/Music/a.wav");

    auto coded = throughTheConnection(*s);
    ASSERT_TRUE(coded);
    EXPECT_EQ(coded->soundtrackURL(), file);
    EXPECT_EQ(coded->originalPath(), "/home/u/Music/a.wav");
    EXPECT_EQ(coded->selection(), selection);

    auto saved = QVSSoundtrack::soundtrackWithSaveData(s->saveData(), dir);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->soundtrackURL(), file);
    EXPECT_EQ(saved->originalPath(), "/home/u/Music/a.wav");
    EXPECT_EQ(saved->selection(), selection);
  }
  // The record's shape, as the package keeps it.
  auto s = QVSSoundtrack::soundtrackWithURL(file, {2, 10, 8});
  auto value = platform::unarchivedValue(s->saveData(), ArchiveAllowedClasses::plainValues());
  ASSERT_TRUE(value && value->dictionary());
  EXPECT_EQ(*value->dictionary(), (ArchiveDictionary{{"version", "1.0"},
                                                     {"soundtrackURL", file},
                                                     {"selection", "{2.000000, 10.000000}"},
                                                     {"originalPath", file}}));
}

TEST(QVSSoundtrack, SaveRecordWithoutSelectionOrOriginalPath) {
  const ArchiveDictionary d{{"version", "1.0"}, {"soundtrackURL", "/old/p.vimmerly/Resources/soundtracks/U/a.mp3"}};
  auto s = QVSSoundtrack::soundtrackWithSaveData(platform::archivedData(d), "/new/p.vimmerly");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->selection(), QVSSoundtrackSelectionNone);
  EXPECT_EQ(s->originalPath(), "/new/p.vimmerly/Resources/soundtracks/U/a.mp3");  // keeps the re-rooted path
  EXPECT_TRUE(QVSSoundtrack::soundtrackWithURL("/a.mp3", {})->saveData().size() > 0);
  auto noOriginal = QVSSoundtrack::soundtrackWithURL("/a.mp3", {});
  noOriginal->setOriginalPath({});
  EXPECT_TRUE(noOriginal->saveData().isEmpty());
}

TEST(QVSSoundtrack, SecureDecoderNeedsAllThreeKeys) {
  const QString file = makeAudio(testenv::makeTempDir() + "/a.wav", 0.2);
  const ArchiveObject good = QVSSoundtrack::soundtrackWithURL(file, {1, 2, 1})->encodeWithCoder();
  ASSERT_EQ(good.fields.size(), 3);
  ASSERT_TRUE(QVSSoundtrack::initWithCoder(good));

  const struct {
    const char* name;
    const char* key;
    ArchiveValue value;  // null: the key is removed
  } cases[] = {
      {"no bookmark", "soundtrackURL", ArchiveValue()},
      {"no selection", "selection", ArchiveValue()},
      {"no original path", "originalPath", ArchiveValue()},
      {"path for bookmark", "soundtrackURL", "/etc/passwd"},
      {"selection of another type", "selection", 1.5},
      {"original path as data", "originalPath", QByteArray("/a.wav")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveObject coder = good;
    if (c.value.isNull())
      coder.fields.remove(c.key);
    else
      coder.fields.insert(c.key, c.value);
    EXPECT_FALSE(QVSSoundtrack::initWithCoder(coder));
  }

  // Bookmark data that no longer resolves still counts as present.
  QFile::remove(file);
  auto gone = QVSSoundtrack::initWithCoder(good);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->soundtrackURL().isEmpty());
  EXPECT_EQ(gone->originalPath(), file);
  EXPECT_EQ(gone->selection(), (QVSSoundtrackSelection{1, 2, 1}));
  // A soundtrack whose file is already gone crosses without its key: nil.
  EXPECT_FALSE(throughTheConnection(*QVSSoundtrack::soundtrackWithURL(file, {1, 2, 1})));
}

TEST(QVSSoundtrack, DurationIsTheSelectionOrTheWholeFileMeasuredOnce) {
  const QString dir = testenv::makeTempDir();
  const QString file = makeAudio(dir + "/a.wav", 2);
  // A ranged selection is its own length: the file is not read.
  EXPECT_EQ(QVSSoundtrack::soundtrackWithURL(file, {0.5, 1.5, 1})->duration(), 1);
  for (const QVSSoundtrackSelection& whole : {QVSSoundtrackSelectionNone, QVSSoundtrackSelectionWholeTrack}) {
    EXPECT_NEAR(QVSSoundtrack::soundtrackWithURL(file, whole)->duration(), 2.0, 0.01);
  }
  // Measured once per original path: the file changing on disk is not seen.
  makeAudio(file, 4);
  EXPECT_NEAR(QVSSoundtrack::soundtrackWithURL(file, {})->duration(), 2.0, 0.01);
  // Another path to the same file is measured on its own.
  auto moved = QVSSoundtrack::soundtrackWithURL(file, {});
  moved->setOriginalPath(dir + "/elsewhere.wav");
  EXPECT_NEAR(moved->duration(), 4.0, 0.01);
}

TEST(QVSSoundtrack, UnreadableFileHasNoDurationUntilItCanBeRead) {
  const QString file = testenv::makeTempDir() + "/late.wav";
  auto s = QVSSoundtrack::soundtrackWithURL(file, QVSSoundtrackSelectionWholeTrack);
  EXPECT_TRUE(std::isnan(s->duration()));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not audio at all");
  f.close();
  EXPECT_TRUE(std::isnan(s->duration()));
  makeAudio(file, 1);
  EXPECT_NEAR(s->duration(), 1.0, 0.01);
}

// A file that goes away after it was measured (and its asset opened) has
// no length and no asset, whatever its selection: totals and the checks
// before a movie meet it and can name it, and the editor shows it missing.
TEST(QVSSoundtrack, AFileThatWentAwayHasNoDurationAndNoAsset) {
  const QString dir = testenv::makeTempDir();
  const QString file = makeAudio(dir + "/gone.wav", 2);
  auto whole = QVSSoundtrack::soundtrackWithURL(file, QVSSoundtrackSelectionNone);
  auto ranged = QVSSoundtrack::soundtrackWithURL(file, {0.5, 1.5, 1});
  ASSERT_NEAR(whole->duration(), 2.0, 0.01);
  ASSERT_EQ(ranged->duration(), 1);
  auto held = whole->asset();
  ASSERT_TRUE(held);
  ASSERT_TRUE(QFile::remove(file));
  EXPECT_TRUE(std::isnan(whole->duration()));
  EXPECT_TRUE(std::isnan(ranged->duration()));
  EXPECT_FALSE(whole->asset());
  // Back again: measured and opened as before.
  makeAudio(file, 2);
  EXPECT_NEAR(whole->duration(), 2.0, 0.01);
  EXPECT_TRUE(whole->asset());
}

// What counts is the music in a file: a file without sound adds nothing,
// and a file cut short adds what decodes, not what its header promises.
TEST(QVSSoundtrack, DurationIsTheSoundThatDecodes) {
  const QString dir = testenv::makeTempDir();
  const QString silentVideo = dir + "/silent.m4a";
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32:d=5", "-c:v", "mpeg4", "-f", "mp4",
                               silentVideo}));
  EXPECT_TRUE(std::isnan(QVSSoundtrack::soundtrackWithURL(silentVideo, {})->duration()));

  const QString whole = dir + "/whole.mp3", cut = dir + "/cut.mp3";
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20", "-ac", "2",
                               "-c:a", "libmp3lame", "-b:a", "128k", whole}));
  QFile in(whole), out(cut);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
  const QByteArray bytes = in.readAll();
  out.write(bytes.left(bytes.size() / 4));
  out.close();
  const double seconds = QVSSoundtrack::soundtrackWithURL(cut, {})->duration();
  EXPECT_NEAR(seconds, 5.0, 0.2);
}

TEST(QVSSoundtrack, AssetIsSharedPerFile) {
  const QString dir = testenv::makeTempDir();
  const QString a = makeAudio(dir + "/a.wav", 0.5), b = makeAudio(dir + "/b.wav", 0.5);
  auto first = QVSSoundtrack::soundtrackWithURL(a, {})->asset();
  ASSERT_TRUE(first);
  EXPECT_NEAR(first->duration(), 0.5, 0.01);
  EXPECT_EQ(QVSSoundtrack::soundtrackWithURL(a, {1, 2, 1})->asset(), first);
  EXPECT_NE(QVSSoundtrack::soundtrackWithURL(b, {})->asset(), first);
  // A held asset stays the same object even after many other files.
  for (int i = 0; i < 40; ++i) {
    const QString other = dir + QStringLiteral("/o%1.wav").arg(i);
    QFile::copy(b, other);
    ASSERT_TRUE(QVSSoundtrack::soundtrackWithURL(other, {})->asset());
  }
  EXPECT_EQ(QVSSoundtrack::soundtrackWithURL(a, {})->asset(), first);
  EXPECT_FALSE(QVSSoundtrack::soundtrackWithURL(dir + "/missing.wav", {})->asset());
}

}  // namespace
