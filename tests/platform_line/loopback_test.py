"""Two tarnwick-loopback processes, each an emulated PC running the serial
driver, joined by tarnwick-cable at 115200 on a sped-up clock: every byte
must arrive in order while the receiver's slow draining forces the sender to
be held (XOFF/XON, then RTS/CTS), once with the sender on a pty through
TARNWK_COM1=/dev/pts/N, and without the cable over TCP line ends (XOFF/XON on
a raw stream, RTS/CTS through the emulator's framing). Every process runs
under `timeout`."""

import os
import re
import socket
import subprocess
import tempfile
import unittest

CABLE = os.environ.get("TARNWK_CABLE", "tarnwick-cable")
LOOPBACK = os.environ.get("TARNWK_LOOPBACK", "tarnwick-loopback")
LENGTH = 64 * 1024
CLOCK_SPEED = "10"


def environment(com1):
    env = dict(os.environ, TARNWK_CLOCK_SPEED=CLOCK_SPEED, TARNWK_COM1=com1)
    for n in (2, 3, 4):
        env["TARNWK_COM%d" % n] = "/nonexistent/line"
    return env


def run_loopback(a_end, b_end, *options):
    """Starts the cable, the receiver on B and the sender on A; returns both
    results and the cable's statistics."""
    with tempfile.TemporaryDirectory() as d:
        ends = [e.replace("DIR", d) for e in (a_end, b_end)]
        cable = subprocess.Popen(
            ["timeout", "120", CABLE, "--duration", "100", *ends],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=environment("unused"))
        joints = [cable.stdout.readline().split()[1:] for _ in range(2)]
        com = [("cable:" + j[1]) if j[0] == "cable" else j[1] for j in joints]
        args = ["--bytes", str(LENGTH), "--wait-tenths", "300", "--pause-tenths", "30", *options]
        receiver = subprocess.Popen(["timeout", "100", LOOPBACK, "receive", *args],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True, env=environment(com[1]))
        sender = subprocess.run(["timeout", "100", LOOPBACK, "send", *args],
                                capture_output=True, text=True, env=environment(com[0]))
        r_out, r_err = receiver.communicate(timeout=110)
        _, c_err = cable.communicate(timeout=110)
        return (sender, (receiver.returncode, r_out, r_err), c_err)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_loopback_over(kind, *options):
    """The receiver listens on a TCP line end of the kind, the sender connects."""
    port = free_port()
    args = ["--bytes", str(LENGTH), "--wait-tenths", "300", "--pause-tenths", "30", *options]
    receiver = subprocess.Popen(["timeout", "100", LOOPBACK, "receive", *args],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=environment(f"{kind}-listen:127.0.0.1:{port}"))
    sender = subprocess.run(["timeout", "100", LOOPBACK, "send", *args],
                            capture_output=True, text=True,
                            env=environment(f"{kind}:127.0.0.1:{port}"))
    r_out, r_err = receiver.communicate(timeout=110)
    return (sender, (receiver.returncode, r_out, r_err), "(no cable)")


class LoopbackTest(unittest.TestCase):
    def check(self, result):
        sender, (code, out, err), cable_err = result
        detail = "\nsender: %s%s\nreceiver: %s%s\ncable: %s" % (
            sender.stdout, sender.stderr, out, err, cable_err)
        self.assertEqual(code, 0, detail)
        self.assertEqual(sender.returncode, 0, detail)
        self.assertIn("received bytes=%d in_order=yes" % LENGTH, out, detail)
        self.assertIn("ring_overflows=0", out, detail)
        stops = int(re.search(r"flow_stops=(\d+)", out).group(1))
        self.assertGreaterEqual(stops, 1, "the slow drain must hold the sender" + detail)

    def test_xoff_over_the_cable(self):
        self.check(run_loopback("cable:DIR/a.sock", "cable:DIR/b.sock"))

    def test_rts_cts_over_the_cable(self):
        self.check(run_loopback("cable:DIR/a.sock", "cable:DIR/b.sock", "--handshake", "rtscts"))

    # On the sped-up clock the receiver's stop margin over a socket is a few
    # milliseconds of host time; at 19200 a late wake-up on a busy machine
    # cannot overrun it, and the cases stay about flow control.
    def test_xoff_over_tcp(self):
        self.check(run_loopback_over("tcp", "--baud", "19200"))

    def test_rts_cts_over_the_emulator_framing(self):
        # The emulator's null-modem framing carries RTS to the far CTS.
        self.check(run_loopback_over("dosbox", "--handshake", "rtscts", "--baud", "19200"))

    def test_sender_on_a_pty(self):
        # A pty's kernel queue is invisible to its writer, so only a receiver
        # that keeps up with the line bounds what is in flight after an XOFF:
        # a speed any host keeps up with keeps this case about flow control.
        self.check(run_loopback("pty", "cable:DIR/b.sock", "--baud", "19200"))


if __name__ == "__main__":
    unittest.main()
