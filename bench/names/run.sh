#!/bin/sh
# Time of one file start on the receiving side in crowded destinations.
# Usage: bench/names/run.sh [benchmark flags]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TARNWK_BENCH_BUILD:-$root/build-bench}
export TARNWK_COM1=/nonexistent TARNWK_COM2=/nonexistent TARNWK_COM3=/nonexistent TARNWK_COM4=/nonexistent
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWK_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target file_start_bench >/dev/null
uptime
timeout 900 "$build/bench/names/file_start_bench" "$@"
