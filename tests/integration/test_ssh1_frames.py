"""SSH-1 sessions through vendrel-session's frames against the Python
SSH-1.5 server of ssh1_server.py (no SSH-1 server ships with Debian 12):
the three ciphers, password (with and without camouflage), RSA key file,
TIS and CryptoCard authentication, compression, the pty, the shell and
its exit status, the framer's refusals (packet lengths, the CRC
compensation attack, the decompression limit), and the forwardings: local
and remote ports, X11 to a stand-in X server with the real cookie put in
place of the fake one, and the agent (a real ssh-agent).

Usage: test_ssh1_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import hashlib
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import framedriver as fd  # noqa: E402
import ssh1_server as s1  # noqa: E402
import test_secrets  # noqa: E402
import sshd_peer  # noqa: E402

HELPER = None
DEADLINE = 30.0
OUR_LINE = "SSH-1.5-Zarvo_Unidentified_Local_Build"
PASSWORD = test_secrets.get("ssh1")
# Two user keys for the agent cases, made once (RSA generation is slow).
AGENT_KEYS = (s1.make_rsa(1024), s1.make_rsa(1024))


class Session:
    """One session: answers host-key checks (connect once), dialogs
    (accept) and prompts (from `answers`, by prompt text); types `typing`
    entries (trigger in the output, bytes to send) in order. The packet log
    is on, into the helper's folder, for the secrets scan."""

    def __init__(self, server, settings=None, answers=None, typing=(), reject_dialogs=False):
        self.d = fd.FrameDriver(HELPER)
        self.d.expect(fd.HELLO)
        self.server = server
        base = {"Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": str(server.port),
                "SshProt": "0", "UserName": "alice"}
        base.update(settings or {})
        base = fd.logged(base)
        self.answers = dict(answers or {})
        self.typing = list(typing)
        self.reject_dialogs = reject_dialogs
        self.log, self.fatals, self.prompts, self.dialogs, self.hostkeys = [], [], [], [], []
        self.stdout, self.stderr = b"", b""
        self.exit = None
        self.d.send(fd.OPEN, fd.settings_map(base))

    def run(self):
        deadline = time.monotonic() + DEADLINE
        try:
            while self.exit is None:
                f = self.d.next_frame(max(0.0, deadline - time.monotonic()))
                if f is None:
                    raise AssertionError("output ended; log %r" % self.log)
                self.handle(*f)
        finally:
            self.d.close()
            self.server.join(DEADLINE)
        return self

    def handle(self, type_, payload):
        r = fd.Reader(payload)
        if type_ == fd.EVENTLOG:
            self.log.append(fd.decode_string(payload))
        elif type_ == fd.FATAL:
            self.fatals.append(fd.decode_string(payload))
        elif type_ == fd.EXIT:
            self.exit = fd.decode_exit(payload)
        elif type_ == fd.HOSTKEY:
            ident = r.u32()
            self.hostkeys.append((r.str(), r.u32(), r.str(), r.str(), texts(r)))
            self.d.send(fd.HOSTKEY_REPLY, fd.u32(ident) + fd.byte(1))
        elif type_ == fd.DIALOG:
            ident = r.u32()
            r.byte()
            self.dialogs.append(texts(r))
            self.d.send(fd.DIALOG_REPLY, fd.u32(ident) + fd.boolean(not self.reject_dialogs))
        elif type_ == fd.PROMPT:
            ident = r.u32()
            name, instruction, _, _ = r.str(), r.str(), r.bool(), r.bool()
            asked = [(r.str(), r.bool()) for _ in range(r.u32())]
            self.prompts.append((name, instruction, asked))
            replies = [self.answers[p] for p, _ in asked]
            if any(a is None for a in replies):
                self.d.send(fd.PROMPT_REPLY, fd.u32(ident) + fd.boolean(False))
            else:
                self.d.send(fd.PROMPT_REPLY, fd.u32(ident) + fd.boolean(True)
                            + b"".join(fd.string(a) for a in replies))
        elif type_ == fd.OUTPUT:
            data = payload[1:]
            if payload[0] == 1:
                self.stderr += data
            else:
                self.stdout += data
            while self.typing and self.typing[0][0] in self.stdout + self.stderr:
                self.d.send(fd.INPUT, self.typing.pop(0)[1])


def texts(r):
    return [(r.byte(), r.str()) for _ in range(r.u32())]


def password_session(server, settings=None, typing=((b"toy$ ", b"exit 3\r"),), **kw):
    pw = "%s@127.0.0.1's password: " % "alice"
    return Session(server, settings, {pw: server.opts.get("password", PASSWORD)}, typing,
                   **kw).run()


def client_types(server):
    return [t for t, _ in server.received]


def write_rsa1_key_file(path, key, comment):
    """An unencrypted SSH-1 private key file, in the published layout."""
    pub, priv = key.public_key().public_numbers(), key.private_numbers()
    p, q = priv.p, priv.q
    check = os.urandom(2)
    secret = (check + check + s1.mp1(priv.d) + s1.mp1(pow(p, -1, q)) + s1.mp1(p)
              + s1.mp1(q))
    secret += bytes(-len(secret) % 8)
    data = (b"SSH PRIVATE KEY FILE FORMAT 1.1\n\0" + bytes([0]) + s1.u32(0)
            + s1.u32(key.key_size) + s1.mp1(pub.n) + s1.mp1(pub.e) + s1.sstring(comment)
            + secret)
    with open(path, "wb") as f:
        f.write(data)


