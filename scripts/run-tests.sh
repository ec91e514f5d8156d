#!/bin/sh
# Installs what is missing, builds the library with AddressSanitizer and UndefinedBehaviorSanitizer,
# builds the benchmarks (not run) and runs the whole test suite, then runs each fuzzing harness over
# its seed corpus for a short time (scripts/run-fuzzers.sh, with clang in build-fuzz/).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORA_SANITIZE=ON \
  -DVELORA_WERROR=ON -DVELORA_BUILD_BENCHMARKS=ON
cmake --build "$root/build-test" --parallel "$(nproc)"
cd "$root/build-test"
ctest --output-on-failure --parallel "$(nproc)"
"$root/scripts/run-fuzzers.sh" 20
