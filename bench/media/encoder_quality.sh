#!/usr/bin/env bash
# Picture quality against processor time of the clip encoder, for x264
# presets, tunes and further x264 options, on painting-, text- and
# interface-like pictures and on frames of a real painting program, at the
# recorder's sizes and bit rates. For every combination it encodes $FRAMES
# frames with one x264 thread, measures the encoder's processor time per
# frame, and compares the decoded clip with its source frames using ffmpeg's
# SSIM filter (Y, U, V and the all-plane figure).
#
#   bench/media/encoder_quality.sh                  the full grid
#   PRESETS="veryfast faster" TUNES="none ssim" bench/media/encoder_quality.sh
#   CONTENTS="mypaint text" TUNES=none OPTIONS="aq-mode=1 aq-mode=2:psy-rd=0.6,0" \
#     bench/media/encoder_quality.sh
#
# A content is one of the synthetic windows (painting, text, interface,
# drawn at 1920 x 1080), "mypaint" (the file $MYPAINT_FRAMES, made by
# mypaint_frames.sh), or any file of raw BGRA frames named
# <name>-<width>x<height>.bgra. Each entry of SIZES gives a longest-side limit
# as a size and the bit rate: the window is fitted to it as the recorder
# fits one (1820 x 948 under 1920, 960 x 500 under 960). Each entry of
# OPTIONS is a set of x264 options ("name=value:name=value", "-" for none)
# set on top of the encoder's own.
#
# KEEP=<folder> keeps every clip there, as
# <content>-<size>-<bit rate>-<preset>-<tune>-<options>.mp4, and the source
# frames as <content>-<size>.nv12, for looking at them (crops.sh).
#
# Needs a build (scripts/build) and ffmpeg. Temporary files go to a folder
# under $TMPDIR that is removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../../build}
sample=$build/bench/media/encode_sample
[[ -x $sample ]] || { echo "build first: scripts/build" >&2; exit 1; }

FRAMES=${FRAMES:-30}
PRESETS=${PRESETS:-"ultrafast superfast veryfast faster fast medium"}
TUNES=${TUNES:-"none stillimage animation ssim psnr film"}
CONTENTS=${CONTENTS:-"painting text interface"}
SIZES=${SIZES:-"1920x1080:1200000 960x540:700000"}
OPTIONS=${OPTIONS:-"-"}
MYPAINT_FRAMES=${MYPAINT_FRAMES:-$build/bench/media/mypaint-1820x948.bgra}
KEEP=${KEEP:-}
[[ -n $KEEP ]] && mkdir -p "$KEEP"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The encode_sample content argument and the name printed for a content.
content_argument() {
  local content=$1
  [[ $content == mypaint ]] && content=$MYPAINT_FRAMES
  if [[ $content == *.bgra ]]; then
    [[ -f $content ]] || { echo "no frames file $content (bench/media/mypaint_frames.sh makes one)" >&2; exit 1; }
    local size=${content##*-}
    echo "bgra:${size%.bgra}:$content"
  else
    echo "$content"
  fi
}
content_name() {
  local name=${1##*/}
  name=${name%.bgra}
  echo "${name%-*x*}"
}

printf "%-9s %-9s %-8s %-9s %-10s %-28s %7s %7s %7s %7s %7s %7s\n" \
  content size bitrate preset tune options cpu_ms Y_ssim U_ssim V_ssim all_ssim kbit/s
for size_rate in $SIZES; do
  box=${size_rate%%:*}; rate=${size_rate##*:}
  for content in $CONTENTS; do
    argument=$(content_argument "$content")
    name=$(content_name "$content")
    source="$work/$name-$box.nv12"
    for preset in $PRESETS; do
      for tune in $TUNES; do
        for options in $OPTIONS; do
          clip="$work/clip.mp4"
          extra=()
          [[ $options != - ]] && extra=("$options")
          timing=$("$sample" "$argument" "${box%%x*}" "${box##*x}" "$rate" "$preset" "$tune" 1 "$FRAMES" \
                     "$clip" "$source" "${extra[@]}")
          cpu=$(sed -n 's/.*cpu_ms_per_frame=\([0-9.]*\).*/\1/p' <<<"$timing")
          size=$(sed -n 's/.*clip_size=\([0-9x]*\).*/\1/p' <<<"$timing")
          # Both inputs are renumbered 0, 1, 2 ... on one time base so the
          # filter pairs frame i with frame i.
          ssim=$(ffmpeg -hide_banner -nostats -i "$clip" \
                   -f rawvideo -pix_fmt nv12 -video_size "$size" -framerate 15 -i "$source" \
                   -lavfi "[0:v]settb=1/15,setpts=N,format=yuv420p[a];[1:v]settb=1/15,setpts=N,format=yuv420p[b];[a][b]ssim" \
                   -f null - 2>&1 | grep 'SSIM Y:' | tail -1)
          y=$(sed -n 's/.*SSIM Y:\([0-9.]*\).*/\1/p' <<<"$ssim")
          u=$(sed -n 's/.* U:\([0-9.]*\).*/\1/p' <<<"$ssim")
          v=$(sed -n 's/.* V:\([0-9.]*\).*/\1/p' <<<"$ssim")
          all=$(sed -n 's/.*All:\([0-9.]*\).*/\1/p' <<<"$ssim")
          kbits=$(($(stat -c %s "$clip") * 8 * 15 / FRAMES / 1000))
          if [[ -n $KEEP ]]; then
            cp "$clip" "$KEEP/$name-$size-$rate-$preset-$tune-${options//[:=,]/_}.mp4"
            [[ -f "$KEEP/$name-$size.nv12" ]] || cp "$source" "$KEEP/$name-$size.nv12"
          fi
          printf "%-9s %-9s %-8s %-9s %-10s %-28s %7s %7s %7s %7s %7s %7s\n" \
            "$name" "$size" "$rate" "$preset" "$tune" "$options" "$cpu" "$y" "$u" "$v" "$all" "$kbits"
        done
      done
    done
  done
done
