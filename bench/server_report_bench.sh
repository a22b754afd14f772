#!/usr/bin/env bash
# The server report through lighttpd on the default simulated topology, in
# one run of one server: the JSON report, the zip archive of the two schema
# corpora (zipFiles=1) and the zip with every item (the controllers' dumps
# and logs and the server's own logs), each asked ROUNDS times (3) one after
# another. The server logs at the performance level to a file, so that the
# handler's own line ("Time taken by plugin POST …/operations/report", the
# process's processor time while the handler ran) is read beside each
# answer's time at the client.
#
#   bench/server_report_bench.sh [build-dir]
#
# Prints the median seconds of each kind, the corpora zip against the JSON
# report, and each zip against its handler's own time (the target for the
# corpora zip is at most 2). The zip with every item also waits the pauses
# the controllers' dump routes make after each dump, which no processor
# time shows.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
PREFIX="/orvane/storage/qx/api"
ROUNDS="${ROUNDS:-3}"
command -v curl >/dev/null || { echo "curl is not installed (apt-get install curl)"; exit 2; }

source "$ROOT/bench/bench_home.sh"
LOG_SHIM="$BUILD/tools/libzaltra_syslog_file.so"
[ -f "$LOG_SHIM" ] || { echo "$LOG_SHIM is not built"; exit 2; }
LOG_FILE="$WORK/zaltra.log"

LOG_LEVEL=1 lay_out_home
start_zaltra "LD_PRELOAD=$LOG_SHIM" "ZALTRA_LOG_FILE=$LOG_FILE"
lighttpd_for "$FCGI_PORT" "$WORK/lighttpd"
REPORT="http://127.0.0.1:$HTTP_PORT$PREFIX/1.0/servers/0/operations/REPORT"
for _ in $(seq 600); do
  [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$HTTP_PORT$PREFIX/1.0/servers/0/controllers")" = 200 ] && break
  sleep 0.1
done

# One report: prints the client's seconds and the handler's own
# milliseconds, as its log line gives them.
report() {  # $1 query
  local seconds status handler
  : > "$LOG_FILE"
  read -r seconds status < <(curl -s -o /dev/null -w '%{time_total} %{http_code}\n' -X POST \
    -H 'Content-Type: application/json' -d '{"action": "DOWNLOAD"}' "$REPORT$1")
  [ "$status" = 200 ] || { echo "the report $1 answered $status" >&2; exit 1; }
  handler="$(sed -n 's|.*Time taken by plugin POST /1.0/servers/0/operations/report: *= *\([0-9.]*\) ms.*|\1|p' \
    "$LOG_FILE" | tail -n1)"
  echo "$seconds ${handler:-0}"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

ALL_ITEMS="?includetty=1&includeevents=1&includedequeue=1&includezaltralog=1&includepllog=1"
JSON_TIMES=() ZIP_TIMES=() ZIP_HANDLER=() ALL_TIMES=() ALL_HANDLER=()
for ((i = 0; i < ROUNDS; i++)); do
  read -r s _ < <(report "")
  JSON_TIMES+=("$s")
  read -r s h < <(report "?zipFiles=1")
  ZIP_TIMES+=("$s") ZIP_HANDLER+=("$(awk -v m="$h" 'BEGIN { print m / 1000 }')")
  read -r s h < <(report "$ALL_ITEMS")
  ALL_TIMES+=("$s") ALL_HANDLER+=("$(awk -v m="$h" 'BEGIN { print m / 1000 }')")
done
JSON="$(printf '%s\n' "${JSON_TIMES[@]}" | median)"
ZIP="$(printf '%s\n' "${ZIP_TIMES[@]}" | median)"
ZIP_OWN="$(printf '%s\n' "${ZIP_HANDLER[@]}" | median)"
ALL="$(printf '%s\n' "${ALL_TIMES[@]}" | median)"
ALL_OWN="$(printf '%s\n' "${ALL_HANDLER[@]}" | median)"

echo "rounds:                           $ROUNDS (medians below)"
echo "JSON report:                      $JSON s"
echo "zip of the corpora:               $ZIP s (handler's own $ZIP_OWN s)"
echo "zip with every item:              $ALL s (handler's own $ALL_OWN s)"
echo "corpora zip / JSON report:        $(ratio "$ZIP" "$JSON")"
echo "corpora zip / its handler's time: $(ratio "$ZIP" "$ZIP_OWN") (target at most 2)"
echo "every-item zip / handler's time:  $(ratio "$ALL" "$ALL_OWN")"
