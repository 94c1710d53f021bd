#!/usr/bin/env bash
# probe_mp4 against the ffprobe command on the same clips: a 2,700-frame
# 1080p clip with every frame a key frame (as the recorder writes), the same
# with a key frame every 30 frames, and a file of about 1 GB. The clips are
# made here with ffmpeg (packets copied in a loop, so it is quick) in a
# folder under $TMPDIR that is removed at the end; nothing large is kept.
#
# Printed per clip: the median wall time of `ffprobe` reading the stream's
# duration, rate and frame count; of a whole process that runs probe_mp4
# (probe_timing --once); and of probe_mp4 inside a running process, which is
# how the backend calls it; then the ratios ffprobe / ours (goal: at least
# 20). Starting any process costs time too; the median for an empty one
# (/bin/true) is printed first, as the floor of the whole-process figures.
#
#   bench/media/probe.sh            RUNS=15 by default
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../../build}
timing=$build/bench/media/probe_timing
[[ -x $timing ]] || { echo "build first: scripts/build" >&2; exit 1; }
RUNS=${RUNS:-15}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -v error -y "$@"; }

echo "making the clips in $work ..."
# 150 distinct 1080p frames, then looped by packet copy to 2,700 frames.
ff -f lavfi -i testsrc2=size=1920x1080:rate=15 -frames:v 150 -c:v libx264 -preset ultrafast -g 1 -bf 0 "$work/base_key.mp4"
ff -stream_loop 17 -i "$work/base_key.mp4" -c copy -frames:v 2700 "$work/clip_2700_all_key.mp4"
ff -f lavfi -i testsrc2=size=1920x1080:rate=15 -frames:v 150 -c:v libx264 -preset ultrafast -g 30 -bf 0 "$work/base_gop.mp4"
ff -stream_loop 17 -i "$work/base_gop.mp4" -c copy -frames:v 2700 "$work/clip_2700_gop30.mp4"
# Lossless noise makes large frames; looped to about 1 GB.
ff -f lavfi -i "testsrc2=size=1920x1080:rate=15,noise=alls=100:allf=t" -frames:v 30 -c:v libx264 -preset ultrafast -qp 0 -g 1 "$work/base_big.mp4"
big_base=$(stat -c %s "$work/base_big.mp4")
loops=$(( (1000000000 + big_base - 1) / big_base - 1 ))
ff -stream_loop "$loops" -i "$work/base_big.mp4" -c copy "$work/file_1gb.mp4"
rm -f "$work"/base_*.mp4

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
wall_ms() {  # median wall time in milliseconds of a command run $RUNS times
  for _ in $(seq "$RUNS"); do
    local start end
    start=$(date +%s%N); "$@" >/dev/null 2>&1 || true; end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e6 }'
  done | median
}

echo
echo "an empty process (/bin/true): median $(wall_ms /bin/true) ms"
for clip in "$work"/clip_2700_all_key.mp4 "$work"/clip_2700_gop30.mp4 "$work"/file_1gb.mp4; do
  echo
  echo "$(basename "$clip"): $(( $(stat -c %s "$clip") / 1000000 )) MB"
  "$timing" --once "$clip" | sed 's/^[^:]*: /  probe_mp4: /'
  ffprobe_ms=$(wall_ms ffprobe -v error -select_streams v:0 \
    -show_entries stream=duration,avg_frame_rate,nb_frames -of json "$clip")
  process_ms=$(wall_ms "$timing" --once "$clip")
  inproc_us=$("$timing" 200 "$clip" | sed -n 's/in_process_median_us=//p')
  echo "  ffprobe command          median ${ffprobe_ms} ms"
  echo "  probe_mp4, whole process median ${process_ms} ms   ratio ffprobe/ours $(awk -v a="$ffprobe_ms" -v b="$process_ms" 'BEGIN { printf "%.1f", a / b }')"
  echo "  probe_mp4, in process    median ${inproc_us} us   ratio ffprobe/ours $(awk -v a="$ffprobe_ms" -v b="$inproc_us" 'BEGIN { printf "%.0f", a * 1000 / b }')"
done
