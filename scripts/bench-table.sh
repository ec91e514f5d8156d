#!/bin/sh
# Runs the benchmarks that time a road beside its floor and prints one table of the medians over
# the repetitions: library time, floor time and their ratio (library / floor), measured in the same
# loop. The files go to VELORA_BENCH_DIR (default /dev/shm, a memory file system, so that the code's
# own cost stands alone; give a directory on a disk to see the synced writes). The peak resident
# memory of a download follows the table.
#   scripts/bench-table.sh [build-dir] [repetitions] [benchmark filter]
# The build directory holds Release benchmarks (default build-bench):
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORA_BUILD_BENCHMARKS=ON
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
repetitions=${2:-5}
filter=${3:-.}
: "${VELORA_BENCH_DIR:=/dev/shm}"
export VELORA_BENCH_DIR
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for bench in cache_bench connected_bench download_bench basket_bench; do
  # A filter may match the benchmarks of one program only.
  "$build/bench/$bench" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null | grep -q . || continue
  "$build/bench/$bench" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=json --benchmark_out_format=json \
    --benchmark_out="$out/$bench.json" >/dev/null
done
python3 - "$out"/*.json <<'PY'
import json, re, sys
rows = []
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") != "median" or "ratio" not in b:
            continue
        name = re.sub(r"/iterations:\d+", "", b["run_name"].replace("/manual_time", ""))
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        rows.append((name, b.get("label", ""), b["real_time"] * scale, b["floor_us"], b["ratio"]))
        # A road may also stand beside a floor that does all that the road must check.
        if "checked_ratio" in b:
            rows.append((name + " (checked)", b.get("label", ""), b["real_time"] * scale, b["checked_floor_us"],
                         b["checked_ratio"]))
print(f"{'road':<36} {'case':<12} {'library us':>12} {'floor us':>12} {'ratio':>7}")
for name, label, lib, floor, ratio in rows:
    print(f"{name:<36} {label:<12} {lib:>12.1f} {floor:>12.1f} {ratio:>7.2f}")
PY
# Peak resident memory of one download per process, the server in a child process.
download="$build/bench/download_bench"
if "$download" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null | grep -q .; then
  "$download" --rss=library
  "$download" --rss=floor
fi
