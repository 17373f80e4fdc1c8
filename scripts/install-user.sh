#!/usr/bin/env bash
# Installs the built program for the current user: under ~/.local by default
# (desktop entries, project type, icons, helpers, man pages; no root needed),
# and updates this user's desktop databases so that file managers offer
# "Vimmerly" and "Add to Vimmerly" in their "Open With" menus.
#
# The install never changes which program opens a type by default. A user's
# desktop entries come before the system's, so a new per-user entry for
# image/jpeg would become the answer wherever the user never chose one; for
# every type our entries offer whose default the install changed to one of
# ours, the previous default is written back as the user's explicit choice
# (xdg-mime default). Types without any default before stay without a
# choice of ours.
#
#   scripts/install-user.sh
#
# Environment: VIMMERLY_BUILD_DIR (default build), VIMMERLY_PREFIX (default
# $XDG_DATA_HOME/.. i.e. ~/.local).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VIMMERLY_BUILD_DIR:-build}
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
prefix=${VIMMERLY_PREFIX:-$(dirname "$data_home")}
ours=(vimmerly.desktop vimmerly-share.desktop)

# The media types the entries offer (the project type and the address
# schemes are ours to answer).
mapfile -t types < <(sed -n 's/^MimeType=//p' resources/desktop/vimmerly.desktop.in \
                       resources/share/vimmerly-share.desktop | tr ';' '\n' |
                     grep -E '^(image|audio|video)/' | sort -u)

# "TYPE<tab>DEFAULT" for each type given, asked side by side (each answer
# takes xdg-mime a second or two).
defaults_of() {
  printf '%s\n' "$@" |
    xargs -r -P 8 -I{} sh -c 'printf "%s\t%s\n" "$1" "$(xdg-mime query default "$1" 2>/dev/null)"' _ {}
}

have_xdg_mime=0
command -v xdg-mime >/dev/null && have_xdg_mime=1
declare -A before=()
if [ $have_xdg_mime = 1 ]; then
  while IFS=$'\t' read -r t d; do before[$t]=$d; done < <(defaults_of "${types[@]}")
fi

cmake --install "$build" --prefix "$prefix" >/dev/null
# The desktop's databases of MIME types and applications, for this user only.
if [ "$prefix/share" = "$data_home" ] || [ "$(realpath -m "$prefix/share")" = "$(realpath -m "$data_home")" ]; then
  command -v update-mime-database >/dev/null && update-mime-database "$data_home/mime" || true
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$data_home/applications" || true
  command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data_home/icons/hicolor" 2>/dev/null || true
fi

if [ $have_xdg_mime = 1 ]; then
  had=()
  for t in "${types[@]}"; do [ -z "${before[$t]}" ] || had+=("$t"); done
  kept=0
  while IFS=$'\t' read -r t now; do
    was=${before[$t]}
    [ "$now" != "$was" ] || continue
    for o in "${ours[@]}"; do
      if [ "$now" = "$o" ]; then
        xdg-mime default "$was" "$t"
        kept=$((kept + 1))
      fi
    done
  done < <(defaults_of "${had[@]}")
  [ $kept = 0 ] || echo "install-user: kept your default application for $kept file types"
else
  echo "install-user: xdg-mime not found (package xdg-utils): default applications not checked" >&2
fi
echo "install-user: installed under $prefix"
