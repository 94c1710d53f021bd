#!/usr/bin/env bash
# How much recording a kill -9 loses. Each round starts brivonctl in a
# private home, records a test window that changes 30 times a second, kills
# the program with SIGKILL after a random time, then starts brivonctl again
# (which recovers the clip) and counts the frames of the recovered take with
# ffprobe. n frames stand for n / 1.5 seconds of recording once past the
# first second (n / 15 before), so the loss is the time from the start's
# answer to the kill less that. Prints each round and the median and
# largest loss. The ordinary writer, by comparison, leaves no index on a
# kill: nothing of the take plays.
#
#   scripts/with-display bench/kill_loss.sh [rounds] [min_s] [max_s]
set -euo pipefail
rounds=${1:-9}
min_s=${2:-12}
max_s=${3:-40}
build=${BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
ctl="$build/src/brivonctl"
window_client="$build/tests/desktop/brivon-test-window"
artwork=0a1b2c3d-0000-4000-8000-00000000abcd

losses=()
for round in $(seq "$rounds"); do
  home=$(mktemp -d)
  export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
  # The window lives as long as its input stays open.
  mkfifo "$home/window-in"
  "$window_client" --size 640x480 --animate <"$home/window-in" >"$home/window" &
  window_pid=$!
  exec {keep}>"$home/window-in"
  for _ in $(seq 100); do [[ -s "$home/window" ]] && break; sleep 0.05; done
  window_id=$(head -n1 "$home/window")
  mkfifo "$home/in"
  "$ctl" <"$home/in" >"$home/out" &
  ctl_pid=$!
  exec {feed}>"$home/in"
  printf '{"id":1,"cmd":"start_recording","args":{"artworkId":"%s","windowId":%s,"microphone":false,"systemAudio":false,"showsCursor":false,"quality":"normal","title":"t","source":"s","shot":null,"take":1,"startedAt":0}}\n' \
    "$artwork" "$window_id" >&$feed
  for _ in $(seq 400); do grep -q '"id":1' "$home/out" 2>/dev/null && break; sleep 0.02; done
  started=$(date +%s.%N)
  wait_s=$(python3 -c "import random; print(round(random.uniform($min_s, $max_s), 2))")
  sleep "$wait_s"
  kill -9 "$ctl_pid"
  killed=$(date +%s.%N)
  wait "$ctl_pid" 2>/dev/null || true
  exec {feed}>&-
  clip=$(python3 -c "import json,sys; print(json.loads(open('$home/out').readline())['ok'])")
  echo '{"id":2,"cmd":"list_takes","args":{}}' | "$ctl" >/dev/null
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$clip")
  loss=$(python3 -c "
n=$frames; t=$killed-$started
kept = n/15 if n <= 15 else n/1.5
print(f'{max(0.0, t - kept):.3f}')")
  printf 'round %d: killed after %.2f s, %d frames recovered, %s s lost\n' "$round" \
    "$(python3 -c "print($killed-$started)")" "$frames" "$loss"
  losses+=("$loss")
  exec {keep}>&-
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
  rm -rf "$home"
done
python3 -c "
import statistics, sys
values = [float(v) for v in sys.argv[1:]]
print(f'median loss {statistics.median(values):.3f} s, largest {max(values):.3f} s over {len(values)} kills')" "${losses[@]}"
uptime
