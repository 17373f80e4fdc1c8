# The reader journeys of vimmerly_reader_share_journey_test.cpp: run by
# testenv::Journey (its helpers: within, wins, added, settle) under Xvfb,
# openbox and a session bus of its own, with xdotool keys alone and a
# listener on the accessibility bus for what a screen reader hears (focus
# events with their descriptions, and the names and descriptions that change
# while a control has the keyboard: scripts/atspi-events.py --changes). What
# the reader journeys share is in reader_journey.sh.
#
# Each key is pressed once and followed by a wait for what a reader must
# hear of it, never by a pause.
#
# $1 the part: result or albums; $2 the application, $3 the folder for
# screenshots and logs, $4 the tree reader (keyboard_journey_atspi.py, with
# atspi_checks.sh and reader_journey.sh beside it), $5 the listener, $6 the
# label reader (reader_share_atspi.py); then, per part:
#   result: $7 the result window's title, $8 Play, $9 Pause, $10 what Play
#           says (its description), $11 what Pause says, $12 the time
#           played's name, $13 the time remaining's; the photos (64: the
#           shortest movie made without a question)
#   albums: $7 Import Photos…, $8 the access key of its menu's Flickr item,
#           $9 the panel's title, $10 the name of Flickr's groups (Albums),
#           $11 what the source says (it has no key to sign in with)
part=$1; app=$2; shots=$3; atspi=$4; listen=$5; labels=$6; shift 6
. "$(dirname "$atspi")/reader_journey.sh"
listenFor --changes

# The line of the first event after the first N events of KIND (focus,
# name, description) on a ROLE in the window WINDOW whose name (for a focus
# or a name event) or description (for a description event) is WANT; for a
# focus event, DESCRIPTION also has to be its description.
lineOf() {
  awk -F'\t' -v from="$1" -v kind="$2" -v role="$3" -v win="$4" -v want="$5" -v desc="${6-}" '
    NR <= from || $2 != kind || $3 != role || $6 != win { next }
    kind == "description" && $7 == want { print NR; exit }
    kind == "name" && $4 == want { print NR; exit }
    kind == "focus" && $4 == want && $7 == desc { print NR; exit }' "$events"
}
told() { [ -n "$(lineOf "$@")" ]; }
# The text a reader reads of the label NAME (beside its name).
labelText() { /usr/bin/python3 "$labels" text "$1" 2>>"$atspiLog"; }
labelIs() { [ "$(labelText "$1")" = "$2" ]; }

