"""Every example of the README and the manual pages, run as written where it can run here.

The examples are taken from the texts themselves: the README's code blocks and the pages'
.EX blocks. Each is run here, or is one the line-end tests run (test_line_ends.py takes its
command lines from the README), or needs what this machine has not (a USB adapter of
another machine, a serial server, a DOS emulator's own configuration); an example that is
none of these fails the test, so that a new one is given a way to run. Paths under /tmp and
device names are put in a directory of the run, nothing else in a line is changed. A shell
with job control (sh -m, in a tmux terminal) runs the blocks that start sides in the
background, as a user's interactive shell would: a background side that took the terminal
would be stopped there.
"""

import os
import re
import shlex
import shutil
import signal
import tempfile
import time
import unittest

import test_line_ends as line_ends
from harness import BUILD, ChildSide, Processes, TmuxSide, base_env, make_files

ROOT = os.path.join(os.path.dirname(__file__), "../..")
SOURCES = {"README.md": os.path.join(ROOT, "README.md"),
           "tarnwick.1": os.path.join(ROOT, "man/tarnwick.1.in"),
           "tarnwick-cable.1": os.path.join(ROOT, "man/tarnwick-cable.1.in")}
CLOCK_SPEED = 10
SOCAT = shutil.which("socat")
PICOCOM = shutil.which("picocom")


def roff_text(text):
    return text.replace("\\-", "-").replace("\\e", "\\").replace("\\(dq", '"')


def examples():
    """(source, block) for every example, in the order the texts give them."""
    found = []
    for source, path in SOURCES.items():
        with open(path) as f:
            text = f.read()
        if source.endswith(".md"):
            blocks = re.findall(r"^```[a-z]*\n(.*?)^```", text, re.S | re.M)
        else:
            blocks = [roff_text(b) for b in re.findall(r"^\.EX\n(.*?)^\.EE", text, re.S | re.M)]
        found += [(source, b) for b in blocks]
    return found


def example(source, begins):
    """The one example of source whose text begins so."""
    found = [b for s, b in examples() if s == source and b.startswith(begins)]
    assert len(found) == 1, (source, begins, found)
    return found[0]


def line_ends_runs(line):
    """Whether test_line_ends.py runs this README command line."""
    prefixes = [v for k, v in vars(line_ends).items() if k.startswith("README_")]
    return line.startswith("socat TCP-LISTEN:") or any(line.startswith(p) for p in prefixes)


# Examples run here (by the test named), and those that need what this machine lacks.
RUN_HERE = [
    ("tarnwick.1", "mkdir -p incoming\ntarnwick-cable --speed 115200 cable:/tmp/a cable:", "cable"),
    ("tarnwick-cable.1", "mkdir -p incoming\ntarnwick-cable --speed 19200", "cable"),
    ("tarnwick-cable.1", "mkdir -p incoming\ntarnwick-cable --speed 115200 cable:/tmp/a pty:",
     "cable and picocom"),
    ("tarnwick.1", "TARNWK_COM1=/dev/ttyUSB0 tarnwick BAUD:115200 SEND", "pty pair"),
    ("tarnwick.1", "TARNWK_COM1=/dev/ttyUSB0 tarnwick LOGFILE:", "pty pair"),
    ("README.md", "#!/bin/sh\nexport TARNWK_COM1=stdio TARNWK_COM2=/nonexistent "
     "TARNWK_COM3=/nonexistent TARNWK_COM4=/nonexistent\nexec", "picocom script"),
    ("tarnwick.1", "#!/bin/sh\nexport TARNWK_COM1=stdio", "picocom script"),
    ("tarnwick.1", "picocom -b 115200 --send-cmd tw-send", "picocom script"),
]
ELSEWHERE = [
    ("README.md", "./scripts/demo.sh", "the set-up commands, run by scripts/test.sh itself"),
    ("README.md", "tarnwick [OPTION:value ...]", "the command's synopsis"),
    ("README.md", "Received REPORT.TXT", "a log excerpt"),
    ("README.md", "Received BIG.DAT", "a log excerpt"),
    ("README.md", "serial1=nullmodem", "a line of the DOS emulator's own configuration"),
    ("README.md", "cmake -S . -B build", "the build, and the install test after the demo's"),
    ("tarnwick.1", "serial1=nullmodem", "a line of the DOS emulator's own configuration"),
    ("tarnwick.1", "TARNWK_COM1=dosbox:127.0.0.1:5000", "the README's, run by test_line_ends"),
    ("README.md", "export TARNWK_COM1=telnet-fd:5", "run by test_bbs as the stand-in board's door"),
    ("tarnwick.1", "export TARNWK_COM1=telnet-fd:5", "the README's door lines, run by test_bbs"),
    ("README.md", "R  46532 115200 bps", "a result log excerpt"),
    ("tarnwick.1", "R  46532 115200 bps", "a result log excerpt"),
]


