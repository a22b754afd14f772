#!/usr/bin/env bash
# A host at full size (ctlsim/full_size_topology.py: 64 controllers, 1,000
# drives), the simulated libraries answering each command after 1 ms from
# the start, so that the cache warm-up runs at that pace too. Measured in
# one run, with logins bypassed and again with a logged-in session:
#   - the time from the start until the API's root answers, until the
#     controller list first answers, and until every list (the controller
#     list and each controller's drive, virtual-drive, drive-group and
#     enclosure lists, one after another) has answered once;
#   - the server's resident memory when it first answers, after that pass,
#     after 5 s idle and after 20 s idle (the idle server's last trim, 12 s
#     into a quiet spell, has run by then);
#   - every list warm against a bare responder answering a body of the same
#     size behind the same lighttpd (the time of one request of each);
#   - a burst of state changes of all 1,000 drives while 10 polls wait for
#     events: the drive events each poll received, all entries (the burst's
#     helper entries too: group entries, the grouping's start and its end,
#     sent once the burst has been quiet for "grp_evt_threshhold" seconds),
#     the events a poll received more than once, the group entries (those
#     made within one second read alike), and the time from the burst's
#     start to the last drive event and to the last entry (worst poll).
#
#   bench/host_bench.sh [build-dir]
#
# With HOST_BENCH_BURST_ONLY set, only the burst is measured in each run,
# a few seconds after the start, so that it may meet the start-up's warm-up
# still sending its commands.
#
# Targets: serving within the first second, every list answered within
# 30 s of the start; idle resident memory at most 64 MB; every warm list
# within 2 times its bare responder's time; each poll every event once, the
# last within 2 s of the burst.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
PREFIX="/orvane/storage/qx/api"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 2; }

source "$ROOT/bench/bench_home.sh"
python3 "$ROOT/ctlsim/full_size_topology.py" "$WORK/topology.json" --latency-us 1000 >/dev/null

# One bare responder answers every list's size, by its query.
BARE_PORT="$(free_port)"
BARE_HTTP="$(free_port)"
"$BUILD/bench/bare_fcgi" "127.0.0.1:$BARE_PORT" 8 query &
BARE=$!
SAVED_HTTP="$HTTP_PORT"
HTTP_PORT="$BARE_HTTP"
sleep 0.2
lighttpd_for "$BARE_PORT" "$WORK/lighttpd-bare"
BARE_LIGHTTPD="$LIGHTTPD"
HTTP_PORT="$SAVED_HTTP"

# $1 the run's name.
measure_host() {
  local name="$1" control
  HOME_DIR="$WORK/home-$name"
  FCGI_PORT="$(free_port)"
  HTTP_PORT="$(free_port)"
  control="$WORK/control-$name"
  lay_out_home "event_grouping_time_gap = 0" "max_event_response_time = 10" "max_sessionless_requests = 256"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$name"
  local started
  started="$(date +%s%N)"
  start_zaltra "ZALTRA_SIM_TOPOLOGY=$WORK/topology.json" "ZALTRA_SIM_CONTROL=$control"
  AUTH_HEADER=""
  [ "${BENCH_AUTH:-bypass}" = session ] && bench_login
  echo "== logins: $name"
  [ -n "${HOST_BENCH_BURST_ONLY:-}" ] || python3 - "http://127.0.0.1:$HTTP_PORT$PREFIX" "http://127.0.0.1:$BARE_HTTP$PREFIX" "$started" "$ZALTRA" \
    "$AUTH_HEADER" "$ROOT/bench" <<'PY'
import json, sys, time

base, bare, started, pid, auth = sys.argv[1], sys.argv[2], int(sys.argv[3]) / 1e9, sys.argv[4], sys.argv[5]
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[6])
from event_burst import http_get

def get(url, timeout=60):
    return http_get(url, auth, timeout)

def resident_mb():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmRSS"):
            return int(line.split()[1]) / 1024.0
    return 0.0

