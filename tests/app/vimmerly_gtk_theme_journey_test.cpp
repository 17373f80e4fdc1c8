// The built application under Xvfb and a window manager with Qt's GTK 3
// platform theme, light and dark (what GNOME, Xfce and Cinnamon users run it
// with; its icon theme has the music icon the soundtrack popover draws for
// songs without cover art): photos and two such songs imported, then the
// soundtrack popover and its editor, the settings popover and the import
// panel opened from the keyboard, each key waited for until what it does
// shows (where the keyboard is read from the accessibility tree); the
// application must live through all of it. Screenshots of each step are
// written to the test's folder (and kept in $VIMMERLY_JOURNEY_SHOTS when
// set).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/journey.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

bool haveGtkTheme() {
  return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platformthemes/libqgtk3.so");
}

// What both journeys read of the application's windows and of the
// accessibility tree (through the reader $atspi, with atspi_checks.sh beside
// it), and how they move the keyboard: each key is waited for until what it
// does shows; one that does not show fails the journey (`fail MESSAGE CODE`,
// each script's own).
const char* kKeyboardHelpers = R"SH(
# mainWindow: the main window's id in $wid, looked up each time it is needed
# (an id kept from the start may name a window gone since); toMain: it is
# activated.
mainWindow() { wid=$(xdotool search --onlyvisible --pid $pid --name '^Untitled' 2>/dev/null | head -1); [ -n "$wid" ]; }
toMain() { within 60 mainWindow || fail "no main window" 10; xdotool windowactivate --sync "$wid"; }
# windowsNow: the application's visible windows, sorted, in $ws, from a
# search read whole (one that meets a window going away, an alert's or a
# menu's, ends with an X error and a part of the list: it tells nothing).
windowsNow() {
  local out; out=$(xdotool search --onlyvisible --pid $pid 2>&1)
  ! grep -q 'X Error' <<<"$out" && ws=$(grep -v '^$' <<<"$out" | sort)
}
# windowsBefore: the windows before a key, for `added` and `newWindows`.
windowsBefore() { within 30 windowsNow || fail "the application's windows could not be read" 29; before=$ws; }
# added BEFORE: a window is visible that is not in BEFORE, its id in $w;
# hidden WINDOW: the window is not visible.
added() { windowsNow && w=$(comm -13 <(echo "$1") <(echo "$ws") | head -1) && [ -n "$w" ]; }
hidden() { windowsNow && ! grep -qx "$1" <<<"$ws"; }
# The keyboard is on a named control other than $1.
focusNot() { local now; now=$(focusName); [ -n "$now" ] && [ "$now" != "$1" ]; }
# move KEY CODE [WHERE]: presses KEY once; the keyboard must leave where it
# was.
move() {
  local was; was=$(focusName); key "$1"
  within 30 focusNot "$was" || fail "$1 left the keyboard on '$was'${3:+ ($3)}" "$2"
}
# tabTo NAME CODE: Tab, each waited for, until NAME has the keyboard.
tabTo() {
  local i
  for i in $(seq 15); do
    focusIs "$1" && return 0
    move Tab "$2"
  done
  focusIs "$1" || fail "15 Tabs never reached '$1' (the keyboard is on '$(focusName)')" "$2"
}
)SH";

