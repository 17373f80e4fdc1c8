#!/usr/bin/env bash
# Camera-sized photos (4000x3000 JPEGs) drawn by movie_writer_bench, a third
# of them with a face (drawn as the tests draw theirs, plainly enough for the
# face search to find): every sixth from photo 1 with a face in the upper
# middle, every sixth from photo 4 with one near the top edge (the face
# moves the photo in fill). Grain that differs per photo, as a camera's.
# Named photo0001.jpg... so the benches take the folder with --dir.
#
#   bench/face_photos.sh FOLDER [COUNT]   (COUNT defaults to 60; the build in
#                                         $VIMMERLY_BUILD_DIR, else build/)
set -eu
dir=$1
count=${2:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${VIMMERLY_BUILD_DIR:-$here/build}/bench/movie_writer_bench
[ -x "$bench" ] || { echo "$bench is not built (scripts/build.sh)" >&2; exit 1; }
"$bench" --draw-only --photos "$count" --dir "$dir" >/dev/null
echo "$count photos in $dir"
