#!/usr/bin/env bash
# The server's resident memory on a host at full size
# (ctlsim/full_size_topology.py: 64 controllers, 1,000 drives), logins
# bypassed, the simulated libraries answering at once:
#   - idle, after the warm-up, one pass over every list and the idle trim;
#   - the peak under many connections (CONNECTIONS, 320 by default) asking
#     for every list and the controllers' own answers for BURST_SECONDS
#     (20), and 10 s after it;
#   - the peak under a mixed load at 64 connections for MIXED_SECONDS (120:
#     lists, controller answers, batches, bad input and routes that do not
#     exist, with long polls waiting meanwhile), and then every 10 s of a
#     minute idle.
#
#   bench/memory_bench.sh [build-dir]
#
# SLOTS sets "max_answers_built_at_once" and HEAPS "allocator_heaps"
# (unset: the server's defaults) so that runs with and without the bound,
# and with other numbers of heaps, can be told apart. After the pass and
# after the mixed load it also prints where the resident memory is, from
# the process's memory map: the heaps (the first and the threads' ones),
# mapped files (the program and its libraries), thread stacks and the rest
# (blocks the allocator maps on their own among them).
# Targets: idle at most 64 MB; back to at most 64 MB within a minute idle
# after the mixed load; no run-away under many connections.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
PREFIX="/orvane/storage/qx/api"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 2; }
CONNECTIONS="${CONNECTIONS:-320}"
BURST_SECONDS="${BURST_SECONDS:-20}"
MIXED_SECONDS="${MIXED_SECONDS:-120}"

source "$ROOT/bench/bench_home.sh"
python3 "$ROOT/ctlsim/full_size_topology.py" "$WORK/topology.json" >/dev/null

lay_out_home "event_grouping_time_gap = 0" "max_event_response_time = 10" "max_sessionless_requests = 512" \
  ${SLOTS:+"max_answers_built_at_once = $SLOTS"} ${HEAPS:+"allocator_heaps = $HEAPS"}
lighttpd_for "$FCGI_PORT" "$WORK/lighttpd"
start_zaltra "ZALTRA_SIM_TOPOLOGY=$WORK/topology.json"
LOAD_AT_START="$(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "http://127.0.0.1:$HTTP_PORT$PREFIX" "$ZALTRA" "$WORK" "$CONNECTIONS" "$BURST_SECONDS" "$MIXED_SECONDS" \
  <<'PY'
import json, subprocess, sys, threading, time, urllib.request

base, pid, work = sys.argv[1], sys.argv[2], sys.argv[3]
connections, burst_seconds, mixed_seconds = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])

def get(url, timeout=60):
    try:
        with urllib.request.urlopen(url, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()

def resident_mb():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmRSS"):
            return int(line.split()[1]) / 1024.0
    return 0.0

# The threads' heaps grow in regions aligned to 64 MiB reservations (the
# unused rest follows, not accessible), one or more a heap; a thread's
# stack follows a one-page guard.
def resident_split():
    maps, split = [], {"main heap": 0, "thread heaps": 0, "files": 0, "stacks": 0, "other": 0}
    for line in open("/proc/%s/smaps" % pid):
        fields = line.split()
        if "-" in fields[0] and len(fields) >= 5 and ":" in fields[3]:
            lo, hi = (int(x, 16) for x in fields[0].split("-"))
            maps.append([lo, hi, fields[1], fields[5] if len(fields) > 5 else "", 0])
        elif fields[0] == "Rss:":
            maps[-1][4] = int(fields[1])
    reserve = 64 << 20
    heaps = 0
    for i, (lo, hi, perm, path, rss) in enumerate(maps):
        before = maps[i - 1] if i else None
        after = maps[i + 1] if i + 1 < len(maps) else None
        if path.startswith("/"):
            kind = "files"
        elif path == "[heap]":
            kind = "main heap"
        elif path:
            kind = "other"
        elif lo % reserve == 0 or (after and after[2].startswith("---") and after[0] == hi and after[1] % reserve == 0):
            kind = "thread heaps"
            heaps += 1
        elif before and before[2].startswith("---") and before[1] == lo and before[1] - before[0] == 4096:
            kind = "stacks"
        else:
            kind = "other"
        split[kind] += rss
    return ("resident: main heap %.1f MB, threads' heaps %.1f MB (in %d regions of 64 MiB), mapped files %.1f MB,"
            " thread stacks %.1f MB, other %.1f MB" % (split["main heap"] / 1024.0, split["thread heaps"] / 1024.0, heaps,
                                split["files"] / 1024.0, split["stacks"] / 1024.0, split["other"] / 1024.0))

def threads():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("Threads"):
            return int(line.split()[1])
    return 0

controllers = base + "/1.0/servers/0/controllers"
deadline = time.time() + 120
while time.time() < deadline:
    status, body = get(controllers)
    if status == 200:
        break
    time.sleep(0.05)
listed = json.loads(body)
paths, lists = [], []
for c in listed.get("values", []):
    uri = c["self"]["uri"]
    path = uri[uri.index("/1.0/"):]
    paths.append(path)
    for kind in ("physicalDevices", "virtualDrives", "driveGroups", "enclosures"):
        lists.append(path + "/" + kind)
# The warm-up runs beside the first answers: the pass counts once it ends.
for path in ["/1.0/servers/0/controllers"] + lists + paths:
    get(base + path)
time.sleep(6)
idle = resident_mb()
print("controllers: %d, lists: %d; idle after one pass and the trim: %.1f MB, %d threads"
      % (len(paths), len(lists), idle, threads()))
print("  " + resident_split())

prefix = base[base.index("/orvane"):]
def lua(name, requests):
    lines = ["local requests = {"]
    for method, path, body in requests:
        lines.append("  {%s, %s, %s}," % (json.dumps(method), json.dumps(prefix + path), json.dumps(body)))
    lines += ["}",
              "local at = 0",
              "function setup(thread) thread:set('start', math.random(#requests)) end",
              "function init(args) at = tonumber(start) or 0 end",
              "function request()",
              "  at = at % #requests + 1",
              "  local r = requests[at]",
              "  local headers = {}",
              "  if r[3] ~= '' then headers['Content-Type'] = 'application/json' end",
              "  return wrk.format(r[1], r[2], headers, r[3] ~= '' and r[3] or nil)",
              "end"]
    path = "%s/%s.lua" % (work, name)
    open(path, "w").write("\n".join(lines) + "\n")
    return path

def watch(seconds, run):
    peak = [0.0, 0]
    done = threading.Event()
    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], resident_mb())
            peak[1] = max(peak[1], threads())
            time.sleep(0.1)
    sampler = threading.Thread(target=sample)
    sampler.start()
    out = run()
    done.set()
    sampler.join()
    return peak, out

