#!/usr/bin/env bash
# Sync of an artwork of ten 60-second 1080p clips over loopback: the page's
# sync run on the real backend against the stand-in web application, split
# into preparing, uploading and linking, beside the curl command sending the
# same bytes in the same run (see sync_run.ts).
#   bench/sync_bench.sh [ROUNDS] [at-stop|sealed|bare]
#   (default 3 rounds of clips as a stop leaves them; build first with
#   scripts/build)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
mode=${2:-at-stop}
[[ -x build/src/brivonctl ]] || { echo "build first: scripts/build" >&2; exit 1; }
[[ $mode == bare || -x build/bench/brivon_stop_copies ]] || { echo "build first: scripts/build" >&2; exit 1; }
[[ -d tools/devserver/node_modules ]] || (cd tools/devserver && npm ci --no-audit --no-fund --loglevel=error)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One clip as the recorder writes them: 1920 x 1080, 15 frames per second,
# every frame a key frame, H.264 at the normal preset's 2.5 Mbit/s, 60 s.
clip="$work/clip.mp4"
ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=15 -t 60 -c:v libx264 -preset veryfast \
  -g 1 -b:v 2500k -maxrate 2500k -bufsize 5000k -pix_fmt yuv420p "$clip"
echo "clip: $(stat -c %s "$clip") bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"
ui/node_modules/.bin/esbuild bench/sync_run.ts --bundle --platform=node --format=esm --target=node20 \
  --define:__BRIVON_SETTINGS__='{"webOrigin":"","authUrl":"","authKey":""}' --log-level=warning \
  --define:import.meta.url="\"file://$PWD/ui/tests/support/bundle.js\"" \
  --outfile="$work/sync_run.mjs" --banner:js="import { createRequire } from 'node:module'; const require = createRequire(import.meta.url);"
node "$work/sync_run.mjs" "$clip" 10 "$rounds" "$mode"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
