# What a journey reads of the application's accessibility tree, through the
# reader $atspi (keyboard_journey_atspi.py): sourced by the journey scripts.
# The reader answers 0 with an answer, 1 when it read the tree and found
# nothing, 2 or 3 when it could not read it; a check holds only on what was
# read, so a tree that cannot be read fails both `shows` and `hides`. What
# the reader says on stderr goes to $atspiLog when that is set.
at() { /usr/bin/python3 "$atspi" "$@" 2>>"${atspiLog:-/dev/null}"; }
focusName() { at focus | cut -f2; }
focusIs() { [ "$(focusName)" = "$1" ]; }
valueOf() { at value "$1" "$2"; }
valueIs() { [ "$(valueOf "$1" "$2")" = "$3" ]; }
valueAbove() { local v; v=$(valueOf "$1" "$2") && [ -n "$v" ] && awk -v v="$v" -v m="$3" 'BEGIN { exit !(v > m) }'; }
shows() { at shows "$1"; }
# Read, and not there.
hides() { local status=0; at shows "$1" || status=$?; [ "$status" = 1 ]; }
photosIn() { [ "$(at count Photos)" = "$1" ]; }
selectedIn() { [ "$(at selected Photos)" = "$1" ]; }
