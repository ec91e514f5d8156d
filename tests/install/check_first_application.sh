#!/bin/sh
# The README's first application, as a newcomer follows it: install, build the program with
# pkg-config against the install alone, write a home from the sample files, start the installed
# reference server and run the program against it. Also checks that the README shows the
# program's source exactly.
set -eu
build_dir=$1
source_dir=$2
extra_flags=${3:-}
work=$(mktemp -d)
. "$source_dir/scripts/reference-server.sh"
cleanup() {
  stop_reference_server
  rm -rf "$work"
}
trap cleanup EXIT

program="$source_dir/examples/first_application.cpp"
samples="$source_dir/examples/first-application"

# The README's block that follows the marker line is the file, byte for byte.
awk '/^<!-- examples\/first_application.cpp -->$/ { marker = 1; next }
     marker && /^```cpp$/ { inside = 1; marker = 0; next }
     inside && /^```$/ { exit }
     inside { print }' "$source_dir/README.md" >"$work/readme-program.cpp"
if ! cmp -s "$work/readme-program.cpp" "$program"; then
  echo "README.md does not show examples/first_application.cpp as it stands:" >&2
  diff -u "$program" "$work/readme-program.cpp" >&2 || true
  exit 1
fi

prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name velora.pc -printf '%h\n' | head -n 1)
PKG_CONFIG_PATH="$libdir" c++ -std=c++17 $extra_flags "$program" -o "$work/app" \
  $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs velora)

server_bin="$prefix/bin/velora-reference-server"
[ -x "$server_bin" ] || server_bin="$build_dir/tools/velora-reference-server"
start_reference_server "$server_bin" "$work/server" "$work"

# The home as the README describes it, with this run's paths and port.
home="$work/home"
mkdir -p "$home/config" "$home/tool"
standin=$(find "$prefix" -name 'libsitebook_standin.so' | head -n 1)
sed -e "s|/srv/workshop/velora|$home|" -e "s|127.0.0.1:8080|127.0.0.1:$port|" \
  -e "s|opt/velora/lib/velora/libsitebook_standin.so|${standin#/}|" \
  "$samples/velora_config.xml" >"$home/config/velora_config.xml"
cp "$samples/outil.xml" "$home/tool/outil.xml"

status=0
VELORA_SITEBOOK_DATA="$samples/sitebook.txt" LD_LIBRARY_PATH="$(dirname "$(find "$prefix" -name 'libvelora.so' | head -n 1)")" \
  "$work/app" "$home" >"$work/app.out" 2>&1 || status=$?
cat "$work/app.out"
if [ "$status" -ne 0 ]; then
  echo "the first application answered $status; its log:" >&2
  tail -n 40 "$home/log/velora.log" >&2 || true
  exit 1
fi
for line in "VLR::init: OK (2)" "local repair: OK (2)" "connected repair: OK (2)" "basket: OK (2)"; do
  grep -qxF "$line" "$work/app.out" || { echo "missing: $line" >&2; exit 1; }
done
# The server kept the local repair and the acknowledgement that the basket carried.
grep -q '|ABCDEF012345|' "$work/server/records/OPERATIONS_LOCALES.log"
test -s "$work/server/records/ACKS.log"
