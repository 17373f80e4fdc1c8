// media::MoviePlayer on movies made by the real ffmpeg: each picture shown at
// its time and never before the sound's clock reaches it, the end reached and
// played again, seeks that land on the picture in view at the target (before
// or after a key picture, paused or playing), and a file that is no movie.
#include "platform/media/movie_player.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using media::MoviePlayer;

constexpr int kPictures = 4;
constexpr double kSecondsPerPicture = 0.5;
// Hues far apart, so a picture is told by its colour after any codec.
int hueOf(int picture) { return picture * 80; }

// Which of the movie's pictures `image` is (-1: none of them).
int pictureIndex(const QImage& image) {
  if (image.isNull()) return -1;
  const QColor c = QColor(image.pixel(image.width() / 2, image.height() / 2)).toHsv();
  for (int i = 0; i < kPictures; ++i) {
    const int d = std::abs(c.hue() - hueOf(i));
    if (std::min(d, 360 - d) < 20) return i;
  }
  return -1;
}

struct MovieKind {
  const char* name;
  const char* codec;  // ffmpeg's encoder
  bool withSound;
};

// A slideshow of kPictures coloured pictures, kSecondsPerPicture each; the
// H.264 one has a key picture every second picture only.
QString makeMovie(const MovieKind& kind) {
  const QString dir = testenv::makeTempDir(QStringLiteral("player"));
  for (int i = 0; i < kPictures; ++i) {
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(hueOf(i), 220, 230));
    EXPECT_TRUE(image.save(QStringLiteral("%1/p%2.png").arg(dir).arg(i)));
  }
  const QString movie = dir + QStringLiteral("/movie.mov");
  QStringList args{"-framerate", QString::number(1 / kSecondsPerPicture), "-i", dir + "/p%d.png"};
  if (kind.withSound)
    args << "-f" << "lavfi" << "-i"
         << QStringLiteral("sine=frequency=440:duration=%1").arg(kPictures * kSecondsPerPicture);
  args << "-c:v" << kind.codec;
  if (QString(kind.codec) == "libx264")
    args << "-g" << "2" << "-pix_fmt" << "yuv420p";
  else
    args << "-pix_fmt" << "yuvj420p";
  if (kind.withSound) args << "-c:a" << "aac";
  args << movie;
  EXPECT_TRUE(testenv::ffmpeg(args));
  return movie;
}

class MoviePlayerKinds : public testing::TestWithParam<MovieKind> {
 protected:
  void SetUp() override {
    // The sound plays into the silent output, which takes it at a device's
    // pace: the same clock on any machine.
    qputenv("VIMMERLY_AUDIO_OUTPUT", "silent");
    movie_ = makeMovie(GetParam());
    player_ = std::make_unique<MoviePlayer>(movie_, QSize(320, 180));
    QSignalSpy opened(player_.get(), &MoviePlayer::opened);
    ASSERT_TRUE(opened.wait(60000));
    ASSERT_TRUE(testenv::waitUntil([&] { return !player_->picture().isNull(); }));
  }
  // Records every picture shown as (its index, its time, the clock then).
  struct Shown {
    int index;
    double time;
    double clock;
  };
  void record() {
    shown_ = std::make_unique<QList<Shown>>();
    QObject::connect(player_.get(), &MoviePlayer::pictureChanged, player_.get(),
                     [this](const QImage& image, double time) {
                       shown_->append({pictureIndex(image), time, player_->position()});
                     });
  }
  QString movie_;
  std::unique_ptr<MoviePlayer> player_;
  std::unique_ptr<QList<Shown>> shown_;
};

