#!/usr/bin/env python3
"""Whole transfers over the paced cable at 115200, beside lrzsz's ZMODEM.

One row per case and tool:
  wall      host seconds from the start of both sides until both have exited
  exits     host seconds from the start to the sender's and to the receiver's
            exit
  of line   payload bytes over the wall time, against the line's 11,520 B/s
            (for text: the same figure as a multiple of the line)
  line use  bytes the cable carried from sender to receiver over the time from
            the first to the last of them, against the line: how full the line
            is while the transfer streams
  payload   payload bytes over that same time, against the line (the
            protocol's framing takes the rest of the line use)
  CPU       host CPU of each side over the line-use time, in % of a core
and whether every file arrived intact.

Cases (rows):
  random    1 MiB random, over cable: ends
  30x10k    30 files of 10 KiB random
  ber1e-5   1 MiB random, bit error rate 1e-5
  ber1e-4   1 MiB random, bit error rate 1e-4 and bursts (8 bytes, rate 1e-5)
  text      1 MiB of real text: the licence texts every Debian system installs
            (/usr/share/common-licenses), one after the other, cut to 1 MiB
  30x10kmix 30 files of 10 KiB: text, random and binary records in turn
  3x2k      3 files of 2 KB: start to prompt
  tty       300 KB random with both sides on pty ends: tarnwick's tty line end
            sends into a pty, the cable carries it to a pty whose other side
            is a tarnwick receiver on its own tty line end
lrzsz (sz/rz) always runs on pty ends of the same cable, so its rows are the
same set-up as the tty row. Its receiver often exits 30 s after its sender:
sz writes its last "OO" and then flushes the pty's output, which the paced
cable has not read yet, so rz waits three times ten seconds for it. Its
sender's exit is then the figure to compare with.

A benchmark, not a test: it runs in real time (about twenty minutes for all
rows) and asserts nothing.

usage: bench/transfer/run.py [--build DIR] [--quick | --cases random,tty,...]
                             [--tools tarnwick,lrzsz] [--together] [--repeat N]
"""

import argparse
import concurrent.futures
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LINE_BYTES_PER_S = 11520
UNUSED = {f"TARNWK_COM{n}": f"/nonexistent/com{n}" for n in range(1, 5)}
CASES = ["random", "30x10k", "ber1e-5", "ber1e-4", "text", "30x10kmix", "3x2k", "tty"]
# Rows whose payload compresses: their "of line" is a multiple of the line.
COMPRESSIBLE = ("text", "30x10kmix")
LICENCE_DIR = "/usr/share/common-licenses"
WAIT_LIMIT_S = 900  # the cable's own limit; each run has a tighter one (run_limit)


