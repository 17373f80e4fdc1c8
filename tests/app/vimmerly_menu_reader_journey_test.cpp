// What a screen reader's user gets of the menus and of the keyboard's moves
// between windows, from the built application under Xvfb and a window
// manager, with a listener for the focus and window events on the
// accessibility bus (scripts/atspi-events.py) and a busy process on every
// processor it may use beside it, as on a machine at work:
//   - each menu of the bar, opened from the grid with Alt+letter ten times,
//     is heard open (its items), stays open (Down moves in it, heard) until
//     Escape closes it, and the keyboard comes back to the grid, heard;
//   - Alt+E, Escape, Alt+P, Escape, Escape gives the keyboard back to the
//     grid, heard, where the arrows move again;
//   - moves of the keyboard are heard in a window while a sheet is on
//     another; the photo that takes the place of the current one when it is
//     deleted is heard; a window opened right after an alert gave the
//     keyboard back is heard.
// Every wait is for an event heard or a state read, never for a time. What
// was heard is kept in the test's folder (and in $VIMMERLY_JOURNEY_SHOTS when
// set).
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>

#include "platform/defaults/user_defaults.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }
// As a reader reads a title: without its access key's mark.
QString readName(const char* key) { return text(key).remove(QLatin1Char('&')); }

bool haveGtkTheme() {
  return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platformthemes/libqgtk3.so");
}

// Ahead of each journey below. $1 the application, $2 the folder for what is
// kept, $3 the listener, $4 the reader of the tree (keyboard_journey_atspi.py),
// then the photos. Starts a busy process a processor, the listener and the
// application, and waits until the photos are in the grid and the grid has
// the keyboard, heard.
//   lines             how many events were heard so far
//   heardSince N      the focus events heard after the first N events, one a
//                     line: "ROLE<tab>NAME<tab>WINDOW-ROLE<tab>WINDOW-NAME"
//   lastSince N       the last of them
//   inGridSince N     the last one heard after N is the grid or one of its
//                     photos
//   alertUp N         an alert's control was heard after N
//   heard N           heardSince N on one line, for a failure's report
// and the steps the journeys share:
//   heardOn KEY CODE WHAT CHECK...  `mark` set to the events so far, KEY
//                     pressed, then CHECK (one of the checks below, of what
//                     was heard after mark) must come true, else WHAT fails
//                     with CODE and what was heard
//   menuHeard         a menu was heard opening: its title and an item
//   itemHeard NAME    the menu item (or the bar's title) NAME was heard
//   gridHeard         the last thing heard is the grid or one of its photos
//   alertHeard        an alert's control was heard
//   tabToButton NAME MOST CODE WHAT  Tab, each Tab heard before the next,
//                     until the button NAME was heard last (at most MOST)
// The body ends the journey: what expectJourneyPasses adds after it stops
// all and ends with 0.
const char* kPrelude = R"SH(
app=$1; shots=$2; ev=$3; atspi=$4; shift 4; photoCount=${expectPhotos:-$#}
log="$shots/events.log"; pid=; lpid=; spinners=
# (A held application ends too: it is let go after the signal.)
stopAll() { kill $pid $lpid $spinners 2>/dev/null; kill -CONT $pid 2>/dev/null; }
fail() {
  echo "FAILED: $1"; import -window root "$shots/failed.png"
  echo "--- what a reader was told"; cat "$log"; echo "--- the listener"; cat "$shots/listener.err"
  echo "--- the application's output"; cat "$HOME/app.log"
  stopAll; exit "$2"
}
key() { xdotool key --clearmodifiers "$@"; }
at() { /usr/bin/python3 "$atspi" "$@" 2>>"$shots/atspi.err"; }
lines() { wc -l <"$log"; }
heardSince() { tail -n +$(($1 + 1)) "$log" | awk -F'\t' '$2 == "focus" { print $3 "\t" $4 "\t" $5 "\t" $6 }'; }
lastSince() { heardSince "$1" | tail -1; }
inGridSince() { lastSince "$1" | grep -qP '^(list item\t[^\t]+|list\tPhotos)\t'; }
alertUp() { heardSince "$1" | grep -qP '\talert\t[^\t]*$'; }
# What was heard after N, on one line, "|" between (for a failure's report).
heard() { heardSince "$1" | paste -sd'|'; }
heardOn() {
  local k=$1 code=$2 what=$3
  shift 3
  mark=$(lines)
  key $k
  within 60 "$@" || fail "$what (heard: $(heard $mark))" "$code"
}
menuHeard() { [ "$(heardSince $mark | grep -c "^menu item")" -ge 2 ]; }
itemHeard() { heardSince $mark | grep -qP "^menu item\t\Q$1\E\t"; }
gridHeard() { inGridSince $mark; }
alertHeard() { alertUp $mark; }
tabToButton() {
  local name=$1 most=$2 code=$3 what=$4 i
  for i in $(seq "$most"); do
    lastSince 0 | grep -qP "^push button\t\Q$name\E\t" && break
    mark=$(lines); key Tab
    within 60 eval '[ -n "$(heardSince $mark)" ]' || fail "$what: Tab was not heard" "$code"
  done
  lastSince 0 | grep -qP "^push button\t\Q$name\E\t" || fail "$what: Tab never reached $name" "$code"
}

for i in $(seq "$(nproc)"); do sh -c 'while :; do :; done' & spinners="$spinners $!"; done
/usr/bin/python3 "$ev" ${listenArgs-} --out "$log" 2>"$shots/listener.err" & lpid=$!
within 60 test -e "$log" || fail "the listener did not start" 10
"$app" "$@" 2>"$HOME/app.log" & pid=$!
wid=$(timeout 90 xdotool search --sync --onlyvisible --pid $pid --name '^Untitled' | head -1)
[ -n "$wid" ] || fail "no main window" 11
within 120 eval '[ "$(at count Photos)" = "$photoCount" ]' || fail "the photos were not imported" 12
xdotool windowactivate --sync "$wid"
# Tab to the grid (each Tab read done before the next), then Right: a photo
# is heard.
focusName() { at focus | cut -f2; }
for i in $(seq 12); do
  [ "$(focusName)" = Photos ] && break
  was=$(focusName); key Tab
  within 60 eval '[ "$(focusName)" != "$was" ]' || fail "Tab did not move the keyboard from '$was'" 13
done
[ "$(focusName)" = Photos ] || fail "Tab never reached the grid" 13
key Home
heardOn Right 13 "Right in the grid was not heard" gridHeard
# The main window as a reader names it.
mainName=$(lastSince $mark | cut -f4)
)SH";

