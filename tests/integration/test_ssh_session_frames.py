"""Interactive SSH sessions through vendrel-session's frames against
OpenSSH's sshd on loopback, logged in as the current user with a native
key file: the shell with TERM set, resizes, terminal modes and speeds,
environment variables accepted and refused, specials, exit codes from exit
statuses and signals, EOF before the shell, NoPTY, SshNoShell, SFTP mode's
subsystem and bulk data each way.

The tests skip while the build cannot get past key exchange.

Usage: test_ssh_session_frames.py PATH_TO_VENDREL_SESSION [--large] [unittest args]
"""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402

HELPER = None
LARGE = False
DEADLINE = 60.0
NO_TRANSPORT = "SSH-2 key exchange is not available in this build"
SSHD = None
KEYFILE = None
FOLDER = None
USER = os.environ.get("USER", "root")


class Session:
    """One session: host key accepted, everything recorded. The test
    drives it with send/special/resize and waits with until()."""

    def __init__(self, settings, sftp=False, env=None):
        self.settings = {"Protocol": "ssh", "HostName": "127.0.0.1", "TryAgent": "0",
                         "PortNumber": str(SSHD.port), "UserName": USER,
                         "PublicKeyFile": KEYFILE, "TermWidth": "80", "TermHeight": "24"}
        self.settings.update(settings)
        self.d = fd.FrameDriver(HELPER, env=env)
        self.log, self.fatals, self.out, self.err = [], [], b"", b""
        self.specials = []  # the latest menu: (name, code, arg)
        self.hostkeys, self.hostkey_answer = 0, 1  # 1 accept once, 2 store
        self.exit = None
        self.sftp_ready = False
        # Bulk output is counted and checked, not kept.
        self.count_only = False
        self.out_len = 0
        self.out_nonzero = 0
        self.d.expect(fd.HELLO)
        self.d.send(fd.OPEN_SFTP if sftp else fd.OPEN, fd.settings_map(self.settings))

    def close(self):
        self.d.close()

    def pump(self, deadline):
        f = self.d.next_frame(max(0.0, deadline - time.monotonic()))
        if f is None:
            raise AssertionError("helper output ended; log %r out %r" % (self.log, self.out[-500:]))
        self.handle(f)

    def drain(self):
        """Handles the frames already there, without waiting."""
        while True:
            try:
                f = self.d.next_frame(0)
            except fd.HelperTimeout:
                return
            if f is None:
                return
            self.handle(f)

    def handle(self, f):
        t, p = f
        if t == fd.EVENTLOG:
            self.log.append(fd.decode_string(p))
        elif t == fd.FATAL:
            self.fatals.append(fd.decode_string(p))
            if NO_TRANSPORT in self.fatals[-1]:
                raise unittest.SkipTest("this build has no SSH-2 transport yet")
        elif t == fd.OUTPUT:
            if p[0] == 1:
                self.err += p[1:]
            elif self.count_only:
                self.out_len += len(p) - 1
                self.out_nonzero += len(p) - 1 - p.count(0, 1)
            else:
                self.out += p[1:]
        elif t == fd.SPECIALS:
            r = fd.Reader(p)
            self.specials = [(r.str(), r.s32(), r.s32()) for _ in range(r.u32())]
        elif t == fd.HOSTKEY:
            self.hostkeys += 1
            self.d.send(fd.HOSTKEY_REPLY,
                        fd.u32(fd.Reader(p).u32()) + fd.byte(self.hostkey_answer))
        elif t == fd.SFTP_READY:
            self.sftp_ready = True
        elif t == fd.EXIT:
            self.exit = fd.decode_exit(p)

    def until(self, pred, timeout=DEADLINE, what="condition"):
        deadline = time.monotonic() + timeout
        while not pred(self):
            if self.exit is not None:
                raise AssertionError("session ended (%r) before %s; out %r err %r log %r"
                                     % (self.exit, what, self.out[-500:], self.err, self.log))
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; out %r" % (what, self.out[-500:]))
            self.pump(deadline)

    def wait_out(self, text, timeout=DEADLINE):
        b = text.encode()
        self.until(lambda s: b in s.out, timeout, repr(text))

    def started(self):
        self.until(lambda s: "Started a shell/command" in s.log, what="the shell")

    def send(self, text):
        self.d.send(fd.INPUT, text.encode() if isinstance(text, str) else text)

    def special(self, code, arg=0):
        self.d.send(fd.SPECIAL, fd.u32(code) + fd.u32(arg))

    def finish(self, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while self.exit is None:
            if time.monotonic() > deadline:
                raise AssertionError("no exit frame; log %r" % self.log)
            self.pump(deadline)
        return self.exit


native_key = sshd_peer.native_key


def setUpModule():
    global SSHD, KEYFILE, FOLDER
    # No greeting and no last-login line: the output is the session's own.
    SSHD = sshd_peer.Sshd(extra="AcceptEnv VNTEST_*\nPermitRootLogin prohibit-password\n"
                                "PrintMotd no\nPrintLastLog no\n")
    FOLDER = tempfile.mkdtemp(prefix="vendrel-session-")
    KEYFILE, line = native_key(FOLDER)
    SSHD.authorize(line)
    # One probe: without a transport nothing here can log in.
    s = Session({"RemoteCommand": "true", "NoPTY": "1"})
    try:
        s.finish()
    except unittest.SkipTest:
        tearDownModule()
        raise
    finally:
        s.close()


def tearDownModule():
    if SSHD:
        SSHD.cleanup()
    if FOLDER:
        shutil.rmtree(FOLDER, ignore_errors=True)


class ShellSessions(unittest.TestCase):
    def session(self, settings=None, sftp=False):
        s = Session(settings or {}, sftp)
        self.addCleanup(s.close)
        return s

    def test_shell_term_resize_and_exit_status(self):
        s = self.session({"TerminalType": "vt220"})
        s.started()
        self.assertIn("Allocated pty", s.log)
        s.send("echo T=$TERM; stty size\n")
        s.wait_out("T=vt220")
        s.wait_out("24 80")
        s.d.send(fd.RESIZE, fd.u32(101) + fd.u32(37))
        s.send("stty size\n")
        s.wait_out("37 101")
        s.send("exit 42\n")
        self.assertEqual(s.finish(), (42, ""))
        self.assertIn("All channels closed", s.log)
        self.assertIn("Session sent command exit status 42", s.log)

    def test_terminal_modes_and_speeds(self):
        # A Linux pty keeps one speed for both directions, so both are the
        # same here; their order on the wire is checked in the unit tests.
        s = self.session({"TerminalModes": "ERASE=V^H,INTR=V^B,IXON=Voff,ECHOE=Von",
                          "TerminalSpeed": "19200,19200"})
        s.started()
        # The quotes keep the echoed command line from matching the markers.
        s.send("echo '<<'stty; stty -a; echo stty'>>'; exit\n")
        s.finish()
        out = s.out.decode(errors="replace")
        self.assertIn("<<stty", out)
        text = out[out.index("<<stty"):out.index("stty>>")]
        self.assertRegex(text, r"(?m)^speed 19200 baud;")
        for setting in ("erase = ^H;", "intr = ^B;"):
            self.assertIn(setting, text)
        flags = text.split()
        self.assertIn("-ixon", flags)
        self.assertIn("echoe", flags)

    def test_environment_accepted_and_refused(self):
        s = self.session({"Environment": "VNTEST_A=hello,VNTEST_B=world"})
        s.started()
        s.send("echo A=$VNTEST_A B=$VNTEST_B; exit\n")
        s.wait_out("A=hello B=world")
        s.finish()
        self.assertIn("All environment variables successfully set", s.log)

        for env, text in (("VNTEST_C=yes,OTHER_VAR=no",
                           b"Server refused to set all environment variables\r\n"),
                          ("OTHER_VAR=no", b"Server refused to set environment variables\r\n")):
            s = self.session({"Environment": env})
            s.started()
            s.send("exit\n")
            s.finish()
            self.assertIn(text, s.err)
            self.assertIn("Server refused to set environment variable OTHER_VAR", s.log)

    def test_exit_on_signals(self):
        s = self.session()
        s.started()
        s.send("kill -USR1 $$\n")
        self.assertEqual(s.finish(), (158, ""))
        self.assertIn("Session exited on signal SIGUSR1", s.log)

        # The TERM special reaches a command run without a pty. sshd runs
        # a root login's session in its monitor, which signals nothing, so
        # as root this part logs in as a user made for it.
        settings = {"NoPTY": "1", "RemoteCommand": "echo ready; exec sleep 60"}
        if os.geteuid() == 0:
            user = sshd_peer.TestUser()
            self.addCleanup(user.remove)
            settings["UserName"] = user.name
        s = self.session(settings)
        s.wait_out("ready")
        s.special(18)  # SIGTERM
        self.assertEqual(s.finish(), (143, ""))
        self.assertIn("Sent signal SIGTERM", s.log)

    def test_break_and_eof_specials(self):
        s = self.session({"NoPTY": "1", "RemoteCommand": "cat; echo cat-ended"})
        # EOF once the session channel is asked for, before the command has
        # started: it goes once it has. (Before then no layer takes it.)
        s.until(lambda x: "Opening main session channel" in x.log, what="the channel")
        s.special(1)
        s.until(lambda x: x.exit is not None or b"cat-ended" in x.out, what="cat's end")
        self.assertEqual(s.finish(), (0, ""))
        self.assertIn(b"cat-ended", s.out)

        s = self.session()
        s.started()
        s.special(0)  # break: sshd has nothing to send it to, the shell goes on
        s.send("echo still-here; exit 3\n")
        s.wait_out("still-here")
        self.assertEqual(s.finish(), (3, ""))

    def test_no_pty(self):
        s = self.session({"NoPTY": "1"})
        s.started()
        self.assertNotIn("Allocated pty", s.log)
        s.send("tty; exit 0\n")
        s.wait_out("not a tty")
        self.assertEqual(s.finish(), (0, ""))

    def test_no_shell_keeps_the_connection(self):
        s = self.session({"SshNoShell": "1"})
        s.until(lambda x: "Access granted" in x.log or x.exit is not None, what="login")
        self.assertNotIn("Opening main session channel", s.log)
        s.d.send(fd.CLOSE)
        s.finish()
        self.assertNotIn("All channels closed", s.log)

    def test_keepalives_reach_the_server(self):
        # PingInterval in seconds: sshd logs each SSH_MSG_IGNORE it reads.
        before = len(SSHD.log_text())
        s = self.session({"SshNoShell": "1", "PingInterval": "0", "PingIntervalSecs": "1"})
        s.until(lambda x: "Access granted" in x.log, what="login")
        ignores = lambda: len(re.findall(r"receive packet: type 2\b", SSHD.log_text()[before:]))
        deadline = time.monotonic() + DEADLINE
        while ignores() < 2 and time.monotonic() < deadline:
            try:
                s.pump(min(deadline, time.monotonic() + 0.5))
            except fd.HelperTimeout:
                pass
        self.assertGreaterEqual(ignores(), 2, SSHD.log_text()[before:][-3000:])
        s.d.send(fd.CLOSE)
        s.finish()

    def test_sftp_mode_starts_the_subsystem(self):
        s = self.session(sftp=True)
        s.until(lambda x: x.sftp_ready, what="SFTP ready")
        self.assertIn("Started a shell/command", s.log)
        s.d.send(fd.CLOSE)
        s.finish()


@unittest.skipUnless(LARGE or "--large" in sys.argv, "bulk transfers only in builds without sanitizers")
class BulkData(unittest.TestCase):
    SIZE = 256 << 20

    def test_upload(self):
        s = Session({"NoPTY": "1", "RemoteCommand": "wc -c"})
        self.addCleanup(s.close)
        s.started()
        block = bytes(range(256)) * 256
        sent = 0
        while sent < self.SIZE:
            s.send(block)
            sent += len(block)
            s.drain()
        s.special(1)  # EOF
        s.wait_out(str(self.SIZE), timeout=600)
        self.assertEqual(s.finish(), (0, ""))

    def test_download(self):
        s = Session({"NoPTY": "1", "RemoteCommand": "head -c %d /dev/zero" % self.SIZE})
        self.addCleanup(s.close)
        s.count_only = True
        self.assertEqual(s.finish(timeout=600), (0, ""))
        self.assertEqual((s.out_len, s.out_nonzero), (self.SIZE, 0))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_ssh_session_frames.py PATH_TO_VENDREL_SESSION [--large] [args]")
    HELPER = sys.argv.pop(1)
    if "--large" in sys.argv:
        sys.argv.remove("--large")
        LARGE = True
    unittest.main()
