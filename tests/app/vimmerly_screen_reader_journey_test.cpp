// What a screen reader gets of the built application under Xvfb and a window
// manager, with a session bus and the accessibility bus, under Qt's GTK 3
// platform theme light and dark: every window the user opens from the
// keyboard (the first-run tour, About, Preferences, the import panel, both
// popovers, the photo preview, an alert of Create) is on the bus as a frame, a dialog or an
// alert named by its title, and no control that shows in it lacks a name.
// Each step's windows (role, name) and whole tree are kept in the test's
// folder (and in $VIMMERLY_JOURNEY_SHOTS when set), with screenshots.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>

#include "platform/strings/localized_strings.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

// Joins the compile-time source root with a relative path, so "scripts/atspi-tree.py" becomes that
// file inside the checked-out tree. Because it relies on adjacent-literal concatenation,
// VIMMERLY_SOURCE_DIR must expand to a string literal.
QString sourceFile(const char* relative) {
  return QStringLiteral(VIMMERLY_SOURCE_DIR "/") + QString::fromLatin1(relative);
}

// Looks a key up in the application's localized strings, so the script matches exactly the titles
// and names the application shows. readName below builds on it and drops the '&' access-key mark
// that a reader does not speak.
QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }
// A menu item's text as a reader names it (no access-key mark).
QString readName(const char* key) { return text(key).remove(QLatin1Char('&')); }

// $1 the application, $2 the folder for what is kept, $3 the reader
// (keyboard_journey_atspi.py), $4 the tree printer (scripts/atspi-tree.py),
// then the titles: $5 the tour, $6 About, $7 Preferences, $8 the settings
// popover, $9 the soundtrack popover; $10 the heading of the tour's page 2;
// $11 the import panel's title, $12 the settings' quality title; the menu
// items as a reader names them: $13 About, $14 the File menu's first item,
// $15 From Flickr…; then the photos.
const char* kJourney = R"SH(
app=$1; shots=$2; atspi=$3; tree=$4
tour=$5; about=$6; prefs=$7; settingsTitle=$8; soundtrackTitle=$9; page2=${10}; importTitle=${11}; settingsQuality=${12}
aboutItem=${13}; fileFirst=${14}; fromFlickr=${15}; shift 15
# The preview is called after the photo it shows: the first.
previewTitle=$(basename "$1")
atspiLog="$shots/atspi.log"
. "$(dirname "$atspi")/atspi_checks.sh"
fail() {
  echo "FAILED: $1"; import -window root "$shots/failed.png"
  echo "--- windows"; at windows; echo "--- the application's output"; cat "$HOME/app.log"
  kill $pid 2>/dev/null; exit "$2"
}
key() { xdotool key --clearmodifiers "$@"; }
# The keyboard is on a named control other than $1.
focusNot() { local now; now=$(focusName); [ -n "$now" ] && [ "$now" != "$1" ]; }
# tabTo NAME CODE: Tab until NAME has the keyboard, each Tab waited for until
# the keyboard moved; one that leaves it where it was fails.
tabTo() {
  local i was
  for i in $(seq 15); do
    focusIs "$1" && return 0
    was=$(focusName); key Tab
    within 30 focusNot "$was" || fail "Tab left the keyboard on '$was', on the way to '$1'" "$2"
  done
  focusIs "$1" || fail "15 Tabs never reached '$1' (the keyboard is on '$(focusName)')" "$2"
}
# hasWindow ROLE NAME: the application shows a window of that role and name;
# noWindow NAME: it was read and shows none of that name; noWindow "" ROLE:
# none of that role.
hasWindow() { at windows | grep -qxF "$(printf '%s\t%s' "$1" "$2")"; }
noWindow() {
  local w status=0
  w=$(at windows) || status=$?
  { [ $status = 0 ] || [ $status = 1 ]; } && ! printf '%s\n' "$w" | grep -qF "$(printf '%s\t%s' "${2:-}" "$1")"
}
# How many showing controls are named NAME (the tree printer's lines).
named() { /usr/bin/python3 "$tree" --settle 0 2>/dev/null | grep -c "^ *push button '$1' \[showing" || true; }
# walk NAME: the whole tree into $shots/NAME.tree; the tree printer's status
# (0 all named, 1 unnamed controls, 3 some of it could not be read). A walk
# that could not read a node (one that went away as it was read) is walked
# again, twice at most: only a tree read whole counts, either way.
walk() {
  local status try
  for try in 1 2 3; do
    status=0
    /usr/bin/python3 "$tree" --settle 0 --out "$shots/$1.tree" >/dev/null 2>>"$atspiLog" || status=$?
    [ $status = 3 ] || break
  done
  return $status
}
# treeStep NAME WHAT CODE: every control that shows in the application has a
# name, in a tree read whole.
treeStep() {
  local status=0
  walk "$1" || status=$?
  case $status in
    0) ;;
    1) fail "unnamed controls in $2: $(sed -n '/^Unnamed/,$p' "$shots/$1.tree")" "$3" ;;
    *) fail "the tree of $2 could not be read whole (status $status): $(sed -n '/^Not read/,$p' "$shots/$1.tree" 2>/dev/null)" "$3" ;;
  esac
}
# mainWindow: the main window's id in $wid, looked up each time it is needed
# (an id kept from the start may name a window gone since); toMain: it is
# activated.
mainWindow() { wid=$(xdotool search --onlyvisible --pid $pid --name '^Untitled' 2>/dev/null | head -1); [ -n "$wid" ]; }
toMain() { within 60 mainWindow || fail "no main window" 10; xdotool windowactivate --sync "$wid"; }
# step NAME ROLE TITLE CODE: the window is there; its windows and tree are
# kept, and every control that shows in the application has a name.
step() {
  within 60 hasWindow "$2" "$3" || fail "no $2 '$3' on the bus" "$4"
  settle "$1" || true
  at windows >"$shots/$1.windows"
  treeStep "$1" "'$3'" "$(($4 + 1))"
}

