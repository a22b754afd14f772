#!/usr/bin/env bash
# One slow controller among the others, through lighttpd, with logins
# checked: the default topology under 32 clients for DURATION seconds (60)
# in three rounds of one server, the QX controller gen7/0 answering each
# library command at once (the baseline), after 20 ms, then after 10 s.
# The clients mix uncached reads of gen7/0 (?volatile=1), its warm
# operation list, warm reads of the other controllers, logins (each
# followed by its logout), session reads and event polls; each second an
# event of another controller is raised, and its delivery is timed from
# then to the first poll answer that carries it. Two more rounds follow:
# gen7/0 at 1 ms a command with the uncached readers posting batches of
# the controller list, gen7/0's uncached read and its operation list; and
# with the IT controller gen7/2 held (its calls never answered) and read
# past its cache, by one client, while gatherers of the controller list
# and the host's health take the uncached readers' place (the other
# controllers' reads leave gen7/2 out then, and the events timed are
# gen7/1's). Last, on the same server after the memory is taken, 200
# connections of 8 client processes read gen7/0 past its cache
# (?volatile=1) beside the other kinds' clients, first with every command
# answered at once (the baseline of both), then with gen7/0 at 1 ms a
# command; the resident memory is sampled through each of them.
#
#   bench/slow_controller_bench.sh [build-dir]
#
# ROUNDS (all of them unless set) names the rounds to run, among baseline,
# 20ms, 10s, batches, held, 200-baseline and 200-1ms; a round whose
# baseline is not run shows its ratios as n/a.
#
# It prints p50, p95 and max (ms) and the count of each kind for each
# round, the p95 of each against the baseline's, then every answer of the
# round outside 2xx (a lost connection shows as status 0): their count by
# kind, status and request, then the first UNUSUAL_SHOWN (50) of them with
# the time each request was sent, how long it took and the start of its
# body; the resident memory MEMORY_WAIT seconds (60) after the last of the
# 32-client rounds; and for the 200-connection rounds, the resident memory
# at their start, at their peak and the peak against their baseline's.
# Targets: logins, session reads, event delivery and the other controllers'
# reads keep their baseline p95 within 2x and their max under 250 ms; the
# warm operation list of gen7/0 at 20 ms a command under 1 s; resident
# memory a minute after the run at most 64 MB; with 200 connections at
# 1 ms a command, the peak resident memory within 1.5x of their baseline's
# and the other kinds within their targets against it.
#
# A round in which a request of a kind that does not wait on the slow or
# held controller takes longer than STALL_MS (2000; see bench_home.sh)
# keeps the work folder, with the server's home and output; while such a
# request is still waiting, the server's threads' stacks are written there
# (stacks-<time>.txt, with gdb, at most one every 15 s; BENCH_STACKS=0
# takes none), so that what held it can be read after the run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
PREFIX="/orvane/storage/qx/api"
DURATION="${DURATION:-60}"
MEMORY_WAIT="${MEMORY_WAIT:-60}"
BENCH_AUTH=session

source "$ROOT/bench/bench_home.sh"
CONTROL="$WORK/control"
lay_out_home "event_grouping_time_gap = 0" "max_event_response_time = 10" "max_user_count = 64"
start_zaltra "ZALTRA_SIM_CONTROL=$CONTROL"
lighttpd_for "$FCGI_PORT" "$WORK/lighttpd"

python3 - "$HTTP_PORT" "$PREFIX" "$BENCH_USER" "$(cat "$WORK/accounts/password")" "$CONTROL" "$ZALTRA" \
  "$DURATION" "$MEMORY_WAIT" "${ROUNDS:-baseline 20ms 10s batches held 200-baseline 200-1ms}" \
  "${UNUSUAL_SHOWN:-50}" "$WORK" "$STALL_MS" "${BENCH_STACKS:-1}" <<'PY'
import datetime, http.client, json, os, shutil, socket, statistics, subprocess, sys, threading, time

