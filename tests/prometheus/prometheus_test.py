#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A real Prometheus (Debian's package) scrapes the program's metrics listener while the program
watches a farmsim farm; promtool checks the exposition and runs the alert rules' tests; every
panel query of the shipped dashboard runs against this Prometheus.

Runs in a network namespace of its own (it starts itself again under `unshare --net`, as root):
Prometheus, the program and the farm listen on loopback there and nowhere else. Each check prints
"ok - ..." or "FAIL - ..."; the last line is "prometheus test: N passed, M failed", which
scripts/test counts. Exit status 0 when nothing failed.
Usage: tests/prometheus/prometheus_test.py [build folder]   (default: build)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
TOOL = os.path.join(BUILD, "src", "kestrium-tool")
FARMSIM = os.path.join(BUILD, "tools", "farmsim", "kestrium-farmsim")
DEPLOY = os.path.join(ROOT, "deploy", "prometheus")
METRICS = "127.0.0.1:9464"
PROMETHEUS = "127.0.0.1:9090"
WATCH_EVERY_S = 60          # the shortest interval the option takes
SCRAPE_EVERY_S = 5
START_LIMIT_S = 60
KR5, KRX = 4, 2
OFFLINE = ["127.1.0.2", "127.1.0.5"]  # one kr5, one krx

# The benches' helpers: the namespace, the farm's control API, stopping a process.
sys.path.insert(0, os.path.join(ROOT, "bench"))
from scan_bench import farm_call, run_in_own_network, stop  # noqa: E402

results = {"passed": 0, "failed": 0}


def check(name, ok, detail=""):
    results["passed" if ok else "failed"] += 1
    print(("ok - " if ok else "FAIL - ") + name + ("" if ok or not detail else ": " + str(detail)), flush=True)
    return ok


def wait_for(condition, limit_s, pause_s=0.5):
    deadline = time.monotonic() + limit_s
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(pause_s)


def http_get(url, headers=None, timeout=10):
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as reply:
            return reply.status, reply.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("utf-8", "replace")
    except OSError:
        return 0, ""


def query(expr, path="query", extra=None):
    params = {"query": expr}
    params.update(extra or {})
    status, body = http_get(f"http://{PROMETHEUS}/api/v1/{path}?" + urllib.parse.urlencode(params))
    try:
        return json.loads(body) if status else {"status": "unreachable"}
    except ValueError:
        return {"status": "error", "error": body[:200]}


def scalar(expr):
    """The value of a query that gives one sample, or None."""
    reply = query(expr)
    result = reply.get("data", {}).get("result", [])
    return float(result[0]["value"][1]) if reply.get("status") == "success" and len(result) == 1 else None


def start(args, log_path):
    log = open(log_path, "w")
    return subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT)


def read(path):
    with open(path, errors="replace") as file:
        return file.read()


def dashboard_queries():
    with open(os.path.join(DEPLOY, "kestrium-farm-dashboard.json")) as file:
        dashboard = json.load(file)
    for panel in dashboard["panels"]:
        for target in panel.get("targets", []):
            yield panel["title"], target["expr"], target.get("instant", False)


