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
# measured. Targets: median under 20 ms for one client and for each of 100
# clients, all 100 clients answered within 200 ms.
#
# Then a steady stream on the shipped settings: an event every 0.5 s for
# 15 s, which never settles, and one client following its polls. Targets:
# each answer within the grouping gap and 2 s of its oldest event, no
# event dropped.
#
# Then a burst on a host at full size (ctlsim/full_size_topology.py, each
# command answered after 1 ms): every drive changes state while 10 polls
# wait (bench/event_burst.py tells what it prints), with the library
# commands the burst cost, by command. Target: each poll gets every drive
# event once, the last within 2 s of the burst. The polls share the bypass
# session, as programs without logins do. EVENT_BENCH_BURST=0 leaves the
# burst out.
#
# With EVENT_BENCH_BASELINE (the build tree of an earlier server), the
# delivery of a burst of every Gen8 drive's event on that host (each
# command answered at once) by this build and by that one, in alternate
# rounds on two servers that run side by side: the Gen8 broker checks each
# entry of a batch against what it passed on at its number. Target: this
# build's median within 5 % of the baseline's.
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
each = []
for _ in range(max(3, rounds // 10)):
    times = deliver(100)
    each.extend(times)
    hundred.append(max(times) if len(times) == 100 else float("inf"))

median = statistics.median(single)
print(f"baseline round trip:        median {baseline:7.2f} ms ({len(ping)} requests)")
print(f"one waiting client:         median {median:7.2f} ms, max {max(single):7.2f} ms ({rounds} events)"
      f"  ratio to baseline {median / baseline:5.2f}  (target < 20 ms)")
print(f"100 waiting clients, all:   median {statistics.median(hundred):7.2f} ms, worst {max(hundred):7.2f} ms"
      f" ({len(hundred)} events)  ratio to baseline {statistics.median(hundred) / baseline:5.2f}  (target < 200 ms)")
print(f"100 waiting clients, each:  median {statistics.median(each):7.2f} ms ({len(each)} answers)"
      f"  ratio to baseline {statistics.median(each) / baseline:5.2f}  (target < 20 ms)")
PY

# A steady stream on the shipped settings (the grouping gap of 1 s, 55 s in
# hand): an event every 0.5 s for 15 s never settles, while one client
# follows its polls. Each answer's delay is counted from the publication of
# its oldest event; events the client never got were dropped.
kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
HOME_DIR="$WORK/home-stream"
FCGI_PORT="$(free_port)"
HTTP_PORT="$(free_port)"
lay_out_home "max_sessionless_requests = 256"
cp "$PLUGIN" "$HOME_DIR/lib64/"
start_zaltra
lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-stream"
python3 - "http://127.0.0.1:$HTTP_PORT$PREFIX" <<'PY'
import json, statistics, sys, threading, time, urllib.request

base = sys.argv[1]
gap, period, length = 1.0, 0.5, 15.0
published = {}
running = True

def publish(n):
    body = json.dumps({"event": {"self": {"uri": "/e"}, "uris": {},
                                 "properties": {"typeId": 20014, "systemId": "0", "n": n}}}).encode()
    req = urllib.request.Request(base + "/1.0/e2e/events", data=body, method="PUT")
    published[n] = time.perf_counter()
    with urllib.request.urlopen(req, timeout=30) as r:
        r.read()

def stream():
    global running
    time.sleep(0.3)  # the first poll is waiting by now
    n = 0
    start = time.perf_counter()
    while time.perf_counter() - start < length:
        publish(n)
        n += 1
        time.sleep(period)
    running = False

with urllib.request.urlopen(base + "/1.0/e2e/ping", timeout=30) as r:
    r.read()
url = base + "/1.0/servers/0/eventMonitoring/2147483647"
sender = threading.Thread(target=stream)
sender.start()
delays, empty, got = [], 0, set()
while running or len(got) < len(published):
    with urllib.request.urlopen(url, timeout=70) as r:
        location = r.headers.get("Location")
        body = json.loads(r.read() or b"{}")
    answered = time.perf_counter()
    if location:
        url = "http://" + base.split("/")[2] + location
    numbers = [v["properties"]["n"] for v in body.get("values", []) if "n" in v.get("properties", {})]
    if not numbers:
        if running: empty += 1
        if not running: break
        continue
    got.update(numbers)
    delays.append((answered - published[min(numbers)]) * 1000.0)
sender.join()
dropped = len(published) - len(got & set(published))
print(f"steady stream, {len(published)} events {period} s apart, gap {gap:.0f} s: {len(delays)} answers, delay from the"
      f" first undelivered event median {statistics.median(delays):7.0f} ms, max {max(delays):7.0f} ms"
      f"  (target <= {(gap + 2) * 1000:.0f} ms); empty answers while events came {empty}; dropped {dropped} (target 0)")
print("  each answer's delay (ms): " + " ".join(f"{d:.0f}" for d in delays))
PY

kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true

if [ "${EVENT_BENCH_BURST:-1}" != 0 ]; then
  python3 "$ROOT/ctlsim/full_size_topology.py" "$WORK/topology.json" --latency-us 1000 >/dev/null
  HOME_DIR="$WORK/home-burst"
  FCGI_PORT="$(free_port)"
  HTTP_PORT="$(free_port)"
  CONTROL="$WORK/control-burst"
  TRACE="$WORK/trace-burst"
  lay_out_home "event_grouping_time_gap = 0" "max_event_response_time = 10" "max_sessionless_requests = 256"
  start_zaltra "ZALTRA_SIM_TOPOLOGY=$WORK/topology.json" "ZALTRA_SIM_CONTROL=$CONTROL" "ZALTRA_SIM_TRACE=$TRACE"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-burst"
  python3 "$ROOT/bench/event_burst.py" "http://127.0.0.1:$HTTP_PORT$PREFIX" "$CONTROL" "$WORK/topology.json" \
    --trace "$TRACE"
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
fi

[ -n "${EVENT_BENCH_BASELINE:-}" ] || exit 0
BASELINE="$(cd "$EVENT_BENCH_BASELINE" && pwd)"
python3 "$ROOT/ctlsim/full_size_topology.py" "$WORK/topology-gen8.json" >/dev/null
# One server of each build, side by side, each with its home, ports and
# control socket.
GEN8_URLS=()
for side in build baseline; do
  THIS_BUILD="$BUILD"
  [ "$side" = baseline ] && BUILD="$BASELINE"
  HOME_DIR="$WORK/home-gen8-$side"
  FCGI_PORT="$(free_port)"
  HTTP_PORT="$(free_port)"
  lay_out_home "event_grouping_time_gap = 0" "max_event_response_time = 10" "max_sessionless_requests = 256"
  start_zaltra "ZALTRA_SIM_TOPOLOGY=$WORK/topology-gen8.json" "ZALTRA_SIM_CONTROL=$WORK/control-gen8-$side"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-gen8-$side"
  GEN8_URLS+=("$side" "http://127.0.0.1:$HTTP_PORT$PREFIX" "$WORK/control-gen8-$side")
  BUILD="$THIS_BUILD"
done
python3 - "$WORK/topology-gen8.json" "${EVENT_BENCH_GEN8_ROUNDS:-30}" "${GEN8_URLS[@]}" <<'PY'
import json, socket, statistics, sys, threading, time, urllib.request

topology, rounds = sys.argv[1], int(sys.argv[2])
sides = [(sys.argv[i], sys.argv[i + 1], sys.argv[i + 2]) for i in range(3, len(sys.argv), 3)]
GEN8_DRIVE = 638 + 0x2000
lines = []
for position, c in enumerate(json.load(open(topology))["controllers"]):
    if c.get("kind") == "GEN8":
        lines += ["event %d 638 id=%d" % (position, d["deviceId"]) for d in c.get("drives", [])
                  if d.get("deviceType", 0) == 0]

def control(path, sent):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    answers = s.makefile()
    for line in sent:
        s.sendall((line + "\n").encode())
        answers.readline()
    s.close()

class Follower:
    """One client's long polls, from the newest event on: when each Gen8
    drive event (by controller and number) came."""
    def __init__(self, base):
        self.base, self.came, self.lock = base, [], threading.Lock()
        threading.Thread(target=self.follow, daemon=True).start()
    def follow(self):
        url = self.base + "/1.0/servers/0/eventMonitoring/2147483647"
        while True:
            try:
                with urllib.request.urlopen(url, timeout=30) as r:
                    location = r.headers.get("Location")
                    body = json.loads(r.read() or b"{}")
            except OSError:
                time.sleep(0.1)
                continue
            now = time.perf_counter()
            if location:
                url = "http://" + self.base.split("/")[2] + location
            with self.lock:
                for v in body.get("values", []):
                    p = v.get("properties", {})
                    if p.get("typeId") == GEN8_DRIVE:
                        self.came.append((now, (p.get("controllerId"), p.get("sequenceNumber"))))

def burst(side):
    """Seconds from the burst's start until the follower has every event of it."""
    name, base, path = side
    follower = followers[name]
    with follower.lock:
        at = len(follower.came)
    start = time.perf_counter()
    control(path, lines)
    until = start + 60
    while time.perf_counter() < until:
        with follower.lock:
            got = follower.came[at:]
        keys = {}
        for when, key in got:
            keys.setdefault(key, when)
        if len(keys) >= len(lines):
            return sorted(keys.values())[len(lines) - 1] - start
        time.sleep(0.01)
    return float("inf")

for name, base, _ in sides:
    while True:
        try:
            urllib.request.urlopen(base + "/1.0/servers/0/controllers", timeout=30).read()
            break
        except OSError:
            time.sleep(0.2)
followers = {name: Follower(base) for name, base, _ in sides}
time.sleep(3)  # the start-up's reads are over, every follower waits
times = {name: [] for name, _, _ in sides}
for r in range(rounds + 1):
    for side in (sides if r % 2 == 0 else sides[::-1]):
        took = burst(side)
        if r > 0:  # the first round warms both
            times[side[0]].append(took)
        time.sleep(1)
medians = {name: statistics.median(t) * 1000.0 for name, t in times.items()}
print(f"Gen8 burst of {len(lines)} drive events, delivered to a waiting client ({rounds} rounds each):")
for name, t in times.items():
    print(f"   {name:9s} median {medians[name]:7.1f} ms, min {min(t) * 1000.0:7.1f} ms, max {max(t) * 1000.0:7.1f} ms")
print(f"   ratio build / baseline {medians['build'] / medians['baseline']:5.3f}  (target <= 1.05)")
PY
