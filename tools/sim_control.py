#!/usr/bin/env python3
"""Sends one line to the simulated controllers' control socket and prints
its one-line answer.

    tools/sim_control.py help          the commands the simulator takes
    tools/sim_control.py pd 0 8 fail   fail drive 8 of the first controller

The socket is ZALTRA_SIM_CONTROL's, else build/run/sim-control (./run.sh's).
"""
import os
import socket
import sys


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip())
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.environ.get("ZALTRA_SIM_CONTROL") or os.path.join(here, "..", "build", "run", "sim-control")
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(path)
            s.sendall((" ".join(sys.argv[1:]) + "\n").encode())
            answer = s.makefile(encoding="utf-8", errors="replace").readline().rstrip("\n")
    except OSError as e:
        print(f"no simulator answers on {path} ({e.strerror}); is ./run.sh serving?", file=sys.stderr)
        return 1
    print(answer)
    return 1 if answer.startswith("error") else 0


if __name__ == "__main__":
    sys.exit(main())
