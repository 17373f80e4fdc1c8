#pragma once
// A waveform view over a real audio file, with fake players whose clocks the
// tests move by hand.
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/media/audio_player_fake.h"
#include "soundtrack/QVSAudioWaveView.h"
#include "soundtrack/QVSAudioWaveViewAnimations.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/event_wait.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace wavefixture {

// A tone of the given length (44.1 kHz stereo WAV), made once per length.
inline QString tone(double seconds) {
  static QMap<double, QString> made;
  if (made.contains(seconds)) return made[seconds];
  const QString path = testenv::makeTempDir("tone") + QStringLiteral("/tone-%1.wav").arg(seconds);
  // A 440 Hz tone whose loudness swells and fades every three seconds, so the
  // waveform has a shape.
  testenv::ffmpeg({"-f", "lavfi", "-i",
                         QStringLiteral("aevalsrc=0.8*sin(2*PI*440*t)*(0.1+0.9*abs(sin(PI*t/3))):s=44100:d=%1")
                             .arg(seconds),
                         "-ac", "2", path});
  made[seconds] = path;
  return path;
}

inline media::AudioAssetPtr asset(const QString& path) { return media::AudioAsset::open(path, true); }

struct Players {
  QList<QPointer<media::FakeAudioPlayer>> made;
  media::FakeAudioPlayer* last() const { return made.isEmpty() ? nullptr : made.last().data(); }
  QVSAudioWaveView::PlayerFactory factory() {
    return [this](const media::AudioAssetPtr& a) -> std::unique_ptr<media::AudioPlayer> {
      auto p = std::make_unique<media::FakeAudioPlayer>(a ? a->duration() : 0);
      made << p.get();
      return p;
    };
  }
};

// Loads the asset into the view and waits for the outcome.
inline bool load(QVSAudioWaveView& view, const media::AudioAssetPtr& a) {
  bool done = false, ok = false;
  auto c = QObject::connect(&view, &QVSAudioWaveView::loadFinished, [&](bool success) {
    done = true;
    ok = success;
  });
  view.setAsset(a);
  view.loadWaveWithCompletionHandler();
  const bool finished = testenv::waitUntil([&] { return done; });
  QObject::disconnect(c);
  return finished && ok;
}

// Waits until no selection slide or label fade runs.
inline void settle(QVSAudioWaveView& view) {
  const bool ended = testenv::waitUntil([&] {
    for (auto* a : view.findChildren<QVSSetSelectionAnimation*>())
      if (a->state() == QAbstractAnimation::Running) return false;
    return true;
  });
  EXPECT_TRUE(ended) << "a selection slide or label fade never ended";
  QCoreApplication::processEvents();
}

}  // namespace wavefixture
