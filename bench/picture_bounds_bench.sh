#!/usr/bin/env bash
# The real peak memory (VmHWM, or the sampled resident set of a client and
# the service it starts) of the application, the rendering service and the
# thumbnailer over pictures that once took gigabytes: a PNG whose colour
# profile inflates to 1 GB, twelve 50-megapixel progressive JPEGs at 2160p,
# large 16-bit and panorama PNGs, TIFFs, a BMP and a JPEG 2000 at 2160p. Run it on two
# builds for before and after.
#
#   build/bench/picture_bounds_bench --write PICTURES      (makes them)
#   bench/picture_bounds_bench.sh BUILD_DIR PICTURES [DISPLAY]
#
# The application is opened with each group of photos under Xvfb and
# openbox; its peak is read once its grid has settled. A group it refuses
# shows an alert, which counts in its peak as it is.
set -u
build=$(cd "$1" && pwd); pictures=$(cd "$2" && pwd); display=${3:-:122}
here=$(cd "$(dirname "$0")" && pwd)
app="$build/app/vimmerly"
thumbnailer="$build/quicklook/vimmerly-thumbnailer"
work=$(mktemp -d /tmp/picture-bounds-bench.XXXXXX)
mkdir -p "$work/out"
. "$here/desktop_session.sh"
desktop_home
trap 'desktop_stop; rm -rf "$work"' EXIT

progressive=("$pictures"/progressive*.jpg)
large=("$pictures/export16.tif" "$pictures/export16.png" "$pictures/large.tif" "$pictures/large.bmp" "$pictures/panorama.png"
       "$pictures/scan.jp2")
# The photos of a group, into files=().
group_files() {
  case $1 in
    profile) files=("$pictures/profile-bomb.png" "$pictures/photo.jpg") ;;
    progressive) files=("${progressive[@]}") ;;
    large) files=("${large[@]}") ;;
  esac
}
echo "build: $build"

# The thumbnailer: its peak over each package.
for package in profile progressive large; do
  peak=$(/usr/bin/time -f %M "$thumbnailer" -s 512 "$pictures/$package.vimmerly" "$work/out/$package.png" 2>&1 >/dev/null | tail -1)
  printf "thumbnailer, %-12s peak %5d MiB\n" "$package:" $((peak / 1024))
done

# The service (and its client) at 2160p.
for group in profile progressive large; do
  group_files "$group"
  printf "service, %-12s " "$group:"
  QT_QPA_PLATFORM=offscreen "$here/render_memory_bench.sh" "$build" -- --quality 2160 --seconds-per-photo 1 \
    --save-folder "$work/out" "${files[@]}"
done

# The application, opened with each group under Xvfb.
if [ -x "$app" ] && command -v Xvfb >/dev/null; then
  desktop_start
  for group in profile progressive large; do
    group_files "$group"
    "$app" "${files[@]}" >"$work/$group.log" 2>&1 &
    pid=$!
    settle "$pid"
    printf "application, %-12s grid peak %5s MiB\n" "$group:" "$(hwm "$pid")"
    kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  done
fi
