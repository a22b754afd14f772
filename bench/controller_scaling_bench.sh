#!/usr/bin/env bash
# How the controller list's throughput grows with the number of controllers
# and with the number of connections, all measured in this run through
# lighttpd with the cache warm: the list of a host with one QX controller
# and of a host with 32, each with one connection and with 32.
#
#   bench/controller_scaling_bench.sh [build-dir]
#
# The topologies are copies of the default topology's first QX controller,
# so that every controller costs the same. Prints the throughputs, the
# failed requests, and the ratios: the 32-controller list against the
# 1-controller list (target at least 0.25, both at 32 connections), and 32
# connections against one (target at least 8, for each topology).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
ROUTE="/1.0/servers/0/controllers"
PREFIX="/orvane/storage/qx/api"
DURATION="${ZALTRA_BENCH_SECONDS:-5}"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 2; }

source "$ROOT/bench/bench_home.sh"

# $1 count, $2 file: a topology of that many copies of one QX controller.
write_topology() {
  python3 - "$ROOT/ctlsim/topology.json" "$1" "$2" <<'PY'
import copy, json, sys
source, count, target = sys.argv[1], int(sys.argv[2]), sys.argv[3]
topology = json.load(open(source))
model = next(c for c in topology["controllers"] if c["kind"] == "QX")
controllers = []
for i in range(count):
    c = copy.deepcopy(model)
    c["libId"] = "0x%08x" % i
    c["serial"] = "SIMQXB%04d" % i
    c["sasAddress"] = "0x500605b0000%05x" % (0xa01 + i)
    c["pci"] = {"bus": 3 + i, "device": 0, "function": 0}
    controllers.append(c)
topology["controllers"] = controllers
json.dump(topology, open(target, "w"), indent=1)
PY
}

# wrk with $1 connections: prints "requests/s failed".
measure_with() {
  local out rps failed threads=$(( $1 < 4 ? $1 : 4 ))
  out="$(wrk -t"$threads" -c"$1" -d"${DURATION}s" "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  failed="$(awk '/Non-2xx or 3xx responses/ {n+=$5} /Socket errors/ {gsub(",","");n+=$4+$6+$8+$10} END {print n+0}' <<<"$out")"
  echo "$rps $failed"
}

# $1 controller count: serves that topology, warms the cache with one list,
# measures with one connection and with 32, and stops. Sets COUNT, ONE,
# ONE_FAILED, MANY, MANY_FAILED.
measure_topology() {
  HOME_DIR="$WORK/home-$1"
  FCGI_PORT="$(free_port)"
  lay_out_home
  write_topology "$1" "$WORK/topology-$1.json"
  start_zaltra "ZALTRA_SIM_TOPOLOGY=$WORK/topology-$1.json" "ZALTRA_SIM_CONTROL=$WORK/control-$1"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$1"
  local first
  first="$(curl -s "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  COUNT="$(sed -n 's/.*"count" : \([0-9]*\).*/\1/p' <<<"$first" | tail -n1)"
  read -r ONE ONE_FAILED < <(measure_with 1)
  read -r MANY MANY_FAILED < <(measure_with 32)
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
}

measure_topology 1
SMALL_COUNT="$COUNT" SMALL_ONE="$ONE" SMALL_ONE_FAILED="$ONE_FAILED" SMALL_MANY="$MANY" SMALL_MANY_FAILED="$MANY_FAILED"
measure_topology 32
LARGE_COUNT="$COUNT" LARGE_ONE="$ONE" LARGE_ONE_FAILED="$ONE_FAILED" LARGE_MANY="$MANY" LARGE_MANY_FAILED="$MANY_FAILED"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "route:                          GET $ROUTE, cache warm, $DURATION s per measurement"
echo "1 controller  (listed $SMALL_COUNT), 1 connection:   $SMALL_ONE lists/s, $SMALL_ONE_FAILED failed"
echo "1 controller  (listed $SMALL_COUNT), 32 connections: $SMALL_MANY lists/s, $SMALL_MANY_FAILED failed"
echo "32 controllers (listed $LARGE_COUNT), 1 connection:   $LARGE_ONE lists/s, $LARGE_ONE_FAILED failed"
echo "32 controllers (listed $LARGE_COUNT), 32 connections: $LARGE_MANY lists/s, $LARGE_MANY_FAILED failed"
echo "32-controller list / 1-controller list, 32 connections: $(ratio "$LARGE_MANY" "$SMALL_MANY") (target >= 0.25)"
echo "32 connections / 1 connection, 32 controllers:         $(ratio "$LARGE_MANY" "$LARGE_ONE") (target >= 8)"
echo "32 connections / 1 connection, 1 controller:           $(ratio "$SMALL_MANY" "$SMALL_ONE") (target >= 8)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
