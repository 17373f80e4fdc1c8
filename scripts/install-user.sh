#!/usr/bin/env bash
# Installs the built program for the current user, no root needed: the
# programs, stripped, under ~/.local (bin/, libexec/), and what the desktop
# reads (desktop entries, project type, icons, thumbnailer, file-manager
# menus, man pages) under $XDG_DATA_HOME (~/.local/share unless set), where
# the desktop looks for it. Then it updates this user's desktop databases so
# that file managers offer "Vimmerly" and "Add to Vimmerly" in their "Open
# With" menus. Every entry names its program by its full path, so it runs in
# a session whose PATH lacks ~/.local/bin (a folder made after the login).
#
# The install never changes which program opens a type by default. Where
# the user's applications folder has no desktop cache (entries of other
# programs there are then not counted as defaults), the cache it makes names
# only its own entries. A user's
# desktop entries come before the system's, so a new per-user entry for
# image/jpeg would become the answer wherever the user never chose one; for
# every type our entries offer whose default the install changed to one of
# ours, the previous default is written back as the user's explicit choice
# (xdg-mime default). Types without any default before stay without a
# choice of ours.
#
# Everything the install adds is listed in $XDG_DATA_HOME/vimmerly/installed-files:
# its files, the folders and desktop caches it made, the default choices it
# wrote with what stood there before. scripts/uninstall-user.sh takes it all
# away again. Installing over an earlier install keeps that list's account of
# what was there first.
#
#   scripts/install-user.sh
#
# Environment: VIMMERLY_BUILD_DIR (default build), VIMMERLY_PREFIX (the
# programs' folder, default ~/.local).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/user-install-common.sh
. scripts/user-install-common.sh

build=${VIMMERLY_BUILD_DIR:-build}
prefix=${VIMMERLY_PREFIX:-$HOME/.local}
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

