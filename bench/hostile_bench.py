#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Measures the program (-headless) while it scans one group of 100 hostile farmsim machines.

Prints figures, never fails a build. For each farm below, a fresh program scans 127.1.50.0/25
(100 machines at 127.1.50.1 - 127.1.50.100: 60 kr5, 40 krx) while another client asks for
/api/v1/version every 20 ms from a process of its own; it prints the scan's wall time, the machines found, the program's
peak resident memory (VmHWM) and the version request's worst, 99th-percentile and median
latency over the scan, and whether the program was still alive at the end.

  - healthy: no fault, the baseline;
  - mixed: every fault of a hostile machine in turn (deep nesting, redirects to this program's
    own API and to another machine, invalid UTF-8, huge numbers, dripping bytes, big flat replies
    under and past the reply caps, huge replies);
  - zeros at caps: every machine's web and cgminer replies grown to just under the cgminer reply
    cap with a flat array of zeros (the most values per byte);
  - text at caps: the same size with one long text member (the fewest values per byte), so that
    every reply is taken, decoded and kept in the records;
  - huge: every machine's web replies past 16 MiB and cgminer replies past 8 MiB.

It runs itself in a network namespace of its own (unshare --net, as root), so the fixed port
127.0.0.1:38762 and the farm's addresses never meet other work. Traffic stays on loopback.
Usage: bench/hostile_bench.py [build folder]   (default: build)
       KESTRIUM_TOOL=path overrides the program measured (e.g. an older build).
"""
import multiprocessing
import os
import statistics
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import scan_bench as sb  # noqa: E402  (the farm, program and WebSocket helpers)

sb.run_in_own_network(__file__)

TOOL = os.environ.get("KESTRIUM_TOOL", sb.TOOL)
FIRST = "127.1.50.1"
KR5, KRX = 60, 40
REQUEST = {"ip1": 127, "ip2": 1, "ip3": 50, "ip4": 1, "ip5": 50, "ip6": 100, "ipFirst": []}
POLL_S = 0.02
POLL_TIMEOUT_S = 10
# The program's reply caps (src/transport/limits.h, src/cgminer/limits.h).
WEB_CAP = 1024 * 1024
CGMINER_CAP = 256 * 1024


def mixed_faults(index):
    own = f"http://127.0.0.1:{sb.PORT}"
    faults = [
        {},
        {"deepJson": True},
        {"redirectTo": own + "/api/v1/setAuthInfo"},
        {"redirectTo": own + "/api/v1/CIDRScan?host=127.1.50.0/25"},
        {"redirectTo": f"http://{FIRST}/index.php/app/stats"},
        {"invalidUtf8": True},
        {"hugeNumbers": True},
        {"dripMs": 100},
        {"bigReply": CGMINER_CAP - 1024},
        {"bigText": CGMINER_CAP - 1024},
        {"bigReply": WEB_CAP + 1024},
        {"hugeHttp": True, "hugeCgminer": True},
    ]
    return faults[index % len(faults)]


FARMS = [
    ("healthy", lambda index: {}),
    ("mixed", mixed_faults),
    ("zeros at caps", lambda index: {"bigReply": CGMINER_CAP - 1024}),
    ("text at caps", lambda index: {"bigText": CGMINER_CAP - 1024}),
    ("huge", lambda index: {"hugeHttp": True, "hugeCgminer": True}),
]


def poll_version(stop, results):
    """Runs in a process of its own: the scan's client parses large messages, and within one
    process that would hold the poller up and show as the program's latency."""
    url = f"http://127.0.0.1:{sb.PORT}/api/v1/version"
    latencies, failures = [], 0
    while not stop.is_set():
        started = time.monotonic()
        try:
            with urllib.request.urlopen(url, timeout=POLL_TIMEOUT_S) as reply:
                reply.read()
            latencies.append(time.monotonic() - started)
        except OSError:
            failures += 1
        stop.wait(POLL_S)
    results.put((latencies, failures))


def measure(name, faults_of, control, machines):
    sb.farm_call(control, "POST", "/reset")
    for index, ip in enumerate(machines):
        faults = faults_of(index)
        if faults:
            sb.farm_call(control, "PATCH", f"/machines/{ip}/faults", faults)
    log = open(os.devnull, "wb")
    sb.TOOL = TOOL
    tool = sb.start_tool(log)
    stop, results = multiprocessing.Event(), multiprocessing.Queue()
    poller = multiprocessing.Process(target=poll_version, args=(stop, results))
    poller.start()
    started = time.monotonic()
    messages = sb.ws_scan("/ws/wsRangeScan", REQUEST)
    wall = time.monotonic() - started
    stop.set()
    latencies, failures = results.get(timeout=POLL_TIMEOUT_S * 2)
    poller.join()
    alive = tool.poll() is None
    peak = sb.peak_rss_kib(tool.pid) if alive else 0
    sb.stop(tool)
    log.close()
    found = sum(len(message["data"]["devices"]) for message in messages)
    ms = sorted(latency * 1000 for latency in latencies)
    worst = ms[-1] if ms else float("nan")
    p99 = ms[min(len(ms) - 1, int(len(ms) * 0.99))] if ms else float("nan")
    median = statistics.median(ms) if ms else float("nan")
    print(f"{name:>16} {wall:>7.2f} {found:>6} {peak / 1024:>9.1f} {worst:>9.1f} {p99:>8.1f} {median:>8.1f} "
          f"{len(ms):>6} {failures:>6} {'yes' if alive else 'NO':>6}", flush=True)


def main():
    for exe in (TOOL, sb.FARMSIM):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build kestrium-tool and kestrium-farmsim first")
    print(f"== one group of 100 hostile machines ({KR5} kr5, {KRX} krx from {FIRST}); program {TOOL}")
    farm, control = sb.start_farm(FIRST, KR5, KRX)
    try:
        machines = [m["ip"] for m in sb.farm_call(control, "GET", "/machines")]
        print(f"{'farm':>16} {'wall s':>7} {'found':>6} {'peak MiB':>9} {'worst ms':>9} {'p99 ms':>8} "
              f"{'med ms':>8} {'polls':>6} {'failed':>6} {'alive':>6}")
        for name, faults_of in FARMS:
            measure(name, faults_of, control, machines)
    finally:
        sb.stop(farm)


if __name__ == "__main__":
    main()