// Each menu ($menus: "letter:title" words) ten times: Alt+letter from the
// grid, its items heard; Down heard in it; Escape: its title on the bar
// heard; Escape again: the grid heard.
// Nothing but the menu's items is heard while it is open.
const char* kMenusJourney = R"SH(
# Every photo selected: Delete, in Edit, is one more item to move to.
key ctrl+a
within 60 eval '[ "$(at selected Photos)" = "$photoCount" ]' || fail "Ctrl+A did not select the photos" 14
for entry in $menus; do
  letter=${entry%%:*}; title=${entry#*:}
  for n in 1 2 3 4 5 6 7 8 9 10; do
    what="$title, time $n"
    # The bar's title, then the menu's first item.
    heardOn alt+$letter 20 "$what: Alt+$letter was not heard opening the menu" menuHeard
    [ "$(heardSince $mark | head -1 | cut -f2)" = "$title" ] ||
      fail "$what: the first thing heard was '$(heardSince $mark | head -1)'" 21
    open=$(lines)
    key Down
    stray() { heardSince $mark | grep -v '^menu item' | head -1; }
    within 60 eval '[ -n "$(heardSince $open)" ] || [ -n "$(stray)" ]' || fail "$what: Down was not heard" 22
    [ -z "$(stray)" ] || fail "$what: the menu closed by itself; the keyboard went to '$(stray)'" 23
    [ "$(heardSince $open | cut -f1)" = "menu item" ] || fail "$what: Down was heard as '$(heardSince $open)'" 24
    # Escape: the menu closes onto its title on the bar, heard; Escape
    # again, once that was heard (as a user hears it), leaves the bar.
    heardOn Escape 25 "$what: Escape was not heard back on the bar's $title" itemHeard "$title"
    heardOn Escape 26 "$what: Escape on the bar did not give the grid the keyboard" gridHeard
  done
  echo "$title: opened ten times from the grid, each time heard open and still open for Down"
done
)SH";

// Alt+E, Escape, Alt+P, Escape, Escape: the keyboard is back in the grid,
// heard, and Right moves there, heard. $editTitle and $photosTitle are the
// menus' titles as heard.
const char* kBarJourney = R"SH(
# opens LETTER TITLE: Alt+LETTER is heard opening the menu TITLE; then
# Escape is heard closing it onto the bar's title, the menu having stayed
# open until then.
opens() {
  local mark opened stray title=$2
  heardOn alt+$1 20 "Alt+$1 was not heard opening $title" menuHeard
  opened=$mark
  heardOn Escape 21 "Escape in $title was not heard back on the bar's $title" itemHeard "$title"
  stray=$(heardSince $opened | grep -v '^menu item' | head -1)
  [ -z "$stray" ] || fail "$title closed by itself; the keyboard went to '$stray'" 22
}
opens e "$editTitle"
opens p "$photosTitle"
heardOn Escape 23 "the last Escape left the keyboard out of the grid" gridHeard
shut=$mark
import -window root "$shots/back-in-grid.png"
heardOn Right 24 "Right in the grid was not heard" gridHeard
echo "heard after the last Escape: $(heardSince $shut | head -1)"
)SH";

// The focus filter on the bus: a sheet on the main window (Create with too
// few photos) and About, not blocked by it, in front: Tab there is heard.
// $about is About's title.
const char* kSheetJourney = R"SH(
heardOn alt+h 30 "the Help menu was not heard" menuHeard
key a
aw=$(window "^$about\$")
[ -n "$aw" ] || fail "no About window" 31
# Back to the main window (as the window manager's keys would), then
# Create: its alert, a sheet on the main window.
mark=$(lines)
xdotool windowactivate --sync "$wid"
within 60 inGridSince $mark || fail "the grid was not heard back" 32
heardOn ctrl+Return 33 "no alert was heard" alertHeard
# About, in front: its controls are heard as Tab moves.
mark=$(lines)
xdotool windowactivate --sync "$aw"
key Tab
within 60 eval 'heardSince $mark | grep -qP "\t\Q$about\E\$"' ||
  fail "moves in About were not heard while a sheet is on the main window (heard: $(heard $mark))" 34
