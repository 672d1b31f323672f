"""RESUME:ON: a file broken off in one run is finished by a later run, which carries only the rest."""

import os
import re
import signal
import time
import unittest

from harness import Transfer, check_invariants, detail, read_log, wait_for_growth

RANDOM = [("random.bin", "random", 100000)]
TEXT = [("report.txt", "text", 300000)]


def carried_to_receiver(r):
    """Bytes the cable carried from the sender (B) to the receiver (A)."""
    return int(re.search(r"B->A bytes=(\d+)", r.cable_stats).group(1))


def recv_names(r):
    return sorted(os.listdir(os.path.join(r.workdir, "recv")))


def hidden(r):
    return [n for n in recv_names(r) if n.startswith(".")]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def log_text(r):
    return read_log(os.path.join(r.workdir, "recv.log"))


def cut_run(files, cut_at, options=("RESUME:ON",)):
    return Transfer(files=files, receiver_options=list(options),
                    cable_options=["--cut-at-bytes", str(cut_at)], limit_seconds=120).run()


class Resume(unittest.TestCase):
    def assert_complete(self, r, name):
        self.assertEqual(r.sender.status, 0, detail(r))
        self.assertEqual(r.receiver.status, 0, detail(r))
        completed = check_invariants(self, r)  # byte for byte, with its date
        self.assertEqual(list(completed.values()), [name])
        self.assertEqual(hidden(r), [])

    def test_cut_then_resumed(self):
        """Cut at about 60% of the line bytes; the second run carries only the rest."""
        cases = [("uncompressed", RANDOM, 60000), ("compressed", TEXT, 60000)]
        for case_id, files, cut_at in cases:
            with self.subTest(case_id):
                first = cut_run(files, cut_at)
                self.assertEqual(first.receiver.status, 1, detail(first))
                check_invariants(self, first, hidden_left=True)
                self.assertEqual([n for n in recv_names(first) if not n.startswith(".")], [])
                self.assertEqual(len(hidden(first)), 1, recv_names(first))
                data = read(os.path.join(first.workdir, "recv", hidden(first)[0]))
                kept = len(data)
                name = files[0][0]
                self.assertGreater(kept, 0)
                self.assertEqual(data, first.sent[name][:kept])

                second = Transfer(files=files, receiver_options=["RESUME:ON"], after=first,
                                  limit_seconds=120).run()
                self.assert_complete(second, name)
                self.assertIn(f"Received {name} : Completed\n  Saved as "
                              f"{os.path.join(second.workdir, 'recv', name)}\n"
                              f"  Resumed at {kept}\n", log_text(second))
                # The whole file at the first run's rate of line bytes per file byte;
                # the second run carries the rest and the start of the batch.
                whole = carried_to_receiver(first) * len(first.sent[name]) / kept
                self.assertLess(carried_to_receiver(second), 0.75 * whole, detail(second))

    def test_receiver_killed_then_resumed(self):
        def kill_receiver(sides, workdir):
            wait_for_growth(os.path.join(workdir, "recv"), 30000)
            sides["receiver"].signal(signal.SIGKILL)

        first = Transfer(files=RANDOM, receiver_options=["RESUME:ON"],
                         limit_seconds=120).run(during=kill_receiver)
        self.assertEqual(first.receiver.status, -signal.SIGKILL, detail(first))
        check_invariants(self, first, hidden_left=True)
        self.assertEqual([n for n in recv_names(first) if not n.startswith(".")], [])
        self.assertEqual(len(hidden(first)), 1, recv_names(first))
        partial = os.path.join(first.workdir, "recv", hidden(first)[0])
        kept = read(partial)
        self.assertGreater(len(kept), 0)
        self.assertEqual(kept, first.sent["random.bin"][:len(kept)])

        second = Transfer(files=RANDOM, receiver_options=["RESUME:ON"], after=first,
                          limit_seconds=120).run()
        self.assert_complete(second, "random.bin")
        self.assertIn(f"  Resumed at {len(kept)}\n", log_text(second))

    def test_changed_file_is_received_whole(self):
        first = cut_run(RANDOM, 60000)
        self.assertEqual(len(hidden(first)), 1, recv_names(first))
        path = os.path.join(first.workdir, "send", "random.bin")
        stamp = time.mktime((2020, 1, 2, 3, 4, 6, 0, 0, -1))
        os.utime(path, (stamp, stamp))

        second = Transfer(files=RANDOM, receiver_options=["RESUME:ON"], after=first,
                          limit_seconds=120).run()
        self.assert_complete(second, "random.bin")  # the stale partial is gone too
        self.assertNotIn("Resumed at", log_text(second))
        self.assertGreater(carried_to_receiver(second), 100000)

    def test_resume_off_ignores_a_kept_partial(self):
        first = cut_run(RANDOM, 60000)
        self.assertEqual(len(hidden(first)), 1, recv_names(first))
        partial = os.path.join(first.workdir, "recv", hidden(first)[0])
        kept = read(partial)

        second = Transfer(files=RANDOM, after=first, limit_seconds=120).run()
        self.assertEqual(second.receiver.status, 0, detail(second))
        check_invariants(self, second, hidden_left=True)
        self.assertNotIn("Resumed at", log_text(second))
        self.assertGreater(carried_to_receiver(second), 100000)
        self.assertEqual(read(partial), kept)

    def test_resume_off_keeps_nothing(self):
        first = cut_run(RANDOM, 60000, options=())
        self.assertEqual(first.receiver.status, 1, detail(first))
        self.assertEqual(recv_names(first), [])


if __name__ == "__main__":
    unittest.main()
