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
# failed requests, the server's processor time per list and the cores it
# kept busy, and the ratios: the 32-controller list against the
# 1-controller list (target at least 0.25, both at 32 connections), and 32
# connections against one (target at least 8, with 32 controllers). A bare
# libfcgi responder behind the same lighttpd shows how far the front end
# and the machine let throughput grow with connections at all, and bare
# responders answering bodies as long as each list's show the throughput
# the front end alone allows each list.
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
    c["sasAddress"] = "0x50000000000%05x" % (0xa01 + i)
    c["pci"] = {"bus": 3 + i, "device": 0, "function": 0}
    controllers.append(c)
topology["controllers"] = controllers
json.dump(topology, open(target, "w"), indent=1)
PY
}

TICKS_PER_SECOND="$(getconf CLK_TCK)"
# The server's processor time so far, in clock ticks (user and system).
server_ticks() { awk '{print $14 + $15}' "/proc/$ZALTRA/stat"; }

# wrk with $1 connections: prints "requests/s failed cpu-ms-per-list cores",
# the last two from the server's processor time over the measurement: a
# list that costs the same processor time at 32 connections as at one, on
# fewer cores than 32 connections could use, was held back by the machine
# (other load), not by the server waiting on itself.
measure_with() {
  local out rps failed before after threads=$(( $1 < 4 ? $1 : 4 ))
  before="$(server_ticks)"
  out="$(wrk -t"$threads" -c"$1" -d"${DURATION}s" "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  after="$(server_ticks)"
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  failed="$(awk '/Non-2xx or 3xx responses/ {n+=$5} /Socket errors/ {gsub(",","");n+=$4+$6+$8+$10} END {print n+0}' <<<"$out")"
  awk -v r="$rps" -v f="$failed" -v t=$((after - before)) -v hz="$TICKS_PER_SECOND" -v d="$DURATION" \
    'BEGIN { s = t / hz; printf "%s %s %.3f %.2f\n", r, f, (r > 0 ? 1000 * s / (r * d) : 0), s / d }'
}

# $1 controller count: serves that topology, warms the cache with one list,
# measures with one connection and with 32, and stops. Sets COUNT, ONE,
# ONE_FAILED, ONE_CPU, ONE_CORES and the same for MANY.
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
  BYTES="$(printf '%s' "$first" | wc -c)"
  read -r ONE ONE_FAILED ONE_CPU ONE_CORES < <(measure_with 1)
  read -r MANY MANY_FAILED MANY_CPU MANY_CORES < <(measure_with 32)
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
}

# Other load on the machine holds the throughputs back: it is shown at the
# start and at the end.
LOAD_AT_START="$(cut -d' ' -f1-3 /proc/loadavg)"
measure_topology 1
SMALL=("$COUNT" "$ONE" "$ONE_FAILED" "$ONE_CPU" "$ONE_CORES" "$MANY" "$MANY_FAILED" "$MANY_CPU" "$MANY_CORES")
SMALL_BYTES="$BYTES"
measure_topology 32
LARGE=("$COUNT" "$ONE" "$ONE_FAILED" "$ONE_CPU" "$ONE_CORES" "$MANY" "$MANY_FAILED" "$MANY_CPU" "$MANY_CORES")
LARGE_BYTES="$BYTES"

# The front end's own scaling, as a reference: a bare libfcgi responder
# behind the same lighttpd, with one connection and with 32. lighttpd
# relays every byte of a list on its one thread, so bare responders
# answering bodies as long as each list's show the most the front end
# allows each list, whatever the server behind it does.
# $1 state folder, $2 body bytes (a small body without): sets SIZED_ONE
# and SIZED_MANY.
measure_sized_bare() {
  BARE_PORT="$(free_port)"
  HTTP_PORT="$(free_port)"
  "$BUILD/bench/bare_fcgi" "127.0.0.1:$BARE_PORT" 8 ${2:+"$2"} &
  BARE=$!
  sleep 0.2
  lighttpd_for "$BARE_PORT" "$WORK/$1"
  ZALTRA="$BARE"
  read -r SIZED_ONE _ _ _ < <(measure_with 1)
  read -r SIZED_MANY _ _ _ < <(measure_with 32)
  kill -KILL "$BARE" 2>/dev/null; wait "$BARE" 2>/dev/null || true
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
}
measure_sized_bare lighttpd-bare
BARE_ONE="$SIZED_ONE" BARE_MANY="$SIZED_MANY"
measure_sized_bare lighttpd-bare-small "$SMALL_BYTES"
SIZED_SMALL=("$SIZED_ONE" "$SIZED_MANY")
measure_sized_bare lighttpd-bare-large "$LARGE_BYTES"
SIZED_LARGE=("$SIZED_ONE" "$SIZED_MANY")
BARE=""

line() {  # $1 label, then lists/s, failed, ms per list, cores
  printf '%-36s %9s lists/s, %s failed, server %s ms processor time a list on %s cores\n' "$1" "$2" "$3" "$4" "$5"
}
echo "route: GET $ROUTE, cache warm, $DURATION s per measurement"
line "1 controller (listed ${SMALL[0]}), 1 connection:" "${SMALL[@]:1:4}"
line "1 controller, 32 connections:" "${SMALL[@]:5:4}"
line "32 controllers (listed ${LARGE[0]}), 1 connection:" "${LARGE[@]:1:4}"
line "32 controllers, 32 connections:" "${LARGE[@]:5:4}"
echo "32-controller list / 1-controller list, 32 connections: $(ratio "${LARGE[5]}" "${SMALL[5]}") (target >= 0.25)"
echo "32 connections / 1 connection, 32 controllers:         $(ratio "${LARGE[5]}" "${LARGE[1]}") (target >= 8)"
echo "32 connections / 1 connection, 1 controller:           $(ratio "${SMALL[5]}" "${SMALL[1]}")"
echo "bare responder: $BARE_ONE requests/s at 1 connection, $BARE_MANY at 32: $(ratio "$BARE_MANY" "$BARE_ONE") times"
echo "bare, 1-controller list's body ($SMALL_BYTES bytes): ${SIZED_SMALL[0]} requests/s at 1 connection, ${SIZED_SMALL[1]} at 32"
echo "bare, 32-controller list's body ($LARGE_BYTES bytes): ${SIZED_LARGE[0]} requests/s at 1 connection, ${SIZED_LARGE[1]} at 32"
echo "front end's ceiling for the 32-controller / 1-controller ratio: $(ratio "${SIZED_LARGE[1]}" "${SIZED_SMALL[1]}")"
echo "front end's ceiling for the 32-controller list at 32 connections / the server's 1 connection: $(ratio "${SIZED_LARGE[1]}" "${LARGE[1]}")"
echo "load average at the start: $LOAD_AT_START, at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
