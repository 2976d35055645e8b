#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Scans as on a farm network, where an empty address never answers: the normal and the fast
WebSocket scan (and nmap, when installed) in a network namespace of its own whose empty
addresses drop every packet. Root only. Prints figures, never fails a build.

  - 127.5.0.0/22 with 441 machines at its start (300 kr5, 141 krx from 127.5.0.1), the other
    583 addresses dropping: normal scan, fast scan, nmap -sT -Pn -T4 -p 80,443,4028 (finding only);
  - 127.6.0.0/16 with 1,000 machines at its start (500 kr5, 500 krx), the rest dropping: the fast
    scan, its peak resident memory and whether every machine came once with progress reaching 100
    (the normal scan of the /16 takes about 33 minutes: only with --normal16);
  - the fast /22 again five times with 1% of all packets dropped.

The floors: an empty address costs the liveness limit (1.5 s); with 512 addresses in flight a
list of E empty addresses needs ceil(E / 512) x 1.5 s when the machines are at its start.

Usage: bench/lan_scan.py [build folder] [--normal16]   (default: build; run as root)
"""
import contextlib
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
NORMAL16 = "--normal16" in sys.argv[1:]
sys.argv = sys.argv[:1] + ARGS  # scan_bench reads the build folder from its first argument
sys.path.insert(0, HERE)
import scan_bench as sb  # noqa: E402  (the program, farmsim and WebSocket helpers)

INSIDE = "KESTRIUM_LAN_SCAN_NAMESPACE"
LIVENESS_S = 1.5
WINDOW = 512
NMAP_LIMIT_S = 900


def run(*command):
    subprocess.run(command, check=True)


def enter_namespace():
    """Runs this script again in a network namespace of its own, loopback up."""
    if os.geteuid() != 0:
        sys.exit("lan_scan needs root: it makes a network namespace and drops packets with iptables")
    if shutil.which("iptables") is None:
        sys.exit("iptables is missing: run scripts/bootstrap")
    env = dict(os.environ, **{INSIDE: "1"})
    command = ["unshare", "--net", "--", sys.executable, os.path.abspath(__file__)] + ARGS
    if NORMAL16:
        command.append("--normal16")
    sys.exit(subprocess.run(command, env=env).returncode)


def drop(first, last):
    run("iptables", "-A", "INPUT", "-m", "iprange", "--dst-range", f"{first}-{last}", "-j", "DROP")


def cidr_scan(host, fast, expected):
    """A fresh program, one WebSocket CIDR scan: wall time, peak RSS, what it reported."""
    request = {"host": host, "ipFirst": []}
    if fast:
        request["fast"] = True
    with tempfile.TemporaryFile() as log:
        tool = sb.start_tool(log)
        started = time.monotonic()
        messages = sb.ws_scan("/ws/wsCIDR", request)
        wall = time.monotonic() - started
        peak = sb.peak_rss_kib(tool.pid)
        sb.stop(tool)
    reported = [device["ip"] for message in messages for device in message["data"]["devices"]]
    return {
        "wall": wall,
        "peak_mib": peak / 1024,
        "messages": len(messages),
        "found": len(set(reported) & expected),
        "twice": len(reported) - len(set(reported)),
        "last": messages[-1]["data"]["progress"] if messages else None,
        "progress": [message["data"]["progress"] for message in messages],
    }


def nmap(block):
    if shutil.which("nmap") is None:
        return None
    started = time.monotonic()
    out = subprocess.run(["nmap", "-sT", "-Pn", "-T4", "-p", "80,443,4028", "-oG", "-", block],
                         capture_output=True, text=True, timeout=NMAP_LIMIT_S).stdout
    wall = time.monotonic() - started
    found = sum(1 for line in out.splitlines() if line.startswith("Host:") and "/open/" in line)
    return wall, found


def row(name, wall, found, extra=""):
    print(f"| {name:<44} | {wall:>9.2f} s | {found:>6} | {extra}", flush=True)


@contextlib.contextmanager
def farm_network(first, kr5, krx, dropping):
    """farmsim machines from `first`; every (first, last) range of `dropping` drops its packets.
    Gives the machines' addresses."""
    farm, control = sb.start_farm(first, kr5, krx)
    try:
        for low, high in dropping:
            drop(low, high)
        yield {m["ip"] for m in sb.farm_call(control, "GET", "/machines")}
    finally:
        sb.stop(farm)


