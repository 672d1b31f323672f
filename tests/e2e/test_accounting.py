"""Every file accounted for: in both logs, on disk after a kill, and in the last line."""

import os
import signal
import time
import unittest

from harness import Transfer, check_invariants, detail, wait_for_growth

BIG = [("big.bin", "random", 1 << 20)]
# Seven files stored before the receiver is in the big last one.
STORED_FIRST = [(f"part{n}.txt", "text", 3000 + n) for n in range(1, 8)]

SENDER_MESSAGES = {"Carrier lost.", "Remote system stopped responding.", "Error limit exceeded."}
RECEIVER_MESSAGES = {"Transfer failed - communications timeout",
                     "Transfer failed - error limit exceeded", "Communications timeout."}


def wait_for_output(side, text, seconds=30.0):
    deadline = time.monotonic() + seconds
    while text not in b"".join(side.chunks).decode(errors="replace"):
        if time.monotonic() > deadline:
            raise TimeoutError(f"{text!r} never printed")
        time.sleep(0.01)


def last_line(out):
    """The output's last line, which must be ended by a newline."""
    return out.split("\n")[-2] if out.endswith("\n") else None


def entries(log):
    return [(e[1], e[2], e[3]) for e in log]


class FileGoneAtItsTurn(unittest.TestCase):
    def test_a_counted_file_deleted_before_its_turn(self):
        files = [("A.DAT", "random", 200000), ("B.DAT", "random", 3000),
                 ("C.DAT", "random", 3000)]

        def delete_b(sides, workdir):
            wait_for_output(sides["sender"], "There are 3 files to be sent")
            os.remove(os.path.join(workdir, "send", "B.DAT"))

        r = Transfer(files=files).run(during=delete_b)
        self.assertEqual(r.sender.status, 1, detail(r))
        self.assertEqual(entries(r.sender.log),
                         [("A.DAT", True, None), ("B.DAT", False, "file not found"),
                          ("C.DAT", True, None)], detail(r))
        self.assertEqual(entries(r.receiver.log),
                         [("A.DAT", True, None), ("B.DAT", False, "by remote system"),
                          ("C.DAT", True, None)], detail(r))
        check_invariants(self, r)


class InterruptedFilesLogged(unittest.TestCase):
    """Whatever ends a transfer, the receiver logs the file it was in."""

    def test_line_failures(self):
        cases = [
            ("cable cut", ["--cut-at-bytes", "300000"],
             {"remote stopped sending", "error limit exceeded"}),
            ("carrier dropped", ["--carrier-drop-at-bytes", "300000"], {"Carrier lost"}),
        ]
        for case_id, cable, reasons in cases:
            with self.subTest(case_id):
                r = Transfer(files=BIG, cable_options=cable, limit_seconds=180).run()
                self.assertEqual(r.receiver.status, 1, detail(r))
                logged = entries(r.receiver.log)
                self.assertEqual([e[:2] for e in logged], [("big.bin", False)], detail(r))
                self.assertIn(logged[0][2], reasons, detail(r))
                check_invariants(self, r)
                # Line mode says why each side ended, as its last line.
                self.assertIn(last_line(r.sender.stdout), SENDER_MESSAGES, detail(r))
                self.assertIn(last_line(r.receiver.stdout), RECEIVER_MESSAGES, detail(r))

    def test_two_signals_end_the_receiver_at_once(self):
        def stop_receiver(sides, workdir):
            wait_for_growth(os.path.join(workdir, "recv"), 100000)
            sides["receiver"].signal(signal.SIGTERM)
            sides["receiver"].signal(signal.SIGINT)

        r = Transfer(files=BIG, limit_seconds=180).run(during=stop_receiver)
        self.assertEqual(r.receiver.status, 1, detail(r))
        self.assertEqual(entries(r.receiver.log), [("big.bin", False, "by user")], detail(r))
        self.assertEqual(last_line(r.receiver.stdout), "User cancelled transfer", detail(r))
        check_invariants(self, r)

    def test_refused_at_its_start(self):
        cases = [
            ("missing directory", [("one.txt", "text", 2000)], "missing/one.txt",
             [("one.txt", False, "Can't open file")]),
            ("single-file destination, two files",
             [("one.txt", "text", 2000), ("two.txt", "text", 2000)], "recv/only.txt",
             [("one.txt", False, "Too many files")]),
        ]
        for case_id, files, receive_to, logged in cases:
            with self.subTest(case_id):
                r = Transfer(files=files, receive_to=receive_to).run()
                self.assertEqual(r.receiver.status, 1, detail(r))
                self.assertEqual(entries(r.receiver.log), logged, detail(r))
                self.assertEqual(os.listdir(os.path.join(r.workdir, "recv")), [], detail(r))


class LogOnDiskAtOnce(unittest.TestCase):
    """A receiver that runs no clean-up still leaves the lines of the files it stored."""

    def test_killed_after_storing_seven_files(self):
        def stop(kind):
            def during(sides, workdir):
                # The big last file grows: the seven before it are stored and logged.
                wait_for_growth(os.path.join(workdir, "recv"), 100000)
                if kind == "SIGKILL":
                    sides["receiver"].signal(signal.SIGKILL)
                else:
                    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                        sides["receiver"].signal(sig)
            return during

        for kind, status in (("SIGKILL", -signal.SIGKILL), ("third signal", 1)):
            with self.subTest(kind):
                r = Transfer(files=STORED_FIRST + BIG, limit_seconds=180).run(during=stop(kind))
                self.assertEqual(r.receiver.status, status, detail(r))
                stored = [e for e in entries(r.receiver.log) if e[1]]
                self.assertEqual([e[0] for e in stored], [n for n, _, _ in STORED_FIRST],
                                 detail(r))
                check_invariants(self, r, hidden_left=True)


class ClosingMessageStays(unittest.TestCase):
    def test_on_the_terminal_after_the_panel(self):
        r = Transfer(files=BIG, cable_options=["--carrier-drop-at-bytes", "300000"],
                     in_terminal="sender", display="ON", limit_seconds=180).run()
        self.assertEqual(r.sender.status, 1, detail(r))
        # The last screen, taken after the program ended: the panel is gone and
        # the message is a line of its own.
        last = r.sender.stdout.split("\f")[-1]
        self.assertIn("Carrier lost.", last.splitlines(), last)
        self.assertNotIn("Press ENTER", last, last)


if __name__ == "__main__":
    unittest.main()
