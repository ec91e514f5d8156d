#!/bin/sh
# Fails when the shared library exports a symbol of the library's namespace that no installed
# header declares: whatever carries the export mark must be reachable by a caller of the install.
set -eu
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
headers="$work/prefix/include/velora"
library=$(find "$work/prefix" -name 'libvelora.so' | head -n 1)
# Every identifier that the installed headers hold outside comments.
cat $(find "$headers" -name '*.h') | sed 's://.*$::' >"$work/all.h"
tr -c 'A-Za-z0-9_~' '\n' <"$work/all.h" | sort -u >"$work/words"

nm -D --defined-only -C "$library" | sed 's/^[0-9a-f]* [A-Za-z] //' |
  sed -e 's/^\(vtable\|typeinfo\|typeinfo name\|VTT\|construction vtable\) for //' |
  grep '^VLR::' | sed -e 's/(.*$//' -e 's/\[abi:[a-z0-9]*\]//g' | sort -u >"$work/symbols"

missing=0
while read -r symbol; do
  # Each component is a namespace, a class of an installed header, or the declared member.
  rest=$(printf '%s' "$symbol" | sed 's/::/ /g')
  for part in $rest; do
    case $part in
      operator*) grep -qF "operator" "$work/all.h" && continue ;;
    esac
    if ! grep -qx -- "$part" "$work/words"; then
      echo "exported but declared in no installed header: $symbol"
      missing=1
      break
    fi
  done
done <"$work/symbols"
count=$(wc -l <"$work/symbols")
[ "$missing" -eq 0 ] && echo "$count exported symbols, each declared in an installed header"
exit "$missing"