def main():
    for exe in (TOOL, FARMSIM, shutil.which("prometheus"), shutil.which("promtool")):
        if not exe or not os.access(exe, os.X_OK):
            check("the programs are there", False, f"missing {exe}")
            return
    work = tempfile.mkdtemp(prefix="kestrium-prometheus-")
    farm = tool = prometheus = None
    try:
        token_file = os.path.join(work, "metrics.token")
        token = "t0k3n-" + os.urandom(24).hex()
        with open(os.open(token_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as file:
            file.write(token + "\n")

        farm = subprocess.Popen([FARMSIM, "--first", "127.1.0.1", "--kr5", str(KR5), "--krx", str(KRX)],
                                stdout=subprocess.PIPE, text=True)
        control = None
        deadline = time.monotonic() + START_LIMIT_S
        while control is None and time.monotonic() < deadline:
            line = farm.stdout.readline()
            if not line:
                break
            if line.startswith("control 127.0.0.1:"):
                control = int(line.split(":")[1])
        if not check("farmsim starts", control is not None):
            return
        machines = farm_call(control, "GET", "/machines")

        tool_log = os.path.join(work, "tool.log")
        tool = start([TOOL, "-headless", "-watch", "127.1.0.0/28", "-every", f"{WATCH_EVERY_S // 60}m",
                      "-metrics", METRICS, "-metrics-token-file", token_file], tool_log)
        first_pass = wait_for(lambda: "watch: pass 1 " in read(tool_log), START_LIMIT_S)
        if not check("the program watches the farm", first_pass, read(tool_log)[-2000:]):
            return

        bearer = {"Authorization": "Bearer " + token}
        status, exposition = http_get(f"http://{METRICS}/metrics", bearer)
        check("the metrics listener serves the token holder", status == 200, status)
        check("the metrics listener refuses a request without the token",
              http_get(f"http://{METRICS}/metrics")[0] == 401)
        lint = subprocess.run(["promtool", "check", "metrics"], input=exposition, capture_output=True, text=True)
        check("promtool check metrics finds no problem", lint.returncode == 0 and not (lint.stdout + lint.stderr).strip(),
              lint.stdout + lint.stderr)

        config = os.path.join(work, "prometheus.yml")
        with open(config, "w") as file:
            file.write(f"""global:
  scrape_interval: {SCRAPE_EVERY_S}s
  evaluation_interval: {SCRAPE_EVERY_S}s
rule_files:
  - {os.path.join(DEPLOY, "kestrium-alerts.yml")}
scrape_configs:
  - job_name: kestrium
    authorization:
      type: Bearer
      credentials_file: {token_file}
    static_configs:
      - targets: ["{METRICS}"]
""")
        prometheus_log = os.path.join(work, "prometheus.log")
        prometheus = start(["prometheus", f"--config.file={config}", f"--storage.tsdb.path={work}/data",
                            f"--web.listen-address={PROMETHEUS}"], prometheus_log)
        ready = wait_for(lambda: http_get(f"http://{PROMETHEUS}/-/ready")[0] == 200, START_LIMIT_S)
        if not check("Prometheus starts", ready, read(prometheus_log)[-2000:]):
            return

        everyone = KR5 + KRX
        up = wait_for(lambda: scalar("sum(kestrium_machine_up)") == everyone, 60)
        check(f"Prometheus sees {everyone} machines up", up, scalar("sum(kestrium_machine_up)"))
        check("the scrape target is healthy", scalar('up{job="kestrium"}') == 1)
        expected_rate = sum(m["mhs5m"] for m in machines) * 1e6
        total = scalar("kestrium_farm_hash_rate_hashes_per_second")
        check("the farm's total hash rate is the machines' average rates added up",
              total is not None and abs(total - expected_rate) <= expected_rate * 1e-9, f"{total} != {expected_rate}")
        firing = wait_for(lambda: scalar('count(ALERTS{alertname="KestriumDefaultPassword",alertstate="firing"})') == KR5,
                          30)
        check("the kr5 machines on the factory password alert", firing)

        for ip in OFFLINE:
            farm_call(control, "PATCH", f"/machines/{ip}/faults", {"offline": True})
        switched = time.monotonic()
        down_expr = " or ".join(f'kestrium_machine_up{{ip="{ip}"}} == 0' for ip in OFFLINE)
        down = wait_for(lambda: scalar(f"count({down_expr})") == len(OFFLINE), WATCH_EVERY_S + 2 * SCRAPE_EVERY_S + 10)
        took = time.monotonic() - switched
        check("machines taken offline are down in Prometheus within one interval",
              down and took <= WATCH_EVERY_S + 2 * SCRAPE_EVERY_S, f"{took:.1f} s")
        check("the farm counts them offline", scalar("kestrium_farm_machines_offline") == len(OFFLINE))
        check("the others stay up", scalar("sum(kestrium_machine_up)") == everyone - len(OFFLINE))

        for title, expr, instant in dashboard_queries():
            if instant:
                reply = query(expr)
            else:
                now = time.time()
                reply = query(expr, "query_range", {"start": now - 600, "end": now, "step": "15"})
            check(f"the dashboard's panel \"{title}\" runs: {expr}", reply.get("status") == "success",
                  reply.get("error", reply.get("status")))

        rules = subprocess.run(["promtool", "check", "rules", os.path.join(DEPLOY, "kestrium-alerts.yml")],
                               capture_output=True, text=True)
        check("promtool check rules passes the alert rules", rules.returncode == 0, rules.stdout + rules.stderr)
        tests = subprocess.run(["promtool", "test", "rules", "kestrium-alerts_test.yml"], cwd=DEPLOY,
                               capture_output=True, text=True)
        check("promtool test rules: one case per alert passes", tests.returncode == 0, tests.stdout + tests.stderr)
        # The shipped scrape configuration names a token file of the site server's: its syntax only.
        shipped = subprocess.run(["promtool", "check", "config", "--syntax-only", "prometheus.yml"], cwd=DEPLOY,
                                 capture_output=True, text=True)
        check("promtool check config reads the shipped scrape configuration", shipped.returncode == 0,
              shipped.stdout + shipped.stderr)
    finally:
        for process in (prometheus, tool, farm):
            if process is not None:
                stop(process)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run_in_own_network(__file__)
    try:
        main()
    except Exception as error:  # a broken run counts as a failure, never as nothing
        check("the test ran to its end", False, repr(error))
    print(f"prometheus test: {results['passed']} passed, {results['failed']} failed")
    sys.exit(0 if results["failed"] == 0 else 1)
