#!/usr/bin/env bash
# Installs what is missing, builds, and starts lighttpd and Zaltra on this
# machine's loopback interface. Ctrl-C stops both. On a host without a
# system log (no /dev/log) the server's log lines go to build/run/zaltra.log,
# rotated to zaltra.log.1 past a size; otherwise to the system log, as always.
#
#   ./run.sh                  logins with two demonstration accounts of the
#                             server's own: "zaltra-admin" (full access) and
#                             "zaltra-viewer" (read-only); no host account is
#                             touched
#   ./run.sh --host-accounts  logins with the host's own accounts
#
#   ZALTRA_HTTP_PORT   the HTTP port lighttpd listens on (default 8080)
#   ZALTRA_LOG_MB      the size of build/run/zaltra.log past which it is
#                      rotated, keeping one older file (default 64)
#   ZALTRA_SIM_CONTROL the simulated controllers' control socket (default
#                      build/run/sim-control; tools/sim_control.py talks to it)
set -euo pipefail

ACCOUNTS=demo
for arg in "$@"; do
  case "$arg" in
    --host-accounts) ACCOUNTS=host ;;
    -h|--help) sed -n '2,17p' "$0" | cut -c3-; exit 0 ;;
    *) echo "unknown option: $arg (see ./run.sh --help)"; exit 2 ;;
  esac
done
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

# The demonstration accounts are served to the server alone, through
# nss_wrapper, from files under the home; their password is made on the
# first run and kept there, readable by its owner only.
PRELOAD=()
SERVER_VARS=()
if [ "$ACCOUNTS" = demo ]; then
  DEMO_DIR="$HOME_DIR/vital/demo-accounts"
  mkdir -p "$DEMO_DIR"
  chmod 700 "$DEMO_DIR"
  if [ ! -s "$DEMO_DIR/password" ]; then
    ( umask 077; openssl rand -base64 12 | tr -d '/+=\n' > "$DEMO_DIR/password" )
  fi
  chmod 600 "$DEMO_DIR/password"
  DEMO_PASSWORD="$(cat "$DEMO_DIR/password")"
  if [ ! -s "$DEMO_DIR/shadow" ] || [ "$DEMO_DIR/password" -nt "$DEMO_DIR/shadow" ]; then
    HASH="$(openssl passwd -6 -stdin <<<"$DEMO_PASSWORD")"
    printf 'zaltra-admin:x:64001:0:Zaltra demonstration administrator:/nonexistent:/usr/sbin/nologin\n'\
'zaltra-viewer:x:64002:100:Zaltra demonstration viewer:/nonexistent:/usr/sbin/nologin\n' > "$DEMO_DIR/passwd"
    printf 'root:x:0:\nusers:x:100:\n' > "$DEMO_DIR/group"
    ( umask 077; printf 'zaltra-admin:%s:19000:0:99999:7:::\nzaltra-viewer:%s:19000:0:99999:7:::\n' \
        "$HASH" "$HASH" > "$DEMO_DIR/shadow" )
  fi
  NSS_WRAPPER_LIB="$(dpkg -L libnss-wrapper 2>/dev/null | grep '/libnss_wrapper.so$' | head -n1)"
  PRELOAD+=("$NSS_WRAPPER_LIB")
  SERVER_VARS+=("NSS_WRAPPER_PASSWD=$DEMO_DIR/passwd" "NSS_WRAPPER_GROUP=$DEMO_DIR/group"
                "NSS_WRAPPER_SHADOW=$DEMO_DIR/shadow")
fi

# Without a system log the C library writes every log line to the console,
# which costs milliseconds a line; the lines go to a file of the run instead.
SERVER_LOG=""
if [ ! -S /dev/log ]; then
  SERVER_LOG="$STATE_DIR/zaltra.log"
  PRELOAD+=("$ZALTRA_ROOT/build/tools/libzaltra_syslog_file.so")
  LOG_MB="${ZALTRA_LOG_MB:-64}"
  case "$LOG_MB" in ''|*[!0-9]*|0) echo "ZALTRA_LOG_MB must be a positive number of megabytes"; exit 2 ;; esac
  SERVER_VARS+=("ZALTRA_LOG_FILE=$SERVER_LOG" "ZALTRA_LOG_FILE_MAX_BYTES=$((LOG_MB * 1048576))")
fi
SERVER_ENV=()
if [ ${#PRELOAD[@]} -gt 0 ]; then
  SERVER_VARS+=("LD_PRELOAD=$(IFS=:; echo "${PRELOAD[*]}")")
fi
# The simulated controllers keep their event logs across starts, as
# firmware does, so the history kept under the home stays in order.
SERVER_VARS+=("ZALTRA_SIM_STATE=$HOME_DIR/data/sim/controller-logs")
# The simulated controllers take commands (fail a drive, insert one...) on
# this socket; tools/sim_control.py sends them.
SIM_CONTROL="${ZALTRA_SIM_CONTROL:-$STATE_DIR/sim-control}"
SERVER_VARS+=("ZALTRA_SIM_CONTROL=$SIM_CONTROL")
if [ ${#SERVER_VARS[@]} -gt 0 ]; then
  SERVER_ENV=(env "${SERVER_VARS[@]}")
fi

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
( cd "$HOME_DIR/bin" && exec "${SERVER_ENV[@]}" ./Zaltra -d </dev/null >"$STATE_DIR/zaltra-output.log" 2>&1 ) &
ZALTRA_PID=$!
/usr/sbin/lighttpd -D -f "$STATE_DIR/lighttpd.conf" &
LIGHTTPD_PID=$!

# Waits for the server; when it ended by a failure of its own, shows why.
wait_for_server() {
  local status=0
  wait "$ZALTRA_PID" || status=$?
  ZALTRA_PID=""
  if [ "$status" -ne 0 ] && [ "$status" -lt 128 ]; then
    echo "Zaltra ended with exit status $status:"
    sed 's/^/  /' "$STATE_DIR/zaltra-output.log"
    if [ -n "$SERVER_LOG" ]; then echo "Its log: $SERVER_LOG"; fi
    exit 1
  fi
}

sleep 1
if ! kill -0 "$ZALTRA_PID" 2>/dev/null; then
  wait_for_server
  echo "Zaltra did not start; see $STATE_DIR/zaltra-output.log"
  exit 1
fi
echo
echo "Zaltra is serving at http://127.0.0.1:$HTTP_PORT$URI_PREFIX/1.0/"
if [ -n "$SERVER_LOG" ]; then
  echo "This host has no system log; the server's log lines go to $SERVER_LOG"
  echo "(rotated to $SERVER_LOG.1 past $LOG_MB MB)"
fi
if [ "$ACCOUNTS" = demo ]; then
  echo "Log in as zaltra-admin (full access) or zaltra-viewer (read-only),"
  echo "password: $DEMO_PASSWORD   (kept in $DEMO_DIR/password)"
else
  echo "Log in with an account of this host."
fi
echo "The simulated controllers take commands on $SIM_CONTROL: tools/sim_control.py help"
echo "Press Ctrl-C to stop."
wait_for_server
