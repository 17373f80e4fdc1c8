#!/usr/bin/env bash
# The real peak memory (VmHWM, or the sampled resident set of a client and
# the service it starts) of the application, the rendering service and the
# thumbnailer over pictures that once took gigabytes: a PNG whose colour
# profile inflates to 1 GB, twelve 50-megapixel progressive JPEGs at 2160p,
# large 16-bit and panorama PNGs, TIFFs and a BMP at 2160p. Run it on two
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
mkdir -p "$work/home" "$work/out" "$work/run" && chmod 700 "$work/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"

progressive=("$pictures"/progressive*.jpg)
large=("$pictures/export16.tif" "$pictures/export16.png" "$pictures/large.tif" "$pictures/large.bmp" "$pictures/panorama.png")
echo "build: $build"

# The thumbnailer: its peak over each package.
for package in profile progressive large; do
  peak=$(/usr/bin/time -f %M "$thumbnailer" -s 512 "$pictures/$package.vimmerly" "$work/out/$package.png" 2>&1 >/dev/null | tail -1)
  printf "thumbnailer, %-12s peak %5d MiB\n" "$package:" $((peak / 1024))
done

# The service (and its client) at 2160p.
for group in profile progressive large; do
  case $group in
    profile) files=("$pictures/profile-bomb.png" "$pictures/photo.jpg") ;;
    progressive) files=("${progressive[@]}") ;;
    large) files=("${large[@]}") ;;
  esac
  printf "service, %-12s " "$group:"
  QT_QPA_PLATFORM=offscreen "$here/render_memory_bench.sh" "$build" -- --quality 2160 --seconds-per-photo 1 \
    --save-folder "$work/out" "${files[@]}"
done

# The application, opened with each group under Xvfb.
if [ -x "$app" ] && command -v Xvfb >/dev/null; then
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  eval "$(dbus-launch --sh-syntax)"
  openbox >/dev/null 2>&1 &
  wm=$!
  hwm() { awk '/VmHWM/{print int($2 / 1024)}' "/proc/$1/status" 2>/dev/null; }
  ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
  settle() {  # three calm two-second spells in a row, within ten minutes
    local end=$((SECONDS + 600)) was now calm=0
    was=$(ticks "$1")
    while [ $SECONDS -lt $end ] && kill -0 "$1" 2>/dev/null; do
      sleep 2; now=$(ticks "$1")
      if [ $((now - was)) -le 10 ]; then calm=$((calm + 1)); [ $calm -ge 3 ] && return 0; else calm=0; fi
      was=$now
    done
  }
  for group in profile progressive large; do
    case $group in
      profile) files=("$pictures/profile-bomb.png" "$pictures/photo.jpg") ;;
      progressive) files=("${progressive[@]}") ;;
      large) files=("${large[@]}") ;;
    esac
    "$app" "${files[@]}" >"$work/$group.log" 2>&1 &
    pid=$!
    settle "$pid"
    printf "application, %-12s grid peak %5s MiB\n" "$group:" "$(hwm "$pid")"
    kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  done
  kill "$wm" "$xvfb" "$DBUS_SESSION_BUS_PID" 2>/dev/null
fi
rm -rf "$work"
