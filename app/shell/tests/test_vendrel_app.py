"""The real vendrel, offscreen, each run in private HOME, XDG and runtime
folders: the object graph it builds, the command line after the window
shows (against OpenSSH's sshd on loopback), one instance per user with
two processes, the quit on SIGTERM that reaps the helpers, and the
language choice. vendrel reports what it did on its debug log categories
vendrel.graph and vendrel.shell."""

import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
import sshd_peer  # noqa: E402
from app_profile import private_env, wait_until  # noqa: E402

VENDREL = None
DEADLINE = 30.0
STATE = os.environ.get("VN_TEST_STATE") or tempfile.mkdtemp(prefix="vendrel-app-")
os.makedirs(STATE, exist_ok=True)


def profile(root, **extra):
    """A private profile offscreen, with the graph's and the shell's log."""
    base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return private_env(base, root, QT_QPA_PLATFORM="offscreen",
                       QT_LOGGING_RULES="vendrel.graph.debug=true;vendrel.shell.debug=true", **extra)


class Vendrel:
    """One vendrel process; its standard error is read into a list of lines."""

    def __init__(self, env, args=(), cwd=None):
        self.proc = subprocess.Popen([VENDREL, *args], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stderr:
            with self.cond:
                self.lines.append(raw.decode("utf-8", errors="replace").rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def text(self):
        with self.cond:
            return "\n".join(l for l in self.lines if l is not None)

    def wait_for(self, pattern, timeout=DEADLINE):
        regex = re.compile(pattern)
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    if line is not None and regex.search(line):
                        return line
                if None in self.lines:
                    raise AssertionError("vendrel ended without %r:\n%s" % (pattern, self.text()))
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("no %r within %ss:\n%s" % (pattern, timeout, self.text()))
                self.cond.wait(left)

    def children(self):
        out = []
        for task in os.listdir("/proc/%d/task" % self.proc.pid):
            with open("/proc/%d/task/%s/children" % (self.proc.pid, task)) as f:
                out += [int(p) for p in f.read().split()]
        return out

    def terminate(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        return self.proc.wait(DEADLINE)

    def said(self, timeout=DEADLINE):
        """Everything it wrote, once its standard error has closed (a
        sanitizer's report comes last)."""
        end = time.monotonic() + timeout
        with self.cond:
            while None not in self.lines and time.monotonic() < end:
                self.cond.wait(end - time.monotonic())
        return self.text()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(DEADLINE)


class VendrelApp(unittest.TestCase):
    def setUp(self):
        # Short: the socket's path must stay within a Unix socket's limit.
        self.root = tempfile.mkdtemp(prefix="c-", dir=STATE)
        self.env = profile(self.root)
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            p.close()

    def assertQuits(self, app, sig=signal.SIGTERM):
        """`sig` ends `app` with status 0; what it said when it did not."""
        status = app.terminate(sig)
        self.assertEqual(status, 0, "exit status %s:\n%s" % (status, app.said()))

    def start(self, *args, env=None, cwd=None):
        p = Vendrel(env or self.env, args, cwd=cwd)
        self.procs.append(p)
        return p

    def socket_path(self):
        return os.path.join(self.env["XDG_RUNTIME_DIR"], "vendrel", "instance")

    def test_the_graph_is_built_once_in_its_order(self):
        app = self.start()
        app.wait_for(r"created MonitorService")
        created = re.findall(r"vendrel\.graph: created (\w+)", app.text())
        self.assertEqual(created, ["Preferences", "SessionStore", "SessionLibrary", "Connections",
                                   "SyncEngine", "SnippetLibrary", "KeyLibrary", "AppLock", "UpdateChecker",
                                   "MonitorService"])
        # SIGPIPE ignored for the whole process.
        with open("/proc/%d/status" % app.proc.pid) as f:
            ignored = int(re.search(r"^SigIgn:\s*([0-9a-f]+)", f.read(), re.M).group(1), 16)
        self.assertTrue(ignored & (1 << (signal.SIGPIPE - 1)))
        folder = os.path.dirname(self.socket_path())
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        self.assertTrue(os.path.exists(self.socket_path()))
        self.assertQuits(app)
        self.assertFalse(os.path.exists(self.socket_path()), "the socket outlived the process")

    def test_command_line_errors_reach_the_library(self):
        cases = [
            (["-zz"], 'library error: Invalid command-line arguments: unknownOption("-zz")'),
            (["-P", "abc", "host"],
             'library error: Invalid command-line arguments: invalidValue(option: "-P", value: "abc")'),
            (["-load", "nosuch"], 'library error: No saved session named "nosuch"'),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                root = tempfile.mkdtemp(dir=self.root)
                app = self.start(*args, env=profile(root))
                app.wait_for(re.escape(expected))
                self.assertQuits(app)

    def test_options_without_a_target_or_added_by_the_system_open_nothing(self):
        app = self.start("-ssh", "-P", "2222", "-psn_0_1234", "-NSDocumentRevisionsDebugMode", "YES")
        app.wait_for(r"created MonitorService")
        # A handed-over command line that does something marks the moment
        # the first one has surely run.
        second = subprocess.run([VENDREL, "-zz"], env=self.env, capture_output=True, timeout=DEADLINE)
        self.assertEqual(second.returncode, 0, second.stderr)
        app.wait_for(r"unknownOption")
        self.assertNotIn("connections:", app.text())
        self.assertEqual(len(re.findall(r"library error", app.text())), 1, app.text())

    def test_command_line_opens_one_connection_and_sigterm_reaps_its_helper(self):
        sshd = sshd_peer.Sshd()
        self.addCleanup(sshd.cleanup)
        app = self.start("-ssh", "-P", str(sshd.port), "user@127.0.0.1")
        app.wait_for(r"connections: 1 user@127\.0\.0\.1$")
        def helpers():
            out = []
            for pid in app.children():
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        if b"vendrel-session" in f.read():
                            out.append(pid)
                except OSError:
                    pass
            return out
        self.assertTrue(wait_until(lambda: len(helpers()) == 1), "no helper started")
        helpers = helpers()
        self.assertQuits(app, signal.SIGTERM)
        # Quit without asking, and the helper did not outlive the quit.
        for pid in helpers:
            state = ""
            if os.path.exists("/proc/%d/stat" % pid):
                with open("/proc/%d/stat" % pid) as f:
                    state = f.read()
            self.assertFalse(os.path.exists("/proc/%d" % pid), "helper %d still there: %s" % (pid, state))
        self.assertFalse(os.path.exists(self.socket_path()))

    def test_sigint_and_sighup_quit_too(self):
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig=sig):
                app = self.start(env=profile(tempfile.mkdtemp(dir=self.root)))
                app.wait_for(r"created MonitorService")
                self.assertQuits(app, sig)

    def test_a_quit_signal_while_it_is_still_being_built_quits_cleanly(self):
        # Sent as the graph's first object is made, the signal lands before
        # the quit handling exists: it is kept, and the loop's first round
        # quits with the teardown (the instance socket goes).
        for sig in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
            with self.subTest(sig=sig):
                env = profile(tempfile.mkdtemp(dir=self.root))
                app = self.start(env=env)
                app.wait_for(r"created Preferences")
                self.assertQuits(app, sig)
                socket_path = os.path.join(env["XDG_RUNTIME_DIR"], "vendrel", "instance")
                self.assertFalse(os.path.exists(socket_path), "the socket outlived the process")

    def test_a_second_start_hands_over_and_exits(self):
        first = self.start()
        first.wait_for(r"created MonitorService")
        # The second start's own folder: "-m" names a file relative to it.
        there = tempfile.mkdtemp(dir=self.root)
        with open(os.path.join(there, "command.txt"), "w") as f:
            f.write("uptime\n")
        second = subprocess.run([VENDREL, "-m", "command.txt", "-load", "nosuch"], env=self.env, cwd=there,
                                capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertNotIn("vendrel.graph", second.stderr, "the second start built a graph")
        first.wait_for(r"handed over: -m command\.txt -load nosuch")
        first.wait_for(r'library error: No saved session named "nosuch"')
        self.assertNotIn("unreadableFile", first.text())

    def test_a_stale_socket_is_replaced(self):
        folder = os.path.dirname(self.socket_path())
        os.makedirs(folder, mode=0o700)
        stale = socket.socket(socket.AF_UNIX)
        stale.bind(self.socket_path())
        stale.close()  # the file stays, nobody listens
        app = self.start()
        app.wait_for(r"created MonitorService")
        probe = socket.socket(socket.AF_UNIX)
        self.addCleanup(probe.close)
        probe.connect(self.socket_path())

    def test_a_first_instance_that_does_not_answer(self):
        folder = os.path.dirname(self.socket_path())
        os.makedirs(folder, mode=0o700)
        mute = socket.socket(socket.AF_UNIX)
        self.addCleanup(mute.close)
        mute.bind(self.socket_path())
        mute.listen(4)
        began = time.monotonic()
        r = subprocess.run([VENDREL, "-load", "x"], env=self.env, capture_output=True, text=True,
                           timeout=DEADLINE)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("Vendrel is already running but not responding", r.stderr)
        self.assertGreaterEqual(time.monotonic() - began, 4.5)
        self.assertNotIn("vendrel.graph", r.stderr)

    def test_two_starts_at_once_give_one_instance(self):
        a = self.start()
        b = self.start()
        # One of them hands over and exits 0; the other is the application.
        self.assertTrue(wait_until(lambda: a.proc.poll() is not None or b.proc.poll() is not None),
                        a.text() + b.text())
        ended, running = (a, b) if a.proc.poll() is not None else (b, a)
        self.assertEqual(ended.proc.returncode, 0, ended.text())
        self.assertIsNone(running.proc.poll())
        running.wait_for(r"created MonitorService")
        self.assertNotIn("vendrel.graph", ended.text())
        self.assertQuits(running)

    def test_the_stored_language_gives_german_texts(self):
        config = os.path.join(self.env["XDG_CONFIG_HOME"], "Vendrel")
        os.makedirs(config, exist_ok=True)
        cases = [("de", "Ungültige Befehlszeilenargumente: "),
                 ("de-DE", "Invalid command-line arguments: "),  # a region part: the system's (en)
                 ("ru", "Недопустимые аргументы командной строки: ")]
        for stored, text in cases:
            with self.subTest(stored=stored):
                root = tempfile.mkdtemp(dir=self.root)
                env = profile(root)
                os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "Vendrel"))
                with open(os.path.join(env["XDG_CONFIG_HOME"], "Vendrel", "Vendrel.conf"), "w") as f:
                    # The preferences keep a list as JSON text.
                    f.write('[General]\nAppleLanguages="[\\"%s\\"]"\n' % stored)
                app = self.start("-zz", env=env)
                app.wait_for(re.escape("library error: " + text))
                self.assertQuits(app)


if __name__ == "__main__":
    VENDREL = sys.argv.pop(1)
    unittest.main(verbosity=2)
