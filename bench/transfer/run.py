#!/usr/bin/env python3
"""Whole transfers over the paced cable at 115200, beside lrzsz's ZMODEM.

Prints one row per case: wall time, payload bytes a second, efficiency against
the line's 11,520 bytes a second, host CPU seconds of each side, and the same
for sz/rz through the same cable (pty ends). A benchmark, not a test: it runs
in real time (about ten minutes) and asserts nothing.

usage: bench/transfer/run.py [--build DIR] [--quick | --cases random,text,...]
"""

import argparse
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

LINE_BYTES_PER_S = 11520
UNUSED = {f"TARNWK_COM{n}": f"/nonexistent/com{n}" for n in range(1, 5)}


def make_case_files(directory, case):
    rng = random.Random(7)
    names = []
    if case in ("random", "ber1e-5", "ber1e-4"):
        data = {"random.bin": rng.randbytes(1 << 20)}
    elif case == "text":
        words = "the serial line carries blocks of data between sender and receiver".split()
        text = " ".join(rng.choice(words) for _ in range(250000)).encode()[: 1 << 20]
        data = {"text.txt": text}
    else:
        data = {f"f{i:02d}.dat": rng.randbytes(10240) for i in range(30)}
    for name, content in data.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
        names.append(name)
    return names, sum(len(c) for c in data.values())


def noise_options(case):
    if case == "ber1e-5":
        return ["--bit-error-rate", "1e-5", "--seed", "5"]
    if case == "ber1e-4":
        return ["--bit-error-rate", "1e-4", "--seed", "5"]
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


def watch_for(stream, text):
    """Notes when text first appears in stream, which is drained to its end."""
    seen = []

    def read():
        for chunk in iter(lambda: stream.read1(4096), b""):
            if not seen and text in chunk:
                seen.append(time.monotonic())

    threading.Thread(target=read, daemon=True).start()
    return seen


def wait_rusage(proc, deadline):
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            return os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime
        if time.monotonic() > deadline:
            os.killpg(proc.pid, signal.SIGKILL)
            deadline = time.monotonic() + 5
        time.sleep(0.05)


def start_cable(build, workdir, ends, case):
    env = dict(os.environ, **UNUSED)
    env.pop("TARNWK_CLOCK_SPEED", None)
    cable = subprocess.Popen([os.path.join(build, "tarnwick-cable"), "--speed", "115200",
                              "--duration", "900", "--quiet"] + noise_options(case) + ends,
                             env=env, cwd=workdir, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    return cable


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


def tarnwick_run(build, case):
    workdir, send_dir, recv_dir, names, total = case_dirs(case, "tarnwick-bench-")
    a, b = os.path.join(workdir, "a.sock"), os.path.join(workdir, "b.sock")
    cable = start_cable(build, workdir, ["cable:" + a, "cable:" + b], case)
    try:
        wait_path(a)
        wait_path(b)
        tw = os.path.join(build, "tarnwick")
        env = dict(os.environ, **UNUSED)
        env.pop("TARNWK_CLOCK_SPEED", None)
        env.pop("TARNWK", None)
        t0 = time.monotonic()
        receiver = run_side([tw, "BAUD:115200", "DISPLAY:OFF", "RECEIVE", recv_dir],
                            dict(env, TARNWK_COM1="cable:" + a), workdir)
        sender = run_side([tw, "BAUD:115200", "DISPLAY:OFF", "SEND"] + names,
                          dict(env, TARNWK_COM1="cable:" + b), send_dir, stdout=subprocess.PIPE)
        first_file = watch_for(sender.stdout, b"Sending ")
        deadline = time.monotonic() + 900
        s_status, s_cpu = wait_rusage(sender, deadline)
        # Each side lets the line settle for 4 s after its transfer before it exits.
        end = time.monotonic() - 4.0
        r_status, r_cpu = wait_rusage(receiver, deadline)
        ok = s_status == 0 and r_status == 0 and all_intact(names, send_dir, recv_dir)
        # The receiver asks for the start 4 s after it begins, by design; the
        # streaming rate counts from the first file's start.
        streaming = end - first_file[0] if first_file else None
        return end - t0, total, s_cpu, r_cpu, ok, streaming
    finally:
        os.killpg(cable.pid, signal.SIGTERM)
        cable.wait()
        shutil.rmtree(workdir, ignore_errors=True)


def lrzsz_run(build, case):
    if not shutil.which("sz") or not shutil.which("rz"):
        return None
    workdir, send_dir, recv_dir, names, total = case_dirs(case, "lrzsz-bench-")
    a, b = os.path.join(workdir, "a.pty"), os.path.join(workdir, "b.pty")
    cable = start_cable(build, workdir, ["pty:" + a, "pty:" + b], case)
    try:
        wait_path(a)
        wait_path(b)
        t0 = time.monotonic()
        with open(a, "r+b", buffering=0) as pa, open(b, "r+b", buffering=0) as pb:
            subprocess.run(["stty", "raw", "-echo"], stdin=pa, check=False)
            subprocess.run(["stty", "raw", "-echo"], stdin=pb, check=False)
            receiver = run_side(["rz", "-y", "-q"], os.environ, recv_dir, stdin=pa, stdout=pa)
            sender = run_side(["sz", "-q"] + names, os.environ, send_dir, stdin=pb, stdout=pb)
            deadline = time.monotonic() + 900
            s_status, s_cpu = wait_rusage(sender, deadline)
            wall = time.monotonic() - t0
            r_status, r_cpu = wait_rusage(receiver, deadline)
        ok = s_status == 0 and r_status == 0 and all_intact(names, send_dir, recv_dir)
        return wall, total, s_cpu, r_cpu, ok, None
    finally:
        os.killpg(cable.pid, signal.SIGTERM)
        cable.wait()
        shutil.rmtree(workdir, ignore_errors=True)


def row(label, result):
    if result is None:
        return f"{label:<10} {'(not installed)':>10}"
    wall, total, s_cpu, r_cpu, ok, streaming = result
    rate = total / wall
    text = (f"{label:<10} {wall:8.1f} s {rate:9.0f} B/s {100 * rate / LINE_BYTES_PER_S:6.1f}% "
            f"cpu send {s_cpu:5.2f} s recv {r_cpu:5.2f} s {'ok' if ok else 'FAILED'}")
    if streaming:
        text += f"  streaming {100 * total / streaming / LINE_BYTES_PER_S:6.1f}%"
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "../../build"))
    parser.add_argument("--quick", action="store_true", help="only the random file")
    parser.add_argument("--cases", help="comma-separated rows: random,text,30x10k,ber1e-5,ber1e-4")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cases = ["random", "text", "30x10k", "ber1e-5", "ber1e-4"]
    if args.quick:
        cases = ["random"]
    if args.cases:
        cases = args.cases.split(",")
    print("case       tool       wall      payload rate  of line  host CPU seconds")
    for case in cases:
        tw = tarnwick_run(build, case)
        zm = lrzsz_run(build, case)
        print(f"{case:<10} " + row("tarnwick", tw), flush=True)
        print(f"{'':<10} " + row("lrzsz", zm), flush=True)
        if tw and zm:
            print(f"{'':<10} ratio tarnwick/lrzsz payload rate: {zm[0] / tw[0]:.2f}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
