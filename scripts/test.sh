#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${VIMMERLY_BUILD_DIR:-build}
jobs=${VIMMERLY_JOBS:-$(nproc)}
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" "$@"
