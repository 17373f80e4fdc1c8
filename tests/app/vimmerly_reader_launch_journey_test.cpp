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

#include <QFileInfo>

#include "platform/strings/localized_strings.h"
#include "tests/app/reader_journey.h"
#include "tests/app/reader_journey_project.h"

namespace {

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

struct Fixture : readerjourney::Fixture {
  Fixture(const char* name, const char* gtkTheme)
      : readerjourney::Fixture(name, gtkTheme, "VIMMERLY_READER_LAUNCH_APP", "tests/app/reader_launch_journey.sh") {}
  // A saved project of two photos, Trip.vimmerly.
  QString package() const { return readerjourney::writeTrip(folder); }
  // The window state a quit leaves with `project` open.
  bool lastProject(const QString& project) const {
    return readerjourney::writeLastProject(home + QStringLiteral("/state/vimmerly/window-state.json"), project);
  }
};

class ReaderLaunchJourney : public ::testing::TestWithParam<const char*> {};

TEST_P(ReaderLaunchJourney, AFirstLaunchWithPhotosTellsTheWindowTheTourAndTheGridOnceEach) {
  Fixture f("reader-launch-first", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  ASSERT_TRUE(f.firstLaunch());
  const QStringList photos = f.photos(2);
  ASSERT_EQ(photos.size(), 2);
  EXPECT_TRUE(f.passes(QStringLiteral("first-launch"),
                       QStringList{text("TourWindowTitle"), text("UntitledProjectName")} + photos));
}

TEST_P(ReaderLaunchJourney, TheLastProjectReopenedIsToldByItsNameNeverUntitledFirst) {
  Fixture f("reader-launch-reopen", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  ASSERT_TRUE(f.lastProject(f.package()));
  EXPECT_TRUE(f.passes(QStringLiteral("reopen"), QStringList{QStringLiteral("Trip"), text("UntitledProjectName")}));
}

TEST_P(ReaderLaunchJourney, AProjectHandedToTheLaunchIsToldByItsNameNeverUntitledFirst) {
  Fixture f("reader-launch-handed", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  const QString trip = f.package();
  EXPECT_TRUE(
      f.passes(QStringLiteral("reopen"), QStringList{QStringLiteral("Trip"), text("UntitledProjectName"), trip}));
}

INSTANTIATE_TEST_SUITE_P(Themes, ReaderLaunchJourney, readerjourney::themes(), readerjourney::themeTestName);

}  // namespace
