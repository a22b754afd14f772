#!/bin/bash
# The log-file helper that run.sh preloads on a host without a system log:
# each system-log line of the process lands in the named file as one line,
# stamped and with the ident and pid, and nothing of it reaches the console.
set -euo pipefail
build=$(cd "$1" && pwd)
shim=$build/tools/libzaltra_syslog_file.so
[ -f "$shim" ] || { echo "missing $shim"; exit 1; }
# A sanitized helper cannot be preloaded into an unsanitized program. The
# list is read whole first: a grep that stops at the first match would end
# ldd with a broken pipe, which pipefail counts as no match.
libraries=$(ldd "$shim")
if [[ $libraries == *libasan* ]]; then echo "sanitized build: skipped"; exit 0; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/server.log
out=$(LD_PRELOAD=$shim ZALTRA_LOG_FILE=$log python3 -c '
import os, syslog, threading
syslog.openlog("PROBE", syslog.LOG_CONS | syslog.LOG_PID)
syslog.syslog("first line\n")
syslog.syslog(syslog.LOG_ERR, "100% of the second")
def burst(n):
    for i in range(200):
        syslog.syslog("thread %d line %d" % (n, i))
threads = [threading.Thread(target=burst, args=(n,)) for n in range(4)]
for t in threads: t.start()
for t in threads: t.join()
print(os.getpid())
')
pid=$out
stamp='[A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'
fail() { echo "$1"; head -n 3 "$log"; exit 1; }
[ "$(wc -l < "$log")" -eq 802 ] || fail "expected 802 lines"
sed -n 1p "$log" | grep -qx "$stamp PROBE\[$pid\]: first line" || fail "first line"
sed -n 2p "$log" | grep -qx "$stamp PROBE\[$pid\]: 100% of the second" || fail "second line"
[ "$(grep -cx "$stamp PROBE\[$pid\]: thread [0-3] line [0-9]*" "$log")" -eq 800 ] || fail "burst lines"

# Past its size the file is rotated, keeping one older file: 300 lines of
# about 100 bytes against a bound of 4096 bytes leave the newest lines in
# the file, the ones before them in ".1", and nothing else.
small=$work/small.log
LD_PRELOAD=$shim ZALTRA_LOG_FILE=$small ZALTRA_LOG_FILE_MAX_BYTES=4096 python3 -c '
import syslog
syslog.openlog("ROTATE", syslog.LOG_PID)
for i in range(300):
    syslog.syslog("line %03d %s" % (i, "x" * 60))
'
[ -f "$small.1" ] || fail "no older file"
[ ! -e "$small.2" ] || fail "a second older file"
[ "$(ls "$work" | grep -c '^small')" -eq 2 ] || fail "files beside the two"
for f in "$small" "$small.1"; do
  [ "$(stat -c %s "$f")" -le 4200 ] || fail "$f beyond the bound"
done
tail -n 1 "$small" | grep -q "line 299 " || fail "the newest line is not in the file"
last_older=$(tail -n 1 "$small.1" | sed 's/.*line \([0-9]*\) .*/\1/')
first_newer=$(head -n 1 "$small" | sed 's/.*line \([0-9]*\) .*/\1/')
[ $((10#$last_older + 1)) -eq $((10#$first_newer)) ] || fail "lines lost between the two files"
# A new file that cannot be opened after the rename (no descriptor left):
# the lines go on to the renamed file, the rotating stops, and standard
# error says so once, however many lines follow.
stuck=$work/stuck.log
errors=$(LD_PRELOAD=$shim ZALTRA_LOG_FILE=$stuck ZALTRA_LOG_FILE_MAX_BYTES=2048 python3 -c '
import os, resource, syslog
syslog.openlog("STUCK", syslog.LOG_PID)
syslog.syslog("before")
held = []
try:
    while True:
        held.append(os.open("/dev/null", os.O_RDONLY))
except OSError:
    pass
for i in range(100):
    syslog.syslog("line %03d %s" % (i, "y" * 60))
for f in held:
    os.close(f)
for i in range(100, 200):
    syslog.syslog("line %03d %s" % (i, "y" * 60))
' 2>&1 >/dev/null)
[ "$(printf "%s\n" "$errors" | grep -c "no longer rotated")" -eq 1 ] || fail "stderr: $errors"
[ "$(printf "%s\n" "$errors" | grep -c .)" -eq 1 ] || fail "more on stderr: $errors"
[ ! -e "$stuck" ] || fail "a new file after the failed rotation"
[ "$(grep -c "STUCK\[[0-9]*\]: line" "$stuck.1")" -eq 200 ] || fail "lines lost after the failed rotation"
echo "ok"
