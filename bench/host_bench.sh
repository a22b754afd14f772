#!/usr/bin/env bash
# A host at full size (ctlsim/full_size_topology.py: 64 controllers, 1,000
# drives), the simulated libraries answering each command after 1 ms from
# the start, so that the cache warm-up runs at that pace too. Measured in
# one run, with logins bypassed and again with a logged-in session:
#   - the time from the start until the controller list first answers, and
#     until every list (the controller list and each controller's drive,
#     virtual-drive, drive-group and enclosure lists, one after another)
#     has answered once;
#   - the server's resident memory when it first answers, after that pass
#     and after 5 s idle;
#   - every list warm against a bare responder answering a body of the same
#     size behind the same lighttpd (the time of one request of each);
#   - a burst of state changes of all 1,000 drives while 10 polls wait for
#     events: the drive events each poll received, all entries (the burst's
#     helper entries too: group entries, the grouping's start and its end,
#     sent once the burst has been quiet for "grp_evt_threshhold" seconds),
#     identical entries, and the time from the burst's start to the last
#     drive event and to the last entry (worst poll).
#
#   bench/host_bench.sh [build-dir]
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
  python3 - "http://127.0.0.1:$HTTP_PORT$PREFIX" "http://127.0.0.1:$BARE_HTTP$PREFIX" "$started" "$ZALTRA" \
    "$control" "$AUTH_HEADER" "$WORK/topology.json" <<'PY'
import json, socket, sys, threading, time, urllib.request

base, bare, started, pid, control, auth, topology_path = (sys.argv[1], sys.argv[2], int(sys.argv[3]) / 1e9, sys.argv[4],
                                                          sys.argv[5], sys.argv[6], sys.argv[7])
headers = {"Cookie": auth.split(": ", 1)[1]} if auth else {}

def get(url, timeout=60):
    req = urllib.request.Request(url, headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read(), r.headers
    except urllib.error.HTTPError as e:
        return e.code, e.read(), e.headers

def resident_mb():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmRSS"):
            return int(line.split()[1]) / 1024.0
    return 0.0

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
print("controllers listed: %d; lists: %d (answers by status: %s)" % (len(listed.get("values", [])), len(lists),
      ", ".join("%s: %d" % kv for kv in sorted(statuses.items()))))
print("first answer of the controller list %.2f s after the start; every list answered once %.2f s after it"
      " (slowest first answer %.2f s: %s)" % (first, every, slowest[0], slowest[1].split("/api")[1]))
print("resident memory: %.1f MB at the first answer, %.1f MB after the pass, %.1f MB after 5 s idle"
      % (first_mb, pass_mb, idle_mb))

# Warm: each list against the bare responder of its size, best of 3.
def best(url):
    times = []
    for _ in range(3):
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

# The burst: every drive of every controller changes state (an injected
# state-change event each) while 10 polls wait.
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
burst = [0.0]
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
burst[0] = time.time()
sim_all(drives)
sent = time.time() - burst[0]
for p in pollers:
    p.join(120)
counts = [len(r) for r in received]
drives_got = [sum(1 for e in r if json.loads(e).get("properties", {}).get("typeId") in DRIVE_TYPES) for r in received]
twice = [len(r) - len(set(r)) for r in received]
# The server's burst and grouping rules add helper entries (group entries,
# the grouping's start and end), so drive events are counted apart.
print("burst of %d drive events, injected in %.2f s: drive events each poll received %s; entries %s, identical"
      " entries %s; last drive event %.2f s after the burst's start (worst poll), last entry %.2f s"
      % (len(drives), sent, drives_got, counts, twice,
         max(last_drive) - burst[0] if max(last_drive) else float("nan"),
         max(last) - burst[0] if max(last) else float("nan")))
PY
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
}

LOAD_AT_START="$(cut -d' ' -f1-3 /proc/loadavg)"
BENCH_AUTH=bypass measure_host bypass
BENCH_AUTH=session measure_host session
echo "targets: serving within 1 s and every list within 30 s of the start; idle memory <= 64 MB;" \
  "warm lists within 2 x their bare responder; every event once to each poll, the last within 2 s"
echo "load average at the start: $LOAD_AT_START, at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
