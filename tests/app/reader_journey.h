#pragma once
// What the reader journeys (the built application with a listener on the
// accessibility bus, as a screen reader listens) share: why one cannot run
// here, a home without the tour, and the environment of Qt's own theme or its
// GTK 3 platform theme.
//
//   testenv::Journey journey;  ...
//   if (const QString why = readerjourney::cannotRun(journey, gtkTheme); !why.isEmpty())
//     GTEST_SKIP() << why.toStdString();
//   readerjourney::useHomeWithoutTour(journey, folder + "/home");
//   readerjourney::useTheme(journey, gtkTheme);
//
// A journey of a script with parts, each test a part under each theme, uses
// readerjourney::Fixture, which does all of that:
//
//   readerjourney::Fixture f("reader-x-part", GetParam(), "VIMMERLY_READER_X_APP",
//                            "tests/app/reader_x_journey.sh");
//   READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
//   EXPECT_TRUE(f.passes(QStringLiteral("part"), QStringList{...} + f.photos(2)));
//   ...
//   INSTANTIATE_TEST_SUITE_P(Themes, ReaderXJourney, readerjourney::themes(), readerjourney::themeTestName);
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSize>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace readerjourney {

inline QString sourceFile(const char* relative) {
  return QStringLiteral(VIMMERLY_SOURCE_DIR "/") + QString::fromLatin1(relative);
}

// "" when the journey can run: the programs it needs, the listener's
// python3-pyatspi and, for gtkTheme, Qt's GTK 3 platform theme.
inline QString cannotRun(testenv::Journey& journey, const char* gtkTheme) {
  journey.windowManager = true;
  journey.tools = {QStringLiteral("import"), QStringLiteral("cmp"), QStringLiteral("/usr/bin/python3")};
  if (QString missing = journey.missingTools(); !missing.isEmpty()) return missing;
  if (testenv::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
    return QStringLiteral("python3-pyatspi is not installed (scripts/deps)");
  if (gtkTheme &&
      !QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platformthemes/libqgtk3.so"))
    return QStringLiteral("Qt's GTK 3 platform theme is needed (scripts/deps/gtk-theme.txt)");
  return {};
}

// A home of the journey's own, with no tour over the main window: it would
// take the keyboard. False when it could not be written.
inline bool useHomeWithoutTour(testenv::Journey& journey, const QString& home) {
  journey.useHome(home);
  const QString config = home + QStringLiteral("/config/Quorvale");
  if (!QDir().mkpath(config)) return false;
  QFile settings(config + QStringLiteral("/Vimmerly.ini"));
  if (!settings.open(QIODevice::WriteOnly)) return false;
  return settings.write("[General]\nshowSplash=false\n") > 0;
}

// The application on the accessibility bus, under Qt's own theme (null) or
// the GTK 3 platform theme of that name.
inline void useTheme(testenv::Journey& journey, const char* gtkTheme) {
  journey.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  if (!gtkTheme) return;
  journey.environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
  journey.environment.insert(QStringLiteral("GTK_THEME"), QString::fromLatin1(gtkTheme));
  // GTK's own bridge would stand on the bus as a second, empty "vimmerly".
  journey.environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
}

// The themes each journey runs under: Qt's own (null), GTK 3 light and dark.
inline const char* const kQtTheme = nullptr;
inline const char* const kGtkLight = "Adwaita";
inline const char* const kGtkDark = "Adwaita:dark";

// "qt", "gtk-light" or "gtk-dark": for the journey's folders.
inline QString themeTag(const char* gtkTheme) {
  if (!gtkTheme) return QStringLiteral("qt");
  return QString::fromLatin1(gtkTheme).endsWith(QLatin1String(":dark")) ? QStringLiteral("gtk-dark")
                                                                          : QStringLiteral("gtk-light");
}

// The access key of a menu or item text ("&Edit": "e"); "" when it has none.
inline QString accessKey(const QString& label) {
  const qsizetype at = label.indexOf(QLatin1Char('&'));
  return at >= 0 ? label.mid(at + 1, 1).toLower() : QString();
}

// The themes as a suite's parameters, and each one's test name: "QtTheme",
// "GtkLight" or "GtkDark".
inline auto themes() { return ::testing::Values(kQtTheme, kGtkLight, kGtkDark); }
std::string themeTestName(const ::testing::TestParamInfo<const char*>& info);

// One part of a journey script under one theme. `name` names its folder and
// the files kept of it ($VIMMERLY_JOURNEY_SHOTS/NAME-THEME); the application
// is app/vimmerly unless the environment variable `appVariable` names another
// build (to see the journeys on it); `scriptFile` is the script, below the
// source tree. When `why` is empty: the folder with shots/ and home/ (a
// home without the tour), the script read and the theme's environment set.
struct Fixture {
  Fixture(const char* name, const char* gtkTheme, const char* appVariable, const char* scriptFile);

  testenv::Journey journey;
  QString app, folder, shots, home, script, theme;
  QString why;            // why it cannot run here ("" when it can)
  bool homeMade = false;  // the home's settings written
  // The script's arguments after the part, the application and the shots:
  // the tree reader and the listener; a journey may add its own readers.
  QStringList readers;

  // The application's settings file in the journey's home.
  QString settingsFile() const;
  // `count` photos of `size`, each of its own colour, photo1.jpg... in the
  // folder; empty when one could not be written.
  QStringList photos(int count, QSize size = QSize(320, 240)) const;
  // A first launch: the tour has never been shown.
  bool firstLaunch() const;
  // Runs the script's `part` on `args`, keeps its screenshots and logs; a
  // failure carries the script's report.
  ::testing::AssertionResult passes(const QString& part, const QStringList& args);

 private:
  QString kept_;
};

}  // namespace readerjourney

// Skips the test, saying why, when the journey cannot run here; fails it when
// the application, the script or the home is missing.
#define READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f)                                  \
  if (!(f).why.isEmpty()) GTEST_SKIP() << (f).why.toStdString();               \
  ASSERT_TRUE(QFileInfo((f).app).isExecutable()) << (f).app.toStdString();     \
  ASSERT_FALSE((f).script.isEmpty()) << "the journey's script was not read";   \
  ASSERT_TRUE((f).homeMade) << "the journey's home was not written"
