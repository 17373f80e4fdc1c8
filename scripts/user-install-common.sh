# shellcheck shell=bash disable=SC2034
# Shared by install-user.sh and uninstall-user.sh (sourced, not run): where
# this user's desktop files and choices live, the install's account of what
# it added, and the desktop's databases of them.

# The XDG base folders; a relative value is ignored, as freedesktop.org's
# base-directory rules require.
data_home=${XDG_DATA_HOME:-}
[[ $data_home == /* ]] || data_home=$HOME/.local/share
config_home=${XDG_CONFIG_HOME:-}
[[ $config_home == /* ]] || config_home=$HOME/.config
# One record a line, fields separated by tabs:
#   file PATH                    installed by us
#   made PATH                    a cache the desktop's databases made for it
#   dir PATH                     a folder it made
#   default TYPE WRITTEN BEFORE  a default choice written to mimeapps.list;
#                                BEFORE is "=VALUE" or "-" (no such key)
#   mimeapps PATH EXISTED HAD_SECTION   that file before the first choice
manifest=$data_home/vimmerly/installed-files

# The user's explicit default for a type in a mimeapps.list: "=VALUE", or
# "-" when the file names none.
default_choice() {
  local file=$1 type=$2
  if [ ! -f "$file" ]; then
    echo -
    return
  fi
  awk -v key="$type=" '
    index($0, "[") == 1 { inside = index($0, "[Default Applications]") == 1; next }
    inside && index($0, key) == 1 { value = "=" substr($0, length(key) + 1); found = 1 }
    END { print found ? value : "-" }
  ' "$file"
}

# The desktop's databases of MIME types and icons in the data folder, for
# this user only.
update_desktop_databases() {
  if [ -d "$data_home/mime" ] && command -v update-mime-database >/dev/null; then
    update-mime-database "$data_home/mime" || true
  fi
  if [ -d "$data_home/icons/hicolor" ] && command -v gtk-update-icon-cache >/dev/null; then
    gtk-update-icon-cache -q -t "$data_home/icons/hicolor" 2>/dev/null || true
  fi
}

# The applications folder's cache of which entries open which types
# (mimeinfo.cache): xdg-mime and GIO take the first entry it lists for a
# type as that type's default wherever the user chose none. Many per-user
# installers leave entries there and no cache, so the desktop does not count
# those entries; a cache of the whole folder would make them the defaults
# for their types. So the install makes a cache only of the entries it
# names, where it finds none (or the one it made); a cache of the whole
# folder, which the user's desktop keeps, is rebuilt whole.
apps_dir=$data_home/applications
apps_cache=$apps_dir/mimeinfo.cache

# True when the install's account lists the cache as made by it.
apps_cache_is_ours() {
  [ -f "$manifest" ] && awk -F'\t' -v p="$apps_cache" '$1 == "made" && $2 == p { found = 1 } END { exit !found }' "$manifest"
}

# Rebuilds the whole folder's cache.
update_apps_cache_whole() {
  if [ -d "$apps_dir" ] && command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$apps_dir" || true
  fi
}

# Writes a cache that describes only the entries given (paths in the folder).
write_apps_cache_of() {
  command -v update-desktop-database >/dev/null || return 0
  local only e
  only=$(mktemp -d)
  for e in "$@"; do cp -- "$e" "$only/"; done
  update-desktop-database -q "$only" || true
  if [ -f "$only/mimeinfo.cache" ]; then
    cp -- "$only/mimeinfo.cache" "$apps_cache.vimmerly-new"
    mv -f -- "$apps_cache.vimmerly-new" "$apps_cache"
  fi
  rm -rf -- "$only"
}

# The entries a cache names other than those given (desktop file names).
apps_cache_names_others() {
  [ -f "$apps_cache" ] || return 1
  awk -F'=' -v ours="$*" '
    BEGIN { n = split(ours, o, " "); for (i = 1; i <= n; i++) mine[o[i]] = 1 }
    index($0, "[") == 1 || NF < 2 { next }
    { m = split($2, ids, ";"); for (i = 1; i <= m; i++) if (ids[i] != "" && !(ids[i] in mine)) found = 1 }
    END { exit !found }
  ' "$apps_cache"
}
