"""Telnet sessions through vendrel-session's frames.

Usage: test_telnet_frames.py PATH_TO_VENDREL_SESSION [unittest args]

Peers: Debian's inetutils-telnetd under socat, running a probe script in
place of login (it reports TERM and `stty size`), and Python Telnet stubs
that check the exact negotiation bytes.
"""

import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import framedriver as fd  # noqa: E402
from sessionpeers import DEADLINE, OneShotServer, Socat, frames_until, output_of  # noqa: E402

HELPER = None
TELNETD = "/usr/sbin/telnetd"

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE, NAWS, TSPEED, NEW_ENV = 1, 3, 24, 31, 32, 39

OPENING = bytes([IAC, WILL, NAWS, IAC, WILL, TSPEED, IAC, WILL, TTYPE, IAC, WILL, NEW_ENV,
                 IAC, DO, ECHO, IAC, WILL, SGA, IAC, DO, SGA])

PROBE = """#!/bin/sh
echo "TERM=$TERM"
echo "SIZE=$(stty size)"
while read line; do
  case "$line" in
    size*) echo "SIZE=$(stty size)";;
    bye*) exit 0;;
    *) echo "GOT=$line";;
  esac
done
"""


def open_telnet(d, port, extra=None):
    settings = {"Protocol": "telnet", "HostName": "127.0.0.1", "PortNumber": str(port)}
    settings.update(extra or {})
    d.send(fd.OPEN, fd.settings_map(settings))


def recv_exact(conn, n):
    buf = b""
    while len(buf) < n:
        chunk = conn.recv(n - len(buf))
        if not chunk:
            break
        buf += chunk
    return buf


class FrameCase(unittest.TestCase):
    def setUp(self):
        self.d = fd.FrameDriver(HELPER)
        self.addCleanup(self.d.close)
        self.d.expect(fd.HELLO)
        self.log = []
        self.frames = []

    def until(self, want, timeout=DEADLINE):
        got = frames_until(self.d, want, timeout)
        self.frames += got
        # Event-log lines may carry the settings' own bytes, not always UTF-8.
        self.log += [fd.Reader(p).bytes().decode("utf-8", "backslashreplace")
                     for t, p in got if t == fd.EVENTLOG]
        return got

    def until_output(self, needle):
        """Waits until the session output so far holds `needle`."""
        deadline = time.monotonic() + DEADLINE
        while needle not in output_of(self.frames):
            got = self.until(lambda t, p: t in (fd.OUTPUT, fd.EXIT),
                             max(0.0, deadline - time.monotonic()))
            if got[-1][0] == fd.EXIT:
                self.fail("session ended before %r: %r" % (needle, output_of(self.frames)))
        return output_of(self.frames)

    def echoedit_states(self):
        r = [fd.Reader(p) for t, p in self.frames if t == fd.ECHOEDIT]
        return [(x.bool(), x.bool()) for x in r]


class Telnetd(FrameCase):
    def setUp(self):
        if not os.access(TELNETD, os.X_OK):
            self.skipTest("inetutils-telnetd is needed")
        if shutil.which("socat") is None:
            self.skipTest("socat is needed (Debian package socat)")
        super().setUp()
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        probe = os.path.join(tmp, "probe.sh")
        with open(probe, "w") as f:
            f.write(PROBE)
        os.chmod(probe, 0o755)
        self.peer = Socat("127.0.0.1", "EXEC:%s -h -E %s" % (TELNETD, probe))
        self.addCleanup(self.peer.stop)

    def test_terminal_type_size_resize_and_echo(self):
        open_telnet(self.d, self.peer.port, {"TerminalType": "vt220", "TermWidth": "100",
                                             "TermHeight": "30"})
        out = self.until_output(b"SIZE=")
        if b"SIZE=30 100" not in out:
            # telnetd may start the probe before it has applied our NAWS
            # subnegotiation; the size is there by the next question.
            self.d.send(fd.INPUT, b"size\r")
            out = self.until_output(b"SIZE=30 100")
        self.assertIn(b"TERM=vt220", out.replace(b"VT220", b"vt220"))
        # The server echoes and goes character at a time: no local echo or editing.
        self.assertEqual(self.echoedit_states()[-1], (False, False), self.frames)
        self.assertIn("server negotiation: WILL ECHO", self.log)
        self.assertIn("client subnegotiation: SB NAWS 100,30", self.log)

        self.d.send(fd.RESIZE, fd.u32(132) + fd.u32(43))
        self.d.send(fd.INPUT, b"size\r")
        self.until_output(b"SIZE=43 132")
        self.assertIn("client subnegotiation: SB NAWS 132,43", self.log)
        self.d.send(fd.INPUT, b"hello \xc3\xa9\r")
        self.until_output("GOT=hello \u00e9".encode())

        self.d.send(fd.INPUT, b"bye\r")
        self.until(lambda t, p: t == fd.EXIT)
        self.assertEqual(fd.decode_exit(self.frames[-1][1]), (0, ""))

    def test_specials_menu(self):
        open_telnet(self.d, self.peer.port)
        # The menu as the backend holds it once the session has started.
        got = self.until(lambda t, p: t == fd.SPECIALS and fd.Reader(p).u32() > 0)
        r = fd.Reader(got[-1][1])
        labels = [(r.str(), r.s32(), r.s32()) for _ in range(r.u32())]
        self.assertEqual([x[0] for x in labels][:3], ["Are You There", "Break", "Synch"])
        self.assertEqual(labels[-1], ("End Of File", 1, 0))
        self.assertEqual(labels[7][1], -4)  # separator
        self.d.send(fd.CLOSE)
        self.until(lambda t, p: t == fd.EXIT)


