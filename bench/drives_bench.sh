#!/usr/bin/env bash
# Throughput of the lists of the two largest controllers a host carries
# here, an older QX controller and a Gen8 controller of 240 drives each
# (ctlsim/full_size_topology.py --largest-only): their drive, virtual-drive,
# drive-group and enclosure lists, warm, with the simulated libraries
# answering each command after 1 ms, with 1 connection and with 32. Each is
# measured against a bare libfcgi responder answering a body of the same
# size, the same way, in this run; the whole is run with logins bypassed
# and again with a logged-in session.
#
#   bench/drives_bench.sh [build-dir]
#
# Three ways in: through one lighttpd, as the server is run; through a
# lighttpd of several processes (BENCH_LIGHTTPD_WORKERS, 8 by default);
# and with the FastCGI load client straight to the port (bench/fcgi_load).
# One lighttpd process relays answers of hundreds of kilobytes no faster
# with 32 connections than with one, even from the bare responder, so only
# the last two ways show whether the server itself serves requests side by
# side.
#
# Prints for each list its size, the library commands one warm list sends
# (from the simulator's trace), and for each way its throughput and the
# bare responder's at both connection counts, the ratios to the bare
# responder, the ratio of 32 connections to one (the bare responder's
# beside it), and the cores the server (or the bare responder) kept busy at
# 32 connections. Targets: the warm drive lists at least 0.7 of the bare
# responder, the older lists sending no command, and the older drive list
# at 32 connections at least 4 times its throughput at one.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
PREFIX="/orvane/storage/qx/api"
DURATION="${ZALTRA_BENCH_SECONDS:-3}"
WORKERS="${BENCH_LIGHTTPD_WORKERS:-8}"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 2; }

source "$ROOT/bench/bench_home.sh"
python3 "$ROOT/ctlsim/full_size_topology.py" "$WORK/topology.json" --largest-only >/dev/null

LISTS=()
for generation in gen7 gen8; do
  for list in physicalDevices virtualDrives driveGroups enclosures; do
    LISTS+=("/1.0/servers/0/controllers/$generation/0/$list")
  done
done

# By way, run and list index: ONE and MANY, each "requests/s failed", and
# CORES, what the process measured kept busy at 32 connections.
WAYS=(lighttpd workers straight)
declare -A BYTES SENT ONE MANY CORES
# $1 the run's name, $2 the process measured, $3 the list index, then for
# each way its URL (the request URI for the straight way).
measure_ways() {
  local name="$1" pid="$2" i="$3" way url rps failed cores
  shift 3
  for way in "${WAYS[@]}"; do
    url="$1"
    shift
    if [ "$way" = straight ]; then
      ONE[$way,$name,$i]="$(measure_straight 1 "$STRAIGHT_PORT" "$url")"
      read -r rps failed cores < <(with_cores "$pid" measure_straight 32 "$STRAIGHT_PORT" "$url")
    else
      ONE[$way,$name,$i]="$(measure_connections 1 "$url")"
      read -r rps failed cores < <(with_cores "$pid" measure_connections 32 "$url")
    fi
    MANY[$way,$name,$i]="$rps $failed"
    CORES[$way,$name,$i]="$cores"
  done
}

# $1 the run's name: serves the topology, warms every list, has the
# simulator answer after 1 ms, then measures each list. Fills BYTES and
# SENT by list index, and the ways' figures.
measure_lists() {
  local name="$1" control trace i route one_port many_port
  HOME_DIR="$WORK/home-$name"
  FCGI_PORT="$(free_port)"
  HTTP_PORT="$(free_port)"
  control="$WORK/control-$name" trace="$WORK/trace-$name"
  lay_out_home
  start_zaltra "ZALTRA_SIM_TOPOLOGY=$WORK/topology.json" "ZALTRA_SIM_CONTROL=$control" "ZALTRA_SIM_TRACE=$trace"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$name"
  local single="$LIGHTTPD"
  one_port="$HTTP_PORT"
  HTTP_PORT="$(free_port)"
  LIGHTTPD_WORKERS="$WORKERS" lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-workers-$name"
  many_port="$HTTP_PORT"
  HTTP_PORT="$one_port"
  STRAIGHT_PORT="$FCGI_PORT"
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
    measure_ways "$name" "$ZALTRA" "$i" "http://127.0.0.1:$one_port$PREFIX$route" \
      "http://127.0.0.1:$many_port$PREFIX$route" "$PREFIX$route"
  done
  kill -TERM "$LIGHTTPD" "$single"; wait "$LIGHTTPD" "$single" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
}