# Escape closes About; the window manager gives the keyboard back to the
# alert, heard.
mark=$(lines)
key Escape
within 60 eval '! xdotool search --onlyvisible --name "^$about\$" >/dev/null' || fail "Escape did not close About" 35
within 60 alertUp $mark || fail "the alert did not have the keyboard again (heard: $(heard $mark))" 36
)SH";

// Create's alert (too few photos), its Settings… button: the alert goes,
// the keyboard back in the main window, and at once the settings popover, a
// window of its own, opens with the keyboard: heard, and keeps it (the
// keyboard's return to the main window does not take it back). $button is
// the button's name, $popover the popover's.
const char* kHandBackJourney = R"SH(
heardOn ctrl+Return 30 "no alert was heard" alertHeard
tabToButton "$button" 8 31 "in the alert"
mark=$(lines)
key space
within 60 eval 'heardSince $mark | grep -qP "\t\Q$popover\E\$"' ||
  fail "the popover $button opened right after the alert was not heard (heard: $(heard $mark))" 32
# It keeps the keyboard: Tab moves in it, heard there.
mark=$(lines)
key Tab
within 60 eval '[ -n "$(heardSince $mark)" ]' || fail "Tab in the popover was not heard" 33
lastSince $mark | grep -qP "\t\Q$popover\E\$" ||
  fail "the popover lost the keyboard: Tab was heard as '$(lastSince $mark)'" 34
)SH";

// Delete on the current photo: the photo the grid's keyboard ends on is
// heard, once (the next key's photo comes right after it): the first photo
// deleted, the second, in its place; then the photo after it deleted, the
// one before. $photos names them, "|" between.
const char* kRemovedJourney = R"SH(
IFS='|' read -r p1 p2 p3 p4 <<<"$photos"
names() { heardSince "$1" | cut -f2 | paste -sd'|'; }
# deleted WANT NEXT CODE: Delete, then Right; heard: WANT, then NEXT alone.
deleted() {
  local mark count want=$1 next=$2
  count=$(at count Photos)
  mark=$(lines)
  key Delete
  within 60 eval '[ "$(at count Photos)" = $((count - 1)) ]' || fail "Delete did not remove the photo" "$3"
  within 60 eval '[ -n "$(heardSince $mark)" ]' || fail "nothing was heard after Delete" "$3"
  key Right
  within 60 eval 'heardSince $mark | grep -qP "^list item\t\Q$next\E\t"' ||
    fail "Right after Delete was not heard (heard: $(names $mark))" "$3"
  [ "$(names $mark)" = "$want|$next" ] || fail "heard '$(names $mark)' for Delete then Right, not '$want|$next'" "$3"
}
# Home, then Right once Home was heard: two keys sent at once may end on
# the photo heard last, which the filter does not repeat.
mark=$(lines)
key Home
within 60 eval 'lastSince $mark | grep -qP "^list item\t\Q$p1\E\t"' || fail "Home did not reach $p1" 30
mark=$(lines)
key Right
within 60 eval 'lastSince $mark | grep -qP "^list item\t\Q$p2\E\t"' || fail "Right did not reach $p2" 30
mark=$(lines)
key Left
within 60 eval 'lastSince $mark | grep -qP "^list item\t\Q$p1\E\t"' || fail "Left did not reach $p1" 31
deleted "$p2" "$p3" 32
deleted "$p2" "$p4" 33
)SH";


// Help and Edit each open a window from a menu's item ($windows: words
// "menu-letter:item-letter"): from the item the
// keyboard's one move is to the new window, heard there and nowhere in the
// main window first; Escape closes the window and the grid, which had the
// keyboard, is heard again.
const char* kWindowFromMenuJourney = R"SH(
for entry in $windows; do
  menu=${entry%%:*}; item=${entry#*:}
  what="Alt+$menu then $item"
  heardOn alt+$menu 40 "$what: the menu was not heard" menuHeard
  mark=$(lines)
  key $item
  # The first control heard out of the menus and the main window.
  elsewhere() { heardSince $mark | awk -F'\t' -v m="$mainName" '$1 != "menu item" && $4 != m' | head -1; }
  within 60 eval '[ -n "$(elsewhere)" ]' || fail "$what: no window was heard (heard: $(heard $mark))" 41
  window=$(elsewhere | cut -f4)
  passed=$(heardSince $mark | awk -F'\t' -v m="$mainName" '$4 == m && $1 != "menu item"' | head -1)
  [ -z "$passed" ] || fail "$what: before '$window' a reader heard '$passed' in the main window" 42
  heardOn Escape 43 "$what: closing '$window' did not tell the grid" gridHeard
  echo "$what: '$window' heard first, the grid heard after it closed"
done
)SH";

