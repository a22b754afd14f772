# Imported by the HTTP benchmarks' Python parts (with bench/ on PYTHONPATH):
# a request to a server that answers its status and body whatever the
# status, and a line to the simulator's control socket that must be
# answered "ok".
import json
import socket
import sys
import time
import urllib.error
import urllib.request


def call(method, url, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def control(path, line):
    for _ in range(1000):  # the socket comes once the server has loaded its libraries
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            break
        except OSError:
            time.sleep(0.01)
    else:
        sys.exit(f"no control socket {path}")
    s.sendall((line + "\n").encode())
    answer = s.makefile().readline().strip()
    if answer != "ok":
        sys.exit(f"{line}: {answer}")
