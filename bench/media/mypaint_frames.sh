#!/usr/bin/env bash
# Paints in MyPaint and keeps its window frame by frame, losslessly, as a
# content for the encoder quality sweep (encoder_quality.sh, encode_sample):
# a file of raw BGRA frames at the window's size, named
# mypaint-<width>x<height>.bgra.
#
#   bench/media/mypaint_frames.sh [folder]      (default: build/bench/media)
#   FRAMES=30 WINDOW_SIZE=1820x948 bench/media/mypaint_frames.sh /tmp/frames
#
# MyPaint starts with a fresh settings folder whose brush keys 1-9 and 0
# hold textured brushes (chalk, spray, rough, pencil, watercolours ...),
# each with a colour of its own. Every frame adds two strokes of xdotool
# mouse moves over the textured paper, with the brush, colour and size
# changed by keyboard now and then; the window is read with xwd once
# MyPaint has drawn them. Strokes come from a fixed seed, so runs paint
# alike (MyPaint's brush dabs have randomness of their own).
#
# Needs Debian's mypaint, xdotool, x11-apps (xwd) and ffmpeg; run as root it
# installs the missing ones with apt-get. Without a DISPLAY it runs under
# scripts/with-display (Xvfb and openbox). Takes about 3.5 s and
# 7 MB a frame at 1820 x 948 (60 frames: 4 minutes, 414 MB).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out_dir=${1:-$here/../../build/bench/media}
FRAMES=${FRAMES:-60}
WINDOW_SIZE=${WINDOW_SIZE:-1820x948}
SEED=${SEED:-7}

missing=()
for tool in mypaint:mypaint xdotool:xdotool xwd:x11-apps ffmpeg:ffmpeg Xvfb:xvfb openbox:openbox; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool##*:}")
done
if ((${#missing[@]})); then
  if [[ $(id -u) == 0 ]]; then
    apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "install first: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
if [[ -z "${DISPLAY:-}" ]]; then
  exec "$here/../../scripts/with-display" "$0" "$@"
fi

mkdir -p "$out_dir"
width=${WINDOW_SIZE%%x*}
height=${WINDOW_SIZE##*x}
out="$out_dir/mypaint-${width}x${height}.bgra"
work=$(mktemp -d)
mypaint_pid=
cleanup() {
  [[ -n $mypaint_pid ]] && kill "$mypaint_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A settings folder of its own: the same start every run, and brush keys
# whose brushes restore their colour (restore_color) when chosen.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
brushes=$XDG_DATA_HOME/mypaint/brushes
mkdir -p "$brushes"
stock=/usr/share/mypaint-data/2.0/brushes
# key brush hue saturation value log-radius
python3 - "$stock" "$brushes" <<'EOF'
import json, sys
stock, user = sys.argv[1], sys.argv[2]
keys = [
    (1, "deevad/chalk", 0.07, 0.75, 0.35, 1.9),
    (2, "deevad/spray", 0.60, 0.80, 0.70, 2.8),
    (3, "deevad/rough", 0.04, 0.85, 0.85, 2.5),
    (4, "deevad/2B_pencil", 0.00, 0.00, 0.20, 1.2),
    (5, "deevad/thin_watercolor", 0.33, 0.70, 0.55, 2.7),
    (6, "deevad/watercolor_expressive", 0.78, 0.60, 0.55, 2.9),
    (7, "deevad/basic_digital_brush", 0.12, 0.80, 0.90, 2.3),
    (8, "deevad/large_watercolor_fringe", 0.50, 0.70, 0.60, 3.0),
    (9, "deevad/detail_brush_large", 0.97, 0.80, 0.70, 2.0),
    (0, "deevad/grainy_blending", 0.15, 0.30, 0.80, 2.8),
]
for key, name, h, s, v, radius in keys:
    brush = json.load(open(f"{stock}/{name}.myb"))
    settings = brush["settings"]
    for setting, value in (("color_h", h), ("color_s", s), ("color_v", v), ("radius_logarithmic", radius),
                           ("restore_color", 1.0)):
        settings.setdefault(setting, {"base_value": 0.0, "inputs": {}})["base_value"] = value
    json.dump(brush, open(f"{user}/context{key:02d}.myb", "w"))
EOF

mypaint >"$work/mypaint.log" 2>&1 &
mypaint_pid=$!
win=
for _ in $(seq 120); do
  win=$(xdotool search --onlyvisible --class mypaint 2>/dev/null | head -1 || true)
  [[ -n $win ]] && break
  sleep 0.5
done
[[ -n $win ]] || { echo "MyPaint's window did not appear" >&2; cat "$work/mypaint.log" >&2; exit 1; }
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
xdotool windowmove --sync "$win" 0 0 windowsize --sync "$win" "$width" "$height" >/dev/null 2>&1 || true
sleep 3
eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
if [[ "${WIDTH}x${HEIGHT}" != "$WINDOW_SIZE" ]]; then
  echo "MyPaint's window is ${WIDTH}x${HEIGHT}, not $WINDOW_SIZE" >&2
  exit 1
fi

# The canvas lies between the toolbar and the status bar.
top=$((Y + 70)); bottom=$((Y + HEIGHT - 50)); left=$((X + 20)); right=$((X + WIDTH - 20))

# One stroke: an xdotool command line pressing the button, moving through
# points of a wavy path and letting go.
stroke() {
  awk -v seed="$1" -v l="$left" -v r="$right" -v t="$top" -v b="$bottom" 'BEGIN {
    srand(seed)
    x = l + rand() * (r - l); y = t + rand() * (b - t)
    angle = rand() * 6.283; length_ = 150 + rand() * 450; wave = 20 + rand() * 60; steps = 40
    printf "mousemove %d %d mousedown 1", x, y
    for (i = 1; i <= steps; i++) {
      f = i / steps
      px = x + cos(angle) * length_ * f - sin(angle) * wave * sin(f * 6.283 * 1.5)
      py = y + sin(angle) * length_ * f + cos(angle) * wave * sin(f * 6.283 * 1.5)
      if (px < l) px = l; if (px > r) px = r; if (py < t) py = t; if (py > b) py = b
      printf " mousemove %d %d sleep 0.01", px, py
    }
    printf " mouseup 1\n"
  }'
}

keys=(1 2 3 5 6 8 1 7 2 0 3 4 6 9 1 5)
: >"$out"
for ((frame = 0; frame < FRAMES; frame++)); do
  key=${keys[$((frame % ${#keys[@]}))]}
  xdotool key "$key"
  # Now and then another hue, a brighter or darker shade, a bigger or
  # smaller brush.
  case $((frame % 5)) in
    1) xdotool key --repeat 3 shift+w ;;
    2) xdotool key --repeat 2 shift+f ;;
    3) xdotool key --repeat 2 f ;;
    4) xdotool key --repeat 2 shift+d ;;
  esac
  for s in 0 1; do
    # shellcheck disable=SC2046
    xdotool $(stroke $((SEED * 1000 + frame * 2 + s)))
  done
  xdotool mousemove $((X + WIDTH - 5)) $((Y + HEIGHT / 2))
  sleep 0.6
  xwd -silent -id "$win" >"$work/frame.xwd"
  ffmpeg -loglevel error -y -i "$work/frame.xwd" -frames:v 1 -pix_fmt bgra -f rawvideo - >>"$out"
done
frame_bytes=$((width * height * 4))
size=$(stat -c %s "$out")
if ((size != FRAMES * frame_bytes)); then
  echo "$out holds $size bytes, not $FRAMES frames of $frame_bytes" >&2
  exit 1
fi
echo "$out: $FRAMES frames of ${width}x${height} BGRA"