// $1 the application, $2 the folder for screenshots, $3 the accessibility
// reader, $4 the tree printer, then the names: $5 the import panel's title,
// $6 Soundtrack, $7 Settings, $8 the popover's Edit, $9 the waveform, $10 the
// File menu's first item, $11 From Flickr…; then the files to start with.
// Every wait is for an event (a window, its size, a title, where the
// keyboard is) with a limit far beyond what a machine busy on every core
// takes.
const char* kJourney = R"SH(
app=$1; shots=$2; atspi=$3; tree=$4; panel=$5; soundtrack=$6; settings=$7; edit=$8; wave=$9
fileFirst=${10}; fromFlickr=${11}; shift 11
atspiLog="$shots/atspi.log"
. "$(dirname "$atspi")/atspi_checks.sh"
alive() {
  kill -0 $pid 2>/dev/null && return 0
  wait $pid; echo "the application ended $1 (exit status $?)"; cat "$HOME/app.log"; exit 30
}
fail() { echo "$1"; import -window root "$shots/failed.png"; alive "before: $1"; cat "$HOME/app.log"; kill $pid; exit "$2"; }
# The screen once it has settled (a popover's animation ended).
shot() { settle "$1" || fail "the screen never settled for $1" 31; }
# named TITLE: the application's window of exactly that title, in $w (a
# search by name also finds windows of other titles).
named() { windowsNow && for w in $ws; do [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && return 0; done; return 1; }
size() { xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/^ *Geometry: //p'; }
# wider WINDOW WIDTH: the window is wider than WIDTH (the editor is; the
# song view and the reorder table are not).
wider() { local g; g=$(size "$1"); [ -n "$g" ] && [ "${g%x*}" -gt "$2" ]; }
narrow() { local g; g=$(size "$1"); [ -n "$g" ] && [ "${g%x*}" -le "$2" ]; }
# enabled NAME: the push button NAME shows and can be pressed.
enabled() { /usr/bin/python3 "$tree" --settle 0 2>>"$atspiLog" | grep -F "push button '$1' [showing" | grep -qv disabled; }
key() { alive "before the keys $*"; xdotool key --clearmodifiers "$@"; }

"$app" "$@" 2>>"$HOME/app.log" & pid=$!
within 90 mainWindow || fail "no main window" 10
imported() { xdotool search --onlyvisible --pid $pid --name '^Untitled\*' >/dev/null; }
within 90 imported || fail "the photos and songs were not imported" 11
toMain
within 60 focusNot "" || fail "nothing has the keyboard on the accessibility bus" 20
shot 01-main

# Tab to Soundtrack, Space: the popover, its songs read meanwhile.
tabTo "$soundtrack" 21
windowsBefore
key space
within 60 added "$before" || fail "no soundtrack popover" 12
pop=$w
shot 02-soundtrack
# Its Edit, left of Remove at the row's end (Shift+Tab from the first
# control), once the song is read (until then Edit is disabled, and Tab
# passes over it): the editor widens the popover, the waveform has the
# keyboard.
within 60 enabled "$edit" || fail "the popover's $edit never became enabled (the song was not read)" 22
small=$(size "$pop")
move shift+Tab 23
move shift+Tab 23
focusIs "$edit" || fail "Shift+Tab twice from the popover's first control is on '$(focusName)', not $edit" 23
key space
within 60 wider "$pop" "${small%x*}" || fail "no soundtrack editor (the popover is $(size "$pop"), was $small)" 13
within 30 focusIs "$wave" || fail "the editor opened with the keyboard on '$(focusName)', not the $wave" 24
shot 03-editor
alive "with the soundtrack editor open"
# Escape leaves the editor (the keyboard back on Edit), Escape again closes
# the popover.
key Escape
within 60 narrow "$pop" "${small%x*}" || fail "Escape left the soundtrack editor open (the popover is $(size "$pop"))" 25
within 30 focusIs "$edit" || fail "Escape from the editor left the keyboard on '$(focusName)', not on $edit" 26
key Escape
within 60 hidden "$pop" || fail "the soundtrack popover stays after Escape on $edit" 14

# The settings popover.
toMain
tabTo "$settings" 27
windowsBefore
key space
within 60 added "$before" || fail "no settings popover" 15
set=$w
shot 04-settings
key Escape
within 60 hidden "$set" || fail "the settings popover stays" 16

# The import panel from the menu: File, Import, From Flickr, each key once
# the menu it goes to shows.
toMain
key alt+f
within 30 shows "$fileFirst" || fail "Alt+F: no File menu (no '$fileFirst' shows)" 32
key i
within 30 shows "$fromFlickr" || fail "I in the File menu: no Import menu (no '$fromFlickr' shows)" 33
key f
within 60 named "$panel" || fail "no import panel" 17
pwid=$w
shot 05-import-panel
xdotool windowactivate --sync "$pwid"; key alt+F4
within 60 hidden "$pwid" || fail "the import panel stays" 18

# The soundtrack popover once more, now with every song read before.
toMain
tabTo "$soundtrack" 34
windowsBefore
key space
within 60 added "$before" || fail "no soundtrack popover the second time" 19
pop=$w
shot 06-soundtrack-again
key Escape
within 60 hidden "$pop" || fail "the soundtrack popover stays the second time" 35
alive "at the end"
kill $pid; wait $pid 2>/dev/null
exit 0
)SH";

// The names a screen reader reads for these texts (no access-key marks).
QString readNames(const std::vector<const char*>& keys) {
  QStringList names;
  for (const char* key : keys) names << platform::localizedString(QString::fromLatin1(key)).remove(QLatin1Char('&'));
  return names.join(QLatin1Char('|'));
}

bool havePyatspi() {
  return testenv::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) == 0;
}

