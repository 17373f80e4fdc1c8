# The song-add journey of vimmerly_song_add_journey_test.cpp: run by
# testenv::Journey (its helpers: within, wins, added, settle) under Xvfb,
# openbox and a session bus of its own, with xdotool keys alone and a
# listener for focus and window events on the accessibility bus, as a screen
# reader listens (scripts/atspi-events.py). Three songs are added one after
# another through the soundtrack popover's Add Music… and the chooser, each
# add followed by Space, which must open the chooser again; every move of the
# keyboard must be one focus event, in a window that is active. Each key's
# events are read up to one of the next key's (reader_journey.sh).
#
# $1 the application, $2 the folder for screenshots and logs, $3 the reader
# (keyboard_journey_atspi.py, atspi_checks.sh and reader_journey.sh beside
# it), $4 the listener, $5 the music chooser's title, $6 the Soundtrack
# button's name, $7 Add Music…'s name, $8 the popover's title, $9 the
# control after Soundtrack (Settings); then three songs, then the photos.
app=$1; shots=$2; atspi=$3; listen=$4; musicTitle=$5; soundtrack=$6; addName=$7; popTitle=$8; nextName=$9; shift 9
songs=("$1" "$2" "$3"); shift 3
photoCount=$#
. "$(dirname "$atspi")/reader_journey.sh"
chooserGone() { ! named "$musicTitle"; }

listenFor
startApp "$@"
inGrid "$photoCount"
title=$(xdotool getwindowname "$wid")
inChooser=$(heardAs '*' '*' dialog "$musicTitle")
onAdd=$(heardAs "push button" "$addName" dialog "$popTitle")

log "Tab to $soundtrack, Space: the popover, the keyboard on $addName"
key Tab
heardOnly "$mark" "Tab in the grid" 14 "$(heardAs "push button" "$soundtrack" frame "$title")"
focusIs "$soundtrack" || fail "Tab: the keyboard is on '$(focusName)', not on $soundtrack" 14
before=$(wins)
mark=$upto
key space
within 60 added "$before" || fail "Space on $soundtrack opened nothing" 15
pop=$w
heardOnly "$mark" "Space on $soundtrack" 16 "$onAdd"
within 30 activeIs "$pop" || fail "the popover is not the active window ('$(activeName)' is)" 17
settle 01-popover || true

mark=$upto
key space
for i in 0 1 2; do
  song=${songs[$i]}
  n=$((i + 1))
  log "song $n: the chooser (Space), $song typed, Return"
  within 30 activeNamed "$musicTitle" ||
    fail "song $n: Space on $addName did not open the chooser ('$(activeName)' is active, the keyboard on '$(focusName)')" $((20 + 10 * i))
  # One key, one announcement: the chooser's field, never the main window.
  heardOnly "$mark" "song $n: Space on $addName" $((22 + 10 * i)) "$inChooser"
  [ $i = 0 ] && settle 02-chooser
  xdotool type --delay 20 "$song"
  mark=$upto
  key Return
  within 30 chooserGone || fail "song $n: the chooser stayed" $((23 + 10 * i))
  within 60 shows "$(basename "$song" .wav)" || fail "song $n: the popover does not show the song" $((24 + 10 * i))
  # Back where it was: on Add Music…, in the popover, which is active.
  heardOnly "$mark" "song $n: after the chooser" $((25 + 10 * i)) "$onAdd"
  within 30 activeIs "$pop" || fail "song $n: the popover is not active again ('$(activeName)' is)" $((26 + 10 * i))
  focusIs "$addName" || fail "song $n: the keyboard is on '$(focusName)', not on $addName" $((27 + 10 * i))
  settle "0$((3 + i))-song-$n-added" || true
  mark=$upto
  key space
done

log "the chooser once more; Escape leaves it, Escape closes the popover, Tab is heard in the main window"
within 30 activeNamed "$musicTitle" ||
  fail "after the third song Space did not open the chooser ('$(activeName)' is active)" 60
heardOnly "$mark" "Space on $addName after the third song" 61 "$inChooser"
mark=$upto
key Escape
within 30 chooserGone || fail "Escape left the chooser open" 62
heardOnly "$mark" "Escape in the chooser" 63 "$onAdd"
within 30 activeIs "$pop" || fail "Escape in the chooser: the popover is not active ('$(activeName)' is)" 64
mark=$upto
key Escape
within 30 eval '! wins | grep -qx "$pop"' || fail "Escape did not close the popover" 65
heardOnly "$mark" "Escape in the popover" 66 "$(heardAs "push button" "$soundtrack" frame "$title")"
within 30 activeIs "$wid" || fail "Escape in the popover: the main window is not active ('$(activeName)' is)" 67
settle 06-popover-closed || true
# Nothing more came of Escape: the next key is heard next.
mark=$upto
key Tab
heardOnly "$mark" "Tab after the popover closed" 68 "$(heardAs "push button" "$nextName" frame "$title")"
finish
