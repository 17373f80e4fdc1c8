#pragma once
// The result window open on a movie of the test's own: four seconds with
// sound, played without a sound device, shown, active, its movie read and the
// preview ready to seek. The delegate keeps every window that said it is done.
#include <gtest/gtest.h>

#include <QList>
#include <QSignalSpy>
#include <QSlider>
#include <QString>
#include <QTest>
#include <memory>

#include "app/QVSShareWindowController.h"
#include "app/delegates/QVSShareWindowDelegate.h"
#include "platform/media/movie_player.h"
#include "tests/app/app_waits.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace apptest {

// A movie of `seconds` with sound, a picture every tenth of a second, in a
// folder of its own.
inline QString makePreviewMovie(double seconds) {
  const QString path = testenv::makeTempDir(QStringLiteral("movie")) + QStringLiteral("/Preview.mov");
  EXPECT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=s=320x240:r=10:d=%1").arg(seconds), "-f",
                               "lavfi", "-i", QStringLiteral("sine=d=%1").arg(seconds), "-c:v", "mjpeg", "-c:a",
                               "pcm_s16le", "-shortest", path}));
  return path;
}

struct ShareWindowRecorder : QVSShareWindowDelegate {
  QList<QVSShareWindowController*> done;
  void shareWindowIsDone(QVSShareWindowController* sender) override { done << sender; }
};

class ShareWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("VIMMERLY_AUDIO_OUTPUT", "silent");
    window.reset(QVSShareWindowController::initWithDelegate(&delegate, makePreviewMovie(4.0)));
    ASSERT_TRUE(window);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kEventWait));
    if (!window->movieInfo())
      ASSERT_TRUE(QSignalSpy(window.get(), &QVSShareWindowController::movieInfoLoaded).wait(kEventWait));
    player = window->player();
    ASSERT_NE(player, nullptr);
    ASSERT_EVENTUALLY(player->isOpen() && window->positionSlider()->isEnabled());
  }
  void TearDown() override { window.reset(); }

  ShareWindowRecorder delegate;
  std::unique_ptr<QVSShareWindowController> window;
  media::MoviePlayer* player = nullptr;
};

}  // namespace apptest
