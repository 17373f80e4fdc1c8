#!/usr/bin/env bash
# Makes the Debian packages from a clean build and checks them, for packagers.
#
#   scripts/package.sh [--from-build DIR] [--clean-install] [--keep-root]
#
# Always:
#   1. a clean build (build-package/, removed first) with Debian's compiler
#      and linker flags (dpkg-buildflags), no tests; --from-build DIR packs an
#      existing build instead (what scripts/test.sh does, so CI checks the
#      package without a second build);
#   2. cpack: vimmerly_VERSION_amd64.deb (the application, its rendering
#      service, the thumbnailer, the share helper, desktop integration) and
#      vimmerly-render_VERSION_amd64.deb (the command-line renderer);
#   3. checks: lintian without error or warning (an override must say why),
#      the run-time dependencies dpkg-shlibdeps cannot see are declared, no
#      file carries the build machine's source or build path, the desktop
#      entries validate, the changelog names this version.
#
# With --clean-install, also (as root; a few minutes, most of them apt):
#   4. a clean Debian 12 made by debootstrap from the machine's own Debian
#      mirror (cached as a tarball under $VIMMERLY_CHROOT_CACHE), with an
#      image viewer and a music player standing for the user's programs;
#   5. apt installs both packages there; then, headless: `vimmerly --version`,
#      the thumbnailer on project packages, a movie made by vimmerly-render
#      (inspected with ffprobe), the application under Xvfb whose About window
#      opens the web site through xdg-open in a stand-in browser; the default
#      applications of JPEG, PNG and MP3 before and after;
#   6. apt purges both packages and what they pulled in, and the file system
#      is compared with its state before the install: nothing may be left.
#
# The packages and every output go to $VIMMERLY_PACKAGE_OUT (default
# build-package/out). Exit status 0 only when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

clean_install=0
keep_root=0
from_build=
while [ $# -gt 0 ]; do
  case "$1" in
    --clean-install) clean_install=1 ;;
    --keep-root) keep_root=1 ;;
    --from-build) from_build=${2:?--from-build needs a build folder}; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

build=${from_build:-${VIMMERLY_PACKAGE_BUILD_DIR:-build-package}}
out=${VIMMERLY_PACKAGE_OUT:-$build/package-out}
jobs=${VIMMERLY_JOBS:-$(nproc)}
failures=0
fail() { echo "package.sh: FAILED: $*" >&2; failures=$((failures + 1)); }
step() { echo; echo "== $*"; }

for tool in cmake cpack dpkg-deb dpkg-buildflags lintian desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

# --- 1. Clean build ---------------------------------------------------------
if [ -n "$from_build" ]; then
  step "packing the build in $build"
  [ -f "$build/CMakeCache.txt" ] || { echo "package.sh: $build is no build folder" >&2; exit 1; }
  build=$(cd "$build" && pwd)
else
  step "clean build in $build"
  rm -rf "$build"
  mkdir -p "$build"
  build=$(cd "$build" && pwd)
  args=(-DCMAKE_BUILD_TYPE=None -DVIMMERLY_BUILD_TESTS=OFF -DVIMMERLY_BUILD_BENCH=OFF)
  command -v ccache >/dev/null && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Debian's flags (hardening, -O2 -g), with the source and build folders
  # mapped away so no path of this machine ends up in a file.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) -Wno-date-time"
  cflags+=" -ffile-prefix-map=$src=. -ffile-prefix-map=$build=."
  ldflags=$(dpkg-buildflags --get LDFLAGS)
  CXXFLAGS="$cflags" CFLAGS="$cflags" LDFLAGS="$ldflags" \
    cmake -S . -B "$build" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$build" -j "$jobs" --target vimmerly vimmerly-video-creator vimmerly-thumbnailer vimmerly-share \
  vimmerly-render vimmerly_package_files
mkdir -p "$out"
out=$(cd "$out" && pwd)

