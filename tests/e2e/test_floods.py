"""A scripted server that floods the telnet or the emulator's line end and never reads.

The receiver waits for its sender as always; its start limit (100 s, a tenth of that on
the clock sped up here) must end the run whatever arrives, and its memory must stay
small: answers owed to a peer that does not read are not piled up.
"""

import os
import resource
import signal
import socket
import subprocess
import tempfile
import shutil
import time
import unittest

from harness import TARNWICK, base_env

CLOCK_SPEED = 25
START_LIMIT_S = 100 / CLOCK_SPEED
# The run began at 7 MB; the flood piled up about 20 MB a second before.
MAX_RSS_KB = 64 * 1024

FLOODS = [
    # (case, line end, what the server sends again and again)
    ("telnet: an option it refuses", "telnet", b"\xff\xfb\x01" * 4000),
    ("telnet: binary toggled", "telnet", b"\xff\xfb\x00\xff\xfc\x00" * 2000),
    ("emulator framing: the lines told again", "dosbox", b"\xff\x03" * 6000),
    ("emulator framing: breaks", "dosbox", b"\xff\x07\xff\x03" * 3000),
]


class Floods(unittest.TestCase):
    def test_a_server_that_floods_and_never_reads(self):
        for case, kind, chunk in FLOODS:
            with self.subTest(case):
                workdir = tempfile.mkdtemp(prefix="tarnwick-flood-")
                self.addCleanup(shutil.rmtree, workdir, True)
                server = socket.socket()
                self.addCleanup(server.close)
                server.bind(("127.0.0.1", 0))
                server.listen(1)
                env = base_env(CLOCK_SPEED)
                env["TARNWK_COM1"] = f"{kind}:127.0.0.1:{server.getsockname()[1]}"
                proc = subprocess.Popen([TARNWICK, "DISPLAY:OFF", "RECEIVE", workdir], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
                try:
                    server.settimeout(20)
                    conn, _ = server.accept()
                    self.addCleanup(conn.close)
                    conn.setblocking(False)
                    started = time.monotonic()
                    status = None
                    # What a send left over goes first, so every request stays whole.
                    left = b""
                    while status is None and time.monotonic() - started < 4 * START_LIMIT_S:
                        try:
                            left = left or chunk
                            left = left[conn.send(left):]
                        except BlockingIOError:
                            time.sleep(0.002)
                        except OSError:
                            pass
                        pid, status_word, usage = os.wait4(proc.pid, os.WNOHANG)
                        if pid:
                            status = os.waitstatus_to_exitcode(status_word)
                            proc.returncode = status
                    took = time.monotonic() - started
                finally:
                    if status is None:
                        os.killpg(proc.pid, signal.SIGKILL)
                        proc.wait()
                self.assertEqual(status, 1, f"still running after {took:.1f} s")
                self.assertLess(took, 3 * START_LIMIT_S)
                self.assertLess(usage.ru_maxrss, MAX_RSS_KB)


if __name__ == "__main__":
    unittest.main()
