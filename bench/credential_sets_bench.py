#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""What the credential sets cost a scan. Root only: it runs in a network namespace of its own.
Prints figures, never fails a build.

1,000 kr5 machines (127.7.0.1 - 127.7.3.232), scanned by the page's WebSocket range scan on a
fresh program each time (so nothing is remembered), with the credential list set to three pairs:

  - today's pair: every machine takes the program's own pair (one login each);
  - third pair:   every second machine takes only the list's third pair (four logins each:
                  today's pair and the list's first two are refused first).

Runs alternate between the two, RUNS times each (default 3); the figures are the medians of the
wall time and the program's CPU time, and their ratio (the goal: third pair <= 1.5 x today's pair).

Usage: bench/credential_sets_bench.py [build folder]   (default: build; RUNS=n to change the runs)
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import scan_bench as sb  # noqa: E402  (the program, farmsim and WebSocket helpers)

INSIDE = "KESTRIUM_CREDENTIAL_SETS_NAMESPACE"
MACHINES = 1000
FIRST = "127.7.0.1"
RANGE = {"ip1": 127, "ip2": 7, "ip3": 0, "ip4": 1, "ip5": 3, "ip6": 232, "ipFirst": []}
LIST_PASSWORDS = ["List-One", "List-Two", "List-Three"]
LOGIN = "/api/v1/auth/login"
RUNS = int(os.environ.get("RUNS", "3"))


def in_own_namespace():
    """Runs this script again inside a network namespace of its own, loopback up."""
    if os.environ.get(INSIDE) == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    if os.geteuid() != 0:
        sys.exit("credential_sets_bench needs root: it makes a network namespace of its own")
    command = ["unshare", "--net", "--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    sys.exit(subprocess.run(command, env=dict(os.environ, **{INSIDE: "1"})).returncode)


def set_list():
    body = json.dumps({"list": [{"username": "admin", "password": p} for p in LIST_PASSWORDS]}).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{sb.PORT}/api/v1/setAuthList", data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as reply:
        if json.load(reply)["code"] != 200:
            sys.exit("setAuthList refused the list")


def logins(control):
    return sum(m["requests"].get(LOGIN, 0) for m in sb.farm_call(control, "GET", "/machines"))


def scan(control, machines):
    """A fresh program with the list set, one range scan: wall s, CPU s, machines found, logins."""
    with tempfile.TemporaryFile() as log:
        tool = sb.start_tool(log)
        set_list()
        logins_before = logins(control)
        cpu_before = sb.cpu_seconds(tool.pid)
        started = time.monotonic()
        messages = sb.ws_scan("/ws/wsRangeScan", RANGE)
        wall = time.monotonic() - started
        cpu = sb.cpu_seconds(tool.pid) - cpu_before
        sb.stop(tool)
    found = {device["ip"] for message in messages for device in message["data"]["devices"]} & machines
    return wall, cpu, len(found), logins(control) - logins_before


def main():
    in_own_namespace()
    for exe in (sb.TOOL, sb.FARMSIM):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build kestrium-tool and kestrium-farmsim first")
    farm, control = sb.start_farm(FIRST, MACHINES, 0)
    try:
        addresses = [m["ip"] for m in sb.farm_call(control, "GET", "/machines")]
        machines = set(addresses)
        figures = {"today's pair": [], "third pair": []}
        print(f"== {MACHINES} kr5 machines from {FIRST}, list of {len(LIST_PASSWORDS)} pairs, {RUNS} runs each")
        print(f"{'machines on':<14} {'run':>4} {'wall s':>8} {'cpu s':>7} {'found':>6} {'logins':>7}", flush=True)
        for run in range(1, RUNS + 1):
            for name in figures:
                sb.farm_call(control, "POST", "/reset")
                if name == "third pair":
                    for ip in addresses[1::2]:
                        sb.farm_call(control, "PATCH", f"/machines/{ip}", {"webPassword": LIST_PASSWORDS[2]})
                wall, cpu, found, count = scan(control, machines)
                figures[name].append((wall, cpu))
                print(f"{name:<14} {run:>4} {wall:>8.2f} {cpu:>7.2f} {found:>6} {count:>7}", flush=True)
        today = [statistics.median(values) for values in zip(*figures["today's pair"])]
        third = [statistics.median(values) for values in zip(*figures["third pair"])]
        print(f"medians: today's pair wall {today[0]:.2f} s cpu {today[1]:.2f} s; "
              f"third pair wall {third[0]:.2f} s cpu {third[1]:.2f} s")
        print(f"ratio third pair / today's pair: wall {third[0] / today[0]:.2f}, cpu {third[1] / today[1]:.2f} "
              f"(goal: wall <= 1.5)")
    finally:
        sb.stop(farm)


if __name__ == "__main__":
    main()
