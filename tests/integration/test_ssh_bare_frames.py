"""The SSH-2 connection layer end to end through vendrel-session's frames,
over the bare "ssh-connection" protocol (no transport, no login) against a
scripted server on loopback written here from RFC 4254: the session
channel's requests, input, resizes and specials reaching the server, the
server's data, exit status and exit signals becoming output and exit
frames, and the ending "All channels closed".

Usage: test_ssh_bare_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import framedriver as fd  # noqa: E402

HELPER = None
DEADLINE = 30.0
BARE_PREFIX = b"SSHCONNECTION@connshare.ssh.zarvo.invalid-"

CHANNEL_OPEN, OPEN_CONFIRMATION, WINDOW_ADJUST, DATA = 90, 91, 93, 94
EOF, CLOSE, REQUEST, SUCCESS, FAILURE = 96, 97, 98, 99, 100


def s(b):
    if isinstance(b, str):
        b = b.encode()
    return struct.pack(">I", len(b)) + b


class Payload:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def u32(self):
        v = struct.unpack(">I", self.data[self.pos:self.pos + 4])[0]
        self.pos += 4
        return v

    def bool(self):
        self.pos += 1
        return self.data[self.pos - 1] != 0

    def str(self):
        n = self.u32()
        self.pos += n
        return self.data[self.pos - n:self.pos]


class BareServer(threading.Thread):
    """One bare ssh-connection session. `script(server)` runs once the
    shell has been granted; every channel request is recorded."""

    def __init__(self, script, refuse=()):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.sock.settimeout(DEADLINE)
        self.port = self.sock.getsockname()[1]
        self.script = script
        self.refuse = set(refuse)
        self.requests = []   # (name, payload reader after want-reply)
        self.data = b""
        self.got = {}        # packet type -> count
        self.cond = threading.Condition()
        self.error = None
        self.start()

    # -- wire --
    def send(self, type_, payload=b""):
        body = bytes([type_]) + payload
        self.conn.sendall(struct.pack(">I", len(body)) + body)

    def read_packet(self):
        while len(self.buf) < 4 or len(self.buf) < 4 + struct.unpack(">I", self.buf[:4])[0]:
            chunk = self.conn.recv(65536)
            if not chunk:
                return None, None
            self.buf += chunk
        n = struct.unpack(">I", self.buf[:4])[0]
        pkt, self.buf = self.buf[4:4 + n], self.buf[4 + n:]
        return pkt[0], Payload(pkt[1:])

    def wait_for(self, pred):
        deadline = time.monotonic() + DEADLINE
        with self.cond:
            while not pred(self):
                left = deadline - time.monotonic()
                if left <= 0 or self.error:
                    raise AssertionError("server waited in vain; requests %r data %r"
                                         % ([r[0] for r in self.requests], self.data))
                self.cond.wait(left)

    def request(self, name, body=b"", want_reply=False):
        self.send(REQUEST, struct.pack(">I", self.client_id) + s(name)
                  + bytes([want_reply]) + body)

    def run(self):
        try:
            self.conn, _ = self.sock.accept()
            self.conn.settimeout(DEADLINE)
            self.conn.sendall(BARE_PREFIX + b"2.0-BareStub\r\n")
            self.buf = b""
            while b"\n" not in self.buf:
                self.buf += self.conn.recv(4096)
            self.buf = self.buf[self.buf.index(b"\n") + 1:]
            self.loop()
        except Exception as e:  # noqa: BLE001 - reported to the test
            self.error = e
        finally:
            with self.cond:
                self.cond.notify_all()
            if getattr(self, "conn", None):
                self.conn.close()
            self.sock.close()

    def loop(self):
        while True:
            t, p = self.read_packet()
            if t is None:
                return
            with self.cond:
                self.got[t] = self.got.get(t, 0) + 1
                if t == CHANNEL_OPEN:
                    assert p.str() == b"session"
                    self.client_id = p.u32()
                    self.send(OPEN_CONFIRMATION, struct.pack(">IIII", self.client_id, 5,
                                                             1 << 20, 32768))
                elif t == REQUEST:
                    p.u32()
                    name = p.str().decode()
                    want = p.bool()
                    self.requests.append((name, p))
                    if want:
                        ok = name not in self.refuse
                        self.send(SUCCESS if ok else FAILURE, struct.pack(">I", self.client_id))
                    if name in ("shell", "exec", "subsystem") and name not in self.refuse:
                        threading.Thread(target=self.script, args=(self,), daemon=True).start()
                elif t == DATA:
                    p.u32()
                    self.data += p.str()
                elif t == CLOSE:
                    self.cond.notify_all()
                    return
                self.cond.notify_all()

    def names(self):
        with self.cond:
            return [r[0] for r in self.requests]


class BareFrames(unittest.TestCase):
    def session(self, server, extra=None, actions=None):
        d = fd.FrameDriver(HELPER)
        self.addCleanup(d.close)
        d.expect(fd.HELLO)
        settings = {"Protocol": "ssh-connection", "HostName": "127.0.0.1",
                    "PortNumber": str(server.port), "TermWidth": "80", "TermHeight": "24"}
        settings.update(extra or {})
        d.send(fd.OPEN, fd.settings_map(settings))
        if actions:
            actions(d, server)
        log, out, fatals = [], b"", []
        deadline = time.monotonic() + DEADLINE
        while True:
            f = d.next_frame(max(0.0, deadline - time.monotonic()))
            self.assertIsNotNone(f, "no exit frame; log %r" % log)
            if f[0] == fd.EVENTLOG:
                log.append(fd.decode_string(f[1]))
            elif f[0] == fd.OUTPUT:
                out += f[1][1:]
            elif f[0] == fd.FATAL:
                fatals.append(fd.decode_string(f[1]))
            elif f[0] == fd.EXIT:
                server.join(DEADLINE)
                self.assertIsNone(server.error)
                return log, out, fatals, fd.decode_exit(f[1])

    def test_shell_input_resize_specials_and_exit_status(self):
        def script(srv):
            srv.wait_for(lambda x: b"typed" in x.data)
            srv.send(DATA, struct.pack(">I", srv.client_id) + s("hello\r\n"))
            srv.wait_for(lambda x: x.names().count("signal") == 1 and "break" in x.names()
                         and "window-change" in x.names())
            srv.request("exit-status", struct.pack(">I", 42))
            srv.send(EOF, struct.pack(">I", srv.client_id))
            srv.send(CLOSE, struct.pack(">I", srv.client_id))

        def actions(d, srv):
            srv.wait_for(lambda x: "shell" in x.names())
            d.send(fd.INPUT, b"typed")
            d.send(fd.RESIZE, fd.u32(100) + fd.u32(40))
            d.send(fd.SPECIAL, fd.u32(17) + fd.u32(0))  # SIGINT
            d.send(fd.SPECIAL, fd.u32(0) + fd.u32(0))   # break

        server = BareServer(script)
        log, out, fatals, exitinfo = self.session(
            server, {"TerminalType": "vt220", "Environment": "LANG=C.UTF-8"}, actions)
        self.assertEqual(fatals, [])
        self.assertEqual(exitinfo, (42, ""))
        self.assertEqual(out, b"hello\r\n")
        self.assertIn("All channels closed", log)
        self.assertIn("Session sent command exit status 42", log)
        names = server.names()
        self.assertEqual(names[:3], ["pty-req", "env", "shell"])
        reqs = dict((n, p) for n, p in server.requests)
        self.assertEqual(reqs["pty-req"].str(), b"vt220")
        self.assertEqual((reqs["pty-req"].u32(), reqs["pty-req"].u32()), (80, 24))
        self.assertEqual((reqs["env"].str(), reqs["env"].str()), (b"LANG", b"C.UTF-8"))
        self.assertEqual((reqs["window-change"].u32(), reqs["window-change"].u32()), (100, 40))
        self.assertEqual(reqs["signal"].str(), b"INT")

    def test_exit_signals_give_exit_codes(self):
        for body, code in [(s("USR1") + b"\0" + s("") + s(""), 158),
                           (s("KILL") + b"\1" + s("") + s(""), 137),
                           (s("WEIRD") + b"\0" + s("") + s(""), 128)]:
            with self.subTest(code=code):
                def script(srv, body=body):
                    srv.request("exit-signal", body)
                    srv.send(CLOSE, struct.pack(">I", srv.client_id))
                server = BareServer(script)
                log, _, fatals, exitinfo = self.session(server, {"NoPTY": "1"})
                self.assertEqual(exitinfo, (code, ""), log)
                self.assertNotIn("pty-req", server.names())

    def test_server_closing_right_after_its_channel_close(self):
        # The last data, the exit status and the CLOSE come in one write with
        # the end of the connection behind them: all of it counts, and the
        # ending is the ordinary one, not a lost connection.
        def script(srv):
            srv.conn.sendall(b"".join(
                struct.pack(">I", len(body)) + body for body in (
                    bytes([DATA]) + struct.pack(">I", srv.client_id) + s("last words"),
                    bytes([REQUEST]) + struct.pack(">I", srv.client_id) + s("exit-status")
                    + b"\0" + struct.pack(">I", 42),
                    bytes([EOF]) + struct.pack(">I", srv.client_id),
                    bytes([CLOSE]) + struct.pack(">I", srv.client_id))))
            srv.conn.shutdown(socket.SHUT_WR)

        for _ in range(3):
            server = BareServer(script)
            log, out, fatals, exitinfo = self.session(server, {"NoPTY": "1"})
            self.assertEqual((fatals, exitinfo, out), ([], (42, ""), b"last words"), log)
            self.assertIn("All channels closed", log)

    def test_refused_shell_and_subsystem_fallback(self):
        server = BareServer(lambda srv: None, refuse={"shell"})
        log, _, fatals, exitinfo = self.session(server, {"NoPTY": "1"})
        self.assertEqual(fatals, ["Server refused to start a shell/command"])
        self.assertEqual(exitinfo[0], -1)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_ssh_bare_frames.py PATH_TO_VENDREL_SESSION [unittest args]")
    HELPER = sys.argv.pop(1)
    unittest.main()
