// The built application under Xvfb and a window manager, used with the
// keyboard alone while a program listens on the accessibility bus as a screen
// reader does (focus and window events, and the names and descriptions that
// change), in three parts:
//   - grid: Ctrl+A, Delete empties the grid: the keyboard is on Import
//     Photos… and a reader hears it, once; the photos chosen through its menu
//     (From Disk…, heard in the chooser alone, never the main window on the
//     way) come back: one event, on the grid or its first photo, and Right is
//     heard on the second; New Project, Don't Save: Import Photos… again,
//     heard once;
//   - save: Save As "Trip" tells the window's new name once, "Trip" (not
//     "Trip*" on the way), an edit tells "Trip*" once; a photo gone from the
//     package, Tab to Soundtrack, Ctrl+S and Remove and Save in the alert
//     that says so: the keyboard stays on Soundtrack, heard once;
//   - waveform: Space on Edit in the soundtrack popover is one event, on the
//     waveform, a pane; Right tells where the playback marker stands; Return
//     with a selection too short to save says why nothing happened.
// The script is reader_moves_journey.sh beside this file; its screenshots,
// the events a reader got and the logs are kept in $VIMMERLY_JOURNEY_SHOTS
// when that is set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "platform/strings/localized_strings.h"
#include "tests/app/reader_journey.h"
#include "tests/support/journey.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using readerjourney::sourceFile;

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }
QString waveText(const char* key) {
  return platform::localizedString(QString::fromLatin1(key), QStringLiteral("QVSAudioWaveStrings"));
}

struct ReaderCase {
  const char* name;
  const char* part;      // the script's part: grid, save, waveform
  const char* gtkTheme;  // null: Qt's own theme
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderMovesJourney : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderMovesJourney, EachKeyIsHeardOnceWhereTheKeyboardLandsAndWhatChangedIsTold) {
  const ReaderCase& c = GetParam();
  testenv::Journey journey;
  if (const QString why = readerjourney::cannotRun(journey, c.gtkTheme); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  QFile script(sourceFile("tests/app/reader_moves_journey.sh"));
  ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << script.fileName().toStdString();

  const QString part = QString::fromLatin1(c.part);
  const QString folder = testenv::makeTempDir(QStringLiteral("reader-") + part);
  const QString shots = folder + QStringLiteral("/shots");
  ASSERT_TRUE(QDir().mkpath(shots));
  ASSERT_TRUE(readerjourney::useHomeWithoutTour(journey, folder + QStringLiteral("/home")));
  readerjourney::useTheme(journey, c.gtkTheme);

  QStringList photos;
  for (int i = 0; i < 3; ++i) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(40 + 90 * i, 170, 210));
    photos << QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i + 1);
    ASSERT_TRUE(image.save(photos.last(), "JPEG"));
  }

  const QStringList common{part, app, shots, sourceFile("tests/app/keyboard_journey_atspi.py"),
                           sourceFile("scripts/atspi-events.py")};
  QStringList args;
  if (part == QLatin1String("grid")) {
    args = common + QStringList{text("EmptyImportPhotosButton"), text("MediaImportDialog")} + photos;
  } else if (part == QLatin1String("save")) {
    args = common + QStringList{text("SavePanelTitle"), folder + QStringLiteral("/Trip.vimmerly"),
                                text("SoundtrackButton"), text("SettingsButton"),
                                text("SaveMediaMissingRemoveButton")} +
           photos;
  } else {
    const QString song = folder + QStringLiteral("/song.wav");
    ASSERT_TRUE(testenv::makeTone(song, 6, 440, -12));
    args = common + QStringList{text("SoundtrackButton"),
                                text("SoundtrackPopoverAddButton"),
                                text("SoundtrackPopoverEditButton"),
                                text("SoundtrackWaveformName"),
                                text("SoundtrackButton"),
                                waveText("WaveformPlaybackMarker"),
                                waveText("WaveformSelectionTooShort"),
                                song} +
           photos;
  }

  const testenv::JourneyRun run = journey.run(QString::fromUtf8(script.readAll()), args);
  EXPECT_EQ(run.code, 0) << run.report();
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS",
                     QStringLiteral("reader-") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(GridSaveAndWaveform, ReaderMovesJourney,
                         ::testing::Values(ReaderCase{"GridQtTheme", "grid", nullptr},
                                           ReaderCase{"GridGtkTheme", "grid", "Adwaita"},
                                           ReaderCase{"SaveQtTheme", "save", nullptr},
                                           ReaderCase{"WaveformQtTheme", "waveform", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
