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
#
#   bench/drive_operations_bench.sh [build-dir] [rounds] posts other-build-dir
#
# The drive operations' writes instead, on two builds side by side in one
# run: gen7/0 drive 13 and gen8/0 drive 5 made global spares and freed
# again, their locate LEDs started and stopped, gen7/0 drive 13 made a JBOD
# and unconfigured good again, and gen8/1 drive 5 and gen7/0 drive 13
# readied for removal and back. Every write leaves the drive as it found
# it, so each round starts from the same model. The two servers take turns
# write by write, each first in every other round, so that a busy machine
# weighs on both alike; the server's events of each write land (settle)
# before the next is timed. The library commands of each write are counted on a second pair of servers with the
# simulator's trace on, which the timed pair runs without. Prints each
# write's median time on both builds and the ratio of this build's to the
# other's (target <= 1.1), and the commands each sent.
#
#   bench/drive_operations_bench.sh [build-dir] [rounds] migration other-build-dir
#
# The MIGRATION offer of gen7/0's drive group 2, read on two builds in
# turn (each first in every other round): warm (the cache holds what the
# offer reads) and cold (the controller's cache refreshed before each
# read, untimed). Prints the medians, their ratio (target <= 1.1) and the
# commands of one read.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
ROUNDS="${2:-20}"
GENERATION="${3:-gen7}"
PREFIX="/orvane/storage/qx/api"
# Both builds' servers, this build's first: "URL CONTROL TRACE" a line,
# a timed pair without the trace, then a counted pair with it.
pair_servers() {
  local build name traced which
  for traced in "" trace; do
    for which in this other; do
      name="server-$traced$which"
      build="$([ "$which" = this ] && echo "$BUILD" || echo "$OTHER")"
      BUILD="$build" HOME_DIR="$WORK/$name" FCGI_PORT="$(free_port)" HTTP_PORT="$(free_port)" pair_one "$name" "$traced"
    done
  done
}
pair_one() {  # $1 name, $2 "trace" or empty; BUILD, HOME_DIR, FCGI_PORT, HTTP_PORT set
  lay_out_home
  if [ -n "$2" ]; then
    start_zaltra "ZALTRA_SIM_CONTROL=$WORK/control-$1" "ZALTRA_SIM_TRACE=$WORK/trace-$1"
  else
    start_zaltra "ZALTRA_SIM_CONTROL=$WORK/control-$1"
  fi
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$1"
  echo "http://127.0.0.1:$HTTP_PORT$PREFIX $WORK/control-$1 $WORK/trace-$1" >> "$WORK/servers"
}

