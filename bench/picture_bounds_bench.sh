#!/usr/bin/env bash
# The real peak memory (VmHWM, or the sampled resident set of a client and
# the service it starts) of the application, the rendering service and the
# thumbnailer over pictures that once took gigabytes: a PNG whose colour
# profile inflates to 1 GB, twelve 50-megapixel progressive JPEGs at 2160p,
# large 16-bit and panorama PNGs, TIFFs, a BMP and a JPEG 2000 at 2160p. Run it on two
# builds for before and after. Issue 76's groups: 30000x3000 panoramas (PNG
# and TIFF), a 10000x10000 interlaced RGBA PNG and a 16000x16000 top-down
# BMP, each beside a plain photo; a 512 MB run-length BMP that stops early
# (refused); a 20-photo project of top-down BMPs, photos carrying 262 MB of
# comments and plain photos (the import's parallel threads, a 256-pixel
# thumbnail). PICTURE_GROUPS (default all) picks some, e.g. "panoramas runs".
#
#   build/bench/picture_bounds_bench --write PICTURES      (makes them)
#   [PICTURE_GROUPS="..."] bench/picture_bounds_bench.sh BUILD_DIR PICTURES [DISPLAY]
#
# The application is opened with each group of photos under Xvfb and
# openbox; its peak is read once its grid has settled. A group it refuses
# shows an alert, which counts in its peak as it is.
set -u
. "$(dirname "$0")/picture_bench_start.sh" picture-bounds-bench :122 "$@"

progressive=("$pictures"/progressive*.jpg)
large=("$pictures/export16.tif" "$pictures/export16.png" "$pictures/large.tif" "$pictures/large.bmp" "$pictures/panorama.png"
       "$pictures/scan.jp2")
# The photos of a group, into files=().
group_files() {
  case $1 in
    profile) files=("$pictures/profile-bomb.png" "$pictures/photo.jpg") ;;
    progressive) files=("${progressive[@]}") ;;
    large) files=("${large[@]}") ;;
    panoramas) files=("$pictures/panorama30k.png" "$pictures/panorama30k.tif" "$pictures/photo.jpg") ;;
    interlaced) files=("$pictures/interlaced.png" "$pictures/photo.jpg") ;;
    top-down) files=("$pictures/top-down.bmp" "$pictures/photo.jpg") ;;
    runs) files=("$pictures/runs.bmp" "$pictures/photo.jpg") ;;
    project) files=("$pictures"/project/*) ;;
  esac
}
groups=${PICTURE_GROUPS:-"profile progressive large panoramas interlaced top-down runs project"}

# The thumbnailer: its peak over each package (the project's at 256 pixels).
for package in $groups; do
  [ -d "$pictures/$package.vimmerly" ] || continue
  size=512; [ "$package" = project ] && size=256
  read -r peak seconds < <(thumbnailer_peak "$package" $size)
  printf "thumbnailer, %-12s peak %5d MiB, %s s\n" "$package:" "$peak" "$seconds"
done

# The service (and its client) at 2160p.
for group in $groups; do
  group_files "$group"
  printf "service, %-12s " "$group:"
  service_peak "${files[@]}"
done

# The application, opened with each group under Xvfb.
if [ -x "$app" ] && command -v Xvfb >/dev/null; then
  desktop_start
  for group in $groups; do
    group_files "$group"
    printf "application, %-12s grid peak %5s MiB\n" "$group:" "$(app_peak "$work/$group.log" "${files[@]}")"
  done
fi