// F10 opens the bar's first menu with its first item heard; Escape,
// Escape: the bar's title, then the grid. Shift+F10 opens the grid's context
// menu with its first item heard; Escape: the grid. $fileTitle is the first
// menu's title, $firstFileItem its first item, $firstGridItem the context
// menu's.
const char* kFunctionKeysJourney = R"SH(
heardOn F10 50 "F10: $fileTitle's first item was not heard" itemHeard "$firstFileItem"
heardOn Escape 51 "Escape after F10: the bar's $fileTitle was not heard" itemHeard "$fileTitle"
heardOn Escape 52 "Escape on the bar: the grid was not heard" gridHeard
mark=$(lines)
key shift+F10
within 60 eval 'heardSince $mark | grep -q "^menu item"' ||
  fail "Shift+F10: no menu item was heard (heard: $(heard $mark))" 53
first=$(heardSince $mark | grep "^menu item" | head -1)
[ "$(printf '%s' "$first" | cut -f2)" = "$firstGridItem" ] ||
  fail "Shift+F10: heard '$first', not the menu's first item $firstGridItem" 55
heardOn Escape 56 "Escape in the context menu: the grid was not heard" gridHeard
echo "F10 and Shift+F10: each menu heard on its first item, named"
)SH";

// Right from File: the Edit menu's title, then its first item, which is
// what stays (the next key's events begin with Photos); Photos > Edit With
// ("e") is heard open; Left tells Edit With in Photos again. Then, the
// settings popover open, Alt+letter of each menu ($menuKeys "letter:title")
// opens that menu, heard, the popover closed. $editTitle, $photosTitle,
// $editWith are as heard; $settings is the settings button.
const char* kMenuMovesJourney = R"SH(
# The events between two marks.
heardBetween() { heardSince "$1" | head -n "$(( $(heardSince "$1" | wc -l) - $(heardSince "$2" | wc -l) ))"; }
heardOn alt+f 60 "Alt+F was not heard" menuHeard
heardOn Right 61 "Right was not heard in $editTitle" itemHeard "$firstEditItem"
right1=$mark
heardOn Right 62 "Right was not heard in $photosTitle" itemHeard "$firstPhotosItem"
# What the first Right told, up to the first event of the second's menu.
toldFirst=$(heardSince $right1 | awk -F'\t' -v p="$photosTitle" -v i="$firstPhotosItem" '$2 == p || $2 == i { exit } { print }')
[ "$(printf '%s\n' "$toldFirst" | tail -1 | cut -f1,2)" = "$(printf 'menu item\t%s' "$firstEditItem")" ] ||
  fail "Right: a reader stayed on '$(printf '%s\n' "$toldFirst" | tail -1)' (heard: $(shown "$toldFirst"))" 63
mark=$(lines)
key e
# Something of the submenu: an item of it, or the menu itself while its
# items are still being found.
inSubmenu() { heardSince $mark | awk -F'\t' -v e="$editWith" '($1 == "menu" && $2 == e) || ($1 == "menu item" && $2 != e)' | grep -q .; }
within 60 inSubmenu || fail "$editWith opened with nothing heard (heard: $(heard $mark))" 64
heardOn Left 65 "Left out of $editWith told nothing of $photosTitle" itemHeard "$editWith"
heardOn Escape 66 "Escape was not heard on the bar" itemHeard "$photosTitle"
heardOn Escape 67 "Escape on the bar did not give the grid the keyboard" gridHeard
# The settings popover, from its button (Tab to it, each Tab heard).
for entry in $menuKeys; do
  letter=${entry%%:*}; title=${entry#*:}
  tabToButton "$settings" 16 68 "to $settings"
  mark=$(lines)
  key space
  within 60 eval 'heardSince $mark | grep -qP "\t\Q$settings\E\$"' || fail "the settings popover was not heard" 69
  mark=$(lines)
  key alt+$letter
  within 60 eval '[ "$(heardSince $mark | grep -c "^menu item")" -ge 1 ]' ||
    fail "Alt+$letter in the popover did not open $title (heard: $(heard $mark))" 70
  within 60 eval '! xdotool search --onlyvisible --name "^$settings\$" >/dev/null' || fail "the popover stayed open" 71
  mark=$(lines)
  key Escape
  within 60 eval '[ -n "$(heardSince $mark)" ]' || fail "Escape in $title was not heard" 72
  mark=$(lines)
  key Escape
  within 60 eval 'lastSince $mark | grep -qP "\t\Q$mainName\E\$"' || fail "Escape on the bar left the main window" 73
done
echo "menus: Right stays on items, Edit With and Left heard, Alt+letter from the popover"
)SH";

// Space opens the preview of the current photo (photo2), heard; Right
// tells photo3; Escape closes it and the grid tells photo3.
const char* kPreviewJourney = R"SH(
mark=$(lines)
key space
within 60 eval 'lastSince $mark | grep -qP "\tphoto2\.jpg\t[^\t]*\t[^\t]+\$"' ||
  fail "the preview was not heard on photo2.jpg (heard: $(heard $mark))" 80
heardSince $mark | grep -qP "\t\Q$mainName\E\$" && fail "the main window was heard opening the preview" 81
mark=$(lines)
key Right
within 60 eval 'heardSince $mark | grep -qP "\tphoto3\.jpg\t"' ||
  fail "Right in the preview told nothing of photo3.jpg (heard: $(heard $mark))" 82
