#!/usr/bin/env bash
# Throughput of a Gen8 controller's drive list through lighttpd against the
# default simulated topology, with the command layer's cache warm: once
# with the simulated libraries answering at once, once with each command
# answered after 1 ms (a warm list sends none: the drive records come from
# the cache, the drive list and the drives' pages from the answers kept
# until the controller's next event), and a bare libfcgi responder behind the same lighttpd as the baseline, all measured in this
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
# A drive's entry is cleaned by its second read: two requests warm the
# cache.
measure_server quick 0 2
QUICK_RPS="$RPS" QUICK_FAILED="$FAILED" QUICK_STATUS="$STATUS" QUICK_COUNT="$COUNT"
measure_server slow 1000 2
SLOW_RPS="$RPS" SLOW_FAILED="$FAILED"

measure_bare

echo "route:                    GET $ROUTE (first answer: HTTP $QUICK_STATUS, $QUICK_COUNT drives)"
echo "server, cache warm:       $QUICK_RPS requests/s, $QUICK_FAILED failed"
echo "server, warm, 1 ms/cmd:   $SLOW_RPS requests/s, $SLOW_FAILED failed"
echo "bare responder:           $BARE_RPS requests/s, $BARE_FAILED failed"
echo "ratio, cache warm:        $(ratio "$QUICK_RPS" "$BARE_RPS") (target >= 0.5, no failed request)"
echo "ratio, warm, 1 ms/cmd:    $(ratio "$SLOW_RPS" "$BARE_RPS")"
