#!/usr/bin/env bash
# Upload throughput: an 80 MB file sent as the process-upload form to the
# stand-in web application over loopback, by the backend's upload runner and
# by the curl command, alternating, in the same run. Prints the medians and
# the ratio of the runner's throughput to curl's (goal: at least 0.9).
#   bench/upload_throughput.sh [RUNS]   (default 5; build first with scripts/build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
client=build/bench/brivon_upload_bench
[[ -x $client ]] || { echo "build first: scripts/build" >&2; exit 1; }
[[ -d tools/devserver/node_modules ]] || (cd tools/devserver && npm ci --no-audit --no-fund --loglevel=error)

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The stand-in on free ports; its first line names its address.
node tools/devserver/src/main.js --test-mode --web-port 0 --auth-port 0 >"$work/server.out" &
server_pid=$!
for _ in $(seq 100); do [[ -s $work/server.out ]] && break; sleep 0.1; done
origin=$(head -1 "$work/server.out" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).web))')
token=$(curl -s -X POST -H 'content-type: application/json' -d '{"email":"demo@brivon.test"}' "$origin/__test/session" |
  node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).data.access_token))')
umask 077
printf 'Authorization: Bearer %s\n' "$token" >"$work/header.txt"

# 80 MB (83,886,080 bytes, the largest upload the web application takes)
# that starts like an MP4 file.
file="$work/1700000000000-process.mp4"
{ printf '\0\0\0\040ftypisom'; head -c $((83886080 - 12)) /dev/urandom; } >"$file"
bytes=$(stat -c %s "$file")
url="$origin/api/artworks/3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e/process"
takes='[{"name":"1700000000000.mp4","recordedAt":1700000000000,"seconds":60}]'

now() { date +%s.%N; }
ours=()
theirs=()
for i in $(seq "$runs"); do
  start=$(now)
  printf '%s\n' "$token" | "$client" "$url" "$file" "minutes=42" "takes=$takes"
  ours+=("$(echo "$(now) - $start" | bc -l)")
  start=$(now)
  status=$(curl --silent --show-error --output /dev/null --write-out '%{http_code}' --header "@$work/header.txt" \
    --form "file=@$file;type=video/mp4" --form-string "minutes=42" --form-string "takes=$takes" "$url")
  theirs+=("$(echo "$(now) - $start" | bc -l)")
  [[ $status == 201 ]] || { echo "curl upload answered $status" >&2; exit 1; }
  echo "run $i: runner ${ours[-1]} s, curl ${theirs[-1]} s"
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
m_ours=$(median "${ours[@]}")
m_theirs=$(median "${theirs[@]}")
awk -v b="$bytes" -v o="$m_ours" -v t="$m_theirs" 'BEGIN {
  printf "median runner: %.3f s (%.0f MB/s)\n", o, b / o / 1e6
  printf "median curl:   %.3f s (%.0f MB/s)\n", t, b / t / 1e6
  printf "throughput ratio runner/curl: %.2f (goal >= 0.9)\n", t / o
}'