class Ssh1Agent(threading.Thread):
    """A scripted agent on a Unix socket that holds SSH-1 keys (OpenSSH's
    agent no longer does). `reply(request)` may replace the answer to a
    request (bytes without the length, or None to close without one);
    requests are recorded in `requests`. Runs in this process, so it ends
    with the test."""

    def __init__(self, folder, keys, reply=None):
        super().__init__(daemon=True)
        self.keys = keys  # (private key, comment)
        self.reply_hook = reply
        self.requests = []
        self.sock_path = os.path.join(folder, "agent.sock")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.sock_path)
        self.listener.listen(4)
        self.stopped = False
        self.start()

    def identities(self):
        out = b"\x02" + s1.u32(len(self.keys))
        for key, comment in self.keys:
            e, n = s1.rsa_numbers(key)
            out += s1.u32(n.bit_length()) + s1.mp1(e) + s1.mp1(n) + s1.sstring(comment)
        return out

    def answer(self, req):
        if req[:1] == b"\x01":
            return self.identities()
        if req[:1] == b"\x03":
            r = s1.Reader(req[1:])
            r.u32()
            e, n, c = r.mp1(), r.mp1(), r.mp1()
            session_id, form = r.take(16), r.u32()
            for key, _ in self.keys:
                if s1.rsa_numbers(key) == (e, n) and form == 1:
                    m = pow(c, key.private_numbers().d, n)
                    plain = (m & ((1 << 256) - 1)).to_bytes(32, "big")
                    return b"\x04" + hashlib.md5(plain + session_id).digest()
        return b"\x05"

    def run(self):
        while not self.stopped:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with conn:
                try:
                    while True:
                        head = recv_all_n(conn, 4)
                        if head is None:
                            break
                        req = recv_all_n(conn, struct.unpack(">I", head)[0])
                        self.requests.append(req)
                        out = self.reply_hook(req) if self.reply_hook else False
                        if out is False:
                            out = self.answer(req)
                        if out is None:
                            break
                        conn.sendall(s1.u32(len(out)) + out)
                except OSError:
                    pass

    def stop(self):
        self.stopped = True
        self.listener.close()


def recv_all_n(conn, n):
    data = b""
    while len(data) < n:
        got = conn.recv(n - len(data))
        if not got:
            return None
        data += got
    return data


def with_agent_socket(path, fn):
    old = os.environ.get("SSH_AUTH_SOCK")
    os.environ["SSH_AUTH_SOCK"] = path
    try:
        return fn()
    finally:
        if old is None:
            os.environ.pop("SSH_AUTH_SOCK", None)
        else:
            os.environ["SSH_AUTH_SOCK"] = old


def write_rsa1_public_file(path, key, comment):
    e, n = s1.rsa_numbers(key)
    with open(path, "w") as f:
        f.write("%d %d %d %s\n" % (n.bit_length(), e, n, comment))


