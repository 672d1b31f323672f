# The set-up the tmux tests share (sourced): a work directory, a private tmux
# server, clean-up on every exit, fail with the last screen, and COM1 on a
# pty whose other end is held open and drained, silently.

cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    if [ -n "$pty_pid" ]; then kill "$pty_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}

fail() {
    echo "FAIL: $*" >&2
    echo "---- screen ----" >&2
    cat "$work/screen" >&2 2>/dev/null || true
    exit 1
}

# Sets program, work, socket and com1; the pty lives for PTY-SECONDS.
# Usage: tmux_test_setup PATH-TO-TARNWICK SOCKET-PREFIX PTY-SECONDS
tmux_test_setup() {
    program=$(realpath "$1")
    export LC_ALL=C.UTF-8
    work=$(mktemp -d)
    socket="$2-$$"
    pty_pid=""
    trap cleanup EXIT INT TERM

    # Drained until a little before timeout would end it.
    timeout "$3" python3 -c '
import os, pty, select, sys, time
master, slave = pty.openpty()
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(os.ttyname(slave))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
end = time.time() + int(sys.argv[2])
while time.time() < end:
    if select.select([master], [], [], 0.5)[0]:
        os.read(master, 4096)
' "$work/pty" "$(($3 - 5))" &
    pty_pid=$!
    for _ in $(seq 50); do [ -f "$work/pty" ] && break; sleep 0.1; done
    [ -f "$work/pty" ] || fail "no pty"
    com1=$(cat "$work/pty")
}
