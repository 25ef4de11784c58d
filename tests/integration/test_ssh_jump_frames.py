"""SSH sessions through an SSH jump host: a second sshd on loopback that a
test user reaches with a password, named by a session file
"vendrel-jump-<id>" in the `sessions` folder of ZARVODIR (written here as
the application writes it). Each jump method: a forwarded TCP connection,
a command (socat to %host:%port) and a subsystem. The jump host's host-key
question and password prompt arrive in the main session's frames; its
events are "proxy" lines of the main event log.

Usage: test_ssh_jump_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import shutil
import socket
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402
import test_secrets  # noqa: E402
import test_ssh_session_frames as ss  # noqa: E402
from test_proxy_frames import decode_prompt  # noqa: E402
from sessionpeers import OneShotServer, free_port  # noqa: E402

SOCAT = shutil.which("socat")
FOLDER = None
JUMP = None
USER = None
JUMP_ID = "0F3A1B2C-4D5E-6F70-8192-A3B4C5D6E7F8"
TCPIP, EXEC, SUBSYSTEM = "6", "7", "8"


def setUpModule():
    global FOLDER, JUMP, USER
    if not SOCAT:
        raise unittest.SkipTest("needs socat")
    FOLDER = tempfile.mkdtemp(prefix="vendrel-jump-")
    ss.KEYFILE, line = ss.native_key(FOLDER)
    ss.SSHD = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\n")
    ss.SSHD.authorize(line)
    USER = sshd_peer.TestUser()
    JUMP = sshd_peer.Sshd(extra="PasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                          "Subsystem vnjump %s - TCP:127.0.0.1:%d\n" % (SOCAT, ss.SSHD.port))


def tearDownModule():
    for peer in (JUMP, ss.SSHD):
        if peer:
            peer.cleanup()
    if USER:
        USER.remove()
    if FOLDER:
        shutil.rmtree(FOLDER, ignore_errors=True)


class JumpSession(ss.Session):
    """A session whose ZARVODIR holds the jump host's session file (True:
    the usual one; else its text) before the open frame; host keys are accepted and recorded, the password
    prompt answered and recorded."""

    def __init__(self, settings, jump_file=True, password=None):
        self.settings = {"Protocol": "ssh", "HostName": "127.0.0.1", "TryAgent": "0",
                         "PortNumber": str(ss.SSHD.port),
                         "UserName": os.environ.get("USER", "root"),
                         "PublicKeyFile": ss.KEYFILE, "NoPTY": "1",
                         "RemoteCommand": "echo via-jump-$((6*7))",
                         "ProxyHost": "vendrel-jump-" + JUMP_ID, "ProxyLocalhost": "1"}
        self.settings.update(settings)
        self.settings = fd.logged(self.settings)
        self.d = fd.FrameDriver(ss.HELPER)
        self.log, self.fatals, self.out, self.err = [], [], b"", b""
        self.exit = None
        self.count_only = False
        self.hostkeys, self.prompts = [], []
        self.password = USER.password if password is None else password
        if jump_file:
            if jump_file is True:
                # The jump host's connection keeps a packet log of its own.
                jump_file = ("Protocol=ssh\nHostName=127.0.0.1\nPortNumber=%d\nUserName=%s\n"
                             "ProxyMethod=0\nLogType=3\nLogFileName=jump.log\nLogFileClash=0\n"
                             % (JUMP.port, USER.name))
            folder = os.path.join(self.d.zarvodir, "sessions")
            os.mkdir(folder, 0o700)
            with open(os.path.join(folder, "vendrel-jump-" + JUMP_ID), "w") as f:
                f.write(jump_file)
        self.d.expect(fd.HELLO)
        self.d.send(fd.OPEN, fd.settings_map(self.settings))

    def handle(self, f):
        t, p = f
        if t == fd.HOSTKEY:
            r = fd.Reader(p)
            ident = r.u32()
            self.hostkeys.append((r.str(), r.u32()))  # host, port
            self.d.send(fd.HOSTKEY_REPLY, fd.u32(ident) + fd.byte(1))  # accept once
            return
        elif t == fd.PROMPT:
            prompt = decode_prompt(p)
            self.prompts.append(prompt)
            self.d.send(fd.PROMPT_REPLY, fd.u32(prompt["id"]) + fd.boolean(True)
                        + fd.string(self.password))
            return
        super().handle(f)


class JumpHosts(unittest.TestCase):
    def session(self, **kw):
        s = JumpSession(**kw)
        self.addCleanup(s.close)
        return s

    def test_each_jump_method(self):
        for method, command in ((TCPIP, ""), (EXEC, "%s - TCP:%%host:%%port" % SOCAT),
                                (SUBSYSTEM, "vnjump")):
            with self.subTest(method=method):
                before = len(JUMP.log_text())
                s = self.session(settings={"ProxyMethod": method,
                                           "ProxyTelnetCommand": command})
                self.assertEqual(s.finish(), (0, ""), (s.log, s.fatals))
                self.assertIn(b"via-jump-42", s.out)
                # Both host keys were asked about, the jump host's first.
                self.assertEqual([port for _, port in s.hostkeys], [JUMP.port, ss.SSHD.port])
                # The jump host's password prompt came through the main frames.
                self.assertEqual(len(s.prompts), 1, s.prompts)
                self.assertIn("password", s.prompts[0]["prompts"][0][0].lower())
                self.assertFalse(s.prompts[0]["prompts"][0][1])  # not echoed
                proxy_lines = [line for line in s.log if line.startswith("proxy: ")]
                self.assertIn("proxy: Access granted", proxy_lines)
                self.assertIn("Access granted", s.log)
                self.assertFalse([line for line in s.log if USER.password in line])
                self.assertTrue(JUMP.wait_for_log("Accepted password for %s" % USER.name,
                                                  since=before))

    def test_configured_password_is_used_silently(self):
        s = self.session(settings={"ProxyMethod": TCPIP, "ProxyPassword": USER.password},
                         password=test_secrets.get("jump-unused"))
        self.assertEqual(s.finish(), (0, ""), s.log)
        self.assertIn(b"via-jump-42", s.out)
        self.assertEqual(s.prompts, [])

    def test_missing_jump_session_file(self):
        s = self.session(settings={"ProxyMethod": TCPIP}, jump_file=False)
        code, text = s.finish()
        self.assertEqual(text, 'Jump host session "vendrel-jump-%s" not found' % JUMP_ID)
        self.assertEqual(s.hostkeys, [])

    def test_wrong_jump_password_fails_the_session(self):
        s = self.session(settings={"ProxyMethod": TCPIP}, password=test_secrets.get("jump-wrong"))
        code, text = s.finish()
        self.assertEqual(code, -1)
        self.assertTrue(text.startswith("fatal error in proxy SSH connection: "), text)
        self.assertIn("Too many authentication failures", text)
        self.assertNotIn(b"via-jump-42", s.out)
        self.assertGreater(len(s.prompts), 1)

    def test_proxy_host_without_a_session_file_is_a_host(self):
        s = self.session(settings={"ProxyMethod": TCPIP, "ProxyHost": "127.0.0.1",
                                   "ProxyPort": str(JUMP.port), "ProxyUsername": USER.name},
                         jump_file=False)
        self.assertEqual(s.finish(), (0, ""), s.log)
        self.assertIn(b"via-jump-42", s.out)
        self.assertEqual([port for _, port in s.hostkeys], [JUMP.port, ss.SSHD.port])
        self.assertIn('proxy: Using username "%s".' % USER.name, s.log)

    def test_forwarded_connection_through_the_jump_host_cannot_ask(self):
        # A remote-forwarded connection goes out through the jump host too,
        # with nobody to ask: the jump host's key, accepted only once for the
        # main connection, is unknown to it.
        rport = free_port(socket.AF_INET)
        target = OneShotServer(lambda conn: conn.recv(1))
        s = self.session(settings={
            "ProxyMethod": TCPIP, "ProxyPassword": USER.password,
            "PortForwardings": "R%d=127.0.0.1:%d" % (rport, target.port),
            "RemoteCommand": "%s -u TCP:127.0.0.1:%d - </dev/null; echo fwd-$((6*7))"
                             % (SOCAT, rport)})
        self.assertEqual(s.finish(), (0, ""), s.log)
        self.assertIn(b"fwd-42", s.out)
        self.assertEqual([port for _, port in s.hostkeys], [JUMP.port, ss.SSHD.port])
        self.assertTrue([line for line in s.log
                         if "Noninteractive SSH proxy cannot confirm host key" in line], s.log)
        self.assertIsNone(target.result)

    def test_jump_session_files_that_cannot_be_used(self):
        name = "vendrel-jump-" + JUMP_ID
        for text, error in (("Protocol=telnet\nHostName=127.0.0.1\nProxyMethod=0\n",
                             "saved session '%s' is not an SSH session" % name),
                            ("Protocol=ssh\nHostName=\nProxyMethod=0\n",
                             "saved session '%s' is not launchable" % name)):
            with self.subTest(error=error):
                s = self.session(settings={"ProxyMethod": TCPIP}, jump_file=text)
                code, message = s.finish()
                self.assertEqual(code, -1)
                self.assertIn(error, message)
                self.assertEqual(s.hostkeys, [])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_ssh_jump_frames.py PATH_TO_VENDREL_SESSION [args]")
    ss.HELPER = sys.argv.pop(1)
    unittest.main()