class Ssh1Frames(unittest.TestCase):
    def assertServerOk(self, server):
        self.assertIsNone(server.error, server.error)

    def test_each_cipher_with_password_shell_and_exit_status(self):
        # The default preference list puts triple DES, single DES and
        # Blowfish below the warning line: choosing them needs the user's
        # consent.
        for number, name, warned in [(s1.CIPHER_3DES, "3DES", True),
                                     (s1.CIPHER_BLOWFISH, "Blowfish", True),
                                     (s1.CIPHER_DES, "single-DES", True)]:
            with self.subTest(name):
                server = s1.Ssh1Server(ciphers=[number], password=PASSWORD)
                s = password_session(server, typing=[(b"toy$ ", b"hello\r"),
                                                     (b"said: hello", b"err oops\r"),
                                                     (b"oops", b"exit 3\r")])
                self.assertServerOk(server)
                self.assertEqual(s.exit, (3, ""), (s.log, s.fatals))
                self.assertIn("Using %s encryption" % name, s.log)
                self.assertIn("Server sent command exit status 3", s.log)
                self.assertIn("Session finished", s.log)
                self.assertIn(b"said: hello\r\n", s.stdout)
                self.assertEqual(s.stderr.count(b"oops\r\n"), 1)
                self.assertEqual(server.client_version, OUR_LINE)
                self.assertEqual(server.cipher, number)
                self.assertEqual(server.passwords, [PASSWORD.encode()])
                self.assertEqual(len(s.hostkeys), 1)
                host, port, keytype, keystr, items = s.hostkeys[0]
                self.assertEqual((host, port, keytype), ("127.0.0.1", server.port, "rsa"))
                e, n = s1.rsa_numbers(server.host_key)
                self.assertEqual(keystr, "0x%x,0x%x" % (e, n))
                self.assertIn((4, "Store key in cache?"), items)
                if warned:
                    self.assertEqual(len(s.dialogs), 1)
                    self.assertIn("The first cipher supported by the server is %s, which is "
                                  "below the configured warning threshold." % name,
                                  [t for _, t in s.dialogs[0]])
                else:
                    self.assertEqual(s.dialogs, [])
                self.assertEqual(client_types(server)[-1], s1.CMSG_EXIT_CONFIRMATION)

    def test_cipher_refusals(self):
        cases = [
            # A server offering only a cipher we do not have.
            ("server without 3DES", [5], {},
             "Server violates SSH-1 protocol by not supporting 3DES encryption"),
            ("warning refused", [s1.CIPHER_BLOWFISH], {}, None),
        ]
        for name, ciphers, settings, message in cases:
            with self.subTest(name):
                server = s1.Ssh1Server(ciphers=ciphers)
                s = Session(server, settings, reject_dialogs=message is None).run()
                if message:
                    self.assertEqual(s.fatals, [message])
                    self.assertEqual(s.exit, (-1, message))
                else:
                    self.assertIn("User aborted at cipher warning", s.log)
                    self.assertEqual(s.exit, (0, ""))

    def test_password_forms(self):
        # (settings, password, log line, the lengths of the ignore packets
        # around the password packet, length of the password string sent)
        short, bucket = test_secrets.get("ssh1-short"), test_secrets.get("ssh1-bucket")
        padded, unpadded = test_secrets.get("ssh1-padded"), test_secrets.get("ssh1-unpadded")
        self.assertEqual((len(short), len(bucket)), (14, 20))
        cases = [
            ({}, short, "Sending password with camouflage packets",
             [i for i in range(16) if i != 14], 14),
            ({}, bucket, "Sending password with camouflage packets",
             [i for i in range(16, 24) if i != 20], 20),
            ({"BugIgnore1": "2"}, padded, "Sending length-padded password", [], 64),
            ({"BugPlainPW1": "2"}, unpadded, "Sending unpadded password", [], len(unpadded)),
        ]
        for settings, pw, line, ignores, sent_len in cases:
            with self.subTest(line=line, n=len(pw)):
                server = s1.Ssh1Server(password=pw)
                s = password_session(server, settings)
                self.assertServerOk(server)
                self.assertEqual(s.exit, (3, ""), s.log)
                self.assertIn(line, s.log)
                user = client_types(server).index(s1.CMSG_USER)
                auth = [(t, p) for t, p in server.received[user + 1:]
                        if t in (s1.MSG_IGNORE, s1.CMSG_AUTH_PASSWORD)]
                auth = auth[:len(ignores) + 1]
                got_ignores = [struct.unpack(">I", p[:4])[0] for t, p in auth
                               if t == s1.MSG_IGNORE]
                self.assertEqual(got_ignores, ignores)
                [(_, real)] = [(t, p) for t, p in auth if t == s1.CMSG_AUTH_PASSWORD]
                self.assertEqual(struct.unpack(">I", real[:4])[0], sent_len)
                self.assertTrue(real[4:].startswith(pw.encode()))
                if sent_len == 64:
                    self.assertEqual(real[4 + len(pw)], 0)

    def test_wrong_password_then_right(self):
        server = s1.Ssh1Server(password=PASSWORD)
        pw = "alice@127.0.0.1's password: "
        wrong = test_secrets.get("ssh1-wrong")
        answers = iter([wrong, PASSWORD])

        class Answers(dict):
            def __getitem__(self, k):
                return next(answers)

        s = Session(server, answers={pw: None}, typing=[(b"toy$ ", b"exit 0\r")])
        s.answers = Answers()
        s.run()
        self.assertServerOk(server)
        self.assertEqual(server.passwords, [wrong.encode(), PASSWORD.encode()])
        self.assertIn("Authentication refused", s.log)
        self.assertEqual(s.exit, (0, ""))

    def test_rsa_key_file(self):
        user_key = s1.make_rsa(1024)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "identity")
            write_rsa1_key_file(path, user_key, b"test key")
            server = s1.Ssh1Server(auths=s1.AUTH_RSA | s1.AUTH_PASSWORD,
                                   rsa_user_key=s1.rsa_numbers(user_key))
            s = Session(server, {"PublicKeyFile": path},
                        typing=[(b"toy$ ", b"exit 7\r")]).run()
        self.assertServerOk(server)
        self.assertIn("rsa accepted", server.events)
        self.assertEqual(s.prompts, [])
        self.assertEqual(server.passwords, [])
        self.assertIn('Trying public key "%s"' % path, s.log)
        self.assertEqual(s.exit, (7, ""))

    def test_agent_keys(self):
        # The server takes only `wanted`; the agent holds another key first.
        other, wanted = AGENT_KEYS
        both = [(other, b"other key"), (wanted, b"wanted key")]
        accepted = ["Talvex is running. Requesting keys.", "Talvex has 2 SSH-1 keys",
                    "Trying Talvex key #0", "Key refused", "Trying Talvex key #1",
                    "Received RSA challenge", "Sending Talvex's response",
                    "Talvex's response accepted", "Authentication successful"]

        def wrong_answer(req):
            return b"\x04" + bytes(16) if req[:1] == b"\x03" else False

        def refuse(req):
            return b"\x05" if req[:1] == b"\x03" else False

        def hang_up(req):
            return None if req[:1] == b"\x03" else False

        cases = [
            # name, agent keys, reply hook, settings, expected log run, rsa accepted
            ("refused key then accepted", both, None, {}, accepted, True),
            ("wrong answer", [(wanted, b"w")], wrong_answer, {},
             ["Talvex has 1 SSH-1 keys", "Trying Talvex key #0", "Received RSA challenge",
              "Sending Talvex's response", "Talvex's response not accepted"], False),
            ("agent refuses", [(wanted, b"w")], refuse, {},
             ["Received RSA challenge", "Talvex failed to answer challenge"], False),
            ("agent hangs up", [(wanted, b"w")], hang_up, {},
             ["Received RSA challenge", "No reply received from Talvex"], False),
            ("no identities answer", both, lambda req: b"\x05", {},
             ["Talvex is running. Requesting keys.", "Failed to get reply from Talvex"], False),
            ("truncated list", both, lambda req: b"\x02" + s1.u32(3), {},
             ["Talvex is running. Requesting keys.", "Talvex's response was truncated"],
             False),
            ("agent off", both, None, {"TryAgent": "0"}, [], False),
        ]
        for name, keys, hook, settings, want, ok in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                agent = Ssh1Agent(tmp, keys, hook)
                self.addCleanup(agent.stop)
                server = s1.Ssh1Server(auths=s1.AUTH_RSA | s1.AUTH_PASSWORD, password=PASSWORD,
                                       rsa_user_key=s1.rsa_numbers(wanted))
                s = with_agent_socket(agent.sock_path, lambda: password_session(
                    server, settings, typing=((b"toy$ ", b"exit 4\r"),)))
                agent.stop()
                self.assertServerOk(server)
                got = [line for line in s.log if line in want]
                self.assertEqual(got, want, s.log)
                self.assertEqual("rsa accepted" in server.events, ok)
                # Without the agent's answer the password is what logs in.
                self.assertEqual(server.passwords != [], not ok)
                self.assertEqual(s.exit, (4, ""))
                if not settings:
                    self.assertTrue(agent.requests)
                    self.assertEqual(agent.requests[0], b"\x01")
                else:
                    self.assertEqual(agent.requests, [])
                    self.assertFalse(any("Talvex" in line for line in s.log))

    def test_agent_key_chosen_by_key_file(self):
        other, wanted = AGENT_KEYS
        both = [(other, b"other key"), (wanted, b"wanted key")]
        for name, file_key, want in [
            ("matching public file", wanted,
             ["Talvex key #1 matches configured key file", "Trying Talvex key #1",
              "Talvex's response accepted"]),
            ("key file not in the agent", s1.make_rsa(1024),
             ["Configured key file not in Talvex"]),
        ]:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, "identity.pub")
                write_rsa1_public_file(path, file_key, "file key")
                agent = Ssh1Agent(tmp, both)
                self.addCleanup(agent.stop)
                server = s1.Ssh1Server(auths=s1.AUTH_RSA | s1.AUTH_PASSWORD, password=PASSWORD,
                                       rsa_user_key=s1.rsa_numbers(wanted))
                s = with_agent_socket(agent.sock_path, lambda: password_session(
                    server, {"PublicKeyFile": path}, typing=((b"toy$ ", b"exit 5\r"),)))
                agent.stop()
                self.assertServerOk(server)
                self.assertEqual([line for line in s.log if line in want], want, s.log)
                self.assertNotIn("Trying Talvex key #0", s.log)
                self.assertIn("Key file contains public key only", s.log)
                self.assertEqual(s.exit, (5, ""))

    def test_unexpected_or_malformed_login_replies(self):
        # A reply to the user name other than SUCCESS/FAILURE is no login; an
        # RSA challenge that does not parse is not answered.
        user_key = s1.make_rsa(1024)

        def to_user(reply):
            def script(srv):
                srv.send(s1.SMSG_SUCCESS)
                srv.expect(s1.CMSG_USER)
                srv.send(*reply)
                srv._drain()
            return script

        def bad_challenge(srv):
            srv.send(s1.SMSG_SUCCESS)
            srv.expect(s1.CMSG_USER)
            srv.send(s1.SMSG_FAILURE)
            srv.expect(s1.CMSG_AUTH_RSA)
            srv.send(s1.SMSG_AUTH_RSA_CHALLENGE, b"\x01\x00\x07")  # 256 bits, one byte
            srv._drain()

        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "identity")
            write_rsa1_key_file(path, user_key, b"test key")
            for name, script, message in [
                ("challenge to the user name", to_user((s1.SMSG_AUTH_RSA_CHALLENGE, b"")),
                 "Received unexpected packet in response to user name, type 7 "
                 "(SSH1_SMSG_AUTH_RSA_CHALLENGE)"),
                ("output to the user name", to_user((s1.SMSG_STDOUT_DATA, s1.sstring(b"hi"))),
                 "Received unexpected packet in response to user name, type 17 "
                 "(SSH1_SMSG_STDOUT_DATA)"),
                ("cut RSA challenge", bad_challenge,
                 "Server's RSA challenge was badly formatted"),
            ]:
                with self.subTest(name):
                    server = s1.Ssh1Server(auths=s1.AUTH_RSA, after_cipher=script)
                    s = Session(server, {"PublicKeyFile": path}).run()
                    self.assertEqual(s.fatals, [message], s.log)
                    self.assertEqual(s.exit, (-1, message))
                    self.assertEqual(s.stdout, b"")

    def test_input_typed_early_waits_for_the_shell(self):
        server = s1.Ssh1Server(password=PASSWORD)
        pw = "alice@127.0.0.1's password: "
        s = Session(server, answers={pw: PASSWORD})
        s.d.send(fd.INPUT, b"exit 5\r")  # before the login has even begun
        s.run()
        self.assertServerOk(server)
        types = client_types(server)
        self.assertLess(types.index(s1.CMSG_EXEC_SHELL), types.index(s1.CMSG_STDIN_DATA), types)
        self.assertEqual(s.exit, (5, ""))

    def test_tis_and_cryptocard(self):
        for kind, mask, answer_key in [("TIS", s1.AUTH_TIS, "tis_answer"),
                                       ("CryptoCard", s1.AUTH_CCARD, "ccard_answer")]:
            with self.subTest(kind):
                code = test_secrets.get("ssh1-tis")
                server = s1.Ssh1Server(auths=mask, challenge="Enter code 42",
                                       **{answer_key: code})
                s = Session(server, {"AuthTIS": "1"},
                            {"%s authentication response: " % kind: code},
                            typing=[(b"toy$ ", b"exit 0\r")]).run()
                self.assertServerOk(server)
                self.assertEqual(s.exit, (0, ""), s.log)
                self.assertIn("Received %s challenge" % kind, s.log)
                [(name, instruction, asked)] = s.prompts
                self.assertEqual(name, "SSH %s authentication" % kind)
                self.assertEqual(instruction, "Enter code 42")
                self.assertEqual(asked, [("%s authentication response: " % kind, False)])
                self.assertIn("%s %s" % (kind.lower().replace("cryptocard", "ccard"), code),
                              server.events)

    def test_no_method_left_and_trivial_authentication(self):
        server = s1.Ssh1Server(auths=s1.AUTH_TIS)
        s = Session(server).run()
        self.assertEqual(s.fatals, ["No supported authentication methods available"])
        server = s1.Ssh1Server(trivial=True)
        s = Session(server, {"SshNoTrivialAuth": "1"}).run()
        self.assertEqual(s.fatals, ["Authentication was trivial! Abandoning session as "
                                    "specified in configuration."])

    def test_compression(self):
        server = s1.Ssh1Server(password=PASSWORD)
        s = password_session(server, {"Compression": "1"},
                             typing=[(b"toy$ ", b"hello\r"), (b"said: hello", b"exit 0\r")])
        self.assertServerOk(server)
        self.assertIn("compression", server.events)
        self.assertEqual(server.compression_level, 6)
        self.assertIn("Started zlib (RFC1950) compression", s.log)
        self.assertIn(b"said: hello", s.stdout)
        self.assertEqual(s.exit, (0, ""))

        server = s1.Ssh1Server(password=PASSWORD, refuse_compression=True)
        s = password_session(server, {"Compression": "1"})
        self.assertIn("Server refused to enable compression", s.log)
        self.assertEqual(s.exit, (3, ""))

    def test_decompression_is_capped(self):
        def flood(srv):
            srv.send(s1.SMSG_STDOUT_DATA, s1.sstring(b"x" * 300000))
            srv._drain()
        server = s1.Ssh1Server(password=PASSWORD, script=flood)
        s = password_session(server, {"Compression": "1"}, typing=())
        self.assertEqual(s.fatals, ["Zlib decompression encountered invalid data"])

    def test_pty_request_and_window_size(self):
        server = s1.Ssh1Server(password=PASSWORD)
        s = password_session(server, {"TermWidth": "100", "TermHeight": "30",
                                      "TerminalType": "vt220", "TerminalSpeed": "9600,19200",
                                      "TerminalModes": "ERASE=V^?,ECHO=V1"})
        self.assertServerOk(server)
        term, rows, cols, xp, yp, modes = server.pty
        self.assertEqual((term, rows, cols, xp, yp), ("vt220", 30, 100, 0, 0))
        # ERASE (3) = 127, ECHO (53) = 1, input speed (192) 19200, output
        # speed (193) 9600, end.
        self.assertEqual(modes, bytes([3, 127, 53, 1, 192]) + struct.pack(">I", 19200)
                         + bytes([193]) + struct.pack(">I", 9600) + b"\0")
        self.assertIn("Allocated pty", s.log)

        server = s1.Ssh1Server(password=PASSWORD, refuse_pty=True)
        s = password_session(server)
        self.assertIn("Server refused to allocate pty", s.log)
        self.assertIn(b"Server refused to allocate pty\r\n", s.stderr)
        self.assertEqual(s.exit, (3, ""))

        server = s1.Ssh1Server(password=PASSWORD)
        s = password_session(server, {"NoPTY": "1", "RemoteCommand": "err via command"},
                             typing=())
        self.assertIsNone(server.pty)
        self.assertEqual(server.command, "err via command")
        self.assertTrue(s.stderr.endswith(b"\r\nvia command\r\n"), s.stderr)
        self.assertEqual(s.exit, (0, ""))

    def test_disconnect_debug_and_channel_refusals(self):
        def script(srv):
            srv.send(s1.MSG_DEBUG, s1.sstring("hello from server"))
            srv.send(s1.SMSG_X11_OPEN, s1.u32(5))
            srv.send(s1.MSG_PORT_OPEN, s1.u32(6) + s1.sstring("localhost") + s1.u32(80))
            srv.send(s1.SMSG_AGENT_OPEN, s1.u32(7))
            got = [srv.expect(s1.MSG_CHANNEL_OPEN_FAILURE).u32() for _ in range(3)]
            srv.events.append("refused %r" % got)
            srv.send(s1.DISCONNECT, s1.sstring("going away"))
            srv._drain()
        server = s1.Ssh1Server(password=PASSWORD, script=script)
        s = password_session(server, typing=())
        self.assertServerOk(server)
        self.assertIn("refused [5, 6, 7]", server.events)
        self.assertIn("Remote debug message: hello from server", s.log)
        self.assertIn("Rejected X11 connect request", s.log)
        self.assertIn("Rejected remote port open request for localhost:80", s.log)
        self.assertEqual(s.fatals, ['Remote side sent disconnect message:\n"going away"'])
        self.assertEqual(s.exit, (-1, s.fatals[0]))

    def test_packet_lengths(self):
        out_of_range = "Out-of-range packet length from remote suggests data stream corruption"
        for name, before, message in [
            ("length 4", s1.u32(4) + bytes(12), out_of_range),
            ("length 262145", s1.u32(262145), out_of_range),
            # Length 5 is accepted: a public-key packet with no data.
            ("length 5", s1.plain_packet(s1.SMSG_PUBLIC_KEY, b""), "Bad SSH-1 public key packet"),
        ]:
            with self.subTest(name):
                server = s1.Ssh1Server(stop_after_version=True, before_keys=before)
                s = Session(server).run()
                self.assertEqual(s.fatals, [message])
        # The largest length: an IGNORE packet of 262144 before the keys.
        big = s1.plain_packet(s1.MSG_IGNORE, s1.sstring(bytes(262144 - 4 - 1 - 4)))
        self.assertEqual(struct.unpack(">I", big[:4])[0], 262144)
        server = s1.Ssh1Server(password=PASSWORD, before_keys=big)
        s = password_session(server)
        self.assertServerOk(server)
        self.assertEqual(s.exit, (3, ""))

    def test_crc_compensation_attack_is_refused(self):
        # Blocks of one value placed so that the CRC's contributions of
        # their positions cancel: the pattern a compensation attack needs.
        nblocks = 64
        one, zero = b"\1\0\0\0", b"\0\0\0\0"

        def contribution(i):
            return s1.crc32_ssh1(b"".join((one if j == i else zero) + zero
                                          for j in range(nblocks)))
        subset = dependent_subset([contribution(i) for i in range(nblocks)])
        self.assertTrue(subset)
        repeated = os.urandom(8)

        def attack(srv):
            blocks = [repeated if i in subset else os.urandom(8) for i in range(nblocks)]
            srv.send_raw(s1.u32(nblocks * 8 - 8) + b"".join(blocks))
            srv._drain()

        def harmless(srv):
            # Two equal blocks whose CRC contributions do not cancel.
            blocks = [os.urandom(8) for _ in range(4)]
            blocks[2] = blocks[0]
            srv.send_raw(s1.u32(4 * 8 - 8) + b"".join(blocks))
            srv._drain()

        for name, script, message in [
            ("crafted", attack, "Network attack (CRC compensation) detected!"),
            ("repeated but harmless", harmless, "Incorrect CRC received on packet"),
        ]:
            with self.subTest(name):
                server = s1.Ssh1Server(after_cipher=script)
                s = Session(server).run()
                self.assertEqual(s.fatals, [message])