mark=$(lines)
key Escape
within 60 eval 'heardSince $mark | grep -qP "^list item\tphoto3\.jpg\t"' ||
  fail "closing the preview did not tell the grid's photo3.jpg (heard: $(heard $mark))" 83
mark=$(lines)
key Left
within 60 eval 'heardSince $mark | grep -qP "^list item\tphoto2\.jpg\t"' || fail "Left in the grid was not heard" 84
echo "the preview: opened, moved and closed, each heard"
)SH";

// Ctrl+Return, then Return for no soundtrack, makes the movie (of 64 photos: six seconds at the photos'
// tenth of a second each, the shortest movie made without a question): its
// start is heard (the keyboard on Stop, right after the question's answer),
// each stage is told (Stop's description) once, in order, however fast the
// machine made it, and the result window is heard
// right after Stop, nothing of the main window between. The bar's value, read
// as a reader reads it each time it hears it change, is per cent (0 to 100)
// and does not go back within a stage.
// $stop is Stop's name, $bar the bar's, $runStages the stages of the run
// ("|" between), $firstStage the one told as it starts.
const char* kCreateJourney = R"SH(
# shown LINES: the lines on one line, "|" between.
shown() { printf '%s' "$1" | paste -sd'|'; }
# The project has no soundtrack: the question whether to make it without
# sound comes first, its default answer heard; Return takes it.
heardOn ctrl+Return 89 "no question was heard" alertHeard
mark=$(lines)
key Return
within 120 eval 'heardSince $mark | grep -qP "^push button\t\Q$stop\E\t"' ||
  fail "the start was not heard (heard: $(heard $mark))" 90
# From the question's answer straight to Stop: nothing of the main window
# (the grid it came from) between.
before=$(heardSince $mark | awk -F'\t' -v s="$stop" '$2 == s { exit } { print }')
[ -z "$before" ] || fail "between the answer and Stop a reader heard [$(shown "$before")]" 98
resultHeard() { heardSince $mark | awk -F'\t' -v m="$mainName" '$4 != m && $1 != "menu item"' | grep -q .; }
within 400 resultHeard || fail "the result window was not heard (heard: $(heard $mark))" 91
# From Stop straight to the result window: nothing of the main window between.
between=$(heardSince $mark | awk -F'\t' -v m="$mainName" -v s="$stop" '
  $2 == s { on = 1; next } on && $4 != m { exit } on { print }')
[ -z "$between" ] || fail "between Stop and the result window a reader heard [$(shown "$between")]" 95
# Each stage of the run told once, in order, however short it was (the
# first, told as the run starts, may come before Stop is on the bus; Stop
# going with the accessory reads as no description).
stages=$(tail -n +$((mark + 1)) "$log" | awk -F'\t' -v n="$stop" '$2 == "description" && $4 == n && $7 != "" { print $7 }' |
  uniq | awk -v first="$firstStage" 'NR == 1 && $0 == first { next } { print }')
[ "$stages" = "$(printf '%s' "$runStages" | tr '|' '\n')" ] ||
  fail "the stages told were [$(shown "$stages")], not [$runStages]" 92
echo "stages told: $(shown "$stages")"
# What a reader reads of the bar as it hears it change: per cent, within
# 0 to 100, never going back within a stage (the stage Stop tells as the
# value is read; a read across a change of stage says nothing of either).
values=$(tail -n +$((mark + 1)) "$log" | awk -F'\t' -v b="$bar" '$2 == "value" && $3 == "progress bar" && $4 == b')
# The bar tells its changes; on a busy machine the listener may get to them
# only once the bar has gone with the run (read as "(gone)", not a value).
tail -n +$((mark + 1)) "$log" | grep -qP '\tvalue\t' || fail "the bar told no change of its value" 96
wrong=$(printf '%s' "$values" | awk -F'\t' '
  $6 != 0 || $7 != 100 || $5 < 0 || $5 > 100 { print "out of range: " $5 " of " $6 " to " $7; next }
  $8 == "(moved)" { next }
  $8 == stage && $5 < last { print "went back from " last " to " $5 " in " $8 }
  { stage = $8; last = $5 }')
[ -z "$wrong" ] || fail "the bar read wrong: $(shown "$wrong")" 97
echo "values read: $(printf '%s\n' "$values" | cut -f5,8 | uniq | paste -sd' ')"
)SH";

// A button whose title ends in "…" in an alert opens a window: from the
// button the keyboard's one move is to that window, heard there and nowhere
// in the main window first; Escape closes it and the main window is heard
// again. Edit Soundtrack… in the short-soundtrack question (Ctrl+Return; the
// song is shorter than the photos), the soundtrack popover; Save… in the
// save question (Ctrl+N, the project unsaved), the save panel. $buttons are
// the two buttons' names, "|" between.
const char* kAlertButtonWindowJourney = R"SH(
IFS='|' read -r editSoundtrack saveButton <<<"$buttons"
# through KEYS BUTTON CODE: KEYS bring an alert, heard; Tab to BUTTON (each
# Tab heard before the next), Space: the first control heard out of the
# alert is in a window of its own, with nothing of the main window before it.
through() {
  local keys=$1 button=$2 code=$3 mark alert window passed
  heardOn "$keys" $code "$keys: no question was heard" alertHeard
  alert=$(heardSince $mark | grep -P '\talert\t[^\t]*$' | tail -1 | cut -f4)
  tabToButton "$button" 8 $code "$keys, in the question"
  mark=$(lines)
  key space
  elsewhere() { heardSince $mark | awk -F'\t' -v m="$mainName" -v a="$alert" '$1 != "menu item" && $4 != m && $4 != a' | head -1; }
  within 60 eval '[ -n "$(elsewhere)" ]' ||
    fail "$button: no window was heard (heard: $(heard $mark))" $((code + 1))
  window=$(elsewhere | cut -f4)
  passed=$(heardSince $mark | awk -F'\t' -v m="$mainName" -v w="$window" '$4 == w { exit } $4 == m { print }' | head -1)
  [ -z "$passed" ] || fail "$button: before '$window' a reader heard '$passed' in the main window" $((code + 2))
  mark=$(lines)
  key Escape
  within 60 eval 'lastSince $mark | grep -qP "\t\Q$mainName\E\$"' ||
    fail "closing '$window' told nothing of the main window (heard: $(heard $mark))" $((code + 3))
  echo "$button: '$window' heard first, then '$(lastSince $mark | cut -f1,2)' when it closed"
}
through ctrl+Return "$editSoundtrack" 100
through ctrl+n "$saveButton" 110
)SH";

