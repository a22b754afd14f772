#!/usr/bin/env python3
"""A burst of drive events while 10 polls wait, on a running server whose
simulated controllers come from a topology file: every drive of every
controller changes state (an injected state-change event each, all over one
control connection, so that it is one burst).

    bench/event_burst.py BASE CONTROL TOPOLOGY [--trace FILE] [--cookie HEADER]

BASE is the API's address (prefix included), CONTROL the simulator's control
socket. The burst starts once the controller list answers. With --trace (the
simulator's trace file) it also waits for the start-up's warm-up to end, and
the library commands sent from the burst's start until the last poll is
done are printed by command; with --cookie every poll carries that
"Cookie: ..." header.

Printed: the drive events each poll received, and apart from them the
burst's helper entries (its group entries, the grouping's start, and its
end, which the producer sends once the burst has been quiet for
"grp_evt_threshhold" seconds); the events a poll received more than once (a
drive event is one controller's event of one sequence number); the group
entries, which each answer of a burst makes afresh, so that those made
within one second read alike without being one event twice; the time from
the burst's start to the last drive event and to the last entry (worst
poll).
"""

import argparse
import collections
import json
import socket
import threading
import time
import urllib.error
import urllib.request

# The drive events' own type ids: the older state change, and the Gen8 one
# raised by 0x2000.
DRIVE_TYPES = (114, 638 + 0x2000)
# The group entry each answer of a burst carries.
GROUP_TYPE = 20001
POLLS = 10


def http_get(url, cookie="", timeout=60):
    """Status, body and headers of a GET, with the "Cookie: ..." header
    line when there is one; an error status is an answer too."""
    headers = {"Cookie": cookie.split(": ", 1)[1]} if cookie else {}
    req = urllib.request.Request(url, headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read(), r.headers
    except urllib.error.HTTPError as e:
        return e.code, e.read(), e.headers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("base")
    parser.add_argument("control")
    parser.add_argument("topology")
    parser.add_argument("--trace")
    parser.add_argument("--cookie", default="")
    args = parser.parse_args()

    def get(url, timeout=60):
        return http_get(url, args.cookie, timeout)

    def control(lines):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(args.control)
        answers = s.makefile()
        for line in lines:
            s.sendall((line + "\n").encode())
            answers.readline()
        s.close()

    # Served, and with a trace the start-up's warm-up over: the trace stands
    # still for a second.
    while get(args.base + "/1.0/servers/0/controllers")[0] != 200:
        time.sleep(0.1)
    if args.trace:
        size, still = -1, 0
        while still < 10:
            time.sleep(0.1)
            now = len(open(args.trace).read())
            still = still + 1 if now == size else 0
            size = now

    topology = json.load(open(args.topology))
    drives = []
    for position, c in enumerate(topology["controllers"]):
        code = 638 if c.get("kind") == "GEN8" else 114
        for d in c.get("drives", []):
            if d.get("deviceType", 0) == 0:
                drives.append("event %d %d id=%d" % (position, code, d["deviceId"]))

    received = [[] for _ in range(POLLS)]
    last = [0.0] * POLLS
    last_drive = [0.0] * POLLS

    def poll(i):
        url = args.base + "/1.0/servers/0/eventMonitoring/2147483647"
        while len(received[i]) < len(drives) * 2:
            status, body, answer_headers = get(url, timeout=30)
            if status != 200:
                break
            values = json.loads(body).get("values", []) if body else []
            if not values:
                break
            for v in values:
                received[i].append(json.dumps(v, sort_keys=True))
                last[i] = time.time()
                if v.get("properties", {}).get("typeId") in DRIVE_TYPES:
                    last_drive[i] = last[i]
            url = answer_headers.get("Location") or url
            if url.startswith("/"):
                url = args.base.split("/orvane")[0] + url

    pollers = [threading.Thread(target=poll, args=(i,)) for i in range(POLLS)]
    for p in pollers:
        p.start()
    time.sleep(1)
    if args.trace:
        control(["trace clear"])
    start = time.time()
    control(drives)
    sent = time.time() - start
    for p in pollers:
        p.join(120)

    def identity(entry):
        """What makes a queued entry one event: a drive event's controller
        and sequence number, another's content; None for a group entry,
        which each answer of a burst makes afresh."""
        p = json.loads(entry).get("properties", {})
        if p.get("typeId") in DRIVE_TYPES:
            return (p.get("systemId"), p.get("_generation_"), p.get("controllerId"), p.get("sequenceNumber"))
        return None if p.get("typeId") == GROUP_TYPE else entry

    counts = [len(r) for r in received]
    drives_got = [sum(1 for e in r if json.loads(e).get("properties", {}).get("typeId") in DRIVE_TYPES)
                  for r in received]
    again, groups, groups_alike = [], [], []
    for r in received:
        events = [identity(e) for e in r]
        queued = [e for e in events if e is not None]
        again.append(len(queued) - len(set(queued)))
        made = [e for e, i in zip(r, events) if i is None]
        groups.append(len(made))
        groups_alike.append(len(made) - len(set(made)))
    print("burst of %d drive events, injected in %.2f s" % (len(drives), sent))
    print("   drive events each poll received: %s" % drives_got)
    print("   entries each poll received (helper entries included): %s, events received more than once %s"
          % (counts, again))
    print("   group entries each poll received: %s, of them reading like an earlier one (made within the same"
          " second) %s" % (groups, groups_alike))
    print("   last drive event %.2f s after the burst's start (worst poll; target 2 s), last entry %.2f s"
          % (max(last_drive) - start if max(last_drive) else float("nan"),
             max(last) - start if max(last) else float("nan")))
    if not args.trace:
        return
    # The trace holds the burst's refresh at the grouping's end too.
    lines = open(args.trace).read().splitlines()

    def command(line):
        words = line.split()
        return " ".join(words[:2] + [w for w in words[2:] if w.startswith("opcode=")])

    by = collections.Counter(command(line) for line in lines)
    print("   library commands during the burst: %d, %.2f per drive event"
          % (len(lines), len(lines) / max(1, len(drives))))
    for what, n in by.most_common(12):
        print("   %6d  %s" % (n, what))


if __name__ == "__main__":
    main()
