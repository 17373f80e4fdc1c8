// The result window: its figures' texts, the preview playing every kind of
// movie the rendering service writes (made here by vimmerly-render through
// the real service), a file it cannot play, and the share menu's entries.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "app/QVSShareWindowController.h"
#include "app/delegates/QVSShareWindowDelegate.h"
#include "platform/media/movie_player.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/app_waits.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using Window = QVSShareWindowController;

// Keeps every controller passed to shareWindowIsDone, in call order, so a test can check both
// which window reported closing and that it reported only once.
struct Recorder : QVSShareWindowDelegate {
  QList<QVSShareWindowController*> done;
  void shareWindowIsDone(QVSShareWindowController* sender) override { done << sender; }
};

// The locale is pinned to US English so that grouping and decimal marks match the expected texts,
// such as the comma in "1,235 MB". Sizes are expected in steps of 1000. The rate is bits over
// seconds: 37,500,000 bytes × 8 / 30 s = 10,000,000 bit/s, shown as "10.00 Mbit/s".
TEST(ResultWindow, FigureTexts) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  struct Case {
    QSize resolution;
    qint64 bytes;
    double seconds;
    const char* resolutionText;
    const char* sizeText;
    const char* rateText;
    const char* durationText;
  };
  // A case with a null resolutionText expects this localized text instead; the last case uses it
  // for an empty QSize.
  const QString unknown = platform::localizedString("ShareWindowCouldntLoadResolution");
  const Case cases[] = {
      {{1920, 1080}, 37500000, 30.0, "1920 x 1080", "37.5 MB", "10.00 Mbit/s", "00:00:30"},
      {{426, 240}, 512345, 8.02, "426 x 240", "512 KB", "0.51 Mbit/s", "00:00:08.02"},
      {{3840, 2160}, 1234567890, 3725.5, "3840 x 2160", "1,235 MB", "2.65 Mbit/s", "01:02:05.50"},
      // A movie without a length: no division by zero, a dash.
      {{640, 360}, 1000, 0.0, "640 x 360", "1 KB", "–", "–"},
      {{640, 360}, 1000, std::nan(""), "640 x 360", "1 KB", "–", "–"},
      {{}, 0, 1.0, nullptr, "0 KB", "0.00 Mbit/s", "00:00:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeText);
    EXPECT_EQ(Window::resolutionText(c.resolution), c.resolutionText ? QString(c.resolutionText) : unknown);
    EXPECT_EQ(Window::byteCountText(c.bytes), c.sizeText);
    EXPECT_EQ(Window::dataRateText(c.bytes, c.seconds), c.rateText);
    // A zero or NaN length must give a dash for both the rate and the duration rather than a
    // division result; a duration with a fractional part gains hundredths, as in "00:00:08.02".
    EXPECT_EQ(Window::durationText(c.seconds), c.durationText);
  }
  // EXPECT_EQ failures do not leave the test early, so this reset always runs and later tests
  // start from the C locale.
  QLocale::setDefault(QLocale::c());
}

TEST(ResultWindow, NoWindowWithoutAMovieAndTheDelegateHearsWhichClosed) {
  Recorder delegate;
  // An empty path gives no window at all, while a file that exists but holds no movie still gives
  // one.
  EXPECT_EQ(Window::initWithDelegate(&delegate, QString()), nullptr);
  const QString path = testenv::makeTempDir() + "/not a movie.mov";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("words, not frames");
  f.close();
  // The delegate is declared before the window, so the window is destroyed first and never
  // outlives the delegate it reports to.
  std::unique_ptr<Window> window(Window::initWithDelegate(&delegate, path));
  ASSERT_TRUE(window);
  window->show();
  // Waits up to 60 s for the movie's details to load; QSignalSpy::wait returns false if the signal
  // never comes.
  ASSERT_TRUE(QSignalSpy(window.get(), &Window::movieInfoLoaded).wait(60000));
  // No picture, no player: a plain message, never a black box.
  EXPECT_TRUE(window->previewFellBack());
  auto* still = window->findChild<QLabel*>("stillView");
  ASSERT_NE(still, nullptr);
  EXPECT_TRUE(still->isVisible());
  EXPECT_EQ(still->text(), platform::localizedString("ShareWindowPreviewUnavailable"));
  EXPECT_EQ(window->resolutionField()->text(), platform::localizedString("ShareWindowCouldntLoadResolution"));
  EXPECT_EQ(window->titleField()->text(), "not a movie.mov");

  window->close();
  // Closing is reported later, not during close(), so the test waits; the list must then hold
  // exactly this one window.
  ASSERT_TRUE(apptest::waitUntil([&] { return !delegate.done.isEmpty(); }));
  EXPECT_EQ(delegate.done, QList<QVSShareWindowController*>{window.get()});
}

