# The keyboard-only journey of vimmerly_keyboard_journey_test.cpp: run by
# testenv::Journey (its helpers: within, window, gone, settle) under Xvfb,
# openbox and a session bus of its own, with xdotool keys alone. Every step
# waits for what it leads to: a window, a file, a process, or what the
# accessibility tree says (which control has the keyboard, a slider's
# value), and fails with its own status when that does not come.
#
# $1 the application, $2 the photo folder, $3 the song, $4 the project to
# save, $5 the screenshot folder, $6 the accessibility reader
# (keyboard_journey_atspi.py, with atspi_checks.sh beside it), $7 the photo chooser's title, $8 the music
# chooser's title, $9 the save chooser's title, $10 the result window's title.
app=$1; photos=$2; song=$3; project=$4; shots=$5; atspi=$6
importTitle=$7; musicTitle=$8; saveTitle=$9; resultTitle=${10}
photoCount=$(find "$photos" -maxdepth 1 -name '*.jpg' | wc -l)

log() { echo "$(date +%T) $*" | tee -a "$shots/journey.log"; }
fail() {
  log "FAILED: $1"
  import -window root "$shots/failed.png"
  echo "--- the application's output"; cat "$HOME/app.log"
  [ -n "${service:-}" ] && kill -CONT "$service" 2>/dev/null
  kill $pid 2>/dev/null
  exit "$2"
}
key() { xdotool key --clearmodifiers "$@"; }
shoot() { import -window root "$shots/$1.png"; }
atspiLog="$shots/atspi.log"
. "$(dirname "$atspi")/atspi_checks.sh"
# keys KEY... then the control named NAME must have the keyboard
keysTo() {
  local want=$1 code=$2; shift 2
  key "$@"
  within 30 focusIs "$want" || fail "after $*: the keyboard is on '$(focusName)', not on '$want'" "$code"
}
active() { xdotool getwindowname "$(xdotool getactivewindow)" 2>/dev/null; }
activeIs() { [ "$(active)" = "$1" ]; }
onMain() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ]; }
offMain() { ! onMain; }
named() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
notNamed() { ! named "$1"; }
movies() { find "$HOME" -name '*.mov' -newer "$shots/.started" 2>/dev/null | wc -l; }
hasMovie() { [ "$(movies)" -ge 1 ]; }
serviceOf() { pgrep -P $pid -f vimmerly-video-creator | head -1; }

touch "$shots/.started"
"$app" 2>"$HOME/app.log" & pid=$!
wid=$(timeout 90 xdotool search --sync --onlyvisible --pid $pid --name '.' | head -1)
[ -n "$wid" ] || fail "no main window" 10
xdotool windowsize --sync "$wid" 1000 700
xdotool windowmove --sync "$wid" 100 40
xdotool windowactivate --sync "$wid"
within 60 shows "Import Photos…" || fail "the empty main window is not on the accessibility bus" 11
# A reader that cannot read the tree proves nothing hidden.
VIMMERLY_ATSPI_APP=no-such-application hides "Import Photos…" &&
  fail "a reader pointed at an application that is not on the bus says a control is hidden" 86
settle 01-empty || fail "the screen did not settle" 12

log "import: Ctrl+I, the folder typed into the chooser, every photo in it"
key ctrl+i
within 30 activeIs "$importTitle" || fail "the photo chooser did not get the keyboard" 13
xdotool type --delay 20 "$photos/"
key Return
# The chooser is in the folder once its Look in names it.
within 30 shows "${photos%/}" || fail "the chooser did not go into ${photos%/}" 88
settle 02-import-chooser
# Into the chooser's list of files, which comes just before the name field
# in the chooser's order: where the keyboard is after the folder changed
# depends on the platform theme; from the name field it is one Shift+Tab.
inFiles() { [ "$(at focus)" = "$(printf 'tree\tFiles')" ]; }
if ! inFiles; then
  [ "$(at focus)" = "$(printf 'text\tFile name:')" ] ||
    fail "in the chooser the keyboard is on '$(focusName)', neither in the list of files nor in the name field" 89
  key shift+Tab
  within 30 inFiles || fail "Shift+Tab from the name field did not reach the chooser's list of files: the keyboard is on '$(focusName)'" 87