def block_22():
    print("== 127.5.0.0/22: 441 machines (300 kr5, 141 krx) at its start, 583 addresses dropping")
    dropping = [("127.5.0.0", "127.5.0.0"), ("127.5.1.186", "127.5.3.255")]
    with farm_network("127.5.0.1", 300, 141, dropping) as machines:
        floor = math.ceil(583 / WINDOW) * LIVENESS_S
        print(f"| {'scanner, same network, same run':<44} | {'wall':>11} | {'found':>6} |")
        normal = cidr_scan("127.5.0.0/22", False, machines)
        row("kestrium-tool, normal scan", normal["wall"], normal["found"],
            f"messages {normal['messages']}, last {normal['last']}%")
        fast = cidr_scan("127.5.0.0/22", True, machines)
        row("kestrium-tool, fast scan", fast["wall"], fast["found"],
            f"messages {fast['messages']}, last {fast['last']}%, floor {floor:.1f} s, "
            f"1/{normal['wall'] / fast['wall']:.1f} of normal, same progress: {fast['progress'] == normal['progress']}")
        mapped = nmap("127.5.0.0/22")
        if mapped:
            row("nmap -sT -Pn -T4 -p 80,443,4028 (finding only)", *mapped)
        else:
            print("| nmap: not installed")

        print("== the fast /22 with 1% of all packets dropped, 5 runs")
        run("iptables", "-A", "OUTPUT", "-m", "statistic", "--mode", "random", "--probability", "0.01", "-j", "DROP")
        for i in range(5):
            lossy = cidr_scan("127.5.0.0/22", True, machines)
            row(f"fast scan, 1% loss, run {i + 1}", lossy["wall"], lossy["found"],
                f"of {len(machines)}, last {lossy['last']}%")
        run("iptables", "-D", "OUTPUT", "-m", "statistic", "--mode", "random", "--probability", "0.01", "-j", "DROP")


def block_16():
    print("== 127.6.0.0/16: 1,000 machines (500 kr5, 500 krx) at its start, the rest dropping")
    dropping = [("127.6.0.0", "127.6.0.0"), ("127.6.3.233", "127.6.255.255")]
    with farm_network("127.6.0.1", 500, 500, dropping) as machines:
        empty = 65536 - len(machines)
        floor = empty * LIVENESS_S / WINDOW
        print(f"| {'scanner':<44} | {'wall':>11} | {'found':>6} |")
        fast = cidr_scan("127.6.0.0/16", True, machines)
        row("kestrium-tool, fast scan", fast["wall"], fast["found"],
            f"floor {floor:.0f} s ({(fast['wall'] / floor - 1) * 100:+.1f}%), peak RSS {fast['peak_mib']:.1f} MiB, "
            f"twice {fast['twice']}, messages {fast['messages']}, last {fast['last']}%")
        if NORMAL16:
            normal = cidr_scan("127.6.0.0/16", False, machines)
            row("kestrium-tool, normal scan", normal["wall"], normal["found"],
                f"peak RSS {normal['peak_mib']:.1f} MiB, last {normal['last']}%")
        else:
            print("| normal scan: about 656 groups x 3 s = 33 minutes; run with --normal16")


def main():
    if os.environ.get(INSIDE) != "1":
        enter_namespace()
    run("ip", "link", "set", "lo", "up")
    for exe in (sb.TOOL, sb.FARMSIM):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build kestrium-tool and kestrium-farmsim first")
    block_22()
    block_16()


if __name__ == "__main__":
    main()