class GtkThemeJourney : public ::testing::TestWithParam<const char*> {};

TEST_P(GtkThemeJourney, PopoversEditorAndImportPanelUnderTheTheme) {
  testenv::Journey journey;
  journey.windowManager = true;
  journey.tools << QStringLiteral("import") << QStringLiteral("cmp") << QStringLiteral("/usr/bin/python3");
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  if (!haveGtkTheme()) GTEST_SKIP() << "Qt's GTK 3 platform theme is needed (scripts/deps/gtk-theme.txt)";
  if (!havePyatspi()) GTEST_SKIP() << "python3-pyatspi is not installed (scripts/deps)";
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();

  // Two photos and two songs without cover art.
  const QString dir = testenv::makeTempDir(QStringLiteral("material"));
  QStringList files;
  for (int i = 0; i < 2; ++i) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(40 + 160 * i, 180, 220));
    const QString path = QStringLiteral("%1/photo%2.jpg").arg(dir).arg(i);
    ASSERT_TRUE(image.save(path, "JPEG"));
    files << path;
  }
  for (int i = 0; i < 2; ++i) {
    const QString path = QStringLiteral("%1/song%2.wav").arg(dir).arg(i);
    ASSERT_TRUE(testenv::makeTone(path, 5 + i, 440 + 220 * i, -12));
    files << path;
  }
  // No tour over the main window; the photo service, never asked here, would
  // be on this machine only.
  auto& defaults = platform::UserDefaults::standard();
  defaults.setValue(QStringLiteral("showSplash"), false);
  for (const char* key : {"qvsflickrAPIBase", "qvsflickrWebBase", "qvsflickrImageHostPattern"})
    defaults.setValue(QString::fromLatin1(key), QStringLiteral("http://127.0.0.1:9"));
  defaults.sync();

  journey.environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
  journey.environment.insert(QStringLiteral("GTK_THEME"), QString::fromLatin1(GetParam()));
  journey.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  // The theme starts GTK in the process, whose own accessibility bridge would
  // stand on the bus as a second, empty "vimmerly" before Qt's.
  journey.environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
  const QString shots = testenv::makeTempDir(QStringLiteral("journey-shots"));
  const testenv::JourneyRun run = journey.run(
      QString::fromLatin1(kKeyboardHelpers) + QString::fromLatin1(kJourney),
      QStringList{app, shots, QStringLiteral(VIMMERLY_SOURCE_DIR "/tests/app/keyboard_journey_atspi.py"),
                  QStringLiteral(VIMMERLY_SOURCE_DIR "/scripts/atspi-tree.py"),
                  platform::localizedString(QStringLiteral("ImportPanelTitle")),
                  readNames({"SoundtrackButton"}), readNames({"SettingsButton"}),
                  readNames({"SoundtrackPopoverEditButton"}), readNames({"SoundtrackWaveformName"}),
                  readNames({"MenuItemNew"}), readNames({"MenuItemImportFlickr"})} +
          files);
  EXPECT_EQ(run.code, 0) << run.report();

  const QString variant = QString::fromLatin1(GetParam()).replace(':', '-');
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS", variant);
  testenv::keepFiles(QDir::homePath(), {QStringLiteral("app.log")}, "VIMMERLY_JOURNEY_SHOTS", variant);
}

