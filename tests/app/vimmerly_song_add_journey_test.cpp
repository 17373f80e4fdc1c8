// The built application under Xvfb and a window manager, used with the
// keyboard alone while a program listens for focus and window events on the
// accessibility bus, as a screen reader does (the application sends them only
// then): in a project, Tab to Soundtrack, Space (the popover, the keyboard on
// Add Music…), then three songs added one after another, each through Space
// (the chooser), the song's path typed, Return, and each add followed by
// Space, which must open the chooser again. Each Space that opens the chooser
// is one focus event, in the chooser; each close of the chooser is one focus
// event, on Add Music… in the popover, which is the active window again;
// Escape in the popover is one focus event, on the Soundtrack button. Under
// Qt's own theme and under its GTK 3 platform theme. The script is
// song_add_journey.sh beside this file; its screenshots, the events a reader
// got and the logs are kept in $VIMMERLY_JOURNEY_SHOTS when that is set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>

#include "platform/defaults/user_defaults.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/journey.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

QString sourceFile(const char* relative) {
  return QStringLiteral(VIMMERLY_SOURCE_DIR "/") + QString::fromLatin1(relative);
}

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

bool haveGtkTheme() {
  return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platformthemes/libqgtk3.so");
}

struct ThemeCase {
  const char* name;
  const char* gtkTheme;  // null: Qt's own theme
};

void PrintTo(const ThemeCase& c, std::ostream* os) { *os << c.name; }

class SongAddJourney : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(SongAddJourney, AfterEachSongTheKeyboardIsBackOnAddMusicInTheActivePopoverWithOneFocusEvent) {
  const ThemeCase& c = GetParam();
  testenv::Journey journey;
  journey.windowManager = true;
  journey.tools = {QStringLiteral("import"), QStringLiteral("cmp"), QStringLiteral("/usr/bin/python3")};
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  if (testenv::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
    GTEST_SKIP() << "python3-pyatspi is not installed (scripts/deps)";
  if (c.gtkTheme && !haveGtkTheme())
    GTEST_SKIP() << "Qt's GTK 3 platform theme is needed (scripts/deps/gtk-theme.txt)";
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  QFile script(sourceFile("tests/app/song_add_journey.sh"));
  ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << script.fileName().toStdString();

  const QString folder = testenv::makeTempDir(QStringLiteral("song-add"));
  const QString shots = folder + QStringLiteral("/shots");
  ASSERT_TRUE(QDir().mkpath(shots));
  journey.useHome(folder + QStringLiteral("/home"));
  // No tour over the main window: it would take the keyboard.
  const QString config = folder + QStringLiteral("/home/config/Quorvale");
  ASSERT_TRUE(QDir().mkpath(config));
  QFile settings(config + QStringLiteral("/Vimmerly.ini"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("[General]\nshowSplash=false\n");
  settings.close();

  QStringList files;
  for (int i = 0; i < 3; ++i) {
    const QString song = QStringLiteral("%1/song%2.wav").arg(folder).arg(i + 1);
    ASSERT_TRUE(testenv::makeTone(song, 4 + i, 330 + 110 * i, -12));
    files << song;
  }
  for (int i = 0; i < 4; ++i) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(50 + 80 * i, 170, 210));
    files << QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i + 1);
    ASSERT_TRUE(image.save(files.last(), "JPEG"));
  }

  journey.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  if (c.gtkTheme) {
    journey.environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    journey.environment.insert(QStringLiteral("GTK_THEME"), QString::fromLatin1(c.gtkTheme));
    // GTK's own bridge would stand on the bus as a second, empty "vimmerly".
    journey.environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
  }
  const testenv::JourneyRun run = journey.run(
      QString::fromUtf8(script.readAll()),
      QStringList{app, shots, sourceFile("tests/app/keyboard_journey_atspi.py"), sourceFile("scripts/atspi-events.py"),
                  text("MediaImportSoundtrackDialog"), text("SoundtrackButton"), text("SoundtrackPopoverAddButton"),
                  text("SoundtrackButton")} +
          files);
  EXPECT_EQ(run.code, 0) << run.report();
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS",
                     QStringLiteral("song-add-") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(Themes, SongAddJourney,
                         ::testing::Values(ThemeCase{"QtTheme", nullptr}, ThemeCase{"GtkTheme", "Adwaita"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
