#!/usr/bin/env bash
# The size of the page the program carries: the built script and style
# sheet, raw and gzip -9 (what a web server would send; inside the program
# they are read from its resources). Goal: at most 200 KB gzip together.
#   bench/ui_size.sh [built folder]   (default build/src/shell/ui-dist; build first)
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${1:-build/src/shell/ui-dist}
total=0
for file in "$dist/assets/index.js" "$dist/assets/index.css"; do
  [[ -f "$file" ]] || { echo "missing $file (run scripts/build)" >&2; exit 1; }
  raw=$(stat -c %s "$file")
  packed=$(gzip -9 -c "$file" | wc -c)
  total=$((total + packed))
  printf '%-12s %8d bytes, gzip %7d bytes\n' "$(basename "$file")" "$raw" "$packed"
done
fonts=$(cat "$dist"/assets/*.woff2 2>/dev/null | wc -c)
printf 'script and style sheet together: gzip %d bytes (%.1f KB; goal at most 200 KB)\n' "$total" "$(echo "$total / 1000" | bc -l)"
printf 'fonts beside them (woff2, already compressed): %d bytes\n' "$fonts"
