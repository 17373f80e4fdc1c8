#!/usr/bin/env bash
# The real peak memory (VmHWM, or the sampled resident set of a client and
# the service it starts) of the application's import, the thumbnailer and
# the rendering service at 2160p over photos that carry tens or hundreds of
# megabytes besides their pixels (comment and XMP segments in a JPEG, an XMP
# packet or a profile tag in a TIFF, an EXIF chunk in a PNG), each beside
# the same photo without them. Run it on two builds for before and after.
#
#   build/bench/metadata_memory_bench --write PICTURES      (makes them)
#   bench/metadata_memory_bench.sh BUILD_DIR PICTURES [DISPLAY]
#
# Each photo is also read as the application reads it (opened, dated,
# previewed, drawn as a grid tile and a 2160p frame) in a process of its
# own, by BUILD_DIR's metadata_memory_bench --read: its time and peak.
#
# The application is opened with each photo under Xvfb and openbox; its
# peak is read once its grid has settled.
set -u
. "$(dirname "$0")/picture_bench_start.sh" metadata-memory-bench :123 "$@"
photos=(plain.jpg segments.jpg plain.tif xmp.tif profile.tif plain.png exif.png)

# A photo read as the application reads it, a process each.
if [ -x "$build/bench/metadata_memory_bench" ]; then
  for photo in "${photos[@]}"; do
    printf "read, %-14s %s\n" "$photo:" "$("$build/bench/metadata_memory_bench" --read "$pictures/$photo")"
  done
fi

# The thumbnailer: its peak over each package, at 256 and 512 pixels.
for package in plain loaded; do
  for size in 256 512; do
    read -r peak seconds < <(thumbnailer_peak "$package" $size)
    printf "thumbnailer, %-8s %4d px  %6s s, peak %5d MiB\n" "$package:" $size "$seconds" "$peak"
  done
done

# The service (and its client) at 2160p, a photo at a time.
for photo in "${photos[@]}"; do
  printf "service, %-14s " "$photo:"
  service_peak "$pictures/$photo"
done

# The application, opened with each photo under Xvfb (its import, its grid).
if [ -x "$app" ] && command -v Xvfb >/dev/null; then
  desktop_start
  for photo in "${photos[@]}"; do
    printf "application, %-14s import peak %5s MiB\n" "$photo:" "$(app_peak "$work/$photo.log" "$pictures/$photo")"
  done
fi
