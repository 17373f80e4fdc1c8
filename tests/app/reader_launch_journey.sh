# The launch journeys of vimmerly_reader_launch_journey_test.cpp: run by
# testenv::Journey (its helpers: within, wins, settle) under Xvfb, openbox
# and a session bus of its own, with xdotool keys alone and a listener on the
# accessibility bus for what a screen reader hears of the launch: the
# windows' activations and names, the focus events. What the reader
# journeys share is in reader_journey.sh.
#
# Each key is pressed once and followed by a wait for what a reader must
# hear of it, never by a pause; what the launch led to is read up to what
# the first key led to (the bus keeps each application's events in order).
#
# $1 the part: first-launch or reopen; $2 the application, $3 the folder for
# screenshots and logs, $4 the reader (keyboard_journey_atspi.py,
# atspi_checks.sh and reader_journey.sh beside it), $5 the listener; then,
# per part:
#   first-launch: $6 the tour's title, $7 the name a project without a
#           file goes by ("Untitled"); the photos given to the launch (a
#           home where the tour has never been shown)
#   reopen: $6 the project's name, $7 the name a project without a file
#           goes by ("Untitled"); what the launch is given (nothing, when
#           the window state names the project; the project itself)
part=$1; app=$2; shots=$3; atspi=$4; listen=$5; shift 5
. "$(dirname "$atspi")/reader_journey.sh"
listenFor --changes

# The events of KIND ("focus", "activate", "deactivate", "name") up to line
# TO, one a line: "LINE<tab>ROLE<tab>NAME<tab>WINDOW-ROLE<tab>WINDOW-NAME".
eventsUpTo() {
  awk -F'\t' -v k="$1" -v to="$2" 'NR > to { exit } $2 == k { print NR "\t" $3 "\t" $4 "\t" $5 "\t" $6 }' "$events"
}
# What a reader heard up to line TO, for a failure's message.
saidUpTo() {
  awk -F'\t' -v to="$1" 'NR > to { exit } $2 != "description" { print $2 " " $3 " " $4 " (" $5 " " $6 ")" }' "$events" |
    paste -sd'|'
}
# startMain PATTERN ARG...: the application started on the arguments into
# $pid, and its main window, the first visible one whose name matches the
# pattern (an extended regular expression), into $wid (code 11 if none).
startMain() {
  local pattern=$1; shift
  "$app" "$@" 2>"$HOME/app.log" & pid=$!
  wid=$(timeout 90 xdotool search --sync --onlyvisible --pid $pid --name "$pattern" | head -1)
  [ -n "$wid" ] || fail "no main window" 11
}
mainName() { xdotool getwindowname "$wid"; }

case $part in
first-launch)
  tour=$1; untitledPattern=$2; shift 2
  count=$#
  startMain "^$untitledPattern" "$@"
  log "the first launch with $count photos: the tour comes over the window, the photos go into the grid"
  within 60 activeNamed "$tour" || fail "no tour at the first launch ('$(activeName)' is active)" 12
  within 30 lineHeard 0 "dialog$(printf '\t')$tour$(printf '\t')*" >/dev/null ||
    fail "the tour was not heard ([$(saidUpTo 100000)])" 12
  within 120 photosIn "$count" || fail "$(at count Photos) photos in the grid, not $count" 13
  activeNamed "$tour" || fail "the tour lost the keyboard as the photos came ('$(activeName)' is active)" 14
  settle 01-launched || true
  log "Escape: the tour goes, the window takes the keyboard, heard on the grid"
  mark=$(eventCount)
  key Escape
  gridHeard="list$(printf '\t')Photos$(printf '\t')frame$(printf '\t')*"
  within 30 lineHeard "$mark" "$gridHeard" >/dev/null ||
    fail "Escape on the tour: the grid was not heard ([$(saidUpTo 100000)])" 15
  # Before the key, what the launch told: the tour alone, once, taking the
  # keyboard once; nothing of the main window (it comes as the tour goes).
  tourFocus=$(eventsUpTo focus "$mark" | awk -F'\t' -v t="$tour" '$2 == "dialog" && $3 == t' | grep -c .)
  [ "$tourFocus" = 1 ] || fail "the launch told the tour $tourFocus times: [$(saidUpTo "$mark")]" 20
  tourActive=$(eventsUpTo activate "$mark" | awk -F'\t' -v t="$tour" '$3 == t' | grep -c .)
  [ "$tourActive" = 1 ] || fail "the launch activated the tour $tourActive times: [$(saidUpTo "$mark")]" 21
  [ "$(eventsUpTo focus "$mark" | grep -c .)" = 1 ] ||
    fail "the launch told more than the tour: [$(saidUpTo "$mark")]" 22
  [ "$(eventsUpTo activate "$mark" | grep -c .)" = 1 ] ||
    fail "the launch activated more than the tour: [$(saidUpTo "$mark")]" 23
  # Then the grid once, alone, and nothing else until the next key.
  heardOnly "$mark" "Escape on the tour" 24 "$gridHeard"
  within 30 focusIs Photos || fail "after Escape the keyboard is on '$(focusName)', not in the grid" 24
  settle 02-grid || true
  log "Right: a photo is chosen, heard alone (the grid is not heard again)"
  mark=$upto
  key Right
  heardOnly "$mark" "Right in the grid" 25 "list item$(printf '\t')*$(printf '\t')frame$(printf '\t')*"
  settle 03-photo || true
  ;;
