#!/bin/sh
# Compression and decompression throughput of the module's LZW coder beside
# Debian's ncompress with 12-bit codes (compress -b12) on the same inputs, in
# the same run. Usage: bench/compress/run.sh [text corpus file]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TARNWK_BENCH_BUILD:-$root/build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARNWK_COM1=/nonexistent TARNWK_COM2=/nonexistent TARNWK_COM3=/nonexistent TARNWK_COM4=/nonexistent

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWK_BENCH=ON >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j3 --target compress_bench >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }

# Text: the given corpus, or the system's licence texts, repeated to about 8 MB.
if [ $# -ge 1 ]; then
    cp "$1" "$work/text"
else
    : >"$work/text"
    while [ "$(wc -c <"$work/text")" -lt 8000000 ]; do
        cat /usr/share/common-licenses/* >>"$work/text"
    done
fi
head -c 8000000 /dev/urandom >"$work/random"

# The module's coder and compress -b12 take turns, seven rounds, so that a
# busy spell on the host falls on both; each keeps its best round.
seconds() {  # command...: the nanoseconds it took
    start=$(date +%s%N)
    "$@" || true  # compress exits 2 when the output is not smaller
    end=$(date +%s%N)
    echo $((end - start))
}
for input in text random; do
    timeout 120 compress -b12 -c <"$work/$input" >"$work/$input.Z" || true
done
: >"$work/ours.csv"
: >"$work/theirs"
for _ in 1 2 3 4 5 6 7; do
    timeout 600 "$build/bench/compress/compress_bench" --benchmark_min_time=0.3 \
        --benchmark_format=csv "$work/text" "$work/random" 2>/dev/null | grep '^"' >>"$work/ours.csv"
    for input in text random; do
        echo "compress $input $(seconds sh -c "timeout 120 compress -b12 -c <'$work/$input' >'$work/out'")" >>"$work/theirs"
        echo "decompress $input $(seconds sh -c "timeout 120 compress -d -c <'$work/$input.Z' >'$work/out'")" >>"$work/theirs"
    done
done
best_seconds() {  # direction input
    awk -v d="$1" -v i="$2" '$1 == d && $2 == i && (best == "" || $3 < best) { best = $3 } END { print best }' "$work/theirs"
}

printf '%-8s %-10s %14s %14s %8s\n' input direction "tarnwick MB/s" "compress MB/s" ratio
for input in text random; do
    size=$(wc -c <"$work/$input")
    zsize=$(wc -c <"$work/$input.Z")
    ct=$(best_seconds compress "$input")
    dt=$(best_seconds decompress "$input")
    for direction in compress decompress; do
        lines=$(grep "^\"$direction/$input\"," "$work/ours.csv")
        ours=$(echo "$lines" | awk -F, '$6 > best { best = $6 } END { printf "%.1f", best / 1e6 }')
        ratio=$(echo "$lines" | head -n 1 | awk -F, '{ if ($NF != "") printf "%.3f", $NF; }')
        if [ "$direction" = compress ]; then t=$ct; else t=$dt; fi
        theirs=$(awk -v s="$size" -v t="$t" 'BEGIN { printf "%.1f", s / (t / 1e9) / 1e6 }')
        [ "$direction" = compress ] && ratio="$ratio / $(awk -v a="$zsize" -v b="$size" 'BEGIN{printf "%.3f", a/b}')"
        printf '%-8s %-10s %14s %14s %8s\n' "$input" "$direction" "$ours" "$theirs" "$ratio"
    done
done
echo "ratio: compressed/original, tarnwick / compress -b12; MB = 10^6 bytes of original data"
