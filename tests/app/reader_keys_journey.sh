# The reader journeys of vimmerly_reader_keys_journey_test.cpp: run by
# testenv::Journey (its helpers: within, wins, added, settle) under Xvfb,
# openbox and a session bus of its own, with xdotool keys alone and a
# listener on the accessibility bus for what a screen reader hears: focus
# events with the description a reader speaks after the name, and the
# descriptions that change (scripts/atspi-events.py --changes). What the
# journeys share is in reader_journey.sh.
#
# Each key is pressed once and followed by a wait for what a reader must
# hear of it, never by a pause; what a key led to is read up to what the
# next key led to (the bus keeps each application's events in order).
#
# $1 the part: order, songs, flickr-no-key, flickr-offline,
# flickr-try-again, instagram or failed; $2 the application, $3 the folder for screenshots and logs, $4 the
# reader (keyboard_journey_atspi.py, atspi_checks.sh and reader_journey.sh
# beside it), $5 the listener; then, per part:
#   order:  $6 Soundtrack, $7 Order…, $8 the list's place text ("%1 of %2"),
#           $9 the three songs' titles, comma-separated, in the order they
#           go in; the songs, the photos
#   songs:  $6 Soundtrack, $7 Next, $8 Edit, $9 Remove, $10 what the popover
#           tells of each song, in order, a shell pattern a line ("Showing
#           song 1 of 3: Alpha by Ann, *"), $11 what Edit says, $12 what
#           Remove says (patterns, of the third song); the songs, the photos
#   flickr-no-key: $6 Import Photos…, $7 the access key of its menu's
#           Flickr item, $8 the panel's title, $9 the source's name (Flickr),
#           $10 Sign In…, $11 the reason on screen
#   flickr-offline: $6, $7, $8, $9 as above, $10 Sign In…, $11 what the
#           sign-in view says, $12 what the error says (a pattern); the
#           error view offers Sign In… again
#   flickr-try-again: $6, $7, $8, $9 as above, $10 Try Again, $11 what the
#           error says (a pattern), $12 the signed-in account, $13 its
#           token's secret, put into the keyring before the start
#   instagram: $6, $7 (of the Instagram item), $8 as above, $9 the source's
#           name, $10 its message
#   failed: $6 the alert's Show, $7 the Failed Imports title, $8 Done, $9
#           what each row says, a pattern a line; the photo, the files that
#           cannot be imported
#   photo-order: $6 the grid's place text ("%1 of %2"), $7 the save
#           chooser's title, $8 the project to save; three photos
#   removals: $6 Import Photos…, $7 what one photo's removal says ("%1
#           removed, %2 left"), $8 what several photos' say ("%1 photos
#           removed, %2 left"); three photos
#   song-removals: $6 Soundtrack, $7 Remove, $8 what a song's removal says
#           ("%1 removed"), $9 what Remove All Soundtracks says ("%1 songs
#           removed"), $10 the access keys of Edit and of its Remove All
#           Soundtracks ("e r"), $11 the three songs' titles, comma-separated;
#           the songs, the photos
#   tour:   $6 the tour's title, $7 the last page's text (a pattern), $8 its
#           first link, $9 the text of the page before it (a pattern)
#   quality: $6 Settings, $7 Quality's first choice (Auto), $8 the choices
#           after it and their hints, "NAME<tab>HINT" a line; the photos
part=$1; app=$2; shots=$3; atspi=$4; listen=$5; shift 5
. "$(dirname "$atspi")/reader_journey.sh"
listenFor --changes

