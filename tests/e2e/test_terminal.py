"""Keys typed in a real terminal (tmux), and use from a terminal program (picocom)."""

import os
import shlex
import subprocess
import tempfile
import time
import unittest

from harness import (CABLE, TARNWICK, Processes, Transfer, base_env, check_invariants,
                     make_files, wait_for, wait_for_growth)

BIG = [("big.bin", "random", 1 << 20)]


def detail(r):
    return f"\nsender:\n{r.sender.stdout}\nreceiver:\n{r.receiver.stdout}"


class Cancels(unittest.TestCase):
    def cancel_in(self, side):
        def press_esc(sides, workdir):
            wait_for_growth(os.path.join(workdir, "recv"), 100000)
            sides[side].keys("Escape")

        return Transfer(files=BIG, in_terminal=side, display="ON", clock_speed=10,
                        limit_seconds=180).run(during=press_esc)

    def test_receiver_cancels(self):
        r = self.cancel_in("receiver")
        self.assertEqual(r.receiver.status, 1, detail(r))
        self.assertIn("User cancelled transfer", r.receiver.stdout)
        self.assertEqual(r.sender.status, 1, detail(r))
        check_invariants(self, r)
        self.assertEqual([(e[0], e[2], e[3]) for e in r.receiver.log],
                         [("Received", False, "by user")])

    def test_sender_cancels(self):
        r = self.cancel_in("sender")
        self.assertEqual(r.sender.status, 1, detail(r))
        self.assertEqual(r.receiver.status, 1, detail(r))
        check_invariants(self, r)
        self.assertEqual([(e[0], e[2], e[3]) for e in r.sender.log],
                         [("Sent", False, "by user")])
        self.assertEqual([(e[0], e[2]) for e in r.receiver.log], [("Received", False)])


class StatusLinesOnATerminal(unittest.TestCase):
    def test_a_message_after_a_status_line_keeps_none_of_it(self):
        """The receiver's batch total follows a status line that ends in a carriage return."""
        screens = []

        def watch_receiver(sides, workdir):
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                screens.append(sides["receiver"].screen())
                if "File contains" in screens[-1]:
                    return
                time.sleep(0.05)

        # At the line's own pace, so that the terminal is looked at during the file.
        r = Transfer(files=[("photo.jpg", "random", 40000)], in_terminal="receiver",
                     display="OFF", clock_speed=1).run(during=watch_receiver)
        self.assertEqual(r.receiver.status, 0, detail(r))
        totals = {line for line in screens[-1].splitlines() if line.startswith("Files total")}
        self.assertEqual(totals, {"Files total 40000 bytes"}, screens[-1])


class FromPicocom(unittest.TestCase):
    """picocom on one end of the cable runs tarnwick SEND as its send command."""

    def test_send_through_picocom(self):
        workdir = tempfile.mkdtemp(prefix="tarnwick-picocom-")
        os.mkdir(os.path.join(workdir, "recv"))
        sent = make_files(workdir, [("PICO.TXT", "text", 20000)])
        procs = Processes()
        tmux_sock = os.path.join(workdir, "tmux.sock")
        try:
            a_sock = os.path.join(workdir, "a.sock")
            pty_link = os.path.join(workdir, "pty")
            procs.start([CABLE, "--speed", "115200", "--duration", "120",
                         "cable:" + a_sock, "pty:" + pty_link], base_env(1), workdir)
            wait_for(a_sock)
            wait_for(pty_link)
            renv = base_env(1)
            renv["TARNWK_COM1"] = "cable:" + a_sock
            receiver = procs.start([TARNWICK, "DISPLAY:OFF", "RECEIVE",
                                    os.path.join(workdir, "recv")], renv, workdir)
            # picocom keeps only a short command line: the settings go in a script.
            send_cmd = os.path.join(workdir, "tw-send")
            with open(send_cmd, "w") as f:
                f.write("#!/bin/sh\nexport TARNWK_COM1=stdio TARNWK_COM2=/nonexistent "
                        "TARNWK_COM3=/nonexistent TARNWK_COM4=/nonexistent\n"
                        f"exec {shlex.quote(TARNWICK)} DISPLAY:OFF SEND \"$@\"\n")
            os.chmod(send_cmd, 0o755)
            picocom = " ".join(shlex.quote(a) for a in [
                "picocom", "-b", "115200", "--send-cmd", send_cmd, os.path.realpath(pty_link)])
            subprocess.run(["tmux", "-S", tmux_sock, "-f", "/dev/null", "new-session", "-d",
                            "-x", "80", "-y", "25", "-c", workdir, picocom],
                           check=True, timeout=10)
            self.wait_screen(tmux_sock, "Terminal ready")
            subprocess.run(["tmux", "-S", tmux_sock, "send-keys", "C-a", "C-s"], timeout=10)
            self.wait_screen(tmux_sock, "*** file:")
            subprocess.run(["tmux", "-S", tmux_sock, "send-keys", "PICO.TXT", "Enter"],
                           timeout=10)
            try:
                out, _ = receiver.communicate(timeout=90)
            except subprocess.TimeoutExpired:
                self.fail("receiver did not finish; picocom showed:\n" + self.screen(tmux_sock))
            self.assertEqual(receiver.returncode, 0, out.decode(errors="replace"))
            with open(os.path.join(workdir, "recv", "PICO.TXT"), "rb") as f:
                self.assertEqual(f.read(), sent["PICO.TXT"])
        finally:
            subprocess.run(["tmux", "-S", tmux_sock, "kill-server"], capture_output=True,
                           timeout=10)
            procs.close()

    def screen(self, sock):
        return subprocess.run(["tmux", "-S", sock, "capture-pane", "-p"],
                              capture_output=True, timeout=10).stdout.decode()

    def wait_screen(self, sock, text, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            screen = self.screen(sock)
            if text in screen:
                return
            time.sleep(0.1)
        self.fail(f"{text!r} never showed:\n{screen}")


if __name__ == "__main__":
    unittest.main()
