#!/usr/bin/env bash
# Throughput of the controller list through lighttpd against the default
# simulated topology, with the simulated libraries answering each command
# after 1 ms: once with the command layer's cache warm, once with the cache
# bypassed (every cached read goes to the library), and a bare libfcgi
# responder behind the same lighttpd as the baseline, all measured in this
# run with wrk (64 connections, 10 s each).
#
#   bench/controllers_bench.sh [build-dir]
#
# Prints the throughputs, the failed requests of each and the ratios to the
# bare responder; the target for the warm cache is at least 0.8, with no
# failed request. The bypassed run shows what the cache buys.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
ROUTE="/1.0/servers/0/controllers"
PREFIX="/orvane/storage/qx/api"
DURATION="${ZALTRA_BENCH_SECONDS:-10}"
LATENCY_US=1000
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 2; }

source "$ROOT/bench/bench_home.sh"
BARE_PORT="$(free_port)"

sim_control() {  # $1 socket, $2 line: prints the simulator's answer
  python3 - "$1" "$2" <<'PY'
import socket, sys, time
for _ in range(200):
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(sys.argv[1])
        break
    except OSError:
        time.sleep(0.01)
else:
    sys.exit("no control socket")
s.sendall((sys.argv[2] + "\n").encode())
print(s.makefile().readline().strip())
PY
}

# Serves from a home of its own with the simulator slowed down, warms the
# cache with one request, measures, and stops. $1 name, then the server's
# extra environment.
measure_server() {
  local name="$1"; shift
  HOME_DIR="$WORK/$name"
  FCGI_PORT="$(free_port)"
  local control="$WORK/control-$name"
  lay_out_home
  start_zaltra "ZALTRA_SIM_CONTROL=$control" "$@"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$name"
  [ "$(sim_control "$control" "latency $LATENCY_US")" = ok ] || { echo "the simulator refused the latency"; exit 1; }
  local first
  first="$(curl -s -w ' %{http_code}' "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  STATUS="${first##* }"
  COUNT="$(sed -n 's/.*"count" : \([0-9]*\).*/\1/p' <<<"${first% *}" | tail -n1)"
  read -r RPS FAILED < <(measure)
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
}

measure_server cached
CACHED_RPS="$RPS" CACHED_FAILED="$FAILED" CACHED_STATUS="$STATUS" CACHED_COUNT="$COUNT"
measure_server bypassed "ZALTRA_CACHE_BYPASS=1"
BYPASSED_RPS="$RPS" BYPASSED_FAILED="$FAILED"

"$BUILD/bench/bare_fcgi" "127.0.0.1:$BARE_PORT" 8 &
BARE=$!
sleep 0.2
lighttpd_for "$BARE_PORT" "$WORK/lighttpd-bare"
read -r BARE_RPS BARE_FAILED < <(measure)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "route:                  GET $ROUTE (first answer: HTTP $CACHED_STATUS, $CACHED_COUNT controllers)"
echo "simulated latency:      $LATENCY_US us per library command"
echo "server, cache warm:     $CACHED_RPS requests/s, $CACHED_FAILED failed"
echo "server, cache bypassed: $BYPASSED_RPS requests/s, $BYPASSED_FAILED failed"
echo "bare responder:         $BARE_RPS requests/s, $BARE_FAILED failed"
echo "ratio, cache warm:      $(ratio "$CACHED_RPS" "$BARE_RPS") (target >= 0.8, no failed request)"
echo "ratio, cache bypassed:  $(ratio "$BYPASSED_RPS" "$BARE_RPS")"
echo "cache warm / bypassed:  $(ratio "$CACHED_RPS" "$BYPASSED_RPS")"
