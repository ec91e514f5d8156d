#!/bin/sh
# Installs the build into a scratch prefix: the reference server must come with it and describe
# itself with --help.
set -eu
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
server="$work/prefix/bin/velora-reference-server"
if [ ! -x "$server" ]; then
  echo "velora-reference-server is not installed under bin/" >&2
  exit 1
fi
"$server" --help >"$work/help"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS SERVICES FILES "EXIT STATUS"; do
  if ! grep -qx "$section" "$work/help"; then
    echo "--help has no $section section:" >&2
    cat "$work/help" >&2
    exit 1
  fi
done
