#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Twenty simultaneous firmware uploads of a 64 MiB image to twenty simulated kr5 machines (on
# 127.1.6.x), through the built program run with -headless on its fixed port 127.0.0.1:38762: run
# it while no copy is running. Prints the program's resident memory when idle and at its peak
# during the uploads (target: under 64 MiB above idle), the wall time and the answers. Never fails
# a build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build/src/kestrium-tool}"
farmsim="${2:-$root/build/tools/farmsim/kestrium-farmsim}"
uploads=20
size_mib=64
first_net="127.1.6"

if curl -s -o /dev/null --max-time 2 http://127.0.0.1:38762/; then
  echo "127.0.0.1:38762 is taken: stop the running copy first" >&2
  exit 0
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$farmsim" --first "$first_net.1" --kr5 "$uploads" >"$work/farm.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 300); do grep -q '^control ' "$work/farm.out" && break; sleep 0.1; done
grep -q '^control ' "$work/farm.out" || { echo "farmsim did not start" >&2; exit 0; }

"$exe" -headless >"$work/tool.out" 2>&1 &
tool=$!
pids+=($tool)
for _ in $(seq 1 500); do curl -s -o /dev/null http://127.0.0.1:38762/api/v1/version && break; sleep 0.01; done
sleep 1
idle_kib=$(awk '/VmRSS/ {print $2}' /proc/$tool/status)

head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/image.bin"

start_ns=$(date +%s%N)
curls=()
for i in $(seq 1 "$uploads"); do
  curl -s -o "$work/answer.$i" -F "file=@$work/image.bin" -F username=admin -F password=tulex \
    "http://127.0.0.1:38762/api/v1/upgrade?ip=$first_net.$i&keepSettings=true" &
  curls+=($!)
done
peak_kib=$idle_kib
while :; do
  running=0
  for pid in "${curls[@]}"; do kill -0 "$pid" 2>/dev/null && running=1; done
  rss=$(awk '/VmRSS/ {print $2}' /proc/$tool/status)
  (( rss > peak_kib )) && peak_kib=$rss
  (( running == 0 )) && break
  sleep 0.02
done
for pid in "${curls[@]}"; do wait "$pid" || true; done
end_ns=$(date +%s%N)
hwm_kib=$(awk '/VmHWM/ {print $2}' /proc/$tool/status)

accepted=$(grep -l '"code":200' "$work"/answer.* | wc -l)
echo "uploads: $uploads x $size_mib MiB at once, $(( (end_ns - start_ns) / 1000000 )) ms, $accepted answered code 200"
echo "resident memory of the program: idle ${idle_kib} KiB, peak ${peak_kib} KiB sampled every 20 ms" \
     "(VmHWM ${hwm_kib} KiB), ${peak_kib} - ${idle_kib} = $(( (peak_kib - idle_kib) / 1024 )) MiB above idle" \
     "(target: under 64 MiB)"
