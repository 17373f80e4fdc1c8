# The reader journeys of vimmerly_reader_moves_journey_test.cpp: run by
# testenv::Journey (its helpers: within, wins, added, settle) under Xvfb,
# openbox and a session bus of its own, with xdotool keys alone and a
# listener on the accessibility bus for what a screen reader hears: focus and
# window events, and the names and descriptions that change
# (scripts/atspi-events.py --changes). What the journeys share is in
# reader_journey.sh.
#
# Each key is followed by waits for the events or the state it leads to,
# never by a pause, and no key is pressed twice. What a reader heard after a
# key is read up to the event of the user's next key: the bus keeps each
# application's events in order, so nothing the first key caused can come
# after it unseen.
#
# $1 the part: grid, save or waveform; $2 the application, $3 the folder for
# screenshots and logs, $4 the reader (keyboard_journey_atspi.py,
# atspi_checks.sh and reader_journey.sh beside it), $5 the listener; then,
# per part:
#   grid:     $6 Import Photos…, $7 the import chooser's title; the photos
#             (the first two go in at start; all come back through the chooser)
#   save:     $6 the save chooser's title, $7 the project to save, $8 the
#             Soundtrack button, $9 Settings, $10 the missing-media alert's
#             Remove and Save; the photos
#   waveform: $6 Soundtrack, $7 Add Music…, $8 Edit, $9 the waveform's name,
#             $10 the popover's title, $11 the playback marker's text (its
#             time as %1), $12 the selection-too-short text; the song (it
#             goes in at start, as the soundtrack), the photos
part=$1; app=$2; shots=$3; atspi=$4; listen=$5; shift 5
. "$(dirname "$atspi")/reader_journey.sh"
listenFor --changes

# The application, its main window active.
start() {
  startApp "$@"
  xdotool windowactivate --sync "$wid"
}
mainName() { xdotool getwindowname "$wid"; }
# mainNamesUpTo N M NAME: the main window's names a reader was told after
# the first N events, up to the first told as NAME after the first M.
mainNamesUpTo() {
  tail -n +$(($1 + 1)) "$events" |
    awk -F'\t' -v m=$(($2 - $1)) -v n="$3" '$2 == "name" && $3 == "frame" { print $4; if (NR > m && $4 == n) exit }'
}

