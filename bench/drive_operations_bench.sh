#!/usr/bin/env bash
# A drive's operation list against the same descriptors fetched one by
# one, through lighttpd against the default simulated topology with the
# command layer's cache warm: once with the simulated libraries answering
# at once, once with each command answered after 1 ms. The baselines of
# each run are the one-by-one fetch of the same run and a bare libfcgi
# responder behind the same lighttpd answering a body of the list's size;
# the library round trips of one list and of one round of descriptors are
# counted in the simulator's trace. "gen7" measures the older controller's
# drive 19, "gen8" the first Gen8 controller's drive 0.
#
#   bench/drive_operations_bench.sh [build-dir] [rounds] [gen7|gen8]
#
# Prints the median time of each, the ratio of the list to the descriptors
# one by one (the list should not cost more than fetching them apart), the
# ratio of the bare responder's time to the list's, and the round trips of
# each.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
ROUNDS="${2:-20}"
GENERATION="${3:-gen7}"
PREFIX="/orvane/storage/qx/api"
case "$GENERATION" in
  gen7)
    DRIVE="/1.0/servers/0/controllers/gen7/0/physicalDevices/19/operations"
    KINDS="REBUILD COPYBACK STATE-CHANGE CLEAR LOCATE REMOVAL SPARE ERASE PATROL-READ SECURITY INITIALIZATION SANITIZE MARK-MISSING REPLACE-MISSING"
    ;;
  gen8)
    DRIVE="/1.0/servers/0/controllers/gen8/0/physicalDevices/0/operations"
    KINDS="REBUILD COPYBACK STATE-CHANGE CLEAR REMOVAL ERASE SECURITY INITIALIZATION MARK-MISSING REPLACE-MISSING PATROL-READ SPARE LOCATE REPROVISION REPROVISION-BY-PSID NVME-RECONFIGURE SPARE-PROTECTED"
    ;;
  *) echo "usage: $0 [build-dir] [rounds] [gen7|gen8]"; exit 2 ;;
esac

source "$ROOT/bench/bench_home.sh"

HOME_DIR="$WORK/server"
CONTROL="$WORK/control"
TRACE="$WORK/trace"
lay_out_home
start_zaltra "ZALTRA_SIM_CONTROL=$CONTROL" "ZALTRA_SIM_TRACE=$TRACE"
lighttpd_for "$FCGI_PORT" "$WORK/lighttpd"

run() {  # $1 latency in us: prints the medians and the round trips
  [ "$(sim_control "$CONTROL" "latency $1")" = ok ] || { echo "the simulator refused the latency"; exit 1; }
  python3 - "http://127.0.0.1:$HTTP_PORT$PREFIX$DRIVE" "$ROUNDS" "$CONTROL" "$TRACE" $KINDS <<'PY'
import json, socket, statistics, sys, time, urllib.request
base, rounds, control, trace, kinds = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]
def fetch(url):
    with urllib.request.urlopen(url) as r:
        body = r.read()
    if r.status != 200:
        sys.exit(f"{url}: HTTP {r.status}")
    return body
def control_line(line):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(control)
    s.sendall((line + "\n").encode())
    s.makefile().readline()
def list_once():
    fetch(base)
def each_once():
    for k in kinds:
        fetch(base + "/" + k)
def timed(f):
    start = time.perf_counter()
    f()
    return (time.perf_counter() - start) * 1000
def trips(f):
    control_line("trace clear")
    f()
    try:
        with open(trace) as t:
            return sum(1 for _ in t)
    except FileNotFoundError:
        return 0
first = trips(list_once)  # warms the cache
each_once()
count = json.loads(fetch(base))["count"]
if count != len(kinds):
    sys.exit(f"the list holds {count} descriptors, not {len(kinds)}")
listed = statistics.median(timed(list_once) for _ in range(rounds))
each = statistics.median(timed(each_once) for _ in range(rounds))
print(f"{listed:.2f} {each:.2f} {trips(list_once)} {trips(each_once)} {first} {len(fetch(base))}")
PY
}

read -r QUICK_LIST QUICK_EACH QUICK_LIST_TRIPS QUICK_EACH_TRIPS FIRST_TRIPS BYTES < <(run 0)
read -r SLOW_LIST SLOW_EACH SLOW_LIST_TRIPS SLOW_EACH_TRIPS _ _ < <(run 1000)

# The bare responder, answering a body of the list's size.
BARE_PORT="$(free_port)"
HTTP_PORT="$(free_port)"
"$BUILD/bench/bare_fcgi" "127.0.0.1:$BARE_PORT" 8 query &
PIDS+=("$!")
sleep 0.2
lighttpd_for "$BARE_PORT" "$WORK/lighttpd-bare"
BARE="$(python3 - "http://127.0.0.1:$HTTP_PORT$PREFIX/bare?bytes=$BYTES" "$ROUNDS" <<'PY'
import statistics, sys, time, urllib.request
url, rounds = sys.argv[1], int(sys.argv[2])
def timed():
    start = time.perf_counter()
    with urllib.request.urlopen(url) as r:
        r.read()
    return (time.perf_counter() - start) * 1000
timed()
print(f"{statistics.median(timed() for _ in range(rounds)):.2f}")
PY
)"

echo "route:                         GET $DRIVE ($ROUNDS rounds, medians)"
echo "first list, cache cold:        $FIRST_TRIPS library round trips"
echo "list, cache warm:              $QUICK_LIST ms, $QUICK_LIST_TRIPS library round trips"
echo "one by one, cache warm:        $QUICK_EACH ms, $QUICK_EACH_TRIPS library round trips"
echo "list, warm, 1 ms/cmd:          $SLOW_LIST ms, $SLOW_LIST_TRIPS library round trips"
echo "one by one, warm, 1 ms/cmd:    $SLOW_EACH ms, $SLOW_EACH_TRIPS library round trips"
echo "bare responder, $BYTES bytes:  $BARE ms"
echo "ratio list / one by one, warm: $(ratio "$QUICK_LIST" "$QUICK_EACH") (target <= 1)"
echo "ratio, warm, 1 ms/cmd:         $(ratio "$SLOW_LIST" "$SLOW_EACH") (target <= 1)"
echo "ratio bare / list, warm:       $(ratio "$BARE" "$QUICK_LIST")"
echo "ratio bare / list, 1 ms/cmd:   $(ratio "$BARE" "$SLOW_LIST")"
