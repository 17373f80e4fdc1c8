// The built application under Xvfb and a window manager, used with the
// keyboard alone while a program listens on the accessibility bus as a
// screen reader does:
//   - the result window, after a movie is made: the keyboard on Play, heard
//     saying what it does; the time played and the time remaining read as
//     their times, and again after Right; Space plays, and a reader is told
//     the button is Pause, saying so; at the movie's end it is told Play
//     again, the keyboard staying on it;
//   - the import panel's Flickr source: Tab round the panel reaches its
//     albums once, as the combo box that chooses them, never as a nameless
//     place of the strip at its foot.
// Each journey runs under Qt's own theme and under GTK 3's, light and dark
// (skipped, saying why, without Qt's GTK 3 platform theme). Each key is
// pressed once and what it leads to waited for. The script is
// reader_share_journey.sh beside this file; its screenshots, the events a
// reader got and the logs are kept in $VIMMERLY_JOURNEY_SHOTS when set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

#include "platform/strings/localized_strings.h"
#include "tests/app/reader_journey.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

using readerjourney::sourceFile;

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

using readerjourney::kGtkDark;
using readerjourney::kGtkLight;
using readerjourney::kQtTheme;
using readerjourney::themeTag;

struct Fixture {
  testenv::Journey journey;
  QString app, folder, shots, home, script, theme;
  QString why;  // why it cannot run ("" when it can)
  std::string report;

  Fixture(const char* name, const char* gtkTheme) : theme(themeTag(gtkTheme)) {
    why = readerjourney::cannotRun(journey, gtkTheme);
    if (!why.isEmpty()) return;
    // Another build of the application may be named (to see the journeys
    // on it): VIMMERLY_READER_SHARE_APP.
    app = qEnvironmentVariable("VIMMERLY_READER_SHARE_APP", testenv::binaryPath(QStringLiteral("app/vimmerly")));
    folder = testenv::makeTempDir(QString::fromLatin1(name) + QLatin1Char('-') + theme);
    shots = folder + QStringLiteral("/shots");
    home = folder + QStringLiteral("/home");
    QDir().mkpath(shots);
    QFile file(sourceFile("tests/app/reader_share_journey.sh"));
    if (file.open(QIODevice::ReadOnly)) script = QString::fromUtf8(file.readAll());
    readerjourney::useHomeWithoutTour(journey, home);
    readerjourney::useTheme(journey, gtkTheme);
    // The preview plays without a sound device.
    journey.environment.insert(QStringLiteral("VIMMERLY_AUDIO_OUTPUT"), QStringLiteral("silent"));
  }
  // Small photos, each of its own colour.
  QStringList photos(int count) const {
    QStringList files;
    for (int i = 0; i < count; ++i) {
      QImage image(160, 120, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 360 / count, 170, 210));
      files << QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i + 1);
      if (!image.save(files.last(), "JPEG")) return {};
    }
    return files;
  }
  int run(const QString& part, const QStringList& args) {
    const testenv::JourneyRun result = journey.run(
        script, QStringList{part, app, shots, sourceFile("tests/app/keyboard_journey_atspi.py"),
                            sourceFile("scripts/atspi-events.py"), sourceFile("tests/app/reader_share_atspi.py")} +
                    args);
    testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS",
                       QStringLiteral("reader-share-%1-%2").arg(part, theme));
    report = result.report();
    return result.code;
  }
};

class ReaderShareJourney : public ::testing::TestWithParam<const char*> {};

#define SKIP_UNLESS_RUNNABLE(f)                                            \
  if (!(f).why.isEmpty()) GTEST_SKIP() << (f).why.toStdString();           \
  ASSERT_TRUE(QFileInfo((f).app).isExecutable()) << (f).app.toStdString(); \
  ASSERT_FALSE((f).script.isEmpty())

TEST_P(ReaderShareJourney, TheResultWindowsPlayButtonSaysWhatItDoesNowAndItsTimesAreRead) {
  Fixture f("reader-share-result", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  // 64 photos: the shortest movie made without a question about its length.
  const QStringList photos = f.photos(64);
  ASSERT_EQ(photos.size(), 64);
  EXPECT_EQ(f.run(QStringLiteral("result"),
                  QStringList{text("ShareWindowTitle"), text("ShareWindowPlayButton"), text("ShareWindowPauseButton"),
                              text("ShareWindowPlayButtonDescription"), text("ShareWindowPauseButtonDescription"),
                              text("ShareWindowElapsedTime"), text("ShareWindowRemainingTime")} +
                      photos),
            0)
      << f.report;
}

TEST_P(ReaderShareJourney, TabReachesTheImportPanelsAlbumsOnceAsAComboBox) {
  Fixture f("reader-share-albums", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  // Flickr without a key: the source says so, and the panel is whole.
  f.journey.keyring = true;
  const QString item = text("MenuItemImportFlickr");
  const qsizetype at = item.indexOf(QLatin1Char('&'));
  ASSERT_GE(at, 0);
  EXPECT_EQ(f.run(QStringLiteral("albums"),
                  QStringList{text("EmptyImportPhotosButton"), item.mid(at + 1, 1).toLower(), text("ImportPanelTitle"),
                              text("FlickrAlbumsPopupMenuTitle"), text("FlickrNotConfigured")}),
            0)
      << f.report;
}

INSTANTIATE_TEST_SUITE_P(Themes, ReaderShareJourney, ::testing::Values(kQtTheme, kGtkLight, kGtkDark),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const QString tag = themeTag(info.param);
                           return std::string(tag == QLatin1String("qt")         ? "QtTheme"
                                              : tag == QLatin1String("gtk-dark") ? "GtkDark"
                                                                                 : "GtkLight");
                         });

}  // namespace
