#!/usr/bin/env bash
# Renders the PNG icons of the hicolor theme from the scalable one. The PNGs
# are kept in the repository, so building needs no SVG renderer; run this
# after changing the SVG (needs rsvg-convert, Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" scalable/art.brivon.recorder.svg -o "${size}x${size}/art.brivon.recorder.png"
done
