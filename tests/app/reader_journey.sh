# What the reader journeys' scripts share (song_add_journey.sh,
# failed_import_show_journey.sh, reader_moves_journey.sh,
# reader_launch_journey.sh, reader_keys_journey.sh,
# reader_share_journey.sh): sourced after the script has set $app (the
# application), $shots (screenshots and logs), $atspi (the tree reader,
# keyboard_journey_atspi.py, atspi_checks.sh beside it) and $listen (the
# listener, scripts/atspi-events.py). Starts nothing; `listenFor` starts the
# listener, `startApp` the application into $pid.
#
# What a reader heard is read from the listener's lines, one event a line:
# "TIME<tab>KIND<tab>ROLE<tab>NAME<tab>WINDOW-ROLE<tab>WINDOW-NAME...". A
# key's events are read up to an event the next key caused, never "until
# the bus is quiet": the bus keeps each application's events in order, so
# nothing a key caused comes after the next key's events unseen.
events="$shots/events.log"
atspiLog="$shots/atspi.log"
. "$(dirname "$atspi")/atspi_checks.sh"
pid=; listener=

log() { echo "$(date +%T) $*" | tee -a "$shots/journey.log"; }
fail() {
  log "FAILED: $1"
  [ -n "$listener" ] && kill $listener 2>/dev/null
  import -window root "$shots/failed.png"
  echo "--- what a reader heard"; cat "$events"
  echo "--- the application's output"; cat "$HOME/app.log"
  [ -n "$pid" ] && kill $pid 2>/dev/null
  exit "$2"
}
# listenFor [--changes]: the listener, started and writing (code 10 if not).
listenFor() {
  /usr/bin/python3 "$listen" "$@" --out "$events" 2>>"$atspiLog" & listener=$!
  within 30 test -e "$events" || fail "the listener did not start" 10
}
# Ends the journey: the application and the listener stopped, and no
# warning of accessibles gone bad in its output (code 90 if there was).
finish() {
  kill $pid $listener 2>/dev/null; wait $pid 2>/dev/null
  grep -F "Accessible invalid" "$HOME/app.log" && fail "the application warned of invalid accessibles" 90
  log "done"
  exit 0
}
# startApp ARG...: the application started on the arguments into $pid, and
# its main window, an untitled project, found into $wid (code 11 if none).
startApp() {
  "$app" "$@" 2>"$HOME/app.log" & pid=$!
  wid=$(timeout 90 xdotool search --sync --onlyvisible --pid $pid --name '^Untitled' | head -1)
  [ -n "$wid" ] || fail "no main window" 11
}
# inGrid COUNT: COUNT photos in the main window's grid (code 12), the
# window active and the keyboard in the grid (13); `mark` set to the grid's
# own focus event, heard at start (13): the keys' events are read after it.
inGrid() {
  local gridHeard
  gridHeard="list*$(printf '\t')*$(printf '\t')frame$(printf '\t')*"
  within 120 photosIn "$1" || fail "$(at count Photos) photos in the grid, not $1" 12
  xdotool windowactivate --sync "$wid"
  within 60 focusIs Photos || fail "the keyboard is on '$(focusName)', not in the grid" 13
  within 30 lineHeard 0 "$gridHeard" >/dev/null ||
    fail "the grid was not heard at start (heard [$(shown "$(focusSince 0)")])" 13
  mark=$(lineHeard 0 "$gridHeard")
}
key() { xdotool key --clearmodifiers "$@"; }
activeId() { xdotool getactivewindow 2>/dev/null; }
activeName() { xdotool getwindowname "$(activeId)" 2>/dev/null; }
activeIs() { [ "$(activeId)" = "$1" ]; }
activeNamed() { [ "$(activeName)" = "$1" ]; }
named() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
shown() { printf '%s' "$1" | tr '\t\n' ' |'; }
# A focus event as the listener writes it, without its time and kind:
# heardAs ROLE NAME WINDOW-ROLE WINDOW-NAME.
heardAs() { printf '%s\t%s\t%s\t%s' "$1" "$2" "$3" "$4"; }
eventCount() { wc -l <"$events"; }
# The focus events after the first N events: "ROLE<tab>NAME<tab>WINDOW-ROLE
# <tab>WINDOW-NAME", one a line.
focusSince() { tail -n +$(($1 + 1)) "$events" | awk -F'\t' '$2 == "focus" { print $3 "\t" $4 "\t" $5 "\t" $6 }'; }
# The same, each after its line's number: "LINE<tab>ROLE<tab>...".
numberedFocusSince() {
  tail -n +$(($1 + 1)) "$events" | awk -F'\t' -v base="$1" '$2 == "focus" { print NR + base "\t" $3 "\t" $4 "\t" $5 "\t" $6 }'
}
# A focus event after the first N events whose name is NAME (or, with no
# NAME, any); heard N NAME ROLE also wants that role.
heard() { focusSince "$1" | awk -F'\t' -v n="${2-}" -v r="${3-}" '(n == "" || $2 == n) && (r == "" || $1 == r) { f = 1 } END { exit !f }'; }
# A focus event after the first N events that is not on NAME.
heardOther() { focusSince "$1" | awk -F'\t' -v n="$2" '$2 != n { f = 1 } END { exit !f }'; }
# The line of the first focus event after the first N events that matches
# the pattern WANT (a shell pattern of heardAs's form), or nothing.
lineHeard() {
  local line
  while IFS= read -r line; do
    # shellcheck disable=SC2053  # WANT is a pattern
    [[ ${line#*$'\t'} == $2 ]] && { echo "${line%%$'\t'*}"; return 0; }
  done < <(numberedFocusSince "$1")
  return 1
}
# heardOnly MARK WHAT CODE WANT...: once a focus event matching the last
# WANT came after the first MARK events, the focus events up to it are the
# WANTs, one each, in that order (shell patterns of heardAs's form). Sets
# `upto` to its line: the next key's events are read from there, so a late
# event of this key's is found among the next's.
heardOnly() {
  local mark=$1 what=$2 code=$3 got want i=0 line
  shift 3
  within 30 lineHeard "$mark" "${!#}" >/dev/null ||
    fail "$what: a reader heard [$(shown "$(focusSince "$mark")")], not [$(shown "$(printf '%s\n' "$@")")]" "$code"
  upto=$(lineHeard "$mark" "${!#}")
  got=$(numberedFocusSince "$mark" | awk -F'\t' -v u="$upto" '$1 <= u' | cut -f2-)
  [ "$(printf '%s\n' "$got" | grep -c .)" = $# ] ||
    fail "$what: a reader heard [$(shown "$got")], not [$(shown "$(printf '%s\n' "$@")")]" "$code"
  while IFS= read -r line; do
    i=$((i + 1)); want=${!i}
    # shellcheck disable=SC2053
    [[ $line == $want ]] ||
      fail "$what: a reader heard [$(shown "$got")], not [$(shown "$(printf '%s\n' "$@")")]" "$code"
  done <<<"$got"
}
# What a reader heard after the first N events, on one line, for a
# failure's message: focus events ("ROLE NAME, DESCRIPTION"), names and
# descriptions told ("told ROLE: NAME" / "told NAME: DESCRIPTION").
saidSince() {
  tail -n +$(($1 + 1)) "$events" | awk -F'\t' '
    $2 == "focus" { print $3 " " $4 (length($7) ? ", " $7 : "") }
    $2 == "name" { print "told " $3 ": " $4 }
    $2 == "description" { print "told " $4 ": " $7 }' | paste -sd'|'
}
# startWithPanel IMPORT KEY TITLE: the application on an empty project, the
# keyboard on IMPORT (Import Photos…), heard (code 12); Space opens its menu
# (13), the access key KEY chooses the source: the import panel TITLE comes
# active (13). Sets `pwid` to the panel, and `mark` to read its events from.
startWithPanel() {
  local importName=$1 accessKey=$2 panelTitle=$3 before
  startApp
  within 60 focusIs "$importName" || fail "the keyboard is on '$(focusName)', not on $importName" 12
  xdotool windowactivate --sync "$wid"
  within 30 lineHeard 0 "$(heardAs "push button" "$importName" frame "Untitled*")" >/dev/null ||
    fail "$importName was not heard at launch ([$(saidSince 0)])" 12
  before=$(wins)
  key space
  within 30 added "$before" || fail "Space on $importName opened no menu" 13
  mark=$(eventCount)
  key "$accessKey"
  within 60 activeNamed "$panelTitle" || fail "$accessKey in the menu: no active import panel ('$(activeName)' is active)" 13
  pwid=$(activeId)
}
# The window names a reader was told after the first N events.
namesSince() { tail -n +$(($1 + 1)) "$events" | awk -F'\t' '$2 == "name" && ($3 == "frame" || $3 == "dialog") { print $4 }'; }
toldName() { namesSince "$1" | grep -qxF -- "$2"; }
# The descriptions a reader was told after the first N events, of NAME.
descriptionsSince() { tail -n +$(($1 + 1)) "$events" | awk -F'\t' -v n="$2" '$2 == "description" && $4 == n { print $7 }'; }
toldStarting() { descriptionsSince "$1" "$2" | grep -q "^$3"; }
