#!/bin/sh
# Builds the libFuzzer harnesses with clang (the whole tree with ASan and UBSan, in build-fuzz/)
# and runs each over a copy of its seed corpus for the given seconds (default 20), as many at
# once as VELORA_FUZZ_JOBS says (default: the number of cores). Fails on any crash, leak,
# time-out or broken invariant; what a harness found is in build-fuzz/fuzz-runs/<name>/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
jobs=${VELORA_FUZZ_JOBS:-$(nproc)}
build="$root/build-fuzz"
runs="$build/fuzz-runs"

missing() {
  echo "run-fuzzers: $1; install clang and libclang-rt-14-dev (scripts/install-deps.sh does)" >&2
  # CI installs both, so there a missing one is a failure.
  if [ -n "${CI:-}" ]; then exit 1; fi
  exit 0
}

command -v clang >/dev/null 2>&1 && command -v clang++ >/dev/null 2>&1 || missing "clang is not installed"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELORA_BUILD_FUZZERS=ON -DVELORA_BUILD_TESTS=OFF -DVELORA_BUILD_EXAMPLES=OFF -DVELORA_BUILD_BENCHMARKS=OFF
grep -q '^VELORA_HAS_LIBFUZZER:INTERNAL=1$' "$build/CMakeCache.txt" || missing "clang cannot link -fsanitize=fuzzer"
cmake --build "$build" --parallel "$(nproc)" --target velora_fuzzers

harnesses=$(cd "$root/fuzz" && ls ./*_fuzzer.cpp | sed 's|^\./||; s|_fuzzer\.cpp$||')
rm -rf "$runs"
for name in $harnesses; do
  mkdir -p "$runs/$name/corpus"
  cp "$root/fuzz/corpus/$name/"* "$runs/$name/corpus/"
done

echo "run-fuzzers: $(echo $harnesses | wc -w) harnesses, ${seconds} s each, $jobs at a time"
export build runs seconds
printf '%s\n' $harnesses | xargs -P "$jobs" -I{} sh -c '
  cd "$runs/{}" &&
  "$build/fuzz/{}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$runs/{}/" "$runs/{}/corpus" >"$runs/{}/log" 2>&1
  echo $? >"$runs/{}/rc"' || true

failed=0
passed=0
broken=0
for name in $harnesses; do
  rc=$(cat "$runs/$name/rc" 2>/dev/null || echo "none")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$name/log" | tail -1)
  if [ "$rc" = 0 ]; then
    printf '  %-20s ok      %s executions\n' "$name" "${execs:-?}"
    passed=$((passed + 1))
  else
    printf '  %-20s FAILED  (exit %s) see %s\n' "$name" "$rc" "$runs/$name/log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|\*\*\* invariant broken|artifact_prefix|Test unit written)' "$runs/$name/log" |
      head -5 | sed 's/^/      /'
    failed=1
    broken=$((broken + 1))
  fi
done
echo "fuzzers: $passed passed, $broken failed"
exit $failed
