#!/bin/sh
# The panel on terminals of other sizes, in tmux, with COM1 on a pty nobody
# answers: at 120 x 40 it stands centred (top row (40 - 25) / 2 + 1, left
# column (120 - 80) / 2 + 1) with the rest blank; resized to 100 x 31 and to
# 80 x 25 it is drawn again whole at the new centre; at 60 x 20 a one-line
# notice stands alone until the terminal grows again; the closing box and the
# information page follow the panel. A program started at 60 x 20 says on
# standard error why it uses line mode, and shows no panel.
#
# Usage: tmux_layout_test.sh PATH-TO-TARNWICK
set -eu

. "$(dirname "$0")/tmux_setup.sh"
tmux_test_setup "$1" tw-layout 120

mkdir "$work/in"
cat > "$work/run.sh" <<RUN
export TARNWK_COM1=$com1 TARNWK_COM2=/nonexistent/com2 TARNWK_COM3=/nonexistent/com3
export TARNWK_COM4=/nonexistent/com4 TARNWK_CLOCK_SPEED=2 TARNWK=
timeout --foreground 80 "$program" PORT:1 DISPLAY:ON RECEIVE "$work/in"
echo "EXIT=\$?"
read line
clear
echo SECOND-MARKER
timeout --foreground 60 "$program" PORT:1 DISPLAY:ON RECEIVE "$work/in" 2>"$work/err"
echo "EXIT2=\$?"
sleep 60
RUN

tmux -L "$socket" -f /dev/null new-session -d -x 120 -y 40 -s layout "sh $work/run.sh"

capture() { tmux -L "$socket" capture-pane -p -t layout > "$work/screen"; }
resize() { tmux -L "$socket" resize-window -t layout -x "$1" -y "$2"; }

# Waits (bounded) until the check passes on the captured screen.
wait_until() {
    for _ in $(seq 200); do
        capture
        if "$@" 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    capture
    "$@" || fail "never: $*"
}

shows() { grep -qF -- "$1" "$work/screen"; }

# panel COLUMNS ROWS [reference]: the 25 x 80 block at the centre of a
# COLUMNS x ROWS screen holds the panel, every cell outside it is blank, and
# (with a reference) the block equals the reference's, but for the rows whose
# values may move on (the last event, the timer row).
panel() {
    python3 - "$work/screen" "$@" <<'PY'
import sys
screen, columns, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
lines = open(screen, encoding="utf-8").read().split("\n")[:rows]
lines += [""] * (rows - len(lines))
lines = [l.ljust(columns) for l in lines]
top, left = (rows - 25) // 2, (columns - 80) // 2
block = [l[left:left + 80] for l in lines[top:top + 25]]
def need(ok, what):
    if not ok:
        sys.exit("%s at %d x %d" % (what, columns, rows))
for i, l in enumerate(lines):
    inside = top <= i < top + 25
    outside = l[:left] + l[left + 80:] if inside else l
    need(outside.strip() == "", "text outside the panel on row %d" % (i + 1))
need(block[0].startswith("┌───") and block[0].endswith("┐"), "top border")
need(block[0][29:53] == " Tarnwick File Transfer ", "title")
need(block[5][2:35] == "Present status:  Requesting start", "status")
need(block[15].startswith("├───Elapsed time:") and block[15].endswith("┤"), "timer row")
need(block[24].startswith("└") and block[24].endswith("┘") and block[24][14] == "┴",
     "bottom border")
if len(sys.argv) > 4:
    reference = open(sys.argv[4], encoding="utf-8").read().split("\n")
    for n, (got, want) in enumerate(zip(block, reference)):
        if n not in (4, 15):
            need(got == want, "row %d differs from the first drawing" % (n + 1))
else:
    open(screen + ".block", "w", encoding="utf-8").write("\n".join(block))
PY
}

# centred KIND COLUMNS ROWS: the closing box (at row 8, column 13) or the
# information page's frame and exit prompt, at the centre of the screen.
centred() {
    python3 - "$work/screen" "$@" <<'PY'
import sys
screen, kind, columns, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
lines = open(screen, encoding="utf-8").read().split("\n")
top, left = (rows - 25) // 2, (columns - 80) // 2
row = lambda r: lines[top + r - 1][left:left + 80] if top + r - 1 < len(lines) else ""
if kind == "closing":
    ok = (row(8)[12:14] == "┌─" and row(8)[66] == "┐" and
          row(10)[14:64] == "Press ENTER to continue or F1 for more information" and
          row(1).startswith("┌───") and row(25).startswith("└"))
    what = "closing box"
else:
    ok = (row(1).startswith("┌───") and row(1).endswith("┐") and
          row(25)[21:58] == " Press ENTER to exit Tarnwick module " and row(25).endswith("┘"))
    what = "information page"
sys.exit(0 if ok else "no %s at the centre of %d x %d" % (what, columns, rows))
PY
}
closing() { centred closing "$@"; }
info() { centred info "$@"; }

notice_alone() {
    shows "Panel needs 80 x 24; terminal is 60 x 20" &&
        [ "$(grep -cv '^ *$' "$work/screen")" -eq 1 ]
}

wait_until shows "Requesting start"
wait_until panel 120 40
cp "$work/screen.block" "$work/reference"

resize 100 31
wait_until panel 100 31 "$work/reference"
resize 80 25
wait_until panel 80 25 "$work/reference"
resize 60 20
wait_until notice_alone
resize 120 40
wait_until panel 120 40 "$work/reference"

# Ctrl-C is Esc: the start wait ends and the closing box comes, centred; it
# moves with the terminal, and so does the information page.
tmux -L "$socket" send-keys -t layout C-c
wait_until closing 120 40
resize 100 31
wait_until closing 100 31
tmux -L "$socket" send-keys -t layout F1
wait_until info 100 31
resize 120 40
wait_until info 120 40
tmux -L "$socket" send-keys -t layout Enter
wait_until shows "EXIT="
shows "EXIT=1" || fail "exit status is not 1"
if shows "Sanitizer"; then fail "sanitizer report"; fi

# Started on a terminal too small for the panel: line mode, and one line on
# standard error that says why.
resize 60 20
tmux -L "$socket" send-keys -t layout Enter
wait_until shows "SECOND-MARKER"
wait_until test -s "$work/err"
sleep 1
capture
if shows "Elapsed time:" || shows "┌"; then fail "a panel on a 60 x 20 terminal"; fi
tmux -L "$socket" send-keys -t layout C-c
wait_until shows "EXIT2="
shows "EXIT2=1" || fail "line mode: exit status is not 1"
expected="tarnwick: the terminal is 60 x 20, smaller than the panel's 80 x 24: the transfer is shown in line mode"
[ "$(cat "$work/err")" = "$expected" ] || fail "standard error: $(cat "$work/err")"
echo "tmux layout test passed"
