"""Serial sessions through vendrel-session's frames, over a socat pair of
pseudo-terminals: the helper opens one end, the test talks on the other and
reads the line settings back with stty while the session runs.

Usage: test_serial_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import framedriver as fd  # noqa: E402
from sessionpeers import DEADLINE, frames_until, output_of  # noqa: E402

HELPER = None


def stty_words(path):
    text = subprocess.run(["stty", "-F", path, "-a"], capture_output=True, text=True,
                          timeout=DEADLINE).stdout
    words = {w.strip(";") for w in text.split()}
    m = re.search(r"speed (\d+) baud", text)
    if m:
        words.add("speed %s baud" % m.group(1))
    return words


class SerialFrames(unittest.TestCase):
    def setUp(self):
        if shutil.which("socat") is None:
            self.skipTest("socat is needed (Debian package socat)")
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        self.a = os.path.join(tmp, "A")
        self.b = os.path.join(tmp, "B")
        self.socat = subprocess.Popen(
            ["socat", "PTY,link=%s,raw,echo=0" % self.a, "PTY,link=%s,raw,echo=0" % self.b],
            stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_socat)
        deadline = time.monotonic() + DEADLINE
        while not (os.path.exists(self.a) and os.path.exists(self.b)):
            if time.monotonic() > deadline or self.socat.poll() is not None:
                self.skipTest("socat did not make the pty pair")
            # socat has no readiness signal; look again until the deadline.
            threading.Event().wait(0.01)
        self.far = os.open(self.b, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, self.far)
        self.d = fd.FrameDriver(HELPER)
        self.addCleanup(self.d.close)
        self.d.expect(fd.HELLO)
        self.frames = []
        self.log = []

    def stop_socat(self):
        if self.socat.poll() is None:
            self.socat.terminate()
        self.socat.wait(DEADLINE)

    def until(self, want):
        got = frames_until(self.d, want, DEADLINE, self.log)
        self.frames += got
        return got

    def open(self, **settings):
        s = {"Protocol": "serial", "SerialLine": self.a}
        s.update(settings)
        self.d.send(fd.OPEN, fd.settings_map(s))

    def read_far(self, n):
        got = b""
        deadline = time.monotonic() + DEADLINE
        while len(got) < n and time.monotonic() < deadline:
            try:
                got += os.read(self.far, 4096)
            except BlockingIOError:
                threading.Event().wait(0.01)
        return got

    def line_state_showing(self, word):
        """The device's state once it shows `word`, or at the deadline.

        The last configuring line is logged just before the settings are
        applied to the device, so its state is read until it shows them."""
        deadline = time.monotonic() + DEADLINE
        words = stty_words(self.a)
        while word not in words and time.monotonic() < deadline:
            threading.Event().wait(0.05)
            words = stty_words(self.a)
        return words

    def test_settings_data_break_and_hang_up(self):
        self.open(SerialSpeed="19200", SerialDataBits="7", SerialStopHalfbits="4",
                  SerialParity="1", SerialFlowControl="2")
        self.until(lambda t, p: t == fd.EVENTLOG and
                   fd.decode_string(p) == "Configuring odd parity")
        self.assertIn("Opening serial device %s" % self.a, self.log)
        self.assertIn("Configuring 7 data bits", self.log)
        words = self.line_state_showing("speed 19200 baud")
        for w in ("speed 19200 baud", "cstopb", "parodd", "crtscts", "-ixon", "-ixoff",
                  "-icanon", "-isig", "-echo", "-opost", "-icrnl", "clocal", "cread"):
            self.assertIn(w, words)

        self.d.send(fd.INPUT, b"hello\r\n\xff")
        self.assertEqual(self.read_far(8), b"hello\r\n\xff")
        os.write(self.far, b"world\r\n")
        while output_of(self.frames) != b"world\r\n":
            self.until(lambda t, p: t == fd.OUTPUT)

        self.d.send(fd.SPECIAL, fd.u32(0) + fd.u32(0))
        self.until(lambda t, p: t == fd.EVENTLOG and
                   fd.decode_string(p) == "Sending serial break at user request")

        # A change of settings reaches the line; a bad one is reported.
        self.d.send(fd.CHANGE_SETTINGS, fd.settings_map({"SerialSpeed": "57600",
                                                         "SerialFlowControl": "1"}))
        self.until(lambda t, p: t == fd.EVENTLOG and
                   fd.decode_string(p) == "Configuring XON/XOFF flow control")
        words = self.line_state_showing("speed 57600 baud")
        self.assertIn("speed 57600 baud", words)
        self.assertIn("ixon", words)
        self.d.send(fd.CHANGE_SETTINGS, fd.settings_map({"SerialDataBits": "9"}))
        got = self.until(lambda t, p: t == fd.NONFATAL)
        self.assertEqual(fd.decode_string(got[-1][1]),
                         "Invalid number of data bits (need 5, 6, 7 or 8)")
        self.assertIn("speed 57600 baud", stty_words(self.a))

        # socat going away is a hang-up: the end of the session.
        self.stop_socat()
        self.until(lambda t, p: t == fd.EXIT)
        self.assertEqual(fd.decode_exit(self.frames[-1][1]), (2147483647, ""))
        self.assertFalse([p for t, p in self.frames if t == fd.FATAL])
        self.assertIsNotNone(self.d.wait(DEADLINE))

    def wait_for_words(self, *want):
        # The log line comes just before the settings reach the device.
        deadline = time.monotonic() + DEADLINE
        words = stty_words(self.a)
        while not set(want) <= words and time.monotonic() < deadline:
            threading.Event().wait(0.05)
            words = stty_words(self.a)
        return words

    def test_mark_and_space_parity(self):
        self.open(SerialParity="3", SerialFlowControl="0")
        self.until(lambda t, p: t == fd.EVENTLOG and
                   fd.decode_string(p) == "Configuring mark parity")
        # A pty keeps CMSPAR and PARODD (not PARENB): mark is both.
        words = self.wait_for_words("cmspar", "parodd")
        self.assertIn("cmspar", words)
        self.assertIn("parodd", words)
        self.d.send(fd.CHANGE_SETTINGS, fd.settings_map({"SerialParity": "4"}))
        self.until(lambda t, p: t == fd.EVENTLOG and
                   fd.decode_string(p) == "Configuring space parity")
        words = self.wait_for_words("cmspar", "-parodd")
        self.assertIn("cmspar", words)
        self.assertIn("-parodd", words)
        self.d.send(fd.CHANGE_SETTINGS, fd.settings_map({"SerialParity": "0"}))
        self.until(lambda t, p: t == fd.EVENTLOG and
                   fd.decode_string(p) == "Configuring no parity")
        self.assertIn("-cmspar", self.wait_for_words("-cmspar"))
        self.d.send(fd.CLOSE)
        self.until(lambda t, p: t == fd.EXIT)

    def test_dsr_dtr_flow_control_is_refused(self):
        error = "Configuring serial port: DSR/DTR flow control is not supported on this system"
        before = stty_words(self.a)
        self.open(SerialFlowControl="3")
        self.until(lambda t, p: t == fd.EXIT)
        self.assertEqual(fd.decode_exit(self.frames[-1][1]), (-1, error))
        self.assertEqual(stty_words(self.a), before)

    def test_rate_without_a_termios_name(self):
        self.open(SerialSpeed="100000")
        self.until(lambda t, p: t == fd.EVENTLOG and
                   fd.decode_string(p) == "Configuring baud rate 76800")
        self.d.send(fd.INPUT, b"ok")
        self.assertEqual(self.read_far(2), b"ok")
        self.d.send(fd.CLOSE)
        self.until(lambda t, p: t == fd.EXIT)

    def test_missing_device(self):
        missing = self.a + "-missing"
        self.open(SerialLine=missing)
        self.until(lambda t, p: t == fd.EXIT)
        self.assertEqual(fd.decode_exit(self.frames[-1][1]),
                         (-1, "Opening serial port '%s': No such file or directory" % missing))


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