# --- 2. The packages --------------------------------------------------------
step "cpack"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(Vimmerly VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
main_deb="$out/vimmerly_${version}_${arch}.deb"
render_deb="$out/vimmerly-render_${version}_${arch}.deb"
cp "$build/vimmerly_${version}_${arch}.deb" "$main_deb"
cp "$build/vimmerly-render_${version}_${arch}.deb" "$render_deb"
ls -l "$main_deb" "$render_deb"

# --- 3. Checks --------------------------------------------------------------
step "lintian"
lintian_out="$out/lintian.txt"
# --fail-on error,warning: an unexplained warning fails like an error.
if lintian --info --display-info --fail-on error,warning "$main_deb" "$render_deb" >"$lintian_out" 2>&1; then
  echo "lintian: no error, no warning"
else
  fail "lintian reports errors or warnings"
fi
cat "$lintian_out"

step "control"
for deb in "$main_deb" "$render_deb"; do
  dpkg-deb -f "$deb" Package Version Architecture Maintainer Depends Section Priority Homepage
  echo
done | tee "$out/control.txt"
depends=$(dpkg-deb -f "$main_deb" Depends)
for needed in libqt6multimedia6 xdg-utils qt6-image-formats-plugins libqt6svg6 opencv-data shared-mime-info; do
  [[ ", $depends," == *", $needed"[,\ ]* ]] || fail "Depends lacks $needed"
done
twice=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | sort | uniq -d | tr '\n' ' ')
[ -z "$twice" ] || fail "Depends names a package more than once: $twice"
[ "$(dpkg-deb -f "$main_deb" Version)" = "$version" ] || fail "the package version is not $version"

step "contents"
for deb in "$main_deb" "$render_deb"; do dpkg-deb -c "$deb"; done | tee "$out/contents.txt"

step "no build path in the files"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for deb in "$main_deb" "$render_deb"; do dpkg-deb -x "$deb" "$unpacked"; done
if hits=$(grep -r -l -a -F -e "$src" -e "$build" "$unpacked"); then
  fail "files carry the build machine's paths: ${hits//$unpacked/}"
else
  echo "none of the files holds $src or $build"
fi

step "desktop entries and changelog"
for entry in "$unpacked"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "$(basename "$entry") does not validate"
done
for p in vimmerly vimmerly-render; do
  top=$(zcat "$unpacked/usr/share/doc/$p/changelog.gz" | head -1)
  [[ "$top" == "vimmerly ($version) "* ]] || fail "the changelog of $p starts with '$top', not version $version"
done
echo "checked"

if [ $clean_install = 0 ]; then
  [ $failures = 0 ] && { echo; echo "package.sh: packages in $out, every check passed"; exit 0; }
  echo "package.sh: $failures check(s) failed" >&2
  exit 1
fi

# --- 4. A clean Debian 12 ---------------------------------------------------
[ "$(id -u)" = 0 ] || { echo "package.sh: --clean-install needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "package.sh: debootstrap is missing: run scripts/install-deps.sh" >&2; exit 1; }
step "a clean Debian 12"
cache=${VIMMERLY_CHROOT_CACHE:-/var/tmp/vimmerly-package}
mkdir -p "$cache"
# The machine's own Debian mirror (deb822 or one-line sources).
mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs: *\(http[^ ]*\/debian\/\{0,1\}\)$/\1/p' | head -1)
[ -n "$mirror" ] || mirror=$(grep -h '^deb .*/debian ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
                              awk '{print $2}' | head -1)
mirror=${mirror:-http://deb.debian.org/debian}
base="$cache/bookworm-minbase.tar"
if [ ! -s "$base" ]; then
  echo "debootstrap bookworm from $mirror (cached in $base)"
  tmp_root=$(mktemp -d "$cache/debootstrap.XXXXXX")
  debootstrap --variant=minbase bookworm "$tmp_root" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -20 "$cache/debootstrap.log"; exit 1; }
  tar -C "$tmp_root" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$tmp_root"
fi
root=$(mktemp -d "$cache/root.XXXXXX")
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  rm -rf "$unpacked"
  if [ $keep_root = 1 ]; then echo "package.sh: the clean system stays in $root"; else rm -rf "$root"; fi
}
trap cleanup EXIT
tar -C "$root" -xf "$base"
# The same package sources as this machine: its Debian suites.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  rm -f "$root/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
else
  grep -h '^deb .*debian' /etc/apt/sources.list >"$root/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