// The stop question open, the run ends while the application is held up
// (stopped), and the user's Escape, meant for the question, is pressed
// then: the result window that comes up is not closed by it. The movie's
// program is held from before the run starts (it is started while the
// no-soundtrack question is read) until the question to stop is heard.
// The question's window is followed by the result window, nothing between.
// $stop is Stop's name.
const char* kStaleEscapeJourney = R"SH(
serviceOf() { pgrep -P $pid -f vimmerly-video-creator | head -1; }
heardOn ctrl+Return 120 "no question was heard" alertHeard
within 60 eval 'service=$(serviceOf); [ -n "$service" ]' || fail "no movie program was started" 121
kill -STOP $service
mark=$(lines)
key Return
within 120 eval 'heardSince $mark | grep -qP "^push button\t\Q$stop\E\t"' ||
  fail "the start was not heard (heard: $(heard $mark))" 122
mark=$(lines)
key Escape
within 60 eval '[ -n "$(heardSince $mark | grep -vP "^push button\t\Q$stop\E\t")" ]' ||
  fail "Escape on Stop asked nothing (heard: $(heard $mark))" 123
question=$(lastSince $mark)
touch "$shots/.asked"
# The application held up; the run goes on to its end meanwhile.
kill -STOP $pid
kill -CONT $service
# The movie written, and the program idle (its answer given): every thread
# of it asleep.
movieDone() { find "$HOME" -name '*.mov' -newer "$shots/.asked" 2>/dev/null | grep -q .; }
idle() { ! ps -L -o stat= -p $service | grep -qv '^S'; }
within 300 movieDone || fail "the movie was not written" 124
within 60 idle || fail "the movie program did not come to rest" 124
# The Escape meant for the question, pressed while the application is held.
key Escape
mark=$(lines)
kill -CONT $pid
# The result window: a window neither the main one nor the question's.
askedIn=$(printf '%s' "$question" | cut -f4)
resultHeard() { lastSince 0 | awk -F'\t' -v m="$mainName" -v q="$askedIn" '$1 != "menu item" && $4 != m && $4 != q' | grep -q .; }
within 300 resultHeard || fail "no result window was heard (heard: $(heard $mark))" 125
result=$(lastSince 0 | cut -f4)
# From the question straight to the result window: nothing of the main
# window (the run's end gives the keyboard back there on its way).
between=$(heardSince $mark | awk -F'\t' -v r="$result" '$4 == r { exit } { print }')
[ -z "$between" ] || fail "between the question and '$result' a reader heard [$(printf '%s' "$between" | paste -sd'|')]" 129
# A key now, heard in the result window: the one before it has been handled.
mark=$(lines)
key Tab
within 60 eval '[ -n "$(heardSince $mark)" ]' || fail "Tab after the result window came was not heard" 126
lastSince $mark | grep -qP "\t\Q$result\E\$" ||
  fail "the Escape meant for the question closed '$result': Tab was heard as '$(lastSince $mark)'" 127
xdotool search --onlyvisible --name "^$result\$" >/dev/null || fail "the result window '$result' is gone" 128
import -window root "$shots/result-kept.png"
echo "the question was '$(printf %s "$question" | cut -f1,2,4)'; the result window '$result' kept the keyboard"
)SH";

// After each journey's body: the application, the listener and the busy
// processes stopped, and the journey passed.
const char* kEnd = R"SH(
stopAll
exit 0
)SH";

// Why a journey cannot run here, or "".
std::string cannotRun(bool gtk) {
  testenv::Journey journey;
  journey.windowManager = true;
  journey.tools = {QStringLiteral("import"), QStringLiteral("/usr/bin/python3")};
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) return missing.toStdString();
  if (testenv::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
    return "python3-pyatspi is not installed (scripts/deps)";
  if (gtk && !haveGtkTheme()) return "Qt's GTK 3 platform theme is needed (scripts/deps/gtk-theme.txt)";
  if (!QFileInfo(testenv::binaryPath(QStringLiteral("app/vimmerly"))).isExecutable())
    return "build the application first";
  return {};
}

