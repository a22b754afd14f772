#!/usr/bin/env bash
# Event delivery latency through lighttpd: from the publication of an event
# in-process (the end-to-end test plugin's route publishes it) to the
# moment a waiting long poll has its answer, for one waiting client and for
# 100 at once. The baseline, measured in the same run, is a plain round
# trip to a route of the same plugin.
#
#   bench/event_bench.sh [build-dir] [rounds]
#
# Bursts are let to settle for "event_grouping_time_gap" seconds before an
# answer goes out; the run sets it to 0 so that the delivery path itself is
# measured. Targets: median under 20 ms for one client, all 100 clients
# answered within 200 ms.
#
# Then a burst on a host at full size (ctlsim/full_size_topology.py, each
# command answered after 1 ms): every drive changes state (an injected
# state-change event each) while 10 polls wait. Printed: the drive events
# each poll received, and apart from them the burst's helper entries (its
# group entries, the grouping's start, and its end, which the producer sends
# once the burst has been quiet for "grp_evt_threshhold" seconds); the time
# from the burst's start to the last drive event and to the last entry
# (worst poll); and the library commands the burst cost (the simulator's
# trace from the burst's start until the last poll is done, the refresh at
# the grouping's end included), by command. Target: each poll gets every
# drive event once, the last within 2 s of the burst. The polls share the
# bypass session, as programs without logins do. EVENT_BENCH_BURST=0 leaves
# the burst out.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
ROUNDS="${2:-30}"
PREFIX="/orvane/storage/qx/api"
PLUGIN="$BUILD/tests/plugins/libpeerfind_e2eplugin.so"
[ -f "$PLUGIN" ] || { echo "$PLUGIN is missing: build with the tests"; exit 2; }

source "$ROOT/bench/bench_home.sh"
# The bench logs in no one, so its 100 waiting polls count against the
# bound on requests without a session.
lay_out_home "event_grouping_time_gap = 0" "max_event_response_time = 10" "max_sessionless_requests = 256"
cp "$PLUGIN" "$HOME_DIR/lib64/"
start_zaltra
lighttpd_for "$FCGI_PORT" "$WORK/lighttpd"

python3 - "http://127.0.0.1:$HTTP_PORT$PREFIX" "$ROUNDS" <<'PY'
import statistics, sys, threading, time, urllib.request

base, rounds = sys.argv[1], int(sys.argv[2])
# A poll naming an event beyond the newest one waits for the next.
poll_url = base + "/1.0/servers/0/eventMonitoring/2147483647"
event = b'{"event": {"self": {"uri": "/e"}, "properties": {"typeId": 20014, "systemId": "0"}, "uris": {}}}'

def get(url):
    with urllib.request.urlopen(url, timeout=30) as r:
        r.read()

def publish():
    req = urllib.request.Request(base + "/1.0/e2e/events", data=event, method="PUT")
    with urllib.request.urlopen(req, timeout=30) as r:
        r.read()

def deliver(clients):
    """Milliseconds from publication to each waiting client's answer."""
    done = [None] * clients
    def wait(i):
        get(poll_url)
        done[i] = time.perf_counter()
    threads = [threading.Thread(target=wait, args=(i,)) for i in range(clients)]
    for t in threads: t.start()
    time.sleep(0.3 + clients * 0.005)  # every poll is waiting by now
    start = time.perf_counter()
    publish()
    for t in threads: t.join(30)
    return [(d - start) * 1000.0 for d in done if d is not None]

get(base + "/1.0/e2e/ping")
ping = []
for _ in range(rounds * 3):
    t = time.perf_counter(); get(base + "/1.0/e2e/ping"); ping.append((time.perf_counter() - t) * 1000.0)
baseline = statistics.median(ping)