for fs in proc sys dev dev/pts; do
  mkdir -p "$root/$fs"
  case $fs in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    dev) mount --bind /dev "$root/dev" ;;
    dev/pts) mount --bind /dev/pts "$root/dev/pts" ;;
  esac
  mounted+=("$root/$fs")
done
in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
              DEBIAN_FRONTEND=noninteractive "$@"; }
apt_in_root() { in_root apt-get -o Dpkg::Use-Pty=0 -o APT::Color=0 "$@"; }
apt_in_root update -qq
# The cached system is as old as its tarball: bring it up to date first, so
# the install of the packages upgrades nothing of the system.
apt_in_root dist-upgrade -y -qq >"$out/clean-upgrade.txt" 2>&1 || { tail -20 "$out/clean-upgrade.txt"; exit 1; }
# The user's own programs (an image viewer, a music player) and the tools of
# this check (a virtual display, a window manager, keys, ffprobe); xdg-utils
# is not among them: the package must bring it.
apt_in_root install -y -qq --no-install-recommends feh mpv xvfb xauth xdotool openbox ffmpeg x11-utils x11-apps \
  >"$out/clean-tools.txt" 2>&1 || { tail -20 "$out/clean-tools.txt"; exit 1; }
mkdir -p "$root/tmp/work" && cp /usr/bin/xdg-mime "$root/tmp/work/xdg-mime-check"

# The state to come back to.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./root \
    -o -path ./run -o -path ./var/cache -o -path ./var/lib/apt/lists -o -path ./var/log \
    -o -path ./var/lib/dpkg/triggers \) -prune -o -print | LC_ALL=C sort)
}
snapshot >"$out/clean-before.txt"
installed_packages() { in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | LC_ALL=C sort; }
installed_packages >"$out/clean-packages-before.txt"
query_defaults() {
  for t in image/jpeg image/png audio/mpeg; do
    printf '%-11s %s\n' "$t" "$(in_root /tmp/work/xdg-mime-check query default "$t" 2>/dev/null)"
  done
}
query_defaults >"$out/clean-defaults-before.txt"

# --- 5. Install and use -----------------------------------------------------
step "apt install"
mkdir -p "$root/tmp/debs"
cp "$main_deb" "$render_deb" "$root/tmp/debs/"
apt_in_root install -y --no-install-recommends "/tmp/debs/$(basename "$main_deb")" \
  "/tmp/debs/$(basename "$render_deb")" 2>&1 | tee "$out/clean-apt-install.txt" | grep -v '^\(Get\|Selecting\|Preparing\|Unpacking\|Setting up\|Processing\)' || true
in_root dpkg -s vimmerly vimmerly-render >/dev/null || fail "apt did not install the packages"
grep -q '^0 upgraded, ' "$out/clean-apt-install.txt" || fail "the install upgraded packages of the system"
query_defaults >"$out/clean-defaults-after.txt"
paste "$out/clean-defaults-before.txt" "$out/clean-defaults-after.txt" | tee "$out/clean-defaults.txt"
cmp -s "$out/clean-defaults-before.txt" "$out/clean-defaults-after.txt" || fail "the install changed a default application"

step "the installed programs, headless"
in_root vimmerly --version | tee "$out/clean-version.txt" || fail "vimmerly --version"
in_root sh -c 'command -v xdg-open' >/dev/null || fail "xdg-open is missing after the install"
# Photos and a soundtrack made there with the check's own tools.
in_root sh -c 'mkdir -p /tmp/work/photos && cd /tmp/work &&
  for i in 1 2 3 4 5 6; do
    ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1600x1200:rate=1" -vf "hue=h=$((i*60))" -frames:v 1 photos/photo$i.jpg
  done &&
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=15" -ac 2 -ar 44100 -b:a 128k song.mp3' ||
  fail "could not make the test photos"