case $part in
grid)
  importName=$1; importTitle=$2; shift 2
  photos=("$@")
  start "${photos[0]}" "${photos[1]}"
  within 120 photosIn 2 || fail "$(at count Photos) photos in the grid, not 2" 12
  within 60 focusIs Photos || fail "the keyboard is on '$(focusName)', not in the grid" 13
  key ctrl+a
  within 30 selectedIn 2 || fail "Ctrl+A: $(at selected Photos) photos selected, not 2" 14

  log "Delete with every photo selected: the grid empties; the keyboard on $importName, heard once"
  mark=$(eventCount)
  key Delete
  within 30 shows "$importName" || fail "Delete: no $importName" 20
  within 30 heard "$mark" "$importName" ||
    fail "Delete emptied the grid and a reader heard [$(shown "$(focusSince "$mark")")], not $importName" 21
  focusIs "$importName" || fail "Delete: the keyboard is on '$(focusName)', not on $importName" 22
  settle 01-emptied || true

  log "Space on $importName: its menu; D: the chooser, heard in the chooser alone"
  before=$(wins)
  key space
  within 30 added "$before" || fail "Space on $importName opened no menu" 23
  # All Delete led to came before the menu: in the main window, one event
  # (the menu's highlighted item, heard as it opens, is Space's).
  got=$(focusSince "$mark" | awk -F'\t' '$3 == "frame" && $1 != "menu item"')
  [ "$got" = "$(printf 'push button\t%s\tframe\t%s' "$importName" "$(mainName)")" ] ||
    fail "Delete emptied the grid and a reader heard [$(shown "$got")] in the main window, not $importName once" 24
  mark=$(eventCount)
  key d
  within 30 activeNamed "$importTitle" || fail "D in the menu: no chooser ('$(activeName)' is active)" 30
  within 30 heard "$mark" || fail "the chooser came and nothing was heard" 31
  settle 02-chooser || true
  list=""
  for p in "${photos[@]}"; do list="$list\"$p\" "; done
  xdotool type --delay 10 "$list"
  # Typing is heard by no focus event: the events so far are the menu's own
  # item and the chooser's, none of a control of the main window.
  got=$(focusSince "$mark")
  ! printf '%s\n' "$got" | grep -v '^menu item' | grep -qF "$(printf '\tframe\t')" ||
    fail "From Disk… in the menu: a reader heard [$(shown "$got")], the main window's on the way" 32

  log "Return: the photos come; heard once, in the grid; Right is heard"
  mark=$(eventCount)
  key Return
  within 30 eval '! named "$importTitle"' || fail "the chooser stayed" 40
  within 120 photosIn "${#photos[@]}" || fail "$(at count Photos) photos in the grid, not ${#photos[@]}" 41
  within 30 heard "$mark" Photos "list" || heard "$mark" "$(basename "${photos[0]}")" "list item" ||
    fail "the photos came and a reader heard [$(shown "$(focusSince "$mark")")], not the grid" 42
  within 30 focusIs Photos || fail "after the import the keyboard is on '$(focusName)', not in the grid" 43
  settle 03-imported || true
  key Right
  second=$(basename "${photos[1]}")
  within 30 heard "$mark" "$second" "list item" ||
    fail "Right in the grid: a reader heard [$(shown "$(focusSince "$mark")")], not $second" 44
  got=$(focusSince "$mark")
  title=$(mainName)
  want1=$(printf 'list\tPhotos\tframe\t%s' "$title")
  want2=$(printf 'list item\t%s\tframe\t%s' "$(basename "${photos[0]}")" "$title")
  last=$(printf 'list item\t%s\tframe\t%s' "$second" "$title")
  [ "$got" = "$(printf '%s\n%s' "$want1" "$last")" ] || [ "$got" = "$(printf '%s\n%s' "$want2" "$last")" ] ||
    fail "the chooser's Return, then Right: a reader heard [$(shown "$got")], not the grid once, then $second" 45

  log "New Project, Don't Save: the keyboard on $importName, heard once"
  key ctrl+n
  within 30 eval '! activeNamed "$title"' || fail "Ctrl+N: no alert ('$(activeName)' is active)" 50
  alert=$(activeId)
  within 30 heardOther "$mark" "$second" || fail "Ctrl+N: the alert was not heard" 51
  settle 04-unsaved-alert || true
  mark=$(eventCount)
  key alt+d
  within 30 eval '! wins | grep -qx "$alert"' || fail "Alt+D left the alert open" 52
  within 60 shows "$importName" || fail "Don't Save: no $importName" 53
  within 30 heard "$mark" "$importName" ||
    fail "Don't Save emptied the project and a reader heard [$(shown "$(focusSince "$mark")")], not $importName" 54
  focusIs "$importName" || fail "Don't Save: the keyboard is on '$(focusName)', not on $importName" 55
  key Tab
  within 30 heardOther "$mark" "$importName" || fail "Tab after Don't Save: nothing heard" 56
  got=$(focusSince "$mark")
  [ "$(printf '%s\n' "$got" | head -1 | cut -f2)" = "$importName" ] && [ "$(printf '%s\n' "$got" | grep -c .)" = 2 ] ||
    fail "Don't Save, then Tab: a reader heard [$(shown "$got")], not $importName once, then the next control" 57
  settle 05-new-project || true
  ;;