# The install goes to a stage first: nothing lands unless all of it was made.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" --strip >/dev/null
staged=$stage$prefix
# Where a staged file goes: share/ to the data folder, the rest (bin/,
# libexec/) under the prefix.
target_of() {
  case $1 in
    share/*) printf '%s\n' "$data_home/${1#share/}" ;;
    *) printf '%s\n' "$prefix/$1" ;;
  esac
}
mapfile -t files < <(cd "$staged" && find . ! -type d | sed 's|^\./||' | sort)
# The top folders the install writes into, and what is in them now.
mapfile -t tops < <(for f in "${files[@]}"; do
                      t=$(target_of "$f")
                      case $t in
                        "$data_home"/*) r=${t#"$data_home"/}; printf '%s\n' "$data_home/${r%%/*}" ;;
                        *) r=${t#"$prefix"/}; printf '%s\n' "$prefix/${r%%/*}" ;;
                      esac
                    done | sort -u)
snapshot() {
  local t d
  for t in "${tops[@]}"; do
    if [ -e "$t" ]; then find "$t"; fi
  done
  for t in "${tops[@]}"; do
    d=$t
    while [ ! -e "$d" ]; do printf '(missing)%s\n' "$d"; d=$(dirname "$d"); done
  done
}
mimeapps=$config_home/mimeapps.list
had_mimeapps=0
[ -e "$mimeapps" ] && had_mimeapps=1
had_defaults_section=0
[ $had_mimeapps = 1 ] && grep -q '^\[Default Applications\]' "$mimeapps" && had_defaults_section=1
snapshot | sort >"$stage.before"
# A cache of the whole applications folder stays one; otherwise the cache
# describes our entries only.
apps_cache_whole=0
if [ -e "$apps_cache" ] && ! apps_cache_is_ours; then apps_cache_whole=1; fi

for f in "${files[@]}"; do
  to=$(target_of "$f")
  mkdir -p "$(dirname "$to")"
  # A new name, then a rename: a program that runs keeps its old file.
  cp -P --preserve=mode "$staged/$f" "$to.vimmerly-new"
  mv -f "$to.vimmerly-new" "$to"
done
update_desktop_databases
if [ $apps_cache_whole = 1 ]; then
  update_apps_cache_whole
else
  mapfile -t our_entries < <(for f in "${files[@]}"; do
                               t=$(target_of "$f")
                               if [[ $t == "$apps_dir"/*.desktop ]]; then printf '%s\n' "$t"; fi
                             done)
  if [ ${#our_entries[@]} -gt 0 ]; then write_apps_cache_of "${our_entries[@]}"; fi
fi

declare -a wrote=()
if [ $have_xdg_mime = 1 ]; then
  had=()
  for t in "${types[@]}"; do [ -z "${before[$t]}" ] || had+=("$t"); done
  while IFS=$'\t' read -r t now; do
    was=${before[$t]}
    [ "$now" != "$was" ] || continue
    for o in "${ours[@]}"; do
      if [ "$now" = "$o" ]; then
        wrote+=("$t"$'\t'"$was"$'\t'"$(default_choice "$mimeapps" "$t")")
        xdg-mime default "$was" "$t"
      fi
    done
  done < <(defaults_of "${had[@]}")
  [ ${#wrote[@]} = 0 ] || echo "install-user: kept your default application for ${#wrote[@]} file types"
else
  echo "install-user: xdg-mime not found (package xdg-utils): default applications not checked" >&2
fi

# The account of the install: the earlier one's records of what it made
# stay (that is what was there first), its files that this build no longer
# installs go.
old=$stage.old
: >"$old"
[ -f "$manifest" ] && cp "$manifest" "$old"
mapfile -t targets < <(for f in "${files[@]}"; do target_of "$f"; done)
declare -A installed=()
for p in "${targets[@]}"; do installed[$p]=1; done
while IFS=$'\t' read -r kind path _; do
  if [ "$kind" = file ] && [ -z "${installed[$path]:-}" ]; then rm -f -- "$path"; fi
done <"$old"
snapshot | sort >"$stage.after"
{
  printf '# Made by scripts/install-user.sh; scripts/uninstall-user.sh reads it.\n'
  printf 'file\t%s\n' "${targets[@]}"
  grep -E $'^(made|dir|default|mimeapps)\t' "$old" || true
  # What is new and not an installed file: folders, and the caches the
  # desktop's databases made.
  comm -13 "$stage.before" "$stage.after" | while IFS= read -r p; do
    if [[ $p == "(missing)"* ]] || [ -n "${installed[$p]:-}" ] || [ "$p" = "$manifest" ]; then continue; fi
    if [ -d "$p" ]; then printf 'dir\t%s\n' "$p"; else printf 'made\t%s\n' "$p"; fi
  done
  # Folders above them that did not exist.
  sed -n 's/^(missing)//p' "$stage.before" | while IFS= read -r p; do
    if [ -d "$p" ]; then printf 'dir\t%s\n' "$p"; fi
  done
  [ ${#wrote[@]} = 0 ] || printf 'default\t%s\n' "${wrote[@]}"
  if [ ${#wrote[@]} -gt 0 ] && ! grep -q $'^mimeapps\t' "$old"; then
    printf 'mimeapps\t%s\t%s\t%s\n' "$mimeapps" "$had_mimeapps" "$had_defaults_section"
  fi
} | awk -F'\t' '!seen[$1 FS $2]++' >"$stage.manifest"
mkdir -p "$(dirname "$manifest")"
mv -f "$stage.manifest" "$manifest"
rm -f "$stage.before" "$stage.after" "$old"
echo "install-user: installed: programs in $prefix/bin, desktop files in $data_home"
if [ "$data_home" != "$prefix/share" ] && [ -d "$data_home/man" ]; then
  # man looks beside the programs on PATH (PREFIX/share/man), not in the data folder.
  echo "install-user: the manual pages are in $data_home/man; for man to find them: export MANPATH=\"$data_home/man:\""
fi
echo "install-user: scripts/uninstall-user.sh removes it again"