# The focus events after the first N events with their descriptions, each
# after its line's number: "LINE<tab>ROLE<tab>NAME<tab>WINDOW-ROLE<tab>
# WINDOW-NAME<tab>DESCRIPTION".
heardWithSince() {
  tail -n +$(($1 + 1)) "$events" |
    awk -F'\t' -v base="$1" '$2 == "focus" { print NR + base "\t" $3 "\t" $4 "\t" $5 "\t" $6 "\t" $7 }'
}
# The line of the first focus event after the first N events on ROLE NAME
# whose description matches the pattern WANT.
lineHeardWith() {
  local line rest role name desc
  while IFS= read -r line; do
    IFS=$'\t' read -r _ role name _ _ desc <<<"$line"
    # shellcheck disable=SC2053
    [[ $role == $2 && $name == $3 && $desc == $4 ]] && { echo "${line%%$'\t'*}"; return 0; }
  done < <(heardWithSince "$1")
  return 1
}
# hearsOnce MARK WHAT CODE ROLE NAME DESCRIPTION: after the first MARK
# events a reader hears the control ROLE NAME take the keyboard, saying
# DESCRIPTION (a pattern), and no other control before it. Sets `upto`.
hearsOnce() {
  local mark=$1 what=$2 code=$3
  within 30 lineHeardWith "$mark" "$4" "$5" "$6" >/dev/null ||
    fail "$what: a reader heard [$(saidSince "$mark")], not $4 '$5' saying '$6'" "$code"
  upto=$(lineHeardWith "$mark" "$4" "$5" "$6")
  [ "$(heardWithSince "$mark" | awk -F'\t' -v u="$upto" '$1 <= u' | grep -c .)" = 1 ] ||
    fail "$what: a reader heard [$(saidSince "$mark")], not $4 '$5' alone" "$code"
}
# The line of the first description told of NAME after the first N events
# that matches the pattern WANT, while NAME had the keyboard (the last focus
# event before it was NAME's): a reader speaks a new description of the
# control the keyboard is on, not of others.
lineTold() {
  local n=0 kind name desc focused=
  while IFS=$'\t' read -r _ kind _ name _ _ desc; do
    n=$((n + 1))
    if [ "$kind" = focus ]; then focused=$name; continue; fi
    # shellcheck disable=SC2053
    [ "$kind" = description ] && [ $n -gt "$1" ] && [ "$name" = "$focused" ] && [[ $name == $2 && $desc == $3 ]] &&
      { echo $n; return 0; }
  done <"$events"
  return 1
}
# toldOnce MARK WHAT CODE NAME DESCRIPTION: after the first MARK events the
# control NAME, which keeps the keyboard, tells DESCRIPTION (a pattern), and
# no control took the keyboard meanwhile. Sets `upto`.
toldOnce() {
  local mark=$1 what=$2 code=$3
  within 30 lineTold "$mark" "$4" "$5" >/dev/null ||
    fail "$what: a reader heard [$(saidSince "$mark")], not '$4' telling '$5'" "$code"
  upto=$(lineTold "$mark" "$4" "$5")
  [ "$(heardWithSince "$mark" | awk -F'\t' -v u="$upto" '$1 <= u' | grep -c .)" = 0 ] ||
    fail "$what: a reader heard [$(saidSince "$mark")]: the keyboard moved" "$code"
  # A view whose keyboard goes to its button says it has the keyboard too
  # (Qt: the focus proxy's), and may come first in the tree: $viaSource.
  focusIs "$4" || { [ -n "${viaSource:-}" ] && focusIs "$viaSource"; } ||
    fail "$what: the keyboard is on '$(focusName)', not on '$4'" "$code"
}
# toldOrHeard MARK WHAT CODE ROLE NAME DESCRIPTION: one of the two, for a
# control that takes the keyboard back (told anew) or from another (heard).
toldOrHeard() {
  local mark=$1 what=$2 code=$3 role=$4 name=$5 says=$6
  within 30 eval 'lineTold "$mark" "$name" "$says" >/dev/null || lineHeardWith "$mark" "$role" "$name" "$says" >/dev/null' ||
    fail "$what: a reader heard [$(saidSince "$mark")], not '$5' saying '$6'" "$code"
  if lineHeardWith "$mark" "$4" "$5" "$6" >/dev/null; then
    hearsOnce "$@"
  else
    toldOnce "$mark" "$what" "$code" "$5" "$6"
  fi
}
# press KEY CHECK ARG...: KEY pressed once what the keys before it led to
# was read (up to $upto), then CHECK "$mark" ARG... with `mark` set there
# (hearsOnce, toldOnce, toldOrHeard). Sets `upto` as CHECK does.
press() { mark=$upto; key "$1"; "$2" "$mark" "${@:3}"; }
# What a reader heard after the first FROM events up to line TO, one a
# line: focus events ("ROLE NAME, DESCRIPTION") and the descriptions told of
# the control with the keyboard ("told NAME: DESCRIPTION").
heardBetween() {
  awk -F'\t' -v from="$1" -v to="$2" '
    NR > to { exit }
    $2 == "focus" { focused = $4; if (NR > from) print $3 " " $4 (length($7) ? ", " $7 : "") }
    $2 == "description" && $4 == focused && NR > from { print "told " $4 ": " $7 }' "$events"
}
# The line of the first focus event after the first N events in a window
# that is not named NAME.
lineFocusedOutside() {
  awk -F'\t' -v from="$1" -v w="$2" 'NR > from && $2 == "focus" && $6 != w { print NR; f = 1; exit } END { exit !f }' "$events"
}
# The keyring's daemon answers for the Secret Service on the session bus
# (it registers a moment after it was started; asked before, the bus would
# start another, which never answers).
keyringUp() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
# Puts the secret of ACCOUNT's Flickr sign-in into the session's keyring,
# as the source keeps it.
storeFlickrToken() {
  within 30 keyringUp || return 1
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys

import gi

gi.require_version("Secret", "1")
from gi.repository import Secret

schema = Secret.Schema.new("org.vimmerly.Vimmerly.Secret", Secret.SchemaFlags.NONE,
                           {"service": Secret.SchemaAttributeType.STRING,
                            "account": Secret.SchemaAttributeType.STRING})
attributes = {"service": "qvsflickr-oauth", "account": sys.argv[1]}
stored = Secret.password_store_sync(schema, attributes, Secret.COLLECTION_DEFAULT, "journey", sys.argv[2], None)
sys.exit(0 if stored and Secret.password_lookup_sync(schema, attributes, None) == sys.argv[2] else 1)
PY
}
# Into the main window's grid, then Tab to Soundtrack and Space: the
# popover. Sets `mark` to read the next key's events from.
openPopover() {
  local soundtrack=$1 count=$2 title
  inGrid "$count"
  title=$(xdotool getwindowname "$wid")
  key Tab
  heardOnly "$mark" "Tab in the grid" 14 "$(heardAs "push button" "$soundtrack" frame "$title")"
  before=$(wins)
  mark=$upto
  key space
  within 60 added "$before" || fail "Space on $soundtrack opened nothing" 15
  pop=$w
  within 30 activeIs "$pop" || fail "the popover is not the active window ('$(activeName)' is)" 16
  within 30 heardOther "$mark" "$soundtrack" || fail "Space on $soundtrack: nothing heard in the popover" 16
  mark=$(lineHeard "$mark" "*$(printf '\t')dialog$(printf '\t')*")
}
# tabTo MARK NAME CODE [back]: Tab (Shift+Tab with "back") until NAME has
# the keyboard, at most 8 presses, each heard as one focus event where the
# keyboard is. Sets `upto` to the last one's line.
tabTo() {
  local name=$2 code=$3 back=${4:-} i line
  upto=$1
  for i in 1 2 3 4 5 6 7 8; do
    focusIs "$name" && return 0
    key ${back:+shift+}Tab
    within 30 eval '[ "$(heardWithSince "$upto" | grep -c .)" -ge 1 ]' ||
      fail "Tab: nothing heard (the keyboard is on '$(focusName)')" "$code"
    [ "$(heardWithSince "$upto" | grep -c .)" = 1 ] ||
      fail "Tab: a reader heard [$(saidSince "$upto")], more than one control" "$code"
    line=$(heardWithSince "$upto" | head -1)
    upto=${line%%$'\t'*}
    within 30 focusIs "$(cut -f3 <<<"$line")" ||
      fail "Tab: a reader heard '$(cut -f3 <<<"$line")', the keyboard is on '$(focusName)'" "$code"
  done
  focusIs "$name" || fail "Tab: never reached $name (the keyboard is on '$(focusName)')" "$code"
}