"$app" "$@" 2>"$HOME/app.log" & pid=$!
within 90 mainWindow || fail "no main window" 10
step 01-tour dialog "$tour" 11
# Page 2 with its detail arrows: once the page has built itself up, a small
# Next beside its detail view (the page's own Next is at the side); one Right
# later, a small Previous.
key Right
within 60 shows "$page2" || fail "no page 2" 13
within 60 eval '[ "$(named Next)" -ge 2 ]' || fail "page 2 shows no second Next (its detail arrow)" 14
key Right
within 60 eval '[ "$(named Previous)" -ge 1 ]' || fail "page 2 shows no Previous (its detail arrow)" 15
step 02-tour-page-2 dialog "$tour" 40
key Escape
within 60 noWindow "$tour" || fail "Escape did not close the tour" 16

# Each menu key once the menu it goes to shows (the keyboard is in it).
toMain
key alt+h
within 30 shows "$aboutItem" || fail "Alt+H: no Help menu (no '$aboutItem' shows)" 47
key a
step 03-about dialog "$about" 17
key Escape
within 60 noWindow "$about" || fail "Escape did not close About" 19

toMain
key ctrl+comma
step 04-preferences dialog "$prefs" 20
key Escape
within 60 noWindow "$prefs" || fail "Escape did not close Preferences" 22

# The import panel from the menu, File, Import, From Flickr, with no account
# set up: the source switches, the popup, the menu, the strip's controls.
toMain
key alt+f
within 30 shows "$fileFirst" || fail "Alt+F: no File menu (no '$fileFirst' shows)" 48
key i
within 30 shows "$fromFlickr" || fail "I in the File menu: no Import menu (no '$fromFlickr' shows)" 49
key f
step 04b-import frame "$importTitle" 42
# (A search that meets a window going away, the menus', ends with an X
# error: it is asked again.)
panelWindow() { pwid=$(xdotool search --all --onlyvisible --pid $pid --name "^$importTitle\$" 2>/dev/null | head -1); [ -n "$pwid" ]; }
within 60 panelWindow || fail "no import panel window" 44
xdotool windowactivate --sync "$pwid"; key alt+F4
within 60 noWindow "$importTitle" || fail "Alt+F4 did not close the import panel" 45

