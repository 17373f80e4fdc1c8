#!/usr/bin/env bash
# Configures and builds everything into build/ (or $VIMMERLY_BUILD_DIR).
# VIMMERLY_WERROR=ON (or OFF) sets the CMake option of that name: warnings
# become errors. Left unset, the build directory keeps its setting.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VIMMERLY_BUILD_DIR:-build}
jobs=${VIMMERLY_JOBS:-$(nproc)}
args=(-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo})
command -v ccache >/dev/null && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -n "${VIMMERLY_WERROR:-}" ] && args+=(-DVIMMERLY_WERROR="$VIMMERLY_WERROR")
# VIMMERLY_SANITIZE=address,undefined builds with those sanitizers (set it
# empty to build without again); left unset, the build directory keeps its setting.
[ -n "${VIMMERLY_SANITIZE+set}" ] && args+=(-DVIMMERLY_SANITIZE="$VIMMERLY_SANITIZE")
cmake -S . -B "$build" -G Ninja "${args[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
