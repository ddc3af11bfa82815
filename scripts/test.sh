#!/usr/bin/env bash
# Installs what is needed, builds, starts the services the tests use and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
build=${KVX_BUILD_DIR:-$here/build}
if [ -x "$here/scripts/test-services.sh" ]; then
  # Services (a loopback database server for the ODBC tests) live only for this run.
  source "$here/scripts/test-services.sh"
fi
cd "$build"
ctest --output-on-failure -j "${KVX_JOBS:-$(nproc)}" --timeout 600