# The lines of the descriptions told of NAME after the first N events,
# "LINE<tab>DESCRIPTION".
numberedToldSince() {
  awk -F'\t' -v from="$1" -v n="$2" 'NR > from && $2 == "description" && $4 == n { print NR "\t" $7 }' "$events"
}
# A main window's name, read from its id.
mainName() { xdotool getwindowname "$wid"; }
# The photos of a saved project in its record's order, comma-separated.
savedOrder() { /usr/bin/python3 "$(dirname "$atspi")/photo_order.py" "$1" | paste -sd,; }

case $part in
photo-order)
  placeText=$1; saveTitle=$2; project=$3; shift 3
  photos=("$@"); p1=$(basename "$1"); p2=$(basename "$2"); p3=$(basename "$3")
  place() { local p=${placeText//"%1"/$1}; echo "${p//"%2"/3}"; }
  startApp "$@"
  inGrid 3
  name=$(basename "$project" .vimmerly)
  log "Save As $name: the record to read the order from"
  key ctrl+shift+s
  within 30 activeNamed "$saveTitle" || fail "Ctrl+Shift+S: no save chooser ('$(activeName)' is active)" 14
  xdotool type --delay 10 "$project"
  saveMark=$(eventCount)
  key Return
  within 60 test -f "$project/Info.plist" || fail "the project was not saved" 15
  within 30 eval '[ "$(mainName)" = "$name" ]' || fail "after Save As the window is called '$(mainName)'" 15
  within 30 focusIs Photos || fail "after Save As the keyboard is on '$(focusName)', not in the grid" 15
  # The grid takes the keyboard back as the chooser goes: heard there first.
  within 30 lineFocusedOutside "$saveMark" "$saveTitle" >/dev/null || fail "the grid was not heard after Save As" 15
  [ "$(savedOrder "$project")" = "$p1,$p2,$p3" ] || fail "the saved order is $(savedOrder "$project"), not $p1,$p2,$p3" 16
  mark=$(lineFocusedOutside "$saveMark" "$saveTitle")
  settle 01-saved || true

  log "Right, End, Home, Right: $p2 is chosen, heard with its place"
  # The first arrow chooses the first photo when none is current yet.
  key Right
  hearsOnce "$mark" "Right in the grid" 20 "list item" "*" "*"
  press End hearsOnce "End in the grid" 20 "list item" "$p3" "$(place 3)"
  press Home hearsOnce "Home in the grid" 20 "list item" "$p1" "$(place 1)"
  press Right hearsOnce "Right in the grid" 21 "list item" "$p2" "$(place 2)"
  log "Alt+End: $p2 goes to the end, heard with its new place; the window is edited"
  press alt+End hearsOnce "Alt+End in the grid" 22 "list item" "$p2" "$(place 3)"
  within 30 toldName "$mark" "$name*" || fail "Alt+End: the window's names told [$(shown "$(namesSince "$mark")")], not $name*" 23
  within 30 focusIs Photos || fail "Alt+End: the keyboard is on '$(focusName)', not in the grid" 23
  settle 02-at-the-end || true
  log "Ctrl+S: the record keeps $p1,$p3,$p2"
  mark=$upto
  key ctrl+s
  within 60 toldName "$mark" "$name" || fail "Ctrl+S: the project was not saved (told [$(shown "$(namesSince "$mark")")])" 24
  [ "$(savedOrder "$project")" = "$p1,$p3,$p2" ] || fail "the saved order is $(savedOrder "$project"), not $p1,$p3,$p2" 25
  log "Alt+Left: $p2 comes back, heard with its place"
  mark=$(eventCount)
  key alt+Left
  hearsOnce "$mark" "Alt+Left in the grid" 26 "list item" "$p2" "$(place 2)"
  within 30 toldName "$mark" "$name*" || fail "Alt+Left: the window's names told [$(shown "$(namesSince "$mark")")], not $name*" 27
  mark=$upto
  key ctrl+s
  within 60 toldName "$mark" "$name" || fail "Ctrl+S: the project was not saved (told [$(shown "$(namesSince "$mark")")])" 28
  [ "$(savedOrder "$project")" = "$p1,$p2,$p3" ] || fail "the saved order is $(savedOrder "$project"), not $p1,$p2,$p3" 29
  settle 03-back || true
  ;;
removals)
  importName=$1; oneRemoved=$2; severalRemoved=$3; shift 3
  p1=$(basename "$1"); p2=$(basename "$2")
  told() { local t=${1//"%1"/$2}; echo "${t//"%2"/$3}"; }
  startApp "$@"
  inGrid 3
  key Right
  hearsOnce "$mark" "Right in the grid" 20 "list item" "*" "*"
  press End hearsOnce "End in the grid" 20 "list item" "$(basename "$3")" "*"
  press Home hearsOnce "Home in the grid" 20 "list item" "$p1" "*"
  press Right hearsOnce "Right in the grid" 21 "list item" "$p2" "*"
  log "Delete: $p2 goes; heard on $p1, which is chosen: what went and how many are left"
  press Delete hearsOnce "Delete in the grid" 22 "list item" "$p1" "$(told "$oneRemoved" "$p2" 2)"
  within 30 photosIn 2 || fail "Delete: $(at count Photos) photos in the grid, not 2" 23
  settle 01-one-removed || true
  log "Ctrl+A, Delete: every photo goes; heard on $importName: how many went"
  key ctrl+a
  within 30 selectedIn 2 || fail "Ctrl+A: $(at selected Photos) photos selected, not 2" 24
  mark=$(eventCount)
  key Delete
  hearsOnce "$mark" "Ctrl+A, Delete" 25 "push button" "$importName" "$(told "$severalRemoved" 2 0)"
  focusIs "$importName" || fail "Delete: the keyboard is on '$(focusName)', not on $importName" 26
  settle 02-all-removed || true
  ;;
song-removals)
  soundtrack=$1; removeName=$2; songRemoved=$3; songsRemoved=$4; read -r editKey removeAllKey <<<"$5"
  IFS=, read -r t1 t2 t3 <<<"$6"; shift 6
  startApp "$@"
  openPopover "$soundtrack" $(($# - 3))
  log "to $removeName"
  tabTo "$mark" "$removeName" 20
  settle 01-popover || true
  log "Space on $removeName: $t1 goes; Remove tells it, not the song it would remove next"
  press space toldOnce "Space on $removeName" 21 "$removeName" "${songRemoved//"%1"/$t1}"
  # Nothing else told on it until the next key: no song it did not remove.
  settle 02-removed || true
  got=$(numberedToldSince "$mark" "$removeName" | cut -f2)
  [ "$got" = "${songRemoved//"%1"/$t1}" ] ||
    fail "Space on $removeName: a reader was told [$(shown "$got")], not '${songRemoved//"%1"/$t1}' once" 22
  log "Escape: the popover closes, the keyboard back on $soundtrack"
  mark=$(eventCount)
  key Escape
  within 30 eval '! wins | grep -qx "$pop"' || fail "Escape left the popover open" 23
  within 30 focusIs "$soundtrack" || fail "Escape: the keyboard is on '$(focusName)', not on $soundtrack" 23
  within 30 heard "$mark" "$soundtrack" || fail "Escape: $soundtrack was not heard ([$(saidSince "$mark")])" 23
  log "Edit, Remove All Soundtracks: heard on $soundtrack: how many songs went"
  mark=$(lineHeard "$mark" "*$(printf '	')$soundtrack$(printf '	')*")
  before=$(wins)
  key "alt+$editKey"
  within 30 added "$before" || fail "Alt+$editKey opened no menu" 24
  mark=$(eventCount)
  key "$removeAllKey"
  # The menu's item, then $soundtrack as the menu gives the keyboard back,
  # saying how many went; nothing else.
  note=${songsRemoved//"%1"/2}
  within 30 lineHeardWith "$mark" "push button" "$soundtrack" "$note" >/dev/null ||
    fail "Remove All Soundtracks: a reader heard [$(saidSince "$mark")], not $soundtrack saying '$note'" 25
  upto=$(lineHeardWith "$mark" "push button" "$soundtrack" "$note")
  [ "$(heardWithSince "$mark" | awk -F'\t' -v u="$upto" '$1 <= u && $2 != "menu item"' | grep -c .)" = 1 ] ||
    fail "Remove All Soundtracks: a reader heard [$(saidSince "$mark")], not $soundtrack alone after the menu" 25
  settle 03-all-removed || true
  ;;
tour)
  tour=$1; lastPage=$2; link=$3; pageBefore=$4
  startApp
  within 60 activeNamed "$tour" || fail "no tour at the first launch ('$(activeName)' is active)" 12
  within 30 lineHeard 0 "dialog$(printf '	')$tour$(printf '	')*" >/dev/null || fail "the tour was not heard ([$(saidSince 0)])" 12
  settle 01-tour || true
  log "Right until the last page: each Right tells the page or its detail, once the tour stands still"
  for i in $(seq 14); do
    lineTold 0 "$tour" "$lastPage" >/dev/null && break
    mark=$(eventCount)
    key Right
    within 30 eval '[ -n "$(numberedToldSince "$mark" "$tour")" ]' || fail "Right ($i): nothing told ([$(saidSince "$mark")])" 13
    settle "02-right-$i" || true
  done
  lineTold 0 "$tour" "$lastPage" >/dev/null || fail "the last page was never told ([$(saidSince 0)])" 14
  log "Tab: $link"
  mark=$(eventCount)
  key Tab
  within 30 heard "$mark" "$link" || fail "Tab on the last page: a reader heard [$(saidSince "$mark")], not $link" 15
  settle 03-link || true
  log "Left: the page before; the keyboard on the tour, heard with that page's text"
  mark=$(lineHeard "$mark" "*$(printf '	')$link$(printf '	')*")
  key Left
  hearsOnce "$mark" "Left from $link" 20 "dialog" "$tour" "$pageBefore"
  settle 04-page-before || true
  ;;
quality)
  settingsName=$1; firstChoice=$2; mapfile -t choices <<<"$3"; shift 3
  startApp "$@"
  inGrid $#
  log "Tab to $settingsName, Space: the settings popover"
  tabTo "$mark" "$settingsName" 20
  before=$(wins)
  key space
  within 60 added "$before" || fail "Space on $settingsName opened nothing" 21
  pop=$w
  within 30 activeIs "$pop" || fail "the popover is not the active window ('$(activeName)' is)" 21
  within 30 heardOther "$upto" "$settingsName" || fail "Space on $settingsName: nothing heard" 21
  tabTo "$(eventCount)" "$firstChoice" 22
  settle 01-settings || true
  i=0
  for line in "${choices[@]}"; do
    IFS=$'\t' read -r choice hint <<<"$line"
    i=$((i + 1))
    log "Right: $choice, heard once with its own hint"
    press Right hearsOnce "Right to $choice" $((22 + 2 * i)) "radio button" "$choice" "$hint"
    # Nothing told of it once the popover stands still: its own hint was
    # heard, not the one before it (told a moment after, it would come late).
    settle "02-chosen-$i" || true
    got=$(numberedToldSince "$upto" "$choice" | cut -f2)
    [ -z "$got" ] || fail "Right to $choice: told [$(shown "$got")] after it was heard" $((23 + 2 * i))
  done
  ;;
order)
  soundtrack=$1; orderName=$2; placeText=$3; IFS=, read -r t1 t2 t3 <<<"$4"; shift 4
  songs=("$1" "$2" "$3"); shift 3
  startApp "${songs[@]}" "$@"
  openPopover "$soundtrack" $#
  settle 01-popover || true
  log "Tab to $orderName"
  tabTo "$mark" "$orderName" 20
  place() { local p=${placeText//"%1"/$1}; echo "${p//"%2"/3}"; }

  log "Space on $orderName: the list takes the keyboard on the shown song"
  press space hearsOnce "Space on $orderName" 21 "*" "$t1" "$(place 1)"
  settle 02-order || true
  log "Down: the second song"
  press Down hearsOnce "Down in the list" 22 "*" "$t2" "$(place 2)"
  log "Alt+Down: $t2 goes last, told with its new place"
  press alt+Down hearsOnce "Alt+Down in the list" 23 "*" "$t2" "$(place 3)"
  settle 03-moved || true
  log "Escape: as Done, the keyboard back on $orderName"
  press Escape hearsOnce "Escape in the list" 24 "push button" "$orderName" "*"
  within 30 activeIs "$pop" || fail "Escape in the list: the popover is not active ('$(activeName)' is)" 25
  log "Space on $orderName again: the order stayed ($t1, $t3, $t2)"
  press space hearsOnce "Space on $orderName again" 26 "*" "$t1" "$(place 1)"
  press Down hearsOnce "Down in the list again" 27 "*" "$t3" "$(place 2)"
  press Tab hearsOnce "Tab in the list" 28 "push button" "*" "*"
  ;;
songs)
  soundtrack=$1; nextName=$2; editName=$3; removeName=$4; mapfile -t showing <<<"$5"; editSays=$6
  removeSays=$7; shift 7
  startApp "$@"
  photos=$(($# - 3))
  openPopover "$soundtrack" $photos
  # The control the popover opens on tells which song it shows.
  line=$(heardWithSince "$(( mark - 1 ))" | head -1)
  IFS=$'\t' read -r _ role name _ _ desc <<<"$line"
  # shellcheck disable=SC2053
  [[ $desc == ${showing[0]} ]] ||
    fail "the popover opened on $role '$name' saying '$desc', not '${showing[0]}'" 20
  settle 01-popover || true
  log "to $nextName"
  tabTo "$mark" "$nextName" 21
  got=$(heardWithSince "$((upto - 1))" | head -1 | cut -f6)
  # shellcheck disable=SC2053
  [[ $got == ${showing[0]} ]] || fail "$nextName says '$got', not '${showing[0]}'" 22
  for i in 1 2; do
    log "Space on $nextName: the next song is told"
    press space toldOnce "Space on $nextName ($i)" $((22 + i)) "$nextName" "${showing[$i]}"
    settle "0$((1 + i))-song-$((i + 1))" || true
  done
  log "to $editName and $removeName: each names the song"
  tabTo "$upto" "$editName" 30
  got=$(heardWithSince "$((upto - 1))" | head -1 | cut -f6)
  # shellcheck disable=SC2053
  [[ $got == $editSays ]] || fail "$editName says '$got', not '$editSays'" 31
  press Tab hearsOnce "Tab from $editName" 32 "push button" "$removeName" "$removeSays"
  ;;
flickr-no-key | instagram)
  importName=$1; accessKey=$2; panelTitle=$3; sourceName=$4
  if [ "$part" = flickr-no-key ]; then signIn=$5; reason=$6; else reason=$5; fi
  startWithPanel "$importName" "$accessKey" "$panelTitle"
  log "the panel: the keyboard on the source, which says '$reason'"
  # Heard as the source takes the keyboard, or told by it when it had it
  # while the panel was still loading.
  within 30 eval 'lineHeardWith "$mark" "*" "$sourceName" "$reason" >/dev/null || lineTold "$mark" "$sourceName" "$reason" >/dev/null' ||
    fail "the panel: a reader heard [$(saidSince "$mark")], not $sourceName saying '$reason'" 20
  [ "$part" = instagram ] || ! heardWithSince 0 | cut -f3 | grep -qxF "$signIn" ||
    fail "the panel: the keyboard went to the disabled $signIn ([$(saidSince 0)])" 21
  focusIs "$sourceName" || fail "the keyboard is on '$(focusName)', not on $sourceName" 22
  settle 01-panel || true
  log "Escape closes the panel"
  key Escape
  within 30 eval '! wins | grep -qx "$pwid"' || fail "Escape left the panel open" 23
  ;;
flickr-offline)
  importName=$1; accessKey=$2; panelTitle=$3; sourceName=$4; signIn=$5; signInSays=$6; errorSays=$7
  startWithPanel "$importName" "$accessKey" "$panelTitle"
  within 60 lineHeardWith "$mark" "push button" "$signIn" "$signInSays" >/dev/null ||
    fail "the panel: a reader heard [$(saidSince "$mark")], not $signIn saying '$signInSays'" 20
  viaSource=$sourceName
  within 30 eval 'focusIs "$signIn" || focusIs "$viaSource"' || fail "the keyboard is on '$(focusName)', not on $signIn" 21
  upto=$(eventCount)
  settle 01-sign-in || true
  for i in 1 2 3; do
    log "Space on $signIn ($i): no connection; the error is heard where the keyboard is, once"
    press space toldOrHeard "Space on $signIn ($i)" $((20 + i)) "push button" "$signIn" "$errorSays"
    [ "$i" = 1 ] && settle 02-error
  done
  ;;
flickr-try-again)
  importName=$1; accessKey=$2; panelTitle=$3; sourceName=$4; tryAgain=$5; errorSays=$6
  log "a signed-in account: its token in the keyring"
  storeFlickrToken "$7" "$8" 2>>"$atspiLog" || fail "the keyring did not keep the token" 19
  startWithPanel "$importName" "$accessKey" "$panelTitle"
  log "the panel: the albums cannot be read; the keyboard on $tryAgain, which says the error"
  viaSource=$sourceName
  within 60 eval 'lineHeardWith "$mark" "push button" "$tryAgain" "$errorSays" >/dev/null || lineTold "$mark" "$tryAgain" "$errorSays" >/dev/null' ||
    fail "the panel: a reader heard [$(saidSince "$mark")], not $tryAgain saying '$errorSays'" 20
  within 30 eval 'focusIs "$tryAgain" || focusIs "$viaSource"' || fail "the keyboard is on '$(focusName)', not on $tryAgain" 21
  settle 01-error || true
  upto=$(eventCount)
  first=$upto
  for i in 1 2 3; do
    log "Space on $tryAgain ($i): the albums are read again and cannot be; the error is heard where the keyboard is, once"
    press space toldOrHeard "Space on $tryAgain ($i)" $((21 + i)) "push button" "$tryAgain" "$errorSays"
    [ "$i" = 1 ] && settle 02-tried-again
  done
  # What the presses led to ends before what Escape leads to: the keyboard
  # in the main window. Three presses, three things heard.
  log "Escape closes the panel"
  key Escape
  within 30 eval '! wins | grep -qx "$pwid"' || fail "Escape left the panel open" 30
  within 30 lineFocusedOutside "$upto" "$panelTitle" >/dev/null || fail "Escape: no control of the main window was heard" 30
  heard=$(heardBetween "$first" "$(( $(lineFocusedOutside "$upto" "$panelTitle") - 1 ))")
  [ "$(grep -c . <<<"$heard")" = 3 ] || fail "three presses of $tryAgain: a reader heard [$(paste -sd'|' <<<"$heard")]" 31
  ;;
failed)
  showName=$1; failedTitle=$2; doneName=$3; mapfile -t rows <<<"$4"; shift 4
  startApp "$@"
  within 120 eval '[ "$(heardWithSince 0 | grep -c alert)" -ge 1 ]' || fail "the alert was not heard" 12
  mark=$(heardWithSince 0 | grep alert | tail -1 | cut -f1)
  if ! focusIs "$showName"; then
    key Tab
    hearsOnce "$mark" "Tab in the alert" 13 "push button" "$showName" "*"
    mark=$upto
  fi
  key space
  hearsOnce "$mark" "Space on $showName" 14 "push button" "$doneName" "*"
  within 30 activeNamed "$failedTitle" || fail "no $failedTitle window ('$(activeName)' is active)" 15
  settle 01-failed-imports || true
  log "Tab: the list, on its first item and why it failed"
  press Tab hearsOnce "Tab from $doneName" 20 "*" "${rows[0]}" "*"
  for i in $(seq 1 $((${#rows[@]} - 1))); do
    log "Down: item $((i + 1)) and why it failed"
    press Down hearsOnce "Down in the list ($i)" $((20 + i)) "*" "${rows[$i]}" "*"
  done
  settle 02-last-row || true
  log "Tab: out of the list, to $doneName"
  press Tab hearsOnce "Tab in the list" 30 "push button" "$doneName" "*"
  ! grep -F '..' "$events" | grep -vF '...' ||
    fail "a reader was told a doubled full stop: [$(grep -F '..' "$events" | grep -vF '...')]" 31
  ;;
esac
finish
