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

// $1 the application, $2 the package, $3 the screenshot folder. Every wait is
// for an event (a window, a title, the screen settling, a process) with a
// limit far beyond what a machine busy on every core takes.
const char* kJourney = R"SH(
set -u
unset QT_QPA_PLATFORM
app=$1; package=$2; shots=$3
# within SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails after SECONDS.
within() { local end=$((SECONDS + $1)); shift; until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.1; done; }
# settle NAME [OTHER]: waits until the screen (unlike OTHER's, if given) stays
# the same for half a second, or 60 s pass; then shoots it as NAME.png.
settle() {
  local end=$((SECONDS + 60)) now="$shots/.now.rgb" before="$shots/.before.rgb"
  import -window root -depth 8 "rgb:$before"
  while [ $SECONDS -lt $end ]; do
    sleep 0.5
    import -window root -depth 8 "rgb:$now"
    if cmp -s "$now" "$before" && { [ -z "${2:-}" ] || ! cmp -s "$now" "$shots/.$2.rgb"; }; then break; fi
    mv "$now" "$before"
  done
  import -window root -depth 8 "rgb:$shots/.$1.rgb"
  import -window root "$shots/$1.png"
}
"$app" "$package" 2>"$HOME/grid-app.log" & pid=$!
wid=$(timeout 90 xdotool search --sync --onlyvisible --name '^Grid' | head -1)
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
pw=$(timeout 60 xdotool search --sync --onlyvisible --name '\.jpg$' | head -1)
[ -n "$pw" ] || { echo "no preview window"; import -window root "$shots/no-preview.png"; kill $pid; exit 11; }
settle preview
first=$(xdotool getwindowname "$pw")
xdotool windowfocus --sync "$pw" key Right
moved() { [ "$(xdotool getwindowname "$pw")" != "$first" ]; }
within 30 moved
xdotool getwindowname "$pw" > "$shots/preview-title-after-right.txt"
xdotool key Escape
closed() { ! xdotool search --onlyvisible --name '\.jpg$' >/dev/null; }
within 30 closed || { echo "preview still open"; kill $pid; exit 12; }
xdotool windowfocus --sync "$wid" key --clearmodifiers ctrl+q
gone() { ! kill -0 $pid 2>/dev/null; }
within 60 gone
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
                              &out, &err, 570000);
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