INSTANTIATE_TEST_SUITE_P(Variants, GtkThemeJourney, ::testing::Values("Adwaita", "Adwaita:dark"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Light" : "Dark"); });


// Keys and alerts under the theme, with the keyboard alone (xdotool keys;
// which control has the keyboard read from the accessibility tree): Tab to
// Create and Ctrl+Return on it opens one Create alert, which has the
// keyboard; Tab and Shift+Tab there reach each of its buttons and its check
// box; Escape closes it and no other alert is left. Then Ctrl+Q on the
// edited project: the quit alert likewise. The theme's key scheme has Return
// press a focused button, which once made Ctrl+Return on Create click it
// twice (two stacked alerts, the keyboard in neither).
//
// $1 the application, $2 the screenshots, $3 the accessibility reader,
// $4 Create's name, $5 the Create alert's controls, $6 the quit alert's
// controls (names joined by "|"), then the files to start with.
const char* kKeysJourney = R"SH(
app=$1; shots=$2; atspi=$3; create=$4; createAlert=$5; quitAlert=$6; shift 6; photoCount=$#
atspiLog="$shots/atspi.log"
. "$(dirname "$atspi")/atspi_checks.sh"
fail() { echo "FAILED: $1"; import -window root "$shots/failed.png"; cat "$HOME/app.log"; kill $pid; exit "$2"; }
alive() { kill -0 $pid 2>/dev/null || { wait $pid; echo "the application ended (exit status $?)"; cat "$HOME/app.log"; exit 30; }; }
key() { alive; xdotool key --clearmodifiers "$@"; }
# How many windows of the application show that BEFORE did not have.
newWindows() { within 30 windowsNow || fail "the application's windows could not be read" 29; comm -13 <(echo "$1") <(echo "$ws") | grep -c .; }
activeIs() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
# One of the names of $2 ("a|b|c") has the keyboard in window $1.
keyboardIn() { activeIs "$1" && case "|$2|" in *"|$(focusName)|"*) return 0 ;; esac; return 1; }
# cycle KEY NAMES WHAT CODE: presses KEY twice as often as NAMES has names,
# each press waited for until the keyboard moved; every name must have had
# the keyboard.
cycle() {
  local names=$2 n seen=""
  n=$(echo "$names" | tr '|' '\n' | grep -c .)
  for i in $(seq $((2 * n))); do
    move "$1" "$4" "$3, after ${seen#|}"; seen="$seen|$(focusName)"
  done
  echo "$3, $1: ${seen#|}"
  local IFS='|'
  for name in $names; do
    case "$seen|" in *"|$name|"*) ;; *) fail "$3: $1 never reached '$name' (it went ${seen#|})" "$4" ;; esac
  done
}

"$app" "$@" 2>>"$HOME/app.log" & pid=$!
within 90 mainWindow || fail "no main window" 10
# Every photo in the grid (the import over: Create refuses while it runs).
imported() { [ "$(at count Photos)" = "$photoCount" ]; }
within 120 imported || fail "the photos were not imported ($(at count Photos) of $photoCount)" 11
toMain
within 60 focusNot "" || fail "nothing has the keyboard on the accessibility bus" 12
tabTo "$create" 13

# One press, one command, one alert with the keyboard in it.
windowsBefore
key ctrl+Return
within 60 added "$before" || fail "Ctrl+Return on '$create' opened no alert" 14
alert=$w
within 30 keyboardIn "$alert" "$createAlert" ||
  fail "the keyboard is not in the alert (on '$(focusName)'; $(newWindows "$before") alerts)" 15
