#!/usr/bin/env bash
# Throughput through lighttpd: the server on a route of its own that touches
# no controller, against a bare libfcgi responder behind the same lighttpd,
# all measured in this run with wrk (64 connections, 10 s each). The server
# is measured twice: with logging off, and at the shipped log level with its
# log lines going to a file (as run.sh sends them on a host without a
# system log).
#
#   bench/http_bench.sh [build-dir] [route]
#
# Prints the throughputs, the failed requests of each and the ratios to the
# bare responder; the targets are at least 0.8 with logging off and 0.7 at
# the shipped log level, with no failed request.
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
BARE_PORT="$(free_port)"
SHIPPED_LEVEL="$(sed -n 's/^[[:space:]]*log_level[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' \
  "$BUILD/home/data/conf/Zaltra.conf" | head -n1)"
SHIPPED_LEVEL="${SHIPPED_LEVEL:-64}"
LOG_SHIM="$BUILD/tools/libzaltra_syslog_file.so"
[ -f "$LOG_SHIM" ] || { echo "$LOG_SHIM is not built"; exit 2; }

home_for() {  # $1 home folder, $2 FastCGI port, $3 log level
  mkdir -p "$1"/{bin,lib64,vital,logs,report}
  cp -r "$BUILD/home/data" "$1/"
  cp "$BUILD/home/bin/"*.store "$BUILD/home/bin/smtpServer" "$1/bin/" 2>/dev/null || true
  ln -s "$BUILD/home/bin/Zaltra" "$1/bin/Zaltra"
  for f in "$BUILD/home/lib64/"*; do ln -s "$f" "$1/lib64/"; done
  printf 'installation_type = 1\nlistening_port = %s\nlog_level = %s\nbypass_authentication = true\n' \
    "$2" "$3" > "$1/data/conf/Zaltra.conf"
}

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

# Serves from a home of its own through a fresh lighttpd, measures, and
# stops both. $1 name, $2 log level, then the server's extra environment.
measure_server() {
  local name="$1" level="$2"; shift 2
  local home="$WORK/$name" port
  port="$(free_port)"
  home_for "$home" "$port" "$level"
  ( cd "$home/bin" && exec env "$@" ./Zaltra -d </dev/null >"$WORK/$name-output.log" 2>&1 ) &
  local server=$!
  PIDS+=("$server")
  for _ in $(seq 200); do (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
  lighttpd_for "$port" "$WORK/lighttpd-$name"
  STATUS="$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  read -r RPS FAILED < <(measure)
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$server"; wait "$server" 2>/dev/null || true
}

# (a) the server with logging off, so that no log back end is measured
measure_server quiet 0
QUIET_RPS="$RPS" QUIET_FAILED="$FAILED" QUIET_STATUS="$STATUS"

# (b) the server at the shipped log level, its lines going to a file
LOG_FILE="$WORK/logged.log"
measure_server logged "$SHIPPED_LEVEL" "LD_PRELOAD=$LOG_SHIM" "ZALTRA_LOG_FILE=$LOG_FILE"
LOGGED_RPS="$RPS" LOGGED_FAILED="$FAILED"
LOG_LINES="$(wc -l < "$LOG_FILE" 2>/dev/null || echo 0)"

# (c) the bare responder
"$BUILD/bench/bare_fcgi" "127.0.0.1:$BARE_PORT" 8 &
BARE=$!
sleep 0.2
lighttpd_for "$BARE_PORT" "$WORK/lighttpd-bare"
read -r BARE_RPS BARE_FAILED < <(measure)

ratio() { awk -v a="$1" -v b="$BARE_RPS" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
PER_REQUEST="$(awk -v l="$LOG_LINES" -v r="$LOGGED_RPS" -v d="$DURATION" \
  'BEGIN { if (r > 0) printf "%.1f", l / (r * d); else print "n/a" }')"
echo "route:                  GET $ROUTE (first answer: HTTP $QUIET_STATUS)"
echo "server, logging off:    $QUIET_RPS requests/s, $QUIET_FAILED failed"
echo "server, log level $SHIPPED_LEVEL:   $LOGGED_RPS requests/s, $LOGGED_FAILED failed, about $PER_REQUEST lines per request to a file"
echo "bare responder:         $BARE_RPS requests/s, $BARE_FAILED failed"
echo "ratio, logging off:     $(ratio "$QUIET_RPS") (target >= 0.8, no failed request)"
echo "ratio, log level $SHIPPED_LEVEL:    $(ratio "$LOGGED_RPS") (target >= 0.7, no failed request)"