def real_text(size):
    """The licence texts, each once (links skipped), repeated until size, cut there."""
    names = sorted(n for n in os.listdir(LICENCE_DIR)
                   if not os.path.islink(os.path.join(LICENCE_DIR, n)))
    texts = []
    for n in names:
        with open(os.path.join(LICENCE_DIR, n), "rb") as f:
            texts.append(f.read())
    whole = b"".join(texts)
    if not whole:
        sys.exit(f"no text in {LICENCE_DIR}")
    return (whole * (size // len(whole) + 1))[:size]


def binary_records(rng, size):
    """Fixed 32-byte records as a program writes them: a counting key, a time
    stamp, small values, a status byte and zero padding."""
    out = bytearray()
    key, stamp = rng.randrange(1 << 16), 1_700_000_000 + rng.randrange(1 << 20)
    while len(out) < size:
        key += 1
        stamp += rng.randrange(60)
        values = [rng.randrange(1000) for _ in range(4)]
        out += key.to_bytes(4, "little") + stamp.to_bytes(4, "little")
        out += b"".join(v.to_bytes(2, "little") for v in values)
        out += bytes([rng.choice((0, 0, 0, 1, 2))]) + bytes(15)
    return bytes(out[:size])


def mixed_files(rng, count, size):
    text = real_text(count * size)
    data = {}
    for i in range(count):
        kind = ("txt", "bin", "dat")[i % 3]
        if kind == "txt":
            content = text[i * size:(i + 1) * size]
        elif kind == "bin":
            content = rng.randbytes(size)
        else:
            content = binary_records(rng, size)
        data[f"m{i:02d}.{kind}"] = content
    return data


def make_case_files(directory, case):
    rng = random.Random(7)
    if case in ("random", "ber1e-5", "ber1e-4"):
        data = {"random.bin": rng.randbytes(1 << 20)}
    elif case == "tty":
        data = {"random.bin": rng.randbytes(300_000)}
    elif case == "text":
        data = {"text.txt": real_text(1 << 20)}
    elif case == "30x10kmix":
        data = mixed_files(rng, 30, 10240)
    elif case == "3x2k":
        data = {f"small{i}.dat": rng.randbytes(2000) for i in range(3)}
    else:
        data = {f"f{i:02d}.dat": rng.randbytes(10240) for i in range(30)}
    for name, content in data.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
    return list(data), sum(len(c) for c in data.values())


def noise_options(case):
    if case == "ber1e-5":
        return ["--bit-error-rate", "1e-5", "--seed", "5"]
    if case == "ber1e-4":
        return ["--bit-error-rate", "1e-4", "--burst-rate", "1e-5", "--burst-length", "8",
                "--seed", "5"]
    return []


def wait_path(path, seconds=10):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise TimeoutError(path)
        time.sleep(0.02)


def run_side(args, env, cwd, stdin=None, stdout=None):
    return subprocess.Popen(args, env=env, cwd=cwd, stdin=stdin or subprocess.DEVNULL,
                            stdout=stdout or subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def wait_all(procs, deadline):
    """{name: (exit status, CPU seconds, exit time)} of every process, watched
    together so that each exit time is its own; all are killed (with their
    groups) past the deadline. Each exit wakes the wait through the process's
    pidfd, so an exit time is not late by a polling interval."""
    results, running = {}, dict(procs)
    pidfds = {name: os.pidfd_open(proc.pid) for name, proc in running.items()}
    try:
        while running:
            left = max(0.0, deadline - time.monotonic())
            select.select([pidfds[name] for name in running], [], [], left)
            now = time.monotonic()
            for name, proc in list(running.items()):
                pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
                if pid:
                    results[name] = (os.waitstatus_to_exitcode(status),
                                     usage.ru_utime + usage.ru_stime, now)
                    del running[name]
            if running and now > deadline:
                for proc in running.values():
                    os.killpg(proc.pid, signal.SIGKILL)
                deadline = now + 5
    finally:
        for fd in pidfds.values():
            os.close(fd)
    return results


class Cable:
    """tarnwick-cable between two ends; its statistics once stopped."""

    def __init__(self, build, workdir, ends, case):
        env = dict(os.environ, **UNUSED)
        env.pop("TARNWK_CLOCK_SPEED", None)
        self.stats_path = os.path.join(workdir, "cable.stats")
        with open(self.stats_path, "wb") as stats:
            self.proc = subprocess.Popen(
                [os.path.join(build, "tarnwick-cable"), "--speed", "115200", "--duration",
                 str(WAIT_LIMIT_S + 60)] + noise_options(case) + ends,
                env=env, cwd=workdir, stdout=subprocess.DEVNULL, stderr=stats,
                start_new_session=True)

    def stop(self):
        """Stops the cable; the statistics of direction B->A as a dict."""
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        stats = {}
        with open(self.stats_path) as f:
            for line in f:
                words = line.split()
                if len(words) > 1 and words[1] == "B->A":
                    stats = dict(w.split("=", 1) for w in words[2:] if "=" in w)
        return stats


def case_dirs(case, prefix):
    workdir = tempfile.mkdtemp(prefix=prefix)
    send_dir, recv_dir = os.path.join(workdir, "send"), os.path.join(workdir, "recv")
    os.mkdir(send_dir)
    os.mkdir(recv_dir)
    names, total = make_case_files(send_dir, case)
    return workdir, send_dir, recv_dir, names, total


def all_intact(names, send_dir, recv_dir):
    def same(n):
        received = os.path.join(recv_dir, n)
        if not os.path.exists(received):
            return False
        with open(os.path.join(send_dir, n), "rb") as a, open(received, "rb") as b:
            return a.read() == b.read()
    return all(same(n) for n in names)


def run_limit(total):
    """Host seconds a run may take before it counts as failed: four times
    the line time of its payload and a minute (a tool that gives up on a noisy
    line may otherwise retry for a quarter of an hour)."""
    return 60 + 4 * total / LINE_BYTES_PER_S


def finish(procs, t0, cable, names, send_dir, recv_dir, total):
    deadline = t0 + run_limit(total)
    results = wait_all(procs, deadline)
    wall = time.monotonic() - t0
    stats = cable.stop()
    ok = all(r[0] == 0 for r in results.values()) and all_intact(
        names, send_dir, recv_dir)
    busy = float(stats.get("busy_s", "0"))
    return {"wall": wall, "total": total, "ok": ok, "send_cpu": results["send"][1],
            "send_exit": results["send"][2] - t0, "recv_exit": results["recv"][2] - t0,
            "recv_cpu": results["recv"][1], "busy": busy,
            "carried": int(stats.get("bytes", "0"))}


def tarnwick_run(build, case):
    workdir, send_dir, recv_dir, names, total = case_dirs(case, "tarnwick-bench-")
    on_ptys = case == "tty"
    if on_ptys:
        a, b = os.path.join(workdir, "a.pty"), os.path.join(workdir, "b.pty")
        ends, lines = ["pty:" + a, "pty:" + b], (a, b)
    else:
        a, b = os.path.join(workdir, "a.sock"), os.path.join(workdir, "b.sock")
        ends, lines = ["cable:" + a, "cable:" + b], ("cable:" + a, "cable:" + b)
    cable = Cable(build, workdir, ends, case)
    try:
        wait_path(a)
        wait_path(b)
        tw = os.path.join(build, "tarnwick")
        env = dict(os.environ, **UNUSED)
        env.pop("TARNWK_CLOCK_SPEED", None)
        env.pop("TARNWK", None)
        t0 = time.monotonic()
        receiver = run_side([tw, "BAUD:115200", "DISPLAY:OFF", "RECEIVE", recv_dir],
                            dict(env, TARNWK_COM1=lines[0]), workdir)
        sender = run_side([tw, "BAUD:115200", "DISPLAY:OFF", "SEND"] + names,
                          dict(env, TARNWK_COM1=lines[1]), send_dir)
        return finish([("send", sender), ("recv", receiver)], t0, cable, names, send_dir,
                      recv_dir, total)
    finally:
        cable.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def lrzsz_run(build, case):
    if not shutil.which("sz") or not shutil.which("rz"):
        return None
    workdir, send_dir, recv_dir, names, total = case_dirs(case, "lrzsz-bench-")
    a, b = os.path.join(workdir, "a.pty"), os.path.join(workdir, "b.pty")
    cable = Cable(build, workdir, ["pty:" + a, "pty:" + b], case)
    try:
        wait_path(a)
        wait_path(b)
        t0 = time.monotonic()
        with open(a, "r+b", buffering=0) as pa, open(b, "r+b", buffering=0) as pb:
            subprocess.run(["stty", "raw", "-echo"], stdin=pa, check=False)
            subprocess.run(["stty", "raw", "-echo"], stdin=pb, check=False)
            receiver = run_side(["rz", "-y", "-q"], os.environ, recv_dir, stdin=pa, stdout=pa)
            sender = run_side(["sz", "-q"] + names, os.environ, send_dir, stdin=pb, stdout=pb)
            return finish([("send", sender), ("recv", receiver)], t0, cable, names, send_dir,
                          recv_dir, total)
    finally:
        cable.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def row(case, label, r):
    if r is None:
        return f"{label:<9} (not installed)"
    of_line = r["total"] / r["wall"] / LINE_BYTES_PER_S
    of_line_text = f"{of_line:5.2f}x" if case in COMPRESSIBLE else f"{100 * of_line:5.1f}%"
    busy = r["busy"]
    use = f"{100 * r['carried'] / busy / LINE_BYTES_PER_S:5.1f}%" if busy > 0 else "    -"
    payload = f"{100 * r['total'] / busy / LINE_BYTES_PER_S:5.1f}%" if busy > 0 else "    -"
    cpu_base = busy if busy > 0 else r["wall"]
    exits = f"{r['send_exit']:10.2f} {r['recv_exit']:7.2f}"
    return (f"{label:<9} {r['wall']:7.2f} s  {exits}  {of_line_text:>7}   {use:>6}  {payload:>7}   "
            f"{100 * r['send_cpu'] / cpu_base:5.1f}% {100 * r['recv_cpu'] / cpu_base:5.1f}%   "
            f"{'ok' if r['ok'] else 'FAILED'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "../../build"))
    parser.add_argument("--quick", action="store_true", help="only the random file")
    parser.add_argument("--cases", help="comma-separated rows: " + ",".join(CASES))
    parser.add_argument("--tools", default="tarnwick,lrzsz", help="tarnwick,lrzsz or one")
    parser.add_argument("--together", action="store_true",
                        help="run both tools of a case at the same time, each on its own cable"
                             " (half the time; each sees the other as host load)")
    parser.add_argument("--repeat", type=int, default=1, help="run each case this many times")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cases = CASES
    if args.quick:
        cases = ["random"]
    if args.cases:
        cases = args.cases.split(",")
    unknown = [c for c in cases if c not in CASES]
    if unknown:
        parser.error("unknown case " + ",".join(unknown))
    tools = args.tools.split(",")
    print("115200 bps (11,520 B/s); CPU: % of a core while the line is in use")
    print(f"{'case':<9} {'tool':<9} {'wall':>9}  {'exit: send':>10} {'recv':>7}  {'of line':>7}   "
          f"{'use':>6}  {'payload':>7}   "
          f"{'send':>6} {'recv':>6}")
    runners = [(t, {"tarnwick": tarnwick_run, "lrzsz": lrzsz_run}[t]) for t in tools]
    for case in [c for c in cases for _ in range(args.repeat)]:
        if args.together:
            with concurrent.futures.ThreadPoolExecutor(len(runners)) as pool:
                futures = [(t, pool.submit(run, build, case)) for t, run in runners]
                results = [(t, f.result()) for t, f in futures]
        else:
            results = [(t, run(build, case)) for t, run in runners]
        for i, (label, r) in enumerate(results):
            print(f"{case if i == 0 else '':<9} " + row(case, label, r), flush=True)
        if args.repeat > 1:
            print(flush=True)


if __name__ == "__main__":
    sys.exit(main())
