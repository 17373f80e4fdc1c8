#!/usr/bin/env bash
# Installs every Debian 12 package that Vimmerly needs to build, test and run.
# When all of them are installed it calls no package tool at all (only
# dpkg-query reads what is installed): no root, no network. Otherwise it
# names the missing ones, then installs just those with apt-get, as root or
# through sudo.
#
#   scripts/install-deps.sh          installs what is missing
#   scripts/install-deps.sh --list   prints every package named, one a line
#
# Every name is a real package, never one that other packages only provide
# (dpkg never reports those installed, so they would be fetched at every
# run): scripts/check-package-names.sh checks that, run by the tests.
set -euo pipefail

packages=(
  # toolchain and test tools
  build-essential cmake ninja-build pkg-config git python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang
  # locale sources, so tests can build a German locale with localedef
  locales
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-image-formats-plugins
  qt6-qpa-plugins libqt6opengl6-dev qt6-svg-dev
  # media
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libswresample-dev
  # images
  libheif-dev libraw-dev libopenjp2-7-dev libjpeg-dev libexiv2-dev libpng-dev
  libopencv-dev opencv-data
  # archives, networking, keyring, desktop integration
  libplist-dev nlohmann-json3-dev libcurl4-openssl-dev libsecret-1-dev libglib2.0-dev
  dbus dbus-x11 xvfb
  # fonts for captions and the interface
  fonts-dejavu-core fontconfig
)

# Each part of the application may list more packages in scripts/deps/*.txt,
# one a line ('#' starts a comment), so adding one never edits this file.
here=$(cd "$(dirname "$0")" && pwd)
for list in "$here"/deps/*.txt; do
  [ -f "$list" ] || continue
  while read -r p _; do
    [ -n "$p" ] && packages+=("$p")
  done < <(sed 's/#.*//' "$list")
done

# Each name once, in the order first named.
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# One query for all: the names dpkg has installed, by exact name.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { echo "install-deps: all ${#packages[@]} packages present"; exit 0; }

echo "install-deps: ${#missing[@]} of ${#packages[@]} packages missing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: not root and no sudo: install them as root (apt-get install ${missing[*]})" >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
