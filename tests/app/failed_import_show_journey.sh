# The failed-import journey of vimmerly_failed_import_show_journey_test.cpp:
# run by testenv::Journey (its helpers: within, wins, added, settle) under
# Xvfb, openbox and a session bus of its own, with xdotool keys alone and a
# listener for focus and window events on the accessibility bus, as a screen
# reader listens (scripts/atspi-events.py). The application opens a photo and
# a file it cannot import; the alert that says so comes, the keyboard answers
# it ($7: Show or OK), and every move of the keyboard must be one focus event:
# Show is one, on the Failed Imports window's Done (the keyboard does not pass
# through the main window on its way), and Done is one more, back in the main
# window's photo grid; OK is one, back in the grid.
#
# $1 the application, $2 the folder for screenshots and logs, $3 the reader
# (keyboard_journey_atspi.py, atspi_checks.sh beside it), $4 the listener,
# $5 the alert's OK, $6 its Show, $7 the answer ($5 or $6), $8 the Failed
# Imports window's title, $9 its Done; then the photo, then the file that
# cannot be imported.
app=$1; shots=$2; atspi=$3; listen=$4; okName=$5; showName=$6; answer=$7; failedTitle=$8; doneName=$9; shift 9
photoName=$(basename "$1")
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
# The events so far, and the focus events after the first N of them:
# "ROLE<tab>NAME<tab>WINDOW-ROLE<tab>WINDOW-NAME", one a line.
eventCount() { wc -l <"$events"; }
focusSince() { tail -n +$(($1 + 1)) "$events" | awk -F'\t' '$2 == "focus" { print $3 "\t" $4 "\t" $5 "\t" $6 }'; }
shown() { printf '%s' "$1" | tr '\t\n' ' |'; }
# The events have stopped coming: none for two seconds (a reader's
# announcements are over; longer than the pause before the Failed Imports
# window comes), within a minute.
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
# oneFocus MARK WANT WHAT CODE: after the first MARK events, once they
# stopped, exactly one focus event came, and it is WANT
# ("ROLE<tab>NAME<tab>WINDOW-ROLE<tab>WINDOW-NAME").
oneFocus() {
  local got
  quiet || fail "$3: the focus and window events never stopped" "$4"
  got=$(focusSince "$1")
  [ "$got" = "$2" ] || fail "$3: the focus events were [$(shown "$got")], not one on [$(shown "$2")]" "$4"
}
failedShown() { xdotool search --onlyvisible --name "^$failedTitle\$" >/dev/null 2>&1; }

/usr/bin/python3 "$listen" --out "$events" 2>>"$atspiLog" &
within 30 test -e "$events" || fail "the listener did not start" 10
"$app" "$@" 2>"$HOME/app.log" & pid=$!
wid=$(timeout 90 xdotool search --sync --onlyvisible --pid $pid --name '^Untitled' | head -1)
[ -n "$wid" ] || fail "no main window" 11
within 120 focusIs "$okName" || fail "no alert with the keyboard on $okName (it is on '$(focusName)')" 12
alert=$(activeId)
[ "$alert" != "$wid" ] || fail "the main window is active, not the alert" 13
mainTitle=$(xdotool getwindowname "$wid")
settle 01-alert || true
if [ "$answer" = "$showName" ]; then
  log "Tab to $showName"
  key Tab
  within 30 focusIs "$showName" || fail "Tab: the keyboard is on '$(focusName)', not on $showName" 14
  quiet || fail "the events never stopped after Tab" 15
fi
log "Space on $answer"
mark=$(eventCount)
key space
within 30 eval '! wins | grep -qx "$alert"' || fail "Space on $answer left the alert open" 16
if [ "$answer" = "$showName" ]; then
  within 30 failedShown || fail "Space on $showName: no $failedTitle window" 20
  # One key, one announcement: Done in the window that came.
  oneFocus "$mark" "$(printf 'push button\t%s\tdialog\t%s' "$doneName" "$failedTitle")" "Space on $showName" 21
  within 30 focusIs "$doneName" || fail "the keyboard is on '$(focusName)', not on $doneName" 22
  settle 02-failed-imports || true
  log "Space on $doneName"
  mark=$(eventCount)
  key space
  within 30 eval '! failedShown' || fail "Space on $doneName left the $failedTitle window open" 23
fi
# Back in the main window, which is active, in the photo grid (the Photos
# list), with one focus event: the grid, or its current photo when the grid
# sets one as it takes the keyboard.
quiet || fail "the events never stopped after the alert" 30
within 30 activeIs "$wid" || fail "the main window is not active again ('$(activeName)' is)" 31
within 30 focusIs Photos || fail "the keyboard is on '$(focusName)', not in the grid" 32
got=$(focusSince "$mark")
[ "$got" = "$(printf 'list\tPhotos\tframe\t%s' "$mainTitle")" ] ||
  [ "$got" = "$(printf 'list item\t%s\tframe\t%s' "$photoName" "$mainTitle")" ] ||
  fail "back in the main window: the focus events were [$(shown "$got")], not one on the grid or $photoName" 33
settle 03-back || true
kill $pid; wait $pid 2>/dev/null
grep -F "Accessible invalid" "$HOME/app.log" && fail "the application warned of invalid accessibles" 40
log "done"
exit 0