def dependent_subset(vectors):
    """Indices of a non-empty subset of 32-bit vectors whose XOR is zero."""
    basis = {}  # top bit -> (vector, set of indices)
    for i, v in enumerate(vectors):
        used = {i}
        while v:
            top = v.bit_length() - 1
            if top not in basis:
                basis[top] = (v, used)
                break
            bv, bused = basis[top]
            v ^= bv
            used = used ^ bused
        else:
            return used
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Background(threading.Thread):
    """Runs fn in a thread; join() re-raises what it raised."""

    def __init__(self, fn):
        super().__init__(daemon=True)
        self.fn, self.result, self.exc = fn, None, None
        self.start()

    def run(self):
        try:
            self.result = self.fn()
        except BaseException as e:  # reported by join
            self.exc = e

    def join(self, timeout=DEADLINE):
        super().join(timeout)
        if self.is_alive():
            raise AssertionError("background work did not finish")
        if self.exc:
            raise self.exc
        return self.result


def recv_all(conn):
    data = b""
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk


def x11_setup(cookie, name=b"MIT-MAGIC-COOKIE-1"):
    """An X11 connection setup, little-endian, protocol 11.0."""
    pad = lambda b: b + bytes(-len(b) % 4)  # noqa: E731
    return (b"l\0" + struct.pack("<HHHHxx", 11, 0, len(name), len(cookie)) + pad(name)
            + pad(cookie))


