"""Two tarnwick processes joined by tarnwick-cable, and the checks every run must pass.

Each run happens in its own temporary directory: the sender's files in send/, the
receiver's destination in recv/, a log for each side, the cable's sockets. Every
process is started with a time limit and killed by its own id if it overstays.
"""

import os
import random
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass, field

BUILD = os.environ.get("TARNWK_BUILD", os.path.join(os.path.dirname(__file__), "../../build"))
TARNWICK = os.path.join(BUILD, "tarnwick")
CABLE = os.path.join(BUILD, "tarnwick-cable")

# COM ports a run does not use point nowhere, so no test can reach a real port.
UNUSED_PORTS = {f"TARNWK_COM{n}": f"/nonexistent/com{n}" for n in range(1, 5)}


def base_env(clock_speed):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TARNWK")}
    env.update(UNUSED_PORTS)
    env["TARNWK_CLOCK_SPEED"] = str(clock_speed)
    env.pop("TERM", None)
    return env


def make_files(directory, wanted):
    """wanted: list of (name, kind, size). Returns {name: bytes}."""
    rng = random.Random(1234)
    made = {}
    for name, kind, size in wanted:
        if kind == "random":
            data = rng.randbytes(size)
        elif kind == "text":
            words = ["serial", "line", "block", "restart", "modem", "carrier", "the", "a",
                     "file", "transfer", "sender", "receiver", "and", "of", "data\n"]
            out, total = [], 0
            while total < size:
                w = rng.choice(words) + " "
                out.append(w)
                total += len(w)
            data = "".join(out).encode()[:size]
        elif kind == "ones":
            data = b"\x01" * size
        elif kind == "zeros":
            data = b"\x00" * size
        else:
            raise ValueError(kind)
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        # A date in the past, so a kept time stamp is told apart from "now".
        stamp = time.mktime((2019, 3, 14, 15, 9, 26, 0, 0, -1))
        os.utime(path, (stamp, stamp))
        made[name] = data
    return made


@dataclass
class SideResult:
    status: int
    stdout: str
    log: list  # parsed log entries: (verb, name, completed, reason, saved_as)


@dataclass
class RunResult:
    sender: SideResult
    receiver: SideResult
    cable_stats: str
    workdir: str
    sent: dict = field(default_factory=dict)
    before: dict = field(default_factory=dict)


def read_log(path):
    """A side's log as text; empty when the side never wrote one."""
    if not os.path.exists(path):
        return ""
    with open(path, "r", errors="replace") as f:
        return f.read()


def parse_log(path):
    entries = []
    for line in read_log(path).split("\n"):
        if line.startswith("Sent ") or line.startswith("Received "):
            verb, rest = line.split(" ", 1)
            completed = rest.endswith(" : Completed")
            name = rest[: -len(" : Completed")] if completed else rest[:-1]
            entries.append([verb, name, completed, None, None])
        elif line.startswith("  Transfer cancelled: ") and entries:
            entries[-1][3] = line[len("  Transfer cancelled: "):]
        elif line.startswith("  Saved as ") and entries:
            entries[-1][4] = line[len("  Saved as "):]
    return [tuple(e) for e in entries]


class Processes:
    """Started processes, each ended by its own id when the run is over."""

    def __init__(self):
        self.procs = []

    def start(self, args, env, cwd):
        p = subprocess.Popen(args, env=env, cwd=cwd, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE if args[0] == CABLE else subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, start_new_session=True)
        self.procs.append(p)
        return p

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()


def wait_for(path, seconds=10.0):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise TimeoutError(f"{path} did not appear")
        time.sleep(0.02)


class ChildSide:
    """A side run as a child process with its output piped.

    The output is drained from the start by a thread of its own: both sides
    run at once, and a side whose pipe nobody empties blocks in its next
    status line and stalls the transfer for the other side too.
    """

    def __init__(self, procs, args, env, cwd):
        self.proc = procs.start(args, env, cwd)
        self.chunks = []
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        for chunk in iter(lambda: self.proc.stdout.read1(65536), b""):
            self.chunks.append(chunk)

    def signal(self, sig):
        os.kill(self.proc.pid, sig)

    def wait(self, seconds):
        try:
            self.proc.wait(timeout=max(1.0, seconds))
            status = self.proc.returncode
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            status = None
        self.reader.join(timeout=10)
        if not self.reader.is_alive():
            self.proc.stdout.close()
        return status, b"".join(self.chunks).decode(errors="replace")


