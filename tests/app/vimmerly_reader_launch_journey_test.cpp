// The built application under Xvfb and a window manager, launched while a
// program listens on the accessibility bus as a screen reader does (focus
// events, window activations and names):
//   - a first launch with photos: the tour comes over the main window and is
//     told alone, once; the photos go into the grid meanwhile and nothing is
//     told of the window; Escape closes the tour and the window is heard
//     once, on the grid, then Right is heard on a photo alone;
//   - a project reopened at launch (the last one), and one handed to the
//     launch: every window a reader is told of goes by the project's name,
//     never by "Untitled" first, and the window comes with its photos (the
//     grid is the first control heard in it).
// Each journey runs under Qt's own theme and under GTK 3's, light and dark
// (skipped, saying why, without Qt's GTK 3 platform theme). The script is
// reader_launch_journey.sh beside this file; its screenshots, the events a
// reader got and the logs are kept in $VIMMERLY_JOURNEY_SHOTS when set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include "model/QVSCurrentDocument.h"
#include "platform/bookmark/bookmark.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/colour_photos.h"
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

  Fixture(const char* name, const char* gtkTheme) : theme(themeTag(gtkTheme)) {
    why = readerjourney::cannotRun(journey, gtkTheme);
    if (!why.isEmpty()) return;
    // Another build of the application may be named (to see the journeys
    // on it): VIMMERLY_READER_LAUNCH_APP.
    app = qEnvironmentVariable("VIMMERLY_READER_LAUNCH_APP", testenv::binaryPath(QStringLiteral("app/vimmerly")));
    folder = testenv::makeTempDir(QString::fromLatin1(name) + QLatin1Char('-') + theme);
    shots = folder + QStringLiteral("/shots");
    home = folder + QStringLiteral("/home");
    QDir().mkpath(shots);
    QFile file(sourceFile("tests/app/reader_launch_journey.sh"));
    if (file.open(QIODevice::ReadOnly)) script = QString::fromUtf8(file.readAll());
    readerjourney::useHomeWithoutTour(journey, home);
    readerjourney::useTheme(journey, gtkTheme);
  }
  QStringList photos(int count) const {
    QStringList files;
    for (int i = 0; i < count; ++i) {
      files << QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i + 1);
      apptest::writeColourPhoto(files.last(), QColor::fromHsv(40 + 90 * i, 170, 210));
    }
    return files;
  }
  // A first launch: the tour has never been shown.
  bool firstLaunch() const {
    QSettings settings(home + "/config/Quorvale/Vimmerly.ini", QSettings::IniFormat);
    settings.remove(QStringLiteral("showSplash"));
    settings.sync();
    return settings.status() == QSettings::NoError;
  }
  // A saved project of two photos, Trip.vimmerly.
  QString package() const {
    QVSCurrentDocument doc;
    for (int i = 0; i < 2; ++i)
      doc.photos() << apptest::writeColourPhoto(folder + QStringLiteral("/src/p%1.jpg").arg(i),
                                                QColor::fromHsv(60 * i, 200, 220));
    const QString path = folder + QStringLiteral("/Trip.vimmerly");
    platform::Error error;
    EXPECT_TRUE(doc.saveAtURL(path, &error)) << error.text().toStdString();
    return path;
  }
  // The window state a quit leaves with `project` open.
  bool lastProject(const QString& project) const {
    const QByteArray bookmark = platform::createBookmark(project);
    if (bookmark.isEmpty()) return false;
    QJsonObject window;
    window.insert(QStringLiteral("lastOpenedProject"), QString::fromLatin1(bookmark.toBase64()));
    QJsonObject root;
    root.insert(QStringLiteral("vimmerlyMainWindow"), window);
    QDir().mkpath(home + QStringLiteral("/state/vimmerly"));
    QFile file(home + QStringLiteral("/state/vimmerly/window-state.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson()) > 0;
  }
  int run(const QString& part, const QString& tag, const QStringList& args) {
    const testenv::JourneyRun result = journey.run(
        script, QStringList{part, app, shots, sourceFile("tests/app/keyboard_journey_atspi.py"),
                            sourceFile("scripts/atspi-events.py")} +
                    args);
    testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS",
                       QStringLiteral("reader-launch-%1-%2").arg(tag, theme));
    report = result.report();
    return result.code;
  }
  std::string report;
};

class ReaderLaunchJourney : public ::testing::TestWithParam<const char*> {};

#define SKIP_UNLESS_RUNNABLE(f)                                                  \
  if (!(f).why.isEmpty()) GTEST_SKIP() << (f).why.toStdString();                 \
  ASSERT_TRUE(QFileInfo((f).app).isExecutable()) << (f).app.toStdString();       \
  ASSERT_FALSE((f).script.isEmpty())

TEST_P(ReaderLaunchJourney, AFirstLaunchWithPhotosTellsTheWindowTheTourAndTheGridOnceEach) {
  Fixture f("reader-launch-first", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  ASSERT_TRUE(f.firstLaunch());
  const QStringList photos = f.photos(2);
  EXPECT_EQ(f.run(QStringLiteral("first-launch"), QStringLiteral("first"),
                  QStringList{text("TourWindowTitle"), text("UntitledProjectName")} + photos),
            0)
      << f.report;
}

TEST_P(ReaderLaunchJourney, TheLastProjectReopenedIsToldByItsNameNeverUntitledFirst) {
  Fixture f("reader-launch-reopen", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  ASSERT_TRUE(f.lastProject(f.package()));
  EXPECT_EQ(f.run(QStringLiteral("reopen"), QStringLiteral("reopen"),
                  QStringList{QStringLiteral("Trip"), text("UntitledProjectName")}),
            0)
      << f.report;
}

TEST_P(ReaderLaunchJourney, AProjectHandedToTheLaunchIsToldByItsNameNeverUntitledFirst) {
  Fixture f("reader-launch-handed", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  const QString trip = f.package();
  EXPECT_EQ(f.run(QStringLiteral("reopen"), QStringLiteral("handed"),
                  QStringList{QStringLiteral("Trip"), text("UntitledProjectName"), trip}),
            0)
      << f.report;
}

INSTANTIATE_TEST_SUITE_P(Themes, ReaderLaunchJourney, ::testing::Values(kQtTheme, kGtkLight, kGtkDark),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const QString tag = themeTag(info.param);
                           return std::string(tag == QLatin1String("qt")         ? "QtTheme"
                                              : tag == QLatin1String("gtk-dark") ? "GtkDark"
                                                                                 : "GtkLight");
                         });

}  // namespace
