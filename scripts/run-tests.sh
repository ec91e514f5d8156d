#!/bin/sh
# Installs what is missing, builds the library with AddressSanitizer and UndefinedBehaviorSanitizer,
# builds the benchmarks (not run) and runs the whole test suite, then runs each fuzzing harness over
# its seed corpus for a short time (scripts/run-fuzzers.sh, with clang in build-fuzz/). The last two
# lines give the totals of both, each as "N passed, N failed"; the exit status is 0 when both are clean.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORA_SANITIZE=ON \
  -DVELORA_WERROR=ON -DVELORA_BUILD_BENCHMARKS=ON
cmake --build "$root/build-test" --parallel "$(nproc)"
cd "$root/build-test"
# Each run's output is kept beside its build; the totals are read back from it (a pipe hides the
# exit status in sh).
ctest --output-on-failure --parallel "$(nproc)" | tee ctest.out
"$root/scripts/run-fuzzers.sh" 20 | tee fuzzers.out

# ctest closes with "NN% tests passed, F tests failed out of T".
total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' ctest.out | tail -n 1)
failed=$(sed -n 's/.* tests passed, \([0-9]*\) tests* failed out of.*/\1/p' ctest.out | tail -n 1)
fuzz_line=$(grep -E '^fuzzers: [0-9]+ passed, [0-9]+ failed$' fuzzers.out | tail -n 1)
echo
if [ -n "$total" ] && [ -n "$failed" ]; then
  echo "tests: $((total - failed)) passed, $failed failed"
else
  echo "tests: 0 passed, 1 failed"
  failed=1
fi
echo "${fuzz_line:-fuzzers: 0 passed, 1 failed}"
[ "$failed" -eq 0 ] && [ -n "$fuzz_line" ] && [ -z "${fuzz_line##*, 0 failed}" ]