LOAD_AT_START="$(cut -d' ' -f1-3 /proc/loadavg)"
BENCH_AUTH=bypass measure_lists bypass
BENCH_AUTH=session measure_lists session
AUTH_HEADER=""

# One bare responder answers every size the lists had, by its query.
BARE_PORT="$(free_port)"
"$BUILD/bench/bare_fcgi" "127.0.0.1:$BARE_PORT" 8 query &
BARE=$!
sleep 0.2
HTTP_PORT="$(free_port)"
lighttpd_for "$BARE_PORT" "$WORK/lighttpd-bare"
one_port="$HTTP_PORT"
HTTP_PORT="$(free_port)"
LIGHTTPD_WORKERS="$WORKERS" lighttpd_for "$BARE_PORT" "$WORK/lighttpd-workers-bare"
many_port="$HTTP_PORT"
STRAIGHT_PORT="$BARE_PORT"
for i in "${!LISTS[@]}"; do
  query="bare?bytes=${BYTES[bypass,$i]}"
  measure_ways bare "$BARE" "$i" "http://127.0.0.1:$one_port$PREFIX/$query" \
    "http://127.0.0.1:$many_port$PREFIX/$query" "$PREFIX/$query"
done

first() { echo "${1%% *}"; }
second() { echo "${1##* }"; }
declare -A TITLES=([lighttpd]="through one lighttpd" [workers]="through lighttpd of $WORKERS processes"
  [straight]="FastCGI straight to the port")
echo "warm lists at 1 ms a command, $DURATION s per measurement; requests/s (failed) at 1 and 32 connections"
for i in "${!LISTS[@]}"; do
  echo "GET ${LISTS[$i]} (${BYTES[bypass,$i]} bytes, ${SENT[bypass,$i]} commands a warm list)"
  for way in "${WAYS[@]}"; do
    bare_one="$(first "${ONE[$way,bare,$i]}")" bare_many="$(first "${MANY[$way,bare,$i]}")"
    printf '  %s\n' "${TITLES[$way]}"
    printf '  %-9s %8s %8s  %5s %5s  %4s %5s  %5s\n' "" "1 conn" "32 conn" "/bare" "/bare" "" "" "cores"
    printf '  %-9s %8s %8s  %5s %5s  32/1 %5s  %5s\n' "bare" "$bare_one" "$bare_many" "" "" \
      "$(ratio "$bare_many" "$bare_one")" "${CORES[$way,bare,$i]}"
    for name in bypass session; do
      one="$(first "${ONE[$way,$name,$i]}")" many="$(first "${MANY[$way,$name,$i]}")"
      printf '  %-9s %8s %8s  %5s %5s  32/1 %5s  %5s  %s failed, %s commands a warm list\n' "$name" \
        "$one" "$many" "$(ratio "$one" "$bare_one")" "$(ratio "$many" "$bare_many")" "$(ratio "$many" "$one")" \
        "${CORES[$way,$name,$i]}" "$(( $(second "${ONE[$way,$name,$i]}") + $(second "${MANY[$way,$name,$i]}") ))" \
        "${SENT[$name,$i]}"
    done
  done
done
echo "targets: drive lists >= 0.7 of the bare responder; older lists 0 commands; older drive list 32/1 >= 4,"
echo "  read where the bare responder's own 32/1 shows room for it: one lighttpd process relays these"
echo "  answers no faster at 32 connections than at 1, so its 32/1 says nothing of the server"
echo "load average at the start: $LOAD_AT_START, at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