TEST_P(MoviePlayerKinds, ShowsEachPictureAtItsTimeAndStopsAtTheEnd) {
  EXPECT_EQ(player_->hasSound(), GetParam().withSound);
  EXPECT_NEAR(player_->duration(), kPictures * kSecondsPerPicture, 0.05);
  EXPECT_EQ(pictureIndex(player_->picture()), 0);
  EXPECT_EQ(player_->picture().size(), QSize(320, 180));
  EXPECT_FALSE(player_->isPlaying());

  record();
  QSignalSpy ended(player_.get(), &MoviePlayer::reachedEnd);
  player_->play();
  EXPECT_TRUE(player_->isPlaying());
  ASSERT_TRUE(ended.wait(120000));
  EXPECT_FALSE(player_->isPlaying());
  EXPECT_NEAR(player_->position(), player_->duration(), 1e-6);
  // Every later picture, in order, none before the clock (the sound's,
  // when there is sound) reached its time. A busy machine may show one late,
  // or drop one whose successor was already due, never an early one.
  ASSERT_FALSE(shown_->isEmpty());
  int last = 0;
  for (const Shown& s : *shown_) {
    EXPECT_GT(s.index, last);
    EXPECT_NEAR(s.time, s.index * kSecondsPerPicture, 1e-3);
    EXPECT_GE(s.clock + 1e-6, s.time) << "picture " << s.index << " came before its time";
    last = s.index;
  }
  EXPECT_EQ(last, kPictures - 1);

  // Played again from the start.
  shown_->clear();
  player_->play();
  EXPECT_LT(player_->position(), 0.1 + kSecondsPerPicture);
  ASSERT_TRUE(ended.wait(120000));
  ASSERT_FALSE(shown_->isEmpty());
  EXPECT_EQ(shown_->first().index, 0);
  EXPECT_EQ(shown_->last().index, kPictures - 1);
}

TEST_P(MoviePlayerKinds, ASeekShowsThePictureInViewAtItsTarget) {
  // Paused: between pictures, before and after a key picture, at the end.
  struct Case {
    double target;
    int picture;
  };
  const Case cases[] = {{1.25, 2}, {0.2, 0}, {1.6, 3}, {0.75, 1}, {1.0, 2}, {10.0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    QSignalSpy changed(player_.get(), &MoviePlayer::pictureChanged);
    player_->seek(c.target);
    ASSERT_TRUE(changed.wait(60000));
    EXPECT_EQ(pictureIndex(player_->picture()), c.picture);
    EXPECT_NEAR(player_->pictureTime(), c.picture * kSecondsPerPicture, 1e-3);
    EXPECT_NEAR(player_->position(), std::min(c.target, player_->duration()), 1e-6);
    EXPECT_FALSE(player_->isPlaying());
  }

  // Playing: back into the first picture once the second is shown; the
  // player shows the first at once and plays on to the end.
  player_->seek(0);
  QSignalSpy ended(player_.get(), &MoviePlayer::reachedEnd);
  player_->play();
  ASSERT_TRUE(testenv::waitUntil([&] { return pictureIndex(player_->picture()) >= 1; }));
  record();
  player_->seek(0.3);
  ASSERT_TRUE(ended.wait(120000));
  ASSERT_FALSE(shown_->isEmpty());
  EXPECT_EQ(shown_->first().index, 0);
  EXPECT_EQ(shown_->last().index, kPictures - 1);
  for (qsizetype i = 1; i < shown_->size(); ++i)
    EXPECT_GE((*shown_)[i].clock + 1e-6, (*shown_)[i].time);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MoviePlayerKinds,
                         testing::Values(MovieKind{"photoJpeg", "mjpeg", false},
                                         MovieKind{"photoJpegWithSound", "mjpeg", true},
                                         MovieKind{"h264", "libx264", false},
                                         MovieKind{"h264WithSound", "libx264", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MoviePlayer, AFileThatIsNoMovieFailsAndShowsNothing) {
  const QString path = testenv::makeTempDir() + QStringLiteral("/words.mov");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("words, not frames");
  f.close();
  MoviePlayer player(path, QSize(320, 180));
  QSignalSpy failed(&player, &MoviePlayer::failed);
  ASSERT_TRUE(failed.wait(60000));
  EXPECT_TRUE(failed.first().first().toString().contains(path));
  EXPECT_FALSE(player.isOpen());
  player.play();
  EXPECT_FALSE(player.isPlaying());
  EXPECT_TRUE(player.picture().isNull());
}

}  // namespace