single = [deliver(1)[0] for _ in range(rounds)]
hundred = []
for _ in range(max(3, rounds // 10)):
    times = deliver(100)
    hundred.append(max(times) if len(times) == 100 else float("inf"))

median = statistics.median(single)
print(f"baseline round trip:        median {baseline:7.2f} ms ({len(ping)} requests)")
print(f"one waiting client:         median {median:7.2f} ms, max {max(single):7.2f} ms ({rounds} events)"
      f"  ratio to baseline {median / baseline:5.2f}  (target < 20 ms)")
print(f"100 waiting clients, all:   median {statistics.median(hundred):7.2f} ms, worst {max(hundred):7.2f} ms"
      f" ({len(hundred)} events)  ratio to baseline {statistics.median(hundred) / baseline:5.2f}  (target < 200 ms)")
PY

[ "${EVENT_BENCH_BURST:-1}" = 0 ] && exit 0
kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true

python3 "$ROOT/ctlsim/full_size_topology.py" "$WORK/topology.json" --latency-us 1000 >/dev/null
HOME_DIR="$WORK/home-burst"
FCGI_PORT="$(free_port)"
HTTP_PORT="$(free_port)"
CONTROL="$WORK/control-burst"
TRACE="$WORK/trace-burst"
lay_out_home "event_grouping_time_gap = 0" "max_event_response_time = 10" "max_sessionless_requests = 256"
start_zaltra "ZALTRA_SIM_TOPOLOGY=$WORK/topology.json" "ZALTRA_SIM_CONTROL=$CONTROL" "ZALTRA_SIM_TRACE=$TRACE"
lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-burst"
python3 - "http://127.0.0.1:$HTTP_PORT$PREFIX" "$CONTROL" "$WORK/topology.json" "$TRACE" <<'PY'
import collections, json, socket, sys, threading, time, urllib.error, urllib.request

base, control, topology_path, trace_path = sys.argv[1:5]

def get(url, timeout=60):
    try:
        with urllib.request.urlopen(url, timeout=timeout) as r:
            return r.status, r.read(), r.headers
    except urllib.error.HTTPError as e:
        return e.code, e.read(), e.headers

def sim_all(lines):
    """The lines one after another over one connection, as a burst."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(control)
    answers = s.makefile()
    for line in lines:
        s.sendall((line + "\n").encode())
        answers.readline()
    s.close()

def sim(line):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(control)
    s.sendall((line + "\n").encode())
    answer = s.makefile().readline().strip()
    s.close()
    return answer

# Served, and the start-up's warm-up over: the controller list answers and
# the trace stands still for a second.
while get(base + "/1.0/servers/0/controllers")[0] != 200:
    time.sleep(0.1)
size, still = -1, 0
while still < 10:
    time.sleep(0.1)
    now = len(open(trace_path).read())
    still = still + 1 if now == size else 0
    size = now

topology = json.load(open(topology_path))
drives = []
for position, c in enumerate(topology["controllers"]):
    code = 638 if c.get("kind") == "GEN8" else 114
    for d in c.get("drives", []):
        if d.get("deviceType", 0) == 0:
            drives.append("event %d %d id=%d" % (position, code, d["deviceId"]))
received = [[] for _ in range(10)]
last = [0.0] * 10
# The drive events' own type ids (a Gen8 code raised by 0x2000); the rest
# are the burst's helper entries: its group entries and the grouping's
# start and end, which the producer sends once the burst has been quiet for
# "grp_evt_threshhold" seconds.
DRIVE_TYPES = (114, 638 + 0x2000)
last_drive = [0.0] * 10
def poll(i):
    url = base + "/1.0/servers/0/eventMonitoring/2147483647"
    quiet = 0
    while quiet < 1 and len(received[i]) < len(drives) * 2:
        status, body, answer_headers = get(url, timeout=30)
        if status != 200:
            break
        values = json.loads(body).get("values", []) if body else []
        if not values:
            quiet += 1
        for v in values:
            received[i].append(json.dumps(v, sort_keys=True))
            last[i] = time.time()
            if v.get("properties", {}).get("typeId") in DRIVE_TYPES:
                last_drive[i] = last[i]
        url = answer_headers.get("Location") or url
        if url.startswith("/"):
            url = base.split("/orvane")[0] + url
pollers = [threading.Thread(target=poll, args=(i,)) for i in range(10)]
for p in pollers:
    p.start()
time.sleep(1)
sim("trace clear")
start = time.time()
sim_all(drives)
sent = time.time() - start
for p in pollers:
    p.join(120)
counts = [len(r) for r in received]
drives_got = [sum(1 for e in r if json.loads(e).get("properties", {}).get("typeId") in DRIVE_TYPES) for r in received]
twice = [len(r) - len(set(r)) for r in received]
print("burst of %d drive events, injected in %.2f s" % (len(drives), sent))
print("   drive events each poll received: %s" % drives_got)
print("   entries each poll received (helper entries included): %s, identical entries %s" % (counts, twice))
print("   last drive event %.2f s after the burst's start (worst poll; target 2 s), last entry %.2f s"
      % (max(last_drive) - start if max(last_drive) else float("nan"), max(last) - start if max(last) else float("nan")))
# The trace holds the polls' last, empty wait too: nothing is sent then.
lines = open(trace_path).read().splitlines()
# By library, command and opcode.
def command(l):
    words = l.split()
    return " ".join(words[:2] + [w for w in words[2:] if w.startswith("opcode=")])
by = collections.Counter(command(l) for l in lines)
print("library commands during the burst: %d, %.2f per drive event" % (len(lines), len(lines) / max(1, len(drives))))
for what, n in by.most_common(12):
    print("   %6d  %s" % (n, what))
PY
