#!/usr/bin/env bash
# The test command stops the services it started (the loopback PostgreSQL
# cluster of scripts/test-services.sh) however it ends: scripts/test.sh and
# scripts/test.sh --sanitize, with their tests passing or failing, and the
# fuzz run that follows the sanitized tests passing or failing; and the fuzz
# run starts without them. The real test.sh and test-services.sh run in a
# copy of scripts/ whose install, build, fuzz and retry steps are stand-ins,
# with a stand-in ctest on the path that records the cluster it was given.
#
# Skips (status 77) where no cluster can be started (PostgreSQL or its ODBC
# driver not installed).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "test_command_test: $*" >&2; exit 1; }

repo=$tmp/repo
mkdir -p "$repo/scripts" "$tmp/bin"
cp "$here/scripts/test.sh" "$here/scripts/test-services.sh" "$repo/scripts/"
echo 'exit 0' >"$repo/scripts/install-deps.sh"
echo 'mkdir -p "${KVX_BUILD_DIR:-$(dirname "$0")/../build}"' >"$repo/scripts/build.sh"
# Nothing failed only by the sanitizer's tracer: no second run.
echo 'import sys; sys.exit(1)' >"$repo/scripts/sanitizer-retry.py"
cat >"$repo/scripts/fuzz.sh" <<'STUB'
port=$(tail -n 1 "$STUB_LOG" | sed -n 's/.*Port=\([0-9]*\).*/\1/p')
if python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; then
  echo "fuzz ran beside the cluster" >>"$STUB_LOG"
fi
exit "$STUB_FUZZ_STATUS"
STUB
# The cluster's folder is the one holding the socket of its port: other test
# runs on the machine may have clusters of their own under /tmp meanwhile.
cat >"$tmp/bin/ctest" <<'STUB'
#!/bin/sh
echo "${KVX_TEST_ODBC_CONNSTR:-}" >>"$STUB_LOG"
port=$(echo "${KVX_TEST_ODBC_CONNSTR:-}" | sed -n 's/.*Port=\([0-9]*\).*/\1/p')
for socket in /tmp/kvx-pg.*/.s.PGSQL.$port; do
  [ -e "$socket" ] && dirname "$socket" >>"$STUB_LOG.folder"
done
exit "$STUB_CTEST_STATUS"
STUB
chmod +x "$repo/scripts/"*.sh "$tmp/bin/ctest"

# mode, the tests' status, the fuzz run's status, test.sh's expected status
for case in "plain 1 0 1" "--sanitize 0 0 0" "--sanitize 0 1 1" "--sanitize 1 0 1"; do
  read -r mode ctest_status fuzz_status expected <<<"$case"
  log=$tmp/log
  : >"$log"
  : >"$log.folder"
  status=0
  env -u KVX_BUILD_DIR -u KVX_TEST_ODBC_CONNSTR DISPLAY=:stand-in PATH="$tmp/bin:$PATH" STUB_LOG="$log" \
    STUB_CTEST_STATUS="$ctest_status" STUB_FUZZ_STATUS="$fuzz_status" \
    bash "$repo/scripts/test.sh" "${mode/plain/}" >"$tmp/out" 2>&1 || status=$?
  connection=$(head -n 1 "$log")
  if [ -z "$connection" ]; then
    grep -q "ODBC tests will be skipped" "$tmp/out" && { echo "test_command_test: skipped: $(grep -m1 'test-services' "$tmp/out")" >&2; exit 77; }
    cat "$tmp/out" >&2
    fail "$case: the tests were not given the cluster"
  fi
  [ "$status" -eq "$expected" ] || { cat "$tmp/out" >&2; fail "$case: test.sh ended with status $status, not $expected"; }
  port=$(echo "$connection" | sed -n 's/.*Port=\([0-9]*\).*/\1/p')
  ! python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null \
    || fail "$case: the cluster on port $port still runs after test.sh ended"
  folder=$(head -n 1 "$log.folder")
  [ -n "$folder" ] || fail "$case: the cluster's folder was not found by its socket"
  [ ! -e "$folder" ] || fail "$case: the cluster's folder is left: $folder"
  ! grep -q "fuzz ran beside the cluster" "$log" || fail "$case: the fuzz run started before the cluster stopped"
done
echo "test.sh stopped its cluster in every case"
