# Sourced first by the benches that measure a build over pictures written
# beforehand, with their own arguments:
#   . "$(dirname "$0")/picture_bench_start.sh" NAME DEFAULT_DISPLAY BUILD_DIR PICTURES [DISPLAY]
# Sets build, pictures and display (DEFAULT_DISPLAY unless given), here (the
# bench folder), app and thumbnailer (BUILD_DIR's), work (a scratch folder
# named after NAME, with out/ for what is made), a private home, and says
# which build it is. At exit the desktop (desktop_session.sh), when started,
# is stopped and work removed.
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
