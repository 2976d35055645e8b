#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Curtailment of 1,000 kr5 farmsim machines over /ws/wsCurtail: how soon after the event's start
every machine is asleep and verified (the "holding" phase), against the batch sleep command alone
over the same machines; then ten machines that wake by themselves (selfWakeSeconds 5) put back to
sleep by the hold checks (every 10 s), and the end on "stop": how soon every machine hashes again.

Prints figures, never fails a build. Runs in a network namespace of its own (root), so the fixed
port 38762 and the farm's addresses meet no other work.

Usage: bench/curtail_bench.py [build folder]   (default: build)
"""
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scan_bench as sb  # noqa: E402  (the program, farmsim and WebSocket helpers)

FIRST, KR5 = "127.1.0.1", 1000
SELF_WAKE = 10
HOLD_CHECK_S = 10
EVENT_LIMIT_S = 600


def merge(event, message):
    data = json.loads(message)["data"]
    machines = event.get("machines", {})
    machines.update(data.get("machines", {}))
    event.update(data)
    event["machines"] = machines
    return event


def follow_until(sock, event, done, started):
    """Reads the event's messages until `done(event)`; gives the seconds since `started`."""
    deadline = time.monotonic() + EVENT_LIMIT_S
    while time.monotonic() < deadline:
        message = sb.ws_read(sock)
        if message is None:
            sys.exit(f"the program dropped the event's connection: {json.dumps(event.get('counts'))}")
        merge(event, message)
        if done(event):
            return time.monotonic() - started
    sys.exit("the event did not get there in time")


def masks(control):
    return [m["workMask"] for m in sb.farm_call(control, "GET", "/machines")]


def main():
    sb.run_in_own_network(__file__)
    farm, control = sb.start_farm(FIRST, KR5, 0)
    ips = [m["ip"] for m in sb.farm_call(control, "GET", "/machines")]
    with tempfile.TemporaryFile() as log:
        tool = sb.start_tool(log)
        try:
            started = time.monotonic()
            results = sb.ws_payloads("/ws/wsSleep", {"ips": ips})
            batch = time.monotonic() - started
            print(f"batch sleep of {KR5} machines alone: {batch:.2f} s, {len(results)} results, "
                  f"{masks(control).count('0x0')} asleep")
            sb.ws_payloads("/ws/wsWakeUp", {"ips": ips})
            print(f"woken again: {masks(control).count('0xf')} hashing")

            for ip in ips[:SELF_WAKE]:
                sb.farm_call(control, "PATCH", f"/machines/{ip}/faults", {"selfWakeSeconds": 5})
            sock = sb.ws_open("/ws/wsCurtail")
            event = {}
            started = time.monotonic()
            sb.ws_send(sock, {"ips": ips, "minutes": 30, "verifySeconds": 120, "holdCheckSeconds": HOLD_CHECK_S})
            read = follow_until(sock, event, lambda e: e.get("counts", {}).get("own", 0) > 0, started)
            holding = follow_until(sock, event, lambda e: e.get("phase") == "holding", started)
            counts = event["counts"]
            print(f"event: start read {read:.2f} s, all asleep and verified (holding) {holding:.2f} s "
                  f"after the start: {counts['own']} own, {counts['asleep']} asleep, {counts['hashing']} hashing, "
                  f"{counts['unreachable']} unreachable; {holding - batch:.2f} s beyond the batch's own time")
            at = time.monotonic()
            again = follow_until(sock, event, lambda e: e["counts"]["resleeps"] >= SELF_WAKE and all(
                e["machines"][ip]["state"] == "asleep" for ip in ips[:SELF_WAKE]), at)
            print(f"{SELF_WAKE} machines that woke by themselves asleep again {again:.2f} s into holding "
                  f"(checks every {HOLD_CHECK_S} s, waking 5 s after a sleep): {event['counts']['resleeps']} re-sleeps")

            stopped = time.monotonic()
            sb.ws_send(sock, {"control": "stop"})
            took = follow_until(sock, event, lambda e: e.get("phase") == "stopped", stopped)
            counts = event["counts"]
            print(f"stop to every own machine verified hashing: {took:.2f} s: {counts['resumed']} resumed, "
                  f"{counts['didNotResume']} did not resume; farm: {masks(control).count('0xf')} hashing")
            print(f"program: cpu {sb.cpu_seconds(tool.pid):.2f} s, peak resident {sb.peak_rss_kib(tool.pid) / 1024:.1f} MiB")
            sock.close()
        finally:
            sb.stop(tool)
            sb.stop(farm)


if __name__ == "__main__":
    main()
