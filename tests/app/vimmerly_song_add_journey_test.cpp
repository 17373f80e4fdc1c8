// The built application under Xvfb and a window manager, used with the
// keyboard alone while a program listens for focus and window events on the
// accessibility bus, as a screen reader does (the application sends them only
// then): in a project, Tab to Soundtrack, Space (the popover, the keyboard on
// Add Music…), then three songs added one after another, each through Space
// (the chooser), the song's path typed, Return, and each add followed by
// Space, which must open the chooser again. Each Space that opens the chooser
// is one focus event, in the chooser; each close of the chooser is one focus
// event, on Add Music… in the popover, which is the active window again;
// Escape in the popover is one focus event, on the Soundtrack button, and
// the Tab after it is the next thing heard. Each key's events are read up to
// one the next key caused, never "until the bus is quiet". Under
// Qt's own theme and under its GTK 3 platform theme. The script is
// song_add_journey.sh beside this file; its screenshots, the events a reader
// got and the logs are kept in $VIMMERLY_JOURNEY_SHOTS when that is set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "platform/defaults/user_defaults.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/reader_journey.h"
#include "tests/support/journey.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using readerjourney::sourceFile;

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

struct ThemeCase {
  const char* name;
  const char* gtkTheme;  // null: Qt's own theme
};

void PrintTo(const ThemeCase& c, std::ostream* os) { *os << c.name; }

class SongAddJourney : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(SongAddJourney, AfterEachSongTheKeyboardIsBackOnAddMusicInTheActivePopoverWithOneFocusEvent) {
  const ThemeCase& c = GetParam();
  testenv::Journey journey;
  if (const QString why = readerjourney::cannotRun(journey, c.gtkTheme); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  QFile script(sourceFile("tests/app/song_add_journey.sh"));
  ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << script.fileName().toStdString();

  const QString folder = testenv::makeTempDir(QStringLiteral("song-add"));
  const QString shots = folder + QStringLiteral("/shots");
  ASSERT_TRUE(QDir().mkpath(shots));
  ASSERT_TRUE(readerjourney::useHomeWithoutTour(journey, folder + QStringLiteral("/home")));
  readerjourney::useTheme(journey, c.gtkTheme);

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

  const testenv::JourneyRun run = journey.run(
      QString::fromUtf8(script.readAll()),
      QStringList{app, shots, sourceFile("tests/app/keyboard_journey_atspi.py"), sourceFile("scripts/atspi-events.py"),
                  text("MediaImportSoundtrackDialog"), text("SoundtrackButton"), text("SoundtrackPopoverAddButton"),
                  text("SoundtrackButton"), text("SettingsButton")} +
          files);
  EXPECT_EQ(run.code, 0) << run.report();
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS",
                     QStringLiteral("song-add-") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(Themes, SongAddJourney,
                         ::testing::Values(ThemeCase{"QtTheme", nullptr}, ThemeCase{"GtkTheme", "Adwaita"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
