#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures the built page that the executable embeds: raw and gzip (-9) sizes of its script and
# style sheet. Prints figures; never fails a build. Usage: bench/page_size.sh [page folder]
# (default: build/web-dist, the output of the page build step).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dist="${1:-$root/build/web-dist}"

for file in index.js index.css; do
  path="$dist/$file"
  if [ ! -f "$path" ]; then
    echo "$file: missing in $dist (build the page first)"
    continue
  fi
  raw=$(stat -c %s "$path")
  packed=$(gzip -9 -c "$path" | wc -c)
  awk -v f="$file" -v r="$raw" -v g="$packed" \
    'BEGIN { printf "%s: %d bytes raw, %d bytes gzip (%.1f KiB, %.1f KiB)\n", f, r, g, r / 1024, g / 1024 }'
done
