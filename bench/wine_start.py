#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Measures the Windows program (-headless) under Wine, its prefix already made: how soon after
launch it first answers /api/v1/version, with a new Wine server (an operator's first start) and
with one already running, and its resident memory once idle; beside it, Wine's own floor: how long
"cmd /c exit" takes in the same two cases.

Prints figures, never fails a build. Runs in a network namespace of its own (root), whose Wine
prefix is made first (not timed). Uses 127.0.0.1:38762 inside that namespace only.
Usage: bench/wine_start.py [kestrium-tool.exe] [runs]
       (default: build-windows/src/kestrium-tool.exe, 5 runs of each kind)
"""
import os
import signal
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scan_bench  # noqa: E402  (its namespace helper)
from idle_connections import resident_kib  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_EXE = os.path.join(ROOT, "build-windows", "src", "kestrium-tool.exe")
EXE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_EXE)
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
WINE = os.path.join(ROOT, "scripts", "windows", "wine")
START_LIMIT_S = 60
IDLE_S = 10
POLL_S = 0.02


def answers():
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{scan_bench.PORT}/api/v1/version", timeout=1) as reply:
            return reply.status == 200
    except OSError:
        return False


def wineserver(*args):
    subprocess.run([WINE, "wineserver", *args], check=False)


def floor_start():
    started = time.monotonic()
    subprocess.run([WINE, "cmd", "/c", "exit"], check=False)
    return time.monotonic() - started


def one_start(measure_memory):
    """Seconds from launch to the first answer, and the program's resident KiB after IDLE_S."""
    started = time.monotonic()
    program = subprocess.Popen([WINE, EXE, "-headless"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not answers():
            if time.monotonic() - started > START_LIMIT_S or program.poll() is not None:
                return None, None
            time.sleep(POLL_S)
        first = time.monotonic() - started
        kib = None
        if measure_memory:
            time.sleep(IDLE_S)
            kib = resident_kib(program.pid)  # wine execs its loader: the PID is the program's
        return first, kib
    finally:
        program.send_signal(signal.SIGKILL)
        program.wait()


def main():
    if not os.path.isfile(EXE):
        sys.exit(f"missing {EXE}: run scripts/build-windows first")
    subprocess.run([WINE, "cmd", "/c", "exit"], check=False)  # makes this namespace's prefix
    wineserver("-k")

    print(f"== {os.path.basename(EXE)} ({os.path.getsize(EXE):,} bytes) under Wine, {RUNS} starts of each kind")
    for kind in ("new Wine server", "Wine server running"):
        if kind == "Wine server running":
            subprocess.Popen([WINE, "wineserver", "-p"])  # stays until killed
            one_start(False)  # the server's own start is not this kind's
        times, memory, floors = [], [], []
        for _ in range(RUNS):
            if kind == "new Wine server":
                wineserver("-k")
                wineserver("-w")
                floors.append(floor_start())
                wineserver("-k")
                wineserver("-w")
            else:
                floors.append(floor_start())
            first, kib = one_start(measure_memory=not memory)
            if first is None:
                print(f"{kind}: the program did not answer within {START_LIMIT_S} s")
                continue
            times.append(first)
            if kib is not None:
                memory.append(kib)
        if times:
            print(f"{kind}: first answer {min(times) * 1000:.0f} / {sorted(times)[len(times) // 2] * 1000:.0f} / "
                  f"{max(times) * 1000:.0f} ms (min / median / max of {len(times)})")
        if floors:
            print(f"{kind}: Wine's own floor, cmd /c exit: {min(floors) * 1000:.0f} / "
                  f"{sorted(floors)[len(floors) // 2] * 1000:.0f} / {max(floors) * 1000:.0f} ms")
        if memory:
            print(f"{kind}: resident memory of the idle program {memory[0] / 1024:.1f} MiB, "
                  f"{IDLE_S} s after its first answer")
        wineserver("-k")


if __name__ == "__main__":
    scan_bench.run_in_own_network(__file__)
    main()
