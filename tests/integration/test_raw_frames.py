"""Raw sessions through vendrel-session's frames, against peers on loopback.

Usage: test_raw_frames.py PATH_TO_VENDREL_SESSION [unittest args]

Peers: socat echo servers on 127.0.0.1 and [::1], a server that resets the
connection, and a stub Telnet-style proxy. Every test is skipped while the
helper still answers an open frame with "Unsupported protocol" (no session
start in this build yet).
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

HELPER = None
DEADLINE = 20.0


def free_port(family):
    with socket.socket(family, socket.SOCK_STREAM) as s:
        s.bind(("::1" if family == socket.AF_INET6 else "127.0.0.1", 0))
        return s.getsockname()[1]


class Socat:
    """socat listening on a loopback address, one child per connection."""

    def __init__(self, bind, action):
        self.v6 = ":" in bind
        self.port = free_port(socket.AF_INET6 if self.v6 else socket.AF_INET)
        listen = "%s:%d,bind=%s,reuseaddr,fork" % (
            "TCP6-LISTEN" if self.v6 else "TCP4-LISTEN", self.port,
            "[::1]" if self.v6 else bind)
        self.proc = subprocess.Popen(["socat", listen, action], stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise unittest.SkipTest("socat did not start")
            try:
                with socket.create_connection(("::1" if self.v6 else bind, self.port), 1):
                    return
            except OSError:
                # socat has no readiness signal; try again until the deadline.
                threading.Event().wait(0.01)
        raise unittest.SkipTest("socat did not come up")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(DEADLINE)


class OneShotServer(threading.Thread):
    """Accepts one connection on 127.0.0.1 and runs `handler` on it."""

    def __init__(self, handler):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.sock.settimeout(DEADLINE)
        self.port = self.sock.getsockname()[1]
        self.handler = handler
        self.result = None
        self.start()

    def run(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(DEADLINE)
            self.result = self.handler(conn)
        self.sock.close()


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
            if f[0] == fd.FATAL and fd.decode_string(f[1]) == "Unsupported protocol":
                self.skipTest("this build has no session start yet")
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

    def output_of(self, frames):
        # Each output payload starts with its stream byte (0 standard output).
        return b"".join(p[1:] for t, p in frames if t == fd.OUTPUT and p[:1] == b"\0")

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
        open_raw(self.d, "target.example", 7, {
            "ProxyMethod": "4", "ProxyHost": "127.0.0.1", "ProxyPort": str(server.port),
            "ProxyUsername": "alice", "ProxyPassword": "opensesame",
            "ProxyTelnetCommand": "connect %host %port %user %pass\\n"})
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
        self.assertFalse([line for line in self.log if "opensesame" in line])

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
