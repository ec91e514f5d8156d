#!/bin/sh
# Installs what is missing, builds the library and runs its example: a start-up in a fresh home.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORA_BUILD_TESTS=OFF
cmake --build "$root/build" --parallel "$(nproc)"
"$root/build/examples/velora_example" "$@"
