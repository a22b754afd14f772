# Sourced by the HTTP benchmarks: a temporary home of the built server with
# logging off, free loopback ports, a lighttpd in front of a given FastCGI
# port, and the clean-up of everything started. Expects ROOT and BUILD.
#
#   lay_out_home [LINE…]    a home in HOME_DIR serving on FCGI_PORT at
#                           LOG_LEVEL (0, logging off, unless set)
#   start_zaltra [VAR=VAL…] runs the server from that home, with the given
#                           environment
#   lighttpd_for PORT DIR   lighttpd on HTTP_PORT in front of PORT; with
#                           LIGHTTPD_WORKERS above 1, that many processes
#                           of it serve the port side by side
#   measure                 wrk on PREFIX ROUTE through HTTP_PORT for
#                           DURATION seconds: prints "requests/s failed"
#   measure_server NAME LATENCY WARM [VAR=VAL…]
#                           a server of its own home NAME, with the given
#                           environment, measured on ROUTE: WARM requests
#                           warm its cache (the last one's status and count
#                           kept in STATUS and COUNT), then the simulator
#                           answers each command after LATENCY us; sets RPS
#                           and FAILED and stops the server
#                           and the size of the first answer's body in
#                           BODY_BYTES
#   measure_bare [BYTES]    the same wrk run on a bare libfcgi responder
#                           behind the same lighttpd, answering a small
#                           body or one of BYTES bytes: sets BARE_RPS and
#                           BARE_FAILED (a later call replaces the earlier
#                           responder and its lighttpd)
#   measure_straight N PORT URI
#                           the FastCGI load client with N connections
#                           straight to PORT, without lighttpd, for
#                           DURATION seconds, on the request URI (with the
#                           session cookie, when there is one): prints
#                           "requests/s failed"
#   with_cores PID CMD…     runs CMD and prints its output followed by the
#                           cores process PID kept busy meanwhile
#   ratio A B               A / B to two places, "n/a" without a B
#   measure_connections N [URL]
#                           wrk with N connections on URL (by default
#                           PREFIX ROUTE through HTTP_PORT) for DURATION
#                           seconds: prints "requests/s failed"
#
#   note_stall TEXT         a round's slowest request took longer than
#                           STALL_MS (2000, or BENCH_STALL_MS): the work
#                           folder, with every server's home and output,
#                           stays when the run ends, and TEXT says why
#                           (measure and measure_connections note their
#                           own)
#
# With BENCH_AUTH=session the homes laid out after it is set check logins
# instead of bypassing them: start_zaltra serves fixture host accounts
# through nss_wrapper, bench_login logs one in, and every request the
# helpers send carries its session cookie (AUTH_HEADER).

