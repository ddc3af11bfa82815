#!/usr/bin/env bash
# Installs what is needed, builds and starts the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
build=${KVX_BUILD_DIR:-$here/build}
exec "$build/src/program/efatcari" "$@"
