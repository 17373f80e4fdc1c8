#!/usr/bin/env bash
# Configures and builds into build/ (or $VIMMERLY_BUILD_DIR): everything, or
# only the targets named (scripts/run.sh builds `install-programs`, the
# programs a user install takes).
#
#   scripts/build.sh [TARGET...]
#
# Jobs at once: $VIMMERLY_JOBS, else CMake's own $CMAKE_BUILD_PARALLEL_LEVEL,
# else one a processor (nproc). A first build compiles a lot of C++: give
# fewer jobs on a machine with little memory or other work to do.
# VIMMERLY_WERROR=ON (or OFF) sets the CMake option of that name: warnings
# become errors. Left unset, the build directory keeps its setting.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VIMMERLY_BUILD_DIR:-build}
jobs=()
if [ -n "${VIMMERLY_JOBS:-}" ]; then
  jobs=(-j "$VIMMERLY_JOBS")
elif [ -z "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
  jobs=(-j "$(nproc)")
fi  # else cmake --build takes CMAKE_BUILD_PARALLEL_LEVEL itself
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
args=(-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo})
command -v ccache >/dev/null && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -n "${VIMMERLY_WERROR:-}" ] && args+=(-DVIMMERLY_WERROR="$VIMMERLY_WERROR")
# VIMMERLY_SANITIZE=address,undefined builds with those sanitizers (set it
# empty to build without again); left unset, the build directory keeps its setting.
[ -n "${VIMMERLY_SANITIZE+set}" ] && args+=(-DVIMMERLY_SANITIZE="$VIMMERLY_SANITIZE")
cmake -S . -B "$build" -G Ninja "${args[@]}" >/dev/null
cmake --build "$build" "${jobs[@]}" "${targets[@]}"
