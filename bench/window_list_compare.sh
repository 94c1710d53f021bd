#!/usr/bin/env bash
# The window list against an older commit's, in the same session and at the
# same load: builds that commit's backend with this checkout's benchmark
# (bench/window_list_bench.cpp) in build-ref/<commit>, then runs each
# listing benchmark of the two programs in turn, ROUNDS times (the order
# swapping every round), each run on a private display of its own, and
# prints the medians of the runs' medians and the ratios ours / reference.
# The load average is printed before, after and between rounds.
#   bench/window_list_compare.sh [COMMIT=7903c80] [ROUNDS=3]
# Build first (scripts/build); the reference's first build takes a while.
set -euo pipefail
cd "$(dirname "$0")/.."
ref=${1:-7903c80}
rounds=${2:-3}
ours=build/bench/bench_window_list
[[ -x $ours ]] || { echo "build first: scripts/build" >&2; exit 1; }
commit=$(git rev-parse --short "$ref")
tree=build-ref/$commit

# The reference tree: that commit's sources with this benchmark, linked
# with the tests' helper that starts the cold X servers.
if [[ ! -d $tree/src ]]; then
  mkdir -p "$tree/src"
  git archive "$commit" | tar -x -C "$tree/src"
fi
cp bench/window_list_bench.cpp bench/bench_windows.hpp "$tree/src/bench/"
if ! grep -q "window list comparison" "$tree/src/bench/CMakeLists.txt"; then
  cat >>"$tree/src/bench/CMakeLists.txt" <<'EOF'
# window list comparison: this checkout's benchmark needs the tests' helper.
if(TARGET brivon_test_support AND TARGET bench_window_list)
  target_link_libraries(bench_window_list PRIVATE brivon_test_support)
  add_dependencies(bench_window_list brivon-test-window)
endif()
EOF
fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD/$tree/src" CCACHE_NOHASHDIR=1
fi
cmake -S "$tree/src" -B "$tree/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$tree/build" -j"$(nproc)" --target bench_window_list >/dev/null
reference=$tree/build/bench/bench_window_list

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each benchmark runs in a program and on a display of its own: what one
# listing leaves in the X server's memory changes what the next one costs.
benchmarks=(BM_ListWindows20x1080p BM_ListWindowsNewCache20x1080p BM_ListWindowsAgain20x1080p
  BM_ListWindowsColdServer20x1080p BM_ListWindowsColdServerNewCache20x1080p)
echo "load before: $(uptime)"
for round in $(seq "$rounds"); do
  if ((round % 2)); then order=(ours reference); else order=(reference ours); fi
  for benchmark in "${benchmarks[@]}"; do
    for side in "${order[@]}"; do
      if [[ $side == ours ]]; then program=$ours; else program=$reference; fi
      env -u DISPLAY scripts/with-display "$program" --benchmark_filter="^$benchmark/" --benchmark_format=json \
        >"$work/$side-$round-$benchmark.json" 2>/dev/null
    done
  done
  echo "round $round done, load $(cut -d" " -f1 /proc/loadavg)"
done
echo "load after: $(uptime)"

python3 - "$work" <<'EOF'
import json, pathlib, statistics, sys
work = pathlib.Path(sys.argv[1])
medians = {}
for path in sorted(work.glob("*.json")):
    side = path.stem.split("-")[0]
    for b in json.loads(path.read_text())["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"].split("/")[0]
        entry = medians.setdefault(name, {}).setdefault(side, {"ms": [], "cpu": [], "server": [], "faults": [], "thumbs": []})
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        entry["ms"].append(b["real_time"] * scale)
        entry["cpu"].append(b["cpu_time"] * scale)
        entry["server"].append(b.get("server_cpu_ms", float("nan")))
        entry["faults"].append(b.get("server_faults", float("nan")))
        entry["thumbs"].append(b.get("thumbnails", float("nan")))
def med(values):
    return statistics.median(values) if values else float("nan")
print(f"{'benchmark':44} {'side':10} {'wall ms':>9} {'our cpu':>8} {'X cpu ms':>9} {'X faults':>9} {'thumbs':>6}  runs")
for name, sides in medians.items():
    for side in ("ours", "reference"):
        if side not in sides:
            continue
        e = sides[side]
        print(f"{name:44} {side:10} {med(e['ms']):9.1f} {med(e['cpu']):8.1f} {med(e['server']):9.1f} "
              f"{med(e['faults']):9.0f} {med(e['thumbs']):6.0f}  {', '.join(f'{v:.0f}' for v in e['ms'])}")
    if "ours" in sides and "reference" in sides:
        o, r = sides["ours"], sides["reference"]
        print(f"{name:44} {'ratio':10} {med(o['ms']) / med(r['ms']):9.3f} {'':8} "
              f"{med(o['server']) / med(r['server']) if med(r['server']) else float('nan'):9.3f}")
EOF
