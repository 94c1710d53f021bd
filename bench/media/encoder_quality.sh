#!/usr/bin/env bash
# Picture quality against processor time of the clip encoder, for x264
# presets and tunes, on painting-, text- and interface-like pictures at the
# recorder's two sizes and bit rates. For every combination it encodes
# $FRAMES frames with one x264 thread, measures the encoder's processor time
# per frame, and compares the decoded clip with its source frames using
# ffmpeg's SSIM filter (Y and the all-plane figure).
#
#   bench/media/encoder_quality.sh                  the full grid
#   PRESETS="veryfast faster" TUNES="none ssim" bench/media/encoder_quality.sh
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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf "%-9s %-9s %-8s %-9s %-10s %8s %7s %7s %9s\n" content size bitrate preset tune cpu_ms Y_ssim all_ssim kbit/s
for size_rate in $SIZES; do
  size=${size_rate%%:*}; rate=${size_rate##*:}
  width=${size%%x*}; height=${size##*x}
  for content in $CONTENTS; do
    source="$work/$content-$size.nv12"
    for preset in $PRESETS; do
      for tune in $TUNES; do
        clip="$work/clip.mp4"
        timing=$("$sample" "$content" "$width" "$height" "$rate" "$preset" "$tune" 1 "$FRAMES" "$clip" "$source")
        cpu=$(sed -n 's/.*cpu_ms_per_frame=\([0-9.]*\).*/\1/p' <<<"$timing")
        # Both inputs are renumbered 0, 1, 2 ... on one time base so the
        # filter pairs frame i with frame i.
        ssim=$(ffmpeg -hide_banner -nostats -i "$clip" \
                 -f rawvideo -pix_fmt nv12 -video_size "$size" -framerate 15 -i "$source" \
                 -lavfi "[0:v]settb=1/15,setpts=N,format=yuv420p[a];[1:v]settb=1/15,setpts=N,format=yuv420p[b];[a][b]ssim" \
                 -f null - 2>&1 | grep 'SSIM Y:' | tail -1)
        y=$(sed -n 's/.*SSIM Y:\([0-9.]*\).*/\1/p' <<<"$ssim")
        all=$(sed -n 's/.*All:\([0-9.]*\).*/\1/p' <<<"$ssim")
        kbits=$(( $(stat -c %s "$clip") * 8 * 15 / FRAMES / 1000 ))
        printf "%-9s %-9s %-8s %-9s %-10s %8s %7s %7s %9s\n" "$content" "$size" "$rate" "$preset" "$tune" "$cpu" "$y" "$all" "$kbits"
      done
    done
  done
done
