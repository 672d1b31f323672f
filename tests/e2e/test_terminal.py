"""Keys typed in a real terminal (tmux), and use from a terminal program (picocom)."""

import os
import re
import shlex
import signal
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


class PanelOn24Rows(unittest.TestCase):
    """80 x 24, most terminals' default size: the panel without its row 23."""

    LEFT_OUT = 23

    @staticmethod
    def rows_of(screen, count):
        rows = screen.split("\n")[:count]
        return rows + [""] * (count - len(rows))

    def check_every_field(self, rows):
        """The receiving panel of the second of two files, its figures under way."""
        row = lambda n: rows[n - 1]
        self.assertRegex(row(2), r"Receiving :\s+b\.bin")
        self.assertRegex(row(3), r"Storing as:\s+\S*b\.bin\s+\d+k\s+in file")
        self.assertRegex(row(4), r"Compression:OFF Total retries:\s+\d+\s+2 of 2\s+files received")
        self.assertRegex(row(5), r"Last event    :\s+\S.*\d+k\s+total received")
        self.assertIn("Present status:  Receiving", row(6))
        for bar in (9, 13):
            self.assertIn("0%", row(bar - 1))
            self.assertIn("100%", row(bar - 1))
            self.assertRegex(row(bar), r"█▒")  # filled up to a head, the rest to come
            self.assertRegex(row(bar + 1), r"0k\s+\d+k")
        self.assertRegex(row(16), r"Elapsed time:\s+\d+:\d\d─+Time remaining:\s+\d+:\d\d"
                                  r"─+Throughput:\s*\d+ bps")
        self.assertIn("Tarnwick streaming file transfer protocol", row(24))
        self.assertTrue(row(25).startswith("└"), row(25))

    def test_the_panel_shown_whole_but_one_row(self):
        compared = []

        def compare(sides, workdir):
            receiver = sides["receiver"]
            deadline = time.monotonic() + 60
            while not re.search(r"2 of 2.*\n(.*\n){4}.*█", receiver.screen()):
                self.assertLess(time.monotonic(), deadline, receiver.screen())
                time.sleep(0.05)
            # A stopped sender holds the receiver in a block read: its panel stands
            # still until the read's ten seconds run out. A pass whose screens moved
            # on meanwhile is taken again.
            sides["sender"].signal(signal.SIGSTOP)
            try:
                for _ in range(5):
                    full = receiver.screen(colours=True)
                    receiver.resize(80, 24)
                    short = self.wait_rows(receiver, 24)
                    receiver.resize(80, 25)
                    again = self.wait_rows(receiver, 25)
                    if again == full:
                        compared.append((self.rows_of(full, 25), self.rows_of(short, 24),
                                         receiver.screen()))
                        return
            finally:
                sides["sender"].signal(signal.SIGCONT)

        r = Transfer(files=[("a.bin", "random", 20000), ("b.bin", "random", 120000)],
                     in_terminal="receiver", display="ON", clock_speed=1,
                     limit_seconds=120).run(during=compare)
        self.assertEqual(r.receiver.status, 0, detail(r))
        self.assertEqual(len(compared), 1, "the panel never stood still for a comparison")
        full, short, plain = compared[0]
        self.check_every_field(self.rows_of(plain, 25))
        self.assertEqual(short, full[:self.LEFT_OUT - 1] + full[self.LEFT_OUT:])
        self.assertEqual(full[self.LEFT_OUT - 1].strip(" │\x1b[0m"), "", "a row with nothing left out")
        check_invariants(self, r)

    def wait_rows(self, side, count):
        """The screen once the program has drawn it again for count rows."""
        deadline = time.monotonic() + 10
        while True:
            screen = side.screen(colours=True)
            rows = self.rows_of(screen, count + 1)
            if "└" in rows[count - 1] and rows[count] == "" and "┌" in rows[0]:
                return screen
            self.assertLess(time.monotonic(), deadline, screen)
            time.sleep(0.05)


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
