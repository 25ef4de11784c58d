"""SSH sessions through vendrel-session's frames, against OpenSSH's sshd and
stub servers on loopback: the version exchange, the framer above it and
the endings of the SSH object (above the transport a stand-in ends the
session once the server accepts the next service).

Usage: test_ssh_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import framedriver as fd  # noqa: E402

HELPER = None
DEADLINE = 20.0
SSHD = "/usr/sbin/sshd"
OUR_LINE = "SSH-2.0-Zarvo_Unidentified_Local_Build"


class Sshd:
    """OpenSSH's sshd on 127.0.0.1 with its own configuration and host key."""

    def __init__(self):
        if not os.path.exists(SSHD):
            raise unittest.SkipTest("needs %s (Debian package openssh-server)" % SSHD)
        if not os.path.isdir("/run/sshd"):
            try:
                os.makedirs("/run/sshd", 0o755)
            except OSError:
                raise unittest.SkipTest("sshd needs its privilege-separation folder /run/sshd")
        self.dir = tempfile.mkdtemp(prefix="vendrel-sshd-")
        key = os.path.join(self.dir, "host_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key],
                       check=True, timeout=DEADLINE)
        config = os.path.join(self.dir, "sshd_config")
        with open(config, "w") as f:
            f.write("ListenAddress 127.0.0.1\nPort 0\nHostKey %s\nPidFile %s\n"
                    "UsePAM no\nStrictModes no\nLogLevel DEBUG\n"
                    % (key, os.path.join(self.dir, "pid")))
        self.port = self._start(config)

    def _start(self, config):
        # Port 0 is refused by sshd; try free ports until one is ours.
        for _ in range(5):
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                port = s.getsockname()[1]
            self.proc = subprocess.Popen([SSHD, "-D", "-e", "-f", config, "-p", str(port)],
                                         stderr=subprocess.PIPE)
            if self._listening(port):
                return port
            self.stop()
        raise unittest.SkipTest("sshd did not start")

    def _listening(self, port):
        deadline = time.monotonic() + DEADLINE
        buf = b""
        while time.monotonic() < deadline:
            r, _, _ = select.select([self.proc.stderr], [], [], deadline - time.monotonic())
            if not r:
                break
            chunk = os.read(self.proc.stderr.fileno(), 4096)
            if not chunk:
                return False
            buf += chunk
            if b"Server listening on 127.0.0.1 port %d" % port in buf:
                # Keep draining its log so that it never blocks on stderr.
                threading.Thread(target=self._drain, daemon=True).start()
                return True
        return False

    def _drain(self):
        while os.read(self.proc.stderr.fileno(), 4096):
            pass

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(DEADLINE)


