#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Refresh against scan: re-reading 4,095 known machines over /ws/wsRefresh against the fast
WebSocket scan of the /20 that finds the same machines (2,048 kr5 and 2,047 krx farmsim machines
from 127.1.0.1; 127.1.0.0 is the one empty address, refused at once on loopback).

Alternating runs, a fresh program for each (so no run reuses another's connections): scan,
refresh, scan, refresh ... Each run's backend time is the program's own request-log latency of
the session (upgrade to the dropped connection); the client's wall time, the program's CPU time
and peak resident memory are printed beside it, and every run is checked to have reported each
machine once with progress reaching 100. Ends with the medians and refresh / scan.

Runs in a network namespace of its own (root), so it can run beside other work and the fixed
port 38762 is its own. Prints figures, never fails a build.

Usage: bench/refresh_bench.py [build folder] [--pairs N]   (default: build, 5 pairs)
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = sys.argv[1:]
PAIRS = 5
if "--pairs" in ARGS:
    at = ARGS.index("--pairs")
    PAIRS = int(ARGS[at + 1])
    del ARGS[at:at + 2]
sys.argv = sys.argv[:1] + ARGS  # scan_bench reads the build folder from its first argument
sys.path.insert(0, HERE)
import scan_bench as sb  # noqa: E402  (the program, farmsim and WebSocket helpers)

INSIDE = "KESTRIUM_REFRESH_BENCH_NAMESPACE"
FIRST, KR5, KRX = "127.1.0.1", 2048, 2047
BLOCK = "127.1.0.0/20"
LOG_WAIT_S = 10
# "2026/12/15 12:03:24 | 101 |    140.856ms | 127.0.0.1 | GET /ws/wsRefresh"
LOG_LINE = re.compile(rb"\| 101 \|\s+([0-9.]+)ms \| [^|]+ \| GET (/ws/\w+)")


def enter_namespace():
    """Runs this script again in a network namespace of its own, loopback up."""
    if os.geteuid() != 0:
        sys.exit("refresh_bench needs root: it makes a network namespace of its own")
    env = dict(os.environ, **{INSIDE: "1"})
    command = ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
               sys.executable, os.path.abspath(__file__)] + ARGS + ["--pairs", str(PAIRS)]
    sys.exit(subprocess.run(command, env=env).returncode)


def session_latency(log, path):
    """The session's latency from the program's request log, which writes its line just after the
    connection drops: waited for a little."""
    deadline = time.monotonic() + LOG_WAIT_S
    while True:
        log.seek(0)
        for match in LOG_LINE.finditer(log.read()):
            if match.group(2).decode() == path:
                return float(match.group(1)) / 1000
        if time.monotonic() > deadline:
            return None
        time.sleep(0.01)


def measured(path, request, machines):
    """A fresh program, one session: its figures and the check of what it reported."""
    with tempfile.TemporaryFile() as log:
        tool = sb.start_tool(log)
        cpu_before = sb.cpu_seconds(tool.pid)
        started = time.monotonic()
        payloads = sb.ws_payloads(path, request)
        wall = time.monotonic() - started
        backend = session_latency(log, path)
        cpu = sb.cpu_seconds(tool.pid) - cpu_before
        peak = sb.peak_rss_kib(tool.pid)
        sb.stop(tool)
    messages = [json.loads(data) for data in payloads]
    reported = [device["ip"] for message in messages for device in message["data"]["devices"]]
    offline = [ip for message in messages for ip in message["data"].get("offline", [])]
    return {
        "backend": backend,
        "wall": wall,
        "cpu": cpu,
        "peak_mib": peak / 1024,
        "messages": len(messages),
        "right": set(reported) == machines and len(reported) == len(machines),
        "offline": len(offline),
        "last": messages[-1]["data"]["progress"] if messages else None,
    }


def row(name, run):
    backend = "    none" if run["backend"] is None else f"{run['backend']:>8.3f}"
    print(f"| {name:<12} | {backend} s | {run['wall']:>8.3f} s | {run['cpu']:>6.2f} s | "
          f"{run['peak_mib']:>7.1f} MiB | {run['messages']:>4} | {run['last']!s:>4} | {run['offline']:>7} | "
          f"{'yes' if run['right'] else 'NO':>9} |", flush=True)


def main():
    if os.environ.get(INSIDE) != "1":
        enter_namespace()
    for exe in (sb.TOOL, sb.FARMSIM):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build kestrium-tool and kestrium-farmsim first")

    print(f"== {KR5 + KRX} machines ({KR5} kr5, {KRX} krx) from {FIRST}: fast scan of {BLOCK} "
          f"against a refresh of the machines, {PAIRS} alternating pairs, a fresh program each")
    farm, control = sb.start_farm(FIRST, KR5, KRX)
    try:
        addresses = [m["ip"] for m in sb.farm_call(control, "GET", "/machines")]
        machines = set(addresses)
        scan_request = {"host": BLOCK, "ipFirst": [], "fast": True}
        refresh_request = {"ips": addresses}
        print(f"| {'session':<12} | {'backend':>10} | {'client':>10} | {'cpu':>8} | {'peak RSS':>11} | "
              f"{'msgs':>4} | {'last':>4} | {'offline':>7} | {'all once':>9} |")
        scans, refreshes = [], []
        for _ in range(PAIRS):
            scan = measured("/ws/wsCIDR", scan_request, machines)
            row("fast scan", scan)
            refresh = measured("/ws/wsRefresh", refresh_request, machines)
            row("refresh", refresh)
            scans.append(scan)
            refreshes.append(refresh)
    finally:
        sb.stop(farm)

    def median(runs, key):
        values = [run[key] for run in runs if run[key] is not None]
        return statistics.median(values) if values else None

    for key, name in (("backend", "backend (request log)"), ("wall", "client wall")):
        scan, refresh = median(scans, key), median(refreshes, key)
        if scan and refresh:
            print(f"median {name}: scan {scan:.3f} s, refresh {refresh:.3f} s, "
                  f"refresh / scan = {refresh / scan:.3f} (goal <= 1.1)")
    print(f"median CPU: scan {median(scans, 'cpu'):.2f} s, refresh {median(refreshes, 'cpu'):.2f} s; "
          f"median peak RSS: scan {median(scans, 'peak_mib'):.1f} MiB, refresh {median(refreshes, 'peak_mib'):.1f} MiB")


if __name__ == "__main__":
    main()
