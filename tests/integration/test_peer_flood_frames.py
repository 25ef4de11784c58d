"""Hostile peers that flood the helper with messages needing an answer,
scripted here on loopback (the bare "ssh-connection" protocol of RFC 4254
without transport, and Telnet of RFC 854/1091):

- SSH global requests with want-reply, and channel opens, sent as fast as
  the helper takes them while the server reads none of the replies;
- Telnet TTYPE SEND subnegotiations, likewise;
- channel opens (each one an event-log line) while the server reads the
  replies but the application stops reading the helper's frames: the lines
  beyond a bound are dropped and counted in one "N event log lines
  dropped" line.

Each time the helper's peak resident size (VmHWM) stays under 64 MiB (its
growth, in a sanitizer build), and the session still ends cleanly on a
close frame. Nothing here measures time; the flood ends when the helper
stops taking it or when it has all gone.

Usage: test_peer_flood_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import re
import select
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import framedriver as fd  # noqa: E402

HELPER = None
ASAN = False
# Under ASan, a small quarantine: freed memory held for use-after-free
# checks would otherwise count as growth.
HELPER_ENV = {}
DEADLINE = 60.0
MiB = 1 << 20
LIMIT_KIB = 64 * 1024
FLOOD = 256 * MiB
# How long the flood waits for a helper that has stopped taking bytes.
IDLE = 3.0
BARE_PREFIX = b"SSHCONNECTION@connshare.ssh.zarvo.invalid-"
IAC, SB, SE, DO, TTYPE, SEND = 255, 250, 240, 253, 24, 1


def s(b):
    return struct.pack(">I", len(b)) + b


def packet(type_, payload):
    body = bytes([type_]) + payload
    return struct.pack(">I", len(body)) + body


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


class Peer:
    """A listener on 127.0.0.1; `accept` returns the connection."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.sock.settimeout(DEADLINE)
        self.port = self.sock.getsockname()[1]

    def accept(self):
        conn, _ = self.sock.accept()
        self.sock.close()
        return conn


class Drainer(threading.Thread):
    """Reads what the helper sends on a bare connection until stopped,
    counting the packets of each type."""

    def __init__(self, conn):
        super().__init__(daemon=True)
        self.conn, self.buf = conn, b""
        self.counts = {}
        self.stop = threading.Event()
        self.cond = threading.Condition()
        self.start()

    def run(self):
        while not self.stop.is_set():
            r, _, _ = select.select([self.conn], [], [], 0.2)
            if not r:
                continue
            try:
                chunk = self.conn.recv(1 << 16)
            except BlockingIOError:
                continue
            except ConnectionError:
                return
            if not chunk:
                return
            self.buf += chunk
            pos = 0
            with self.cond:
                while len(self.buf) - pos >= 5:
                    n = struct.unpack(">I", self.buf[pos:pos + 4])[0]
                    if len(self.buf) - pos - 4 < n:
                        break
                    t = self.buf[pos + 4]
                    self.counts[t] = self.counts.get(t, 0) + 1
                    pos += 4 + n
                self.cond.notify_all()
            self.buf = self.buf[pos:]

    def wait_count(self, type_, n):
        deadline = time.monotonic() + DEADLINE
        with self.cond:
            while self.counts.get(type_, 0) < n:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("%d of %d replies" % (self.counts.get(type_, 0), n))
                self.cond.wait(left)


class FrameReader(threading.Thread):
    """Reads the helper's frames as fast as they come (an application
    that keeps up), passing over all but the session's end, until stopped;
    the bytes of a frame not yet complete go back to the driver."""

    def __init__(self, d):
        super().__init__(daemon=True)
        self.d, self.buf = d, b""
        self.ended = None
        self.stop = threading.Event()
        self.start()

    def run(self):
        out = self.d.proc.stdout.fileno()
        while not self.stop.is_set():
            r, _, _ = select.select([out], [], [], 0.1)
            if not r:
                continue
            try:
                chunk = os.read(out, 1 << 20)
            except BlockingIOError:
                continue
            if not chunk:
                self.ended = "end of output"
                return
            self.buf += chunk
            pos = 0
            while len(self.buf) - pos >= 5:
                n = struct.unpack(">I", self.buf[pos + 1:pos + 5])[0]
                if len(self.buf) - pos - 5 < n:
                    break
                if self.buf[pos] in (fd.FATAL, fd.EXIT):
                    self.ended = self.buf[pos + 5:pos + 5 + n]
                pos += 5 + n
            self.buf = self.buf[pos:]

    def finish(self):
        self.stop.set()
        self.join(DEADLINE)
        self.d.inbuf = self.buf + self.d.inbuf
        return self.ended