// Runs prelude + body with the photos (named photo1.jpg...), the theme
// given ("" Qt's own), and `variables` set ahead of the body, and expects
// the journey to pass; the test is skipped where a journey cannot run.
void expectJourneyPasses(const char* body, const QString& name, const char* theme, const QString& variables,
                         int photoCount = 4, const std::function<QStringList(const QString& folder)>& more = {}) {
  if (const std::string why = cannotRun(*theme); !why.empty()) GTEST_SKIP() << why;
  testenv::Journey journey;
  journey.windowManager = true;
  journey.tools = {QStringLiteral("import"), QStringLiteral("/usr/bin/python3")};
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  const QString folder = testenv::makeTempDir(QStringLiteral("menus"));
  const QString shots = folder + QStringLiteral("/shots");
  QDir().mkpath(shots);
  QStringList photos;
  for (int i = 1; i <= photoCount; ++i) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(70 * i % 360, 180, 220));
    photos << QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i);
    image.save(photos.last(), "JPEG");
  }
  // Other files handed in beside the photos (a song).
  QString expect;
  if (more) {
    const QStringList others = more(folder);
    photos += others;
    expect = QStringLiteral("expectPhotos=%1\n").arg(photoCount);
  }
  auto& defaults = platform::UserDefaults::standard();
  defaults.setValue(QStringLiteral("showSplash"), false);
  defaults.sync();
  journey.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  if (*theme) {
    journey.environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    journey.environment.insert(QStringLiteral("GTK_THEME"), QString::fromLatin1(theme));
    // GTK's own bridge would stand on the bus as a second, empty "vimmerly".
    journey.environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
  }
  const testenv::JourneyRun result = journey.run(
      expect + variables + QString::fromLatin1(kPrelude) + QString::fromLatin1(body) + QString::fromLatin1(kEnd),
      QStringList{app, shots, QStringLiteral(VIMMERLY_SOURCE_DIR "/scripts/atspi-events.py"),
                  QStringLiteral(VIMMERLY_SOURCE_DIR "/tests/app/keyboard_journey_atspi.py")} +
          photos);
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log"), QStringLiteral("*.err")},
                     "VIMMERLY_JOURNEY_SHOTS", name);
  EXPECT_EQ(result.code, 0) << result.report();
}

// A shell word: single-quoted.
QString quoted(const QString& s) { return QLatin1Char('\'') + QString(s).replace("'", "'\\''") + QLatin1Char('\''); }

class MenuReaderJourney : public ::testing::TestWithParam<const char*> {};

TEST_P(MenuReaderJourney, EachMenuOpensTenTimesFromTheGridHeardAndStaysOpenUntilClosed) {
  QStringList menus;
  for (const char* key : {"MenuFile", "MenuEdit", "MenuPhotos", "MenuView", "MenuHelp"}) {
    const QString title = text(key);
    const qsizetype at = title.indexOf(QLatin1Char('&'));
    ASSERT_GE(at, 0) << key << " has no access key";
    menus << title.mid(at + 1, 1).toLower() + QLatin1Char(':') + readName(key);
  }
  expectJourneyPasses(kMenusJourney, QStringLiteral("menus-%1").arg(*GetParam() ? "gtk" : "qt"), GetParam(),
                      QStringLiteral("menus=%1\n").arg(quoted(menus.join(QLatin1Char(' ')))));
}

TEST_P(MenuReaderJourney, EscapeFromTheMenuBarGivesTheGridTheKeyboardHeard) {
  expectJourneyPasses(kBarJourney, QStringLiteral("menu-bar-%1").arg(*GetParam() ? "gtk" : "qt"), GetParam(),
                      QStringLiteral("editTitle=%1; photosTitle=%2\n")
                          .arg(quoted(readName("MenuEdit")), quoted(readName("MenuPhotos"))));
}

INSTANTIATE_TEST_SUITE_P(Themes, MenuReaderJourney, ::testing::Values("", "Adwaita"),
                         [](const auto& info) { return std::string(info.index == 0 ? "QtTheme" : "GtkTheme"); });

// The focus filter runs only while a reader listens: these are its cases.
TEST(FocusFilterReaderJourney, MovesInAnotherWindowAreHeardWhileASheetIsOnTheMainWindow) {
  expectJourneyPasses(kSheetJourney, QStringLiteral("filter-sheet"), "",
                      QStringLiteral("about=%1\n").arg(quoted(text("AboutWindowTitle"))));
}

TEST(FocusFilterReaderJourney, AWindowOpenedRightAfterAnAlertGaveTheKeyboardBackIsHeard) {
  expectJourneyPasses(kHandBackJourney, QStringLiteral("filter-hand-back"), "",
                      QStringLiteral("button=%1; popover=%2\n")
                          .arg(quoted(readName("AlertFewPhotosSettingsButton")), quoted(readName("SettingsButton"))));
}

