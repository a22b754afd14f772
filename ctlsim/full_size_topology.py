#!/usr/bin/env python3
"""Writes the topology of a host at full size for the simulated controllers:
64 controllers of every kind holding 1,000 drives in enclosures, with drive
groups, virtual drives of every level the kind allows and hot spares.

    ctlsim/full_size_topology.py FILE [--latency-us N] [--largest-only]
    ZALTRA_SIM_TOPOLOGY=FILE ./run.sh

Two controllers are as large as one controller gets here, 240 drives each:
the first QX controller (library id 0x00000000, index 0) and the first Gen8
controller (id 0); the lists of those two are what the drive benchmarks
measure. The others are of the sizes hosts usually carry. Every name and
number is derived from the controller's position, so two runs write the
same file.
"""

import argparse
import json

# The first virtual drive of a group is the level, the size of the group
# follows from it; RAID 10, 50 and 60 span two groups of their halves.
QX_LEVELS = [(1, 2, 1), (5, 3, 1), (6, 4, 1), (10, 2, 2), (50, 3, 2), (60, 4, 2), (0, 1, 1)]
GEN8_LEVELS = [(1, 2, 1), (5, 3, 1), (6, 4, 1), (10, 4, 1), (0, 1, 1)]
SWR_LEVELS = [(1, 2, 1)]
IR3_LEVELS = [(1, 2, 1), (17, 3, 1), (0, 1, 1)]


def drive(device_id, enclosure, slot, serial, number):
    """A drive of the mix: one in four an SSD, one in three SATA, all of one
    size, so that the groups a virtual drive spans hold the same."""
    d = {
        "deviceId": device_id,
        "slot": slot,
        "media": "SSD" if number % 4 == 3 else "HDD",
        "interface": "SATA" if number % 3 == 2 else "SAS",
        "blocks": 1953525168,
        "serial": serial,
    }
    if enclosure is not None:
        d["enclosure"] = enclosure
    return d


def fill_groups(controller, member_ids, levels, with_spare):
    """Groups the drives into arrays and virtual drives of the levels in
    turn, leaves the last drive as a global hot spare where asked and the
    drives no group takes unconfigured."""
    drives = {d["deviceId"]: d for d in controller["drives"]}
    free = list(member_ids)
    spare = free.pop() if with_spare and len(free) > 2 else None
    arrays, vds = [], []
    turn = 0
    while True:
        raid, width, spans = levels[turn % len(levels)]
        if len(free) < width * spans or len(vds) >= 64:
            break
        refs = []
        for _ in range(spans):
            members, free = free[:width], free[width:]
            for m in members:
                drives[m]["state"] = "online"
            refs.append(len(arrays))
            arrays.append({"ref": len(arrays), "drives": members})
        vds.append({"targetId": len(vds), "raid": raid, "arrays": refs, "name": "vd-%d-r%d" % (len(vds), raid)})
        turn += 1
        # One group in three is left for the drives that stay unconfigured.
        if turn % 3 == 0 and free:
            free = free[1:]
    if spare is not None:
        drives[spare]["state"] = "hotspare"
        controller["spares"] = [{"deviceId": spare, "type": "global"}]
    controller["arrays"] = arrays
    controller["virtualDrives"] = vds