reopen)
  name=$1; untitled=$2; shift 2
  startMain "^($name|$untitled)" "$@"
  log "the launch shows $name: the window goes by its name from its show on"
  within 90 eval '[ "$(mainName)" = "$name" ]' || fail "the window is called '$(mainName)', not $name" 12
  within 120 photosIn 2 || fail "$(at count Photos) photos in the grid, not 2" 13
  xdotool windowactivate --sync "$wid"
  within 60 focusIs Photos || fail "the keyboard is on '$(focusName)', not in the grid" 14
  gridHeard="list$(printf '\t')Photos$(printf '\t')frame$(printf '\t')*"
  within 30 lineHeard 0 "$gridHeard" >/dev/null || fail "the grid was not heard ([$(saidUpTo 100000)])" 14
  settle 01-reopened || true
  log "Right: a photo is chosen, heard alone"
  mark=$(lineHeard 0 "$gridHeard")
  key Right
  heardOnly "$mark" "Right in the grid" 15 "list item$(printf '\t')*$(printf '\t')frame$(printf '\t')*"
  # Every window a reader was told of up to the key, by any event (its
  # activation, a control taking the keyboard in it, its name as it changed,
  # the title a deactivation carries): the project's name, never the name
  # of a project without a file first.
  told=$(awk -F'\t' -v to="$upto" 'NR > to { exit }
    $2 == "focus" { print $6 } $2 == "activate" || $2 == "deactivate" { print $4 }
    $2 == "name" && ($3 == "frame" || $3 == "dialog") { print $4 }' "$events" | sort -u)
  while IFS= read -r title; do
    [ -n "$title" ] || continue
    [[ $title == "$untitled"* ]] && fail "a reader was told of a window named '$title': [$(saidUpTo "$upto")]" 20
  done <<<"$told"
  grep -qxF "$name" <<<"$told" || fail "no window named $name was told: [$(saidUpTo "$upto")]" 21
  # Nor was it renamed to the project's name once there: it was on the bus,
  # and a reader may have heard it, under another name before.
  renamed=$(eventsUpTo name "$upto" | awk -F'\t' -v n="$name" '$2 == "frame" && $3 == n' | grep -c .)
  [ "$renamed" = 0 ] || fail "the window was renamed to $name after it showed: [$(saidUpTo "$upto")]" 22
  # The window comes with its photos: the grid is the first control heard
  # in it, never Import Photos… of an empty window first.
  first=$(eventsUpTo focus "$upto" | awk -F'\t' '$4 == "frame" { print $2 "\t" $3; exit }')
  [ "$first" = "list$(printf '\t')Photos" ] ||
    fail "the first control heard in the window was '$first', not the grid: [$(saidUpTo "$upto")]" 23
  settle 02-photo || true
  ;;
*)
  fail "no part $part" 2
  ;;
esac
finish
