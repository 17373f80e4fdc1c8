# The failed-import journey of vimmerly_failed_import_show_journey_test.cpp:
# run by testenv::Journey (its helpers: within, wins, added, settle) under
# Xvfb, openbox and a session bus of its own, with xdotool keys alone and a
# listener for focus and window events on the accessibility bus, as a screen
# reader listens (scripts/atspi-events.py). The application opens a photo and
# a file it cannot import; the alert that says so comes, the keyboard answers
# it ($7: Show or OK), and every move of the keyboard must be one focus event:
# Show is one, on the Failed Imports window's Done (the keyboard does not pass
# through the main window on its way), and Done is one more, back in the main
# window's photo grid; OK is one, back in the grid. Each key's events are
# read up to one of the next key's (reader_journey.sh); the last is Tab, to
# Soundtrack.
#
# $1 the application, $2 the folder for screenshots and logs, $3 the reader
# (keyboard_journey_atspi.py, atspi_checks.sh and reader_journey.sh beside
# it), $4 the listener, $5 the alert's OK, $6 its Show, $7 the answer ($5 or
# $6), $8 the Failed Imports window's title, $9 its Done, $10 the main
# window's Soundtrack; then the photo, then the file that cannot be imported.
app=$1; shots=$2; atspi=$3; listen=$4; okName=$5; showName=$6; answer=$7; failedTitle=$8; doneName=$9
soundtrack=${10}; shift 10
photoName=$(basename "$1")
. "$(dirname "$atspi")/reader_journey.sh"
failedShown() { named "$failedTitle"; }

listenFor
startApp "$@"
within 120 focusIs "$okName" || fail "no alert with the keyboard on $okName (it is on '$(focusName)')" 12
alert=$(activeId)
[ "$alert" != "$wid" ] || fail "the main window is active, not the alert" 13
# The alert's own event, heard as it came: the keys' events are read after it.
within 30 lineHeard 0 "$(heardAs "push button" "$okName" alert "*")" >/dev/null ||
  fail "the alert was not heard (heard [$(shown "$(focusSince 0)")])" 12
mark=$(lineHeard 0 "$(heardAs "push button" "$okName" alert "*")")
settle 01-alert || true
if [ "$answer" = "$showName" ]; then
  log "Tab to $showName"
  key Tab
  heardOnly "$mark" "Tab in the alert" 15 "$(heardAs "push button" "$showName" alert "*")"
  focusIs "$showName" || fail "Tab: the keyboard is on '$(focusName)', not on $showName" 14
  mark=$upto
fi
log "Space on $answer"
key space
within 30 eval '! wins | grep -qx "$alert"' || fail "Space on $answer left the alert open" 16
if [ "$answer" = "$showName" ]; then
  within 30 failedShown || fail "Space on $showName: no $failedTitle window" 20
  # One key, one announcement: Done in the window that came.
  heardOnly "$mark" "Space on $showName" 21 "$(heardAs "push button" "$doneName" dialog "$failedTitle")"
  within 30 focusIs "$doneName" || fail "the keyboard is on '$(focusName)', not on $doneName" 22
  settle 02-failed-imports || true
  log "Space on $doneName"
  mark=$upto
  key space
  within 30 eval '! failedShown' || fail "Space on $doneName left the $failedTitle window open" 23
fi
# Back in the main window, which is active, in the photo grid (the Photos
# list), with one focus event: the grid, or its current photo when the grid
# sets one as it takes the keyboard. The main window is told by its role
# alone: a listener that came up with the application may have missed its
# name's change to the edited mark.
heardOnly "$mark" "back in the main window" 33 "$(heardAs 'list*' '*' frame "*")"
got=$(focusSince "$mark" | cut -f1,2)
[ "$got" = "$(printf 'list\tPhotos')" ] || [ "$got" = "$(printf 'list item\t%s' "$photoName")" ] ||
  fail "back in the main window: a reader heard [$(shown "$(focusSince "$mark")")], not the grid or $photoName" 33
within 30 activeIs "$wid" || fail "the main window is not active again ('$(activeName)' is)" 31
within 30 focusIs Photos || fail "the keyboard is on '$(focusName)', not in the grid" 32
settle 03-back || true
# Nothing more came of the answer: the next key is heard next.
mark=$upto
key Tab
heardOnly "$mark" "Tab in the grid" 34 "$(heardAs "push button" "$soundtrack" frame "*")"
finish