toMain
/usr/bin/python3 "$tree" --press "$settingsTitle" --settle 0 >/dev/null 2>>"$atspiLog"
step 05-settings dialog "$settingsTitle" 23
# The qualities are one choice: eight radio buttons in one group named for
# it, none a check box.
[ "$(grep -c "^ *radio button '[^']*' \[showing" "$shots/05-settings.tree")" = 8 ] &&
  grep -q "^ *panel '$settingsQuality' \[showing" "$shots/05-settings.tree" &&
  ! grep -q "^ *check box '1080p'" "$shots/05-settings.tree" ||
  fail "the qualities are not one named choice of radio buttons: $(grep -E "radio button|check box|'$settingsQuality'" "$shots/05-settings.tree")" 46
key Escape
within 60 noWindow "$settingsTitle" || fail "Escape did not close the settings" 25

toMain
/usr/bin/python3 "$tree" --press "$soundtrackTitle" --settle 0 >/dev/null 2>>"$atspiLog"
step 06-soundtrack dialog "$soundtrackTitle" 26
key Escape
within 60 noWindow "$soundtrackTitle" || fail "Escape did not close the soundtrack popover" 28

# The preview: the grid's first photo, Space.
toMain
tabTo Photos 29
key Home
within 30 eval '[ "$(at current Photos)" = "$previewTitle" ]' ||
  fail "Home in the grid: its current photo is '$(at current Photos)', not $previewTitle" 50
key space
step 07-preview frame "$previewTitle" 30
key Escape
within 60 noWindow "$previewTitle" || fail "Escape did not close the preview" 32

# Create with too few photos: the alert.
toMain
key ctrl+Return
within 60 eval 'at windows | grep -q "^alert	"' || fail "no alert on the bus" 33
settle 08-alert || true
at windows >"$shots/08-alert.windows"
treeStep 08-alert "the alert" 34
key Escape
within 60 noWindow "" alert || fail "Escape did not close the alert" 51
at windows >"$shots/09-main.windows"
within 60 mainWindow || fail "no main window" 10
grep -qxF "$(printf 'frame\t%s' "$(xdotool getwindowname "$wid")")" "$shots/09-main.windows" ||
  fail "the main window is not a frame named by its title" 35
kill $pid; wait $pid 2>/dev/null
exit 0
)SH";

// Looks for Qt's GTK 3 platform theme plugin under Qt's own plugins folder. Without it, setting
// QT_QPA_PLATFORMTHEME to gtk3 would not load the GTK theme, so the test skips instead of passing
// under the wrong theme.
bool haveGtkTheme() {
  return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platformthemes/libqgtk3.so");
}

// Each parameter is a GTK_THEME value: the light or the dark variant of Adwaita.
class ScreenReaderJourney : public ::testing::TestWithParam<const char*> {};