save)
  saveTitle=$1; project=$2; soundtrack=$3; settings=$4; removeName=$5; shift 5
  start "$@"
  within 120 photosIn $# || fail "$(at count Photos) photos in the grid, not $#" 12
  within 60 focusIs Photos || fail "the keyboard is on '$(focusName)', not in the grid" 13
  name=$(basename "$project" .vimmerly)

  log "Save As $name: the window's new name is told, once"
  mark=$(eventCount)
  key ctrl+shift+s
  within 30 activeNamed "$saveTitle" || fail "Ctrl+Shift+S: no save chooser ('$(activeName)' is active)" 20
  xdotool type --delay 10 "$project"
  key Return
  within 60 test -f "$project/Info.plist" || fail "the project was not saved" 21
  within 30 eval '[ "$(mainName)" = "$name" ]' || fail "after Save As the window is called '$(mainName)'" 22
  within 30 toldName "$mark" "$name" ||
    fail "Save As $name: a reader was told the window's names [$(shown "$(namesSince "$mark")")], not $name" 23
  settle 01-saved || true
  saveMark=$mark

  log "an edit: the edited mark is told, once"
  photo=$(find "$project" -name "$(basename "$2")" | head -1)
  [ -n "$photo" ] || fail "no copy of $(basename "$2") in the package" 24
  mark=$(eventCount)
  key End Delete
  within 30 photosIn $(($# - 1)) || fail "Delete: $(at count Photos) photos in the grid, not $(($# - 1))" 25
  within 30 toldName "$mark" "$name*" ||
    fail "an edit: a reader was told the window's names [$(shown "$(namesSince "$mark")")], not $name*" 26
  # Save As changes the title while the edited mark is still on, then takes
  # the mark off: one name, the one it ends with. All it told came before
  # the edit's name (the bus keeps the order), which is told once too.
  got=$(mainNamesUpTo "$saveMark" "$mark" "$name*")
  [ "$got" = "$(printf '%s\n%s' "$name" "$name*")" ] ||
    fail "Save As $name, then an edit: a reader was told the window's names [$(shown "$got")], not $name, then $name*" 27

  log "a medium gone from the package, Tab to $soundtrack, Ctrl+S, $removeName: the keyboard stays on $soundtrack"
  rm -r "$(dirname "$photo")"
  key Tab
  within 30 heard "$mark" "$soundtrack" || fail "Tab: $soundtrack not heard" 30
  key ctrl+s
  within 30 eval '! activeNamed "$name*"' || fail "Ctrl+S: no alert ('$(activeName)' is active)" 31
  alert=$(activeId)
  within 30 shows "$removeName" || fail "no $removeName in the alert" 32
  settle 02-missing-alert || true
  mark=$(eventCount)
  before=$(stat -c %Y.%s "$project/Info.plist")
  key alt+r
  within 30 eval '! wins | grep -qx "$alert"' || fail "Alt+R left the alert open" 33
  within 60 photosIn $(($# - 2)) || fail "Remove and Save: $(at count Photos) photos in the grid, not $(($# - 2))" 34
  within 60 toldName "$mark" "$name" || fail "Remove and Save: the project was not saved (told [$(shown "$(namesSince "$mark")")])" 35
  within 30 focusIs "$soundtrack" || fail "Remove and Save: the keyboard is on '$(focusName)', not on $soundtrack" 36
  key Tab
  within 30 heard "$mark" "$settings" || fail "Tab after Remove and Save: $settings not heard ([$(shown "$(focusSince "$mark")")])" 37
  got=$(focusSince "$mark")
  # Back on Soundtrack as the alert goes, while the project is still edited.
  want=$(printf 'push button\t%s\tframe\t%s*\npush button\t%s\tframe\t%s' "$soundtrack" "$name" "$settings" "$name")
  [ "$got" = "$want" ] ||
    fail "Remove and Save, then Tab: a reader heard [$(shown "$got")], not $soundtrack once, then $settings" 38
  settle 03-removed-and-saved || true
  ;;
waveform)
  soundtrack=$1; addName=$2; editName=$3; waveName=$4; popTitle=$5; markerText=$6; tooShort=$7; shift 7
  song=$1; shift
  start "$song" "$@"
  within 120 photosIn $# || fail "$(at count Photos) photos in the grid, not $#" 12
  within 60 focusIs Photos || fail "the keyboard is on '$(focusName)', not in the grid" 13
  key Tab
  within 30 focusIs "$soundtrack" || fail "Tab: the keyboard is on '$(focusName)', not on $soundtrack" 14
  key space
  within 60 shows "$(basename "$song" .wav)" || fail "Space on $soundtrack: no popover with the song" 15
  # Its first control has the keyboard (Loop Song); Add Music… and Edit follow.
  within 30 heard 0 "" "check box" || fail "the popover opened with the keyboard on '$(focusName)'" 16
  key Tab
  within 30 focusIs "$addName" || fail "Tab: the keyboard is on '$(focusName)', not on $addName" 17
  key Tab
  within 30 focusIs "$editName" || fail "Tab: the keyboard is on '$(focusName)', not on $editName" 18
  settle 01-popover || true

  log "Space on $editName: the waveform, heard once, as a pane"
  mark=$(eventCount)
  key space
  within 30 heard "$mark" "$waveName" ||
    fail "Space on $editName: a reader heard [$(shown "$(focusSince "$mark")")], not the waveform" 20
  got=$(focusSince "$mark")
  [ "$got" = "$(printf 'panel\t%s\tdialog\t%s' "$waveName" "$popTitle")" ] ||
    fail "Space on $editName: a reader heard [$(shown "$got")], not the waveform once, as a panel" 21
  settle 02-editor || true

  log "Right: the playback marker's place is told"
  mark=$(eventCount)
  key Right
  within 30 toldStarting "$mark" "$waveName" "${markerText%%%1*}" ||
    fail "Right: the waveform told [$(shown "$(descriptionsSince "$mark" "$waveName")")], not where the marker is" 30

  log "Shift+Delete, Shift+Right: a selection too short to save; Return says so"
  # The keys are taken in order: Return finds the selection the two made.
  key shift+Delete shift+Right
  mark=$(eventCount)
  key Return
  within 30 toldStarting "$mark" "$waveName" "${tooShort%%%1*}" ||
    fail "Return with a short selection: the waveform told [$(shown "$(descriptionsSince "$mark" "$waveName")")], not why nothing was saved" 31
  focusIs "$waveName" || fail "Return with a short selection: the keyboard is on '$(focusName)', not on the waveform" 32
  settle 03-too-short || true
  ;;
esac
finish