def wrk(script, conns, seconds):
    out = subprocess.run(["wrk", "-t4", "-c%d" % conns, "-d%ds" % seconds, "--timeout", "30s", "-s", script,
                          base.split("/orvane")[0] + "/"], capture_output=True, text=True).stdout
    rps = [l.split()[1] for l in out.splitlines() if l.startswith("Requests/sec")]
    non2xx = sum(int(l.split()[-1]) for l in out.splitlines() if "Non-2xx" in l)
    return (rps[0] if rps else "?"), non2xx

heavy = lua("lists", [("GET", p, "") for p in ["/1.0/servers/0/controllers"] + lists + paths])
peak, (rps, non2xx) = watch(burst_seconds, lambda: wrk(heavy, connections, burst_seconds))
time.sleep(10)
print("%d connections for %d s (%s requests/s, %d not 2xx): peak %.1f MB, %d threads; %.1f MB 10 s after"
      % (connections, burst_seconds, rps, non2xx, peak[0], peak[1], resident_mb()))

batch = json.dumps({"requests": [{"uri": prefix + p, "verb": "GET", "header": {"contentType": "application/json"}} for p in lists[:4] + paths[:2]]})
mixed = []
for i, path in enumerate(lists):
    mixed.append(("GET", path, ""))
    if i % 4 == 0:
        mixed.append(("GET", paths[i // 4 % len(paths)], ""))
    if i % 8 == 0:
        mixed.append(("POST", "/1.0/servers/0/batch", batch))
    if i % 16 == 0:
        mixed.append(("GET", "/1.0/servers/0/controllers/999", ""))
        mixed.append(("POST", "/1.0/servers/0/batch", "{\"requests\": ["))
        mixed.append(("GET", "/1.0/nowhere/%d" % i, ""))
mixed_script = lua("mixed", mixed)
polling = threading.Event()
def poll():
    url = base + "/1.0/servers/0/eventMonitoring/2147483647"
    while not polling.is_set():
        get(url, timeout=30)
pollers = [threading.Thread(target=poll) for _ in range(8)]
for p in pollers:
    p.start()
peak, (rps, non2xx) = watch(mixed_seconds, lambda: wrk(mixed_script, 64, mixed_seconds))
polling.set()
after = []
for _ in range(6):
    time.sleep(10)
    after.append(resident_mb())
for p in pollers:
    p.join(30)
print("mixed load, 64 connections for %d s (%s requests/s, %d not 2xx): peak %.1f MB, %d threads;"
      " idle after it, every 10 s: %s MB, %d threads at the end" % (mixed_seconds, rps, non2xx, peak[0], peak[1],
                                            ", ".join("%.1f" % m for m in after), threads()))
print("  " + resident_split())
PY
kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
echo "targets: idle <= 64 MB; <= 64 MB within a minute idle after the mixed load; no run-away under many connections"
echo "load average at the start: $LOAD_AT_START, at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores" \
  "(the machine is shared: figures are noisy)"
