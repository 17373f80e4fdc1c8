# shellcheck shell=bash
# Sourced first by the benches that measure a build over pictures written
# beforehand, with their own arguments:
#   . "$(dirname "$0")/picture_bench_start.sh" NAME DEFAULT_DISPLAY BUILD_DIR PICTURES [DISPLAY]
# Sets build, pictures and display (DEFAULT_DISPLAY unless given), here (the
# bench folder), app and thumbnailer (BUILD_DIR's), work (a scratch folder
# named after NAME, with out/ for what is made), a private home, and says
# which build it is. At exit the desktop (desktop_session.sh), when started,
# is stopped and work removed. Then the measures below.
build=$(cd "$3" && pwd); pictures=$(cd "$4" && pwd); display=${5:-$2}
here=$(cd "$(dirname "$0")" && pwd)
app="$build/app/vimmerly"
thumbnailer="$build/quicklook/vimmerly-thumbnailer"
work=$(mktemp -d "/tmp/$1.XXXXXX")
mkdir -p "$work/out"
. "$here/desktop_session.sh"
desktop_home
trap 'desktop_stop; rm -rf "$work"' EXIT
echo "build: $build"

# The thumbnailer over PICTURES/PACKAGE.vimmerly at SIZE pixels: its peak in
# MiB and its seconds, as "PEAK SECONDS".
#   thumbnailer_peak PACKAGE SIZE
thumbnailer_peak() {
  local measured
  measured=$(/usr/bin/time -f "%M %e" "$thumbnailer" -s "$2" "$pictures/$1.vimmerly" "$work/out/$1.png" 2>&1 >/dev/null | tail -1)
  echo "$((${measured% *} / 1024)) ${measured#* }"
}

# The service (and its client) at 2160p over the photos given: its line
# (bench/render_memory_bench.sh).
service_peak() {
  QT_QPA_PLATFORM=offscreen "$here/render_memory_bench.sh" "$build" -- --quality 2160 --seconds-per-photo 1 \
    --save-folder "$work/out" "$@"
}

# The application opened with the photos given on the desktop (desktop_start
# first), its output into LOG: its peak in MiB once it has settled; then it
# is ended.
#   app_peak LOG PHOTO...
app_peak() {
  local log=$1 pid
  shift
  "$app" "$@" >"$log" 2>&1 &
  pid=$!
  settle "$pid"
  hwm "$pid"
  kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
}
