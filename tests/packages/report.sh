# SPDX-License-Identifier: Apache-2.0
# Sourced by the package checks: each check prints one line, "PASS: <name>" or
# "FAIL: <name>: <why>", which scripts/test counts.
pass() { echo "PASS: $1"; }
fail() { echo "FAIL: $1: $2"; }
# expect NAME COMMAND...: passes when the command succeeds; its output goes to standard error.
expect() {
  local name="$1"; shift
  if "$@" >&2; then pass "$name"; else fail "$name" "'$*' failed"; fi
}
# require COMMAND...: the tools a check runs, which scripts/bootstrap installs (the test step of
# scripts/debian-packages); a missing one fails the check at once rather than installing it.
require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      { fail "tools" "$tool is not installed (scripts/install-packages test installs it)"; exit 0; }
  done
}
# The version answer of a program serving on 127.0.0.1:38762, within 30 s.
readonly kVersionAnswer='{"code":200,"data":{"version":"V0.3.6-20220713"},"message":"OK"}'
version_answer() {
  local answer="" end=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$end" ]; do
    answer="$(curl -s --max-time 2 http://127.0.0.1:38762/api/v1/version)" && [ -n "$answer" ] && break
    sleep 0.1
  done
  echo "$answer"
}
