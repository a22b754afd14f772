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
#
#   bench/http_bench.sh [build-dir] schedule [kept-jobs] [rounds]
#
# A schedule's 201 instead: one schedule of one read (a body of its own
# each, so that none repeats another) on a server that keeps no jobs, and
# on one of the same build that keeps 4,000 completed jobs of the same
# session (all younger than the sweep's age, so that none is swept), the
# two asked in turn, 300 rounds. Prints the median of each and their ratio
# (target <= 1.1).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
ROUTE="${2:-/1.0/servers/0/session}"
PREFIX="/orvane/storage/qx/api"
DURATION="${ZALTRA_BENCH_SECONDS:-10}"

if [ "$ROUTE" = schedule ]; then
  source "$ROOT/bench/bench_home.sh"
  SERVERS=()
  for name in none kept; do
    HOME_DIR="$WORK/$name" FCGI_PORT="$(free_port)" HTTP_PORT="$(free_port)"
    lay_out_home
    start_zaltra
    lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$name"
    SERVERS+=("http://127.0.0.1:$HTTP_PORT$PREFIX/1.0/servers/0")
  done
  PYTHONPATH="$ROOT/bench" python3 - "${3:-4000}" "${4:-300}" "${SERVERS[@]}" <<'PY'
import json, statistics, sys, time
from bench_client import call
kept, rounds, servers = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
prefix = servers[0][servers[0].index("/", len("http://")):]
def schedule(server, reads):
    entries = [{"uri": f"{prefix}/session", "verb": "GET", "body": {"read": r}} for r in reads]
    started = time.perf_counter()
    status, body = call("POST", f"{server}/schedule", {"requests": entries})
    took = (time.perf_counter() - started) * 1000
    if status != 201:
        sys.exit(f"{server}: HTTP {status} {body[:300]}")
    return took, json.loads(body)
# The kept jobs, 100 a schedule, then their completion.
last = None
for first in range(0, kept, 100):
    _, answer = schedule(servers[1], [f"kept {n}" for n in range(first, min(first + 100, kept))])
    last = answer["responses"][-1]["jobs"]["uri"]
while last is not None:
    _, item = call("GET", servers[1][: servers[1].index(prefix)] + last)
    if json.loads(item)["status"][0]["code"] != 73732:
        break
    time.sleep(0.05)
times = {0: [], 1: []}
for r in range(rounds):
    for i in ((0, 1) if r % 2 == 0 else (1, 0)):
        times[i].append(schedule(servers[i], [f"timed {r}"])[0])
none, full = statistics.median(times[0]), statistics.median(times[1])
print(f"schedule's 201, no jobs kept:      {none:.2f} ms ({rounds} rounds, median)")
print(f"schedule's 201, {kept} jobs kept:  {full:.2f} ms")
print(f"ratio kept / none:                 {full / none:.2f} (target <= 1.1)")
PY
  exit 0
fi
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 2; }

source "$ROOT/bench/bench_home.sh"
BARE_PORT="$(free_port)"
SHIPPED_LEVEL="$(sed -n 's/^[[:space:]]*log_level[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' \
  "$BUILD/home/data/conf/Zaltra.conf" | head -n1)"
SHIPPED_LEVEL="${SHIPPED_LEVEL:-64}"
LOG_SHIM="$BUILD/tools/libzaltra_syslog_file.so"
[ -f "$LOG_SHIM" ] || { echo "$LOG_SHIM is not built"; exit 2; }

# Serves from a home of its own through a fresh lighttpd, measures, and
# stops both. $1 name, $2 log level, then the server's extra environment.
measure_server() {
  local name="$1"
  LOG_LEVEL="$2"; shift 2
  HOME_DIR="$WORK/$name"
  FCGI_PORT="$(free_port)"
  lay_out_home
  start_zaltra "$@"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$name"
  STATUS="$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  read -r RPS FAILED < <(measure)
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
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
