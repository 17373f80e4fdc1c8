#!/usr/bin/env bash
# Installs what is needed (only when some package is missing), builds
# everything (tests, benchmarks, fuzz replays), runs every test (among them
# the check that every package name in the lists is a real package), then packs the build into
# the Debian packages and checks them with lintian (scripts/package.sh
# --from-build; VIMMERLY_SKIP_PACKAGE=1 leaves that out). Extra arguments go
# to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${VIMMERLY_BUILD_DIR:-build}
# Tests at once: $VIMMERLY_JOBS, else ctest's own $CTEST_PARALLEL_LEVEL, else
# $CMAKE_BUILD_PARALLEL_LEVEL, else one a processor.
jobs=()
if [ -n "${VIMMERLY_JOBS:-}" ]; then
  jobs=(-j "$VIMMERLY_JOBS")
elif [ -z "${CTEST_PARALLEL_LEVEL:-}" ]; then
  jobs=(-j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}")
fi
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure "${jobs[@]}" "$@")
if [ "${VIMMERLY_SKIP_PACKAGE:-0}" != 1 ]; then
  scripts/package.sh --from-build "$build"
fi
