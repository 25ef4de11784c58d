"""What the helper does with the application's own frames when they come in
awkward amounts, against OpenSSH's sshd on loopback:

- 1.3 MB of terminal input queued before the open frame, before the
  host-key answer and before the password answer: the helper goes on
  reading, takes the answer behind the input, logs in, and the remote
  `wc -c` counts every input byte;
- a frame header announcing more than the largest frame (64 MiB) ends the
  session at once with one fatal error naming it, while a header of exactly
  64 MiB is waited for as usual;
- a settings map with a duplicate key, keys out of order or a pair cut
  short is refused with one fatal error naming the problem.

Usage: test_app_input_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import shutil
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402

HELPER = None
DEADLINE = 60.0
INPUT_SIZE = 1300000
MAX_FRAME_PAYLOAD = 64 << 20
SPECIAL_EOF = 1


def input_frames(total):
    block = bytes(range(256)) * 254  # 65024 bytes
    out, left = [], total
    while left:
        n = min(left, len(block))
        out.append(fd.frame(fd.INPUT, block[:n]))
        left -= n
    return b"".join(out)


def write_within(d, data, what):
    """Writes `data` to the helper from a thread; fails when the helper has
    not taken it all within the deadline (it stopped reading)."""
    done = threading.Event()

    def run():
        try:
            d.send_raw(data)
        except OSError:
            pass
        done.set()

    t = threading.Thread(target=run, daemon=True)
    t.start()
    if not done.wait(DEADLINE):
        d.proc.kill()  # unblocks the writer
        raise AssertionError("the helper stopped reading its input %s" % what)


class InputBeforeAnswers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.user = sshd_peer.TestUser()
        try:
            cls.sshd = sshd_peer.Sshd("PasswordAuthentication yes\n"
                                      "KbdInteractiveAuthentication no\n")
        except BaseException:
            cls.user.remove()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.sshd.cleanup()
        cls.user.remove()

    def run_session(self, place):
        d = fd.FrameDriver(HELPER)
        self.addCleanup(d.close)
        d.expect(fd.HELLO)
        data = input_frames(INPUT_SIZE)
        settings = {"Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": str(self.sshd.port),
                    "UserName": self.user.name, "AuthKI": "0", "TryAgent": "0", "NoPTY": "1",
                    "RemoteCommand": "wc -c"}
        if place == "open":
            write_within(d, data, "before the open frame")
        d.send(fd.OPEN, fd.settings_map(settings))
        log, out, eof_sent = [], b"", False
        deadline = time.monotonic() + DEADLINE
        while True:
            f = d.next_frame(max(0.0, deadline - time.monotonic()))
            self.assertIsNotNone(f, "helper output ended; log %r" % log)
            t, p = f
            if t == fd.HOSTKEY:
                if place == "hostkey":
                    write_within(d, data, "before the host-key answer")
                d.send(fd.HOSTKEY_REPLY, fd.u32(fd.Reader(p).u32()) + fd.byte(1))
            elif t == fd.PROMPT:
                if place == "password":
                    write_within(d, data, "before the password answer")
                pid = fd.Reader(p).u32()
                d.send(fd.PROMPT_REPLY, fd.u32(pid) + fd.boolean(True)
                       + fd.string(self.user.password))
            elif t == fd.EVENTLOG:
                log.append(fd.decode_string(p))
                if log[-1].startswith("Started a shell/command") and not eof_sent:
                    d.send(fd.SPECIAL, fd.u32(SPECIAL_EOF) + fd.u32(0))
                    eof_sent = True
            elif t == fd.OUTPUT:
                out += p[1:]
            elif t == fd.FATAL:
                self.fail("fatal error %r; log %r" % (fd.decode_string(p), log))
            elif t == fd.EXIT:
                self.assertEqual(fd.decode_exit(p), (0, ""))
                break
        # After the "Using username" line, the remote count.
        self.assertEqual(out.split(b"\n")[-2:], [str(INPUT_SIZE).encode(), b""], out[-200:])

    def test_input_before_the_open_frame(self):
        self.run_session("open")

    def test_input_before_the_host_key_answer(self):
        self.run_session("hostkey")

    def test_input_before_the_password_answer(self):
        self.run_session("password")


class FrameHeaderLimit(unittest.TestCase):
    def test_header_over_64_mib_is_fatal_at_once(self):
        with fd.FrameDriver(HELPER) as d:
            d.expect(fd.HELLO)
            d.send_raw(fd.byte(fd.INPUT) + fd.u32(MAX_FRAME_PAYLOAD + 1))
            want = ("Frame of type 2 from the application announces %d bytes, more than the "
                    "largest frame (%d bytes)" % (MAX_FRAME_PAYLOAD + 1, MAX_FRAME_PAYLOAD))
            self.assertEqual(fd.decode_string(d.expect(fd.FATAL, skip=(fd.EVENTLOG,))), want)
            self.assertEqual(d.expect_exit(skip=(fd.EVENTLOG,)), (-1, want))

    def test_header_of_exactly_64_mib_is_waited_for(self):
        with fd.FrameDriver(HELPER) as d:
            d.expect(fd.HELLO)
            d.send_raw(fd.byte(fd.INPUT) + fd.u32(MAX_FRAME_PAYLOAD) + b"x" * 1000)
            d.close_input()
            self.assertEqual(d.expect_exit(skip=(fd.EVENTLOG,)), (-1, ""))


class SettingsMaps(unittest.TestCase):
    """The open frame's settings map must be what the application always
    sends; anything else ends the session with one fatal error."""

    def test_maps_not_sorted_unique_and_whole_are_refused(self):
        pair = lambda k, v: fd.string(k) + fd.string(v)  # noqa: E731
        cases = [
            (pair("HostName", "a") + pair("HostName", "b"),
             'Settings refused: duplicate key "HostName"'),
            (pair("Protocol", "raw") + pair("HostName", "b"),
             'Settings refused: key "HostName" is out of ascending order'),
            (pair("HostName", "a") + fd.string("Protocol"),
             "Settings refused: the settings map ends inside a pair"),
        ]
        for payload, want in cases:
            with self.subTest(want=want), fd.FrameDriver(HELPER) as d:
                d.expect(fd.HELLO)
                d.send(fd.OPEN, payload)
                self.assertEqual(fd.decode_string(d.expect(fd.FATAL, skip=(fd.EVENTLOG,))), want)
                self.assertEqual(d.expect_exit(skip=(fd.EVENTLOG,)), (-1, want))


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
