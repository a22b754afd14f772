#!/usr/bin/env bash
# The first reads of every controller's lists after the server starts,
# once with the start-up cache warm-up and once without it (its library
# left out of the home), with the simulated libraries answering each
# command after 1 ms from the start on. Each run times the controller list
# and then, for every controller it lists, its physical-drive, virtual-drive,
# drive-group and enclosure lists, one after another as a client reading
# them first would.
#
#   bench/warmup_bench.sh [build-dir]
#
# Prints the time of each run's first reads and the ratio of the run with
# the warm-up to the one without (below 1: the warm-up spared the client
# the libraries' answers).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
PREFIX="/orvane/storage/qx/api"
LATENCY_US=1000
command -v curl >/dev/null || { echo "curl is not installed (apt-get install curl)"; exit 2; }

source "$ROOT/bench/bench_home.sh"

first_reads() {  # prints the seconds the first reads took and how many there were
  python3 - "http://127.0.0.1:$HTTP_PORT" "$PREFIX" <<'PY'
import json, sys, time, urllib.request
base, prefix = sys.argv[1], sys.argv[2]
def get(path):
    with urllib.request.urlopen(base + path, timeout=600) as r:
        return r.read()
start = time.monotonic()
listed = json.loads(get(prefix + "/1.0/servers/0/controllers"))
reads = 1
for controller in listed.get("values", []):
    uris = controller.get("uris") or {}
    for key in ("physicalDevices", "virtualDrives", "driveGroups", "enclosures"):
        if uris.get(key):
            try:
                get(uris[key])
            except Exception:
                pass
            reads += 1
print("%.3f %d" % (time.monotonic() - start, reads))
PY
}

run() {  # $1 name, $2 "keep" or "leave-out": prints seconds and reads
  local name="$1" warmup="$2" control
  HOME_DIR="$WORK/$name"
  FCGI_PORT="$(free_port)"
  control="$WORK/control-$name"
  lay_out_home
  [ "$warmup" = keep ] || rm -f "$HOME_DIR/lib64/"libprewarm*.so
  start_zaltra_slowed "ZALTRA_SIM_CONTROL=$control" "$control"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$name"
  read -r SECONDS_TAKEN READS < <(first_reads)
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
}

# The libraries answer slowly from the moment the simulator is loaded, so
# the warm-up itself pays the latency, as it would on a real host.
start_zaltra_slowed() {  # $1 environment, $2 control socket
  ( cd "$HOME_DIR/bin" && exec env "$1" ./Zaltra -d </dev/null >"$HOME_DIR/output.log" 2>&1 ) &
  ZALTRA=$!
  PIDS+=("$ZALTRA")
  for _ in $(seq 400); do [ -S "$2" ] && break; sleep 0.005; done
  [ "$(sim_control "$2" "latency $LATENCY_US")" = ok ] || { echo "the simulator refused the latency"; exit 1; }
  for _ in $(seq 6000); do (echo > "/dev/tcp/127.0.0.1/$FCGI_PORT") 2>/dev/null && break; sleep 0.05; done
}

run warm keep
WARM_SECONDS="$SECONDS_TAKEN" WARM_READS="$READS"
run cold leave-out
COLD_SECONDS="$SECONDS_TAKEN" COLD_READS="$READS"

echo "simulated latency:             $LATENCY_US us per library command"
echo "first reads with the warm-up:  $WARM_SECONDS s for $WARM_READS lists"
echo "first reads without it:        $COLD_SECONDS s for $COLD_READS lists"
echo "with / without:                $(ratio "$WARM_SECONDS" "$COLD_SECONDS")"
