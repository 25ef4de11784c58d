"""SUPDUP through the frames: vendrel-session refuses the protocol at
start; vendrel-session-supdup (the same program with the refusal flag
cleared) speaks it to a Python stub written from RFC 734: the TTY
variables, the location, the display codes and the typed bytes.

Usage: test_supdup_frames.py VENDREL_SESSION VENDREL_SESSION_SUPDUP [unittest args]
"""

import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import framedriver as fd  # noqa: E402

HELPER = SUPDUP_HELPER = None
DEADLINE = 20.0
TDNOP, TDORS = 0o210, 0o214

# (bytes from the server after %TDNOP, what the terminal is given)
DISPLAY_CASES = [
    (bytes([0o200, 0, 0, 4, 9]), b"\x1b[5;10H"),
    (bytes([0o201, 2, 3]), b"\x1b[3;4H"),
    (bytes([0o217, 0, 0]), b"\x1b[1;1H"),
    (bytes([0o202]), b"\x1b[J"),
    (bytes([0o203]), b"\x1b[K"),
    (bytes([0o204]), b"\x1b[X"),
    (bytes([0o205, 0o206, 0o222]), b""),
    (bytes([0o207]), b"\r\n\x1b[K"),
    (bytes([0o211, 0o212, 0o213]), b"\x08\n\r"),
    (bytes([0o215, 0o377]), b"\xff"),
    (bytes([0o216]), b"\x1b[C"),
    (bytes([0o220]), b"\x1b[2J\x1b[H"),
    (bytes([0o221]), b"\x07"),
    (bytes([0o223, 3]), b"\x1b[3L"),
    (bytes([0o224, 2]), b"\x1b[2M"),
    (bytes([0o225, 4]), b"\x1b[4@"),
    (bytes([0o226, 5]), b"\x1b[5P"),
    (bytes([0o277]), b""),
]


def words(data):
    """36-bit words from groups of six 6-bit bytes."""
    out = []
    for i in range(0, len(data), 6):
        w = 0
        for b in data[i:i + 6]:
            w = (w << 6) | (b & 0o77)
        out.append(w)
    return out


class Stub(threading.Thread):
    def __init__(self, script, expect_after):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.sock.settimeout(DEADLINE)
        self.port = self.sock.getsockname()[1]
        self.script, self.expect_after = script, expect_after
        self.received = b""
        self.start()

    def run(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(DEADLINE)
            try:
                while len(self.received) < 36:
                    self.received += conn.recv(4096)
                conn.sendall(self.script)
                while len(self.received) < 36 + self.expect_after:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    self.received += chunk
            except OSError:
                pass
        self.sock.close()


class SupdupFrames(unittest.TestCase):
    def session(self, exe, settings):
        d = fd.FrameDriver(exe)
        self.addCleanup(d.close)
        d.expect(fd.HELLO)
        d.send(fd.OPEN, fd.settings_map(settings))
        return d

    def test_refused_at_start(self):
        d = self.session(HELPER, {"Protocol": "supdup", "HostName": "127.0.0.1",
                                  "PortNumber": "1"})
        fatal = fd.decode_string(d.expect(fd.FATAL, skip=(fd.EVENTLOG,)))
        self.assertEqual(fatal, "This protocol is not supported yet")
        self.assertEqual(d.expect_exit(skip=(fd.EVENTLOG,)),
                         (-1, "This protocol is not supported yet"))

    def run_stub(self, settings, script, expect_after, typed=b""):
        stub = Stub(script, expect_after)
        base = {"Protocol": "supdup", "HostName": "127.0.0.1", "PortNumber": str(stub.port),
                "TermWidth": "80", "TermHeight": "24"}
        base.update(settings)
        d = self.session(SUPDUP_HELPER, base)
        out, log = b"", []
        deadline = time.monotonic() + DEADLINE
        while True:
            f = d.next_frame(max(0.0, deadline - time.monotonic()))
            self.assertIsNotNone(f, log)
            if f[0] == fd.EVENTLOG:
                log.append(fd.decode_string(f[1]))
            elif f[0] == fd.OUTPUT:
                out += f[1][1:]
                if out.endswith(b"END"):
                    if typed:
                        d.send(fd.INPUT, typed)
                    break
        exit_code, _ = d.expect_exit(skip=(fd.EVENTLOG, fd.OUTPUT, fd.ECHOEDIT, fd.SPECIALS))
        stub.join(DEADLINE)
        return stub, out, log, exit_code

    def test_tty_variables(self):
        cases = [
            ({}, 5440798760),
            ({"SUPDUPCharset": "1"}, 6246105128),
            ({"SUPDUPCharset": "2", "SUPDUPMoreProcessing": "1", "SUPDUPScrolling": "1"},
             6246105128 + 33554432 + 16777216),
        ]
        loc = b"The Internet"
        for settings, ttyopt in cases:
            with self.subTest(settings=settings):
                stub, out, log, code = self.run_stub(
                    settings, bytes([TDNOP]) + b"END", 2 + len(loc) + 1)
                head = stub.received[:36]
                self.assertEqual(head[:6], bytes([0o77, 0o77, 0o73, 0, 0, 0]))
                self.assertEqual(words(head[6:]), [7, ttyopt, 24, 79, 1])
                self.assertEqual(stub.received[36:], bytes([0o300, 0o302]) + loc + b"\0")
                self.assertIn('Looking up host "127.0.0.1"', log)
                self.assertEqual(code, 0)

    def test_greeting_location_display_codes_and_typing(self):
        script = b"Hello\r\n" + bytes([TDNOP])
        want = b"\x1b%GHello\r\n"
        for sent, shown in DISPLAY_CASES:
            script += sent
            want += shown
        # Printable ASCII passes; a control character below 32 does not.
        script += b"A\x01B" + b"END"
        want += b"ABEND"
        loc = b"Lab 7"
        typed = b"\x1c\xe1z"
        stub, out, log, code = self.run_stub(
            {"SUPDUPLocation": loc.decode()}, script, 2 + len(loc) + 1 + 4, typed)
        self.assertEqual(out, want)
        after = stub.received[36:]
        # The location once, after the first byte of the connected state;
        # the typed bytes with 034 doubled and the top bit cleared.
        self.assertEqual(after, bytes([0o300, 0o302]) + loc + b"\0" + b"\x1c\x1c\x61z")
        self.assertEqual(code, 0)

    def test_cursor_position_request(self):
        # %TDORS: the cursor position goes back (the seat reports none: 0,
        # 0); output of the same read before it is dropped, so only what
        # follows it is asserted.
        stub, out, log, code = self.run_stub(
            {}, bytes([TDNOP, TDORS]) + b"END", 15 + 4)
        self.assertEqual(stub.received[36 + 15:], bytes([0o34, 0o20, 0, 0]))
        self.assertTrue(out.endswith(b"END"))

    def test_character_sets(self):
        for charset, sent, shown in [
            ("1", bytes([1, 2, 127, 65]), "↓α∫A".encode()),
            ("2", bytes([0, 24, 94, 125, 126, 127]), "_↑◊}".encode()),
        ]:
            with self.subTest(charset=charset):
                stub, out, log, code = self.run_stub(
                    {"SUPDUPCharset": charset}, bytes([TDNOP]) + sent + b"END", 15)
                self.assertEqual(out, b"\x1b%G" + shown + b"END")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_supdup_frames.py VENDREL_SESSION VENDREL_SESSION_SUPDUP "
                 "[unittest args]")
    HELPER, SUPDUP_HELPER = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
