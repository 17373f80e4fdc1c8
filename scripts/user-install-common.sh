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

# The desktop's databases of MIME types, applications and icons in the data
# folder, for this user only.
update_desktop_databases() {
  if [ -d "$data_home/mime" ] && command -v update-mime-database >/dev/null; then
    update-mime-database "$data_home/mime" || true
  fi
  if [ -d "$data_home/applications" ] && command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$data_home/applications" || true
  fi
  if [ -d "$data_home/icons/hicolor" ] && command -v gtk-update-icon-cache >/dev/null; then
    gtk-update-icon-cache -q -t "$data_home/icons/hicolor" 2>/dev/null || true
  fi
}