port, prefix, user, password, control, pid = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
duration, memory_wait = int(sys.argv[7]), int(sys.argv[8])
chosen = sys.argv[9].replace(",", " ").split()
shown = int(sys.argv[10])
work, stall_ms, take_stacks = sys.argv[11], int(sys.argv[12]), sys.argv[13] != "0"
API = prefix + "/1.0/servers/0"

# The kinds of each round that wait on its slow or held controller, whose
# slowest request is the controller's time, not a stall.
SLOW_KINDS = {"20ms": {"uncached gen7/0", "operations gen7/0"}, "10s": {"uncached gen7/0", "operations gen7/0"},
              "batches": {"batch", "uncached gen7/0", "operations gen7/0"},
              # The gatherers wait for the held controller up to their bound (2 s).
              "held": {"uncached gen7/2", "gathered lists"},
              "200-1ms": {"uncached gen7/0", "operations gen7/0"}}
slow_now = set()

# The requests under way, by their client, each with its kind and when it
# was sent: a watch writes the server's stacks while one of a kind that
# should not wait has waited past the stall's bound.
in_flight = {}
in_flight_lock = threading.Lock()

def watch_for_stalls():
    last = 0.0
    while True:
        time.sleep(0.25)
        now = time.monotonic()
        with in_flight_lock:
            # An event poll waits for events by design.
            waiting = [(now - sent, kind) for sent, kind in in_flight.values()
                       if kind not in slow_now and kind != "event poll"]
        late = [w for w in waiting if w[0] * 1000 > stall_ms]
        if not late or now - last < 15:
            continue
        last = now
        name = os.path.join(work, "stacks-%s.txt" % datetime.datetime.now().strftime("%H%M%S"))
        with open(name, "w") as out:
            out.write("%d request(s) waiting past %d ms: %s\n\n" % (
                len(late), stall_ms, ", ".join("%s %.0f ms" % (k, t * 1000) for t, k in sorted(late)[-5:])))
            out.flush()
            try:
                subprocess.run(["gdb", "-p", pid, "-batch", "-nx", "-ex", "thread apply all bt"], stdout=out,
                               stderr=subprocess.STDOUT, timeout=60)
            except (OSError, subprocess.SubprocessError) as e:
                out.write("no stacks: %s\n" % e)

if take_stacks and shutil.which("gdb"):
    threading.Thread(target=watch_for_stalls, daemon=True).start()

def sim(line):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(control)
    s.sendall((line + "\n").encode())
    answer = s.makefile().readline().strip()
    s.close()
    return answer

# Every answer outside 2xx, with when its request was sent, kept until the
# round's figures are printed.
unusual = []
unusual_lock = threading.Lock()

class Client:
    def __init__(self, kind="set-up"):
        self.conn = None
        self.kind = kind
    def request(self, method, path, body=None, cookie=None, timeout=120):
        sent_at, started = datetime.datetime.now(), time.monotonic()
        with in_flight_lock:
            in_flight[id(self)] = (started, self.kind)
        try:
            answer = self.send(method, path, body, cookie, timeout)
        finally:
            with in_flight_lock:
                in_flight.pop(id(self), None)
        if not 200 <= answer[0] < 300:
            with unusual_lock:
                unusual.append((sent_at, (time.monotonic() - started) * 1000, self.kind, method, path,
                                answer[0], answer[1]))
        return answer
    def send(self, method, path, body, cookie, timeout):
        headers = {"Content-Type": "application/json"}
        if cookie:
            headers["Cookie"] = cookie
        for attempt in range(2):
            try:
                if self.conn is None:
                    self.conn = http.client.HTTPConnection("127.0.0.1", int(port), timeout=timeout)
                self.conn.request(method, path, body=body, headers=headers)
                r = self.conn.getresponse()
                data = r.read()
                return r.status, data, r.getheader("Set-Cookie") or "", r.getheader("Location") or ""
            except (http.client.HTTPException, OSError):
                self.conn = None
        return 0, b"", "", ""