class Floods(unittest.TestCase):
    def start(self, settings):
        d = fd.FrameDriver(HELPER, env=HELPER_ENV)
        self.addCleanup(d.close)
        d.expect(fd.HELLO)
        self.log = []
        d.send(fd.OPEN, fd.settings_map(settings))
        return d

    def flood(self, d, conn, unit, read_frames=True, total=FLOOD):
        """Sends `unit` over and over until `total` bytes (a multiple of the
        unit's length) went or the helper took nothing for IDLE seconds;
        handles the helper's frames meanwhile when `read_frames`. Returns
        the bytes sent."""
        conn.setblocking(False)
        reader = FrameReader(d) if read_frames else None
        try:
            return self.send_flood(conn, unit, total)
        finally:
            if reader:
                ended = reader.finish()
                self.assertIsNone(ended, "the session ended during the flood")

    def send_flood(self, conn, unit, total):
        per_block = 65536 // len(unit) + 1
        pending, sent, queued = b"", 0, 0
        last = time.monotonic()
        while sent < total:
            if not pending:
                n = min(per_block, (total - queued) // len(unit))
                pending = unit * n
                queued += len(pending)
            wait = last + IDLE - time.monotonic()
            if wait <= 0:
                break
            _, w, _ = select.select([], [conn], [], wait)
            if w:
                try:
                    n = conn.send(pending)
                except BlockingIOError:
                    continue
                pending = pending[n:]
                sent += n
                last = time.monotonic()
        return sent

    def assert_bounded(self, pid, start, sent):
        peak = peak_kib(pid)
        if ASAN:
            self.assertLess(peak - start, LIMIT_KIB, "grew to %d KiB after %d bytes" % (peak, sent))
        else:
            self.assertLess(peak, LIMIT_KIB, "peak %d KiB after %d bytes" % (peak, sent))

    def end_cleanly(self, d):
        d.send(fd.CLOSE)
        deadline = time.monotonic() + DEADLINE
        while True:
            f = d.next_frame(max(0.0, deadline - time.monotonic()))
            self.assertIsNotNone(f, "no exit frame")
            if f[0] == fd.EVENTLOG:
                self.log.append(fd.decode_string(f[1]))
            elif f[0] == fd.FATAL:
                self.fail("fatal error %r" % fd.decode_string(f[1]))
            elif f[0] == fd.EXIT:
                code, text = fd.decode_exit(f[1])
                self.assertEqual(text, "")
                return

    def bare_session(self):
        peer = Peer()
        d = self.start({"Protocol": "ssh-connection", "HostName": "127.0.0.1",
                        "PortNumber": str(peer.port)})
        conn = peer.accept()
        self.addCleanup(conn.close)
        conn.settimeout(DEADLINE)
        conn.sendall(BARE_PREFIX + b"2.0-FloodStub\r\n")
        got = b""
        while b"\n" not in got:
            chunk = conn.recv(4096)
            self.assertTrue(chunk, "no banner from the helper")
            got += chunk
        return d, conn

    def ssh_flood_unanswered(self, unit):
        d, conn = self.bare_session()
        start = peak_kib(d.proc.pid)
        total = FLOOD // len(unit) * len(unit)
        sent = self.flood(d, conn, unit, total=total)
        self.assertLess(sent, total, "the helper took the whole flood")
        self.assert_bounded(d.proc.pid, start, sent)
        self.end_cleanly(d)

    def test_ssh_global_requests_with_want_reply(self):
        self.ssh_flood_unanswered(packet(80, s(b"flood@test.invalid") + b"\x01"))

    def test_ssh_channel_opens(self):
        self.ssh_flood_unanswered(packet(90, s(b"flood@test.invalid")
                                         + struct.pack(">III", 7, 65536, 32768)))

    def test_telnet_ttype_send(self):
        peer = Peer()
        d = self.start({"Protocol": "telnet", "HostName": "127.0.0.1",
                        "PortNumber": str(peer.port), "TerminalType": "xterm"})
        conn = peer.accept()
        self.addCleanup(conn.close)
        conn.sendall(bytes([IAC, DO, TTYPE]))
        start = peak_kib(d.proc.pid)
        unit = bytes([IAC, SB, TTYPE, SEND, IAC, SE])
        total = FLOOD // len(unit) * len(unit)
        sent = self.flood(d, conn, unit, total=total)
        self.assertLess(sent, total, "the helper took the whole flood")
        self.assert_bounded(d.proc.pid, start, sent)
        self.end_cleanly(d)

    def test_event_log_lines_beyond_a_bound_are_dropped(self):
        d, conn = self.bare_session()
        conn.setblocking(False)
        drainer = Drainer(conn)
        self.addCleanup(drainer.join, DEADLINE)
        self.addCleanup(drainer.stop.set)
        start = peak_kib(d.proc.pid)
        unit = packet(90, s(b"flood@test.invalid") + struct.pack(">III", 7, 65536, 32768))
        count = 64 * MiB // len(unit)
        # The application reads nothing meanwhile.
        sent = self.flood(d, conn, unit, read_frames=False, total=count * len(unit))
        self.assertEqual(sent, count * len(unit), "the helper stopped reading the server")
        drainer.wait_count(92, count)  # every open refused, so every line made
        self.assert_bounded(d.proc.pid, start, sent)
        self.end_cleanly(d)
        dropped = [line for line in self.log if re.fullmatch(r"\d+ event log lines dropped", line)]
        self.assertTrue(dropped, self.log[-5:])
        rejected = sum(1 for line in self.log if line.startswith("Rejected channel open"))
        # Every line is either shown or counted.
        self.assertEqual(rejected + sum(int(x.split()[0]) for x in dropped), count)


def sanitized(path):
    with open(path, "rb") as f:
        return b"__asan_init" in f.read()


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    ASAN = sanitized(HELPER)
    if ASAN:
        HELPER_ENV["ASAN_OPTIONS"] = ":".join(
            filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=1",
                          "thread_local_quarantine_size_kb=64"]))
    unittest.main()
