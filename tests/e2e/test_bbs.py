"""Tarnwick as a bulletin board's external protocol, against a stand-in board written here.

The board listens on loopback, takes a caller, negotiates telnet as boards do (WILL ECHO,
WILL SGA, DO and WILL BINARY), and then runs Tarnwick for an upload or a download on the
caller's connection, handed over as a descriptor (telnet-fd:N) or as standard input and
output (telnet-stdio). It reads the DSZLOG result log afterwards. The caller is Tarnwick
on telnet:, or a terminal that hands the connection to Tarnwick and then goes on with the
session, which shows the connection was left usable. Every process is bounded in time
and ended by its own id.
"""

import os
import random
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from harness import BUILD, Processes, TARNWICK, base_env, make_files, wait_for_growth
from test_line_ends import readme_block

CLOCK_SPEED = 20
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA = 0, 1, 3
BOARD_ASKS = [(WILL, ECHO), (WILL, SGA), (DO, BINARY), (WILL, BINARY)]
ANSWERS = {WILL: (DO, DONT), DO: (WILL, WONT)}
LINE_RE = re.compile(r"^([RSEL]) +(\d+) +(\d+) bps +(\d+) cps +(\d+) errors +(\d+) +(\d+) (.+) -1$")

BATCH = [("ff.bin", "ones", 0), ("noise.bin", "random", 9000), ("text.txt", "text", 4000)]


def batch_files(directory):
    made = make_files(directory, BATCH[1:])
    # 0xFF-heavy: runs of IAC, telnet commands, CR NUL.
    rng = random.Random(26)
    data = b"".join([b"\xff" * n + rng.randbytes(rng.randint(1, 40)) for n in (1, 2, 3, 255, 700)]
                    + [b"\xff\xfb\x00\xff\xfd\x00\xff\xfa\x18\xff\xf0", b"\r\x00" * 30, b"\xff" * 900])
    path = os.path.join(directory, BATCH[0][0])
    with open(path, "wb") as f:
        f.write(data)
    stamp = time.mktime((2019, 3, 14, 15, 9, 26, 0, 0, -1))
    os.utime(path, (stamp, stamp))
    made[BATCH[0][0]] = data
    return made


def read_commands(conn, wanted, seconds=10.0):
    """Reads telnet commands until every (verb, option) in wanted has been answered.

    Returns the commands seen; agrees to the caller's own BINARY and SGA requests as a
    board does, so both sides end up in binary.
    """
    seen, pending, buf = [], set(wanted), b""
    deadline = time.monotonic() + seconds
    while pending:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"no answer to {pending}; seen {seen}")
        if select.select([conn], [], [], left)[0]:
            chunk = conn.recv(4096)
            if not chunk:
                raise AssertionError("the caller went during the negotiation")
            buf += chunk
        while IAC in buf:
            at = buf.index(IAC)
            if len(buf) < at + 3:
                break
            verb, opt = buf[at + 1], buf[at + 2]
            buf = buf[at + 3:]
            if verb not in (WILL, WONT, DO, DONT):
                continue
            seen.append((verb, opt))
            # An answer to what the board asked, or a request of the caller's.
            mine = {WILL: DO, WONT: DO, DO: WILL, DONT: WILL}[verb]
            if (mine, opt) in pending:
                pending.discard((mine, opt))
            elif verb in (WILL, DO):
                agree = opt in (BINARY, SGA)
                conn.sendall(bytes([IAC, ANSWERS[verb][0 if agree else 1], opt]))
    return seen


