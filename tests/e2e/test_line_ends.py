"""Two tarnwick processes over the TCP line ends, with the README's own command lines.

Each pair runs over loopback on a port chosen for the run: the README's host names and
ports are replaced by it, nothing else in a line is changed. The telnet cases put the far
side behind a real telnet server (inetutils telnetd, started per caller by socat), as a
bulletin board would. Every process is bounded in time and ended by its own id.
"""

import os
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from harness import BUILD, ChildSide, Processes, TARNWICK, base_env, wait_for_growth

README = os.path.join(os.path.dirname(__file__), "../../README.md")
CLOCK_SPEED = 10
TELNETD = shutil.which("telnetd", path=os.environ.get("PATH", "") + ":/usr/sbin")
SOCAT = shutil.which("socat")


def readme_text():
    with open(README) as f:
        return f.read()


def readme_line(start):
    """The README line that begins with start (exactly one must)."""
    lines = [l for l in readme_text().split("\n") if l.startswith(start)]
    assert len(lines) == 1, f"README lines starting {start!r}: {lines}"
    return lines[0]


def readme_block(after):
    """The code block that follows the README text after."""
    text = readme_text()
    at = text.index(after)
    block = re.search(r"```sh\n(.*?)```", text[at:], re.S)
    return block.group(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def line_file_data():
    """A file the line ends must carry unharmed: 0xFF runs, telnet commands, CR NUL."""
    rng = random.Random(1414)
    parts = []
    for run in (1, 2, 3, 254, 255, 256, 1000):
        parts += [rng.randbytes(rng.randint(1, 300)), b"\xff" * run]
    parts += [b"\xff\xfb\x01\xff\xfd\x03\xff\xfa\x18\x01\xff\xf0", b"\r\x00" * 40, b"\r\n\r\r",
              b"\xff\x03\xff\x07\xff\x00", rng.randbytes(20000), b"\xff" * 3000]
    return b"".join(parts)


class Pair:
    """One run's directories, environment and processes."""

    def __init__(self, tc):
        self.tc = tc
        self.workdir = tempfile.mkdtemp(prefix="tarnwick-ends-")
        self.send_dir = os.path.join(self.workdir, "send")
        self.incoming = os.path.join(self.workdir, "incoming")
        os.mkdir(self.send_dir)
        os.mkdir(self.incoming)
        self.data = line_file_data()
        with open(os.path.join(self.send_dir, "report.txt"), "wb") as f:
            f.write(self.data)
        self.procs = Processes()
        self.clock_speed = CLOCK_SPEED
        tc.addCleanup(self.procs.close)
        tc.addCleanup(shutil.rmtree, self.workdir, True)

    def env(self):
        env = base_env(self.clock_speed)
        env["PATH"] = os.path.abspath(BUILD) + ":" + env.get("PATH", "/usr/bin:/bin")
        return env

    def start(self, line, side):
        """Runs a README-style command line for side "sender" or "receiver"."""
        cwd = self.send_dir if side == "sender" else self.workdir
        return ChildSide(self.procs, ["sh", "-c", line], self.env(), cwd)

    def received(self):
        path = os.path.join(self.incoming, "report.txt")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def finish(self, sides, seconds=90):
        """Waits for every side; (status, output) by name."""
        deadline = time.monotonic() + seconds
        return {name: side.wait(deadline - time.monotonic()) for name, side in sides.items()}


def on_port(line, port):
    """A README line with its HOST:PORT put on loopback at port."""
    return re.sub(r"(tcp-listen|tcp|dosbox-listen|dosbox|telnet):[^ ]+:\d+",
                  lambda m: f"{m.group(1)}:127.0.0.1:{port}", line)


README_TCP_RECEIVE = "TARNWK_COM1=tcp-listen:"
README_TCP_SEND = "TARNWK_COM1=tcp:receiver-host:"
README_SER2NET = "TARNWK_COM1=tcp:ser2net-host:"
README_TRANSPARENT = "TARNWK_COM1=tcp:127.0.0.1:"
README_DOSBOX_SEND = "TARNWK_COM1=dosbox:"
README_DOSBOX_RECEIVE = "TARNWK_COM1=dosbox-listen:"
README_TELNET = "TARNWK_COM1=telnet:"


class Readme(str):
    """A command line taken from the README: the one that begins so."""


class TransfersOverEachEnd(unittest.TestCase):
    """A file full of 0xFF runs, both directions, through tcp and the emulator's framing."""

    CASES = [
        # (case, receiver line, sender line, TARNWK options for both)
        ("tcp, the receiver listens", Readme(README_TCP_RECEIVE), Readme(README_TCP_SEND), ""),
        ("tcp to a serial server", Readme(README_TCP_RECEIVE), Readme(README_SER2NET), ""),
        ("tcp as to the emulator's transparent mode", Readme(README_TCP_RECEIVE),
         Readme(README_TRANSPARENT), ""),
        ("tcp, the sender listens", "TARNWK_COM1=tcp:127.0.0.1:1 tarnwick RECEIVE incoming",
         "TARNWK_COM1=tcp-listen:127.0.0.1:1 tarnwick SEND report.txt", ""),
        ("emulator framing, the receiver listens", Readme(README_DOSBOX_RECEIVE),
         Readme(README_DOSBOX_SEND), "HANDSHAKE:RTS/CTS"),
        ("emulator framing, the sender listens",
         "TARNWK_COM1=dosbox:127.0.0.1:1 tarnwick RECEIVE incoming",
         "TARNWK_COM1=dosbox-listen:127.0.0.1:1 tarnwick SEND report.txt", ""),
    ]

    def test_cases(self):
        for case, receive, send, options in self.CASES:
            with self.subTest(case):
                pair = Pair(self)
                port = free_port()
                lines = {}
                for name, line in (("receiver", receive), ("sender", send)):
                    if isinstance(line, Readme):
                        line = readme_line(line)
                    lines[name] = on_port(line, port)
                if options:
                    lines = {n: f"TARNWK={options} {l}" for n, l in lines.items()}
                sides = {n: pair.start(l, n) for n, l in lines.items()}
                results = pair.finish(sides)
                for name, (status, out) in results.items():
                    self.assertEqual(status, 0, f"{name}: {lines[name]}\n{out}")
                self.assertEqual(pair.received(), pair.data)


class TcpCarrier(unittest.TestCase):
    """A peer that goes ends the other side at once, as a dropped carrier."""

    # Ten seconds without carrier end a transfer; the sender's silence limit is sixty
    # and the receiver's forty: on the sped-up clock the first is about one second,
    # the others four and six. A side that did not notice the carrier would overstay.
    NOTICED_WITHIN_SECONDS = 3.5

    def test_a_peer_killed_in_a_file(self):
        for killed in ("receiver", "sender"):
            with self.subTest(killed=killed):
                pair = Pair(self)
                with open(os.path.join(pair.send_dir, "report.txt"), "wb") as f:
                    f.write(random.Random(7).randbytes(600000))
                port = free_port()
                logs = {n: os.path.join(pair.workdir, f"{n}.log") for n in ("receiver", "sender")}
                lines = {"receiver": readme_line(README_TCP_RECEIVE),
                         "sender": readme_line(README_TCP_SEND)}
                sides = {n: pair.start(f"TARNWK=LOGFILE:{logs[n]} {on_port(l, port)}", n)
                         for n, l in lines.items()}
                wait_for_growth(pair.incoming, 30000)
                os.killpg(sides[killed].proc.pid, signal.SIGKILL)
                killed_at = time.monotonic()
                other = "sender" if killed == "receiver" else "receiver"
                status, out = sides[other].wait(30)
                took = time.monotonic() - killed_at
                self.assertEqual(status, 1, out)
                self.assertLess(took, self.NOTICED_WITHIN_SECONDS, out)
                sides[killed].wait(5)
                if other == "sender":
                    with open(logs[other], errors="replace") as f:
                        self.assertIn("Transfer cancelled: Carrier lost", f.read(), out)


class TcpConnectWaits(unittest.TestCase):
    """A sender started before its listener waits for it, saying so once."""

    def test_connect_waits_for_its_listener(self):
        pair = Pair(self)
        port = free_port()
        sender = pair.start(on_port(readme_line(README_TCP_SEND), port), "sender")
        deadline = time.monotonic() + 20
        while b"trying again" not in b"".join(sender.chunks):
            self.assertLess(time.monotonic(), deadline, b"".join(sender.chunks))
            time.sleep(0.02)
        receiver = pair.start(on_port(readme_line(README_TCP_RECEIVE), port), "receiver")
        results = pair.finish({"sender": sender, "receiver": receiver})
        for name, (status, out) in results.items():
            self.assertEqual(status, 0, f"{name}\n{out}")
        self.assertEqual(results["sender"][1].count("trying again"), 1, results["sender"][1])
        self.assertEqual(pair.received(), pair.data)

    def test_no_listener_ends_with_the_start_wait(self):
        # The start wait is 60 s for a sender and 100 s for a receiver, on a clock
        # sped up here 50 times: the connect is retried that long, then the side fails.
        for side, line in (("sender", "TARNWK_COM1=tcp:127.0.0.1:1 tarnwick SEND report.txt"),
                           ("receiver", "TARNWK_COM1=tcp:127.0.0.1:1 tarnwick RECEIVE incoming")):
            with self.subTest(side):
                pair = Pair(self)
                pair.clock_speed = 50
                started = time.monotonic()
                status, out = pair.start(on_port(line, free_port()), side).wait(30)
                self.assertEqual(status, 1, out)
                self.assertEqual(out.count("trying again"), 1, out)
                self.assertGreater(time.monotonic() - started, 1.0, "it waited before failing")

    def test_bad_addresses_fail_at_once(self):
        for value, reason in (("tcp:no-such-host.invalid:23", "no-such-host.invalid:23"),
                              ("telnet:bbs.example.org", "is not HOST:PORT")):
            with self.subTest(value):
                pair = Pair(self)
                side = pair.start(f"TARNWK_COM1={value} tarnwick SEND report.txt", "sender")
                status, out = side.wait(20)
                self.assertEqual(status, 1, out)
                self.assertIn(reason, out)


@unittest.skipUnless(TELNETD and SOCAT, "telnetd or socat missing")
class TelnetBulletinBoard(unittest.TestCase):
    """The far side behind a real telnet server, as the README sets it up, with no BAUD
    on either side: the door's line is the pty telnetd makes, the caller's a TCP line.

    The set is as large as a user's first one (431 KB): the faults it shows need a
    transfer long enough for a slower door to fall seconds behind its caller.
    """

    # After its caller has gone the door's side ends within this many host seconds.
    DOOR_GONE_WITHIN_SECONDS = 5

    def big_pair(self):
        pair = Pair(self)
        pair.data = pair.data + random.Random(431).randbytes(400_000)
        with open(os.path.join(pair.send_dir, "report.txt"), "wb") as f:
            f.write(pair.data)
        return pair

    def door(self, pair, verb_and_names, options=""):
        """The README's door script, for this run's directories and clock; the door's
        process id goes to door.pid (exec keeps it)."""
        script = readme_block("a script such as `/usr/local/bin/tw-door`")
        script = (script.replace("cd /srv/files", f"cd {pair.send_dir}")
                  .replace("SEND *.zip", verb_and_names)
                  .replace("/tmp/tw-door.log", os.path.join(pair.workdir, "door.log")))
        first, rest = script.split("\n", 1)
        pid_file = os.path.join(pair.workdir, "door.pid")
        script = (f"{first}\nexport TARNWK_CLOCK_SPEED={CLOCK_SPEED} TARNWK={options} "
                  f"PATH={os.path.abspath(BUILD)}:$PATH\necho $$ > {pid_file}\n{rest}")
        path = os.path.join(pair.workdir, "tw-door")
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, 0o755)
        return path

    def server(self, pair, door, port):
        line = readme_line("socat TCP-LISTEN:")
        line = line.replace("2323", str(port)).replace("/usr/local/bin/tw-door", door)
        line = line.replace("/usr/sbin/telnetd", TELNETD)
        # No probe of the port: a probe would be a caller. The telnet end keeps
        # trying until the server listens.
        return pair.start(line, "sender")

    def door_log(self, pair):
        path = os.path.join(pair.workdir, "door.log")
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as f:
            return f.read()

    def door_gone(self, pair):
        """Waits (bounded) for the door's process to end; whether it did."""
        with open(os.path.join(pair.workdir, "door.pid")) as f:
            stat = f"/proc/{int(f.read())}/stat"
        deadline = time.monotonic() + self.DOOR_GONE_WITHIN_SECONDS
        while time.monotonic() < deadline:
            try:
                with open(stat) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        return True
            except FileNotFoundError:
                return True
            time.sleep(0.05)
        return False

    def test_receive_from_the_board(self):
        pair = self.big_pair()
        port = free_port()
        self.server(pair, self.door(pair, "SEND report.txt"), port)
        status, out = pair.start(on_port(readme_line(README_TELNET), port), "receiver").wait(90)
        self.assertEqual(status, 0, out + self.door_log(pair))
        self.assertEqual(pair.received(), pair.data)
        self.assertTrue(self.door_gone(pair), self.door_log(pair))

    def test_send_to_the_board(self):
        pair = self.big_pair()
        port = free_port()
        self.server(pair, self.door(pair, f"RECEIVE {pair.incoming}"), port)
        line = f"TARNWK_COM1=telnet:127.0.0.1:{port} tarnwick SEND report.txt"
        status, out = pair.start(line, "sender").wait(90)
        self.assertEqual(status, 0, out + self.door_log(pair))
        self.assertEqual(pair.received(), pair.data)
        self.assertTrue(self.door_gone(pair), self.door_log(pair))

    def test_a_caller_that_goes_takes_the_door_with_it(self):
        """A caller killed in the middle of an upload: the door's side sees its
        line hang up and ends at once, and leaves no file behind."""
        pair = self.big_pair()
        port = free_port()
        self.server(pair, self.door(pair, f"RECEIVE {pair.incoming}"), port)
        line = f"TARNWK_COM1=telnet:127.0.0.1:{port} tarnwick SEND report.txt"
        caller = pair.start(line, "sender")
        wait_for_growth(pair.incoming, 60000)
        os.killpg(caller.proc.pid, signal.SIGKILL)
        caller.wait(10)
        self.assertTrue(self.door_gone(pair), self.door_log(pair))
        self.assertEqual(os.listdir(pair.incoming), [])


if __name__ == "__main__":
    unittest.main()