// Every skip check runs before anything is built on disk, so a machine without the tools leaves no
// folder behind; a missing application binary fails the test rather than skipping it.
TEST_P(ScreenReaderJourney, EveryWindowIsAnnouncedByItsTitleAndEveryControlIsNamed) {
  testenv::Journey journey;
  // The script needs a window manager for xdotool windowactivate --sync and for Alt+F4 to close
  // the import panel.
  journey.windowManager = true;
  // missingTools returns a non-empty message naming whichever of these is absent, and that message
  // becomes the skip reason; "import" takes the screenshots and python3 runs the reader and the
  // tree printer.
  journey.tools = {QStringLiteral("import"), QStringLiteral("cmp"), QStringLiteral("/usr/bin/python3")};
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  // A non-zero exit from importing pyatspi means the tree printer and reader cannot reach the
  // accessibility bus at all.
  if (testenv::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
    GTEST_SKIP() << "python3-pyatspi is not installed (scripts/deps)";
  if (!haveGtkTheme()) GTEST_SKIP() << "Qt's GTK 3 platform theme is needed (scripts/deps/gtk-theme.txt)";
  // A missing or non-executable binary is an assertion failure, not a skip, since the build is
  // expected to have made it.
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();

  // Everything the run writes lives under this temporary folder: the home, the photos, and the
  // shots folder that is kept afterwards.
  const QString folder = testenv::makeTempDir(QStringLiteral("reader"));
  const QString shots = folder + QStringLiteral("/shots");
  ASSERT_TRUE(QDir().mkpath(shots));
  // A first launch: the tour comes up.
  journey.useHome(folder + QStringLiteral("/home"));
  // Three 640x480 JPEGs with hues 40, 140 and 240, named photo0.jpg to photo2.jpg from a
  // zero-based index. After the script's shift 15, $1 is the first of them, so the preview window
  // it expects is titled "photo0.jpg".
  QStringList photos;
  for (int i = 0; i < 3; ++i) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(40 + 100 * i, 180, 220));
    photos << QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i);
    ASSERT_TRUE(image.save(photos.last(), "JPEG"));
  }
  // Forces Qt's AT-SPI bridge on, so the application publishes its tree on the accessibility bus
  // without first detecting a screen reader.
  journey.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  // Together these select the GTK 3 platform theme and the test's parameter as its GTK theme, for
  // example "Adwaita:dark".
  journey.environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
  journey.environment.insert(QStringLiteral("GTK_THEME"), QString::fromLatin1(GetParam()));

  // The list's order must match the script's positional names: $1 app, $2 shots, $3 reader, $4
  // tree printer, $5 to $12 titles, $13 to $15 menu item names, then the photos. The Settings and
  // Soundtrack button names double as their popovers' titles: the tree printer presses a button by
  // that name, and the script then waits for a dialog of the same name.
  const testenv::JourneyRun run = journey.run(
      QString::fromLatin1(kJourney),
      QStringList{app, shots, sourceFile("tests/app/keyboard_journey_atspi.py"), sourceFile("scripts/atspi-tree.py"),
                  text("TourWindowTitle"), text("AboutWindowTitle"), text("PreferencesWindowTitle"),
                  text("SettingsButton"), text("SoundtrackButton"), text("TourPage2Header"),
                  text("ImportPanelTitle"), text("videoSettingsQualityTitle"), readName("MenuItemAbout"),
                  readName("MenuItemNew"), readName("MenuItemImportFlickr")} +
          photos);
  // EXPECT rather than ASSERT lets the files below be kept even when the run fails. The script's
  // exit code names the failed step, because each fail call carries its own number: for example,
  // 17 means no About dialog appeared on the bus.
  EXPECT_EQ(run.code, 0) << run.report();
  // The ':' becomes '-', so the parameter "Adwaita:dark" gives the kept folder name
  // "screen-reader-Adwaita-dark".
  const QString variant = QString::fromLatin1(GetParam()).replace(':', '-');
  // Only screenshots, the window lists, the trees and the logs are kept; the photos and the
  // temporary home are not.
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.windows"), QStringLiteral("*.tree"),
                             QStringLiteral("*.log")},
                     "VIMMERLY_JOURNEY_SHOTS", QStringLiteral("screen-reader-") + variant);
}

// Test names come from the index, not the value: index 0 ("Adwaita") is named Light and every
// other index is named Dark.
INSTANTIATE_TEST_SUITE_P(Variants, ScreenReaderJourney, ::testing::Values("Adwaita", "Adwaita:dark"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Light" : "Dark"); });

}  // namespace
