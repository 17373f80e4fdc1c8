#!/usr/bin/env bash
# Installs what is needed (only when some package is missing), builds the
# programs the install takes (not the tests: scripts/test.sh builds those),
# installs the application for the current
# user (scripts/install-user.sh: under ~/.local, no root needed; your default
# applications stay as they are) and starts it with the given files.
#
#   scripts/run.sh [FILE...]
#
# Environment: VIMMERLY_BUILD_DIR (default build), VIMMERLY_PREFIX (the
# programs' folder, default ~/.local), VIMMERLY_SKIP_DEPS=1 skips the packages;
# VIMMERLY_JOBS or CMAKE_BUILD_PARALLEL_LEVEL, the build's jobs at once
# (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): Vimmerly is a desktop" >&2
  echo "run.sh: application and needs one. Under a headless session use: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi

if [ "${VIMMERLY_SKIP_DEPS:-0}" != 1 ]; then
  # With every package there this asks no package tool, and needs no root.
  if [ "$(id -u)" = 0 ] || command -v sudo >/dev/null; then
    scripts/install-deps.sh
  else
    scripts/install-deps.sh || echo "run.sh: not root and no sudo: going on without the missing packages" >&2
  fi
fi
scripts/build.sh install-programs

build=${VIMMERLY_BUILD_DIR:-build}
prefix=${VIMMERLY_PREFIX:-$HOME/.local}
VIMMERLY_BUILD_DIR="$build" VIMMERLY_PREFIX="$prefix" scripts/install-user.sh
echo "run.sh: starting Vimmerly"
exec "$prefix/bin/vimmerly" "$@"