fi
key ctrl+a Return
within 30 notNamed "$importTitle" || fail "the photo chooser stayed" 14
within 30 onMain || fail "the keyboard did not come back to the main window" 15
within 120 photosIn "$photoCount" || fail "$(at count Photos) photos in the grid, not $photoCount" 16
within 30 focusIs Photos || fail "the keyboard is on '$(focusName)', not in the grid" 17
settle 03-imported

log "select: Home, Shift+Right"
key Home shift+Right
within 30 selectedIn 2 || fail "$(at selected Photos) photos selected, not 2" 18
settle 04-selected

log "settings: Tab to Settings, Space; 2160p by arrows; Reduce borders; a minute a photo"
keysTo Soundtrack 19 Tab
keysTo Settings 20 Tab
keysTo Auto 21 space
keysTo 2160p 22 Right
keysTo "Reduce borders (fill the frame, keeping faces in view)" 23 Tab
key space
keysTo "Each photo" 24 Tab
key ctrl+a
xdotool type --delay 20 "60"
keysTo "Fit the movie to the soundtrack's length" 25 Tab
within 30 valueIs "Each photo" "spin button" 60 || fail "each photo lasts $(valueOf "Each photo" "spin button") s, not 60" 83
settle 05-settings
# Closed, the popover gives the keyboard back to the button that opened it.
keysTo Settings 26 Escape
within 30 onMain || fail "Escape did not close the settings popover" 27

log "soundtrack: Add Music..., the song typed into the chooser, the editor by keys"
keysTo Soundtrack 28 shift+Tab
keysTo "Add Music…" 29 space
settle 06-soundtrack-empty
key space
within 30 activeIs "$musicTitle" || fail "the music chooser did not get the keyboard" 30
xdotool type --delay 20 "$song"
key Return
within 30 notNamed "$musicTitle" || fail "the music chooser stayed" 31
# Back in the popover, which now shows the song, on its Add Music...
within 60 shows "$(basename "$song")" || fail "the popover does not show the song" 32
within 30 focusIs "Add Music…" || fail "after the chooser the keyboard is on '$(focusName)', not on Add Music…" 33
settle 07-soundtrack-added
keysTo Edit 34 Tab
keysTo "Soundtrack waveform" 35 space
settle 08-editor
# Sixteen Shift+Right, waited out: the range they make, as the popover says.
key shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right \
    shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right
within 30 shows "selected)" || fail "Shift+Right made no range" 36
settle 09-range-by-keys
made=$(at text "selected)")
# Escape drops it and keeps the popover, the keyboard back on Edit.
keysTo Edit 37 Escape
within 30 hides "selected)" || fail "Escape kept the range" 38
# The same presses with Return right after them save the same range.
keysTo "Soundtrack waveform" 39 space
key shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right \
    shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right Return
within 30 focusIs Edit || fail "Return did not end the editor: the keyboard is on '$(focusName)'" 40
within 30 eval '[ "$(at text "selected)")" = "$made" ]' ||
  fail "Return right after the keys saved '$(at text "selected)")', not '$made'" 84
settle 10-range-saved
keysTo Soundtrack 41 Escape
within 30 onMain || fail "Escape did not close the soundtrack popover" 42