def login_body(extra=""):
    return json.dumps({"authentication": {"type": "HOST"}, "username": user, "password": password}
                      )[:-1] + extra + "}"

def login(client, extra=""):
    status, body, cookie, _ = client.request("POST", API + "/login", login_body(extra))
    return status, cookie.split(";")[0], body

reader = Client()
_, READ_COOKIE, _ = login(reader)
UNCACHED = API + "/controllers/gen7/0?volatile=1"
OPERATIONS = API + "/controllers/gen7/0/operations"
OTHERS = [API + "/controllers/gen7/2/physicalDevices", API + "/controllers/gen8/0/physicalDevices",
          API + "/controllers/gen7/1", API + "/controllers/gen8/1/virtualDrives"]
for path in [UNCACHED, OPERATIONS] + OTHERS:
    reader.request("GET", path, cookie=READ_COOKIE)
    reader.request("GET", path, cookie=READ_COOKIE)

BATCH = json.dumps({"requests": [{"uri": path, "verb": "GET", "header": {"contentType": "application/json"}}
                                  for path in (API + "/controllers", UNCACHED, OPERATIONS)]})
HELD = "2"
GATHERED = [API + "/controllers", API + "/health"]
CROWD, CROWD_PROCESSES = 200, 8

# The crowd's reads come from processes of their own, so that no lock of
# this client stands between its connections and the other kinds'; each
# prints how long each of its reads took (ms) and how many failed.
CROWD_CLIENT = """
import http.client, json, sys, threading, time
port, path, cookie, stop, connections = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]), int(sys.argv[5])
times, failed, lock = [], [0], threading.Lock()
def reads():
    conn, mine, bad = None, [], 0
    while time.monotonic() < stop:
        t = time.monotonic()
        try:
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", int(port), timeout=120)
            conn.request("GET", path, headers={"Cookie": cookie})
            r = conn.getresponse()
            r.read()
            ok = r.status == 200
        except (http.client.HTTPException, OSError):
            conn, ok = None, False
        mine.append(round((time.monotonic() - t) * 1000, 2))
        bad += not ok
    with lock:
        times.extend(mine)
        failed[0] += bad
threads = [threading.Thread(target=reads) for _ in range(connections)]
for t in threads:
    t.start()
for t in threads:
    t.join()
json.dump({"times": times, "failed": failed[0]}, sys.stdout)
"""

def resident_kb():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmRSS"):
            return int(line.split()[1])
    return 0

