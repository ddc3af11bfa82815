#!/usr/bin/env bash
# Configures and builds into ./build (or $KVX_BUILD_DIR); arguments go to the
# configure step. KVX_TARGETS names the targets to build (all by default;
# "kvx_program" is the program with its libraries and tools, without tests
# and benchmarks).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KVX_BUILD_DIR:-$here/build}
jobs=${KVX_JOBS:-$(nproc)}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KVX_BUILD_TYPE:-RelWithDebInfo} "$@"
# Sources are globbed; a header that newly gained Q_OBJECT is only seen by moc
# when the autogen step runs again, so make it run on every build.
[ -d "$build" ] && find "$build" -path '*_autogen/timestamp' -delete 2>/dev/null || true
targets=()
for t in ${KVX_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
