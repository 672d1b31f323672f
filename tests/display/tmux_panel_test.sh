#!/bin/sh
# The built program on a real terminal: tarnwick RECEIVE with DISPLAY:ON runs
# inside a detached tmux session (80 x 25) with COM1 on a pty nobody answers.
# The panel must show with its frame, title and labels at their places; the
# start wait gives up (fast clock), the closing box appears, F1 shows the
# information page, ENTER ends the program with status 1, and the terminal
# is back on its normal screen. A second run (on a slower clock, so that
# the start wait lasts) is cancelled with Ctrl-C typed
# at the keyboard (it counts as Esc); a third is sent SIGTERM and must end by
# itself through its normal clean-up, with status 1.
#
# Usage: tmux_panel_test.sh PATH-TO-TARNWICK
set -eu

. "$(dirname "$0")/tmux_setup.sh"
tmux_test_setup "$1" tw-display 90

mkdir "$work/in"
cat > "$work/run.sh" <<RUN
export TARNWK_COM1=$com1 TARNWK_COM2=/nonexistent/com2 TARNWK_COM3=/nonexistent/com3
export TARNWK_COM4=/nonexistent/com4 TARNWK_CLOCK_SPEED=25 TARNWK=
echo BEFORE-MARKER
timeout --foreground 60 "$program" PORT:1 DISPLAY:ON RECEIVE "$work/in"
echo "EXIT=\$?"
read line
clear
echo SECOND-MARKER
export TARNWK_CLOCK_SPEED=4
timeout --foreground 60 "$program" PORT:1 DISPLAY:ON RECEIVE "$work/in"
echo "EXIT2=\$?"
read line
clear
echo THIRD-MARKER
sh -c 'echo \$\$ > "$work/pid"; exec timeout --foreground 60 "$program" PORT:1 DISPLAY:ON RECEIVE "$work/in"'
echo "EXIT3=\$?"
sleep 60
RUN

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s panel "sh $work/run.sh"

capture() { tmux -L "$socket" capture-pane -p -t panel > "$work/screen"; }

# Waits (bounded) until the screen shows the text.
wait_for() {
    for _ in $(seq 200); do
        capture
        grep -qF -- "$1" "$work/screen" && return 0
        sleep 0.1
    done
    fail "never showed: $1"
}

# Checks that row ROW, from column COL (1-based, in characters), reads TEXT.
expect_at() {
    python3 - "$work/screen" "$1" "$2" "$3" <<'PY' || fail "row $1 col $2 is not \"$3\""
import sys
rows = open(sys.argv[1], encoding="utf-8").read().split("\n")
row, col, text = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
line = rows[row - 1] if row <= len(rows) else ""
sys.exit(0 if line[col - 1:col - 1 + len(text)] == text else 1)
PY
}

wait_for "Tarnwick File Transfer"
wait_for "Requesting start"
expect_at 1 1 "┌───"
expect_at 1 30 " Tarnwick File Transfer "
expect_at 1 80 "┐"
expect_at 2 3 "Receiving :"
expect_at 3 3 "Storing as:"
expect_at 4 3 "Compression:OFF Total retries:  0"
expect_at 5 3 "Last event    :"
expect_at 6 3 "Present status:  Requesting start"
expect_at 3 65 "in file"
expect_at 4 65 "files received"
expect_at 5 65 "total received"
expect_at 10 1 "│"
expect_at 16 1 "├───Elapsed"
expect_at 16 5 "Elapsed time:   00:00"
expect_at 16 31 "Time remaining:   00:00"
expect_at 16 57 "Throughput:       bps"
expect_at 16 80 "┤"
expect_at 24 15 "┌"
expect_at 25 1 "└"
expect_at 25 15 "┴"
expect_at 25 80 "┘"

wait_for "Press ENTER to continue or F1 for more information"
expect_at 8 13 "┌─"
expect_at 8 67 "┐"
expect_at 9 13 "│  Transfer failed - no response from remote system"
expect_at 10 15 "Press ENTER to continue or F1 for more information"
expect_at 11 13 "└"

tmux -L "$socket" send-keys -t panel F1
wait_for "Press ENTER to exit Tarnwick module"
expect_at 25 22 " Press ENTER to exit Tarnwick module "

tmux -L "$socket" send-keys -t panel Enter
wait_for "EXIT="
grep -qF "EXIT=1" "$work/screen" || fail "exit status is not 1"
if grep -qF "Sanitizer" "$work/screen"; then fail "sanitizer report"; fi
grep -qF "BEFORE-MARKER" "$work/screen" || fail "the normal screen did not come back"
if grep -qF "Elapsed time:" "$work/screen"; then fail "the panel stayed on screen"; fi

# Ctrl-C at the keyboard is Esc: the start wait ends as a user cancel.
tmux -L "$socket" send-keys -t panel Enter
wait_for "Requesting start"
tmux -L "$socket" send-keys -t panel C-c
wait_for "User cancelled transfer"
expect_at 9 13 "│"
tmux -L "$socket" send-keys -t panel Enter
wait_for "EXIT2="
grep -qF "EXIT2=1" "$work/screen" || fail "Ctrl-C: exit status is not 1"

# SIGTERM: the clean-up runs by itself and the terminal comes back.
tmux -L "$socket" send-keys -t panel Enter
wait_for "Requesting start"
kill -TERM "$(cat "$work/pid")"
wait_for "EXIT3="
grep -qF "EXIT3=1" "$work/screen" || fail "SIGTERM: exit status is not 1"
if grep -qF "Sanitizer" "$work/screen"; then fail "sanitizer report"; fi
grep -qF "THIRD-MARKER" "$work/screen" || fail "SIGTERM: the normal screen did not come back"
if grep -qF "Elapsed time:" "$work/screen"; then fail "SIGTERM: the panel stayed on screen"; fi
echo "tmux panel test passed"
