# Sourced by the scripts that run a program against velora-reference-server.
#
#   start_reference_server SERVER_BINARY SERVER_DIR WORK
#
# Starts the server on a free port of 127.0.0.1, keeping what it receives under SERVER_DIR and its
# output in WORK/server.out; once it listens, sets server (its process id) and port. Exits the
# calling script when the server does not start. stop_reference_server stops it, if it runs.
start_reference_server() {
  "$1" --dir "$2" --port 0 --port-file "$3/port" >"$3/server.out" 2>&1 &
  server=$!
  # The server writes its port once it listens.
  tries=0
  while [ ! -s "$3/port" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 400 ] || ! kill -0 "$server" 2>/dev/null; then
      echo "the reference server did not start:" >&2
      cat "$3/server.out" >&2
      exit 1
    fi
    sleep 0.05
  done
  port=$(cat "$3/port")
}

stop_reference_server() {
  if [ -n "${server:-}" ] && kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
}