log "create and stop: Ctrl+Return, the short-soundtrack alert, Escape, Space"
key ctrl+Return
within 30 offMain || fail "the short-soundtrack alert did not get the keyboard" 43
settle 11-short-soundtrack-alert
key Return
# The renderer makes even this movie in seconds; it is held from its start
# until the stop is asked and confirmed, so the keys always meet a run.
within 60 eval 'service=$(serviceOf); [ -n "$service" ]' || fail "no movie run" 44
kill -STOP "$service"
within 30 onMain || fail "the keyboard did not come back from the alert" 45
within 30 shows Stop || fail "no Stop while the movie is made" 46
shoot 12-creating  # the progress bar moves: no settling
key Escape
within 30 offMain || fail "Escape did not ask to stop" 47
shoot 13-stop-asked
key space
within 30 onMain || fail "Space did not answer the question" 48
kill -CONT "$service"
log "stop confirmed; renderer $service let go: $(pgrep -a -P $pid | tr '\n' ' ')"
within 60 hides Stop || fail "Stop stayed after the run stopped" 50
log "Stop gone: $(pgrep -a -P $pid | tr '\n' ' ')"
within 120 eval '! kill -0 $service 2>/dev/null' || fail "the stopped run's renderer $service did not end" 49
log "renderer ended: $(pgrep -a -P $pid | tr '\n' ' ')"
hasMovie && fail "a stopped run left a movie" 51
named "$resultTitle" && fail "a stopped run showed a result window" 52
settle 14-stopped

log "settings again: 240p (End), a second a photo"
within 30 focusIs Soundtrack || fail "after the stop the keyboard is on '$(focusName)', not on Soundtrack" 53
keysTo Settings 54 Tab
keysTo 2160p 55 space
keysTo 240p 56 End
keysTo "Reduce borders (fill the frame, keeping faces in view)" 57 Tab
keysTo "Each photo" 58 Tab
key ctrl+a
xdotool type --delay 20 "1"
keysTo "Fit the movie to the soundtrack's length" 59 Tab
within 30 valueIs "Each photo" "spin button" 1 || fail "each photo lasts $(valueOf "Each photo" "spin button") s, not 1" 85
keysTo Settings 60 Escape

log "create: Tab to Create, Space, the alert; the result window"
keysTo Create 61 Tab
key space
within 30 offMain || fail "the short-soundtrack alert did not come again" 62
key Return
within 300 hasMovie || fail "no movie" 63
within 120 activeIs "$resultTitle" || fail "the result window did not get the keyboard" 64
within 60 valueIs Position slider 0 || fail "the result window's position is '$(valueOf Position slider)', not 0" 65
settle 15-result

log "the result window by keys: Space, Right, Left, End, Home, Escape"
key space
within 60 valueAbove Position slider 0 || fail "Space did not play the movie" 66
key space
settle 16-result-paused
key Home
within 30 valueIs Position slider 0 || fail "Home: the position is $(valueOf Position slider), not 0" 67
key Right
within 30 valueIs Position slider 1 || fail "Right: the position is $(valueOf Position slider), not 1 s" 68
key Right
within 30 valueIs Position slider 2 || fail "Right: the position is $(valueOf Position slider), not 2 s" 69
key Left
within 30 valueIs Position slider 1 || fail "Left: the position is $(valueOf Position slider), not 1 s" 70
settle 17-result-one-second
key End
within 30 valueAbove Position slider 11 || fail "End: the position is $(valueOf Position slider)" 71
settle 18-result-end
key Home
within 30 valueIs Position slider 0 || fail "Home: the position is $(valueOf Position slider), not 0" 72
key Escape
within 30 notNamed "$resultTitle" || fail "Escape did not close the result window" 73
within 30 onMain || fail "the keyboard did not come back to the main window" 74
settle 19-result-closed

log "save: Ctrl+Shift+S, the path typed into the chooser"
key ctrl+shift+s
within 30 activeIs "$saveTitle" || fail "the save chooser did not get the keyboard" 75
xdotool type --delay 20 "$project"
key Return
within 60 test -f "$project/Info.plist" || fail "the project was not saved" 76
within 30 onMain || fail "the keyboard did not come back after saving" 77
within 30 activeIs "$(basename "$project" .vimmerly)" || fail "the window is called '$(active)'" 78
settle 20-saved

log "quit: Ctrl+Q typed in the open settings popover"
keysTo Settings 79 shift+Tab
keysTo 240p 80 space
settle 21-popover-before-quit
key ctrl+q
within 60 gone || fail "Ctrl+Q in a popover did not quit" 81
wait $pid
rc=$?
[ $rc = 0 ] || fail "exit status $rc" 82
log "done"
exit 0
