#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Measures the site server's memory and exposition while it watches machines whose texts are huge.

Prints figures, never fails a build. 20 kr5 farmsim machines (127.1.60.1 - 127.1.60.20) are
watched every minute by the real program (-headless -api off -watch ... -metrics ...). After a
first pass with ordinary texts, every machine's type (the stats reply's "Type") becomes 255 KB,
with no model of its own, so that its model is that type; and each of its three pool URLs 42 KB
(farmsim's pools reply gives each URL twice, as "URL" and "Stratum URL"). Each cgminer reply stays
just under the 256 KiB reply bound. After the next
pass the bench scrapes /metrics on the metrics listener several times while it samples the
program's resident memory every 10 ms, and prints:
  - resident memory after the ordinary pass (the idle figure), after the hostile pass, and the
    highest seen during the scrapes, with the difference to idle;
  - the exposition's size, in all and per machine, and the longest label value in it.

Runs in a network namespace of its own (root), so the fixed ports never meet other work.
Usage: bench/hostile_labels.py [build folder]   (default: build)
"""
import os
import re
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scan_bench  # noqa: E402  (its helpers: the namespace, the farm, stopping)
from idle_connections import resident_kib  # noqa: E402

MACHINES = 20
FIRST = "127.1.60.1"
RANGE = f"{FIRST}-127.1.60.{MACHINES}"
METRICS = "127.0.0.1:9464"
MODEL_BYTES = 255 * 1000
URL_BYTES = 42 * 1000
SCRAPES = 10
PASS_LIMIT_S = 180


def passes(log_path):
    with open(log_path, errors="replace") as log:
        return sum(1 for line in log if line.startswith("watch: pass"))


def wait_for_pass(log_path, count):
    deadline = time.monotonic() + PASS_LIMIT_S
    while passes(log_path) < count:
        if time.monotonic() > deadline:
            sys.exit(f"no watch pass {count} within {PASS_LIMIT_S} s")
        time.sleep(0.5)


def make_hostile(control):
    for last in range(1, MACHINES + 1):
        ip = f"127.1.60.{last}"
        url = "stratum+tcp://" + "p" * (URL_BYTES - len("stratum+tcp://"))
        scan_bench.farm_call(control, "PATCH", f"/machines/{ip}", {
            "minerType": "M" * MODEL_BYTES,
            "model": "",
            "pools": [{"url": url, "user": "u", "pwd": "x"} for _ in range(3)],
        })


def scrape():
    with urllib.request.urlopen(f"http://{METRICS}/metrics", timeout=60) as reply:
        return reply.read().decode(errors="replace")


def highest_during(pid, work):
    """Runs work() while sampling the resident memory of pid; returns (result, highest KiB)."""
    highest = [resident_kib(pid)]
    done = threading.Event()

    def sample():
        while not done.is_set():
            highest[0] = max(highest[0], resident_kib(pid))
            time.sleep(0.01)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        result = work()
    finally:
        done.set()
        sampler.join()
    return result, highest[0]


def longest_label(exposition):
    values = re.findall(r'="((?:[^"\\]|\\.)*)"', exposition)
    return max((len(v) for v in values), default=0)


def main():
    for exe in (scan_bench.TOOL, scan_bench.FARMSIM):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build kestrium-tool and kestrium-farmsim first")
    farm, control = scan_bench.start_farm(FIRST, MACHINES, 0)
    log_path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"hostile_labels_{os.getpid()}.log")
    tool = None
    try:
        with open(log_path, "w") as log:
            tool = subprocess.Popen([scan_bench.TOOL, "-headless", "-api", "off", "-watch", RANGE,
                                     "-every", "1m", "-metrics", METRICS], stdout=log, stderr=subprocess.STDOUT)
        wait_for_pass(log_path, 1)
        time.sleep(1)
        idle_kib = resident_kib(tool.pid)
        ordinary = scrape()
        make_hostile(control)
        wait_for_pass(log_path, 2)
        time.sleep(1)
        after_pass_kib = resident_kib(tool.pid)
        sizes = []

        def scrapes():
            for _ in range(SCRAPES):
                sizes.append(len(scrape()))
            return scrape()

        exposition, during_kib = highest_during(tool.pid, scrapes)
        print(f"== {MACHINES} kr5 machines, type (so model) {MODEL_BYTES // 1000} KB, 3 pool URLs of {URL_BYTES // 1000} KB each")
        print(f"resident: idle (ordinary pass) {idle_kib / 1024:.1f} MiB, after the hostile pass "
              f"{after_pass_kib / 1024:.1f} MiB, highest during {SCRAPES + 1} scrapes {during_kib / 1024:.1f} MiB "
              f"(+{(during_kib - idle_kib) / 1024:.1f} MiB over idle)")
        print(f"exposition: ordinary {len(ordinary) / 1024:.1f} KiB; hostile {len(exposition) / 1024:.1f} KiB in all, "
              f"{len(exposition) / MACHINES / 1024:.1f} KiB per machine, largest of the scrapes {max(sizes) / 1024:.1f} KiB; "
              f"longest label value {longest_label(exposition)} characters")
        print(f"peak resident over the whole run (VmHWM): {scan_bench.peak_rss_kib(tool.pid) / 1024:.1f} MiB")
    finally:
        scan_bench.stop_all(tool, farm)
        if os.path.exists(log_path):
            os.remove(log_path)


if __name__ == "__main__":
    scan_bench.run_in_own_network(__file__)
    main()
