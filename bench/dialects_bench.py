#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The page's WebSocket scan of 100 farmsim machines that speak every dialect of the cgminer API in
turn (see tools/farmsim/README.md, "cgminer dialects"), against the same scan of 100 clean machines.

Prints figures, never fails a build. Three runs of each farm, alternating, each with a fresh
program; for each farm the median wall time of the scan, the cgminer requests the machines saw
(the farm's own count; 400 means every command once on every machine), the cgminer members the
records hold, and /api/v1/version's worst and median latency over the scans (asked every 20 ms
from a process of its own). Then the two medians side by side.

It runs itself in a network namespace of its own (unshare --net, as root), so the fixed port
127.0.0.1:38762 and the farm's addresses never meet other work. Traffic stays on loopback.
Usage: bench/dialects_bench.py [build folder]   (default: build)
"""
import multiprocessing
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import scan_bench as sb  # noqa: E402  (the farm, program and WebSocket helpers)

sb.run_in_own_network(__file__)
import hostile_bench as hb  # noqa: E402  (the version poller)

FIRST = "127.1.51.1"
KR5, KRX = 60, 40
REQUEST = {"ip1": 127, "ip2": 1, "ip3": 51, "ip4": 1, "ip5": 51, "ip6": 100, "ipFirst": []}
RUNS = 3
DIALECTS = ["clean", "missingCommas", "bareNan", "escapedQuote", "rawNewline", "trailingBytes",
            "emptyReply", "closeNoNul", "lineReply", "lineRequest", "ghsOnly", "textStats",
            "textSummary", "window20s", "thsUnits", "devs"]
COMMANDS = ["stats", "summary", "pools", "devdetails"]


def prepare(control, machines, dialects):
    sb.farm_call(control, "POST", "/reset")
    if dialects:
        for index, ip in enumerate(machines):
            sb.farm_call(control, "PATCH", f"/machines/{ip}/faults", {"dialect": DIALECTS[index % len(DIALECTS)]})


def cgminer_requests(control):
    return sum(count for machine in sb.farm_call(control, "GET", "/machines")
               for kind, count in machine["requests"].items() if kind.startswith("cgminer "))


def run(control, machines, dialects):
    prepare(control, machines, dialects)
    log = open(os.devnull, "wb")
    tool = sb.start_tool(log)
    stop, results = multiprocessing.Event(), multiprocessing.Queue()
    poller = multiprocessing.Process(target=hb.poll_version, args=(stop, results))
    poller.start()
    try:
        started = time.monotonic()
        messages = sb.ws_scan("/ws/wsRangeScan", REQUEST)
        wall = time.monotonic() - started
    finally:
        stop.set()
        latencies, _ = results.get(timeout=hb.POLL_TIMEOUT_S * 2)
        poller.join()
        sb.stop(tool)
        log.close()
    records = [device for message in messages for device in message["data"]["devices"]]
    members = sum(1 for record in records for command in COMMANDS if command in record)
    return wall, len(records), members, cgminer_requests(control), latencies


def main():
    for exe in (sb.TOOL, sb.FARMSIM):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build kestrium-tool and kestrium-farmsim first")
    print(f"== WebSocket scan of 100 machines ({KR5} kr5, {KRX} krx from {FIRST}), {RUNS} runs each; "
          f"program {sb.TOOL}", flush=True)
    farm, control = sb.start_farm(FIRST, KR5, KRX)
    walls = {"clean": [], "dialects": []}
    try:
        machines = [m["ip"] for m in sb.farm_call(control, "GET", "/machines")]
        print(f"{'farm':>9} {'run':>4} {'wall s':>7} {'found':>6} {'members':>8} {'cgminer req':>12} "
              f"{'worst ms':>9} {'med ms':>7}", flush=True)
        for number in range(1, RUNS + 1):
            for name in ("clean", "dialects"):
                wall, found, members, requests, latencies = run(control, machines, name == "dialects")
                walls[name].append(wall)
                ms = sorted(latency * 1000 for latency in latencies)
                worst = ms[-1] if ms else float("nan")
                median = statistics.median(ms) if ms else float("nan")
                print(f"{name:>9} {number:>4} {wall:>7.2f} {found:>6} {members:>8} {requests:>12} "
                      f"{worst:>9.1f} {median:>7.1f}", flush=True)
    finally:
        sb.stop(farm)
    clean, dialects = statistics.median(walls["clean"]), statistics.median(walls["dialects"])
    print(f"median wall: clean {clean:.2f} s, dialects {dialects:.2f} s, dialects / clean {dialects / clean:.2f}, "
          f"difference {dialects - clean:+.2f} s")


if __name__ == "__main__":
    main()
