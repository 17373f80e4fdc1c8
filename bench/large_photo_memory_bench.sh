#!/usr/bin/env bash
# Peak memory of the whole application and of the rendering service over
# photos just under the pixel limit that are small on disk, on any build (run
# it on two builds for before and after):
#   - the application (build/app/vimmerly) under Xvfb and openbox, opened
#     with four 16384x16383 GIFs and a photo, then with a palette TIFF, PNG
#     and run-length BMP of that size and the photo: its peak (VmHWM) once
#     the grid has drawn its thumbnails, then, the peak reset, that of Sort
#     by Color (the colour search and the progress picture);
#   - vimmerly-render at 1080p over a GIF, the TIFF, the BMP and the PNG,
#     through bench/render_memory_bench.sh (client and service sampled).
#
#   build/bench/large_photo_memory_bench --write PICTURES    (makes them)
#   bench/large_photo_memory_bench.sh BUILD_DIR PICTURES [DISPLAY]
#
# Screenshots go to PICTURES/shots-<build's name>/. An import the build
# refuses shows its alert: the alert is answered (Return) before the sort.
set -u
build=$(cd "$1" && pwd); pictures=$(cd "$2" && pwd); display=${3:-:121}
app="$build/app/vimmerly"
[ -x "$app" ] || { echo "no $app: build first" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/large-photo-bench.XXXXXX)
shots="$pictures/shots-$(basename "$(dirname "$build")")-$(basename "$build")"
mkdir -p "$shots" "$work/out"
. "$here/desktop_session.sh"
desktop_home
desktop_start
cleanup() { desktop_stop; rm -rf "$work"; }
trap cleanup EXIT

run() {  # NAME FILE...
  local name=$1; shift
  "$app" "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  settle "$pid"
  local grid; grid=$(hwm "$pid")
  import -window root "$shots/$name-grid.png" 2>/dev/null
  # A refusal's alert first, then Photos > Sort by Color in the main window.
  local win; win=$(xdotool search --sync --onlyvisible --pid "$pid" --name 'Vimmerly|Untitled' 2>/dev/null | head -1)
  if [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -gt 1 ]; then
    xdotool key --clearmodifiers Return; sleep 1; settle "$pid"
  fi
  [ -n "$win" ] && xdotool windowactivate --sync "$win" 2>/dev/null
  echo 5 >"/proc/$pid/clear_refs"
  xdotool key --clearmodifiers alt+p; sleep 0.5; xdotool key --clearmodifiers c
  sleep 1
  settle "$pid"
  local sort; sort=$(hwm "$pid")
  import -window root "$shots/$name-sorted.png" 2>/dev/null
  kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  printf "application, %-28s grid thumbnails peak %5s MiB, Sort by Color peak %5s MiB\n" "$name:" "$grid" "$sort"
}

echo "build: $build"
run "four-gifs-and-a-photo" "$pictures"/large[1-4].gif "$pictures/photo.jpg"
run "tiff-png-bmp-and-a-photo" "$pictures/large.tiff" "$pictures/large.png" "$pictures/large.bmp" "$pictures/photo.jpg"
for f in large1.gif large.tiff large.bmp large.png; do
  printf "service, %-12s " "$f:"
  "$here/render_memory_bench.sh" "$build" -- --quality 1080 --seconds-per-photo 1 --save-folder "$work/out" \
    "$pictures/$f" "$pictures/photo.jpg"
done
printf "service, %-12s " "all four:"
"$here/render_memory_bench.sh" "$build" -- --quality 1080 --seconds-per-photo 1 --save-folder "$work/out" \
  "$pictures/large1.gif" "$pictures/large.tiff" "$pictures/large.bmp" "$pictures/large.png" "$pictures/photo.jpg"