class Ssh1Forwarding(unittest.TestCase):
    def assertServerOk(self, server):
        self.assertIsNone(server.error, server.error)

    def test_local_forwarding(self):
        port = free_port()
        got = {}

        def script(srv):
            r = srv.expect(s1.MSG_PORT_OPEN)
            cid, got["dest"] = r.u32(), (r.string().decode(), r.u32())
            srv.send(s1.MSG_CHANNEL_OPEN_CONFIRMATION, s1.u32(cid) + s1.u32(900))
            data = srv.channel_read(900, 4)
            srv.send(s1.MSG_CHANNEL_DATA, s1.u32(cid) + s1.sstring(b"pong:" + data))
            got["late"] = srv.close_channel(cid, 900)
            srv.finish(0)

        def client():
            deadline = time.monotonic() + DEADLINE
            while True:
                try:
                    conn = socket.create_connection(("127.0.0.1", port), DEADLINE)
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.05)
            with conn:
                conn.sendall(b"ping")
                return recv_all(conn)

        server = s1.Ssh1Server(password=PASSWORD, script=script)
        local = Background(client)
        s = password_session(server, {"PortForwardings": "L%d=dest.example:4242" % port},
                             typing=())
        self.assertServerOk(server)
        self.assertEqual(local.join(), b"pong:ping")
        self.assertEqual(got, {"dest": ("dest.example", 4242), "late": b""})
        self.assertIn("Opening connection to dest.example:4242 for forwarding from 127.0.0.1:",
                      "\n".join(s.log))
        # The exit status waits for the channel's close handshake.
        self.assertLess(server.events.index("closed 900"), server.events.index("exit confirmed"))
        self.assertEqual(s.exit, (0, ""))
        self.assertIn("Session finished", s.log)

    def test_remote_forwarding(self):
        listener = socket.create_server(("127.0.0.1", 0))
        listener.settimeout(DEADLINE)
        self.addCleanup(listener.close)
        dport = listener.getsockname()[1]

        def echo_upper():
            conn, _ = listener.accept()
            with conn:
                data = recv_all(conn)
                conn.sendall(data.upper())
                return data

        got = {}

        def script(srv):
            # Only a forwarded destination is connected.
            got["unknown"] = srv.open_channel(s1.MSG_PORT_OPEN, 31,
                                              s1.sstring("10.9.9.9") + s1.u32(1))
            cid = srv.open_channel(s1.MSG_PORT_OPEN, 32, s1.sstring("127.0.0.1") + s1.u32(dport))
            srv.send(s1.MSG_CHANNEL_DATA, s1.u32(cid) + s1.sstring(b"hello"))
            got["reply"] = srv.close_channel(cid, 32)
            srv.finish(0)

        echo = Background(echo_upper)
        server = s1.Ssh1Server(password=PASSWORD, script=script, refuse_forward_ports={7001})
        s = password_session(server, {"PortForwardings": "R7000=127.0.0.1:%d,R7001=127.0.0.1:9"
                                      % dport}, typing=())
        self.assertServerOk(server)
        self.assertEqual(echo.join(), b"hello")
        self.assertEqual(got, {"unknown": None, "reply": b"HELLO"})
        self.assertEqual(server.port_forwards, [(7000, "127.0.0.1", dport), (7001, "127.0.0.1", 9)])
        for line in ("Remote port forwarding from 7000 enabled",
                     "Remote port forwarding from 7001 refused",
                     "Rejected remote port open request for 10.9.9.9:1",
                     "Received remote port open request for 127.0.0.1:%d" % dport,
                     "Forwarded port opened successfully", "Session finished"):
            self.assertIn(line, s.log)
        self.assertEqual(s.exit, (0, ""))

    def test_x11_forwarding(self):
        folder = tempfile.mkdtemp(prefix="vendrel-ssh1-x11-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        num = next(n for n in range(300, 400) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        path = "/tmp/.X11-unix/X%d" % num
        xserver = socket.socket(socket.AF_UNIX)
        xserver.bind(path)
        self.addCleanup(os.unlink, path)
        self.addCleanup(xserver.close)
        xserver.listen(2)
        xserver.settimeout(DEADLINE)
        real = os.urandom(16)
        authfile = os.path.join(folder, "Xauthority")
        field = lambda b: struct.pack(">H", len(b)) + b  # noqa: E731
        with open(authfile, "wb") as f:
            f.write(struct.pack(">H", 256) + field(socket.gethostname().encode())
                    + field(str(num).encode()) + field(b"MIT-MAGIC-COOKIE-1") + field(real))

        def stand_in():
            conn, _ = xserver.accept()
            with conn:
                conn.settimeout(DEADLINE)
                head = b""
                while len(head) < 12:
                    head += conn.recv(12 - len(head))
                nlen, dlen = struct.unpack("<HH", head[6:10])
                want = 12 + (nlen + 3) // 4 * 4 + (dlen + 3) // 4 * 4
                while len(head) < want:
                    head += conn.recv(want - len(head))
                conn.sendall(b"X-OK")
                return head

        got = {}

        def script(srv):
            proto, data, screen = srv.x11_request
            fake = bytes.fromhex(data)
            cid = srv.open_channel(s1.SMSG_X11_OPEN, 41)
            srv.send(s1.MSG_CHANNEL_DATA, s1.u32(cid) + s1.sstring(x11_setup(fake)))
            got["good"] = srv.channel_read(41, 4)
            got["good_late"] = srv.close_channel(cid, 41)
            cid = srv.open_channel(s1.SMSG_X11_OPEN, 42)
            srv.send(s1.MSG_CHANNEL_DATA, s1.u32(cid) + s1.sstring(x11_setup(bytes(16))))
            got["wrong"] = srv.close_channel(cid, 42)
            srv.finish(0)

        x = Background(stand_in)
        server = s1.Ssh1Server(password=PASSWORD, script=script,
                               protoflags=s1.PROTOFLAG_SCREEN_NUMBER)
        s = password_session(server, {"X11Forward": "1", "X11Display": ":%d.2" % num,
                                      "X11AuthFile": authfile}, typing=())
        self.assertServerOk(server)
        proto, data, screen = server.x11_request
        self.assertEqual((proto, len(data), screen), ("MIT-MAGIC-COOKIE-1", 32, 2))
        self.assertNotEqual(bytes.fromhex(data), real)
        # The stand-in saw the real cookie in place of the fake one.
        self.assertEqual(x.join(), x11_setup(real))
        self.assertEqual((got["good"], got["good_late"]), (b"X-OK", b""))
        refusal = got["wrong"]
        self.assertEqual(refusal[0], 0)
        reason = b"Vendrel X11 proxy: Authorisation not recognised\n"
        self.assertEqual(refusal[8 + (len(reason) + 3) // 4 * 4:], b"")
        self.assertEqual(refusal[8:8 + len(reason)], reason)
        self.assertIn("X11 forwarding enabled", s.log)
        self.assertEqual(s.log.count("Opened X11 forward channel"), 2)
        self.assertEqual(s.exit, (0, ""))

    def test_inconsistent_channel_messages_end_the_connection(self):
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)
        dport = listener.getsockname()[1]
        cases = [
            ("data for a channel never opened", lambda cid: (s1.MSG_CHANNEL_DATA, 999),
             "Received SSH1_MSG_CHANNEL_DATA for nonexistent channel 999"),
            ("confirmation of an open channel",
             lambda cid: (s1.MSG_CHANNEL_OPEN_CONFIRMATION, cid),
             "Received SSH1_MSG_CHANNEL_OPEN_CONFIRMATION for open channel %d"),
            ("close confirmation before any close",
             lambda cid: (s1.MSG_CHANNEL_CLOSE_CONFIRMATION, cid),
             "Received CHANNEL_CLOSE_CONFIRMATION for channel %d for which we never sent "
             "CHANNEL_CLOSE\n"),
        ]
        for name, bad, message in cases:
            with self.subTest(name):
                got = {}

                def script(srv, bad=bad):
                    cid = srv.open_channel(s1.MSG_PORT_OPEN, 61,
                                           s1.sstring("127.0.0.1") + s1.u32(dport))
                    got["cid"] = cid
                    type_, target = bad(cid)
                    srv.send(type_, s1.u32(target) + s1.u32(1) + s1.sstring(b"x"))
                    srv._drain()

                server = s1.Ssh1Server(password=PASSWORD, script=script)
                s = password_session(server, {"PortForwardings": "R7000=127.0.0.1:%d" % dport},
                                     typing=())
                self.assertServerOk(server)
                want = message % got["cid"] if "%d" in message else message
                self.assertEqual(s.fatals, [want])

    def test_agent_forwarding(self):
        folder = tempfile.mkdtemp(prefix="vendrel-ssh1-agent-")
        self.addCleanup(shutil.rmtree, folder, True)
        agent = sshd_peer.Agent(folder)
        self.addCleanup(agent.stop)
        key = os.path.join(folder, "id_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "ssh1-fwd-key",
                        "-f", key], check=True, timeout=DEADLINE)
        agent.add(key)
        got = {}

        def script(srv):
            cid = srv.open_channel(s1.SMSG_AGENT_OPEN, 51)
            # SSH2_AGENTC_REQUEST_IDENTITIES, split over two packets.
            srv.send(s1.MSG_CHANNEL_DATA, s1.u32(cid) + s1.sstring(b"\0\0"))
            srv.send(s1.MSG_CHANNEL_DATA, s1.u32(cid) + s1.sstring(b"\0\1\x0b"))
            length = struct.unpack(">I", srv.channel_read(51, 4))[0]
            got["reply"] = srv.channel_read(51, length)
            got["late"] = srv.close_channel(cid, 51)
            srv.finish(0)

        server = s1.Ssh1Server(password=PASSWORD, script=script)
        old = os.environ.get("SSH_AUTH_SOCK")
        os.environ["SSH_AUTH_SOCK"] = agent.sock
        try:
            s = password_session(server, {"AgentFwd": "1"}, typing=())
        finally:
            if old is None:
                os.environ.pop("SSH_AUTH_SOCK", None)
            else:
                os.environ["SSH_AUTH_SOCK"] = old
        self.assertServerOk(server)
        self.assertTrue(server.agent_requested)
        self.assertIn("Agent forwarding enabled", s.log)
        reply = s1.Reader(got["reply"])
        self.assertEqual((reply.byte(), reply.u32()), (12, 1))  # IDENTITIES_ANSWER, one key
        self.assertTrue(reply.string().startswith(b"\0\0\0\x0bssh-ed25519"))
        self.assertEqual(reply.string(), b"ssh1-fwd-key")
        self.assertEqual(got["late"], b"")
        self.assertEqual(s.exit, (0, ""))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_ssh1_frames.py PATH_TO_VENDREL_SESSION [unittest args]")
    HELPER = sys.argv.pop(1)
    unittest.main()
