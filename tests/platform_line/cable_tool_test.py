"""tarnwick-cable driven end to end: ends on Unix sockets speaking the
cable's frames, and a pty end. Every process runs under `timeout`."""

import os
import select
import socket
import subprocess
import tempfile
import time
import tty
import unittest

CABLE = os.environ.get("TARNWK_CABLE", "tarnwick-cable")
DTR, RTS = 0x01, 0x02
CTS, DSR, DCD = 0x10, 0x20, 0x80


def data_frames(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([ord("D"), len(chunk)]) + chunk
    return bytes(out)


def modem_frame(bits):
    return bytes([ord("M"), 1, bits])


class End:
    """A cable: end played by the test: sends frames, collects what comes."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.data = bytearray()
        self.inputs = []
        self.kinds = ""     # the type of every frame, in order
        self.rates = []     # speeds the 'F' frames told

    def send(self, raw):
        self.sock.sendall(raw)

    def collect(self, until, timeout=10.0):
        """Reads frames until until(self) holds or timeout passes."""
        deadline = time.monotonic() + timeout
        while not until(self) and time.monotonic() < deadline:
            ready, _, _ = select.select([self.sock], [], [], 0.05)
            if not ready:
                continue
            chunk = self.sock.recv(65536)
            if not chunk:
                break
            self.buffer += chunk
            self._split()
        return until(self)

    def _split(self):
        while len(self.buffer) >= 2 and len(self.buffer) >= 2 + self.buffer[1]:
            kind, length = self.buffer[0], self.buffer[1]
            payload, self.buffer = self.buffer[2:2 + length], self.buffer[2 + length:]
            self.kinds += chr(kind)
            if kind == ord("F"):
                self.rates.append(int.from_bytes(payload[:4], "little"))
            if kind == ord("D"):
                self.data += payload
                self.sock.sendall(bytes([ord("A"), 1, len(payload)]))
            elif kind == ord("M"):
                self.inputs.append(payload[0])

    def close(self):
        self.sock.close()


class CableProcess:
    def __init__(self, *args, time_limit=30):
        self.dir = tempfile.TemporaryDirectory()
        self.paths = [os.path.join(self.dir.name, n) for n in ("a.sock", "b.sock")]
        ends = [a if a else "cable:" + p for a, p in zip(args[:2], self.paths)]
        self.proc = subprocess.Popen(
            ["timeout", str(time_limit), CABLE, *args[2:], *ends],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.descriptions = [self.proc.stdout.readline().split(" ", 1)[1].strip()
                             for _ in range(2)]

    def finish(self):
        out, err = self.proc.communicate(timeout=40)
        self.dir.cleanup()
        return self.proc.returncode, self.stats(err)

    @staticmethod
    def stats(err):
        stats = {}
        for line in err.splitlines():
            words = line.split()
            prefix = words[1] if len(words) > 1 and "->" in words[1] else ""
            for word in words:
                if "=" in word:
                    key, value = word.split("=", 1)
                    stats[(prefix + " " + key).strip()] = value
        return stats


def run_one_way(payload, *options):
    """A sends payload to B through a cable with options; returns what B got
    and the statistics."""
    cable = CableProcess(None, None, *options)
    a, b = End(cable.paths[0]), End(cable.paths[1])
    a.send(modem_frame(DTR | RTS) + data_frames(payload))
    b.collect(lambda e: False, timeout=1.5)
    a.close()
    b.close()
    code, stats = cable.finish()
    return bytes(b.data), stats, code


class CableToolTest(unittest.TestCase):
    def test_data_and_modem_lines_cross(self):
        cable = CableProcess(None, None, "--speed", "115200", "--clock-speed", "10")
        a, b = End(cable.paths[0]), End(cable.paths[1])
        self.assertTrue(b.collect(lambda e: e.inputs and e.inputs[-1] == 0))
        a.send(modem_frame(DTR | RTS))
        self.assertTrue(b.collect(lambda e: e.inputs[-1] == CTS | DSR | DCD))
        a.send(modem_frame(DTR))
        self.assertTrue(b.collect(lambda e: e.inputs[-1] == DSR | DCD))
        b.send(modem_frame(RTS))
        self.assertTrue(a.collect(lambda e: e.inputs and e.inputs[-1] == CTS))
        a.send(data_frames(b"hello \x00\xff world"))
        b.send(data_frames(b"back"))
        self.assertTrue(b.collect(lambda e: len(e.data) >= 14))
        self.assertTrue(a.collect(lambda e: len(e.data) >= 4))
        self.assertEqual(bytes(b.data), b"hello \x00\xff world")
        self.assertEqual(bytes(a.data), b"back")
        a.close()
        b.close()
        code, stats = cable.finish()
        self.assertEqual(code, 0, "stops by itself when both ends have gone")
        self.assertEqual(stats["A->B bytes"], "14")
        self.assertEqual(stats["B->A bytes"], "4")

    def test_a_paced_cable_tells_each_end_its_rate_first(self):
        for options, rates in ((["--speed", "57600"], [57600]), ([], [])):
            with self.subTest(options=options):
                cable = CableProcess(None, None, *options)
                ends = [End(p) for p in cable.paths]
                for end in ends:
                    self.assertTrue(end.collect(lambda e: e.inputs))
                    self.assertEqual(end.rates, rates)
                    self.assertEqual(end.kinds[0], "F" if rates else "M", end.kinds)
                    end.close()
                cable.finish()

    def test_noise_with_a_seed_is_reproducible(self):
        payload = bytes((i * 31 + 7) & 0xFF for i in range(20000))
        options = ("--seed", "7", "--bit-error-rate", "0.001", "--drop-rate", "0.002",
                   "--burst-rate", "0.0005", "--burst-length", "4")
        first, stats1, _ = run_one_way(payload, *options)
        second, stats2, _ = run_one_way(payload, *options)
        self.assertEqual(first, second)
        # The busy time is the host's; every count is the seed's.
        def counts(stats):
            return {k: v for k, v in stats.items() if not k.endswith("busy_s")}
        self.assertEqual(counts(stats1), counts(stats2))
        self.assertNotEqual(first, payload)
        self.assertGreater(int(stats1["A->B flipped_bits"]), 0)
        self.assertGreater(int(stats1["A->B dropped"]), 0)
        self.assertGreater(int(stats1["A->B burst_bytes"]), 0)
        self.assertEqual(len(first), len(payload) - int(stats1["A->B dropped"]))
        self.assertEqual(stats1["seed"], "7")
        other, _, _ = run_one_way(payload, *options[2:], "--seed", "8")
        self.assertNotEqual(other, first)

    def test_clean_cable_changes_nothing(self):
        payload = os.urandom(30000)
        got, stats, code = run_one_way(payload)
        self.assertEqual(got, payload)
        self.assertEqual(stats["A->B flipped_bits"], "0")
        self.assertEqual(code, 0)

    def test_cut_at_byte_count(self):
        payload = bytes(range(256)) * 20
        got, stats, _ = run_one_way(payload, "--cut-at-bytes", "1000")
        self.assertEqual(got, payload[:1000])
        self.assertEqual(stats["cut"], "yes")
        self.assertEqual(int(stats["A->B bytes"]) + int(stats["A->B lost"]), len(payload))

    def test_carrier_drop_at_byte_count(self):
        cable = CableProcess(None, None, "--carrier-drop-at-bytes", "50")
        a, b = End(cable.paths[0]), End(cable.paths[1])
        a.send(modem_frame(DTR | RTS))
        self.assertTrue(b.collect(lambda e: e.inputs and e.inputs[-1] & DCD))
        a.send(data_frames(bytes(100)))
        self.assertTrue(b.collect(lambda e: len(e.data) == 100 and not e.inputs[-1] & DCD))
        self.assertEqual(b.inputs[-1], CTS | DSR, "only the carrier goes")
        a.close()
        b.close()
        _, stats = cable.finish()
        self.assertEqual(stats["carrier_dropped"], "yes")
        self.assertEqual(stats["cut"], "no")

    def test_pty_end_joins_a_serial_program(self):
        with tempfile.TemporaryDirectory() as d:
            link = os.path.join(d, "com1")
            cable = CableProcess("pty:" + link, None)
            self.assertTrue(cable.descriptions[0].startswith("pty /dev/pts/"))
            b = End(cable.paths[1])
            fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(fd)
            self.assertTrue(b.collect(lambda e: e.inputs and e.inputs[-1] == CTS | DSR | DCD),
                            "an open pty counts as DTR and RTS raised")
            os.write(fd, b"from the pty \xff\x13")
            self.assertTrue(b.collect(lambda e: len(e.data) >= 15))
            self.assertEqual(bytes(b.data), b"from the pty \xff\x13")
            b.send(data_frames(b"to the pty\r\n"))
            got = b""
            deadline = time.monotonic() + 10
            while len(got) < 12 and time.monotonic() < deadline:
                if select.select([fd], [], [], 0.1)[0]:
                    got += os.read(fd, 100)
            self.assertEqual(got, b"to the pty\r\n")
            os.close(fd)
            self.assertTrue(b.collect(lambda e: e.inputs[-1] == 0), "pty closed: lines down")
            b.close()
            code, _ = cable.finish()
            self.assertEqual(code, 0)
            self.assertFalse(os.path.lexists(link))

    def test_duration_limit_and_command_line(self):
        start = time.monotonic()
        cable = CableProcess(None, None, "--duration", "0.5")
        code, stats = cable.finish()
        self.assertEqual(code, 0)
        self.assertLess(time.monotonic() - start, 20)
        self.assertEqual(stats["A->B bytes"], "0")
        run = subprocess.run(["timeout", "10", CABLE, "--help"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0)
        self.assertIn("--cut-at-bytes", run.stdout)
        # Every figure it prints is one --help (and so the manual page) explains.
        explained = {line.split("=")[0].strip() for line in run.stdout.splitlines()
                     if line[:2] == "  " and line[2] != " " and "=" in line.split()[0]}
        self.assertEqual({key.split()[-1] for key in stats}, explained)
        run = subprocess.run(["timeout", "10", CABLE, "--version"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0)
        self.assertRegex(run.stdout, r"^tarnwick-cable \(Tarnwick File Transfer Module\) \d")
        for bad in (["--bogus", "1", "pty", "pty"], ["pty"], ["--drop-rate", "2", "pty", "pty"],
                    ["nonsense", "pty"]):
            run = subprocess.run(["timeout", "10", CABLE, *bad], capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0, bad)
            self.assertIn("tarnwick-cable:", run.stderr)


if __name__ == "__main__":
    unittest.main()
