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
python3 "$ROOT/bench/event_burst.py" "http://127.0.0.1:$HTTP_PORT$PREFIX" "$CONTROL" "$WORK/topology.json" \
  --trace "$TRACE"
