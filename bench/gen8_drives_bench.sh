#!/usr/bin/env bash
# Throughput of a Gen8 controller's drive list through lighttpd against the
# default simulated topology, with the command layer's cache warm: once
# with the simulated libraries answering at once, once with each command
# answered after 1 ms (the drive list itself is read from the controller on
# every request; the drive records come from the cache), and a bare libfcgi
# responder behind the same lighttpd as the baseline, all measured in this
# run with wrk (64 connections, 10 s each).
#
#   bench/gen8_drives_bench.sh [build-dir]
#
# Prints the throughputs, the failed requests of each and the ratios to the
# bare responder; the target with the cache warm is at least 0.5, with no
# failed request.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
ROUTE="/1.0/servers/0/controllers/gen8/0/physicalDevices"
PREFIX="/orvane/storage/qx/api"
DURATION="${ZALTRA_BENCH_SECONDS:-10}"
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

# Serves from a home of its own, warms the cache with two requests (a
# drive's entry is cleaned by its second read), slows the simulator down
# to $2 microseconds per command, measures, and stops. $1 name.
measure_server() {
  local name="$1" latency="$2"
  HOME_DIR="$WORK/$name"
  FCGI_PORT="$(free_port)"
  local control="$WORK/control-$name"
  lay_out_home
  start_zaltra "ZALTRA_SIM_CONTROL=$control"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$name"
  local first
  curl -s -o /dev/null "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE"
  first="$(curl -s -w ' %{http_code}' "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  STATUS="${first##* }"
  COUNT="$(sed -n 's/.*"count" : \([0-9]*\).*/\1/p' <<<"${first% *}" | tail -n1)"
  [ "$(sim_control "$control" "latency $latency")" = ok ] || { echo "the simulator refused the latency"; exit 1; }
  read -r RPS FAILED < <(measure)
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
}

measure_server quick 0
QUICK_RPS="$RPS" QUICK_FAILED="$FAILED" QUICK_STATUS="$STATUS" QUICK_COUNT="$COUNT"
measure_server slow 1000
SLOW_RPS="$RPS" SLOW_FAILED="$FAILED"

"$BUILD/bench/bare_fcgi" "127.0.0.1:$BARE_PORT" 8 &
BARE=$!
sleep 0.2
lighttpd_for "$BARE_PORT" "$WORK/lighttpd-bare"
read -r BARE_RPS BARE_FAILED < <(measure)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "route:                    GET $ROUTE (first answer: HTTP $QUICK_STATUS, $QUICK_COUNT drives)"
echo "server, cache warm:       $QUICK_RPS requests/s, $QUICK_FAILED failed"
echo "server, warm, 1 ms/cmd:   $SLOW_RPS requests/s, $SLOW_FAILED failed"
echo "bare responder:           $BARE_RPS requests/s, $BARE_FAILED failed"
echo "ratio, cache warm:        $(ratio "$QUICK_RPS" "$BARE_RPS") (target >= 0.5, no failed request)"
echo "ratio, warm, 1 ms/cmd:    $(ratio "$SLOW_RPS" "$BARE_RPS")"
