/*
 * Prepares one part of a reader journey. The constructor first asks whether the journey can run
 * here and stops there if not; otherwise it makes the folder with shots/ and home/, reads the
 * script, writes a home without the tour and sets the theme's environment. photos and firstLaunch
 * prepare inputs in that folder and home. passes runs a part with the application, the shots
 * folder and the readers ahead of the caller's arguments.
 */
#include "tests/app/reader_journey.h"

#include <QColor>
#include <QImage>
#include <QSettings>
#include <algorithm>

namespace readerjourney {

// Any tag other than "qt" or "gtk-dark" falls to "GtkLight".
std::string themeTestName(const ::testing::TestParamInfo<const char*>& info) {
  const QString tag = themeTag(info.param);
  return tag == QLatin1String("qt") ? "QtTheme" : tag == QLatin1String("gtk-dark") ? "GtkDark" : "GtkLight";
}

Fixture::Fixture(const char* name, const char* gtkTheme, const char* appVariable, const char* scriptFile)
    : theme(themeTag(gtkTheme)), kept_(QString::fromLatin1(name) + QLatin1Char('-') + theme) {
  why = cannotRun(journey, gtkTheme);
  // A set `why` leaves app, script and homeMade empty; the macro skips on `why` before it checks
  // them.
  if (!why.isEmpty()) return;
  app = qEnvironmentVariable(appVariable, testenv::binaryPath(QStringLiteral("app/vimmerly")));
  folder = testenv::makeTempDir(kept_);
  shots = folder + QStringLiteral("/shots");
  home = folder + QStringLiteral("/home");
  QDir().mkpath(shots);
  QFile file(sourceFile(scriptFile));
  if (file.open(QIODevice::ReadOnly)) script = QString::fromUtf8(file.readAll());
  homeMade = useHomeWithoutTour(journey, home);
  useTheme(journey, gtkTheme);
  readers = QStringList{sourceFile("tests/app/keyboard_journey_atspi.py"), sourceFile("scripts/atspi-events.py")};
}

QString Fixture::settingsFile() const { return home + QStringLiteral("/config/Quorvale/Vimmerly.ini"); }

QStringList Fixture::photos(int count, QSize size) const {
  QStringList files;
  for (int i = 0; i < count; ++i) {
    QImage image(size, QImage::Format_RGB32);
    // Hues a quarter of the circle apart, closer for more than four.
    image.fill(QColor::fromHsv((40 + i * 360 / std::max(count, 4)) % 360, 170, 210));
    files << QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i + 1);
    if (!image.save(files.last(), "JPEG")) return {};
  }
  return files;
}

bool Fixture::firstLaunch() const {
  QSettings settings(settingsFile(), QSettings::IniFormat);
  // Removing the showSplash=false that useHomeWithoutTour wrote brings the tour back.
  settings.remove(QStringLiteral("showSplash"));
  settings.sync();
  return settings.status() == QSettings::NoError;
}

::testing::AssertionResult Fixture::passes(const QString& part, const QStringList& args) {
  const testenv::JourneyRun result = journey.run(script, QStringList{part, app, shots} + readers + args);
  // The files are kept before the result is checked, so a failed part's shots remain.
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS", kept_);
  if (result.code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the journey's part " << part.toStdString() << " failed: "
                                       << result.report();
}

}  // namespace readerjourney
