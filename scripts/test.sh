#!/usr/bin/env bash
# Installs what is needed, builds, runs every test, then packs the build into
# the Debian packages and checks them with lintian (scripts/package.sh
# --from-build; VIMMERLY_SKIP_PACKAGE=1 leaves that out). Extra arguments go
# to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${VIMMERLY_BUILD_DIR:-build}
jobs=${VIMMERLY_JOBS:-$(nproc)}
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" "$@")
if [ "${VIMMERLY_SKIP_PACKAGE:-0}" != 1 ]; then
  scripts/package.sh --from-build "$build"
fi
