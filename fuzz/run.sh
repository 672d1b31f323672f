#!/bin/sh
# Builds the fuzz targets with clang in their own build directory and runs
# each for a bounded time. Usage: fuzz/run.sh [seconds per target, default 60]
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNWK_FUZZ_BUILD:-$root/build-fuzz}
# The line ends are never opened by these targets; keep every COM port away
# from the machine's own serial ports all the same.
export TARNWK_COM1=/nonexistent TARNWK_COM2=/nonexistent TARNWK_COM3=/nonexistent TARNWK_COM4=/nonexistent

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" \
    -DTARNWK_FUZZ=ON >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j3 --target decompress_fuzz receive_message_fuzz

status=0
for target in decompress_fuzz receive_message_fuzz; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    echo "== $target: ${seconds}s"
    timeout $((seconds + 60)) "$build/fuzz/$target" -max_total_time="$seconds" \
        -max_len=8192 -rss_limit_mb=1024 -print_final_stats=1 "$corpus" || status=1
done
exit $status
