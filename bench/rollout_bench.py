#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A staged firmware rollout over a farmsim farm: by default 1,000 kr5 machines, a 64 MiB image,
pilot 10, batches of 50, at most 50 offline, going on by itself after the pilot.

The image is uploaded once (POST /api/v1/firmware), then /ws/wsRollout runs until the program
drops the connection. Prints: how many machines ended updated; the wall time of the rollout
against its floor, set by farmsim's simulated transfer time (image size at --upload-mbps) and
reboot time for each wave (the pilot, then each batch; every batch fits in the offline cap);
the program's peak resident memory when idle and after the rollout, and the difference; how
many times the image crossed from the page to the program (uploads the program logged) and how
many images each machine received. Prints figures, never fails a build.

Runs in a network namespace of its own (root), so the fixed port 38762 is its own.

Usage: bench/rollout_bench.py [build folder] [--machines N] [--image-mib M] [--reboot-seconds R]
                              [--upload-mbps B]   (defaults 1000, 64, 10, 100)
"""
import hashlib
import json
import math
import os
import sys
import tempfile
import time
import urllib.request
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
COMMAND_LINE = list(sys.argv)
ARGS = sys.argv[1:]
SETTINGS = {"--machines": 1000, "--image-mib": 64, "--reboot-seconds": 10, "--upload-mbps": 100}
for name in list(SETTINGS):
    if name in ARGS:
        at = ARGS.index(name)
        SETTINGS[name] = int(ARGS[at + 1])
        del ARGS[at:at + 2]
sys.argv = sys.argv[:1] + ARGS  # scan_bench reads the build folder from its first argument
sys.path.insert(0, HERE)
import scan_bench as sb  # noqa: E402  (the program, farmsim and WebSocket helpers)

FIRST = "127.1.0.1"
PILOT, BATCH, OFFLINE = 10, 50, 50
IDLE_SETTLE_S = 2


def make_image(path, mib):
    """`mib` MiB whose first line names the firmware farmsim reports afterwards."""
    digest = hashlib.sha256()
    block = os.urandom(1 << 20)
    with open(path, "wb") as out:
        head = b"firmware bench-2.0.0\n"
        out.write(head)
        digest.update(head)
        for i in range(mib):
            chunk = block if i + 1 < mib else block[: (1 << 20) - len(head)]
            out.write(chunk)
            digest.update(chunk)
    return digest.hexdigest()


def upload(path):
    """POST /api/v1/firmware with the image as the form file "file", streamed from disk."""
    boundary = uuid.uuid4().hex
    head = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bench.bin\"\r\n"
            f"Content-Type: application/octet-stream\r\n\r\n").encode()
    tail = f"\r\n--{boundary}--\r\n".encode()
    size = os.path.getsize(path)

    def body():
        yield head
        with open(path, "rb") as image:
            while chunk := image.read(1 << 20):
                yield chunk
        yield tail

    request = urllib.request.Request(f"http://127.0.0.1:{sb.PORT}/api/v1/firmware", data=body(), method="POST",
                                     headers={"Content-Type": f"multipart/form-data; boundary={boundary}",
                                              "Content-Length": str(len(head) + size + len(tail))})
    with urllib.request.urlopen(request, timeout=600) as reply:
        return json.load(reply)


def main():
    if os.geteuid() != 0:
        sys.exit("rollout_bench needs root: it makes a network namespace of its own")
    sys.argv = COMMAND_LINE  # the run in the namespace reads the same options
    sb.run_in_own_network(__file__)
    for exe in (sb.TOOL, sb.FARMSIM):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build kestrium-tool and kestrium-farmsim first")
    machines, mib = SETTINGS["--machines"], SETTINGS["--image-mib"]
    reboot, mbps = SETTINGS["--reboot-seconds"], SETTINGS["--upload-mbps"]
    print(f"== rollout of a {mib} MiB image to {machines} kr5 farmsim machines: pilot {PILOT}, batch {BATCH}, "
          f"at most {OFFLINE} offline; farmsim reboots in {reboot} s and takes images at {mbps} Mbit/s", flush=True)
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryFile() as log:
        image = os.path.join(folder, "bench.bin")
        sha256 = make_image(image, mib)
        farm, control = sb.start_farm(FIRST, machines, 0, ["--reboot-seconds", str(reboot), "--upload-mbps", str(mbps)])
        tool = sb.start_tool(log)
        try:
            time.sleep(IDLE_SETTLE_S)
            # The peak so far is the idle program's: nothing has run yet.
            idle = sb.peak_rss_kib(tool.pid)
            uploaded = upload(image)
            print(f"uploaded: {json.dumps(uploaded['data'])} (sha256 {'matches' if uploaded['data']['sha256'] == sha256 else 'DIFFERS'})",
                  flush=True)
            addresses = [m["ip"] for m in sb.farm_call(control, "GET", "/machines")]
            request = {"firmware": uploaded["data"]["id"], "ips": addresses, "keepSettings": True,
                       "plan": {"pilot": PILOT, "batch": BATCH, "maxOffline": OFFLINE, "pauseSeconds": 0,
                                "comeBackSeconds": max(120, 10 * reboot), "stopAfterFailures": 3, "autoContinue": True},
                       "expectIdentity": "bench-2.0.0"}
            started = time.monotonic()
            payloads = sb.ws_payloads("/ws/wsRollout", request)
            wall = time.monotonic() - started
            peak = sb.peak_rss_kib(tool.pid)
            last = json.loads(payloads[-1])["data"] if payloads else {}
            states = sb.farm_call(control, "GET", "/machines")
        finally:
            sb.stop(tool)
            sb.stop(farm)
        log.seek(0)
        uploads = sum(1 for line in log.read().decode(errors="replace").splitlines() if "POST /api/v1/firmware" in line)

    transfer = mib * (1 << 20) * 8 / (mbps * 1e6)
    waves = 1 + math.ceil((machines - PILOT) / BATCH)
    floor = waves * (transfer + reboot)
    received = [s["firmware"]["count"] if s["firmware"] else 0 for s in states]
    right = sum(1 for s in states if s["firmware"] and s["firmware"]["sha256"] == sha256)
    print(f"phase at the end: {last.get('phase')}; counts {json.dumps(last.get('counts'))}")
    print(f"updated: {last.get('counts', {}).get('updated')} of {machines}")
    print(f"wall time: {wall:.1f} s; floor {floor:.1f} s ({waves} waves x ({transfer:.2f} s transfer + {reboot} s reboot)); "
          f"wall / floor {wall / floor:.3f}")
    print(f"program memory: idle {idle / 1024:.1f} MiB, peak {peak / 1024:.1f} MiB, above idle {(peak - idle) / 1024:.1f} MiB")
    print(f"image from the page to the program: {uploads} upload(s); images per machine: min {min(received)}, "
          f"max {max(received)}; machines holding the right image: {right}")


if __name__ == "__main__":
    main()