case $part in
result)
  title=$1; play=$2; pause=$3; playSays=$4; pauseSays=$5; played=$6; remaining=$7; shift 7
  startApp "$@"
  inGrid $#
  log "Ctrl+Return: the question whether to make the movie without sound"
  key ctrl+Return
  within 60 eval '[ -n "$(tail -n +$((mark + 1)) "$events" | awk -F"\t" '"'"'$2 == "focus" && $5 == "alert"'"'"')" ]' ||
    fail "Ctrl+Return: no question was heard ([$(saidSince "$mark")])" 20
  mark=$(eventCount)
  log "Return: the movie is made; the result window takes the keyboard on $play"
  key Return
  within 400 eval 'tail -n +$((mark + 1)) "$events" | awk -F"\t" -v t="$title" '"'"'$2 == "focus" && $6 == t { f = 1 } END { exit !f }'"'"'' ||
    fail "the result window '$title' was not heard ([$(saidSince "$mark")])" 21
  told "$mark" focus "push button" "$title" "$play" "$playSays" ||
    fail "the result window: a reader heard [$(saidSince "$mark")], not $play saying '$playSays'" 22
  focusIs "$play" || fail "the keyboard is on '$(focusName)', not on $play" 22
  log "the times, as a reader reads them"
  within 30 labelIs "$played" "0:00" ||
    fail "'$played' reads '$(labelText "$played")', not 0:00" 23
  startLeft=$(labelText "$remaining")
  [[ $startLeft == -0:0[0-9] ]] || fail "'$remaining' reads '$startLeft', not the movie's length" 23
  settle 01-result || true
  log "Right: a second on; the times read so"
  key Right
  within 30 labelIs "$played" "0:01" || fail "after Right '$played' reads '$(labelText "$played")', not 0:01" 24
  within 30 eval '[ "$(labelText "$remaining")" != "$startLeft" ]' ||
    fail "after Right '$remaining' still reads '$startLeft'" 24
  [[ $(labelText "$remaining") == -0:0[0-9] ]] || fail "after Right '$remaining' reads '$(labelText "$remaining")'" 24
  mark=$(eventCount)
  log "Space: the movie plays; the button is told as $pause, saying '$pauseSays'"
  key space
  within 30 eval 'told "$mark" name "push button" "$title" "$pause" && told "$mark" description "push button" "$title" "$pauseSays"' ||
    fail "Space on $play: a reader was told [$(saidSince "$mark")], not $pause saying '$pauseSays'" 25
  at=$(lineOf "$mark" name "push button" "$title" "$pause")
  log "the movie plays to its end: the button is told as $play again, saying '$playSays'"
  within 120 eval 'told "$at" name "push button" "$title" "$play" && told "$at" description "push button" "$title" "$playSays"' ||
    fail "at the movie's end a reader was told [$(saidSince "$at")], not $play saying '$playSays'" 26
  # Nothing took the keyboard meanwhile, and the last of each said agrees.
  moved=$(tail -n +$((mark + 1)) "$events" | awk -F'\t' '$2 == "focus"')
  [ -z "$moved" ] || fail "the keyboard moved while the movie played: [$(saidSince "$mark")]" 27
  last=$(tail -n +$((mark + 1)) "$events" | awk -F'\t' '$3 == "push button" && $2 == "name" { n = $4 } $3 == "push button" && $2 == "description" { d = $7 } END { print n "|" d }')
  [ "$last" = "$play|$playSays" ] || fail "a reader was left with '$last', not '$play|$playSays'" 27
  within 30 labelIs "$played" "0:00" || fail "at the end '$played' reads '$(labelText "$played")', not 0:00" 28
  log "heard: $(saidSince "$mark")"
  settle 02-played || true
  ;;
albums)
  importName=$1; accessKey=$2; panelTitle=$3; groups=$4; reason=$5
  startWithPanel "$importName" "$accessKey" "$panelTitle"
  inPanel() { tail -n +$(($1 + 1)) "$events" | awk -F'\t' -v t="$panelTitle" '$2 == "focus" && $6 == t' | grep -c .; }
  within 60 eval '[ "$(inPanel "$mark")" -gt 0 ]' || fail "nothing in the panel was heard ([$(saidSince "$mark")])" 14
  # The source says why it cannot sign in: the keyboard is on it once that
  # is heard; Tab goes on from there.
  saysWhy() { tail -n +$((mark + 1)) "$events" | awk -F'\t' -v r="$reason" '($2 == "focus" || $2 == "description") && $7 == r' | grep -q .; }
  within 30 saysWhy || fail "the source was not heard saying '$reason' ([$(saidSince "$mark")])" 14
  settle 01-panel || true
  start=$(eventCount)
  log "Tab round the panel, each Tab heard before the next"
  for i in 1 2 3 4 5 6 7 8; do
    mark=$(eventCount)
    key Tab
    within 30 eval '[ "$(inPanel "$mark")" -gt 0 ]' || fail "Tab $i was not heard ([$(saidSince "$start")])" 15
  done
  stops=$(tail -n +$((start + 1)) "$events" | awk -F'\t' '$2 == "focus" { print $3 "\t" $4 }')
  log "heard: $(saidSince "$start")"
  # The groups are one stop, a combo box; nothing else is heard by their name.
  printf '%s\n' "$stops" | grep -qxF "combo box$(printf '\t')$groups" ||
    fail "Tab never reached the $groups combo box: [$(saidSince "$start")]" 16
  wrong=$(printf '%s\n' "$stops" | awk -F'\t' -v g="$groups" '$2 == g && $1 != "combo box"' | sort -u)
  [ -z "$wrong" ] || fail "$groups was heard as [$(shown "$wrong")], not as a combo box: [$(saidSince "$start")]" 17
  settle 02-tabbed || true
  ;;
*) fail "no part '$part'" 2 ;;
esac
finish
