#!/bin/sh
# The README's first application, as a newcomer follows it: install into a prefix the loader does
# not search, build the program with the README's pkg-config line against the install alone, make a
# home from the installed sample configuration, start the installed reference server and run the
# program against it. Also checks that the README shows the program's source and the sample
# configuration exactly, and that its tables of the site stand-in tell what the log shows.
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

# The README's block that follows the marker line for a file is that file, byte for byte.
check_readme_shows() { # name-in-marker fence-language file
  awk -v marker_line="<!-- $1 -->" -v fence="\`\`\`$2" '
       $0 == marker_line { marker = 1; next }
       marker && $0 == fence { inside = 1; marker = 0; next }
       inside && /^```$/ { exit }
       inside { print }' "$source_dir/README.md" >"$work/readme-block"
  if ! cmp -s "$work/readme-block" "$3"; then
    echo "README.md does not show $1 as it stands:" >&2
    diff -u "$3" "$work/readme-block" >&2 || true
    exit 1
  fi
}
check_readme_shows examples/first_application.cpp cpp "$program"
check_readme_shows examples/first-application/velora_config.xml xml "$samples/velora_config.xml"

prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
installed="$prefix/share/velora/first-application"
for sample in velora_config.xml outil.xml sitebook.txt; do
  [ -f "$installed/$sample" ] || { echo "not installed: share/velora/first-application/$sample" >&2; exit 1; }
done

# The README's pkg-config line as it stands, with this build's sanitizer flags; the program is
# run without LD_LIBRARY_PATH, so it finds the library through its run path alone.
pc_dir=$(find "$prefix" -name velora.pc -printf '%h\n' | head -n 1)
build_line=$(awk '/^export PKG_CONFIG_PATH=/ { getline; print; exit }' "$source_dir/README.md")
case "$build_line" in
  "c++ "*" app.cpp -o app "*) ;;
  *) echo "README.md has no pkg-config line after its export of PKG_CONFIG_PATH: $build_line" >&2; exit 1 ;;
esac
cp "$program" "$work/app.cpp"
(cd "$work" && export PKG_CONFIG_PATH="$pc_dir" && eval "c++ $extra_flags ${build_line#c++ }")

server_bin="$prefix/bin/velora-reference-server"
[ -x "$server_bin" ] || server_bin="$build_dir/tools/velora-reference-server"
start_reference_server "$server_bin" "$work/server" "$work"

# A home as the README makes it: the installed configuration, only the server's port changed.
home_for() {
  mkdir -p "$1/config"
  sed -e "s|127.0.0.1:8080|127.0.0.1:$port|" "$installed/velora_config.xml" >"$1/config/velora_config.xml"
}
home="$work/home"
home_for "$home"
unset LD_LIBRARY_PATH

# The README's command that runs the program, with its prefix and home replaced by this check's.
run_line=$(grep -E '^VELORA_SITEBOOK_DATA=[^ ]+ \./app [^ ]+$' "$source_dir/README.md" | head -n 1)
[ -n "$run_line" ] || { echo "README.md shows no command that runs the first application" >&2; exit 1; }
run_line=$(printf '%s\n' "$run_line" | sed -e "s|/opt/velora|$prefix|g" -e "s|/srv/workshop/velora|$home|g")
status=0
(cd "$work" && eval "$run_line") >"$work/app.out" 2>&1 || status=$?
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
# The sample gives the cache a quota.
log="$home/log/velora.log"
if grep -q "Cache desactivated" "$log" || ! grep -q "Cache disk quota is <104857600> Bytes" "$log"; then
  echo "the sample configuration leaves the cache without a quota:" >&2
  grep "Cache" "$log" >&2
  exit 1
fi

# A first start in a new home logs only the WARNINGs of files that do not exist yet.
if grep ' WARNING ' "$log" | grep -vE ' WARNING (Cache::validateConfig|Cache::validateStats|Pdv::checkPass|Tool::checkDllVersion) - File <[^>]*> does not exi(st|ts)$| WARNING Cache::init - Failed to (load Cache configuration|update Cache statistics) file:ERROR_FILE_OPENING$' >"$work/warnings"; then
  echo "the first application's first start logs WARNINGs beyond those of files that do not exist yet:" >&2
  cat "$work/warnings" >&2
  exit 1
fi

# The README's table of the stand-in's identifiers: each key is read from the sample's line of its
# identifier (or named as missing there), and the table names every key the library read.
awk -F'|' '/^\| [0-9]+ \| `INFO_[A-Z]+` \|/ { gsub(/[ `]/, "", $2); gsub(/[ `]/, "", $3); print $2, $3 }' \
  "$source_dir/README.md" >"$work/readme-keys"
[ -s "$work/readme-keys" ] || { echo "README.md has no table of the stand-in's identifiers" >&2; exit 1; }
while read -r identifier key; do
  value=$(sed -n "s/^$identifier=//p" "$installed/sitebook.txt" | head -n 1)
  if [ -n "$value" ]; then
    expected="Pdv::loadPdvInfo - $key = <$value>"
  else
    expected="Pdv::loadPdvInfo - Failed to retrieve information: $key"
  fi
  grep -qF "$expected" "$log" || { echo "README.md gives identifier $identifier as $key; the log lacks: $expected" >&2; exit 1; }
done <"$work/readme-keys"
sed -n 's/.* Pdv::loadPdvInfo - \(INFO_[A-Z]*\) = <.*/\1/p; s/.* Pdv::loadPdvInfo - Failed to retrieve information: \(INFO_[A-Z]*\)$/\1/p' \
  "$log" | sort -u >"$work/logged-keys"
cut -d' ' -f2 "$work/readme-keys" | sort -u >"$work/table-keys"
if ! cmp -s "$work/logged-keys" "$work/table-keys"; then
  echo "README.md's table of the stand-in's identifiers and the keys the library read differ:" >&2
  diff "$work/logged-keys" "$work/table-keys" >&2 || true
  exit 1
fi

# Without VELORA_SITEBOOK_DATA the stand-in's session fails with the code that the README's table
# gives for it.
bare="$work/home-without-site-data"
home_for "$bare"
env -u VELORA_SITEBOOK_DATA "$work/app" "$bare" >/dev/null 2>&1 || true
code=$(sed -n 's/.* Pdv::loadPdvInfo - Unable to open session: \([0-9]*\)$/\1/p' "$bare/log/velora.log" | head -n 1)
if [ -z "$code" ] || ! grep -qE "^\| ERROR \`Unable to open session: $code\` \|.*VELORA_SITEBOOK_DATA" "$source_dir/README.md"; then
  echo "README.md does not give the stand-in's code <$code> for a missing VELORA_SITEBOOK_DATA" >&2
  exit 1
fi