# The server lower-cases some paths, so its home's path is lower-case.
WORK="/tmp/zaltra-bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
mkdir -p "$WORK"
HOME_DIR="$WORK/home"
PIDS=()
BARE=""
cleanup() {
  # The bare responder's threads sit in accept(), which SIGTERM does not end.
  [ -n "$BARE" ] && { kill -KILL "$BARE" 2>/dev/null; wait "$BARE" 2>/dev/null; } || true
  for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill -TERM "$p" 2>/dev/null || true; done
  for _ in $(seq 100); do
    alive=0
    for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill -0 "$p" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill -KILL "$p" 2>/dev/null || true; done
  if [ -s "$WORK/stalls" ]; then
    {
      echo "a round's slowest request took longer than $STALL_MS ms; the work folder stays: $WORK"
      sed 's/^/  /' "$WORK/stalls"
    } >&2
    return
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
[ -n "${ZALTRA_BENCH_KEEP:-}" ] && trap - EXIT

STALL_MS="${BENCH_STALL_MS:-2000}"
note_stall() { printf '%s\n' "$1" >> "$WORK/stalls"; }

# The slowest request of a wrk run (its latency line's maximum), in ms.
wrk_max_ms() {
  awk '/^ *Latency / { v = $4; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
       f = u == "us" ? 0.001 : u == "s" ? 1000 : u == "m" ? 60000 : 1; printf "%.0f", v * f }' <<<"$1"
}
# Notes a stall when the wrk run's slowest request passed STALL_MS.
note_wrk_stall() {  # $1 wrk output, $2 what was measured
  local most
  most="$(wrk_max_ms "$1")"
  [ -n "$most" ] && [ "$most" -gt "$STALL_MS" ] && note_stall "$2: slowest request $most ms"
  return 0
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
HTTP_PORT="$(free_port)"
FCGI_PORT="$(free_port)"

# A home of its own, by default with logging off, so that the log back end
# (on a host without a syslog daemon, the console) is not what is measured.
# Extra "key = value" lines for the configuration come as arguments.
lay_out_home() {
  mkdir -p "$HOME_DIR"/{bin,lib64,vital,logs,report}
  cp -r "$BUILD/home/data" "$HOME_DIR/"
  cp "$BUILD/home/bin/"*.store "$BUILD/home/bin/smtpServer" "$HOME_DIR/bin/" 2>/dev/null || true
  ln -s "$BUILD/home/bin/Zaltra" "$HOME_DIR/bin/Zaltra"
  for f in "$BUILD/home/lib64/"*; do ln -s "$f" "$HOME_DIR/lib64/"; done
  {
    printf 'installation_type = 1\nlistening_port = %s\nlog_level = %s\nbypass_authentication = %s\n' \
      "$FCGI_PORT" "${LOG_LEVEL:-0}" "$([ "${BENCH_AUTH:-bypass}" = session ] && echo false || echo true)"
    for line in "$@"; do printf '%s\n' "$line"; done
  } > "$HOME_DIR/data/conf/Zaltra.conf"
}

# The fixture account of a logged-in run, made once per run: its password
# is the run's own, its hash made with openssl.
BENCH_USER="zaltra-bench"
AUTH_HEADER=""
accounts_env() {
  local dir="$WORK/accounts" library
  if [ ! -s "$dir/shadow" ]; then
    mkdir -p "$dir"
    BENCH_PASSWORD="$(openssl rand -hex 12)"
    printf '%s' "$BENCH_PASSWORD" > "$dir/password"
    printf '%s:x:64101:0:benchmark administrator:/nonexistent:/usr/sbin/nologin\n' "$BENCH_USER" > "$dir/passwd"
    printf 'root:x:0:\n' > "$dir/group"
    printf '%s:%s:19000:0:99999:7:::\n' "$BENCH_USER" "$(openssl passwd -6 -stdin <<<"$BENCH_PASSWORD")" > "$dir/shadow"
  fi
  library="$(dpkg -L libnss-wrapper 2>/dev/null | grep '/libnss_wrapper.so$' | head -n1)"
  [ -n "$library" ] || { echo "libnss_wrapper.so is missing (apt-get install libnss-wrapper)" >&2; exit 2; }
  echo "LD_PRELOAD=$library NSS_WRAPPER_PASSWD=$dir/passwd NSS_WRAPPER_GROUP=$dir/group NSS_WRAPPER_SHADOW=$dir/shadow"
}

# Logs the fixture account in through HTTP_PORT; sets AUTH_HEADER. Extra
# members of the login body (text starting with a comma) come as the first
# argument.
bench_login() {
  local cookie
  cookie="$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
    -d "{\"authentication\": {\"type\": \"HOST\"}, \"username\": \"$BENCH_USER\", \"password\": \"$(cat "$WORK/accounts/password")\"${1:-}}" \
    "http://127.0.0.1:$HTTP_PORT$PREFIX/1.0/servers/0/login" | sed -n 's/^[Ss]et-[Cc]ookie: *\(SESSIONID=[^;]*\).*/\1/p' | head -n1)"
  [ -n "$cookie" ] || { echo "the benchmark account could not log in" >&2; exit 1; }
  AUTH_HEADER="Cookie: $cookie"
}

# curl through HTTP_PORT with the session cookie, when there is one.
bench_curl() { curl -s ${AUTH_HEADER:+-H "$AUTH_HEADER"} "$@"; }

start_zaltra() {
  local extra=()
  [ "${BENCH_AUTH:-bypass}" = session ] && read -r -a extra <<<"$(accounts_env)"
  ( cd "$HOME_DIR/bin" && exec env "${extra[@]}" "$@" ./Zaltra -d </dev/null >"$HOME_DIR/output.log" 2>&1 ) &
  ZALTRA=$!
  PIDS+=("$ZALTRA")
  for _ in $(seq 200); do (echo > "/dev/tcp/127.0.0.1/$FCGI_PORT") 2>/dev/null && break; sleep 0.05; done
}

lighttpd_for() {  # $1 backend port, $2 state folder
  mkdir -p "$2/htdocs"
  sed -e "s|@HTTP_HOST@|127.0.0.1|" -e "s|@HTTP_PORT@|$HTTP_PORT|" -e "s|@FCGI_PORT@|$1|" \
      -e "s|@STATE_DIR@|$2|" "$ROOT/conf/lighttpd.conf.in" > "$2/lighttpd.conf"
  if [ "${LIGHTTPD_WORKERS:-1}" -gt 1 ]; then
    printf 'server.max-worker = %s\n' "$LIGHTTPD_WORKERS" >> "$2/lighttpd.conf"
    # Stopped, its first process signals its whole process group: one of
    # its own spares the benchmark.
    setsid /usr/sbin/lighttpd -D -f "$2/lighttpd.conf" &
  else
    /usr/sbin/lighttpd -D -f "$2/lighttpd.conf" &
  fi
  LIGHTTPD=$!
  PIDS+=("$LIGHTTPD")
  for _ in $(seq 100); do (echo > "/dev/tcp/127.0.0.1/$HTTP_PORT") 2>/dev/null && break; sleep 0.05; done
}

