#!/bin/sh
# Prints the peak resident size of a process that sends the basket once, with 64 KB and with
# 100 MB of records waiting, and with a 200 MB file whose long first line it sets aside first
# (basket_bench's PeakSend and PeakSetAsideSend, one run each under /usr/bin/time -v).
#   scripts/peak-rss.sh [build-dir]
# The build directory holds Release benchmarks (default build-bench), as for bench-table.sh.
# The files go to VELORA_BENCH_DIR (default /dev/shm): a memory file system's pages are not the
# process's own, so they do not count.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
: "${VELORA_BENCH_DIR:=/dev/shm}"
export VELORA_BENCH_DIR
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%-36s %12s\n' "road" "peak RSS MB"
for case in "PeakSend/65536:send with 64 KB waiting" "PeakSend/104857600:send with 100 MB waiting" \
  "PeakSetAsideSend/209715200:send setting aside a line of 200 MB"; do
  bench=${case%%:*}
  /usr/bin/time -v -o "$out" "$build/bench/basket_bench" --benchmark_filter="^BM_$bench/" >/dev/null 2>&1
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out")
  awk -v road="${case#*:}" -v kb="$kb" 'BEGIN { printf "%-36s %12.1f\n", road, kb / 1024 }'
done