if in_root sh -c 'cd /tmp/work && vimmerly-render --quality 480 --seconds-per-photo 2 --codec h264 \
     --soundtrack song.mp3 --save-folder /tmp/work/movies photos/*.jpg' >"$out/clean-render.txt" 2>"$out/clean-render-progress.txt"; then
  movie=$(tail -1 "$out/clean-render.txt")
  echo "movie: $movie"
  in_root ffprobe -v error -show_entries stream=codec_name,width,height,duration:format=duration,size \
    -of default=nw=1 "$movie" | tee "$out/clean-movie-probe.txt"
  grep -q '^codec_name=h264' "$out/clean-movie-probe.txt" || fail "the movie has no H.264 video"
  grep -q '^codec_name=aac' "$out/clean-movie-probe.txt" || fail "the movie has no AAC sound"
  cp "$root$movie" "$out/clean-movie.mov"
else
  fail "vimmerly-render made no movie: $(tail -3 "$out/clean-render-progress.txt")"
fi

# Project packages for the thumbnailer: the ones this check was given (by
# default the test fixtures), copied in.
fixtures=${VIMMERLY_PACKAGE_FIXTURES:-$src/tests/package/fixtures}
if [ -d "$fixtures" ]; then
  cp -r "$fixtures" "$root/tmp/work/projects"
  for p in "$root"/tmp/work/projects/*.vimmerly; do
    name=$(basename "$p" .vimmerly)
    status=0
    in_root vimmerly-thumbnailer -s 256 "file://localhost/tmp/work/projects/$name.vimmerly" "/tmp/work/$name.png" \
      2>"$out/clean-thumbnail-$name.log" || status=$?
    echo "thumbnail of $name: exit $status" | tee -a "$out/clean-thumbnails.txt"
    [ -f "$root/tmp/work/$name.png" ] && cp "$root/tmp/work/$name.png" "$out/clean-thumbnail-$name.png"
    case "$name" in
      Empty|Unreadable) [ $status = 1 ] && [ ! -e "$root/tmp/work/$name.png" ] || fail "thumbnail of $name: exit $status" ;;
      *) [ $status = 0 ] && [ -s "$root/tmp/work/$name.png" ] || fail "no thumbnail of $name" ;;
    esac
  done
fi

# The About window's web-site button, through xdg-open, in a stand-in
# browser that writes down the address it was given.
printf '#!/bin/sh\necho "$@" >> /tmp/work/browser.txt\n' >"$root/tmp/work/stand-in-browser"
chmod +x "$root/tmp/work/stand-in-browser"
mkdir -p "$root/tmp/work/home/.config/Quorvale"
printf '[General]\nshowSplash=false\n' >"$root/tmp/work/home/.config/Quorvale/Vimmerly.ini"
in_root sh -c '
  export DISPLAY=:9 BROWSER=/tmp/work/stand-in-browser HOME=/tmp/work/home XDG_RUNTIME_DIR=/tmp/work/run
  mkdir -p $XDG_RUNTIME_DIR && chmod 700 $XDG_RUNTIME_DIR
  Xvfb :9 -screen 0 1280x800x24 -nolisten tcp >/tmp/work/xvfb.log 2>&1 & xvfb=$!
  for i in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/tmp/work/openbox.log 2>&1 & wm=$!
  vimmerly >/tmp/work/app.log 2>&1 & app=$!
  main=$(timeout 60 xdotool search --sync --onlyvisible --class vimmerly | head -1)
  sleep 2
  xwd -root -silent >/tmp/work/main.xwd
  # Help, About Vimmerly; then its Website button.
  xdotool windowactivate --sync "$main" key --clearmodifiers alt+h
  sleep 1
  xdotool key a
  about=$(timeout 30 xdotool search --sync --onlyvisible --name "About Vimmerly" | head -1)
  sleep 2
  xwd -root -silent >/tmp/work/about.xwd
  xdotool mousemove --window "$about" 182 403 click 1
  for i in $(seq 120); do [ -s /tmp/work/browser.txt ] && break; sleep 0.5; done
  kill $app; wait $app
  kill $wm $xvfb; wait' >"$out/clean-about.log" 2>&1 || true
for shot in main about; do
  [ -f "$root/tmp/work/$shot.xwd" ] &&
    in_root ffmpeg -loglevel error -y -i "/tmp/work/$shot.xwd" "/tmp/work/$shot.png" &&
    cp "$root/tmp/work/$shot.png" "$out/clean-$shot-window.png"
done
if grep -q '^https://www.quorvale.com/$' "$root/tmp/work/browser.txt" 2>/dev/null; then
  echo "the About window's Website button opened $(cat "$root/tmp/work/browser.txt") in the stand-in browser"
  cp "$root/tmp/work/browser.txt" "$out/clean-browser.txt"
else
  fail "the About window's Website button opened no browser (see $out/clean-about.log)"
  cat "$root/tmp/work/app.log" >>"$out/clean-about.log" 2>/dev/null || true
fi

# --- 6. Purge ---------------------------------------------------------------
step "apt purge"
apt_in_root purge -y --autoremove vimmerly vimmerly-render 2>&1 | tee "$out/clean-apt-purge.txt" |
  grep -v '^\(Removing\|Purging\|Processing\)' || true
snapshot >"$out/clean-after-purge.txt"
installed_packages >"$out/clean-packages-after-purge.txt"
in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' vimmerly vimmerly-render 2>/dev/null | grep -v '^.n' &&
  fail "dpkg still knows the packages after the purge"
# A package the install pulled in stays when a package of the user's
# recommends or suggests it (apt's autoremove keeps those on purpose): that
# is apt's choice, not a leftover of ours. Name each with its reason, check
# that a recommendation or suggestion is all that keeps it, then purge it
# too: afterwards the file system must be exactly as before.
mapfile -t kept < <(LC_ALL=C comm -13 "$out/clean-packages-before.txt" "$out/clean-packages-after-purge.txt")
mapfile -t gone < <(LC_ALL=C comm -23 "$out/clean-packages-before.txt" "$out/clean-packages-after-purge.txt")
[ ${#gone[@]} = 0 ] || fail "the purge removed packages that were there before: ${gone[*]}"
diff -u "$out/clean-before.txt" "$out/clean-after-purge.txt" >"$out/clean-leftovers.diff" || true
rm -f "$out/clean-kept-by-apt.txt"
if [ ${#kept[@]} -gt 0 ]; then
  weak=$(apt_in_root -s -o APT::AutoRemove::RecommendsImportant=false -o APT::AutoRemove::SuggestsImportant=false \
           autoremove | sed -n 's/^Remv \([^ ]*\).*/\1/p')
  for p in "${kept[@]}"; do
    why=$(in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\t${Recommends}\t${Suggests}\n' |
            awk -F'\t' -v p="$p" '$1 ~ /^ii/ {
              split($2, r, /[,|] */); for (i in r) { sub(/ .*/, "", r[i]); if (r[i] == p) print substr($1, 5) " recommends it" }
              split($3, s, /[,|] */); for (i in s) { sub(/ .*/, "", s[i]); if (s[i] == p) print substr($1, 5) " suggests it" } }' |
            paste -sd, - | sed 's/,/, /g')
    if grep -qx "$p" <<<"$weak" && [ -n "$why" ]; then
      echo "apt keeps $p, which the install pulled in: $why" | tee -a "$out/clean-kept-by-apt.txt"
    else
      fail "$p stays after the purge, and not only because a package recommends or suggests it"
    fi
  done
  apt_in_root purge -y --autoremove "${kept[@]}" >"$out/clean-apt-purge-kept.txt" 2>&1 || fail "could not purge ${kept[*]}"
  snapshot >"$out/clean-after-purge-kept.txt"
  after="$out/clean-after-purge-kept.txt"
else
  after="$out/clean-after-purge.txt"
fi
if diff -u "$out/clean-before.txt" "$after" >"$out/clean-left-by-us.diff"; then
  echo "purge left nothing of ours: the file system is as before the install${kept:+ (once the packages apt kept are purged too)}"
else
  fail "the purge left files behind or removed some:"
  cat "$out/clean-left-by-us.diff"
fi
if grep -rl -a vimmerly "$root/usr/share/applications" "$root/usr/share/mime" "$root/usr/share/icons" "$root/etc" 2>/dev/null; then
  fail "a database still names vimmerly"
fi

[ $failures = 0 ] && { echo; echo "package.sh: packages in $out, every check passed (clean install included)"; exit 0; }
echo "package.sh: $failures check(s) failed" >&2
exit 1
