"""List-valued settings written by the application's own codecs, read by
vendrel-session in SSH sessions against OpenSSH's sshd on loopback: an
Environment with the list form's specials and combining marks reaches
printenv on the server unchanged; PortForwardings from the port-forwarding
codec, and from the command-line parser's settings map used as is, carry
HTTP from a python http.server to curl through a local forwarding, a SOCKS
(dynamic) forwarding and a remote forwarding opened on the server side.

The setting texts come from zarvo_codec_tool, a command over the
application's codec code, so the bytes are the application's.

Usage: test_settings_lists_frames.py PATH_TO_VENDREL_SESSION PATH_TO_ZARVO_CODEC_TOOL
       [unittest args]
"""

import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import sshd_peer  # noqa: E402
import test_ssh_session_frames as base  # noqa: E402

DEADLINE = 60.0
TOOL = None
# Rounds of fresh ports when one of them was taken meanwhile.
PORT_ROUNDS = 5


def tool(*args):
    r = subprocess.run([TOOL] + list(args), capture_output=True, timeout=DEADLINE)
    if r.returncode != 0:
        raise AssertionError("zarvo_codec_tool %r: %r" % (args, r.stderr))
    return r.stdout.decode("utf-8")


def unused_port():
    # The port goes to the helper or the server, which report when it was
    # taken meanwhile; the caller then tries another one.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class HttpServer:
    """http.server on 127.0.0.1, port 0, serving one random file."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vendrel-http-")
        self.body = os.urandom(16).hex() * 500
        with open(os.path.join(self.dir, "file.txt"), "w") as f:
            f.write(self.body)
        folder = self.dir

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=folder, **kw)

            def log_message(self, *a):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        shutil.rmtree(self.dir, ignore_errors=True)


def curl(args):
    return subprocess.run(["curl", "-sS", "--max-time", "10"] + args,
                          capture_output=True, text=True, timeout=30)


def setUpModule():
    base.HELPER = HELPER
    if not shutil.which("curl"):
        raise unittest.SkipTest("needs curl")
    base.SSHD = sshd_peer.Sshd(extra="AcceptEnv VTEST_*\nPermitRootLogin prohibit-password\n"
                                     "PrintMotd no\nPrintLastLog no\n")
    base.FOLDER = tempfile.mkdtemp(prefix="vendrel-lists-")
    base.KEYFILE, line = sshd_peer.native_key(base.FOLDER)
    base.SSHD.authorize(line)


def tearDownModule():
    base.tearDownModule()


class Environment(unittest.TestCase):
    def test_printenv_shows_the_values_unchanged(self):
        values = [
            ("VTEST_A", "x,y=z\\w"),
            # Specials before combining marks (the helper reads bytes), a
            # value starting with a mark, "=" and "," at either end.
            ("VTEST_B", ",\u0301=\u0301\\\u0301 \u00e9"),
            ("VTEST_C", "\u0301=a,"),
            ("VTEST_D", "=,\\"),
        ]
        flat = [t for pair in values for t in pair]
        env = tool("encode-env", *flat)
        self.assertEqual(tool("encode-env", "VTEST_A", "x,y=z\\w"), "VTEST_A=x\\,y\\=z\\\\w")
        for name, want in values:
            with self.subTest(name=name):
                s = base.Session({"Environment": env, "RemoteCommand": "printenv %s" % name,
                                  "NoPTY": "1"})
                self.addCleanup(s.close)
                self.assertEqual(s.finish(), (0, ""), s.log)
                self.assertEqual(s.out, (want + "\n").encode("utf-8"))


class Forwardings(unittest.TestCase):
    def setUp(self):
        self.http = HttpServer()
        self.addCleanup(self.http.stop)

    def open_session(self, settings_for, local_family=""):
        """A session with a local, a dynamic and a remote forwarding on
        fresh ports, once the helper reports all three up; returns the
        session and its (local, socks, remote) ports."""
        for _ in range(PORT_ROUNDS):
            ports = (unused_port(), unused_port(), unused_port())
            s = base.Session(settings_for(*ports))
            up = ("Local %sport %d forwarding to 127.0.0.1:%d"
                  % (local_family, ports[0], self.http.port),
                  "Local port %d SOCKS dynamic forwarding" % ports[1],
                  "Remote port forwarding from %d" % ports[2])

            def failed(s):
                return any((l.startswith("Local ") and " failed: " in l) or
                           (l.startswith("Remote port forwarding") and l.endswith("refused"))
                           for l in s.log)

            def settled(s):
                return all(any(l.startswith(u) for l in s.log) for u in up) or failed(s)
            try:
                s.until(settled, what="the three forwardings")
            except AssertionError:
                s.close()
                raise
            if failed(s):
                s.close()
                continue
            self.addCleanup(s.close)
            self.assertTrue(any(l == up[0] for l in s.log), s.log)
            self.assertTrue(any(l == up[1] for l in s.log), s.log)
            self.assertIn("Remote port forwarding from %d enabled" % ports[2], s.log)
            return s, ports
        self.fail("no free ports after %d rounds" % PORT_ROUNDS)

    def fetch(self, s, args):
        deadline = time.monotonic() + DEADLINE
        while True:
            r = curl(args)
            if r.returncode == 0:
                self.assertEqual(r.stdout, self.http.body)
                return
            if time.monotonic() > deadline:
                self.fail("curl %r: %s; log %r" % (args, r.stderr, s.log))
            s.drain()
            time.sleep(0.2)

    def check_all_three(self, s, ports):
        local, socks, remote = ports
        with self.subTest(kind="local"):
            self.fetch(s, ["http://127.0.0.1:%d/file.txt" % local])
        with self.subTest(kind="dynamic"):
            self.fetch(s, ["--socks5-hostname", "127.0.0.1:%d" % socks,
                           "http://127.0.0.1:%d/file.txt" % self.http.port])
        with self.subTest(kind="remote"):
            # The remote side listens on the server's loopback, which is
            # this machine's.
            self.fetch(s, ["http://127.0.0.1:%d/file.txt" % remote])

    def test_codec_items(self):
        def settings(local, socks, remote):
            text = tool("encode-forwardings",
                        "4", "L", str(local), "127.0.0.1:%d" % self.http.port,
                        "", "D", str(socks), "ignored:1",
                        "", "R", str(remote), "127.0.0.1:%d" % self.http.port)
            self.assertEqual(text, "4L%d=127.0.0.1:%d,D%d=,R%d=127.0.0.1:%d"
                             % (local, self.http.port, socks, remote, self.http.port))
            return {"PortForwardings": text, "RemoteCommand": "sleep 120", "NoPTY": "1"}
        s, ports = self.open_session(settings, local_family="IPv4 ")
        self.check_all_three(s, ports)

    def test_command_line_map_as_is(self):
        folder = tempfile.mkdtemp(prefix="vendrel-cmdline-")
        self.addCleanup(shutil.rmtree, folder, True)
        command = os.path.join(folder, "command.txt")
        with open(command, "w") as f:
            f.write("sleep 120\n")

        def settings(local, socks, remote):
            text = tool("command-line", "-ssh", "-T", "-noagent", "-i", base.KEYFILE,
                        "-m", command, "-P", "1",
                        "-L", "%d:127.0.0.1:%d" % (local, self.http.port),
                        "-D", str(socks),
                        "-R", "%d:127.0.0.1:%d" % (remote, self.http.port),
                        "%s@127.0.0.1:%d" % (base.USER, base.SSHD.port))
            m = json.loads(text)
            self.assertEqual(m["RemoteCommand"], "sleep 120\n")
            self.assertEqual(m["PortNumber"], str(base.SSHD.port))
            # The map holds every setting the session needs, so the test's
            # defaults are all overridden: it is used as is, with only the
            # terminal size the controller adds.
            m.update(TermWidth="80", TermHeight="24")
            self.maps.append(m)
            return m
        self.maps = []
        s, ports = self.open_session(settings)
        self.assertEqual(s.settings, self.maps[-1])
        self.assertEqual(s.settings["PortForwardings"],
                         "L%d=127.0.0.1:%d,D%d=,R%d=127.0.0.1:%d"
                         % (ports[0], self.http.port, ports[1], ports[2], self.http.port))
        self.check_all_three(s, ports)


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    TOOL = sys.argv.pop(1)
    unittest.main()
