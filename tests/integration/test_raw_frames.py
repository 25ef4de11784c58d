"""Raw sessions through vendrel-session's frames, against peers on loopback.

Usage: test_raw_frames.py PATH_TO_VENDREL_SESSION [unittest args]

Peers: socat echo servers on 127.0.0.1 and [::1], a server that resets the
connection, and a stub Telnet-style proxy.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import framedriver as fd  # noqa: E402
import test_secrets  # noqa: E402

HELPER = None
from sessionpeers import DEADLINE, OneShotServer, Socat, free_port  # noqa: E402


def open_raw(d, host, port, extra=None):
    settings = {"Protocol": "raw", "HostName": host, "PortNumber": str(port)}
    settings.update(extra or {})
    d.send(fd.OPEN, fd.settings_map(settings))


class RawFrames(unittest.TestCase):
    def setUp(self):
        if shutil.which("socat") is None:
            self.skipTest("socat is needed (Debian package socat)")
        self.d = fd.FrameDriver(HELPER)
        self.addCleanup(self.d.close)
        self.d.expect(fd.HELLO)
        self.log = []

    def frames_until(self, want, timeout=DEADLINE):
        """Collects frames until `want(type, payload)` holds; returns them."""
        deadline = time.monotonic() + timeout
        got = []
        while True:
            f = self.d.next_frame(max(0.0, deadline - time.monotonic()))
            if f is None:
                self.fail("output ended; frames so far: %r" % got)
            if f[0] == fd.EVENTLOG:
                self.log.append(fd.decode_string(f[1]))
            got.append(f)
            if want(*f):
                return got

    def send_input(self, data):
        try:
            self.d.send(fd.INPUT, data)
        except BrokenPipeError:
            # The helper has already ended the session; its frames say why.
            pass

    def output_of(self, frames, stream=0):
        """The bytes of the output frames of one stream (0 standard output)."""
        out = b""
        for t, p in frames:
            if t == fd.OUTPUT:
                self.assertGreaterEqual(len(p), 1, "output frame without its stream byte")
                if p[0] == stream:
                    out += p[1:]
        return out

    def expect_echo(self, host, port):
        open_raw(self.d, host, port)
        data = b"hello\x00world\r\n\xff"
        self.send_input(data)
        seen = b""
        deadline = time.monotonic() + DEADLINE
        while seen != data:
            frames = self.frames_until(lambda t, p: t in (fd.OUTPUT, fd.EXIT, fd.FATAL),
                                       max(0.0, deadline - time.monotonic()))
            self.assertNotIn(frames[-1][0], (fd.EXIT, fd.FATAL), frames[-1])
            seen += self.output_of(frames)

    def echo_until(self, data, seen=b""):
        """Output frames until the standard output so far equals `data`."""
        deadline = time.monotonic() + DEADLINE
        while seen != data:
            frames = self.frames_until(lambda t, p: t in (fd.OUTPUT, fd.EXIT, fd.FATAL),
                                       max(0.0, deadline - time.monotonic()))
            self.assertNotIn(frames[-1][0], (fd.EXIT, fd.FATAL), frames[-1])
            seen += self.output_of(frames)
            self.assertTrue(data.startswith(seen), seen)

    def test_open_runs_the_whole_set_up(self):
        peer = Socat("127.0.0.1", "EXEC:cat")
        self.addCleanup(peer.stop)
        log = os.path.join(self.d.tmpdir, "session.log")
        open_raw(self.d, "127.0.0.1", peer.port, {"LogType": "1", "LogFileName": log})
        self.send_input(b"typed\r\n")
        frames = self.frames_until(lambda t, p: t == fd.OUTPUT)
        before_output = frames[:-1]
        # The application knows the echo and edit state and the (empty)
        # specials menu before the first byte arrives.
        self.assertIn((fd.ECHOEDIT, b"\x01\x01"), before_output)
        self.assertIn((fd.SPECIALS, fd.u32(0)), before_output)
        self.assertEqual(self.log[:3], [
            "Writing new session log (ASCII mode) to file: " + log,
            'Looking up host "127.0.0.1" for main connection',
            "Connecting to 127.0.0.1 port %d" % peer.port])
        self.assertTrue(any(line.startswith("Connected to 127.0.0.1") for line in self.log),
                        self.log)
        self.echo_until(b"typed\r\n", self.output_of(frames))
        self.d.send(fd.CLOSE)
        self.assertEqual(self.d.expect_exit(skip=(fd.OUTPUT, fd.EVENTLOG)), (-1, ""))
        with open(log, "rb") as f:
            self.assertTrue(f.read().endswith(b"\r\ntyped\r\n"))

    def test_session_log_modes(self):
        peer = Socat("127.0.0.1", "EXEC:cat")
        self.addCleanup(peer.stop)
        data = b"a\x1b[1mb\x00\xff\x1b]0;title\x07c\r\n"
        for logtype, want in (("2", data), ("1", b"ab\xffc\r\n"), ("0", None)):
            with self.subTest(LogType=logtype):
                self.d = fd.FrameDriver(HELPER)
                self.addCleanup(self.d.close)
                self.d.expect(fd.HELLO)
                log = os.path.join(self.d.tmpdir, "session.log")
                open_raw(self.d, "127.0.0.1", peer.port,
                         {"LogType": logtype, "LogFileName": log, "LogHeader": "0"})
                self.send_input(data)
                self.echo_until(data)
                self.d.send(fd.CLOSE)
                self.d.expect_exit(skip=(fd.OUTPUT, fd.EVENTLOG))
                if want is None:
                    self.assertFalse(os.path.exists(log))
                else:
                    with open(log, "rb") as f:
                        self.assertEqual(f.read(), want)

    def test_echo_and_edit_state(self):
        peer = Socat("127.0.0.1", "EXEC:cat")
        self.addCleanup(peer.stop)
        cases = [({}, b"\x01\x01"), ({"LocalEcho": "1"}, b"\x00\x01"),
                 ({"LocalEdit": "1"}, b"\x01\x00"),
                 ({"LocalEcho": "1", "LocalEdit": "1"}, b"\x00\x00")]
        for extra, want in cases:
            with self.subTest(extra):
                d = fd.FrameDriver(HELPER)
                self.addCleanup(d.close)
                d.expect(fd.HELLO)
                open_raw(d, "127.0.0.1", peer.port, extra)
                self.assertEqual(d.expect(fd.ECHOEDIT, skip=(fd.EVENTLOG, fd.SPECIALS)), want)
                d.send(fd.CLOSE)
                # Raw's answer never changes: no second echo/edit frame.
                self.assertEqual(d.expect_exit(skip=(fd.EVENTLOG, fd.SPECIALS)), (-1, ""))

    def test_echo_ipv4_and_ipv6(self):
        for bind, host in (("127.0.0.1", "127.0.0.1"), ("::1", "::1")):
            with self.subTest(host=host):
                peer = Socat(bind, "EXEC:cat")
                self.addCleanup(peer.stop)
                d = fd.FrameDriver(HELPER)
                self.addCleanup(d.close)
                d.expect(fd.HELLO)
                self.d = d
                self.expect_echo(host, peer.port)

    def test_server_eof_is_a_clean_end(self):
        peer = Socat("127.0.0.1", "SYSTEM:echo bye")
        self.addCleanup(peer.stop)
        open_raw(self.d, "127.0.0.1", peer.port)
        frames = self.frames_until(lambda t, p: t == fd.EXIT)
        self.assertEqual(self.output_of(frames), b"bye\n")
        self.assertEqual(fd.decode_exit(frames[-1][1]), (0, ""))

    def test_reset_is_fatal(self):
        def reset(conn):
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        server = OneShotServer(reset)
        open_raw(self.d, "127.0.0.1", server.port)
        frames = self.frames_until(lambda t, p: t == fd.EXIT)
        fatals = [fd.decode_string(p) for t, p in frames if t == fd.FATAL]
        self.assertEqual(len(fatals), 1, frames)
        code, text = fd.decode_exit(frames[-1][1])
        self.assertEqual(code, -1)
        self.assertEqual(text, fatals[0])

    @unittest.skipUnless(os.environ.get("VN_REQUIRE_V6_LOCALHOST"),
                         "needs localhost to list ::1 first (run under with_v6_localhost.sh)")
    def test_localhost_falls_back_to_ipv4(self):
        peer = Socat("127.0.0.1", "EXEC:cat")
        self.addCleanup(peer.stop)
        self.expect_echo("localhost", peer.port)
        self.assertTrue(any(line.startswith("Failed to connect to ::1: ") for line in self.log),
                        self.log)
        self.assertIn("Connected to 127.0.0.1", " ".join(self.log))

    def test_telnet_proxy_hides_the_password(self):
        def proxy(conn):
            buf = b""
            while not buf.endswith(b"\n"):
                chunk = conn.recv(1)
                if not chunk:
                    return buf
                buf += chunk
            conn.sendall(b"OK\r\n")
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    return buf
                conn.sendall(chunk)
        server = OneShotServer(proxy)
        password = test_secrets.get("telnet-proxy")
        open_raw(self.d, "target.example", 7, fd.logged({
            "ProxyMethod": "4", "ProxyHost": "127.0.0.1", "ProxyPort": str(server.port),
            "ProxyUsername": "alice", "ProxyPassword": password,
            "ProxyTelnetCommand": "connect %host %port %user %pass\\n"}, "2"))
        self.send_input(b"ping")
        got = b""
        deadline = time.monotonic() + DEADLINE
        while got != b"OK\r\nping":
            frames = self.frames_until(lambda t, p: t in (fd.OUTPUT, fd.EXIT),
                                       max(0.0, deadline - time.monotonic()))
            self.assertNotEqual(frames[-1][0], fd.EXIT, frames)
            got += self.output_of(frames)
        self.assertIn("Sending Telnet proxy command: "
                      "connect target.example 7 alice *password*\\n", self.log)
        self.assertFalse([line for line in self.log if password in line])

    def test_refused_local_commands(self):
        for settings in ({"ProxyMethod": "5", "ProxyHost": "jump"},
                         {"PreConnectCommand": "echo %host"}):
            with self.subTest(settings=settings):
                d = fd.FrameDriver(HELPER)
                self.addCleanup(d.close)
                d.expect(fd.HELLO)
                self.d = d
                open_raw(d, "192.0.2.1", 22, settings)
                frames = self.frames_until(lambda t, p: t == fd.EXIT)
                self.assertEqual(fd.decode_exit(frames[-1][1]),
                                 (-1, "Local commands are not supported in this build of "
                                      "Vendrel"))


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
