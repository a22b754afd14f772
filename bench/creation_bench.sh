#!/usr/bin/env bash
# A virtual drive's creation through lighttpd against the default simulated
# topology, on two builds side by side in one run: a mirror of two free
# drives on the older controller gen7/0 (drives 13 and 23) and on the Gen8
# controller gen8/1 (drives 5 and 21), the model reset after each one. The
# two servers are asked in turn, round by round, so that a busy machine
# weighs on both alike.
#
#   bench/creation_bench.sh [build-dir] [other-build-dir] [rounds]
#
# Prints the median time of a creation on each build and controller and
# the ratio of the first build's to the other's. Then the MIGRATION offer
# of gen7/0's drive group 2 (the mirror of drives 20 and 21), read as
# many rounds on each build in turn, against that build's gen7/0 creation:
# the offer judges the levels and drives a reconstruction may take, and
# should be no slower than the creation's judgement. Last, on the first
# build alone, an SSD cache's creation on gen7/0 (a mirror of its
# solid-state drives 18 and 19) beside a plain mirror's, taking turns: the
# cache is judged as any creation, and the ratio shows it costs no more.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
OTHER="$(cd "${2:?the other build to compare with}" && pwd)"
ROUNDS="${3:-30}"
PREFIX="/orvane/storage/qx/api"

source "$ROOT/bench/bench_home.sh"

SERVERS=()
for build in "$BUILD" "$OTHER"; do
  name="server-${#SERVERS[@]}"
  BUILD="$build" HOME_DIR="$WORK/$name"
  FCGI_PORT="$(free_port)" HTTP_PORT="$(free_port)"
  lay_out_home
  start_zaltra "ZALTRA_SIM_CONTROL=$WORK/control-$name"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$name"
  SERVERS+=("http://127.0.0.1:$HTTP_PORT$PREFIX $WORK/control-$name")
done

PYTHONPATH="$ROOT/bench" python3 - "$ROUNDS" "${SERVERS[@]}" <<'PY'
import json, socket, statistics, sys, time, urllib.request
rounds, servers = int(sys.argv[1]), [s.split(" ") for s in sys.argv[2:]]
CONTROLLERS = [("gen7/0", 13, 23), ("gen8/1", 5, 21)]
from bench_client import call, control
def start_over(base, sock):
    control(sock, "reset")
    control(sock, "settle")
    for c, _, _ in CONTROLLERS:
        call("POST", f"{base}/1.0/servers/0/controllers/{c}/operations/refresh", {})
def creation(base, c, a, b):
    prefix = base[base.index("/", len("http://")):]
    drives = [f"{prefix}/1.0/servers/0/controllers/{c}/physicalDevices/{d}" for d in (a, b)]
    return {"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": drives, "spanDrives": [2]},
                            "virtualDrives": [{"name": "bench", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]}
times = {(i, c): [] for i in range(len(servers)) for c, _, _ in CONTROLLERS}
for base, sock in servers:
    start_over(base, sock)
for _ in range(rounds):
    for c, a, b in CONTROLLERS:
        for i, (base, sock) in enumerate(servers):
            started = time.perf_counter()
            status, body = call("POST", f"{base}/1.0/servers/0/controllers/{c}/virtualdrives", creation(base, c, a, b))
            times[(i, c)].append((time.perf_counter() - started) * 1000)
            if status != 201:
                sys.exit(f"server {i} {c}: HTTP {status} {body[:300]}")
            start_over(base, sock)
for c, _, _ in CONTROLLERS:
    medians = [statistics.median(times[(i, c)]) for i in range(len(servers))]
    print(f"{c}: creation {medians[0]:.2f} ms, other build {medians[1]:.2f} ms, ratio {medians[0] / medians[1]:.2f}")

# The MIGRATION offer, on the model the last start over left.
offers = {i: [] for i in range(len(servers))}
for _ in range(rounds):
    for i, (base, sock) in enumerate(servers):
        started = time.perf_counter()
        status, body = call("GET", f"{base}/1.0/servers/0/controllers/gen7/0/drivegroups/2/operations/MIGRATION")
        offers[i].append((time.perf_counter() - started) * 1000)
        if status != 200:
            sys.exit(f"server {i} MIGRATION offer: HTTP {status} {body[:300]}")
for i, name in enumerate(("", "other build ")):
    offer, made = statistics.median(offers[i]), statistics.median(times[(i, "gen7/0")])
    print(f"gen7/0: {name}MIGRATION offer {offer:.2f} ms, creation {made:.2f} ms, ratio {offer / made:.2f}")

# An SSD cache's creation beside a plain one's, on the first build.
base, sock = servers[0]
CONTROLLER = "/1.0/servers/0/controllers/gen7/0"
prefix = base[base.index("/", len("http://")):]
def mirror(a, b, drive):
    drives = [f"{prefix}{CONTROLLER}/physicalDevices/{d}" for d in (a, b)]
    return {"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": drives, "spanDrives": [2]},
                            "virtualDrives": [drive]}]}
KINDS = {
    "plain mirror": mirror(13, 23, {"name": "bench", "size": {"storage": {"value": 10, "unit": "GB"}}}),
    "SSD cache": mirror(18, 19, {"type": "TIDEWELL2", "name": "cache", "setting": {"writePolicy": "WRITE-THRU"}}),
}
cache_times = {k: [] for k in KINDS}
start_over(base, sock)
for _ in range(rounds):
    for kind, body in KINDS.items():
        started = time.perf_counter()
        status, answer = call("POST", f"{base}{CONTROLLER}/virtualdrives", body)
        cache_times[kind].append((time.perf_counter() - started) * 1000)
        if status != 201:
            sys.exit(f"{kind}: HTTP {status} {answer[:300]}")
        start_over(base, sock)
plain, cache = statistics.median(cache_times["plain mirror"]), statistics.median(cache_times["SSD cache"])
print(f"gen7/0: SSD cache {cache:.2f} ms, plain mirror {plain:.2f} ms, ratio {cache / plain:.2f}")
PY
