#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures the application shell: stripped executable size, time from start to the first
# answered request, and resident memory of the backend when idle (-headless). Prints figures;
# never fails a build. Uses the fixed port 127.0.0.1:38762: run it while no copy is running.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build/src/kestrium-tool}"
runs="${RUNS:-10}"

stripped="$(mktemp)"
strip -o "$stripped" "$exe"
echo "executable: $(stat -c %s "$exe") bytes, stripped $(stat -c %s "$stripped") bytes"
rm -f "$stripped"

total_ms=0
for _ in $(seq 1 "$runs"); do
  start_ns=$(date +%s%N)
  "$exe" -headless >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 2000); do
    curl -s -o /dev/null http://127.0.0.1:38762/api/v1/version && break
    sleep 0.002
  done
  end_ns=$(date +%s%N)
  total_ms=$((total_ms + (end_ns - start_ns) / 1000000))
  sleep 1
  rss_kib=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
echo "start to first answered request: $((total_ms / runs)) ms (mean of $runs, curl polling every 2 ms)"
echo "idle resident memory (-headless, 1 s after start): ${rss_kib} KiB"