class TmuxSide:
    """A side run in a real terminal: a detached tmux session of its own."""

    def __init__(self, procs, args, env, cwd, workdir, name):
        self.sock = os.path.join(workdir, f"tmux-{name}.sock")
        self.status_file = os.path.join(workdir, f"{name}.status")
        self.env = env
        inner = " ".join(shlex.quote(a) for a in args)
        # The pane stays a while after the program has ended, so that what it
        # left on the terminal can be read; close() ends it before then.
        script = (f"cd {shlex.quote(cwd)} && {inner}; echo $? > {shlex.quote(self.status_file)}; "
                  "sleep 60")
        env_args = [f"{k}={v}" for k, v in env.items() if k.startswith("TARNWK")]
        subprocess.run(["tmux", "-S", self.sock, "-f", "/dev/null", "new-session", "-d",
                        "-x", "80", "-y", "25", "env"] + env_args + ["sh", "-c", script],
                       check=True, timeout=10, env=dict(os.environ, TERM="xterm-256color"))

    def keys(self, *keys):
        subprocess.run(["tmux", "-S", self.sock, "send-keys"] + list(keys), check=False,
                       timeout=10)

    def screen(self, colours=False):
        """The pane's text; with colours, each cell's attributes as escape sequences too."""
        r = subprocess.run(["tmux", "-S", self.sock, "capture-pane", "-p"] +
                           (["-e"] if colours else []), capture_output=True, timeout=10)
        return r.stdout.decode(errors="replace")

    def resize(self, columns, rows):
        subprocess.run(["tmux", "-S", self.sock, "resize-window", "-x", str(columns), "-y",
                        str(rows)], check=True, timeout=10)

    def wait(self, seconds, on_closing_box=True):
        deadline = time.monotonic() + seconds
        # Every screen that differed from the one before; joined by form feeds,
        # the last taken once the program has ended.
        seen = []
        while not os.path.exists(self.status_file):
            if time.monotonic() > deadline:
                self.close()
                return None, "\f".join(seen)
            screen = self.screen()
            if screen and (not seen or screen != seen[-1]):
                seen.append(screen)
            # The closing box waits for ENTER.
            if on_closing_box and "ENTER" in screen.upper():
                self.keys("Enter")
            time.sleep(0.1)
        with open(self.status_file) as f:
            status = int(f.read().strip() or "-1")
        seen.append(self.screen())
        self.close()
        return status, "\f".join(seen)

    def close(self):
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], check=False, timeout=10,
                       capture_output=True)


