// The photo grid in the built application under Xvfb, driven with real keys:
// a package of photos opens in the grid, Ctrl++ zooms (and stores the zoom),
// a click and Space open the preview window with the photo's title, Right
// shows the next photo, Escape closes it. Screenshots of each step are kept in
// $VIMMERLY_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

// Twelve drawn photos, landscape and portrait, each with its own colours.
QStringList photoFiles(const QString& folder) {
  QStringList files;
  for (int i = 0; i < 12; ++i) {
    const QString path = folder + QStringLiteral("/drawn%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    QImage image(i % 3 ? 640 : 360, i % 3 ? 420 : 540, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        image.setPixelColor(x, y, QColor::fromHsv((i * 30 + x / 8) % 360, 160 + y % 80, 140 + (x * y) % 100));
    EXPECT_TRUE(image.save(path, "JPEG", 90));
    files << path;
  }
  return files;
}

QString writePackage(const QString& folder, QStringList* titles) {
  QVSCurrentDocument doc;
  for (const QString& path : photoFiles(folder)) {
    const QImage image(path);
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(QFileInfo(path).fileName());
    photo->setSize(QSizeF(image.size()));
    photo->setFileSize(QFileInfo(path).size());
    doc.photos() << photo;
    *titles << photo->title();
  }
  const QString package = folder + "/Grid.vimmerly";
  EXPECT_TRUE(doc.saveAtURL(package));
  return package;
}

// $1 the application, $2 the package, $3 the screenshot folder. Every wait is
// for an event (a window, a title, the screen settling, a process) with a
// limit far beyond what a machine busy on every core takes.
const char* kJourney = R"SH(
app=$1; package=$2; shots=$3
"$app" "$package" 2>"$HOME/grid-app.log" & pid=$!
wid=$(window '^Grid')
[ -n "$wid" ] || { echo "no window named Grid"; cat "$HOME/grid-app.log"; kill $pid; exit 10; }
xdotool windowsize --sync "$wid" 1100 720; xdotool windowmove --sync "$wid" 0 0
xdotool windowfocus --sync "$wid"
settle grid-zoom-small
xdotool key --clearmodifiers ctrl+plus ctrl+plus ctrl+plus
settle grid-zoom-large grid-zoom-small
# Click the first photo, then Space (the X server keeps their order): the
# preview window shows it.
xdotool mousemove --sync 120 140 click 1
xdotool key space
pw=$(window '\.jpg$')
[ -n "$pw" ] || { echo "no preview window"; import -window root "$shots/no-preview.png"; kill $pid; exit 11; }
settle preview
first=$(xdotool getwindowname "$pw")
echo "$first" > "$shots/preview-title.txt"
xdotool windowfocus --sync "$pw" key Right
moved() { [ "$(xdotool getwindowname "$pw")" != "$first" ]; }
within 30 moved || { echo "Right left the preview on $first"; kill $pid; exit 14; }
xdotool getwindowname "$pw" > "$shots/preview-title-after-right.txt"
xdotool key Escape
closed() { ! xdotool search --onlyvisible --name '\.jpg$' >/dev/null; }
within 30 closed || { echo "preview still open"; kill $pid; exit 12; }
xdotool windowfocus --sync "$wid" key --clearmodifiers ctrl+q
within 60 gone
kill -0 $pid 2>/dev/null && { kill -9 $pid; echo "still running"; exit 13; }
exit 0
)SH";

QString firstLineOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(no file %1)").arg(path);
  return QString::fromUtf8(file.readLine()).trimmed();
}

}  // namespace

TEST(GridJourney, ZoomAndPreviewInTheRealApplication) {
  testenv::Journey journey;
  journey.tools << QStringLiteral("import") << QStringLiteral("cmp");
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  const QString folder = testenv::makeTempDir();
  QStringList titles;
  const QString package = writePackage(folder, &titles);
  const QString shots = folder + "/shots";
  // The application starts at the smallest zoom.
  platform::UserDefaults::standard().setValue(QStringLiteral("imageBrowserZoomValue"), 0.2);
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  platform::UserDefaults::standard().sync();
  QDir().mkpath(shots);

  const testenv::JourneyRun run = journey.run(QString::fromLatin1(kJourney), {app, package, shots});
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.txt")}, "VIMMERLY_SCREENSHOT_DIR");
  EXPECT_EQ(run.code, 0) << run.report();

  const QImage small(shots + "/grid-zoom-small.png"), large(shots + "/grid-zoom-large.png");
  ASSERT_FALSE(small.isNull());
  ASSERT_FALSE(large.isNull());
  EXPECT_NE(small, large) << "zooming in changed nothing on screen";
  // The preview opened on the first photo; Right showed the second.
  EXPECT_EQ(firstLineOf(shots + "/preview-title.txt"), titles.value(0));
  EXPECT_EQ(firstLineOf(shots + "/preview-title-after-right.txt"), titles.value(1));
  // The zoom command stored its value (three steps up from 0.2).
  const QString settingsFile = QDir::homePath() + "/.config/Quorvale/Vimmerly.ini";
  ASSERT_TRUE(QFileInfo::exists(settingsFile)) << settingsFile.toStdString();
  const QSettings settings(settingsFile, QSettings::IniFormat);
  EXPECT_NEAR(settings.value(QStringLiteral("imageBrowserZoomValue")).toDouble(), 0.5, 1e-6);
}