class Board:
    """The stand-in board: one listening socket, one caller at a time."""

    def __init__(self, tc):
        self.tc = tc
        self.workdir = tempfile.mkdtemp(prefix="tarnwick-bbs-")
        tc.addCleanup(shutil.rmtree, self.workdir, True)
        self.uploads = os.path.join(self.workdir, "uploads")
        self.files = os.path.join(self.workdir, "files")
        self.caller_dir = os.path.join(self.workdir, "caller")
        for d in (self.uploads, self.files, self.caller_dir):
            os.mkdir(d)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        tc.addCleanup(self.listener.close)
        self.port = self.listener.getsockname()[1]
        self.procs = Processes()
        tc.addCleanup(self.procs.close)
        self.dszlog = os.path.join(self.workdir, "dsz.log")

    def accept(self):
        self.listener.settimeout(20)
        conn, _ = self.listener.accept()
        self.tc.addCleanup(conn.close)
        conn.sendall(b"".join(bytes([IAC, v, o]) for v, o in BOARD_ASKS))
        read_commands(conn, BOARD_ASKS)
        return conn

    def run_door(self, conn, how, items):
        """Starts Tarnwick on the caller's connection as the README's door lines say: how is
        "telnet-fd" (the socket as descriptor 5) or "telnet-stdio"; items RECEIVE or SEND
        with a file specification, put where the README has its upload directory or list."""
        block = readme_block("An upload (the board receives into its upload directory)")
        lines = block.strip().split("\n")
        door = [l for l in lines if l.startswith("tarnwick " + items[0])]
        self.tc.assertEqual(len(door), 1, block)
        place = "/bbs/uploads/" if items[0] == "RECEIVE" else "@/bbs/tmp/batch.lst"
        self.tc.assertIn(place, door[0])
        script = [l for l in lines if l.startswith("export ")] + [door[0].replace(place, items[1])]
        script = "\n".join(script).replace("/bbs/tmp/dsz.log", self.dszlog)
        env = base_env(CLOCK_SPEED)
        env["PATH"] = os.path.abspath(BUILD) + ":" + env.get("PATH", "/usr/bin:/bin")
        fd = conn.fileno()
        if how == "telnet-fd":
            if fd != 5:
                script = f"exec 5<&{fd} {fd}<&-\n" + script
            p = subprocess.Popen(["sh", "-c", script], env=env, cwd=self.files, pass_fds=(fd,),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, start_new_session=True)
        else:
            script = script.replace("TARNWK_COM1=telnet-fd:5", "TARNWK_COM1=telnet-stdio")
            p = subprocess.Popen(["sh", "-c", script], env=env, cwd=self.files, stdin=conn,
                                 stdout=conn, stderr=subprocess.PIPE, start_new_session=True)
        self.procs.procs.append(p)
        return p

    def batch_list(self, names):
        """The caller's batch as an @ file, one name a line."""
        path = os.path.join(self.workdir, "batch.lst")
        with open(path, "w") as f:
            f.write("".join(n + "\n" for n in names))
        return "@" + path

    def dsz_lines(self):
        with open(self.dszlog) as f:
            return f.read().split("\n")[:-1]


def finish(proc, seconds=60):
    try:
        out, err = proc.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        return None, (out or b"") + (err or b"")
    return proc.returncode, (out or b"") + (err or b"")