exec_pair() {  # $1 posts or migration
  pair_servers
  PYTHONPATH="$ROOT/bench" python3 - "$1" "$ROUNDS" $(cat "$WORK/servers") <<'PY'
import json, socket, statistics, sys, time, urllib.request
mode, rounds = sys.argv[1], int(sys.argv[2])
flat = sys.argv[3:]
servers = [flat[i:i + 3] for i in range(0, len(flat), 3)]
timed_pair, counted_pair = servers[:2], servers[2:]
C = "/1.0/servers/0/controllers"
from bench_client import call, control
def lines(path):
    try:
        with open(path) as t:
            return sum(1 for _ in t)
    except FileNotFoundError:
        return 0
def ready(server):
    base, sock, _ = server
    call("GET", f"{base}{C}")  # the libraries load with the first request
    control(sock, "settle")
    for c in ("gen7/0", "gen8/0", "gen8/1"):
        call("POST", f"{base}{C}/{c}/operations/refresh", {})
    control(sock, "settle")
for server in servers:
    ready(server)

def drive(c, d, kind):
    return f"{C}/{c}/physicalDevices/{d}/operations/{kind}"
GLOBAL = {"spareType": "GLOBAL-HOT-SPARE"}
def state(s):  # a JBOD drive may hold the host's system: the way back is confirmed
    return {"action": "START", "parameters": {"state": s, "isDestructive": True}}
WRITES = [
    ("gen7/0 SPARE CREATE", drive("gen7/0", 13, "SPARE"), {"action": "CREATE", "parameters": GLOBAL}),
    ("gen7/0 SPARE REMOVE", drive("gen7/0", 13, "SPARE"), {"action": "REMOVE", "parameters": GLOBAL}),
    ("gen8/0 SPARE CREATE", drive("gen8/0", 5, "SPARE"), {"action": "CREATE", "parameters": GLOBAL}),
    ("gen8/0 SPARE REMOVE", drive("gen8/0", 5, "SPARE"), {"action": "REMOVE", "parameters": GLOBAL}),
    ("gen7/0 LOCATE START", drive("gen7/0", 13, "LOCATE"), {"action": "START", "parameters": {"locateTimeInSec": 30}}),
    ("gen7/0 LOCATE STOP", drive("gen7/0", 13, "LOCATE"), {"action": "STOP"}),
    ("gen8/0 LOCATE START", drive("gen8/0", 5, "LOCATE"), {"action": "START", "parameters": {"locateTimeInSec": 30}}),
    ("gen8/0 LOCATE STOP", drive("gen8/0", 5, "LOCATE"), {"action": "STOP"}),
    ("gen7/0 STATE-CHANGE JBOD", drive("gen7/0", 13, "STATE-CHANGE"), state("JBOD")),
    ("gen7/0 STATE-CHANGE UNCONF-GOOD", drive("gen7/0", 13, "STATE-CHANGE"), state("UNCONFIGURED-GOOD")),
    ("gen7/0 REMOVAL PREPARE", drive("gen7/0", 13, "REMOVAL"), {"action": "PREPARE"}),
    ("gen7/0 REMOVAL UNDO", drive("gen7/0", 13, "REMOVAL"), {"action": "UNDO"}),
    ("gen8/1 REMOVAL PREPARE", drive("gen8/1", 5, "REMOVAL"), {"action": "PREPARE"}),
    ("gen8/1 REMOVAL UNDO", drive("gen8/1", 5, "REMOVAL"), {"action": "UNDO"}),
]

def post(server, name, path, body, count=False):
    """The write's time in ms, or with count the commands it sent itself:
    the events of its writes are held back meanwhile, so that what the
    server reads for them is not counted."""
    base, sock, trace = server
    if count:
        control(sock, "events hold writes")
        control(sock, "trace clear")
    started = time.perf_counter()
    status, answer = call("POST", base + path, body)
    took = (time.perf_counter() - started) * 1000
    if status != 200:
        sys.exit(f"{name} on {base}: HTTP {status} {answer[:300]}")
    if count:
        took = lines(trace)
        control(sock, "events release")
    control(sock, "settle")
    return took

def in_turn(round):
    """The timed pair, the first of them first in even rounds and second in
    odd ones, so that neither build always goes first."""
    pair = list(enumerate(timed_pair))
    return pair if round % 2 == 0 else pair[::-1]

def report(title, this, other, commands):
    ratio = this / other if other else float("nan")
    print(f"{title:32} {this:8.2f} ms  other {other:8.2f} ms  ratio {ratio:5.2f}  commands {commands[0]:3} / {commands[1]:3}")

if mode == "posts":
    times = {(i, n): [] for i in range(2) for n, _, _ in WRITES}
    for r in range(rounds):
        for name, path, body in WRITES:
            for i, server in in_turn(r):
                times[(i, name)].append(post(server, name, path, body))
    counts = {(i, n): [] for i in range(2) for n, _, _ in WRITES}
    for _ in range(3):
        for name, path, body in WRITES:
            for i, server in enumerate(counted_pair):
                counts[(i, name)].append(post(server, name, path, body, True))
    print(f"{'write (' + str(rounds) + ' rounds, medians)':32} {'this build':>11}  {'':14}")
    for name, _, _ in WRITES:
        report(name, statistics.median(times[(0, name)]), statistics.median(times[(1, name)]),
               [int(statistics.median(counts[(i, name)])) for i in range(2)])
else:
    path = f"{C}/gen7/0/drivegroups/2/operations/MIGRATION"
    def offer(server, cold):
        base, sock, _ = server
        if cold:
            call("POST", f"{base}{C}/gen7/0/operations/refresh", {})
            control(sock, "settle")
        started = time.perf_counter()
        status, answer = call("GET", base + path)
        took = (time.perf_counter() - started) * 1000
        if status != 200:
            sys.exit(f"MIGRATION offer on {base}: HTTP {status} {answer[:300]}")
        return took
    for cold in (False, True):
        times = {i: [] for i in range(2)}
        for server in timed_pair:
            offer(server, cold)
        for r in range(rounds):
            for i, server in in_turn(r):
                times[i].append(offer(server, cold))
        commands = []
        for server in counted_pair:
            offer(server, cold)
            if cold:
                call("POST", f"{server[0]}{C}/gen7/0/operations/refresh", {})
                control(server[1], "settle")
            control(server[1], "trace clear")
            offer(server, False)
            commands.append(lines(server[2]))
        report("MIGRATION offer, " + ("cold" if cold else "warm"), statistics.median(times[0]),
               statistics.median(times[1]), commands)
PY
  exit 0
}

case "$GENERATION" in
  gen7)
    DRIVE="/1.0/servers/0/controllers/gen7/0/physicalDevices/19/operations"
    KINDS="REBUILD COPYBACK STATE-CHANGE CLEAR LOCATE REMOVAL SPARE ERASE PATROL-READ SECURITY INITIALIZATION SANITIZE MARK-MISSING REPLACE-MISSING"
    ;;
  gen8)
    DRIVE="/1.0/servers/0/controllers/gen8/0/physicalDevices/0/operations"
    KINDS="REBUILD COPYBACK STATE-CHANGE CLEAR REMOVAL ERASE SECURITY INITIALIZATION MARK-MISSING REPLACE-MISSING PATROL-READ SPARE LOCATE REPROVISION REPROVISION-BY-PSID NVME-RECONFIGURE SPARE-PROTECTED"
    ;;
  posts|migration)
    OTHER="$(cd "${4:?the other build to compare with}" && pwd)"
    source "$ROOT/bench/bench_home.sh"
    exec_pair "$GENERATION"
    ;;
  *) echo "usage: $0 [build-dir] [rounds] [gen7|gen8|posts OTHER|migration OTHER]"; exit 2 ;;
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
