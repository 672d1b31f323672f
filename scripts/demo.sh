#!/bin/sh
# A real transfer on this machine: a receiver and a sender joined by the virtual
# null-modem cable at 115200 baud. The sender shows its full-screen panel when
# this runs in a terminal (press ENTER at the closing box), a status line when not.
set -eu
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The manual pages too, so that cmake --install works right after the demo.
cmake --build build -j "${JOBS:-4}" --target tarnwick tarnwick-cable tarnwick_man_page \
    tarnwick-cable_man_page >/dev/null

run="$PWD/demo-run"
rm -rf "$run"
mkdir -p "$run/send" "$run/recv"

# Sample files: some text (it compresses), random bytes (it does not), an empty file.
i=0
while [ $i -lt 2500 ]; do
    echo "Line $i of the sample report: the quick brown fox jumps over the lazy dog."
    i=$((i + 1))
done > "$run/send/REPORT.TXT"
head -c 150000 /dev/urandom > "$run/send/PHOTO.JPG"
seq 1 20000 > "$run/send/NUMBERS.DAT"
: > "$run/send/EMPTY.DAT"

# No COM port of this run may reach the machine's own serial ports.
export TARNWK_COM2=/nonexistent/com2 TARNWK_COM3=/nonexistent/com3 TARNWK_COM4=/nonexistent/com4
unset TARNWK TARNWK_CLOCK_SPEED

./build/tarnwick-cable --speed 115200 --duration 300 "cable:$run/a.sock" "cable:$run/b.sock" \
    > "$run/cable.out" 2>&1 &
cable_pid=$!
trap 'kill $cable_pid 2>/dev/null || true' EXIT
while [ ! -S "$run/a.sock" ] || [ ! -S "$run/b.sock" ]; do sleep 0.1; done

TARNWK_COM1="cable:$run/a.sock" timeout 300 ./build/tarnwick BAUD:115200 DISPLAY:OFF \
    LOGFILE:"$run/receive.log" RECEIVE "$run/recv" > "$run/receiver.out" 2>&1 &
receiver_pid=$!

display=OFF
[ -t 1 ] && [ -t 0 ] && display=ON
sender_status=0
(cd "$run/send" && TARNWK_COM1="cable:$run/b.sock" timeout --foreground 300 ../../build/tarnwick \
    BAUD:115200 DISPLAY:$display LOGFILE:"$run/send.log" SEND '*.*') || sender_status=$?
receiver_status=0
wait $receiver_pid || receiver_status=$?

echo
echo "Sender exit status $sender_status, receiver exit status $receiver_status."
ok=1
for f in "$run"/send/*; do
    name=$(basename "$f")
    if cmp -s "$f" "$run/recv/$name"; then
        echo "  $name: received intact ($(wc -c < "$f") bytes)"
    else
        echo "  $name: MISSING OR DIFFERENT"
        ok=0
    fi
done
echo "Logs: $run/send.log, $run/receive.log"
[ $ok -eq 1 ] && [ $sender_status -eq 0 ] && [ $receiver_status -eq 0 ]