class TelnetCaller:
    """Tarnwick on telnet: as the caller."""

    def __init__(self, board, items):
        env = base_env(CLOCK_SPEED)
        env["TARNWK_COM1"] = f"telnet:127.0.0.1:{board.port}"
        self.proc = subprocess.Popen([TARNWICK, "DISPLAY:OFF"] + items, env=env,
                                     cwd=board.caller_dir, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        board.procs.procs.append(self.proc)


class TerminalCaller:
    """A terminal program: it dials, agrees what the board asks, speaks telnet itself and
    runs Tarnwick as its external protocol on the raw stream (fd:N, one end of a socket
    pair); then the session goes on."""

    def __init__(self, board):
        self.sock = socket.create_connection(("127.0.0.1", board.port), timeout=20)
        board.tc.addCleanup(self.sock.close)
        self.board = board

    def answer_board(self):
        buf, answered = b"", 0
        deadline = time.monotonic() + 10
        while answered < len(BOARD_ASKS) and time.monotonic() < deadline:
            buf += self.sock.recv(64)
            while len(buf) >= 3 and buf[0] == IAC:
                verb, opt = buf[1], buf[2]
                buf = buf[3:]
                self.sock.sendall(bytes([IAC, ANSWERS[verb][0], opt]))
                answered += 1
        return answered

    def run(self, items):
        mine, its = socket.socketpair()
        self.board.tc.addCleanup(mine.close)
        env = base_env(CLOCK_SPEED)
        env["TARNWK_COM1"] = f"fd:{its.fileno()}"
        self.proc = subprocess.Popen([TARNWICK, "DISPLAY:OFF"] + items, env=env,
                                     cwd=self.board.caller_dir, pass_fds=(its.fileno(),),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        its.close()
        self.board.procs.procs.append(self.proc)
        self.relay = threading.Thread(target=self._relay, args=(mine,), daemon=True)
        self.relay.start()

    def _relay(self, mine):
        """Binary both ways: IAC doubled out, undoubled in, commands dropped; the board's
        requests for what is in force already go unanswered, as the telnet rule says."""
        pending = b""
        while True:
            ready = select.select([self.sock, mine], [], [], 30)[0]
            if not ready:
                return
            if mine in ready:
                data = mine.recv(4096)
                if not data:
                    return
                self.sock.sendall(data.replace(b"\xff", b"\xff\xff"))
            if self.sock in ready:
                pending += self.sock.recv(4096)
                out = bytearray()
                i = 0
                while i < len(pending):
                    if pending[i] != IAC:
                        out.append(pending[i])
                        i += 1
                    elif i + 1 >= len(pending):
                        break
                    elif pending[i + 1] == IAC:
                        out.append(IAC)
                        i += 2
                    elif pending[i + 1] in (WILL, WONT, DO, DONT):
                        if i + 2 >= len(pending):
                            break
                        i += 3
                    else:
                        i += 2
                pending = pending[i:]
                mine.sendall(bytes(out))

    def finish(self):
        status = finish(self.proc)
        self.relay.join(20)
        return status


def expected_line(letter, size, path, got):
    """The line the board must read, with the rates and counts as written."""
    m = LINE_RE.match(got)
    assert m, f"not a result line: {got!r}"
    cps, errors, flow, block = (int(m.group(i)) for i in (4, 5, 6, 7))
    return f"{letter} {size:6d} 115200 bps {cps:4d} cps {errors:3d} errors {flow:5d} {block:4d} {path} -1"


class BoardTransfers(unittest.TestCase):

    def check_received(self, sent, directory):
        for name, data in sent.items():
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, name)
            self.assertLessEqual(abs(os.stat(path).st_mtime -
                                     time.mktime((2019, 3, 14, 15, 9, 26, 0, 0, -1))), 2.0, name)

    def check_lines(self, board, letter, sent, directory):
        lines = board.dsz_lines()
        want = [(letter, len(sent[n]), os.path.join(directory, n)) for n, _, _ in BATCH]
        self.assertEqual(len(lines), len(want), lines)
        for (l, size, path), got in zip(want, lines):
            self.assertEqual(got, expected_line(l, size, path, got))

    def test_upload_and_download_on_each_handed_connection(self):
        for how in ("telnet-fd", "telnet-stdio"):
            for direction in ("upload", "download"):
                with self.subTest(how=how, direction=direction):
                    board = Board(self)
                    with open(board.dszlog, "w") as f:
                        f.write("R 1 115200 bps 1 cps 0 errors 0 128 /stale/line -1\n")
                    if direction == "upload":
                        sent = batch_files(board.caller_dir)
                        caller = TelnetCaller(board, ["SEND"] + [n for n, _, _ in BATCH])
                        conn = board.accept()
                        door = board.run_door(conn, how, ["RECEIVE", board.uploads + "/"])
                    else:
                        sent = batch_files(board.files)
                        caller = TelnetCaller(board, ["RECEIVE", board.caller_dir])
                        conn = board.accept()
                        door = board.run_door(
                            conn, how, ["SEND", board.batch_list([n for n, _, _ in BATCH])])
                    status, out = finish(door)
                    cstatus, cout = finish(caller.proc)
                    self.assertEqual(status, 0, out.decode(errors="replace"))
                    self.assertEqual(cstatus, 0, cout.decode(errors="replace"))
                    if direction == "upload":
                        self.check_received(sent, board.uploads)
                        self.check_lines(board, "R", sent, board.uploads)
                    else:
                        self.check_received(sent, board.caller_dir)
                        self.check_lines(board, "S", sent, board.files)
                    if how == "telnet-stdio":
                        self.assertEqual(out, b"", "nothing but the line on the connection")

    def test_the_session_goes_on_after_the_transfer(self):
        for how in ("telnet-fd", "telnet-stdio"):
            with self.subTest(how=how):
                board = Board(self)
                sent = batch_files(board.files)
                terminal = TerminalCaller(board)
                accepted = []
                acceptor = threading.Thread(target=lambda: accepted.append(board.accept()))
                acceptor.start()
                self.assertEqual(terminal.answer_board(), len(BOARD_ASKS))
                acceptor.join(20)
                conn = accepted[0]
                terminal.run(["RECEIVE", board.caller_dir])
                door = board.run_door(conn, how,
                                      ["SEND", board.batch_list([n for n, _, _ in BATCH])])
                status, out = finish(door)
                cstatus, cout = terminal.finish()
                self.assertEqual((status, cstatus), (0, 0),
                                 (out + b"\n" + cout).decode(errors="replace"))
                self.check_received(sent, board.caller_dir)
                # The caller types; the board reads the line; and the other way.
                terminal.sock.sendall(b"thanks, bye\r\n")
                conn.settimeout(10)
                got = b""
                while not got.endswith(b"\r\n"):
                    got += conn.recv(100)
                self.assertEqual(got, b"thanks, bye\r\n")
                conn.sendall(b"NO CARRIER\r\n")
                terminal.sock.settimeout(10)
                self.assertEqual(terminal.sock.recv(100), b"NO CARRIER\r\n")

    def test_a_caller_that_cancels_mid_batch(self):
        # The caller's cancel reaches the board as the remote's: the file it ended fails (E).
        for how in ("telnet-fd", "telnet-stdio"):
            with self.subTest(how=how):
                board = Board(self)
                sent = make_files(board.caller_dir, [("first.txt", "text", 3000),
                                                     ("second.bin", "random", 400000)])
                caller = TelnetCaller(board, ["SEND", "first.txt", "second.bin"])
                conn = board.accept()
                door = board.run_door(conn, how, ["RECEIVE", board.uploads + "/"])
                wait_for_growth(board.uploads, 40000)
                os.kill(caller.proc.pid, signal.SIGTERM)
                status, out = finish(door)
                cstatus, cout = finish(caller.proc)
                self.assertEqual((status, cstatus), (1, 1),
                                 (out + b"\n" + cout).decode(errors="replace"))
                lines = board.dsz_lines()
                self.assertEqual(len(lines), 2, lines)
                self.assertEqual(lines[0], expected_line(
                    "R", 3000, os.path.join(board.uploads, "first.txt"), lines[0]))
                m = LINE_RE.match(lines[1])
                self.assertIsNotNone(m, lines[1])
                self.assertEqual((m.group(1), m.group(8)),
                                 ("E", os.path.join(board.uploads, "second.bin")), lines[1])
                self.assertLess(int(m.group(2)), len(sent["second.bin"]), lines[1])

    def test_a_caller_that_hangs_up_is_a_lost_carrier_within_seconds(self):
        for how in ("telnet-fd", "telnet-stdio"):
            for board_side in ("RECEIVE", "SEND"):
                with self.subTest(how=how, board=board_side):
                    board = Board(self)
                    files = [("first.txt", "text", 3000), ("second.bin", "random", 400000)]
                    names = [n for n, _, _ in files]
                    if board_side == "RECEIVE":
                        make_files(board.caller_dir, files)
                        caller = TelnetCaller(board, ["SEND"] + names)
                        items, watched = ["RECEIVE", board.uploads + "/"], board.uploads
                        paths = [os.path.join(board.uploads, n) for n in names]
                    else:
                        make_files(board.files, files)
                        caller = TelnetCaller(board, ["RECEIVE", board.caller_dir])
                        items, watched = ["SEND", board.batch_list(names)], board.caller_dir
                        paths = [os.path.join(board.files, n) for n in names]
                    conn = board.accept()
                    door = board.run_door(conn, how, items)
                    wait_for_growth(watched, 40000)
                    os.killpg(caller.proc.pid, signal.SIGKILL)
                    conn.close()  # the board's own copy: the line drops as the caller goes
                    gone_at = time.monotonic()
                    status, out = finish(door)
                    self.assertEqual(status, 1, out.decode(errors="replace"))
                    self.assertLess(time.monotonic() - gone_at, 5.0)
                    finish(caller.proc)
                    lines = board.dsz_lines()
                    self.assertEqual([LINE_RE.match(l).group(8) for l in lines], paths, lines)
                    self.assertEqual(LINE_RE.match(lines[1]).group(1), "L", lines)

    def test_a_result_log_that_cannot_be_written_stops_the_door_at_once(self):
        board = Board(self)
        env = base_env(CLOCK_SPEED)
        env["DSZLOG"] = os.path.join(board.workdir, "no", "such", "dsz.log")
        env["TARNWK_COM1"] = "telnet-fd:99"
        r = subprocess.run([TARNWICK, "RECEIVE", board.uploads], env=env, capture_output=True,
                           timeout=20)
        self.assertEqual(r.returncode, 1)
        self.assertIn(f"Can't open {env['DSZLOG']} as DSZLOG", r.stdout.decode())


if __name__ == "__main__":
    unittest.main()