TEST(FocusFilterReaderJourney, ThePhotoTheGridEndsOnAfterDeleteIsHeardOnce) {
  expectJourneyPasses(kRemovedJourney, QStringLiteral("filter-removed"), "",
                      QStringLiteral("photos='photo1.jpg|photo2.jpg|photo3.jpg|photo4.jpg'\n"));
}

// Windows opened from a menu's item: About, Preferences, the Quick Tour.
TEST(WindowReaderJourney, AWindowOpenedFromAMenuIsHeardFirstAndClosingItTellsTheGrid) {
  auto accessKey = [](const char* key) {
    const QString t = text(key);
    return t.mid(t.indexOf(QLatin1Char('&')) + 1, 1).toLower();
  };
  const QString windows = QStringLiteral("%1:%2 %3:%4 %5:%6")
                              .arg(accessKey("MenuHelp"), accessKey("MenuItemAbout"), accessKey("MenuEdit"),
                                   accessKey("MenuItemPreferences"), accessKey("MenuHelp"),
                                   accessKey("MenuItemQuickTour"));
  expectJourneyPasses(kWindowFromMenuJourney, QStringLiteral("window-from-menu"), "",
                      QStringLiteral("windows=%1\n").arg(quoted(windows)));
}

TEST(MenuKeysReaderJourney, F10AndShiftF10OpenMenusWithTheirFirstItemHeard) {
  expectJourneyPasses(kFunctionKeysJourney, QStringLiteral("function-keys"), "",
                      QStringLiteral("fileTitle=%1; firstFileItem=%2; firstGridItem=%3\n")
                          .arg(quoted(readName("MenuFile")), quoted(readName("MenuItemNew")),
                               quoted(readName("SortPhotosByDateMenuItem"))));
}

TEST(MenuKeysReaderJourney, MovesBetweenMenusAndSubmenusAreHeardAndAccessKeysWorkFromAPopover) {
  QStringList menuKeys;
  for (const char* key : {"MenuFile", "MenuPhotos", "MenuHelp"}) {
    const QString title = text(key);
    menuKeys << title.mid(title.indexOf(QLatin1Char('&')) + 1, 1).toLower() + QLatin1Char(':') + readName(key);
  }
  expectJourneyPasses(
      kMenuMovesJourney, QStringLiteral("menu-moves"), "",
      QStringLiteral("editTitle=%1; photosTitle=%2; editWith=%3; settings=%4; menuKeys=%5; firstEditItem=%6; "
                     "firstPhotosItem=%7\n")
          .arg(quoted(readName("MenuEdit")), quoted(readName("MenuPhotos")), quoted(readName("MenuItemEditPhotos")),
               quoted(readName("SettingsButton")), quoted(menuKeys.join(QLatin1Char(' '))),
               quoted(readName("MenuItemDelete")), quoted(readName("MenuItemSortByDate"))));
}

TEST(WindowReaderJourney, ThePreviewTellsEachPhotoAndClosingItTellsTheGrid) {
  // A reader follows names that change (the listener registers for them).
  expectJourneyPasses(kPreviewJourney, QStringLiteral("preview"), "", QStringLiteral("listenArgs=--changes\n"));
}

TEST(CreateReaderJourney, MakingAMovieTellsItsStartAndEachStage) {
  expectJourneyPasses(
      kCreateJourney, QStringLiteral("create"), "",
      QStringLiteral("listenArgs='--changes --values'; stop=%1; bar=%2; runStages=%3; firstStage=%4\n")
          .arg(quoted(readName("VideoCreationCancelToolTip")), quoted(readName("CreationProgressBarName")),
               quoted(QStringList{readName("VideoCreationTitleCalculatingVideoSize"),
                                  readName("VideoCreationTitleRenderingVideo"),
                                  readName("VideoCreationTitleWritingVideo")}
                          .join(QLatin1Char('|'))),
               quoted(readName("VideoCreationTitleInitializing"))),
      64);
}

// Edit Soundtrack… and Save… in their questions open their windows heard
// first, with nothing of the main window between.
TEST(WindowReaderJourney, AWindowOpenedFromAQuestionsButtonIsHeardFirstAndClosingItTellsTheMainWindow) {
  // A song of a second under 64 photos of a tenth of a second: the
  // soundtrack is short.
  expectJourneyPasses(
      kAlertButtonWindowJourney, QStringLiteral("question-buttons"), "",
      QStringLiteral("buttons=%1\n")
          .arg(quoted(readName("AlertShortSoundtrackSelectSoundtrackButton") + QLatin1Char('|') +
                      readName("SaveButton"))),
      64, [](const QString& folder) {
        const QString song = folder + QStringLiteral("/song.wav");
        if (testenv::run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                                    QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                    QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-y"),
                                                    song}) != 0)
          return QStringList();
        return QStringList{song};
      });
}

// A key pressed before the result window came (the application held up)
// was meant for the stop question: the result window stays.
TEST(CreateReaderJourney, AnEscapeMeantForTheStopQuestionDoesNotCloseTheResultWindow) {
  expectJourneyPasses(kStaleEscapeJourney, QStringLiteral("stale-escape"), "",
                      QStringLiteral("stop=%1\n").arg(quoted(readName("VideoCreationCancelToolTip"))), 64);
}

}  // namespace