def run_round(latency_us, mix):
    sim("latency %d 0" % latency_us)
    if mix == "held":
        sim("hold " + HELD)
    times = {k: [] for k in ("uncached gen7/0", "batch", "gathered lists", "operations gen7/0",
                             "other controllers", "login", "session", "event delivery")}
    failed = {k: 0 for k in times}
    lock = threading.Lock()
    stop = time.monotonic() + duration
    published = {}
    delivered = {}

    def note(kind, started, ok):
        with lock:
            times[kind].append((time.monotonic() - started) * 1000)
            if not ok:
                failed[kind] += 1

    # The held controller's own reads and events are not another's.
    others = [p for p in OTHERS if "/gen7/%s/" % HELD not in p and not p.endswith("/gen7/%s" % HELD)] \
        if mix == "held" else OTHERS
    event_ctrl, event_id = ("1", "0") if mix == "held" else ("2", "2")

    def reads(kind, paths):
        c, i = Client(kind), 0
        while time.monotonic() < stop:
            path = paths[i % len(paths)]
            i += 1
            t = time.monotonic()
            status = c.request("GET", path, cookie=READ_COOKIE)[0]
            note(kind, t, status == 200)

    def batches():
        c = Client("batch")
        while time.monotonic() < stop:
            t = time.monotonic()
            status = c.request("POST", API + "/batch", BATCH, cookie=READ_COOKIE)[0]
            note("batch", t, status == 200)

    def logins():
        c = Client("login")
        while time.monotonic() < stop:
            t = time.monotonic()
            status, cookie, _ = login(c)
            note("login", t, status == 200)
            if status == 200:
                c.request("DELETE", API + "/login", cookie=cookie)

    def poller():
        c = Client("event poll")
        status, cookie, body = login(c, ', "isEventMonitoringEnabled": true')
        if status != 200:
            return
        next_uri = json.loads(body)["value"]["uris"]["eventMonitoring"]
        while time.monotonic() < stop + 2:
            status, data, _, location = c.request("GET", next_uri, cookie=cookie)
            answered = time.monotonic()
            if location:
                next_uri = location
            if status != 200 or b'"typeId"' not in data:
                continue
            # Only the raised events are timed, each from its own raising:
            # the shipped operations' events come on their own.
            try:
                values = json.loads(data).get("values", [])
            except ValueError:
                continue
            for value in values:
                p = value.get("properties", {})
                if p.get("typeId") != 114 or p.get("controllerId") != int(event_ctrl):
                    continue
                with lock:
                    raised = published.pop(p.get("sequenceNumber"), None)
                    if raised is not None:
                        times["event delivery"].append((answered - raised) * 1000)
                    elif p.get("sequenceNumber") not in delivered:
                        delivered[p.get("sequenceNumber")] = answered
        c.request("DELETE", API + "/login", cookie=cookie)

    def publisher():
        while time.monotonic() < stop:
            time.sleep(1)
            raised = time.monotonic()
            answer = sim("event %s 114 id=%s" % (event_ctrl, event_id))
            if answer.startswith("ok "):
                number = int(answer.split()[1])
                with lock:
                    # A poll may carry it before the raising has answered.
                    if number in delivered:
                        times["event delivery"].append((delivered.pop(number) - raised) * 1000)
                    else:
                        published[number] = raised

    first = {"plain": [lambda: reads("uncached gen7/0", [UNCACHED])] * 8,
             "batch": [batches] * 8,
             "crowd": [],
             "held": [lambda: reads("gathered lists", GATHERED)] * 7 +
                     [lambda: reads("uncached gen7/2", [API + "/controllers/gen7/2?volatile=1"])]}[mix]
    if mix == "held":
        times["uncached gen7/2"] = []
        failed["uncached gen7/2"] = 0
    roles = first + \
            [lambda: reads("operations gen7/0", [OPERATIONS])] * 2 + \
            [lambda: reads("other controllers", others)] * 12 + \
            [logins] * 4 + \
            [lambda: reads("session", [API + "/session"])] * 4 + \
            [poller] * 2
    threads = [threading.Thread(target=r, daemon=True) for r in roles] + \
              [threading.Thread(target=publisher, daemon=True)]
    crowd, memory = None, {}
    if mix == "crowd":
        crowd = [subprocess.Popen([sys.executable, "-c", CROWD_CLIENT, port, UNCACHED, READ_COOKIE, repr(stop),
                                   str(CROWD // CROWD_PROCESSES)], stdout=subprocess.PIPE, text=True)
                 for _ in range(CROWD_PROCESSES)]

        def sample():
            memory["start"] = memory["peak"] = resident_kb()
            while time.monotonic() < stop:
                memory["peak"] = max(memory["peak"], resident_kb())
                time.sleep(0.2)
        threads.append(threading.Thread(target=sample, daemon=True))
    for t in threads:
        t.start()
    time.sleep(duration + 1)
    # The held reads of a 10 s controller end once it answers at once again.
    sim("latency 0 0")
    if mix == "held":
        sim("release " + HELD)
    for t in threads:
        t.join(60)
    for process in crowd or []:
        out = json.loads(process.communicate()[0])
        times["uncached gen7/0"].extend(out["times"])
        failed["uncached gen7/0"] += out["failed"]
    return times, failed, memory

def figures(values):
    if not values:
        return None
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))]
    return statistics.median(values), p95, values[-1], len(values)

