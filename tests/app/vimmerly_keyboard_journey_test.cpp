// The built application under Xvfb and a window manager, used with the
// keyboard alone (xdotool keys, no pointer): photos imported through the
// chooser, a selection in the grid, the settings popover (quality by arrows,
// seconds typed), the soundtrack popover (Add Music..., the chooser typed
// into, the editor with Shift+Arrow and Return), Create stopped with Escape
// and Space, Create again, the result window (play and seek by keys,
// Escape), Save As through the save chooser, and Ctrl+Q typed in an open
// popover. The script (keyboard_journey.sh beside this file) waits at every
// step for what the step leads to, reading which control has the keyboard
// and the slider's position from the accessibility tree; its screenshots and
// its log are kept in $VIMMERLY_SCREENSHOT_DIR when that is set; with
// $VIMMERLY_JOURNEY_GTK_THEME set, the application runs under Qt's GTK 3
// platform theme with that GTK theme.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include "platform/strings/localized_strings.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

QString sourceFile(const char* relative) {
  return QStringLiteral(VIMMERLY_SOURCE_DIR "/") + QString::fromLatin1(relative);
}

}  // namespace

TEST(KeyboardJourney, ImportSettingsSoundtrackCreateStopResultSaveQuitWithKeysAlone) {
  testenv::Journey journey;
  journey.windowManager = true;
  journey.tools = {QStringLiteral("import"), QStringLiteral("ffmpeg"), QStringLiteral("/usr/bin/python3")};
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  QFile script(sourceFile("tests/app/keyboard_journey.sh"));
  ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << script.fileName().toStdString();
  const QString atspi = sourceFile("tests/app/keyboard_journey_atspi.py");
  if (testenv::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
    GTEST_SKIP() << "python3-pyatspi is not installed (scripts/deps)";
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();

  const QString folder = testenv::makeTempDir(QStringLiteral("keys"));
  const QString photos = folder + QStringLiteral("/photos");
  const QString music = folder + QStringLiteral("/music");
  const QString shots = folder + QStringLiteral("/shots");
  for (const QString& d : {photos, music, shots}) ASSERT_TRUE(QDir().mkpath(d));
  journey.useHome(folder + QStringLiteral("/home"));
  journey.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  // VIMMERLY_JOURNEY_GTK_THEME=Adwaita (or Adwaita:dark) runs the journey
  // under Qt's GTK 3 platform theme with that GTK theme.
  if (const QString theme = qEnvironmentVariable("VIMMERLY_JOURNEY_GTK_THEME"); !theme.isEmpty()) {
    journey.environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    journey.environment.insert(QStringLiteral("GTK_THEME"), theme);
  }
  // No tour on this first launch: it would take the keyboard.
  const QString config = folder + QStringLiteral("/home/config/Quorvale");
  ASSERT_TRUE(QDir().mkpath(config));
  QFile settings(config + QStringLiteral("/Vimmerly.ini"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("[General]\nshowSplash=false\n");
  settings.close();

  // Twelve photos of two shapes; forty seconds of music.
  for (int i = 0; i < 12; ++i) {
    QImage image(i % 4 ? 640 : 360, i % 4 ? 420 : 540, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 29 % 360, 150, 200));
    QPainter p(&image);
    p.setBrush(QColor::fromHsv((i * 29 + 180) % 360, 200, 120));
    p.drawEllipse(image.rect().adjusted(60, 60, -60, -60));
    p.end();
    ASSERT_TRUE(image.save(photos + QStringLiteral("/photo%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')), "JPEG", 88));
  }
  const QString song = music + QStringLiteral("/song.wav");
  ASSERT_EQ(testenv::run(QStringLiteral("ffmpeg"),
                         {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=40", song}),
            0);
  const QString project = folder + QStringLiteral("/Journey.vimmerly");

  const testenv::JourneyRun run = journey.run(
      QString::fromUtf8(script.readAll()),
      {app, photos, song, project, shots, atspi, platform::localizedString(QStringLiteral("MediaImportDialog")),
       platform::localizedString(QStringLiteral("MediaImportSoundtrackDialog")),
       platform::localizedString(QStringLiteral("SavePanelTitle")),
       platform::localizedString(QStringLiteral("ShareWindowTitle"))});
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log")}, "VIMMERLY_SCREENSHOT_DIR");
  EXPECT_EQ(run.code, 0) << run.report();
  EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/Info.plist")));
}
