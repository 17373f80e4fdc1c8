#!/usr/bin/env bash
# Removes what scripts/install-user.sh installed for the current user, as
# its account $XDG_DATA_HOME/vimmerly/installed-files lists it: the files,
# the desktop caches and folders the install made (a cache that other
# programs' entries still need is rebuilt instead; the applications cache
# the install made of its own entries goes), and the default choices
# it wrote to mimeapps.list, which get back what stood there before. A
# choice the user has changed since is theirs and stays. The projects,
# movies and settings of the user stay too.
#
#   scripts/uninstall-user.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/user-install-common.sh
. scripts/user-install-common.sh

if [ ! -f "$manifest" ]; then
  echo "uninstall-user: nothing to remove: no per-user install found ($manifest)" >&2
  exit 1
fi
records=$(mktemp)
trap 'rm -f "$records" "$records.defaults"' EXIT
grep -v '^#' "$manifest" >"$records" || true
field() { awk -F'\t' -v kind="$1" -v n="$2" '$1 == kind { print $n }' "$records"; }

# The default choices first, while the entries they were kept from exist.
mapfile -t mimeapps_record < <(awk -F'\t' '$1 == "mimeapps" { print $2; print $3; print $4; exit }' "$records")
mimeapps=${mimeapps_record[0]:-$config_home/mimeapps.list}
awk -F'\t' '$1 == "default" { print $2 "\t" $3 "\t" $4 }' "$records" >"$records.defaults"
if [ -s "$records.defaults" ] && [ -f "$mimeapps" ]; then
  # A key still holding what the install wrote gets its earlier value back,
  # or goes when there was none; a [Default Applications] section the
  # install added goes when it is empty again, and so does a file it made.
  awk -F'\t' -v drop_section="$([ "${mimeapps_record[2]:-1}" = 0 ] && echo 1 || echo 0)" '
    FNR == NR { written[$1] = $2; before[$1] = $3; next }
    {
      line = $0
      if (index(line, "[") == 1) {
        inside = index(line, "[Default Applications]") == 1
      } else if (inside && (eq = index(line, "=")) > 1) {
        key = substr(line, 1, eq - 1)
        if ((key in written) && substr(line, eq + 1) == written[key]) {
          if (before[key] == "-") next
          line = key "=" substr(before[key], 2)
        }
      }
      out[++n] = line
    }
    END {
      for (i = 1; i <= n; i++) {
        if (drop_section && out[i] == "[Default Applications]") {
          empty = 1
          for (j = i + 1; j <= n && index(out[j], "[") != 1; j++) if (out[j] != "") empty = 0
          if (empty) {
            for (k = i; k < j; k++) skip[k] = 1
            if (i > 1 && out[i - 1] == "") skip[i - 1] = 1
          }
        }
      }
      for (i = 1; i <= n; i++) if (!skip[i]) print out[i]
    }
  ' "$records.defaults" "$mimeapps" >"$mimeapps.vimmerly-new"
  if [ "${mimeapps_record[1]:-1}" = 0 ] && ! grep -q '[^[:space:]]' "$mimeapps.vimmerly-new"; then
    rm -f "$mimeapps.vimmerly-new" "$mimeapps"
  else
    mv -f "$mimeapps.vimmerly-new" "$mimeapps"
  fi
fi

# Whether the applications folder's cache is the one the install made, and
# still only of our entries (nobody rebuilt it from the whole folder since):
# then it goes, and nothing is rebuilt in its place.
cache_made=0
if apps_cache_is_ours; then
  our_entries=()
  while IFS= read -r p; do
    e=${p#"$apps_dir"/}
    if [[ $p == "$apps_dir"/*.desktop && $e != */* ]]; then our_entries+=("$e"); fi
  done < <(field file 2)
  apps_cache_names_others "${our_entries[@]}" || cache_made=1
fi
while IFS= read -r path; do rm -f -- "$path"; done < <(field file 2)
update_desktop_databases
if [ $cache_made = 1 ]; then
  rm -f -- "$apps_cache"
else
  update_apps_cache_whole
fi
# A cache the install made goes once nothing of anybody else's is left for
# it to describe.
left_for() {
  case $1 in
    "$data_home"/mime/*) find "$data_home/mime/packages" -type f 2>/dev/null | head -n1 ;;
    "$data_home"/applications/*) find "$data_home/applications" -name '*.desktop' 2>/dev/null | head -n1 ;;
    "$data_home"/icons/hicolor/*)
      find "$data_home/icons/hicolor" -type f ! -name icon-theme.cache ! -name index.theme 2>/dev/null | head -n1 ;;
    *) ;;
  esac
}
while IFS= read -r path; do
  if [ -z "$(left_for "$path")" ]; then rm -f -- "$path"; fi
done < <(field made 2)
rm -f -- "$manifest"
# The folders it made, deepest first, when nothing else is in them.
while IFS= read -r dir; do
  rmdir -- "$dir" 2>/dev/null || true
done < <(field dir 2 | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)
echo "uninstall-user: removed Vimmerly from $data_home and its programs"
