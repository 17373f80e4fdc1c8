// The built application under Xvfb and a window manager, used with the
// keyboard alone while a program listens for focus and window events on the
// accessibility bus, as a screen reader does: the application opens a photo
// and a file it cannot import, and the alert that says so is answered by
// keys. Show is one move of the keyboard, so one focus event: on Done in the
// Failed Imports window that comes after the alert (none on the main window
// the keyboard would pass through while the window is on its way); Done is
// one focus event back in the main window, on the photo grid's current photo;
// so is OK. Each key's events are read up to one the next key caused (the
// last, Tab to Soundtrack), never "until the bus is quiet". Under Qt's own theme and under its GTK 3 platform theme. The
// script is failed_import_show_journey.sh beside this file; its screenshots,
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
#include "tests/support/test_environment.h"

namespace {

using readerjourney::sourceFile;

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

struct AnswerCase {
  const char* name;
  const char* gtkTheme;  // null: Qt's own theme
  const char* answer;    // the alert's button the keyboard presses
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class FailedImportJourney : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(FailedImportJourney, EachKeyOnTheAlertIsOneFocusEventWhereTheKeyboardGoes) {
  const AnswerCase& c = GetParam();
  testenv::Journey journey;
  if (const QString why = readerjourney::cannotRun(journey, c.gtkTheme); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  QFile script(sourceFile("tests/app/failed_import_show_journey.sh"));
  ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << script.fileName().toStdString();

  const QString folder = testenv::makeTempDir(QStringLiteral("failed-import"));
  const QString shots = folder + QStringLiteral("/shots");
  ASSERT_TRUE(QDir().mkpath(shots));
  ASSERT_TRUE(readerjourney::useHomeWithoutTour(journey, folder + QStringLiteral("/home")));
  readerjourney::useTheme(journey, c.gtkTheme);

  QImage image(320, 240, QImage::Format_RGB32);
  image.fill(QColor::fromHsv(200, 170, 210));
  const QString photo = folder + QStringLiteral("/photo.jpg");
  ASSERT_TRUE(image.save(photo, "JPEG"));
  // An Ogg file the import cannot take.
  const QString song = folder + QStringLiteral("/song.ogg");
  QFile ogg(song);
  ASSERT_TRUE(ogg.open(QIODevice::WriteOnly));
  ogg.write(QByteArray("OggS\0\2", 6) + QByteArray(200, '\0'));
  ogg.close();

  const testenv::JourneyRun run = journey.run(
      QString::fromUtf8(script.readAll()),
      QStringList{app,
                  shots,
                  sourceFile("tests/app/keyboard_journey_atspi.py"),
                  sourceFile("scripts/atspi-events.py"),
                  text("ImportErrorFailedOKButton"),
                  text("ImportErrorFailedShowButton"),
                  text(c.answer),
                  text("ImportFailedWindowTitle"),
                  text("ImportFailedWindowDoneButton"),
                  text("SoundtrackButton"),
                  photo,
                  song});
  EXPECT_EQ(run.code, 0) << run.report();
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS",
                     QStringLiteral("failed-import-") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FailedImportJourney,
    ::testing::Values(AnswerCase{"ShowQtTheme", nullptr, "ImportErrorFailedShowButton"},
                      AnswerCase{"ShowGtkTheme", "Adwaita", "ImportErrorFailedShowButton"},
                      AnswerCase{"OkQtTheme", nullptr, "ImportErrorFailedOKButton"},
                      AnswerCase{"OkGtkTheme", "Adwaita", "ImportErrorFailedOKButton"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
