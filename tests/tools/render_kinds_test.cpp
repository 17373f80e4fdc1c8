// vimmerly-render takes the kinds of file the application's import takes,
// and no others: a WebP photo, a FLAC or an Ogg song is refused before
// anything is rendered, with the import's own reason and advice.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "tests/support/test_environment.h"
#include "tests/tools/plain_photos.h"

namespace {

// Runs ffmpeg with errors-only logging and overwriting on, and answers true only if it ends within
// 60 s with exit code 0; a failure to start or a timeout counts as false.
bool ffmpegMakes(const QStringList& args) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
  return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

TEST(RenderKinds, OnlyTheKindsTheImportTakes) {
  const QString dir = testenv::makeTempDir(QStringLiteral("kinds"));
  const QString save = testenv::makeTempDir(QStringLiteral("save"));
  const QStringList photos = rendertest::plainPhotos(dir, QStringLiteral("p%1.png"), 3, {160, 120});
  ASSERT_EQ(photos.size(), 3);
  const QString webp = QDir(dir).filePath(QStringLiteral("beach.webp"));
  const QString flac = QDir(dir).filePath(QStringLiteral("song.flac"));
  const QString ogg = QDir(dir).filePath(QStringLiteral("song.ogg"));
  const QString wav = QDir(dir).filePath(QStringLiteral("song.wav"));
  ASSERT_TRUE(ffmpegMakes({"-f", "lavfi", "-i", "color=c=orange:s=160x120", "-frames:v", "1", webp}));
  // Each song is a 3 s sine tone, its container chosen by ffmpeg from the file's extension.
  for (const QString& song : {flac, ogg, wav})
    ASSERT_TRUE(ffmpegMakes({"-f", "lavfi", "-i", "sine=d=3", song}));

  struct Case {
    const char* name;
    QStringList args;
    QString refused;  // named in the message; empty: the run makes its movie
  };
  // Only the WAV case is expected to make a movie; each other case carries one file the tool must
  // refuse.
  const Case cases[] = {
      {"a WebP photo", {photos[0], webp, photos[1]}, webp},
      {"a FLAC song", photos + QStringList{"--soundtrack", flac}, flac},
      {"an Ogg song", photos + QStringList{"--soundtrack", ogg}, ogg},
      {"a WAV song is taken", photos + QStringList{"--soundtrack", wav}, QString()},
  };
  // With the creator variable unset the tool uses the real service, and the system bus address
  // points at a socket that does not exist.
  qunsetenv("VIMMERLY_VIDEO_CREATOR");
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray out, err;
    const int status = testenv::run(testenv::binaryPath(QStringLiteral("tools/render/vimmerly-render")),
                                    c.args + QStringList{"--quality", "240", "--save-folder", save}, &out, &err,
                                    240000);
    const QString text = QString::fromUtf8(err);
    // The accepted kind only has to exit with 0.
    if (c.refused.isEmpty()) {
      EXPECT_EQ(status, 0) << text.toStdString();
      continue;
    }
    EXPECT_EQ(status, 1) << text.toStdString();
    // Prints just the tool's own message lines, for reading the refusal.
    std::cout << text.split('\n').filter("vimmerly-render:").join('\n').toStdString() << "\n";
    EXPECT_TRUE(text.contains(c.refused + QStringLiteral(": It is a kind of "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("does not take"))) << text.toStdString();
    // No rendering progress may appear, since the refusal must come before anything is rendered.
    EXPECT_FALSE(text.contains(QLatin1String("progress: Rendering"))) << text.toStdString();
  }
  // All four runs share one save folder, so exactly one movie there means only the WAV run saved
  // one.
  EXPECT_EQ(QDir(save).entryList({QStringLiteral("*.mov")}, QDir::Files).size(), 1);
}

}  // namespace
