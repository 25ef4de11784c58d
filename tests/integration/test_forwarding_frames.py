"""Forwardings through vendrel-session's frames against OpenSSH's sshd on
loopback: local, remote and dynamic (SOCKS) port forwardings carrying
HTTP from python's http.server to curl on IPv4 and IPv6 loopback, and
agent forwarding from ssh-agent here to ssh-add on the server, and X11
forwarding from xdpyinfo on the server to an Xvfb display here that only
accepts its own cookie.

Usage: test_forwarding_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import sshd_peer  # noqa: E402
import test_ssh_session_frames as base  # noqa: E402

DEADLINE = 60.0


def free_port(family=socket.AF_INET):
    with socket.socket(family) as s:
        s.bind(("::1" if family == socket.AF_INET6 else "127.0.0.1", 0))
        return s.getsockname()[1]


class HttpServer:
    """python3 -m http.server serving one file from a private folder."""

    def __init__(self, bind):
        self.dir = tempfile.mkdtemp(prefix="vendrel-http-")
        self.body = os.urandom(16).hex() * 1000
        with open(os.path.join(self.dir, "file.txt"), "w") as f:
            f.write(self.body)
        self.port = free_port(socket.AF_INET6 if ":" in bind else socket.AF_INET)
        self.proc = subprocess.Popen(["/usr/bin/python3", "-m", "http.server", "-b", bind,
                                      str(self.port)], cwd=self.dir,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + DEADLINE
        fam = socket.AF_INET6 if ":" in bind else socket.AF_INET
        while time.monotonic() < deadline:
            try:
                socket.create_connection((bind, self.port), 1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("http.server did not come up on %s" % fam)

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def curl(args):
    return subprocess.run(["curl", "-sS", "--max-time", str(int(DEADLINE))] + args,
                          capture_output=True, text=True, timeout=DEADLINE + 5)


def drain(s):
    """Handles the frames already there, without waiting."""
    while True:
        try:
            f = s.d.next_frame(0)
        except base.fd.HelperTimeout:
            return
        if f is None:
            return
        s.handle(f)


def setUpModule():
    base.HELPER = HELPER
    if not shutil.which("curl"):
        raise unittest.SkipTest("needs curl")
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


class PortForwarding(unittest.TestCase):
    def session(self, forwardings, command="sleep 120"):
        s = base.Session({"RemoteCommand": command, "NoPTY": "1",
                          "PortForwardings": ",".join(forwardings)})
        self.addCleanup(s.close)
        return s

    def server(self, bind):
        h = HttpServer(bind)
        self.addCleanup(h.stop)
        return h

    def fetch_until_ok(self, s, args, body):
        deadline = time.monotonic() + DEADLINE
        while True:
            r = curl(args)
            if r.returncode == 0:
                self.assertEqual(r.stdout, body)
                return
            if time.monotonic() > deadline:
                self.fail("curl %r: %s; log %r" % (args, r.stderr, s.log))
            drain(s)
            time.sleep(0.2)

    def test_local_forwarding_ipv4_and_ipv6(self):
        for bind, listen, url_host in (("127.0.0.1", "4L127.0.0.1", "127.0.0.1"),
                                       ("::1", "6L[::1]", "[::1]")):
            with self.subTest(bind=bind):
                h = self.server(bind)
                port = free_port(socket.AF_INET6 if ":" in bind else socket.AF_INET)
                dest = "[::1]" if ":" in bind else "127.0.0.1"
                s = self.session(["%s:%d=%s:%d" % (listen, port, dest, h.port)])
                s.until(lambda s: any("Started a shell/command" in l for l in s.log),
                        what="the command")
                self.fetch_until_ok(s, ["http://%s:%d/file.txt" % (url_host, port)], h.body)

    def test_dynamic_socks_forwarding(self):
        h = self.server("127.0.0.1")
        port = free_port()
        s = self.session(["D%d=" % port])
        s.until(lambda s: any("Started a shell/command" in l for l in s.log), what="the command")
        for proto in ("socks4", "socks4a", "socks5", "socks5h"):
            with self.subTest(proto=proto):
                self.fetch_until_ok(s, ["--proxy", "%s://127.0.0.1:%d" % (proto, port),
                                        "http://127.0.0.1:%d/file.txt" % h.port], h.body)

    def test_remote_forwarding(self):
        h = self.server("127.0.0.1")
        rport = free_port()
        s = self.session(["R%d=127.0.0.1:%d" % (rport, h.port)],
                         command="sleep 120")
        s.until(lambda s: any("Remote port forwarding from %d enabled" % rport in l
                              for l in s.log), what="the remote forwarding")
        self.fetch_until_ok(s, ["http://127.0.0.1:%d/file.txt" % rport], h.body)


class AgentForwarding(unittest.TestCase):
    def test_ssh_add_on_the_server_lists_our_keys(self):
        folder = tempfile.mkdtemp(prefix="vendrel-agentfwd-")
        self.addCleanup(shutil.rmtree, folder, True)
        agent = sshd_peer.Agent(folder)
        self.addCleanup(agent.stop)
        key = os.path.join(folder, "id_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "fwd-test-key",
                        "-f", key], check=True, timeout=DEADLINE)
        agent.add(key)
        old = os.environ.get("SSH_AUTH_SOCK")
        for sock, want in ((agent.sock, "fwd-test-key"),
                           (os.path.join(folder, "dead.sock"), "Error connecting to agent")):
            with self.subTest(sock=sock):
                os.environ["SSH_AUTH_SOCK"] = sock
                try:
                    s = base.Session({"RemoteCommand": "ssh-add -l; echo rc=$?", "NoPTY": "1",
                                      "AgentFwd": "1"})
                finally:
                    if old is None:
                        os.environ.pop("SSH_AUTH_SOCK", None)
                    else:
                        os.environ["SSH_AUTH_SOCK"] = old
                self.addCleanup(s.close)
                s.finish()
                text = (s.out + s.err).decode(errors="replace")
                self.assertIn("Agent forwarding enabled", s.log)
                if want == "fwd-test-key":
                    self.assertIn(want, text)
                    self.assertIn("rc=0", text)
                else:
                    # The agent channel answers every request with failure.
                    self.assertNotIn("rc=0", text)


class XvfbDisplay:
    """Xvfb on a display number it picks itself (-displayfd, so tests running
    side by side never collide), Unix socket only, accepting only the MIT
    cookie in its own Xauthority file."""

    def __init__(self, folder):
        self.authfile = os.path.join(folder, "Xauthority")
        self.cookie = os.urandom(16).hex()
        # The server takes every cookie in the file whatever display it is
        # filed under; clients need it under the number the server picks.
        self._xauth("add", ":0", "MIT-MAGIC-COOKIE-1", self.cookie)
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                      "-auth", self.authfile, "-screen", "0", "640x480x24"],
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + DEADLINE
        try:
            while not number.endswith(b"\n"):
                r, _, _ = select.select([read_end], [], [], max(deadline - time.monotonic(), 0))
                chunk = os.read(read_end, 64) if r else b""
                if not chunk:
                    self.stop()
                    raise AssertionError("Xvfb named no display")
                number += chunk
        finally:
            os.close(read_end)
        self.num = int(number)
        self._xauth("add", ":%d" % self.num, "MIT-MAGIC-COOKIE-1", self.cookie)
        env = dict(os.environ, DISPLAY=":%d" % self.num, XAUTHORITY=self.authfile)
        while subprocess.run(["xdpyinfo"], env=env, capture_output=True,
                             timeout=DEADLINE).returncode != 0:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError("Xvfb :%d did not come up" % self.num)
            time.sleep(0.1)

    def _xauth(self, *args):
        subprocess.run(["xauth", "-f", self.authfile] + list(args), check=True, timeout=DEADLINE,
                       capture_output=True)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class X11Forwarding(unittest.TestCase):
    """sshd gives the remote side a TCP display on localhost and a fake
    cookie (written by its own xauth into a file of this test's); the
    remote X client's connection is forwarded to Xvfb here, with Xvfb's
    real cookie put in place of the fake one."""

    def test_xdpyinfo_reaches_xvfb_and_a_wrong_cookie_is_refused(self):
        for tool in ("Xvfb", "xauth", "xdpyinfo"):
            if not shutil.which(tool):
                self.skipTest("needs %s" % tool)
        folder = tempfile.mkdtemp(prefix="vendrel-x11fwd-")
        os.chmod(folder, 0o755)
        self.addCleanup(shutil.rmtree, folder, True)
        x = XvfbDisplay(folder)
        self.addCleanup(x.stop)
        remote_auth = os.path.join(folder, "remote-Xauthority")
        wrong_auth = os.path.join(folder, "wrong-Xauthority")
        sshd = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\nX11Forwarding yes\n"
                                    "X11UseLocalhost yes\nX11DisplayOffset 10\n"
                                    "XAuthLocation %s\nSetEnv XAUTHORITY=%s\n"
                              % (shutil.which("xauth"), remote_auth))
        self.addCleanup(sshd.cleanup)
        with open(base.SSHD.authorized_keys) as f:
            sshd.authorize(f.read().strip())
        script = ("echo display=$DISPLAY; xauth list; "
                  "xdpyinfo >%(f)s/good.txt 2>&1; echo good=$?; "
                  "xauth -f %(w)s add $DISPLAY MIT-MAGIC-COOKIE-1 %(c)s; "
                  "XAUTHORITY=%(w)s xdpyinfo >%(f)s/wrong.txt 2>&1; echo wrong=$?"
                  % {"f": folder, "w": wrong_auth, "c": "00" * 16})
        s = base.Session({"RemoteCommand": script, "NoPTY": "1", "PortNumber": str(sshd.port),
                          "X11Forward": "1", "X11Display": ":%d" % x.num,
                          "X11AuthFile": x.authfile})
        self.addCleanup(s.close)
        s.finish()
        text = (s.out + s.err).decode(errors="replace")
        self.assertIn("X11 forwarding enabled", s.log, text)
        self.assertIn("display=localhost:", text)
        # The server side holds only the fake cookie, never the real one.
        self.assertNotIn(x.cookie, text)
        with open(os.path.join(folder, "good.txt")) as f:
            good = f.read()
        self.assertIn("good=0", text, good)
        self.assertIn("640x480", good)
        self.assertIn("name of display:", good)
        with open(os.path.join(folder, "wrong.txt")) as f:
            wrong = f.read()
        self.assertNotIn("wrong=0", text, wrong)
        self.assertIn("Vendrel X11 proxy: Authorisation not recognised", wrong)
        self.assertIn("Opened X11 forward channel", s.log)


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
