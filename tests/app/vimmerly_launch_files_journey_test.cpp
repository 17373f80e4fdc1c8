// The built application started with a file while its window state names a
// last project: the last project is reopened (read off the UI thread, the
// window busy meanwhile) and the file given at launch is still taken once the
// reading ends: a photo goes into the project reopened, a package given
// replaces it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "model/QVSCurrentDocument.h"
#include "platform/bookmark/bookmark.h"
#include "tests/app/colour_photos.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

constexpr int kPipePhotos = 6;

QString writePackage(const QString& folder, const QString& name, int photos, int hue) {
  QVSCurrentDocument doc;
  for (int i = 0; i < photos; ++i)
    doc.photos() << apptest::writeColourPhoto(folder + QStringLiteral("/src-%1/p%2.jpg").arg(name).arg(i),
                                              QColor::fromHsv((hue + i * 30) % 360, 200, 220));
  const QString package = folder + "/" + name + ".vimmerly";
  EXPECT_TRUE(doc.saveAtURL(package)) << package.toStdString();
  return package;
}

int photosIn(const QString& package) {
  int count = 0;
  for (QDirIterator it(package + "/Resources/photos", {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
       it.hasNext(); it.next())
    ++count;
  return count;
}

// The state a quit leaves: the last project, the grid's selection and zoom,
// no tour.
bool writeHome(const QString& home, const QString& lastProject) {
  const QString config = home + "/config/Quorvale", state = home + "/state/vimmerly";
  if (!QDir().mkpath(config) || !QDir().mkpath(state)) return false;
  QFile settings(config + "/Vimmerly.ini");
  if (!settings.open(QIODevice::WriteOnly) || settings.write("[General]\nshowSplash=false\n") <= 0) return false;
  const QByteArray bookmark = platform::createBookmark(lastProject);
  if (bookmark.isEmpty()) return false;
  QJsonObject window;
  window.insert("lastOpenedProject", QString::fromLatin1(bookmark.toBase64()));
  window.insert("selectionIndexes", QJsonArray{1, 2});
  window.insert("zoomValue", 0.5);
  QJsonObject root;
  root.insert("vimmerlyMainWindow", window);
  QFile file(state + "/window-state.json");
  return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson()) > 0;
}

// $1 the application, $2 the file given, $3 the title the window must come
// to, $4 "save" when that title has the edited mark and Ctrl+S is to save it.
// Every wait is for the window's title, with a limit far beyond what a busy
// machine takes; the fault waited for here is a file dropped for good.
const char* kJourney = R"SH(
app=$1; given=$2; want=$3; then=$4
"$app" "$given" 2>"$HOME/app.log" & pid=$!
titles() { for w in $(wins); do xdotool getwindowname "$w" 2>/dev/null; done | tr '\n' '|'; }
titled() { for w in $(wins); do [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { wid=$w; return 0; }; done; return 1; }
within 150 titled "$want" || { echo "no window called '$want', only: $(titles)"; cat "$HOME/app.log"; kill $pid; exit 10; }
if [ "$then" = save ]; then
  # The title takes the edited mark in the step that ends the import.
  xdotool windowfocus --sync "$wid"
  xdotool key --clearmodifiers ctrl+s
  within 120 titled "${want%\*}" || { echo "Ctrl+S did not save, windows: $(titles)"; cat "$HOME/app.log"; kill $pid; exit 11; }
fi
xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers ctrl+q
within 60 gone || { echo "still running after Ctrl+Q, windows: $(titles)"; kill -9 $pid; exit 12; }
wait $pid; rc=$?
[ $rc = 0 ] || { echo "exit code $rc"; cat "$HOME/app.log"; exit 13; }
exit 0
)SH";

}  // namespace

TEST(VimmerlyLaunchFiles, TheFileGivenAtLaunchIsTakenAfterTheLastProjectIsReopened) {
  struct Case {
    const char* name;
    bool photo;  // a photo given (else another package)
  };
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  for (const Case& c : {Case{"photo", true}, Case{"package", false}}) {
    SCOPED_TRACE(c.name);
    testenv::Journey journey;
    if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    const QString home = testenv::makeTempDir(QStringLiteral("home"));
    journey.useHome(home);
    const QString folder = testenv::makeTempDir();
    const QString pipe = writePackage(folder, QStringLiteral("Pipe"), kPipePhotos, 0);
    const QString zero = writePackage(folder, QStringLiteral("Zero"), 2, 180);
    const QString photo = folder + "/given/p4.jpg";
    apptest::writeColourPhoto(photo, Qt::darkCyan);
    ASSERT_EQ(photosIn(pipe), kPipePhotos);
    ASSERT_TRUE(writeHome(home, pipe));

    const testenv::JourneyRun run =
        c.photo ? journey.run(QString::fromLatin1(kJourney), {app, photo, QStringLiteral("Pipe*"), QStringLiteral("save")})
                : journey.run(QString::fromLatin1(kJourney), {app, zero, QStringLiteral("Zero"), QStringLiteral("-")});
    EXPECT_EQ(run.code, 0) << run.report();
    // The photo went into the project reopened; a package given leaves it as it was.
    EXPECT_EQ(photosIn(pipe), kPipePhotos + (c.photo ? 1 : 0));
    EXPECT_EQ(photosIn(zero), 2);
    // The next launch reopens the project that was open last.
    QFile state(home + "/state/vimmerly/window-state.json");
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QJsonObject window = QJsonDocument::fromJson(state.readAll()).object().value("vimmerlyMainWindow").toObject();
    const QString last = platform::resolveBookmark(
        QByteArray::fromBase64(window.value("lastOpenedProject").toString().toLatin1()));
    EXPECT_EQ(QFileInfo(last).canonicalFilePath(), QFileInfo(c.photo ? pipe : zero).canonicalFilePath());
  }
}