class StubServer(threading.Thread):
    """Accepts one connection on 127.0.0.1, sends `script` and records what
    the client sends until it closes."""

    def __init__(self, script, close_after=True, then=None):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.sock.settimeout(DEADLINE)
        self.port = self.sock.getsockname()[1]
        self.script = script
        self.close_after = close_after
        # (predicate over what was received, bytes to send once it holds)
        self.then = then
        self.received = b""
        self.start()

    def run(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(DEADLINE)
            conn.sendall(self.script)
            if self.close_after:
                conn.shutdown(socket.SHUT_WR)
            try:
                while True:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    self.received += chunk
                    if self.then and self.then[0](self.received):
                        conn.sendall(self.then[1])
                        self.then = None
            except OSError:
                pass
        self.sock.close()


def clear_packet(payload):
    pad = 4
    while (5 + len(payload) + pad) % 8:
        pad += 1
    return struct.pack(">IB", 1 + len(payload) + pad, pad) + payload + b"\0" * pad


def ssh_string(b):
    return struct.pack(">I", len(b)) + b


def client_packets(data):
    """The unencrypted packets after the client's version line."""
    if b"\n" not in data:
        return []
    data = data[data.index(b"\n") + 1:]
    out = []
    while len(data) >= 5:
        length, pad = struct.unpack(">IB", data[:5])
        if len(data) < 4 + length:
            break
        out.append(data[5:4 + length - pad])
        data = data[4 + length:]
    return out


class SshFrames(unittest.TestCase):
    def setUp(self):
        self.d = fd.FrameDriver(HELPER)
        self.addCleanup(self.d.close)
        self.d.expect(fd.HELLO)

    def run_session(self, port, extra=None):
        settings = {"Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": str(port)}
        settings.update(extra or {})
        self.d.send(fd.OPEN, fd.settings_map(settings))
        log, fatals = [], []
        deadline = time.monotonic() + DEADLINE
        while True:
            f = self.d.next_frame(max(0.0, deadline - time.monotonic()))
            self.assertIsNotNone(f, "output ended before the exit frame; log %r" % log)
            if f[0] == fd.EVENTLOG:
                log.append(fd.decode_string(f[1]))
            elif f[0] == fd.FATAL:
                fatals.append(fd.decode_string(f[1]))
            elif f[0] == fd.HOSTKEY:
                # Connect once, without storing the key.
                self.d.send(fd.HOSTKEY_REPLY, fd.u32(fd.Reader(f[1]).u32()) + fd.byte(1))
            elif f[0] == fd.PROMPT:
                # User authentication follows the transport: the user name
                # prompt is cancelled, which ends the session quietly.
                self.d.send(fd.PROMPT_REPLY, fd.u32(fd.Reader(f[1]).u32()) + fd.boolean(False))
            elif f[0] == fd.EXIT:
                return log, fatals, fd.decode_exit(f[1])

    def test_version_exchange_with_openssh(self):
        sshd = Sshd()
        self.addCleanup(sshd.stop)
        log, fatals, (code, text) = self.run_session(sshd.port)
        self.assertIn("We claim version: " + OUR_LINE, log)
        remote = [line for line in log if line.startswith("Remote version: ")]
        self.assertEqual(len(remote), 1, log)
        self.assertTrue(remote[0].startswith("Remote version: SSH-2.0-OpenSSH_"), remote)
        self.assertIn("Using SSH protocol version 2", log)
        # The key exchange runs and user authentication starts (its first
        # question is cancelled).
        self.assertIn("User aborted at username prompt", log)
        self.assertEqual(fatals, [])
        self.assertEqual((code, text), (0, ""))

    def test_endings_against_stub_servers(self):
        disconnect = clear_packet(b"\x01" + struct.pack(">I", 11) + ssh_string(b"bye")
                                  + ssh_string(b"en"))
        cases = [
            ("closed before the version line", b"", {},
             "Remote side unexpectedly closed network connection"),
            ("SSH-1 only server", b"SSH-1.5-Old\n", {},
             "SSH protocol version 2 required by our configuration but remote only provides "
             "(old, insecure) SSH-1"),
            ("we want SSH-1", b"SSH-2.0-New\r\n", {"SshProt": "0"},
             "SSH protocol version 1 required by our configuration but not provided by remote"),
            ("overlong greeting", b"SSH-2.0-" + b"x" * 2000, {},
             "Remote SSH greeting was overlong"),
            ("disconnect after banner lines", b"Hello\r\nThere\r\nSSH-2.0-Stub\r\n" + disconnect,
             {}, 'Remote side sent disconnect message\ntype 11 (by application):\n"bye"'),
            ("garbled packet", b"SSH-2.0-Stub\r\n" + b"\xff" * 64, {},
             "Incoming packet was garbled on decryption"),
            ("closed after the version line", b"SSH-2.0-Stub\r\n", {},
             "Remote side unexpectedly closed network connection"),
        ]
        for name, script, extra, message in cases:
            with self.subTest(name):
                d = fd.FrameDriver(HELPER)
                self.addCleanup(d.close)
                d.expect(fd.HELLO)
                self.d = d
                server = StubServer(script)
                log, fatals, exitinfo = self.run_session(server.port, extra)
                self.assertEqual(fatals, [message], log)
                self.assertEqual(exitinfo, (-1, message))
                # The event log shows the message on one line.
                self.assertIn(message.replace("\n", " "), log)

    def test_unimplemented_reply_and_remote_debug(self):
        unknown = clear_packet(b"\x3e" + b"whatever")
        debug = clear_packet(b"\x04\x01" + ssh_string(b"hello from stub") + ssh_string(b""))
        disconnect = clear_packet(b"\x01" + struct.pack(">I", 2) + ssh_string(b"done")
                                  + ssh_string(b""))
        # The disconnect goes once our reply has arrived: it ends the
        # connection at once, dropping whatever was still to be sent.
        server = StubServer(b"SSH-2.0-Stub\r\n" + unknown + debug, close_after=False,
                            then=(lambda got: len(client_packets(got)) >= 2, disconnect))
        log, fatals, _ = self.run_session(server.port)
        self.assertIn("Remote debug message: hello from stub", log)
        self.assertEqual(fatals, ['Remote side sent disconnect message\ntype 2 '
                                  '(protocol error):\n"done"'])
        server.join(DEADLINE)
        self.assertTrue(server.received.startswith(OUR_LINE.encode() + b"\r\n"))
        # Our KEXINIT goes first; the unknown type 62 was the server's
        # packet number 0.
        sent = client_packets(server.received)
        self.assertEqual(sent[0][0], 20)
        self.assertEqual(sent[1:], [b"\x03\x00\x00\x00\x00"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_ssh_frames.py PATH_TO_VENDREL_SESSION [unittest args]")
    HELPER = sys.argv.pop(1)
    unittest.main()
