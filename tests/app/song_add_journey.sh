# The song-add journey of vimmerly_song_add_journey_test.cpp: run by
# testenv::Journey (its helpers: within, wins, added, settle) under Xvfb,
# openbox and a session bus of its own, with xdotool keys alone and a
# listener for focus and window events on the accessibility bus, as a screen
# reader listens (scripts/atspi-events.py). Three songs are added one after
# another through the soundtrack popover's Add Music… and the chooser, each
# add followed by Space, which must open the chooser again; every move of the
# keyboard must be one focus event, in a window that is active.
#
# $1 the application, $2 the folder for screenshots and logs, $3 the reader
# (keyboard_journey_atspi.py, atspi_checks.sh beside it), $4 the listener,
# $5 the music chooser's title, $6 the Soundtrack button's name, $7 Add
# Music…'s name, $8 the popover's title; then three songs, then the photos.
app=$1; shots=$2; atspi=$3; listen=$4; musicTitle=$5; soundtrack=$6; addName=$7; popTitle=$8; shift 8
songs=("$1" "$2" "$3"); shift 3
photoCount=$#
events="$shots/events.log"
atspiLog="$shots/atspi.log"
. "$(dirname "$atspi")/atspi_checks.sh"

log() { echo "$(date +%T) $*" | tee -a "$shots/journey.log"; }
fail() {
  log "FAILED: $1"
  import -window root "$shots/failed.png"
  echo "--- focus and window events"; cat "$events"
  echo "--- the application's output"; cat "$HOME/app.log"
  kill $pid 2>/dev/null
  exit "$2"
}
key() { xdotool key --clearmodifiers "$@"; }
activeId() { xdotool getactivewindow 2>/dev/null; }
activeName() { xdotool getwindowname "$(activeId)" 2>/dev/null; }
activeIs() { [ "$(activeId)" = "$1" ]; }
activeNamed() { [ "$(activeName)" = "$1" ]; }
chooserGone() { ! xdotool search --onlyvisible --name "^$musicTitle\$" >/dev/null 2>&1; }
# The events so far, and the focus events after the first N of them:
# "ROLE<tab>NAME<tab>WINDOW-ROLE<tab>WINDOW-NAME", one a line.
eventCount() { wc -l <"$events"; }
focusSince() { tail -n +$(($1 + 1)) "$events" | awk -F'\t' '$2 == "focus" { print $3 "\t" $4 "\t" $5 "\t" $6 }'; }
shown() { printf '%s' "$1" | tr '\t\n' ' |'; }
# The events have stopped coming: none for two seconds (a reader's
# announcements are over), within a minute.
quiet() {
  local end=$((SECONDS + 60)) was now still=0
  was=$(eventCount)
  while [ $SECONDS -lt $end ]; do
    sleep 0.5
    now=$(eventCount)
    if [ "$now" = "$was" ]; then still=$((still + 1)); [ $still -ge 4 ] && return 0; else still=0; was=$now; fi
  done
  return 1
}
# oneFocus MARK ROLE NAME WINDOW-ROLE WINDOW-NAME WHAT CODE: after the first
# MARK events, once they stopped, exactly one focus event came, on that
# control in that window.
oneFocus() {
  local got want
  quiet || fail "$6: the focus and window events never stopped" "$7"
  got=$(focusSince "$1")
  want=$(printf '%s\t%s\t%s\t%s' "$2" "$3" "$4" "$5")
  [ "$got" = "$want" ] || fail "$6: the focus events were [$(shown "$got")], not one on [$(shown "$want")]" "$7"
}

/usr/bin/python3 "$listen" --out "$events" 2>>"$atspiLog" &
within 30 test -e "$events" || fail "the listener did not start" 10
"$app" "$@" 2>"$HOME/app.log" & pid=$!
wid=$(timeout 90 xdotool search --sync --onlyvisible --pid $pid --name '^Untitled' | head -1)
[ -n "$wid" ] || fail "no main window" 11
within 120 photosIn "$photoCount" || fail "$(at count Photos) photos in the grid, not $photoCount" 12
xdotool windowactivate --sync "$wid"
within 60 focusIs Photos || fail "the keyboard is on '$(focusName)', not in the grid" 13

log "Tab to $soundtrack, Space: the popover, the keyboard on $addName"
key Tab
within 30 focusIs "$soundtrack" || fail "Tab: the keyboard is on '$(focusName)', not on $soundtrack" 14
before=$(wins)
key space
within 60 added "$before" || fail "Space on $soundtrack opened nothing" 15
pop=$w
within 30 focusIs "$addName" || fail "the popover opened with the keyboard on '$(focusName)'" 16
within 30 activeIs "$pop" || fail "the popover is not the active window ('$(activeName)' is)" 17
settle 01-popover || true

mark=$(eventCount)
key space
for i in 0 1 2; do
  song=${songs[$i]}
  n=$((i + 1))
  log "song $n: the chooser (Space), $song typed, Return"
  within 30 activeNamed "$musicTitle" ||
    fail "song $n: Space on $addName did not open the chooser ('$(activeName)' is active, the keyboard on '$(focusName)')" $((20 + 10 * i))
  # One key, one announcement: the chooser's field, never the main window.
  quiet || fail "song $n: the events never stopped after Space" $((21 + 10 * i))
  got=$(focusSince "$mark")
  [ "$(printf '%s\n' "$got" | grep -c .)" = 1 ] && ! printf '%s\n' "$got" | grep -qF "$(printf '\tframe\t')" ||
    fail "song $n: Space on $addName gave the focus events [$(shown "$got")], not one in the chooser" $((22 + 10 * i))
  [ $i = 0 ] && settle 02-chooser
  xdotool type --delay 20 "$song"
  mark=$(eventCount)
  key Return
  within 30 chooserGone || fail "song $n: the chooser stayed" $((23 + 10 * i))
  within 60 shows "$(basename "$song" .wav)" || fail "song $n: the popover does not show the song" $((24 + 10 * i))
  # Back where it was: on Add Music…, in the popover, which is active.
  oneFocus "$mark" "push button" "$addName" dialog "$popTitle" "song $n: after the chooser" $((25 + 10 * i))
  activeIs "$pop" || fail "song $n: the popover is not active again ('$(activeName)' is)" $((26 + 10 * i))
  focusIs "$addName" || fail "song $n: the keyboard is on '$(focusName)', not on $addName" $((27 + 10 * i))
  settle "0$((3 + i))-song-$n-added" || true
  mark=$(eventCount)
  key space
done

log "the chooser once more; Escape leaves it, Escape closes the popover"
within 30 activeNamed "$musicTitle" ||
  fail "after the third song Space did not open the chooser ('$(activeName)' is active)" 60
quiet || fail "the events never stopped after Space" 61
mark=$(eventCount)
key Escape
within 30 chooserGone || fail "Escape left the chooser open" 62
oneFocus "$mark" "push button" "$addName" dialog "$popTitle" "Escape in the chooser" 63
activeIs "$pop" || fail "Escape in the chooser: the popover is not active ('$(activeName)' is)" 64
mark=$(eventCount)
key Escape
within 30 eval '! wins | grep -qx "$pop"' || fail "Escape did not close the popover" 65
oneFocus "$mark" "push button" "$soundtrack" frame "$(xdotool getwindowname "$wid")" "Escape in the popover" 66
activeIs "$wid" || fail "Escape in the popover: the main window is not active ('$(activeName)' is)" 67
settle 06-popover-closed || true
kill $pid; wait $pid 2>/dev/null
grep -F "Accessible invalid" "$HOME/app.log" && fail "the application warned of invalid accessibles" 68
log "done"
exit 0
