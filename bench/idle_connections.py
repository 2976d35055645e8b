#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Measures how the real program (-headless) keeps answering while clients hold connections idle.

Prints figures, never fails a build. For each open-file limit of the program (1,024, the usual
soft limit, and 8,192), a fresh program gets 2,000 idle connections (half of them with a request
head begun and never finished, half with nothing sent), then:
  - how many of the 2,000 the program closed to stay within its connection bound;
  - GET /api/v1/version on a new connection each time: 50 requests, answered count and the
    minimum, median and largest time to the whole answer;
  - the program's resident memory with the connections held.

Uses the fixed port 127.0.0.1:38762: run it in a network namespace of its own (as root):
  unshare --net sh -c 'ip link set lo up && python3 bench/idle_connections.py'
Usage: bench/idle_connections.py [build folder]   (default: build)
"""
import os
import resource
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
TOOL = os.path.join(BUILD, "src", "kestrium-tool")
ADDRESS = ("127.0.0.1", 38762)
IDLE = 2000
PROBES = 50
ANSWER_LIMIT_S = 10
START_LIMIT_S = 30
REQUEST = b"GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1:38762\r\nConnection: close\r\n\r\n"


def version_time():
    """Seconds to the whole answer of one version request on a new connection, or None."""
    started = time.monotonic()
    try:
        with socket.create_connection(ADDRESS, timeout=ANSWER_LIMIT_S) as s:
            s.sendall(REQUEST)
            answer = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
    except OSError:
        return None
    return time.monotonic() - started if answer.startswith(b"HTTP/1.1 200") else None


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def closed_by_server(s):
    try:
        s.setblocking(False)
        return s.recv(1) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def run(file_limit):
    def limit_files():
        resource.setrlimit(resource.RLIMIT_NOFILE, (file_limit, file_limit))

    data = tempfile.mkdtemp(prefix="idle-bench-")
    env = dict(os.environ, DISPLAY="", WAYLAND_DISPLAY="", XDG_DATA_HOME=data)
    tool = subprocess.Popen([TOOL, "-headless"], env=env, preexec_fn=limit_files,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + START_LIMIT_S
        while version_time() is None:
            if time.monotonic() > deadline:
                print(f"open-file limit {file_limit}: the program did not start")
                return
            time.sleep(0.05)
        held = []
        for i in range(IDLE):
            s = socket.create_connection(ADDRESS, timeout=ANSWER_LIMIT_S)
            if i % 2:
                s.sendall(b"GET /api/v1/version HTTP/1.1\r\n")
            held.append(s)
        time.sleep(1)  # let the program accept them all
        times = [version_time() for _ in range(PROBES)]
        answered = sorted(t for t in times if t is not None)
        closed = sum(1 for s in held if closed_by_server(s))
        rss = resident_kib(tool.pid)
        if answered:
            print(f"open-file limit {file_limit:5}: {IDLE} idle connections, {closed} closed by the program; "
                  f"version answered {len(answered)}/{PROBES}: min {answered[0] * 1000:.1f} ms, "
                  f"median {statistics.median(answered) * 1000:.1f} ms, max {answered[-1] * 1000:.1f} ms; "
                  f"resident {rss / 1024:.1f} MiB")
        else:
            print(f"open-file limit {file_limit:5}: {IDLE} idle connections, {closed} closed by the program; "
                  f"version answered 0/{PROBES}; resident {rss / 1024:.1f} MiB")
        for s in held:
            s.close()
    finally:
        tool.terminate()
        tool.wait(timeout=10)


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 3 * IDLE), hard))
    for file_limit in (1024, 8192):
        run(file_limit)


if __name__ == "__main__":
    main()