# Each round: its key, its name, gen7/0's latency (us), its mix and the
# key of the round its p95 and memory are set against.
rounds = [("baseline", "no latency", 0, "plain", "baseline"),
          ("20ms", "gen7/0 at 20 ms", 20000, "plain", "baseline"),
          ("10s", "gen7/0 at 10 s", 10000000, "plain", "baseline"),
          ("batches", "batches, gen7/0 at 1 ms", 1000, "batch", "baseline"),
          ("held", "gen7/2 held", 0, "held", "baseline"),
          ("200-baseline", "200 connections, no latency", 0, "crowd", "200-baseline"),
          ("200-1ms", "200 connections, gen7/0 at 1 ms", 1000, "crowd", "200-baseline")]
unknown = [key for key in chosen if key not in [r[0] for r in rounds]]
if unknown:
    sys.exit("unknown rounds: %s (among %s)" % (" ".join(unknown), " ".join(r[0] for r in rounds)))

def memory_after_the_run():
    time.sleep(memory_wait)
    print("resident memory %d s after the run: %.1f MB" % (memory_wait, resident_kb() / 1024.0))
    sys.stdout.flush()

baseline, peaks, waited = {}, {}, False
ran = [r for r in rounds if r[0] in chosen]
for key, name, latency, mix, against_key in ran:
    # The memory a minute after the 32-client rounds is theirs alone.
    if mix == "crowd" and not waited and any(r[3] != "crowd" for r in ran):
        memory_after_the_run()
        waited = True
    slow_now.clear()
    slow_now.update(SLOW_KINDS.get(key, set()))
    times, failed, memory = run_round(latency, mix)
    clients = "%d connections and %d clients" % (CROWD, 24) if mix == "crowd" else "%d clients" % 32
    print("%s (%s, %d s):" % (name, clients, duration))
    print("  %-20s %10s %10s %10s %8s %8s %12s" % ("kind", "p50 ms", "p95 ms", "max ms", "count", "failed",
                                                   "p95/baseline"))
    for kind, values in times.items():
        f = figures(values)
        if f is None:
            print("  %-20s %10s" % (kind, "none"))
            continue
        if key == against_key:
            baseline[(key, kind)] = f[1]
        base = baseline.get((against_key, kind))
        against = "%.2f" % (f[1] / base) if base else "n/a"
        print("  %-20s %10.1f %10.1f %10.1f %8d %8d %12s" % (kind, f[0], f[1], f[2], f[3], failed[kind], against))
        if f[2] > stall_ms and kind not in SLOW_KINDS.get(key, set()):
            with open(os.path.join(work, "stalls"), "a") as out:
                out.write("%s: %s slowest %.0f ms\n" % (name, kind, f[2]))
    if memory:
        if key == against_key:
            peaks[key] = memory["peak"]
        base = peaks.get(against_key)
        print("  resident memory: %.1f MB at the start, %.1f MB at the peak, peak/baseline %s" %
              (memory["start"] / 1024.0, memory["peak"] / 1024.0,
               "%.2f" % (memory["peak"] / base) if base else "n/a"))
    with unusual_lock:
        seen = sorted(unusual)
        del unusual[:]
    print("  answers outside 2xx: %d" % len(seen))
    counts = {}
    for _, _, kind, method, path, status, _ in seen:
        counts[(kind, status, method, path)] = counts.get((kind, status, method, path), 0) + 1
    for (kind, status, method, path), n in sorted(counts.items()):
        print("    %6d  %-18s %d %s %s" % (n, kind, status, method, path))
    for sent_at, took, kind, method, path, status, body in seen[:shown]:
        print("    %s  %8.1f ms  %-18s %d %s %s" % (sent_at.strftime("%H:%M:%S.%f")[:-3], took, kind, status,
                                                  method, path))
        if body:
            print("      %s" % body[:600].decode("utf-8", "replace").strip().replace("\n", "\n      "))
    if len(seen) > shown:
        print("    (%d more not shown)" % (len(seen) - shown))
    sys.stdout.flush()

if not waited and ran:
    memory_after_the_run()
PY