@dataclass
class Transfer:
    """One SEND and one RECEIVE over the cable. Options are tarnwick items."""

    files: list                      # (name, kind, size) made in send/
    send_specs: list = None          # default: every file by name
    sender_options: list = field(default_factory=list)
    receiver_options: list = field(default_factory=list)
    receive_to: str = None           # relative to the run dir; default recv/
    existing: dict = field(default_factory=dict)  # files in recv/ before the run
    speed: int = 115200
    clock_speed: int = 20
    cable_options: list = field(default_factory=list)
    limit_seconds: float = 120.0
    in_terminal: str = None          # "sender" or "receiver": that side runs in tmux
    display: str = "OFF"             # DISPLAY of a side that runs in tmux
    after: "RunResult" = None        # a run whose directories this one goes on in

    def run(self, during=None):
        """during(sides, workdir) runs while both sides are up: kills, keys."""
        if self.after is None:
            workdir = tempfile.mkdtemp(prefix="tarnwick-e2e-")
        else:
            workdir = self.after.workdir
            for name in ("send.log", "recv.log", "a.sock", "b.sock"):
                if os.path.exists(os.path.join(workdir, name)):
                    os.remove(os.path.join(workdir, name))
        send_dir = os.path.join(workdir, "send")
        recv_dir = os.path.join(workdir, "recv")
        if self.after is None:
            os.mkdir(send_dir)
            os.mkdir(recv_dir)
            sent = make_files(send_dir, self.files)
        else:
            sent = self.after.sent
        before = {}
        for name, data in self.existing.items():
            with open(os.path.join(recv_dir, name), "wb") as f:
                f.write(data)
            before[name] = data
        procs = Processes()
        sides = {}
        try:
            a_sock = os.path.join(workdir, "a.sock")
            b_sock = os.path.join(workdir, "b.sock")
            cable = procs.start(cable_command(a_sock, b_sock, self), base_env(self.clock_speed),
                                workdir)
            wait_for(a_sock)
            wait_for(b_sock)
            logs = {"receiver": os.path.join(workdir, "recv.log"),
                    "sender": os.path.join(workdir, "send.log")}
            target = os.path.join(workdir, self.receive_to) if self.receive_to else recv_dir
            specs = self.send_specs if self.send_specs is not None else [n for n, _, _ in self.files]
            plans = {
                "receiver": (a_sock, self.receiver_options + ["RECEIVE", target], workdir),
                "sender": (b_sock, self.sender_options + ["SEND"] + specs, send_dir),
            }
            for name in ("receiver", "sender"):
                sock, items, cwd = plans[name]
                env = base_env(self.clock_speed)
                env["TARNWK_COM1"] = "cable:" + sock
                display = self.display if self.in_terminal == name else "OFF"
                args = [TARNWICK, f"BAUD:{self.speed}", f"DISPLAY:{display}",
                        f"LOGFILE:{logs[name]}"] + items
                if self.in_terminal == name:
                    sides[name] = TmuxSide(procs, args, env, cwd, workdir, name)
                else:
                    sides[name] = ChildSide(procs, args, env, cwd)
            if during:
                during(sides, workdir)
            deadline = time.monotonic() + self.limit_seconds
            results = {}
            for name in ("sender", "receiver"):
                status, out = sides[name].wait(deadline - time.monotonic())
                if status is None:
                    raise AssertionError(f"{name} did not finish within {self.limit_seconds} s:"
                                         f"\n{out}")
                results[name] = SideResult(status, out, parse_log(logs[name]))
            try:
                _, cstats = cable.communicate(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(cable.pid, signal.SIGTERM)
                _, cstats = cable.communicate()
            return RunResult(sender=results["sender"], receiver=results["receiver"],
                             cable_stats=(cstats or b"").decode(errors="replace"),
                             workdir=workdir, sent=sent, before=before)
        finally:
            for side in sides.values():
                if isinstance(side, TmuxSide):
                    side.close()
            procs.close()


def wait_for_growth(directory, at_least_bytes, seconds=60.0):
    """Waits until some file in directory holds at_least_bytes: a file is in transfer."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for name in os.listdir(directory):
            try:
                if os.path.getsize(os.path.join(directory, name)) >= at_least_bytes:
                    return name
            except OSError:
                pass
        time.sleep(0.01)
    raise TimeoutError(f"nothing in {directory} reached {at_least_bytes} bytes")


def detail(r):
    """Both sides' output and the cable's figures, for a failure message."""
    return (f"\nsender:\n{r.sender.stdout}\nreceiver:\n{r.receiver.stdout}"
            f"\ncable:\n{r.cable_stats}")


def cable_command(a_sock, b_sock, t):
    return ([CABLE, "--speed", str(t.speed), "--clock-speed", str(t.clock_speed),
             "--duration", str(int(t.limit_seconds) + 30)] + list(t.cable_options) +
            ["cable:" + a_sock, "cable:" + b_sock])


def check_invariants(tc, r, timestamps=True, hidden_left=False):
    """What must hold after every run, whatever happened on the line.

    hidden_left: a receiver that could not clean up (killed) or keeps partial
    files may leave hidden names (beginning with '.'); no other name may be
    left that was not completed.
    """
    recv_dir = os.path.join(r.workdir, "recv")
    tc.assertTrue(os.path.isdir(recv_dir))
    completed = {}
    for verb, name, done, reason, saved_as in r.receiver.log:
        tc.assertEqual(verb, "Received")
        if done:
            tc.assertIsNotNone(saved_as, f"completed {name} without its local name")
            completed[saved_as] = name
    present = set(os.listdir(recv_dir))
    for saved_as, name in completed.items():
        tc.assertTrue(os.path.exists(saved_as), f"{saved_as} logged complete but missing")
        with open(saved_as, "rb") as f:
            data = f.read()
        tc.assertEqual(data, r.sent[name], f"{saved_as} differs from the sender's {name}")
        if timestamps:
            sent_mtime = os.stat(os.path.join(r.workdir, "send", name)).st_mtime
            tc.assertLessEqual(abs(os.stat(saved_as).st_mtime - sent_mtime), 2.0, saved_as)
    completed_names = {os.path.basename(p) for p in completed}
    for name in present:
        if name in completed_names or (hidden_left and name.startswith(".")):
            continue
        tc.assertIn(name, r.before, f"{name} in the destination was not completed")
        with open(os.path.join(recv_dir, name), "rb") as f:
            tc.assertEqual(f.read(), r.before[name], f"existing {name} was changed")
    for name in r.before:
        if name not in completed_names:
            tc.assertIn(name, present, f"existing {name} vanished")
    return completed
