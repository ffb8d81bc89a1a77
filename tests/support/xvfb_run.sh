#!/bin/sh
# xvfb-run -a for tests that run side by side. Each X server gets a display
# number drawn at random from 1000-9999; a number in use makes the server
# exit before it touches any socket, and another is drawn. A number the X
# server picks itself (-displayfd alone) is the lowest free one and is handed
# out again the moment it is let go: a server still ending on it then unlinks
# the socket file of the next server given it, and a sandboxed web process,
# which reaches the display only through that file, cannot open it.
#   xvfb_run.sh [-a] [-s "server arguments"] command [arguments...]
set -eu
server_args="-screen 0 1280x1024x24"
while [ $# -gt 0 ]; do
  case "$1" in
    -a) shift ;;
    -s) server_args="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-run.XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server loads every cookie of its file whatever display it names.
: >"$dir/server"; : >"$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie"
mkfifo "$dir/displayfd"
display=
tries=0
while [ -z "$display" ] && [ "$tries" -lt 50 ]; do
  tries=$((tries + 1))
  number=$(( $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 9000 + 1000 ))
  # The server writes its number to fd 3 once it listens; one that exits
  # first (the number is taken) closes it unwritten.
  # shellcheck disable=SC2086
  Xvfb ":$number" -displayfd 3 -nolisten tcp -auth "$dir/server" $server_args 3>"$dir/displayfd" \
    >"$dir/server.log" 2>&1 &
  server=$!
  read -r display <"$dir/displayfd" || display=
  if [ -z "$display" ]; then
    wait "$server" 2>/dev/null || true
    server=
  fi
done
if [ -z "$display" ]; then
  cat "$dir/server.log" >&2
  echo "xvfb_run.sh: Xvfb did not start" >&2
  exit 1
fi
export XAUTHORITY="$dir/client"
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"
export DISPLAY=":$display"
# Mesa's software renderer takes most of a window test's processor time; its
# rasteriser threads only add to it when the cores are shared.
export LP_NUM_THREADS=0
# Its compiled shaders are kept for the next program started, which then
# skips compiling them (each test's HOME is its own).
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-${TMPDIR:-/tmp}/vantoril-shaders-$(id -u)}"
status=0
"$@" || status=$?
exit "$status"
