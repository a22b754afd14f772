#!/usr/bin/env bash
# Installs what is missing, builds, and starts lighttpd and Zaltra on this
# machine's loopback interface. Ctrl-C stops both.
#
#   ZALTRA_HTTP_PORT   the HTTP port lighttpd listens on (default 8080)
set -euo pipefail
ZALTRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$ZALTRA_ROOT"
source .ci/setup.sh

zaltra_install_missing
mkdir -p build
zaltra_build "$ZALTRA_ROOT/build"

HOME_DIR="$ZALTRA_ROOT/build/home"
STATE_DIR="$ZALTRA_ROOT/build/run"
HTTP_PORT="${ZALTRA_HTTP_PORT:-8080}"
mkdir -p "$STATE_DIR/htdocs"

if [ ! -x "$HOME_DIR/bin/Zaltra" ]; then
  echo "Built. The home is laid out under $HOME_DIR, but there is no server to start."
  exit 0
fi

# The server's FastCGI port is its configured listening_port.
FCGI_PORT="$(sed -n 's/^[[:space:]]*listening_port[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' \
  "$HOME_DIR/data/conf/Zaltra.conf" | head -n1)"
FCGI_PORT="${FCGI_PORT:-9000}"
URI_PREFIX="$(sed -n 's/^[[:space:]]*uri_prefix[[:space:]]*=[[:space:]]*\([^[:space:]]*\).*/\1/p' \
  "$HOME_DIR/data/conf/Zaltra.conf" | head -n1)"
URI_PREFIX="${URI_PREFIX:-/orvane/storage/qx/api}"

sed -e "s|@HTTP_HOST@|127.0.0.1|" -e "s|@HTTP_PORT@|$HTTP_PORT|" \
    -e "s|@FCGI_PORT@|$FCGI_PORT|" -e "s|@STATE_DIR@|$STATE_DIR|" \
    conf/lighttpd.conf.in > "$STATE_DIR/lighttpd.conf"

ZALTRA_PID=""
LIGHTTPD_PID=""
stop_all() {
  trap - INT TERM EXIT
  echo
  echo "Stopping..."
  [ -n "$LIGHTTPD_PID" ] && kill -TERM "$LIGHTTPD_PID" 2>/dev/null || true
  [ -n "$ZALTRA_PID" ] && kill -TERM "$ZALTRA_PID" 2>/dev/null || true
  [ -n "$LIGHTTPD_PID" ] && wait "$LIGHTTPD_PID" 2>/dev/null || true
  [ -n "$ZALTRA_PID" ] && wait "$ZALTRA_PID" 2>/dev/null || true
  echo "Stopped."
}
trap stop_all INT TERM EXIT

# The server runs from home/bin: its home is the parent of its working folder.
( cd "$HOME_DIR/bin" && exec ./Zaltra -d </dev/null >"$STATE_DIR/zaltra-output.log" 2>&1 ) &
ZALTRA_PID=$!
/usr/sbin/lighttpd -D -f "$STATE_DIR/lighttpd.conf" &
LIGHTTPD_PID=$!

sleep 1
if ! kill -0 "$ZALTRA_PID" 2>/dev/null; then
  echo "Zaltra did not start; see $STATE_DIR/zaltra-output.log"
  exit 1
fi
echo
echo "Zaltra is serving at http://127.0.0.1:$HTTP_PORT$URI_PREFIX/1.0/"
echo "Press Ctrl-C to stop."
wait "$ZALTRA_PID" || true
