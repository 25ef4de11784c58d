"""vendrel-session's frame transport seen from the application's side.

Usage: test_session_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import framedriver as fd  # noqa: E402

HELPER = None
NO_CODE = -1  # exit code when no backend ran

OPEN_PAYLOAD = fd.settings_map({"HostName": "host.invalid", "Protocol": "ssh"})


class SessionFrames(unittest.TestCase):
    def setUp(self):
        self.d = fd.FrameDriver(HELPER)
        self.addCleanup(self.d.close)

    def expect_hello(self):
        r = fd.Reader(self.d.expect(fd.HELLO))
        self.assertEqual(r.u32(), 1)
        self.assertEqual(r.str(), "Unidentified build")
        self.assertTrue(r.done())

    def expect_normal_end(self):
        self.assertEqual(self.d.expect_exit(), (NO_CODE, ""))
        self.assertEqual(self.d.wait(), 0)

    def expect_failed_open(self):
        self.assertEqual(fd.decode_string(self.d.expect(fd.FATAL)), "Unsupported protocol")
        self.assertEqual(self.d.expect_exit(), (NO_CODE, "Unsupported protocol"))
        self.assertEqual(self.d.wait(), 0)

    def test_hello_comes_first_even_with_input_waiting(self):
        # Written before anything is read back: the open's fatal frame must
        # still follow the hello frame.
        self.d.send(fd.OPEN, OPEN_PAYLOAD)
        self.expect_hello()
        self.expect_failed_open()

    def test_close_frame_ends_session(self):
        for payload in (b"", b"ignored payload"):
            with self.subTest(payload=payload):
                d = fd.FrameDriver(HELPER)
                self.addCleanup(d.close)
                d.expect(fd.HELLO)
                d.send(fd.CLOSE, payload)
                self.assertEqual(d.expect_exit(), (NO_CODE, ""))
                self.assertEqual(d.wait(), 0)

    def test_end_of_input_ends_session(self):
        self.expect_hello()
        self.d.close_input()
        self.expect_normal_end()

    def test_open_without_backend_is_fatal(self):
        self.expect_hello()
        self.d.send(fd.OPEN, OPEN_PAYLOAD)
        self.expect_failed_open()

    def test_protocols_that_cannot_start(self):
        # SUPDUP is in the table but refused; a name in no row of the table
        # means the default protocol, which this build does not have.
        for protocol, text in (("supdup", "This protocol is not supported yet"),
                               ("nosuchprotocol", "Unsupported protocol")):
            with self.subTest(protocol=protocol):
                d = fd.FrameDriver(HELPER)
                self.addCleanup(d.close)
                d.expect(fd.HELLO)
                d.send(fd.OPEN, fd.settings_map({"HostName": "host.invalid",
                                                 "Protocol": protocol}))
                self.assertEqual(fd.decode_string(d.expect(fd.FATAL)), text)
                self.assertEqual(d.expect_exit(), (NO_CODE, text))
                self.assertEqual(d.wait(), 0)

    def test_unknown_types_are_skipped_with_their_payload(self):
        # Each payload looks like a close frame; parsing into it would end
        # the session instead of reaching the open.
        close = fd.frame(fd.CLOSE)
        self.expect_hello()
        for type_ in (0, 13, 200, 255):
            self.d.send(type_, close * 3)
        self.d.send(fd.OPEN, OPEN_PAYLOAD)
        self.expect_failed_open()

    def test_zero_length_frames(self):
        self.expect_hello()
        self.d.send(fd.INPUT)
        self.d.send(13)
        self.d.send(fd.OPEN)  # an empty settings map still opens
        self.expect_failed_open()

    def test_frames_split_across_writes(self):
        stream = (fd.frame(fd.INPUT, b"typed bytes") + fd.frame(200, fd.frame(fd.CLOSE))
                  + fd.frame(fd.OPEN, OPEN_PAYLOAD))
        cases = {
            "whole in one write": [stream],
            "one byte per write": [stream[i:i + 1] for i in range(len(stream))],
            "cut inside headers": [stream[:3], stream[3:17], stream[17:21], stream[21:]],
        }
        for name, pieces in cases.items():
            with self.subTest(name):
                d = fd.FrameDriver(HELPER)
                self.addCleanup(d.close)
                d.expect(fd.HELLO)
                for piece in pieces:
                    d.send_raw(piece)
                self.assertEqual(fd.decode_string(d.expect(fd.FATAL)), "Unsupported protocol")
                self.assertEqual(d.expect_exit(), (NO_CODE, "Unsupported protocol"))

    def test_second_open_after_failure_is_ignored(self):
        self.expect_hello()
        self.d.send_raw(fd.frame(fd.OPEN, OPEN_PAYLOAD) * 2)
        self.expect_failed_open()  # exactly one fatal frame before the exit

    def test_termination_signals_end_session_normally(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                d = fd.FrameDriver(HELPER)
                self.addCleanup(d.close)
                d.expect(fd.HELLO)  # the handlers are in place by now
                d.signal(sig)
                self.assertEqual(d.expect_exit(), (NO_CODE, ""))
                self.assertEqual(d.wait(), 0)

    def test_incomplete_frame_at_end_of_input(self):
        self.expect_hello()
        self.d.send_raw(fd.frame(fd.CLOSE)[:3])
        self.d.close_input()
        self.expect_normal_end()


class BrokenOutput(unittest.TestCase):
    def test_broken_stdout_exits_with_status_1(self):
        d = fd.FrameDriver(HELPER, start=False)
        self.addCleanup(d.close)
        rd, wr = os.pipe()
        d.start(stdout=wr)
        os.close(wr)
        os.close(rd)  # nobody will ever read the helper's output
        # Whether the hello frame or the exit frame meets the broken pipe,
        # the helper must give up with status 1 rather than hang.
        try:
            d.send(fd.CLOSE)
        except BrokenPipeError:
            pass
        self.assertEqual(d.wait(), 1)


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