def kind_of(source, block):
    for s, begins, kind in RUN_HERE:
        if s == source and block.startswith(begins):
            return kind
    for s, begins, why in ELSEWHERE:
        if s == source and block.startswith(begins):
            return "elsewhere: " + why
    lines = [l for l in block.split("\n") if l.strip()]
    if source == "README.md" and all(line_ends_runs(l) for l in lines):
        return "line ends"
    if source == "README.md" and block == line_ends.readme_block(
            "a script such as `/usr/local/bin/tw-door`"):
        return "line ends"
    return None


class EveryExampleHasAWayToRun(unittest.TestCase):
    def test_each_example_is_run_or_said_why_not(self):
        unknown = [(s, b) for s, b in examples() if kind_of(s, b) is None]
        self.assertEqual(unknown, [], "examples no test runs")
        for source, begins, _ in RUN_HERE:
            self.assertEqual(len([b for s, b in examples() if s == source and
                                  b.startswith(begins)]), 1, (source, begins))


class Run:
    """A directory for one example: /tmp/... and devices put in it, the programs on PATH."""

    def __init__(self, tc):
        self.dir = tempfile.mkdtemp(prefix="tarnwick-example-")
        self.procs = Processes()
        tc.addCleanup(shutil.rmtree, self.dir, True)
        tc.addCleanup(self.procs.close)
        tc.addCleanup(self.end_jobs)
        self.jobs_file = os.path.join(self.dir, "jobs")
        self.result_file = os.path.join(self.dir, "result")

    def env(self):
        env = base_env(CLOCK_SPEED)
        env["PATH"] = os.path.abspath(BUILD) + ":" + self.dir + ":" + env.get("PATH", "")
        return env

    def placed(self, text):
        return re.sub(r"/tmp/|/dev/ttyUSB0", lambda m: self.dir + "/" + (
            "" if m.group(0) == "/tmp/" else "ttyUSB0"), text)

    def script(self, block, name="example.sh"):
        """The block as a script for a shell with job control; each background job's
        id goes to a file as it starts, so that the test can end it by id."""
        lines = []
        for line in self.placed(block).split("\n"):
            lines.append(line)
            if line.rstrip().endswith("&"):
                lines.append(f"echo $! >> {shlex.quote(self.jobs_file)}")
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(f"set -m\nexport PATH={shlex.quote(self.env()['PATH'])}\n" +
                    "\n".join(lines) + f"\nstatus=$?\necho $status > {shlex.quote(self.result_file)}\n")
        return path

    def result(self):
        """The exit status of the block's last command (a shell with stopped jobs
        would not exit with it)."""
        if not os.path.exists(self.result_file):
            return None
        with open(self.result_file) as f:
            return int(f.read())

    def end_jobs(self):
        if not os.path.exists(self.jobs_file):
            return
        with open(self.jobs_file) as f:
            for pid in f.read().split():
                try:
                    os.killpg(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass

    def received_intact(self, tc, sent, directory):
        for name, data in sent.items():
            with open(os.path.join(directory, name), "rb") as f:
                tc.assertEqual(f.read(), data, name)


@unittest.skipUnless(shutil.which("tmux"), "tmux missing")
class CableExamples(unittest.TestCase):
    def test_two_modules_on_one_machine(self):
        for source, begins in (("tarnwick.1", "mkdir -p incoming\ntarnwick-cable --speed 115200 cable:"),
                               ("tarnwick-cable.1", "mkdir -p incoming\ntarnwick-cable --speed 19200")):
            with self.subTest(source):
                run = Run(self)
                sent = make_files(run.dir, [("notes.txt", "text", 6000),
                                            ("report.txt", "text", 3000)])
                script = run.script(example(source, begins))
                side = TmuxSide(run.procs, ["sh", script], run.env(), run.dir, run.dir, "example")
                _, screens = side.wait(120)
                self.assertEqual(run.result(), 0, screens + self.output(run))
                self.received_intact(run, sent)

    def received_intact(self, run, sent):
        run.received_intact(self, sent, os.path.join(run.dir, "incoming"))

    def output(self, run):
        path = os.path.join(run.dir, "receive.out")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    @unittest.skipUnless(PICOCOM, "picocom missing")
    def test_a_terminal_program_at_the_other_end(self):
        run = Run(self)
        script = run.script(example("tarnwick-cable.1",
                                    "mkdir -p incoming\ntarnwick-cable --speed 115200 cable:/tmp/a pty:"))
        side = TmuxSide(run.procs, ["sh", script], run.env(), run.dir, run.dir, "example")
        deadline = time.monotonic() + 30
        while "Terminal ready" not in side.screen():
            self.assertLess(time.monotonic(), deadline, side.screen())
            time.sleep(0.1)
        # The receiver waits for a sender in the background; Esc from the line ends it.
        while "Requesting start" not in self.output(run):
            self.assertLess(time.monotonic(), deadline, side.screen() + self.output(run))
            time.sleep(0.1)
        side.keys("Escape")
        while "Remote aborted" not in self.output(run):
            self.assertLess(time.monotonic(), deadline, self.output(run))
            time.sleep(0.1)
        side.keys("C-a", "C-x")
        status, screens = side.wait(20, on_closing_box=False)
        self.assertIsNotNone(status, screens)


@unittest.skipUnless(SOCAT, "socat missing")
class OverAPtyPair(unittest.TestCase):
    """The USB adapter examples, each machine's /dev/ttyUSB0 one end of a socat pty pair."""

    def test_send_and_receive(self):
        run = Run(self)
        send_dir = os.path.join(run.dir, "sender")
        receive_dir = os.path.join(run.dir, "receiver")
        for d in (send_dir, receive_dir):
            os.mkdir(d)
        os.mkdir(os.path.join(receive_dir, "incoming"))
        sent = make_files(send_dir, [("report.txt", "text", 8000), ("a.dat", "random", 5000),
                                     ("b.dat", "zeros", 3000)])
        ends = {d: os.path.join(d, "ttyUSB0") for d in (send_dir, receive_dir)}
        run.procs.start(["timeout", "100", "socat", f"PTY,link={ends[send_dir]},rawer",
                         f"PTY,link={ends[receive_dir]},rawer"], run.env(), run.dir)
        deadline = time.monotonic() + 10
        while not all(os.path.exists(e) for e in ends.values()):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        sides = {}
        for name, d, begins in (("receiver", receive_dir, "TARNWK_COM1=/dev/ttyUSB0 tarnwick LOGFILE:"),
                                ("sender", send_dir, "TARNWK_COM1=/dev/ttyUSB0 tarnwick BAUD:115200")):
            line = example("tarnwick.1", begins).strip().replace("/dev/ttyUSB0", ends[d])
            sides[name] = ChildSide(run.procs, ["sh", "-c", line], run.env(), d)
        for name, side in sides.items():
            status, out = side.wait(90)
            self.assertEqual(status, 0, f"{name}:\n{out}")
        run.received_intact(self, sent, os.path.join(receive_dir, "incoming"))
        with open(os.path.join(receive_dir, "transfer.log")) as f:
            self.assertEqual(f.read().count(": Completed"), 3)


@unittest.skipUnless(PICOCOM and shutil.which("tmux"), "picocom or tmux missing")
class PicocomScripts(unittest.TestCase):
    """The pages' tw-send and tw-receive scripts, run by picocom as its page says."""

    def test_send_and_receive_through_picocom(self):
        for source in ("README.md", "tarnwick.1"):
            with self.subTest(source):
                self.through_picocom(source)

    def through_picocom(self, source):
        run = Run(self)
        begins = [b for s, b, _ in RUN_HERE if s == source and b.startswith("#!")][0]
        send = example(source, begins)
        # "and ~/bin/tw-receive the same with RECEIVE in place of SEND "$@""
        scripts = {"tw-send": send, "tw-receive": send.replace('SEND "$@"', "RECEIVE")}
        self.assertNotEqual(scripts["tw-receive"], send)
        for name, text in scripts.items():
            path = os.path.join(run.dir, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        sent = make_files(run.dir, [("PICO.TXT", "text", 12000)])
        a_sock, pty_link = os.path.join(run.dir, "a.sock"), os.path.join(run.dir, "ttyUSB0")
        run.procs.start([os.path.join(BUILD, "tarnwick-cable"), "--speed", "115200",
                         "--duration", "120", "cable:" + a_sock, "pty:" + pty_link],
                        run.env(), run.dir)
        deadline = time.monotonic() + 10
        while not (os.path.exists(a_sock) and os.path.exists(pty_link)):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        renv = run.env()
        renv["TARNWK_COM1"] = "cable:" + a_sock
        os.mkdir(os.path.join(run.dir, "recv"))
        receiver = ChildSide(run.procs, ["tarnwick", "DISPLAY:OFF", "RECEIVE", "recv"], renv,
                             run.dir)
        line = example("tarnwick.1", "picocom -b 115200 --send-cmd tw-send").strip()
        picocom = TmuxSide(run.procs, ["sh", run.script(line, "picocom.sh")], run.env(),
                           run.dir, run.dir, "picocom")
        while "Terminal ready" not in picocom.screen():
            self.assertLess(time.monotonic(), deadline + 20, picocom.screen())
            time.sleep(0.1)
        picocom.keys("C-a", "C-s")
        while "*** file:" not in picocom.screen():
            self.assertLess(time.monotonic(), deadline + 20, picocom.screen())
            time.sleep(0.1)
        picocom.keys("PICO.TXT", "Enter")
        status, out = receiver.wait(60)
        picocom.close()
        self.assertEqual(status, 0, out)
        run.received_intact(self, sent, os.path.join(run.dir, "recv"))


if __name__ == "__main__":
    unittest.main()
