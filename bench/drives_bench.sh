#!/usr/bin/env bash
# Throughput of the lists of the two largest controllers a host carries
# here, an older QX controller and a Gen8 controller of 240 drives each
# (ctlsim/full_size_topology.py --largest-only): their drive, virtual-drive,
# drive-group and enclosure lists, warm, with the simulated libraries
# answering each command after 1 ms, through lighttpd with 1 connection and
# with 32. Each is measured against a bare libfcgi responder answering a
# body of the same size behind the same lighttpd, in this run; the whole
# is run with logins bypassed and again with a logged-in session.
#
#   bench/drives_bench.sh [build-dir]
#
# Prints for each list its size, the library commands one warm list sends
# (from the simulator's trace), its throughput and the bare responder's at
# both connection counts, the ratios to the bare responder and the ratio of
# 32 connections to one. Targets: the warm drive lists at least 0.7 of the
# bare responder, the older lists sending no command, and the older drive
# list at 32 connections at least 4 times its throughput at one.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
PREFIX="/orvane/storage/qx/api"
DURATION="${ZALTRA_BENCH_SECONDS:-3}"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 2; }

source "$ROOT/bench/bench_home.sh"
python3 "$ROOT/ctlsim/full_size_topology.py" "$WORK/topology.json" --largest-only >/dev/null

LISTS=()
for generation in gen7 gen8; do
  for list in physicalDevices virtualDrives driveGroups enclosures; do
    LISTS+=("/1.0/servers/0/controllers/$generation/0/$list")
  done
done

# $1 the run's name: serves the topology, warms every list, has the
# simulator answer after 1 ms, then measures each list. Fills BYTES, SENT,
# ONE and MANY (each "requests/s failed") by list index.
declare -A BYTES SENT ONE MANY
measure_lists() {
  local name="$1" control trace i route
  HOME_DIR="$WORK/home-$name"
  FCGI_PORT="$(free_port)"
  HTTP_PORT="$(free_port)"
  control="$WORK/control-$name" trace="$WORK/trace-$name"
  lay_out_home
  start_zaltra "ZALTRA_SIM_TOPOLOGY=$WORK/topology.json" "ZALTRA_SIM_CONTROL=$control" "ZALTRA_SIM_TRACE=$trace"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$name"
  AUTH_HEADER=""
  [ "${BENCH_AUTH:-bypass}" = session ] && bench_login
  # A drive's entry is cleaned by its second read: two passes warm the cache.
  for route in "${LISTS[@]}" "${LISTS[@]}"; do bench_curl -o /dev/null "http://127.0.0.1:$HTTP_PORT$PREFIX$route"; done
  [ "$(sim_control "$control" "latency 1000")" = ok ] || { echo "the simulator refused the latency"; exit 1; }
  for i in "${!LISTS[@]}"; do
    route="${LISTS[$i]}"
    sim_control "$control" "trace clear" >/dev/null
    BYTES[$name,$i]="$(bench_curl -o /dev/null -w '%{size_download}' "http://127.0.0.1:$HTTP_PORT$PREFIX$route")"
    SENT[$name,$i]="$(wc -l < "$trace")"
    ONE[$name,$i]="$(measure_connections 1 "http://127.0.0.1:$HTTP_PORT$PREFIX$route")"
    MANY[$name,$i]="$(measure_connections 32 "http://127.0.0.1:$HTTP_PORT$PREFIX$route")"
  done
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
}

LOAD_AT_START="$(cut -d' ' -f1-3 /proc/loadavg)"
BENCH_AUTH=bypass measure_lists bypass
BENCH_AUTH=session measure_lists session
AUTH_HEADER=""

# One bare responder answers every size the lists had, by its query.
BARE_PORT="$(free_port)"
HTTP_PORT="$(free_port)"
"$BUILD/bench/bare_fcgi" "127.0.0.1:$BARE_PORT" 8 query &
BARE=$!
sleep 0.2
lighttpd_for "$BARE_PORT" "$WORK/lighttpd-bare"
declare -A BARE_ONE BARE_MANY
for i in "${!LISTS[@]}"; do
  url="http://127.0.0.1:$HTTP_PORT$PREFIX/bare?bytes=${BYTES[bypass,$i]}"
  BARE_ONE[$i]="$(measure_connections 1 "$url")"
  BARE_MANY[$i]="$(measure_connections 32 "$url")"
done

first() { echo "${1%% *}"; }
second() { echo "${1##* }"; }
echo "warm lists at 1 ms a command, $DURATION s per measurement; requests/s (failed) at 1 and 32 connections"
for i in "${!LISTS[@]}"; do
  echo "GET ${LISTS[$i]} (${BYTES[bypass,$i]} bytes)"
  printf '  %-9s %8s %8s  %5s %5s\n' "" "1 conn" "32 conn" "/bare" "/bare"
  printf '  %-9s %8s %8s\n' "bare" "$(first "${BARE_ONE[$i]}")" "$(first "${BARE_MANY[$i]}")"
  for name in bypass session; do
    printf '  %-9s %8s %8s  %5s %5s  32/1 %5s  %s failed, %s commands a warm list\n' "$name" \
      "$(first "${ONE[$name,$i]}")" "$(first "${MANY[$name,$i]}")" \
      "$(ratio "$(first "${ONE[$name,$i]}")" "$(first "${BARE_ONE[$i]}")")" \
      "$(ratio "$(first "${MANY[$name,$i]}")" "$(first "${BARE_MANY[$i]}")")" \
      "$(ratio "$(first "${MANY[$name,$i]}")" "$(first "${ONE[$name,$i]}")")" \
      "$(( $(second "${ONE[$name,$i]}") + $(second "${MANY[$name,$i]}") ))" "${SENT[$name,$i]}"
  done
done
echo "targets: drive lists >= 0.7 of the bare responder; older lists 0 commands; older drive list 32/1 >= 4"
echo "load average at the start: $LOAD_AT_START, at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
