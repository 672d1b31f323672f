#!/bin/sh
# Builds the fuzz targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build directory and runs each for a
# bounded time, FUZZ_JOBS of them at once (default 3), so that the run takes
# about two targets' time. Usage: fuzz/run.sh [seconds per target, default 60]
set -eu
seconds=${1:-60}
jobs=${FUZZ_JOBS:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNWK_FUZZ_BUILD:-$root/build-fuzz}
targets="decompress_fuzz receive_message_fuzz receiver_items_fuzz telnet_codec_fuzz dosbox_codec_fuzz"
# The line ends are never opened by these targets; keep every COM port away
# from the machine's own serial ports all the same.
export TARNWK_COM1=/nonexistent TARNWK_COM2=/nonexistent TARNWK_COM3=/nonexistent TARNWK_COM4=/nonexistent
# Undefined behaviour ends the run as a crash does.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
sanitizers="$sanitizers -fsanitize-coverage-ignorelist=$root/fuzz/coverage_ignore.txt"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
    -DTARNWK_FUZZ=ON >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" -j3 --target $targets

# A target's seeds, fuzz/seeds/<target>/, when it has them, besides the corpus.
fuzz_one() {
    corpus="$build/corpus/$1"
    mkdir -p "$corpus" "$build/artifacts"
    seeds=""
    [ -d "$root/fuzz/seeds/$1" ] && seeds="$root/fuzz/seeds/$1"
    status=0
    # shellcheck disable=SC2086
    timeout $((seconds + 60)) "$build/fuzz/$1" -max_total_time="$seconds" \
        -max_len=8192 -rss_limit_mb=1024 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$1-" "$corpus" $seeds >"$build/$1.log" 2>&1 || status=$?
    echo "$status" >"$build/$1.status"
}

running=0
for target in $targets; do
    fuzz_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait

status=0
for target in $targets; do
    echo "== $target: ${seconds}s"
    if [ "$(cat "$build/$target.status")" -eq 0 ]; then
        grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' \
            "$build/$target.log" || true
    else
        tail -n 80 "$build/$target.log"
        status=1
    fi
done
exit $status
