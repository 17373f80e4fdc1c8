#!/usr/bin/env bash
# Checks that every name scripts/install-deps.sh installs (its own list and
# scripts/deps/*.txt) is a real Debian package, not a name that other
# packages only provide: dpkg never reports such a name installed, so
# install-deps would call apt-get at every run. Run by the tests (ctest).
#
#   scripts/check-package-names.sh [LIST...]
#
# LIST: files of names, one a line ('#' starts a comment), checked instead of
# install-deps's names. A name is real when dpkg has it installed by that
# exact name, or when apt knows a package of that name (apt-cache show
# prints none for a name that is only provided, and fails for an unknown
# one). Says each name that is not, with what provides it, and exits 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -gt 0 ]; then
  mapfile -t names < <(sed 's/#.*//' "$@" | awk 'NF { print $1 }' | awk '!seen[$0]++')
else
  mapfile -t names < <("$here/install-deps.sh" --list)
fi
[ ${#names[@]} -gt 0 ] || { echo "check-package-names: no names to check" >&2; exit 1; }

declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${names[@]}" 2>/dev/null || true)

bad=0
for name in "${names[@]}"; do
  [ -n "${installed[$name]:-}" ] && continue
  # Not installed: apt must know a package by exactly this name.
  if apt-cache show --no-all-versions "$name" 2>/dev/null | grep -qx "Package: $name"; then
    continue
  fi
  providers=$(apt-cache showpkg "$name" 2>/dev/null |
                awk '/^Reverse Provides:/ { on = 1; next } on && NF { print $1 }' | sort -u | paste -sd' ')
  if [ -n "$providers" ]; then
    echo "check-package-names: $name is not a package, only a name that $providers provide(s): name that instead" >&2
  else
    echo "check-package-names: $name is neither installed nor a package apt knows (after apt-get update)" >&2
  fi
  bad=1
done
[ $bad = 0 ] || exit 1
echo "check-package-names: all ${#names[@]} names are packages"
