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

source "$ROOT/bench/bench_home.sh"
BARE_PORT="$(free_port)"
lay_out_home

measure() {  # prints "requests/s failed"
  local out
  out="$(wrk -t4 -c64 -d"${DURATION}s" "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  local rps failed
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  failed="$(awk '/Non-2xx or 3xx responses/ {n+=$5} /Socket errors/ {gsub(",","");n+=$4+$6+$8+$10} END {print n+0}' <<<"$out")"
  echo "$rps $failed"
}

# (a) the server
start_zaltra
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
