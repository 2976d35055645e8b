#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Measures the page's WebSocket scan on the real program (-headless) against a farmsim farm.

Prints figures, never fails a build:
  - 1,000 machines from 127.1.16.1 (clear of the test suites' farms on 127.1.0.x - 127.1.9.x),
    scanned as 256 addresses (127.1.16.0/24), 4,096 (127.1.16.0 - 127.1.31.255) and 65,536
    (127.1.0.0 - 127.1.255.255): wall time, CPU time of the program, its peak resident memory (a
    fresh program per scan), and whether every machine in range was reported exactly once
    (machines of other farms running meanwhile are counted apart);
  - one group of 100 silent machines: wall time against the floor set by the 3 s request limits;
  - CPU time of the program per found machine for the full probe (kr5 login, two GETs, four
    cgminer commands): 200 kr5 machines in 127.1.40.0/24, less the share of the 56 empty
    addresses measured on an empty block (127.1.41.0/24).

Uses the fixed port 127.0.0.1:38762: run it while nothing else serves there. Traffic stays on
127.1.0.0/16. Usage: bench/scan_bench.py [build folder]   (default: build)
"""
import base64
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
TOOL = os.path.join(BUILD, "src", "kestrium-tool")
FARMSIM = os.path.join(BUILD, "tools", "farmsim", "kestrium-farmsim")
PORT = 38762
SESSION_LIMIT_S = 900   # one whole scan
START_LIMIT_S = 30
PORT_WAIT_S = 90
SILENT_FLOOR_S = 3.0    # the service profile's request limit: both probes of a silent address
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def run_in_own_network(script):
    """Runs `script` again in a network namespace of its own (unshare --net, as root) with only
    its loopback up, unless it already runs in one: the fixed port and the farm's addresses then
    never meet other work."""
    if os.environ.get("KESTRIUM_BENCH_NAMESPACE") == "1":
        return
    os.execvp("unshare", ["unshare", "--net", "sh", "-c",
                          'ip link set lo up && KESTRIUM_BENCH_NAMESPACE=1 exec python3 "$0" "$@"',
                          os.path.abspath(script)] + sys.argv[1:])


def start_farm(first, kr5, krx, options=()):
    farm = subprocess.Popen([FARMSIM, "--first", first, "--kr5", str(kr5), "--krx", str(krx), *options],
                            stdout=subprocess.PIPE, text=True)
    deadline = time.monotonic() + START_LIMIT_S
    while time.monotonic() < deadline:
        line = farm.stdout.readline()
        if line.startswith("control 127.0.0.1:"):
            return farm, int(line.split(":")[1])
        if not line:
            break
    farm.kill()
    sys.exit("farmsim did not start")


def farm_call(control, method, path, body=None):
    request = urllib.request.Request(f"http://127.0.0.1:{control}{path}", method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as reply:
        return json.load(reply)


def start_tool(log):
    """A fresh program. Status 2 (the port is taken) is tried again for a while: the previous
    scan's client sockets on loopback may hold 38762 in TIME_WAIT for up to a minute."""
    deadline = time.monotonic() + PORT_WAIT_S
    while True:
        tool = subprocess.Popen([TOOL, "-headless"], stdout=log, stderr=subprocess.DEVNULL)
        serving_by = time.monotonic() + START_LIMIT_S
        while time.monotonic() < serving_by and tool.poll() is None:
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{PORT}/api/v1/version", timeout=1):
                    return tool
            except OSError:
                time.sleep(0.05)
        if tool.poll() is None:
            tool.kill()
            sys.exit("kestrium-tool did not start")
        if tool.returncode != 2 or time.monotonic() > deadline:
            sys.exit(f"kestrium-tool ended with status {tool.returncode} (is the port taken?)")
        time.sleep(0.5)


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def stop_all(*processes):
    """Stops each process that was started (None: not started)."""
    for process in processes:
        if process is not None:
            stop(process)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime, stime


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def read_exact(sock, size):
    # A bytearray grows in place: joining bytes objects would copy a large message over and over.
    data = bytearray()
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return bytes(data)


def ws_open(path):
    """An upgraded WebSocket connection to the program's `path`."""
    sock = socket.create_connection(("127.0.0.1", PORT), timeout=SESSION_LIMIT_S)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nUpgrade: websocket\r\n"
                  f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += read_exact(sock, 1)
    if b" 101 " not in head.split(b"\r\n")[0]:
        sys.exit(f"upgrade refused: {head!r}")
    return sock


def ws_send(sock, value):
    """`value` as JSON in one masked text message."""
    payload = json.dumps(value).encode()
    mask = os.urandom(4)
    if len(payload) < 126:
        length = bytes([0x80 | len(payload)])
    elif len(payload) < 65536:
        length = bytes([0x80 | 126]) + struct.pack("!H", len(payload))
    else:
        length = bytes([0x80 | 127]) + struct.pack("!Q", len(payload))
    frame = bytes([0x81]) + length
    sock.sendall(frame + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def ws_read(sock):
    """The next text or binary message's payload (bytes); None once the program dropped the
    connection."""
    try:
        while True:
            first, second = read_exact(sock, 2)
            size = second & 0x7F
            if size == 126:
                size = struct.unpack("!H", read_exact(sock, 2))[0]
            elif size == 127:
                size = struct.unpack("!Q", read_exact(sock, 8))[0]
            data = read_exact(sock, size)
            if first & 0x0F in (1, 2):
                return data
    except (EOFError, ConnectionResetError):
        return None


def ws_payloads(path, request):
    """One WebSocket session: the request sent as one text message, then every text or binary
    message's payload as it came (bytes), until the program drops the connection."""
    sock = ws_open(path)
    ws_send(sock, request)
    messages = []
    while (data := ws_read(sock)) is not None:
        messages.append(data)
    sock.close()
    return messages


def ws_scan(path, request):
    """One scan session: the progress messages, until the program drops the connection."""
    return [json.loads(data) for data in ws_payloads(path, request)]


def range_request(first_third, last_third):
    return {"ip1": 127, "ip2": 1, "ip3": first_third, "ip4": 0, "ip5": last_third, "ip6": 255, "ipFirst": []}


def third_octet(ip):
    return int(ip.split(".")[2])


def measured_scan(request, expected):
    """A fresh program, one scan: figures and the check of the reported machines."""
    with tempfile.TemporaryFile() as log:
        tool = start_tool(log)
        cpu_before = cpu_seconds(tool.pid)
        started = time.monotonic()
        messages = ws_scan("/ws/wsRangeScan", request)
        wall = time.monotonic() - started
        cpu = cpu_seconds(tool.pid) - cpu_before
        peak = peak_rss_kib(tool.pid)
        stop(tool)
        log.seek(0)
        address_lines = sum(1 for line in log if b"  20" in line and line.startswith(b"127."))
    reported = [device["ip"] for message in messages for device in message["data"]["devices"]]
    missed = len(expected - set(reported))
    twice = len(reported) - len(set(reported))
    others = len(set(reported) - expected)
    last_progress = messages[-1]["data"]["progress"] if messages else None
    return wall, cpu, peak, len(messages), len(reported), missed, twice, others, address_lines, last_progress


def main():
    for exe in (TOOL, FARMSIM):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build kestrium-tool and kestrium-farmsim first")

    print("== 1,000 machines (500 kr5, 500 krx) from 127.1.16.1")
    farm, control = start_farm("127.1.16.1", 500, 500)
    try:
        machines = {m["ip"] for m in farm_call(control, "GET", "/machines")}
        print(f"{'addresses':>10} {'wall s':>8} {'cpu s':>7} {'peak RSS MiB':>13} {'messages':>9} {'reported':>9} "
              f"{'missed':>7} {'twice':>6} {'others':>7} {'addr lines':>11} {'last %':>7}")
        for first_third, last_third in ((16, 16), (16, 31), (0, 255)):
            size = (last_third - first_third + 1) * 256
            in_range = {ip for ip in machines if first_third <= third_octet(ip) <= last_third}
            wall, cpu, peak, count, reported, missed, twice, others, lines, last = measured_scan(
                range_request(first_third, last_third), in_range)
            print(f"{size:>10} {wall:>8.2f} {cpu:>7.2f} {peak / 1024:>13.1f} {count:>9} {reported:>9} "
                  f"{missed:>7} {twice:>6} {others:>7} {lines:>11} {last!s:>7}", flush=True)
    finally:
        stop(farm)

    print("== one group of 100 silent machines (127.1.200.1 - 127.1.200.100)")
    farm, control = start_farm("127.1.200.1", 50, 50)
    try:
        for machine in farm_call(control, "GET", "/machines"):
            farm_call(control, "PATCH", f"/machines/{machine['ip']}/faults", {"silent": True})
        request = {"ip1": 127, "ip2": 1, "ip3": 200, "ip4": 1, "ip5": 200, "ip6": 100, "ipFirst": []}
        runs = []
        for _ in range(3):
            wall, cpu, peak, count, reported, *_ = measured_scan(request, set())
            runs.append(wall)
            print(f"wall {wall:.3f} s (floor {SILENT_FLOOR_S:.1f} s, overhead "
                  f"{(wall / SILENT_FLOOR_S - 1) * 100:+.1f}%), cpu {cpu:.2f} s, messages {count}, "
                  f"reported {reported}", flush=True)
        print(f"best of {len(runs)}: overhead {(min(runs) / SILENT_FLOOR_S - 1) * 100:+.1f}% over the floor")
    finally:
        stop(farm)

    found = 200
    print(f"== CPU per found machine, full probe: {found} kr5 machines in 127.1.40.0/24")
    farm, control = start_farm("127.1.40.1", found, 0)
    try:
        machines = {m["ip"] for m in farm_call(control, "GET", "/machines")}
        farm_runs, empty_runs = [], []
        for _ in range(3):
            wall, cpu, _, _, reported, missed, *_ = measured_scan(range_request(40, 40), machines)
            farm_runs.append(cpu)
            print(f"farm block: wall {wall:.2f} s, cpu {cpu:.2f} s, reported {reported}, missed {missed}", flush=True)
            wall, cpu, *_ = measured_scan(range_request(41, 41), set())
            empty_runs.append(cpu)
            print(f"empty block: wall {wall:.2f} s, cpu {cpu:.2f} s", flush=True)
        farm_cpu, empty_cpu = sorted(farm_runs)[1], sorted(empty_runs)[1]
        per_machine = (farm_cpu - empty_cpu * (256 - found) / 256) / found
        print(f"median of 3: {per_machine * 1000:.2f} ms CPU per found machine")
    finally:
        stop(farm)


if __name__ == "__main__":
    main()
