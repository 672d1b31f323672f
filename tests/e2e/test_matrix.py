"""Clean-line transfers across speeds, checks, compression, handshakes and files."""

import os
import unittest

from harness import Transfer, check_invariants

SMALL = [("empty.dat", "zeros", 0), ("one.dat", "random", 1), ("notes.txt", "text", 6000),
         ("ones.bin", "ones", 5000)]

# (id, speed, clock speed, sender options, receiver options, files)
CASES = [
    ("2400 crc", 2400, 20, [], [], SMALL),
    ("19200 sender asks checksum", 19200, 20, ["CHECKTYPE:CHECKSUM"], [], SMALL),
    ("19200 receiver asks checksum", 19200, 20, [], ["CHECKTYPE:CHECKSUM"], SMALL),
    ("sender compression off", 115200, 10, ["COMPRESS:OFF"], [], SMALL),
    ("receiver compression off", 115200, 10, [], ["COMPRESS:OFF"], SMALL),
    ("rts/cts", 115200, 10, ["HANDSHAKE:RTS/CTS"], ["HANDSHAKE:RTS/CTS"], SMALL),
    ("no handshake", 19200, 20, ["HANDSHAKE:NONE"], ["HANDSHAKE:NONE"], SMALL),
    ("1 MiB random", 115200, 20, [], [], [("random.bin", "random", 1 << 20)]),
    ("1 MiB text", 115200, 20, [], [], [("text.txt", "text", 1 << 20)]),
    ("1 MiB ones, checksum", 115200, 20, ["CHECKTYPE:CHECKSUM"], [],
     [("ones.bin", "ones", 1 << 20)]),
    ("zip stays uncompressed", 115200, 10, [], [], [("archive.zip", "text", 20000)]),
    ("35 files", 115200, 10, [], [],
     [(f"file{i:02d}.txt", "text", 300 + 97 * i) for i in range(35)]),
    ("spaces and long names", 115200, 10, [], [],
     [("a name with spaces.txt", "text", 3000),
      ("a-rather-long-file-name-that-no-dos-machine-would-take.document", "random", 2500)]),
]


class Matrix(unittest.TestCase):
    def test_cases(self):
        for case_id, speed, clock, sopts, ropts, files in CASES:
            with self.subTest(case_id):
                t = Transfer(files=files, speed=speed, clock_speed=clock,
                             sender_options=sopts, receiver_options=ropts)
                r = t.run()
                detail = f"\nsender:\n{r.sender.stdout}\nreceiver:\n{r.receiver.stdout}"
                self.assertEqual(r.sender.status, 0, detail)
                self.assertEqual(r.receiver.status, 0, detail)
                completed = check_invariants(self, r)
                self.assertEqual(sorted(completed.values()), sorted(n for n, _, _ in files),
                                 detail)
                self.assertEqual(len(r.sender.log), len(files))
                for verb, name, done, _, _ in r.sender.log:
                    self.assertEqual(verb, "Sent")
                    self.assertTrue(done, name)

    def test_destination_written_as_directory(self):
        files = [("notes.txt", "text", 6000)]
        r = Transfer(files=files, receive_to="recv/", clock_speed=10).run()
        detail = f"\nsender:\n{r.sender.stdout}\nreceiver:\n{r.receiver.stdout}"
        self.assertEqual(r.sender.status, 0, detail)
        self.assertEqual(r.receiver.status, 0, detail)
        completed = check_invariants(self, r)
        self.assertEqual(completed, {os.path.join(r.workdir, "recv", "notes.txt"): "notes.txt"})


if __name__ == "__main__":
    unittest.main()
