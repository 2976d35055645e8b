#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Measures the watch's memory over an hour: the real program (-headless) watching 4,096 farmsim
machines every minute, beside a program that watches nothing.

Prints, at the start and every 10 minutes: the resident memory of both programs and the
difference, the watch's last pass line, and the size and time of one GET /metrics of the watching
program. Never fails a build.

Runs in a network namespace of its own (root); the program that watches nothing runs in a second
one, as both serve 127.0.0.1:38762. The farm takes 127.1.16.0 - 127.1.31.255.
Usage: bench/watch_memory.py [build folder] [minutes]   (default: build, 60)
"""
import os
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scan_bench  # noqa: E402  (its helpers: the namespace, the farm, stopping)
from idle_connections import resident_kib  # noqa: E402

MINUTES = int(sys.argv[2]) if len(sys.argv) > 2 else 60
REPORT_EVERY_S = 600
MACHINES = 4096
RANGE = "127.1.16.0/20"


def last_pass_line(log_path):
    last = ""
    with open(log_path, errors="replace") as log:
        for line in log:
            if line.startswith("watch: pass"):
                last = line.strip()
    return last


def scrape():
    started = time.monotonic()
    with urllib.request.urlopen(f"http://127.0.0.1:{scan_bench.PORT}/metrics", timeout=30) as reply:
        body = reply.read()
    return len(body), time.monotonic() - started


def report(elapsed_min, watching, idle, log_path):
    watched_kib, idle_kib = resident_kib(watching.pid), resident_kib(idle.pid)
    size, took = scrape()
    print(f"{elapsed_min:>4} min: watching {watched_kib / 1024:7.1f} MiB, watching nothing {idle_kib / 1024:7.1f} MiB, "
          f"difference {(watched_kib - idle_kib) / 1024:6.1f} MiB; /metrics {size / 1024:.0f} KiB in "
          f"{took * 1000:.0f} ms; {last_pass_line(log_path)}", flush=True)


def main():
    for exe in (scan_bench.TOOL, scan_bench.FARMSIM):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build kestrium-tool and kestrium-farmsim first")
    farm, _ = scan_bench.start_farm("127.1.16.0", MACHINES // 2, MACHINES // 2)
    log_path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"watch_memory_{os.getpid()}.log")
    idle = watching = None
    try:
        idle = subprocess.Popen(["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$0" -headless',
                                 scan_bench.TOOL], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(log_path, "w") as log:
            watching = subprocess.Popen([scan_bench.TOOL, "-headless", "-watch", RANGE, "-every", "1m"],
                                        stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 300
        while not last_pass_line(log_path) and time.monotonic() < deadline:
            time.sleep(1)
        print(f"== {MACHINES} machines watched every minute ({RANGE}) for {MINUTES} minutes")
        started = time.monotonic()
        report(0, watching, idle, log_path)
        for elapsed in range(REPORT_EVERY_S, MINUTES * 60 + 1, REPORT_EVERY_S):
            time.sleep(max(0, started + elapsed - time.monotonic()))
            report(elapsed // 60, watching, idle, log_path)
        passes = sum(1 for line in open(log_path, errors="replace") if line.startswith("watch: pass"))
        print(f"passes run: {passes}")
    finally:
        scan_bench.stop_all(watching, idle, farm)
        if os.path.exists(log_path):
            os.remove(log_path)


if __name__ == "__main__":
    scan_bench.run_in_own_network(__file__)
    main()
