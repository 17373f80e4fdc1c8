#!/usr/bin/env bash
# Installs what is needed, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${VIMMERLY_BUILD_DIR:-build}
if [ -x "$build/app/vimmerly" ]; then
  exec "$build/app/vimmerly" "$@"
fi
echo "Built everything into $build/. The desktop application is not part of this build yet;"
echo "the rendering service ($build/service/vimmerly-video-creator) and the command-line"
echo "renderer ($build/tools/render/vimmerly-render) are, when present."
