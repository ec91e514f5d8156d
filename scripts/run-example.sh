#!/bin/sh
# Installs what is missing, builds the library, the reference server and the workshop session,
# then runs one session against the server on 127.0.0.1 and stops the server.
#
#   run-example.sh [DIR]
#
# DIR (new or empty; a fresh directory under /tmp by default) receives the session's home and the
# server's directory, both left for you to look at.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

# The directory is checked before anything is installed or built.
if [ $# -gt 0 ]; then
  work=$1
  if [ -e "$work" ] && [ -n "$(ls -A "$work" 2>/dev/null)" ]; then
    echo "$work exists and is not empty: give a new directory" >&2
    exit 2
  fi
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
else
  work=$(mktemp -d /tmp/velora-session-XXXXXX)
fi

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" --parallel "$(nproc)" --target velora-reference-server velora_workshop_session
home="$work/home"
server_dir="$work/server"

. "$root/scripts/reference-server.sh"
trap stop_reference_server EXIT INT TERM
start_reference_server "$root/build/tools/velora-reference-server" "$server_dir" "$work"
echo "reference server listening on http://127.0.0.1:$port/"

status=0
"$root/build/examples/velora_workshop_session" --server "http://127.0.0.1:$port/" --home "$home" \
  --server-dir "$server_dir" || status=$?
stop_reference_server
trap - EXIT INT TERM

echo
echo "the session's home:      $home (log: $home/log/velora.log)"
echo "what the server received: $server_dir (journal.log, frames/, records/)"
exit "$status"