# Serving: the API's root, which reads no controller; then the controller
# list, whose first build reads every controller at 1 ms a command.
while get(base + "/1.0/")[0] != 200:
    time.sleep(0.02)
serving = time.time() - started
controllers = base + "/1.0/servers/0/controllers"
while True:
    status, body, _ = get(controllers)
    if status == 200:
        break
    time.sleep(0.02)
first = time.time() - started
first_mb = resident_mb()
listed = json.loads(body)
lists = [controllers]
for c in listed.get("values", []):
    uri = c["self"]["uri"]
    path = uri[uri.index("/1.0/"):]
    for kind in ("physicalDevices", "virtualDrives", "driveGroups", "enclosures"):
        lists.append(base + path + "/" + kind)
answered, slowest, statuses = {}, (0.0, ""), {}
for url in lists:
    t = time.time()
    status, body, _ = get(url)
    took = time.time() - t
    answered[url] = (status, len(body))
    statuses[status] = statuses.get(status, 0) + 1
    if took > slowest[0]:
        slowest = (took, url)
every = time.time() - started
pass_mb = resident_mb()
time.sleep(5)
idle_mb = resident_mb()
time.sleep(15)
settled_mb = resident_mb()
print("controllers listed: %d; lists: %d (answers by status: %s)" % (len(listed.get("values", [])), len(lists),
      ", ".join("%s: %d" % kv for kv in sorted(statuses.items()))))
print("serving (the API's root answered) %.2f s after the start; first answer of the controller list"
      " %.2f s after it; every list answered once %.2f s after it (slowest first answer %.2f s: %s)"
      % (serving, first, every, slowest[0], slowest[1].split("/api")[1]))
print("resident memory: %.1f MB at the first answer, %.1f MB after the pass, %.1f MB after 5 s idle,"
      " %.1f MB after 20 s idle" % (first_mb, pass_mb, idle_mb, settled_mb))

# Warm: each list against the bare responder of its size, best of 5 (a
# small list answers in a fraction of a millisecond, so one slow request
# of three could still double its ratio).
def best(url):
    times = []
    for _ in range(5):
        t = time.perf_counter()
        get(url)
        times.append(time.perf_counter() - t)
    return min(times)
ratios = []
for url in lists:
    status, size = answered[url]
    if status != 200:
        continue
    ratios.append((best(url) / best(bare + "/bare?bytes=%d" % size), url, size))
ratios.sort(reverse=True)
over = [r for r in ratios if r[0] > 2]
print("warm lists against their bare responders: median %.2f, worst %.2f (%s, %d bytes); %d of %d over 2"
      % (ratios[len(ratios) // 2][0], ratios[0][0], ratios[0][1].split("/api")[1], ratios[0][2], len(over),
         len(ratios)))
for r in over[:5]:
    print("   %.2f  %s (%d bytes)" % (r[0], r[1].split("/api")[1], r[2]))
PY
  # The burst: every drive of every controller changes state (an injected
  # state-change event each) while 10 polls wait. Logged in, the polls share
  # a session of their own that asked for event monitoring at its login, as
  # a program that polls events does: the queue keeps what a registered
  # client has not received yet, and drops what only an unregistered
  # session's polls still lack once every registered client has it.
  [ "${BENCH_AUTH:-bypass}" = session ] && bench_login ', "isEventMonitoringEnabled": true'
  python3 "$ROOT/bench/event_burst.py" "http://127.0.0.1:$HTTP_PORT$PREFIX" "$control" "$WORK/topology.json" \
    ${AUTH_HEADER:+--cookie "$AUTH_HEADER"}
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
}

LOAD_AT_START="$(cut -d' ' -f1-3 /proc/loadavg)"
BENCH_AUTH=bypass measure_host bypass
BENCH_AUTH=session measure_host session
echo "targets: serving within 1 s and every list within 30 s of the start; idle memory <= 64 MB;" \
  "warm lists within 2 x their bare responder; every event once to each poll, the last within 2 s"
echo "load average at the start: $LOAD_AT_START, at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
