// The photo grid in the built application under Xvfb, driven with real keys:
// a package of photos opens in the grid, Ctrl++ zooms (and stores the zoom),
// a click and Space open the preview window with the photo's title, Escape
// closes it. Screenshots of each step are kept in $VIMMERLY_SCREENSHOT_DIR
// when it is set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "tests/support/test_environment.h"

namespace {

bool haveTools() {
  for (const char* tool : {"xvfb-run", "xdotool", "xauth", "import"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return false;
  return true;
}

// Photos with real content where the system has some (OpenCV's sample
// pictures), drawn ones otherwise.
QStringList photoFiles(const QString& folder) {
  QStringList files;
  const QDir samples(QStringLiteral("/usr/share/doc/opencv-doc/examples/data"));
  for (const char* name : {"fruits.jpg", "baboon.jpg", "leuvenA.jpg", "lena.jpg", "building.jpg",
                              "home.jpg", "starry_night.jpg", "orange.jpg", "apple.jpg", "board.jpg"})
    if (samples.exists(QString::fromLatin1(name))) files << samples.filePath(QString::fromLatin1(name));
  for (int i = int(files.size()); i < 12; ++i) {
    const QString path = folder + QStringLiteral("/drawn%1.jpg").arg(i);
    QImage image(i % 3 ? 640 : 360, i % 3 ? 420 : 540, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        image.setPixelColor(x, y, QColor::fromHsv((i * 30 + x / 8) % 360, 160 + y % 80, 140 + (x * y) % 100));
    EXPECT_TRUE(image.save(path, "JPEG", 90));
    files << path;
  }
  return files;
}

QString writePackage(const QString& folder) {
  QVSCurrentDocument doc;
  for (const QString& path : photoFiles(folder)) {
    const QImage image(path);
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(QFileInfo(path).fileName());
    photo->setSize(QSizeF(image.size()));
    photo->setFileSize(QFileInfo(path).size());
    doc.photos() << photo;
  }
  const QString package = folder + "/Grid.vimmerly";
  EXPECT_TRUE(doc.saveAtURL(package));
  return package;
}

// $1 the application, $2 the package, $3 the screenshot folder.
const char* kJourney = R"SH(
set -u
unset QT_QPA_PLATFORM
app=$1; package=$2; shots=$3
"$app" "$package" 2>"$HOME/grid-app.log" & pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Grid' | head -1)
[ -n "$wid" ] || { echo "no window named Grid"; cat "$HOME/grid-app.log"; kill $pid; exit 10; }
xdotool windowsize --sync "$wid" 1100 720; xdotool windowmove --sync "$wid" 0 0
xdotool windowfocus --sync "$wid"
sleep 3
import -window root "$shots/grid-zoom-small.png"
xdotool key --clearmodifiers ctrl+plus ctrl+plus ctrl+plus
sleep 3
import -window root "$shots/grid-zoom-large.png"
# Click the first photo, then Space: the preview window shows it.
xdotool mousemove --sync 120 140 click 1
sleep 0.5
xdotool key space
pw=$(timeout 20 xdotool search --sync --onlyvisible --name '\.jpg$' | head -1)
[ -n "$pw" ] || { echo "no preview window"; import -window root "$shots/no-preview.png"; kill $pid; exit 11; }
sleep 2
import -window root "$shots/preview.png"
xdotool windowfocus --sync "$pw" key Right
sleep 1
xdotool getwindowname "$pw" > "$shots/preview-title-after-right.txt"
xdotool key Escape
sleep 1
if xdotool search --onlyvisible --name '\.jpg$' >/dev/null; then echo "preview still open"; kill $pid; exit 12; fi
xdotool windowfocus --sync "$wid" key --clearmodifiers ctrl+q
for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && { kill -9 $pid; echo "still running"; exit 13; }
exit 0
)SH";

}  // namespace

TEST(GridJourney, ZoomAndPreviewInTheRealApplication) {
  if (!haveTools()) GTEST_SKIP() << "xvfb-run, xdotool, xauth and import are needed (scripts/deps/shell.txt)";
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder);
  const QString shots = folder + "/shots";
  // The application starts at the smallest zoom.
  platform::UserDefaults::standard().setValue(QStringLiteral("imageBrowserZoomValue"), 0.2);
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  platform::UserDefaults::standard().sync();
  QDir().mkpath(shots);

  QByteArray out, err;
  const int rc = testenv::run(QStringLiteral("xvfb-run"),
                              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
                               QStringLiteral("bash"), QStringLiteral("-c"), QString::fromLatin1(kJourney),
                               QStringLiteral("journey"), app, package, shots},
                              &out, &err, 240000);
  EXPECT_EQ(rc, 0) << out.toStdString() << err.toStdString();

  const QImage small(shots + "/grid-zoom-small.png"), large(shots + "/grid-zoom-large.png");
  ASSERT_FALSE(small.isNull());
  ASSERT_FALSE(large.isNull());
  EXPECT_NE(small, large) << "zooming in changed nothing on screen";
  QFile title(shots + "/preview-title-after-right.txt");
  ASSERT_TRUE(title.open(QIODevice::ReadOnly));
  EXPECT_TRUE(title.readAll().trimmed().endsWith(".jpg"));
  // The zoom command stored its value (three steps up from 0.2).
  QFile settings(QDir::homePath() + "/.config/Quorvale/Vimmerly.conf");
  if (settings.open(QIODevice::ReadOnly)) EXPECT_TRUE(settings.readAll().contains("imageBrowserZoomValue=0.5"));

  const QString keep = qEnvironmentVariable("VIMMERLY_SCREENSHOT_DIR");
  if (!keep.isEmpty()) {
    QDir().mkpath(keep);
    for (const QString& name : QDir(shots).entryList(QDir::Files)) {
      QFile::remove(keep + "/" + name);
      QFile::copy(shots + "/" + name, keep + "/" + name);
    }
  }
}
