#!/bin/bash
# Serial driver loopback benchmark (prints figures; not a test).
# Two tarnwick-loopback processes over tarnwick-cable at 115200 bps in real
# time: bytes a second against the line's 11,520, host CPU seconds per side,
# and the CPU a port uses while it waits with nothing to do.
#
# usage: bench/serial_loopback.sh [BUILD_DIR] [BYTES] [IDLE_SECONDS]
#   defaults: build, 1048576 (about 90 s at 115200), 10
set -euo pipefail

build=${1:-$(dirname "$0")/../build}
bytes=${2:-1048576}
idle_seconds=${3:-10}
cable=$build/tarnwick-cable
loopback=$build/tarnwick-loopback
for tool in "$cable" "$loopback" /usr/bin/time; do
    [[ -x $tool ]] || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARNWK_CLOCK_SPEED=1
export TARNWK_COM2=/nonexistent/line TARNWK_COM3=/nonexistent/line TARNWK_COM4=/nonexistent/line
limit=$(( bytes / 5000 + 120 ))  # seconds; far above the line time

timeout $((limit + 10)) "$cable" --duration "$limit" "cable:$work/a.sock" "cable:$work/b.sock" \
    > "$work/cable.out" 2> "$work/cable.err" &
cable_pid=$!
while [[ $(wc -l < "$work/cable.out") -lt 2 ]]; do sleep 0.1; done

TARNWK_COM1="cable:$work/b.sock" /usr/bin/time -f "%U %S" -o "$work/receiver.cpu" \
    timeout "$limit" "$loopback" receive --bytes "$bytes" --pause-every 4294967295 \
    > "$work/receiver.out" 2> "$work/receiver.err" &
receiver_pid=$!
TARNWK_COM1="cable:$work/a.sock" /usr/bin/time -f "%U %S" -o "$work/sender.cpu" \
    timeout "$limit" "$loopback" send --bytes "$bytes" > "$work/sender.out" 2> "$work/sender.err" \
    || true
wait "$receiver_pid" || true
wait "$cable_pid" || true

# time(1) puts "Command exited with ..." first when the status is not 0.
cpu_seconds() { tail -n 1 "$1" | awk '{ printf "%.2f", $1 + $2 }'; }
rate=$(sed -n 's/.*line_bytes_per_s=\([0-9]*\).*/\1/p' "$work/receiver.out")
if [[ -z $rate ]]; then
    echo "loopback failed:"; cat "$work"/*.out "$work"/*.err; exit 1
fi
echo "bytes moved:          $bytes"
echo "line rate:            11520 bytes/s (115200 bps, 8N1)"
echo "achieved:             $rate bytes/s ($(awk -v r="$rate" 'BEGIN { printf "%.1f", r * 100 / 11520 }')% of the line; goal 99%)"
echo "sender CPU seconds:   $(cpu_seconds "$work/sender.cpu")"
echo "receiver CPU seconds: $(cpu_seconds "$work/receiver.cpu")"
sed -n 's/^/cable:                /p' "$work/cable.err"

# A port that waits: a receiver whose sender never comes.
rm -f "$work"/*.sock
timeout $((idle_seconds + 10)) "$cable" --duration $((idle_seconds + 5)) \
    "cable:$work/a.sock" "cable:$work/b.sock" > "$work/cable2.out" 2> /dev/null &
cable_pid=$!
while [[ $(wc -l < "$work/cable2.out") -lt 2 ]]; do sleep 0.1; done
TARNWK_COM1="cable:$work/b.sock" /usr/bin/time -f "%U %S" -o "$work/idle.cpu" \
    timeout "$idle_seconds" "$loopback" receive --wait-tenths 100000 > /dev/null 2>&1 || true
wait "$cable_pid" || true
idle=$(tail -n 1 "$work/idle.cpu" | awk -v s="$idle_seconds" '{ printf "%.2f", ($1 + $2) * 100 / s }')
echo "waiting port CPU:     $idle% of a core over ${idle_seconds} s (goal under 2%)"
