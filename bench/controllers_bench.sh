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
# failed request. The bypassed run shows what the cache buys. A second bare
# run answers a body as long as the list's: what lighttpd alone allows for
# an answer of that size, the ceiling of the warm run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
ROUTE="/1.0/servers/0/controllers"
PREFIX="/orvane/storage/qx/api"
DURATION="${ZALTRA_BENCH_SECONDS:-10}"
LATENCY_US=1000
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 2; }

source "$ROOT/bench/bench_home.sh"
measure_server cached "$LATENCY_US" 1
CACHED_RPS="$RPS" CACHED_FAILED="$FAILED" CACHED_STATUS="$STATUS" CACHED_COUNT="$COUNT"
measure_server bypassed "$LATENCY_US" 1 "ZALTRA_CACHE_BYPASS=1"
BYPASSED_RPS="$RPS" BYPASSED_FAILED="$FAILED"

measure_bare
BARE_SMALL_RPS="$BARE_RPS" BARE_SMALL_FAILED="$BARE_FAILED"
measure_bare "$BODY_BYTES"
BARE_SIZED_RPS="$BARE_RPS" BARE_SIZED_FAILED="$BARE_FAILED"
BARE_RPS="$BARE_SMALL_RPS" BARE_FAILED="$BARE_SMALL_FAILED"

echo "route:                  GET $ROUTE (first answer: HTTP $CACHED_STATUS, $CACHED_COUNT controllers)"
echo "simulated latency:      $LATENCY_US us per library command"
echo "server, cache warm:     $CACHED_RPS requests/s, $CACHED_FAILED failed"
echo "server, cache bypassed: $BYPASSED_RPS requests/s, $BYPASSED_FAILED failed"
echo "bare responder:         $BARE_RPS requests/s, $BARE_FAILED failed"
echo "bare, list-sized body:  $BARE_SIZED_RPS requests/s, $BARE_SIZED_FAILED failed ($BODY_BYTES bytes)"
echo "ratio, cache warm:      $(ratio "$CACHED_RPS" "$BARE_RPS") (target >= 0.8, no failed request)"
echo "ratio, cache bypassed:  $(ratio "$BYPASSED_RPS" "$BARE_RPS")"
echo "cache warm / bypassed:  $(ratio "$CACHED_RPS" "$BYPASSED_RPS")"
echo "front end's ceiling:    $(ratio "$BARE_SIZED_RPS" "$BARE_RPS") (list-sized bare / bare)"
echo "warm / list-sized bare: $(ratio "$CACHED_RPS" "$BARE_SIZED_RPS")"
