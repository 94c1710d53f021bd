#!/usr/bin/env bash
# Renders every image of the mark from its one drawing,
# scalable/art.brivon.recorder.svg:
#   - the PNG icons of the hicolor theme;
#   - the tray's state icons: the mark alone while idle, with a red dot
#     while recording and with an amber pause badge while paused, as the
#     144 x 144 PNGs compiled into the program (src/shell/resources/) and,
#     for the two with a badge, as SVGs for the theme (status/; the idle
#     one is the drawing itself).
# The outputs are kept in the repository, so building needs no SVG
# renderer; run this after changing the drawing (needs rsvg-convert,
# Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
mark=scalable/art.brivon.recorder.svg
resources=../../src/shell/resources

for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$mark" -o "${size}x${size}/art.brivon.recorder.png"
done

# The badges sit on the tile's lower right corner, ringed in white so that
# they stand apart from the mark and from a dark panel alike.
recording='  <circle cx="95" cy="95" r="28" fill="#e5322d" stroke="#ffffff" stroke-width="6"/>'
paused='  <circle cx="95" cy="95" r="28" fill="#f5a524" stroke="#ffffff" stroke-width="6"/>
  <rect x="82" y="81" width="9" height="28" rx="2" fill="#131318"/>
  <rect x="99" y="81" width="9" height="28" rx="2" fill="#131318"/>'

mkdir -p status
for state in recording paused; do
  badge=${!state}
  # The badge is drawn last, over the mark.
  awk -v badge="$badge" -v state="$state" \
    '{ sub(/<title>Brivon<\/title>/, "<title>Brivon, " state "</title>") } /<\/svg>/ { print badge } { print }' "$mark" >"status/art.brivon.recorder-$state.svg"
done
rsvg-convert -w 144 -h 144 "$mark" -o "$resources/tray-idle.png"
for state in recording paused; do
  rsvg-convert -w 144 -h 144 "status/art.brivon.recorder-$state.svg" -o "$resources/tray-$state.png"
done