settle 07-create-alert || fail "the screen never settled" 16
cycle Tab "$createAlert" "the Create alert" 17
cycle shift+Tab "$createAlert" "the Create alert" 18
[ "$(newWindows "$before")" = 1 ] || fail "Ctrl+Return opened $(newWindows "$before") alerts" 19
key Escape
within 30 hidden "$alert" || fail "Escape left the Create alert open" 20
within 30 eval 'mainWindow && activeIs "$wid"' || fail "the keyboard did not come back to the main window" 21
[ "$(newWindows "$before")" = 0 ] || fail "an alert is left after Escape" 22

# The quit alert of the edited project.
windowsBefore
key ctrl+q
within 60 added "$before" || fail "Ctrl+Q asked nothing" 23
quit=$w
within 30 keyboardIn "$quit" "$quitAlert" || fail "the keyboard is not in the quit alert (on '$(focusName)')" 24
settle 08-quit-alert || fail "the screen never settled" 25
cycle Tab "$quitAlert" "the quit alert" 26
cycle shift+Tab "$quitAlert" "the quit alert" 27
key Escape
within 30 hidden "$quit" || fail "Escape left the quit alert open" 28
alive
kill $pid; wait $pid 2>/dev/null
exit 0
)SH";

struct KeysCase {
  const char* name;
  const char* theme;
  int photos;  // shown 0.1 s each: two make too short a movie, 64 enough for one without sound
  std::vector<const char*> createAlert;  // the keys of its controls' texts
};

void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class GtkThemeKeysJourney : public ::testing::TestWithParam<KeysCase> {};

TEST_P(GtkThemeKeysJourney, CtrlReturnOnCreateOpensOneAlertWhoseEveryControlTabReaches) {
  const KeysCase& c = GetParam();
  testenv::Journey journey;
  journey.windowManager = true;
  journey.tools << QStringLiteral("import") << QStringLiteral("cmp") << QStringLiteral("/usr/bin/python3");
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  if (!haveGtkTheme()) GTEST_SKIP() << "Qt's GTK 3 platform theme is needed (scripts/deps/gtk-theme.txt)";
  if (!havePyatspi()) GTEST_SKIP() << "python3-pyatspi is not installed (scripts/deps)";
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString();

  const QString dir = testenv::makeTempDir(QStringLiteral("material"));
  QStringList files;
  for (int i = 0; i < c.photos; ++i) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(29 * i % 360, 180, 220));
    const QString path = QStringLiteral("%1/photo%2.jpg").arg(dir).arg(i);
    ASSERT_TRUE(image.save(path, "JPEG"));
    files << path;
  }
  auto& defaults = platform::UserDefaults::standard();
  defaults.setValue(QStringLiteral("showSplash"), false);
  defaults.sync();

  journey.environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
  journey.environment.insert(QStringLiteral("GTK_THEME"), QString::fromLatin1(c.theme));
  journey.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  // The theme starts GTK in the process, whose own accessibility bridge would
  // stand on the bus as a second, empty "vimmerly" before Qt's.
  journey.environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
  const QString shots = testenv::makeTempDir(QStringLiteral("journey-shots"));
  const testenv::JourneyRun run = journey.run(
      QString::fromLatin1(kKeyboardHelpers) + QString::fromLatin1(kKeysJourney),
      QStringList{app, shots, QStringLiteral(VIMMERLY_SOURCE_DIR "/tests/app/keyboard_journey_atspi.py"),
                  readNames({"CreateButton"}), readNames(c.createAlert),
                  readNames({"SaveButton", "DiscardUnsavedChanges", "CancelQuitButton"})} +
          files);
  EXPECT_EQ(run.code, 0) << run.report();
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS",
                     QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Alerts, GtkThemeKeysJourney,
    ::testing::Values(KeysCase{"ShortMovieLight", "Adwaita", 2,
                               {"AlertFewPhotosOKButton", "AlertFewPhotosSettingsButton", "AlertFewPhotosCancelButton"}},
                      KeysCase{"NoSoundtrackDark", "Adwaita:dark", 64,
                               {"AlertNoSoundtrackIgnoreButton", "AlertNoSoundtrackCancelButton",
                                "AlertNoSoundtrackSelectSoundtrackButton", "AlertSuppressionCheckboxTitle"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
