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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QString>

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

}  // namespace readerjourney
