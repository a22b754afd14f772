#!/usr/bin/env bash
# Throughput through lighttpd: the server on a route of its own that touches
# no controller, against a bare libfcgi responder behind the same lighttpd,
# both measured in this run with wrk (64 connections, 10 s each).
#
#   bench/http_bench.sh [build-dir] [route]
#
# Prints both throughputs, the failed requests of each and their ratio; the
# target is a ratio of at least 0.8 with no failed request.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
ROUTE="${2:-/1.0/servers/0/session}"
PREFIX="/orvane/storage/qx/api"
DURATION="${ZALTRA_BENCH_SECONDS:-10}"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 2; }

# The server lower-cases some paths, so its home's path is lower-case.
WORK="/tmp/zaltra-bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
mkdir -p "$WORK"
HOME_DIR="$WORK/home"
PIDS=()
BARE=""
cleanup() {
  # The bare responder's threads sit in accept(), which SIGTERM does not end.
  [ -n "$BARE" ] && { kill -KILL "$BARE" 2>/dev/null; wait "$BARE" 2>/dev/null; } || true
  for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill -TERM "$p" 2>/dev/null || true; done
  for _ in $(seq 100); do
    alive=0
    for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill -0 "$p" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
[ -n "${ZALTRA_BENCH_KEEP:-}" ] && trap - EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
HTTP_PORT="$(free_port)"
FCGI_PORT="$(free_port)"
BARE_PORT="$(free_port)"

# A home of its own with logging off, so that the log back end (on a host
# without a syslog daemon, the console) is not what is measured.
mkdir -p "$HOME_DIR"/{bin,lib64,vital,logs,report}
cp -r "$BUILD/home/data" "$HOME_DIR/"
cp "$BUILD/home/bin/"*.store "$BUILD/home/bin/smtpServer" "$HOME_DIR/bin/" 2>/dev/null || true
ln -s "$BUILD/home/bin/Zaltra" "$HOME_DIR/bin/Zaltra"
for f in "$BUILD/home/lib64/"*; do ln -s "$f" "$HOME_DIR/lib64/"; done
printf 'installation_type = 1\nlistening_port = %s\nlog_level = 0\nbypass_authentication = true\n' \
  "$FCGI_PORT" > "$HOME_DIR/data/conf/Zaltra.conf"

lighttpd_for() {  # $1 backend port, $2 state folder
  mkdir -p "$2/htdocs"
  sed -e "s|@HTTP_HOST@|127.0.0.1|" -e "s|@HTTP_PORT@|$HTTP_PORT|" -e "s|@FCGI_PORT@|$1|" \
      -e "s|@STATE_DIR@|$2|" "$ROOT/conf/lighttpd.conf.in" > "$2/lighttpd.conf"
  /usr/sbin/lighttpd -D -f "$2/lighttpd.conf" &
  LIGHTTPD=$!
  PIDS+=("$LIGHTTPD")
  for _ in $(seq 100); do (echo > "/dev/tcp/127.0.0.1/$HTTP_PORT") 2>/dev/null && break; sleep 0.05; done
}

measure() {  # prints "requests/s failed"
  local out
  out="$(wrk -t4 -c64 -d"${DURATION}s" "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  local rps failed
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  failed="$(awk '/Non-2xx or 3xx responses/ {n+=$5} /Socket errors/ {gsub(",","");n+=$4+$6+$8+$10} END {print n+0}' <<<"$out")"
  echo "$rps $failed"
}

# (a) the server
( cd "$HOME_DIR/bin" && exec ./Zaltra -d </dev/null >"$WORK/zaltra.log" 2>&1 ) &
ZALTRA=$!
PIDS+=("$ZALTRA")
for _ in $(seq 200); do (echo > "/dev/tcp/127.0.0.1/$FCGI_PORT") 2>/dev/null && break; sleep 0.05; done
lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-a"
STATUS="$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
read -r SERVER_RPS SERVER_FAILED < <(measure)
kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true

# (b) the bare responder
"$BUILD/bench/bare_fcgi" "127.0.0.1:$BARE_PORT" 8 &
BARE=$!
sleep 0.2
lighttpd_for "$BARE_PORT" "$WORK/lighttpd-b"
read -r BARE_RPS BARE_FAILED < <(measure)

RATIO="$(awk -v a="$SERVER_RPS" -v b="$BARE_RPS" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')"
echo "route:            GET $ROUTE (first answer: HTTP $STATUS)"
echo "server:           $SERVER_RPS requests/s, $SERVER_FAILED failed"
echo "bare responder:   $BARE_RPS requests/s, $BARE_FAILED failed"
echo "ratio:            $RATIO (target >= 0.8, no failed request)"
