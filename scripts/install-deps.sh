#!/usr/bin/env bash
# Installs every Debian 12 package that Vimmerly needs to build, test and run.
# Safe to run again: apt-get skips what is already there. Needs root (or sudo).
set -euo pipefail

packages=(
  # toolchain and test tools
  build-essential cmake ninja-build pkg-config git python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang
  # locale sources, so tests can build a German locale with localedef
  locales
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-image-formats-plugins
  qt6-qpa-plugins libqt6opengl6-dev libqt6svg6-dev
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

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { echo "install-deps: all packages present"; exit 0; }

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