measure() {
  local out rps failed
  out="$(wrk -t4 -c64 -d"${DURATION}s" "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  note_wrk_stall "$out" "wrk -c64 on $ROUTE"
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  failed="$(awk '/Non-2xx or 3xx responses/ {n+=$5} /Socket errors/ {gsub(",","");n+=$4+$6+$8+$10} END {print n+0}' <<<"$out")"
  echo "$rps $failed"
}

sim_control() {  # $1 socket, $2 line: prints the simulator's answer
  python3 - "$1" "$2" <<'PY'
import socket, sys, time
for _ in range(1000):
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(sys.argv[1])
        break
    except OSError:
        time.sleep(0.01)
else:
    sys.exit("no control socket")
s.sendall((sys.argv[2] + "\n").encode())
print(s.makefile().readline().strip())
PY
}

measure_server() {
  local name="$1" latency="$2" warm="$3"; shift 3
  HOME_DIR="$WORK/$name"
  FCGI_PORT="$(free_port)"
  local control="$WORK/control-$name"
  lay_out_home
  start_zaltra "ZALTRA_SIM_CONTROL=$control" "$@"
  lighttpd_for "$FCGI_PORT" "$WORK/lighttpd-$name"
  local first i
  for ((i = 1; i < warm; i++)); do curl -s -o /dev/null "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE"; done
  BODY_BYTES="$(curl -s -o /dev/null -w '%{size_download}' "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  first="$(curl -s -w ' %{http_code}' "http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE")"
  STATUS="${first##* }"
  COUNT="$(sed -n 's/.*"count" : \([0-9]*\).*/\1/p' <<<"${first% *}" | tail -n1)"
  [ "$(sim_control "$control" "latency $latency")" = ok ] || { echo "the simulator refused the latency"; exit 1; }
  read -r RPS FAILED < <(measure)
  kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
  kill -TERM "$ZALTRA"; wait "$ZALTRA" 2>/dev/null || true
}

BARE_RUNS=0
measure_bare() {
  local port
  if [ -n "$BARE" ]; then
    kill -KILL "$BARE" 2>/dev/null; wait "$BARE" 2>/dev/null || true
    kill -TERM "$LIGHTTPD"; wait "$LIGHTTPD" 2>/dev/null || true
    HTTP_PORT="$(free_port)"
  fi
  BARE_RUNS=$((BARE_RUNS + 1))
  port="$(free_port)"
  "$BUILD/bench/bare_fcgi" "127.0.0.1:$port" 8 ${1:+"$1"} &
  BARE=$!
  sleep 0.2
  lighttpd_for "$port" "$WORK/lighttpd-bare-$BARE_RUNS"
  read -r BARE_RPS BARE_FAILED < <(measure)
}

measure_connections() {
  local out rps failed threads=$(( $1 < 4 ? $1 : 4 ))
  out="$(wrk -t"$threads" -c"$1" -d"${DURATION}s" ${AUTH_HEADER:+-H "$AUTH_HEADER"} \
    "${2:-http://127.0.0.1:$HTTP_PORT$PREFIX$ROUTE}")"
  note_wrk_stall "$out" "wrk -c$1 on ${2:-$ROUTE}"
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  failed="$(awk '/Non-2xx or 3xx responses/ {n+=$5} /Socket errors/ {gsub(",","");n+=$4+$6+$8+$10} END {print n+0}' <<<"$out")"
  echo "$rps $failed"
}

measure_straight() {
  local out
  out="$("$BUILD/bench/fcgi_load" "127.0.0.1:$2" "$1" "$DURATION" "$3" "${AUTH_HEADER#Cookie: }")"
  echo "${out% *}"
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
with_cores() {
  local pid="$1" before after started ended out
  shift
  before="$(cpu_ticks "$pid")" started="$(date +%s.%N)"
  out="$("$@")"
  after="$(cpu_ticks "$pid")" ended="$(date +%s.%N)"
  echo "$out $(awk -v a="$before" -v b="$after" -v s="$started" -v e="$ended" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f", (b - a) / hz / (e - s) }')"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
