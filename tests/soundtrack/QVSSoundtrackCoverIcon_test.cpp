// The music icon of songs without cover art, under a desktop icon theme that
// has one (as GNOME's and Xfce's have): theme icons are drawn on the GUI
// thread only, however many songs the workers read meanwhile.
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QThreadPool>
#include <future>
#include <gtest/gtest.h>

#include "model/QVSAudioWaveImage.h"
#include "model/QVSCurrentDocument.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/soundtrack/wave_view_fixture.h"

namespace {

using namespace wavefixture;

const QColor kIconColor(0, 160, 60);

// Two identical icon themes of our own ("musica" and "musicb") with a green
// music icon at several sizes, the first made the user's theme.
class ThemeWithMusicIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPaths_ = QIcon::themeSearchPaths();
    savedName_ = QIcon::themeName();
    const QString root = testenv::makeTempDir(QStringLiteral("icons"));
    const QList<int> sizes{32, 96, 256};
    for (const QString& theme : {QStringLiteral("musica"), QStringLiteral("musicb")}) {
      QStringList dirs;
      QString sections;
      for (int size : sizes) {
        const QString dir = QStringLiteral("%1x%1/mimetypes").arg(size);
        dirs << dir;
        sections += QStringLiteral("\n[%1]\nSize=%2\nContext=MimeTypes\nType=Fixed\n").arg(dir).arg(size);
        ASSERT_TRUE(QDir(root).mkpath(theme + "/" + dir));
        QImage icon(size, size, QImage::Format_ARGB32);
        icon.fill(kIconColor);
        for (const char* name : {"audio-x-generic", "audio-x-wav"})
          ASSERT_TRUE(icon.save(QStringLiteral("%1/%2/%3/%4.png").arg(root, theme, dir, QString::fromLatin1(name))));
      }
      QFile index(root + "/" + theme + "/index.theme");
      ASSERT_TRUE(index.open(QIODevice::WriteOnly));
      index.write(QStringLiteral("[Icon Theme]\nName=%1\nDirectories=%2\n%3")
                      .arg(theme, dirs.join(QLatin1Char(',')), sections)
                      .toUtf8());
    }
    QIcon::setThemeSearchPaths({root});
    QIcon::setThemeName(QStringLiteral("musica"));
    ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("audio-x-generic")));
  }
  void TearDown() override {
    QThreadPool::globalInstance()->waitForDone();
    QIcon::setThemeSearchPaths(savedPaths_);
    QIcon::setThemeName(savedName_);
  }

  // A song without cover art at a path of its own (covers are kept by file).
  static QString songWithoutArt() {
    const QString path = testenv::makeTempDir(QStringLiteral("song")) + QStringLiteral("/plain.wav");
    EXPECT_TRUE(QFile::copy(tone(1), path));
    return path;
  }

 private:
  QStringList savedPaths_;
  QString savedName_;
};

// The cover of the song, read on a thread of its own.
std::future<QImage> onWorker(const media::AudioAssetPtr& song) {
  return std::async(std::launch::async, [song] { return QVSAudioWaveImage::audioTrackCoverImage(song); });
}

bool isIconColor(const QImage& image) {
  return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2) == kIconColor;
}

TEST_F(ThemeWithMusicIcon, TheFileTypeIconIsACoverOnTheGuiThreadOnly) {
  const auto song = asset(songWithoutArt());
  ASSERT_TRUE(song);
  // A worker gets no theme icon, and nothing is kept for the file.
  const QImage fromWorker = onWorker(song).get();
  EXPECT_TRUE(fromWorker.isNull());
  // The GUI thread gets the icon of the file's type from the theme.
  EXPECT_TRUE(isIconColor(QVSAudioWaveImage::audioTrackCoverImage(song)));
  // A cover from the tags is read on a worker as before.
  const auto tagged = asset(audiofixtures::fixtures().mp3Tagged);
  const QImage art = onWorker(tagged).get();
  EXPECT_EQ(art.size(), QImage(audiofixtures::fixtures().coverPng).size());
}

// The popover's own music icon is drawn while workers read songs without
// art; the theme changes under them (the desktop's setting), so every icon
// is looked up and read again. Theme icons drawn on a worker at the same
// time tear Qt's shared icon state apart and crash the process.
TEST_F(ThemeWithMusicIcon, PopoversShowTheMusicIconWhileWorkersReadSongsWithoutArt) {
  QStringList paths;
  for (int i = 0; i < 24; ++i) paths << songWithoutArt();
  QList<media::AudioAssetPtr> songs;
  for (const QString& path : paths) songs << asset(path);
  std::vector<std::future<QImage>> reads;
  for (const auto& song : songs) reads.push_back(onWorker(song));
  int round = 0;
  const auto allDone = [&] {
    for (const auto& f : reads)
      if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    return true;
  };
  while (!allDone() || round < 50) {
    QIcon::setThemeName(round % 2 ? QStringLiteral("musicb") : QStringLiteral("musica"));
    for (int side : {39, 86, 128})
      EXPECT_TRUE(isIconColor(QIcon::fromTheme(QStringLiteral("audio-x-generic")).pixmap(side, side).toImage()));
    ++round;
  }
  for (auto& f : reads) EXPECT_TRUE(f.get().isNull());

  // The popover over such songs: each shows the theme's music icon.
  QVSCurrentDocument::createEmptyDocument();
  QList<QVSSoundtrackPtr> list;
  for (const QString& path : paths.mid(0, 3)) list << QVSSoundtrack::soundtrackWithURL(path, QVSSoundtrackSelectionNone);
  QVSCurrentDocument::currentDocument()->setSoundtracks(list);
  QVSSoundtrackViewController::setCurrentSoundtrackIndex(0);
  QVSSoundtrackViewController popover(nullptr, nullptr);
  popover.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return QVSSoundtrackViewController::cachedInfo(paths.first()).loaded; }));
  QTest::qWait(0);
  auto* cover = popover.findChild<QLabel*>(QStringLiteral("songCoverImageView"));
  ASSERT_TRUE(cover);
  EXPECT_TRUE(isIconColor(cover->pixmap().toImage()));
}

}  // namespace
