"""Rlogin sessions through vendrel-session's frames.

Usage: test_rlogin_frames.py PATH_TO_VENDREL_SESSION [unittest args]

Peers: Debian's rlogind (rsh-redone-server) under socat, inside a private
mount namespace whose /etc/passwd and /etc/shadow carry one extra test user
(the machine's own files are never touched; the copies lie in an overlay over
the whole of /etc, see Rlogind.setUp); a Python stub that checks the
startup string and the window-size message after the urgent 0x80; and the
helper run as an unprivileged user, which may not bind a privileged port.
"""

import os
import pwd
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import framedriver as fd  # noqa: E402
import test_secrets  # noqa: E402
from sessionpeers import DEADLINE, OneShotServer, Socat, frames_until, output_of  # noqa: E402

HELPER = None
RLOGIND = "/usr/sbin/in.rlogind"
USER, PASSWORD = "vnrlogin", test_secrets.get("rlogin-user")

# The test user's login shell: reports what the session set up, then
# answers commands.
PROBE = """#!/bin/sh
echo "LOGGED-IN as $(id -un)"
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


def open_rlogin(d, port, extra=None):
    settings = {"Protocol": "rlogin", "HostName": "127.0.0.1", "PortNumber": str(port)}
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


class Session:
    def __init__(self, test, driver):
        self.test = test
        self.d = driver
        self.frames = []

    def until(self, want):
        got = frames_until(self.d, want)
        self.frames += got
        return got

    def until_output(self, needle):
        deadline = time.monotonic() + DEADLINE
        while needle not in output_of(self.frames):
            try:
                got = frames_until(self.d, lambda t, p: t in (fd.OUTPUT, fd.EXIT),
                                   max(0.0, deadline - time.monotonic()))
            except fd.HelperTimeout as e:
                self.test.fail("%s before %r; the output so far: %r" % (e, needle, output_of(self.frames)))
            self.frames += got
            if got[-1][0] == fd.EXIT:
                self.test.fail("ended before %r: %r" % (needle, self.frames))
        return output_of(self.frames)


def new_session(test, driver=None):
    d = driver or fd.FrameDriver(HELPER)
    test.addCleanup(d.close)
    d.expect(fd.HELLO)
    return Session(test, d)


class Rlogind(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("rlogind checks a privileged source port: needs root")
        for tool in ("socat", "unshare", "openssl"):
            if shutil.which(tool) is None:
                self.skipTest("%s is needed" % tool)
        if not os.access(RLOGIND, os.X_OK):
            self.skipTest("rsh-redone-server is needed")
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        shell = os.path.join(tmp, "probe.sh")
        with open(shell, "w") as f:
            f.write(PROBE)
        os.chmod(shell, 0o755)
        os.chmod(tmp, 0o755)
        nobody = pwd.getpwnam("nobody")
        os.chown(home, 4242, nobody.pw_gid)
        crypted = subprocess.run(["openssl", "passwd", "-6", PASSWORD], check=True,
                                 capture_output=True, text=True).stdout.strip()
        # The copies are the upper layer of an overlay mounted on /etc in the
        # namespace. Not bind mounts on the two files: tests running beside
        # this one add and remove system users (useradd, chpasswd, userdel),
        # which rename new files over /etc/passwd and /etc/shadow, and the
        # kernel then detaches a bind mount sitting on the replaced file in
        # every other namespace; rlogind then saw the machine's own files,
        # without the test user, and refused the right password. Nobody
        # renames /etc itself.
        upper = os.path.join(tmp, "etc-upper")
        work = os.path.join(tmp, "etc-work")
        os.mkdir(upper)
        os.mkdir(work)
        passwd_copy = os.path.join(upper, "passwd")
        shadow_copy = os.path.join(upper, "shadow")
        with open("/etc/passwd") as f, open(passwd_copy, "w") as out:
            out.write(f.read() + "%s:x:4242:%d::%s:%s\n" % (USER, nobody.pw_gid, home, shell))
        with open("/etc/shadow") as f, open(shadow_copy, "w") as out:
            out.write(f.read() + "%s:%s:19000:0:99999:7:::\n" % (USER, crypted))
        os.chmod(passwd_copy, 0o644)
        os.chmod(shadow_copy, 0o600)

        def in_private_namespace(argv):
            script = "mount -t overlay overlay -o %s /etc && exec %s" % (
                shlex.quote("lowerdir=/etc,upperdir=%s,workdir=%s" % (upper, work)),
                shlex.join(argv))
            return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script]

        probe = subprocess.run(in_private_namespace(["true"]), capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no private mount namespace here: %r" % probe.stderr)
        self.peer = Socat("127.0.0.1", "EXEC:%s,nofork" % RLOGIND, wrap=in_private_namespace)
        self.addCleanup(self.peer.stop)

    def logged_in_session(self):
        """A session past the password, and its output so far."""
        s = new_session(self)
        open_rlogin(s.d, self.peer.port, fd.logged({"UserName": USER, "LocalUserName": USER,
                                                    "TerminalType": "vt100", "TermWidth": "90",
                                                    "TermHeight": "33"}, "2"))
        s.until_output(b"Password:")
        s.d.send(fd.INPUT, PASSWORD.encode() + b"\r")
        deadline = time.monotonic() + DEADLINE
        while True:
            out = output_of(s.frames)
            if b"SIZE=33 90" in out:
                return s, out
            if s.frames and s.frames[-1][0] == fd.EXIT:
                self.fail("ended before logging in: %r" % s.frames)
            s.frames += frames_until(s.d, lambda t, p: t in (fd.OUTPUT, fd.EXIT),
                                     max(0.0, deadline - time.monotonic()))

    def test_password_login_terminal_and_resize(self):
        s, out = self.logged_in_session()
        self.assertIn(("LOGGED-IN as %s" % USER).encode(), out)
        self.assertIn(b"TERM=vt100", out)
        s.d.send(fd.RESIZE, fd.u32(120) + fd.u32(45))
        s.d.send(fd.INPUT, b"size\r")
        s.until_output(b"SIZE=45 120")
        s.d.send(fd.INPUT, b"bye\r")
        s.until(lambda t, p: t == fd.EXIT)
        self.assertEqual(fd.decode_exit(s.frames[-1][1]), (0, ""))

    def test_wrong_password_is_refused(self):
        s = new_session(self)
        open_rlogin(s.d, self.peer.port, fd.logged({"UserName": USER, "LocalUserName": USER},
                                                    "2"))
        s.until_output(b"Password:")
        s.d.send(fd.INPUT, test_secrets.get("rlogin-wrong").encode() + b"\r")
        s.until(lambda t, p: t == fd.EXIT)
        self.assertNotIn(b"LOGGED-IN", output_of(s.frames))


class RloginStub(unittest.TestCase):
    def test_startup_string_and_window_size(self):
        results = {}

        def handler(conn):
            results["startup"] = recv_exact(conn, len(b"\0me\0you\0vt220/9600\0"))
            results["port"] = conn.getpeername()[1]
            conn.sendall(b"\0")
            conn.send(b"\x80", socket.MSG_OOB)
            results["size"] = recv_exact(conn, 12)
            conn.sendall(b"welcome\0\r\n")
            results["typed"] = recv_exact(conn, 4)
            conn.close()
            return results

        server = OneShotServer(handler)
        s = new_session(self)
        open_rlogin(s.d, server.port, {"UserName": "you", "LocalUserName": "me",
                                        "TerminalType": "vt220", "TerminalSpeed": "9600,9600",
                                        "TermWidth": "300", "TermHeight": "70"})
        s.until_output(b"welcome")
        s.d.send(fd.INPUT, b"a\r\xffb")
        s.until(lambda t, p: t == fd.EXIT)
        server.join(DEADLINE)
        self.assertEqual(results["startup"], b"\0me\0you\0vt220/9600\0")
        if os.geteuid() == 0:
            self.assertLess(results["port"], 1024, "a privileged source port")
        self.assertEqual(results["size"], b"\xff\xffss\x00\x46\x01\x2c\0\0\0\0")
        self.assertEqual(results["typed"], b"a\r\xffb")
        self.assertEqual(output_of(s.frames), b"welcome\0\r\n", "only the first NUL is eaten")
        self.assertEqual(fd.decode_exit(s.frames[-1][1]), (0, ""))

    def test_user_name_is_asked(self):
        results = {}

        def handler(conn):
            results["startup"] = recv_exact(conn, len(b"\0\0typed\0xterm/38400\0"))
            conn.close()
            return results

        server = OneShotServer(handler)
        s = new_session(self)
        open_rlogin(s.d, server.port, {"TerminalType": "xterm", "UserName": ""})
        got = s.until(lambda t, p: t == fd.PROMPT)
        r = fd.Reader(got[-1][1])
        pid, name, _instr, to_server, from_server, count = (
            r.u32(), r.str(), r.str(), r.bool(), r.bool(), r.u32())
        self.assertEqual((to_server, from_server, count), (True, False, 1))
        self.assertEqual((r.str(), r.bool()), ("rlogin username: ", True))
        s.d.send(fd.PROMPT_REPLY, fd.u32(pid) + fd.boolean(True) + fd.string("typed"))
        s.until(lambda t, p: t == fd.EXIT)
        server.join(DEADLINE)
        self.assertEqual(results["startup"], b"\0\0typed\0xterm/38400\0")

    def test_unprivileged_user_cannot_bind_the_port(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to become an unprivileged user")
        nobody = pwd.getpwnam("nobody")

        class AsNobody(fd.FrameDriver):
            def start(self, stdout=subprocess.PIPE):
                os.chown(self.tmpdir, nobody.pw_uid, nobody.pw_gid)
                os.chown(self.zarvodir, nobody.pw_uid, nobody.pw_gid)
                self.proc = subprocess.Popen(
                    ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                     "--clear-groups", self.exe],
                    stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.DEVNULL,
                    env=self.env, cwd=self.tmpdir)
                os.set_blocking(self.proc.stdout.fileno(), False)
                return self

        server = OneShotServer(lambda conn: None)
        s = new_session(self, AsNobody(HELPER))
        open_rlogin(s.d, server.port, {"UserName": "you"})
        s.until(lambda t, p: t == fd.EXIT)
        self.assertEqual(fd.decode_exit(s.frames[-1][1]),
                         (-1, "Rlogin needs a privileged local port (below 1024), which this "
                              "user may not use: Permission denied"))


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
