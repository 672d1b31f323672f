"""Transfers over a damaged line, a cut cable, a lost carrier and a side that dies."""

import os
import signal
import unittest

from harness import Transfer, check_invariants, detail, wait_for_growth

BATCH = [("first.txt", "text", 40000), ("random.bin", "random", 200000),
         ("last.txt", "text", 30000)]
BIG = [("big.bin", "random", 1 << 20)]


class NoisyLine(unittest.TestCase):
    """Damage the receiver detects and repairs: every file arrives intact."""

    CASES = [
        ("bit errors 1e-5 with bursts",
         ["--bit-error-rate", "1e-5", "--burst-rate", "2e-6", "--seed", "11"]),
        ("bit errors 1e-4 with bursts",
         ["--bit-error-rate", "1e-4", "--burst-rate", "1e-5", "--seed", "12"]),
        ("dropped bytes", ["--drop-rate", "2e-5", "--seed", "13"]),
    ]

    def test_cases(self):
        for case_id, noise in self.CASES:
            with self.subTest(case_id):
                r = Transfer(files=BATCH, cable_options=noise, clock_speed=10,
                             limit_seconds=240).run()
                self.assertEqual(r.sender.status, 0, detail(r))
                self.assertEqual(r.receiver.status, 0, detail(r))
                completed = check_invariants(self, r)
                self.assertEqual(sorted(completed.values()), sorted(n for n, _, _ in BATCH))


class BrokenLine(unittest.TestCase):
    """Failures nothing can repair: both sides give up, nothing partial is kept."""

    def assert_failed_cleanly(self, r):
        self.assertEqual(r.sender.status, 1, detail(r))
        self.assertEqual(r.receiver.status, 1, detail(r))
        completed = check_invariants(self, r)
        self.assertNotIn("big.bin", completed.values())
        for verb, name, done, reason, _ in r.sender.log:
            self.assertFalse(done, f"{name} logged complete by the sender")
            self.assertIsNotNone(reason)

    def test_cable_cut_in_a_file(self):
        r = Transfer(files=BIG, cable_options=["--cut-at-bytes", "300000"],
                     limit_seconds=180).run()
        self.assert_failed_cleanly(r)

    def test_carrier_dropped(self):
        r = Transfer(files=BIG, cable_options=["--carrier-drop-at-bytes", "300000"],
                     limit_seconds=180).run()
        self.assert_failed_cleanly(r)

    def test_receiver_killed(self):
        """One signal is the receiving user's cancel: the sender is told."""
        def kill_receiver(sides, workdir):
            wait_for_growth(os.path.join(workdir, "recv"), 100000)
            sides["receiver"].signal(signal.SIGTERM)

        r = Transfer(files=BIG, limit_seconds=180, in_terminal="sender",
                     display="ON").run(during=kill_receiver)
        self.assert_failed_cleanly(r)
        self.assertIn("Remote system cancelled.", r.sender.stdout)
        self.assertEqual([(e[0], e[2], e[3]) for e in r.receiver.log],
                         [("Received", False, "by user")])
        self.assertEqual([(e[0], e[2], e[3]) for e in r.sender.log],
                         [("Sent", False, "by remote system")])

    def test_receiver_killed_by_sigkill(self):
        """No clean-up runs: what is left must still be no file under a real name."""
        def kill_receiver(sides, workdir):
            wait_for_growth(os.path.join(workdir, "recv"), 100000)
            sides["receiver"].signal(signal.SIGKILL)

        r = Transfer(files=BIG, existing={"big.bin": b"already here"},
                     limit_seconds=180).run(during=kill_receiver)
        self.assertEqual(r.sender.status, 1, detail(r))
        self.assertEqual(r.receiver.status, -signal.SIGKILL, detail(r))
        check_invariants(self, r, hidden_left=True)
        left = os.listdir(os.path.join(r.workdir, "recv"))
        self.assertEqual(sorted(n for n in left if not n.startswith(".")), ["big.bin"])
        self.assertTrue(any(n.startswith(".") for n in left), left)

    def test_sender_killed(self):
        """One signal is the sending user's cancel: its cancel message leaves."""
        def kill_sender(sides, workdir):
            wait_for_growth(os.path.join(workdir, "recv"), 100000)
            sides["sender"].signal(signal.SIGINT)

        r = Transfer(files=BIG, limit_seconds=180).run(during=kill_sender)
        self.assert_failed_cleanly(r)
        self.assertEqual([(e[0], e[2], e[3]) for e in r.sender.log],
                         [("Sent", False, "by user")])
        self.assertEqual([(e[0], e[2], e[3]) for e in r.receiver.log],
                         [("Received", False, "by remote system")])


if __name__ == "__main__":
    unittest.main()
