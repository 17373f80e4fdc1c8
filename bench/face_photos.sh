#!/usr/bin/env bash
# Camera-sized photos (4000x3000 JPEGs) of real scenes, a third of them with
# a face: the face sample of the framing tests enlarged whole (its face
# stays in the frame), the same sample cropped so its face lies near the top
# edge (the face moves the photo in fill), and the other scenes opencv-doc
# ships. Light sensor noise that differs per photo, as movie_writer_bench's
# generated photos have. Named photo0001.jpg... so the benches take the
# folder with --dir.
#
#   bench/face_photos.sh FOLDER [COUNT]   (COUNT defaults to 60)
set -eu
dir=$1
count=${2:-60}
data=/usr/share/doc/opencv-doc/examples/data
[ -f "$data/messi5.jpg" ] || { echo "opencv-doc is not installed (scripts/install-deps.sh)" >&2; exit 1; }
mkdir -p "$dir"
scenes=(fruits home building baboon starry_night aero3 butterfly HappyFish orange board)
whole="scale=4000:3000:flags=bicubic"
# The face sample's upper band, enlarged: the face lands in the top eighth,
# which a 4:3 photo filled into a 16:9 frame crops away unless it moves.
top="crop=iw:ih*0.62:0:ih*0.08,scale=4000:3000:flags=bicubic"
for ((i = 1; i <= count; i++)); do
  out=$(printf "%s/photo%04d.jpg" "$dir" "$i")
  [ -f "$out" ] && continue
  case $((i % 6)) in
    1) src=$data/messi5.jpg; vf=$whole ;;
    4) src=$data/messi5.jpg; vf=$top ;;
    *) src=$data/${scenes[$((i % ${#scenes[@]}))]}.jpg
       vf="scale=4000:3000:force_original_aspect_ratio=increase:flags=bicubic,crop=4000:3000" ;;
  esac
  ffmpeg -v error -y -i "$src" -vf "$vf,noise=alls=6:allf=u:all_seed=$i" -frames:v 1 -q:v 2 "$out"
done
echo "$count photos in $dir"
