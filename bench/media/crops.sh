#!/usr/bin/env bash
# Cuts the same region of the same frame out of a source and of clips made
# from it, scaled 2 times by nearest neighbour so that blocks and colour
# blotches show, as PNG files side by side for the eye: one PNG each and
# side-by-side.png (source first, then the clips in the order given).
#
#   bench/media/crops.sh <source.nv12> <width>x<height> <frame> <x>:<y>:<w>:<h> \
#                        <folder> <name>=<clip.mp4> ...
#
# The source is raw NV12 frames as encoder_quality.sh keeps them (KEEP=);
# <frame> counts from 0. Needs ffmpeg.
set -euo pipefail
if (($# < 6)); then
  sed -n '2,11p' "$0" >&2
  exit 2
fi
source=$1 size=$2 frame=$3 region=$4 out=$5
shift 5
IFS=: read -r x y w h <<<"$region"
mkdir -p "$out"
cut="select=eq(n\,$frame),crop=$w:$h:$x:$y,scale=$((w * 2)):$((h * 2)):flags=neighbor"

ffmpeg -loglevel error -y -f rawvideo -pix_fmt nv12 -video_size "$size" -i "$source" \
  -vf "$cut" -frames:v 1 "$out/source.png"
inputs=(-i "$out/source.png")
for named in "$@"; do
  name=${named%%=*} clip=${named#*=}
  ffmpeg -loglevel error -y -i "$clip" -vf "$cut" -frames:v 1 "$out/$name.png"
  inputs+=(-i "$out/$name.png")
done
count=$(($# + 1))
# A 4-pixel white gap between the pictures.
pads=""
stack=""
for ((i = 0; i < count; i++)); do
  if ((i < count - 1)); then
    pads+="[$i:v]pad=iw+4:ih:0:0:white[p$i];"
  else
    pads+="[$i:v]null[p$i];"
  fi
  stack+="[p$i]"
done
ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex "${pads}${stack}hstack=inputs=$count" \
  -frames:v 1 "$out/side-by-side.png"
echo "$out/side-by-side.png"