class TelnetStub(FrameCase):
    """A Python Telnet server that scripts the negotiation and records
    every byte the client sends."""

    def run_stub(self, script, settings):
        results = {}

        def handler(conn):
            try:
                script(conn, results)
            except Exception as e:  # reported by the test thread
                results["error"] = repr(e)
            return results

        server = OneShotServer(handler)
        open_telnet(self.d, server.port, settings)
        return server, results

    def test_exact_negotiation(self):
        def script(conn, r):
            r["opening"] = recv_exact(conn, len(OPENING))
            conn.sendall(bytes([IAC, DO, NAWS]))
            r["naws"] = recv_exact(conn, 10)
            conn.sendall(bytes([IAC, DO, TTYPE, IAC, SB, TTYPE, 1, IAC, SE]))
            r["ttype"] = recv_exact(conn, 11)
            conn.sendall(bytes([IAC, DO, NEW_ENV, IAC, SB, NEW_ENV, 1, IAC, SE]))
            want_env = bytes([IAC, SB, NEW_ENV, 0, 0]) + b"A" + bytes([1]) + \
                bytes([2, 1, 2, 3, IAC, IAC]) + bytes([0]) + b"LANG" + bytes([1]) + b"C" + \
                bytes([0]) + b"USER" + bytes([1]) + b"bob" + bytes([IAC, SE])
            r["want_env"] = want_env
            r["env"] = recv_exact(conn, len(want_env))
            conn.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA]) + b"ready\r\n")
            r["typed"] = recv_exact(conn, 9)
            conn.sendall(b"x\r\x00y" + bytes([IAC, IAC]) + b"\r\n")
            conn.shutdown(socket.SHUT_WR)
            r["rest"] = conn.recv(100)

        server, results = self.run_stub(script, {
            "TermWidth": "255", "TermHeight": "24", "TerminalType": "vt100",
            "Environment": b"LANG=C,A=\x01\x03\xff", "UserName": "bob"})
        self.until_output(b"ready")
        self.assertEqual(self.echoedit_states()[-1], (False, False))
        self.d.send(fd.INPUT, b"a\rb\xffc\r")
        frames = self.until(lambda t, p: t == fd.EXIT)
        server.join(DEADLINE)
        self.assertNotIn("error", results)
        self.assertEqual(results["opening"], OPENING)
        self.assertEqual(results["naws"], bytes([IAC, SB, NAWS, 0, 255, 255, 0, 24, IAC, SE]))
        self.assertEqual(results["ttype"], bytes([IAC, SB, TTYPE, 0]) + b"VT100" +
                         bytes([IAC, SE]))
        self.assertEqual(results["env"], results["want_env"])
        self.assertEqual(results["typed"], b"a\r\x00b\xff\xffc\r\x00")
        self.assertEqual(results["rest"], b"", "nothing after the typed bytes")
        self.assertTrue(output_of(self.frames).endswith(b"x\ry\xff\r\n"))
        self.assertEqual(fd.decode_exit(frames[-1][1]), (0, ""))

    def test_passive_waits_for_the_server(self):
        def script(conn, r):
            conn.settimeout(DEADLINE)
            conn.sendall(bytes([IAC, DO, TTYPE]))
            r["first"] = recv_exact(conn, 12)
            conn.close()

        server, results = self.run_stub(script, {"PassiveTelnet": "1"})
        self.until(lambda t, p: t == fd.EXIT)
        server.join(DEADLINE)
        self.assertNotIn("error", results)
        self.assertEqual(results["first"], bytes([IAC, WILL, TTYPE, IAC, DO, ECHO,
                                                  IAC, WILL, SGA, IAC, DO, SGA]))


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