// Every kind of movie the service writes: Photo-JPEG or H.264, without sound
// (a QuickTime movie) and with sound (an MPEG-4 file, which stores
// Photo-JPEG differently).
struct MovieKind {
  // Passed unchanged to the renderer's --codec option; it is also compared against the codec name
  // that ffprobe reports.
  const char* codec;
  bool withSound;
  // Passed as the renderer's --quality value, such as "240", and appended to the test's name.
  const char* quality;
};
class ResultWindowPreview : public ::testing::TestWithParam<MovieKind> {};

// Renders three 1600 × 1200 photos of one plain colour each, with hues 0, 100 and 200, at one
// second per photo, so that each frame's hue shows which photo is on screen.
TEST_P(ResultWindowPreview, PlaysTheMovieAndShowsItsFirstFrame) {
  const auto [codec, withSound, quality] = GetParam();
  const QString dir = testenv::makeTempDir("render");
  QStringList args;
  for (int i = 0; i < 3; ++i) {
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 100, 220, 230));
    const QString p = QStringLiteral("%1/p%2.png").arg(dir).arg(i);
    ASSERT_TRUE(image.save(p));
    args << p;
  }
  if (withSound) {
    ASSERT_TRUE(testenv::makeTone(dir + "/tone.wav", 3.0, 440, -12));
    args << "--soundtrack" << dir + "/tone.wav";
  }
  args << "--codec" << codec << "--seconds-per-photo" << "1" << "--quality" << quality << "--save-folder" << dir + "/out";
  QByteArray out, err;
  ASSERT_EQ(testenv::run(testenv::binaryPath("tools/render/vimmerly-render"), args, &out, &err), 0) << err.toStdString();
  // The renderer prints the movie's path as its last line of output; trimming first keeps a
  // trailing newline from leaving an empty last element.
  const QString movie = QString::fromUtf8(out).trimmed().split('\n').last();
  const QJsonObject probed = testenv::ffprobe(movie);
  ASSERT_EQ(testenv::probeStreams(probed, "audio").size(), withSound ? 1 : 0);
  // ffprobe names a Photo-JPEG stream "mjpeg", so every codec other than h264 is expected under
  // that name.
  EXPECT_EQ(testenv::probeStreams(probed, "video").value(0).value("codec_name").toString(),
            QString(codec) == "h264" ? "h264" : "mjpeg");

  // The sound plays into the silent output, at a device's pace.
  qputenv("VIMMERLY_AUDIO_OUTPUT", "silent");
  Recorder delegate;
  std::unique_ptr<Window> window(Window::initWithDelegate(&delegate, movie));
  window->show();
  ASSERT_TRUE(QSignalSpy(window.get(), &Window::movieInfoLoaded).wait(60000));
  ASSERT_TRUE(window->movieInfo());
  EXPECT_EQ(window->movieInfo()->hasAudio, withSound);
  EXPECT_FALSE(window->shareImage().isNull());
  media::MoviePlayer* player = window->player();
  ASSERT_NE(player, nullptr);
  // The player can already be open by this point, and a signal that was sent before the spy
  // existed would never arrive, so the wait happens only when the player is not yet open.
  if (!player->isOpen()) ASSERT_TRUE(QSignalSpy(player, &media::MoviePlayer::opened).wait(60000));
  EXPECT_EQ(player->hasSound(), withSound);
  ASSERT_TRUE(apptest::waitUntil([&] { return !player->picture().isNull(); }));

  // Each photo comes at its second, never before the sound's clock reaches
  // it; the movie plays to its end and the preview is back at its start.
  QList<double> shownAt;
  QList<int> hues;
  // Giving window.get() as the context disconnects the lambda once the window is gone. The lambda
  // holds shownAt and hues by reference, and for each new picture it checks that the picture's
  // time is not ahead of the playback clock, allowing 1e-6 for rounding.
  QObject::connect(player, &media::MoviePlayer::pictureChanged, window.get(), [&](const QImage& image, double time) {
    EXPECT_GE(player->position() + 1e-6, time);
    shownAt << time;
    hues << QColor(image.pixel(image.width() / 2, image.height() / 2)).hsvHue();
  });
  QSignalSpy ended(player, &media::MoviePlayer::reachedEnd);
  window->togglePlayback();
  EXPECT_TRUE(player->isPlaying());
  ASSERT_TRUE(ended.wait(120000));
  EXPECT_TRUE(window->previewShowedVideo());
  EXPECT_FALSE(window->previewFellBack());
  ASSERT_GE(shownAt.size(), 2);
  EXPECT_NEAR(shownAt[0], 1.0, 1e-3);  // the first photo was shown before playing
  EXPECT_NEAR(shownAt[1], 2.0, 1e-3);
  // Hue is compared around the colour circle: 355 against 0 gives d = 355, and min(355, 5) = 5,
  // which is within 15.
  const auto hueNear = [](int hue, int expected) {
    const int d = std::abs(hue - expected) % 360;
    return std::min(d, 360 - d) <= 15;
  };
  EXPECT_PRED2(hueNear, hues[0], 100);
  EXPECT_PRED2(hueNear, hues[1], 200);
  // Back at the first photo, paused.
  ASSERT_TRUE(apptest::waitUntil([&] { return shownAt.size() >= 3 && shownAt.last() == 0.0; }));
  EXPECT_FALSE(player->isPlaying());
  EXPECT_PRED2(hueNear, hues.last(), 0);
  window->close();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ResultWindowPreview,
                         ::testing::Values(MovieKind{"jpeg", false, "240"}, MovieKind{"jpeg", true, "240"},
                                           MovieKind{"h264", false, "240"}, MovieKind{"h264", true, "240"},
                                           MovieKind{"jpeg", false, "1080"}, MovieKind{"jpeg", true, "1080"},
                                           MovieKind{"h264", true, "1080"}, MovieKind{"jpeg", true, "2160"},
                                           MovieKind{"h264", true, "2160"}),
                         [](const auto& info) {
                           // Builds names such as "jpegWithSound240", so each of the nine cases
                           // has its own name.
                           return std::string(info.param.codec) + (info.param.withSound ? "WithSound" : "Silent") +
                                  info.param.quality;
                         });

TEST(ResultWindow, ShareMenuCopiesTheFileAsAFileAddress) {
  // The file can be empty, because this test only builds the menu and copies the file's address.
  const QString path = testenv::makeTempDir() + "/My Movie.mov";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  Recorder delegate;
  std::unique_ptr<Window> window(Window::initWithDelegate(&delegate, path));
  QMenu* menu = window->buildShareMenu();
  QStringList names;
  // A submenu is known by the object name of its menu, and every other entry by the object name of
  // its action.
  for (QAction* a : menu->actions()) names << (a->menu() ? a->menu()->objectName() : a->objectName());
  EXPECT_EQ(names, (QStringList{"openWithMenu", "copyAction", "emailAction", "revealAction"}));
  menu->findChild<QAction*>("copyAction")->trigger();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
  // Besides the plain URL list, the clipboard carries the GNOME copied-files form, "copy" on one
  // line followed by the encoded file URL, which file managers read when pasting a file.
  EXPECT_EQ(data->data("x-special/gnome-copied-files"), "copy\n" + QUrl::fromLocalFile(path).toEncoded());
}

}  // namespace