def enclosed(controller, tag, count, slots, first_enclosure, first_id, number):
    """`count` drives in enclosures of `slots` slots, ids from first_id."""
    enclosures, drives = [], []
    for i in range(count):
        encl = first_enclosure + i // slots
        if i % slots == 0:
            enclosures.append({"id": encl, "slots": slots, "position": i // slots + 1})
        drives.append(drive(first_id + i, encl, i % slots, "%sPD%03d" % (tag, i), number + i))
    controller["enclosures"] = enclosures
    controller["drives"] = drives
    members = [d["deviceId"] for d in drives]
    if controller["kind"] != "GEN8":
        # The older generation lists each enclosure's own device among the
        # drives, in the id space above theirs.
        for i, e in enumerate(enclosures):
            drives.append({"deviceId": e["id"], "enclosure": e["id"], "slot": i, "deviceType": 13,
                           "vendor": "SIMENC", "product": "SIM-EXPANDER", "serial": "%sENC%d" % (tag, e["id"])})
    return members


def build(latency_us, largest_only):
    controllers = []
    counts = {"QX": 0, "SWR": 0, "IT": 0, "IR3": 0, "IR2": 0, "GEN8": 0}
    drive_number = 0

    def add(kind, drives, slots):
        nonlocal drive_number
        n = counts[kind]
        counts[kind] += 1
        position = len(controllers)
        tag = "SIMF%s%02d" % (kind, n)
        c = {"kind": kind, "product": "SIM-%s FULL-%02d" % (kind, n), "serial": tag,
             "pci": {"bus": 16 + position, "device": 0, "function": 0}}
        if kind != "SWR":
            c["sasAddress"] = "0x50000001%06x" % (position + 1)
        library = {"QX": 0x00000000, "SWR": 0x00000000, "IT": 0x05000000, "IR3": 0x04000000, "IR2": 0x02000000}
        if kind in ("QX", "SWR"):
            c["libId"] = "0x%08x" % (counts["QX"] + counts["SWR"] - 1)
        elif kind != "GEN8":
            c["libId"] = "0x%08x" % (library[kind] + n)
        if kind == "SWR":
            # The product name is what makes it a software-RAID controller.
            del c["product"]
            c["drives"] = [drive(i, None, i, "%sPD%03d" % (tag, i), drive_number + i) for i in range(drives)]
            for d in c["drives"]:
                d["interface"] = "SATA"
            members = [d["deviceId"] for d in c["drives"]]
        elif kind == "GEN8":
            members = enclosed(c, tag, drives, slots, 1, 0, drive_number)
        else:
            # Enclosure ids above every drive id: they share one id space.
            members = enclosed(c, tag, drives, slots, 240, 0, drive_number)
        drive_number += drives
        if kind in ("QX", "GEN8"):
            c["energyPack"] = {"type": "supercap"}
        if kind == "QX":
            c["extendedEnclosures"] = True
        if kind == "QX":
            fill_groups(c, members, QX_LEVELS, True)
        elif kind == "GEN8":
            fill_groups(c, members, GEN8_LEVELS, True)
        elif kind == "SWR":
            fill_groups(c, members, SWR_LEVELS, False)
        elif kind == "IR3":
            fill_groups(c, members, IR3_LEVELS, False)
        if kind in ("IR2", "IR3"):
            c["maxLdsPerArray"] = 1
        controllers.append(c)

    # The two largest first, so that each is index or id 0 of its generation.
    add("QX", 240, 24)
    add("GEN8", 240, 24)
    for _ in range(0 if largest_only else 1):
        add_rest(add)
    topology = {"clock": "wall", "progressPerTick": 655, "secondsPerTick": 1, "controllers": controllers}
    if latency_us:
        topology["latencyUs"] = latency_us
    return topology


# The 62 controllers of usual sizes beside the two largest: how many of a
# kind, their drives and their enclosures' slots.
USUAL = [("QX", 20, 12, 12), ("SWR", 4, 2, 0), ("IT", 8, 8, 8), ("IR3", 4, 4, 4), ("IR2", 4, 4, 4), ("GEN8", 22, 8, 8)]


def add_rest(add):
    for kind, count, drives, slots in USUAL:
        for _ in range(count):
            add(kind, drives, slots)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--latency-us", type=int, default=0, help="answer each command after this long")
    parser.add_argument("--largest-only", action="store_true", help="only the two controllers of 240 drives")
    args = parser.parse_args()
    topology = build(args.latency_us, args.largest_only)
    with open(args.file, "w") as out:
        json.dump(topology, out, indent=1)
        out.write("\n")
    drives = sum(1 for c in topology["controllers"] for d in c["drives"] if "deviceType" not in d)
    print("%d controllers, %d drives" % (len(topology["controllers"]), drives))


if __name__ == "__main__":
    main()
