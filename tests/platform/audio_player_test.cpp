// The real player on the silent output (what runs when a machine has no
// sound device) and the fake player's clock.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "platform/media/audio_player.h"
#include "platform/media/audio_player_fake.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using media::AudioPlayer;

// EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning void.
QString makeTone(double seconds, int rate) {
  const QString path = testenv::makeTempDir("player") + QStringLiteral("/tone.wav");
  EXPECT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i",
                                     QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds),
                                     "-ac", "2", path}));
  return path;
}

std::unique_ptr<AudioPlayer> silentPlayer(const QString& path) {
  // Set before makeAudioPlayer so the player is built on the silent output.
  qputenv("VIMMERLY_AUDIO_OUTPUT", "silent");
  auto asset = media::AudioAsset::open(path, true);
  EXPECT_TRUE(asset);
  platform::Error error;
  auto player = media::makeAudioPlayer(asset, &error);
  EXPECT_TRUE(player) << error.text().toStdString();
  return player;
}

// Waits until the player has taken the sound at its start position.
void waitForFirstSeek(AudioPlayer* player) {
  bool done = false;
  // Completes when the seek's callback runs, whatever it reports.
  player->seekToTime(0, 0, 0, [&](bool) { done = true; });
  ASSERT_TRUE(testenv::waitUntil([&] { return done; }));
}

TEST(AudioPlayer, PlaysInRealTimeWithTicksAndStopsAtTheEnd) {
  // 0.8 s of tone; the 700 ms floor allows for timer slack.
  auto player = silentPlayer(makeTone(0.8, 44100));
  ASSERT_TRUE(player);
  waitForFirstSeek(player.get());
  QObject owner;
  QList<double> ticks;
  QList<double> rates;
  // owner is the connection's context, so the lambda stops being called once owner is destroyed at
  // the end of the test.
  QObject::connect(player.get(), &AudioPlayer::rateChanged, &owner, [&](double r) { rates << r; });
  player->addPeriodicTimeObserver(0.1, &owner, [&](double t) { ticks << t; });
  QElapsedTimer wall;
  wall.start();
  player->play();
  // A rate of zero means playback has stopped.
  ASSERT_TRUE(testenv::waitUntil([&] { return player->rate() == 0; }));
  // It took about as long as the sound lasts (never much less: the output
  // consumes in real time).
  EXPECT_GE(wall.elapsed(), 700);
  // Exactly one start and one stop, with no rate change in between.
  EXPECT_EQ(rates, (QList<double>{1.0, 0.0}));
  EXPECT_NEAR(player->currentTime(), 0.8, 1e-3);
  // At one tick each 0.1 s an 0.8 s play gives several ticks; 3 is a loose floor.
  ASSERT_GE(ticks.size(), 3);
  for (int i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i], ticks[i - 1]);
  EXPECT_NEAR(ticks.last(), 0.8, 1e-3);  // the stop is reported with the end time
}

TEST(AudioPlayer, ExactSeeksLandOnTheSampleAndALaterSeekReplacesAnEarlierOne) {
  auto player = silentPlayer(makeTone(3, 48000));
  ASSERT_TRUE(player);
  QObject owner;
  QList<double> ticks;
  player->addPeriodicTimeObserver(0.1, &owner, [&](double t) { ticks << t; });
  QList<bool> first, second;
  player->seekToTime(2.0, 0, 0, [&](bool finished) { first << finished; });
  // The second seek is issued before the first completes, so the first must report false (not
  // finished) and only the second true.
  player->seekToTime(1.2345, 0, 0, [&](bool finished) { second << finished; });
  ASSERT_TRUE(testenv::waitUntil([&] { return !second.isEmpty(); }));
  EXPECT_EQ(first, QList<bool>{false});
  EXPECT_EQ(second, QList<bool>{true});
  // Within one sample at 48 kHz.
  EXPECT_NEAR(player->currentTime(), 1.2345, 1.0 / 48000);
  // Observers hear a seek once, with the new time.
  ASSERT_EQ(ticks.size(), 1);
  EXPECT_NEAR(ticks[0], 1.2345, 1.0 / 48000);

  // Paused, the time holds still.
  player->play();
  ASSERT_TRUE(testenv::waitUntil([&] { return player->currentTime() > 1.3; }));
  player->pause();
  const double paused = player->currentTime();
  EXPECT_GT(paused, 1.3);
  QTest::qWait(200);  // a while paused, in which the time may not move
  // Exact equality: a paused clock must return the very same value.
  EXPECT_EQ(player->currentTime(), paused);
}

TEST(AudioPlayer, ObserversGoWithTheirOwner) {
  auto player = silentPlayer(makeTone(1, 44100));
  ASSERT_TRUE(player);
  int calls = 0;
  {
    QObject owner;
    // The observer is tied to owner and must go away when owner is destroyed at the end of this
    // block.
    player->addPeriodicTimeObserver(0.1, &owner, [&](double) { ++calls; });
    EXPECT_EQ(player->timeObserverCount(), 1);
  }
  EXPECT_EQ(player->timeObserverCount(), 0);
  // A seek would notify observers, so calls staying 0 shows the removed one is not called.
  waitForFirstSeek(player.get());
  EXPECT_EQ(calls, 0);
  // An observer without an owner is refused and 0 is returned.
  EXPECT_EQ(player->addPeriodicTimeObserver(0.1, nullptr, [](double) {}), 0);
}

TEST(AudioPlayer, AFileWithoutSoundHasNoPlayer) {
  const QString path = testenv::makeTempDir("player") + QStringLiteral("/picture.mp4");
  // A video-only MP4: the asset opens, but a player needs a sound track, and a null asset is
  // refused too.
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-c:v", "mpeg4", path}));
  auto asset = media::AudioAsset::open(path, true);
  ASSERT_TRUE(asset);
  platform::Error error;
  EXPECT_FALSE(media::makeAudioPlayer(asset, &error));
  EXPECT_TRUE(error.isSet());
  EXPECT_FALSE(media::makeAudioPlayer(nullptr, &error));
}

TEST(FakeAudioPlayer, ClockTicksEveryTenthAndStopsAtTheEnd) {
  // A clock 0.35 s long, moved only by advance.
  media::FakeAudioPlayer player(0.35);
  QObject owner;
  QList<double> ticks;
  player.addPeriodicTimeObserver(0.1, &owner, [&](double t) { ticks << t; });
  player.advance(1);  // paused: nothing moves
  EXPECT_EQ(player.currentTime(), 0);
  player.play();
  player.advance(1);
  EXPECT_EQ(player.rate(), 0);
  EXPECT_DOUBLE_EQ(player.currentTime(), 0.35);
  // Ticks at 0.1, 0.2 and 0.3, then one more at 0.35 when the clock stops at the end.
  ASSERT_EQ(ticks.size(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ticks[i], 0.1 * (i + 1), 1e-9);
  EXPECT_DOUBLE_EQ(ticks[3], 0.35);
}

}  // namespace
