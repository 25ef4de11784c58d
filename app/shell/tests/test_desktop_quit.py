"""The real vendrel under an X server of its own (Xvfb), pressed through its
accessibility tree, with a connection to OpenSSH's sshd open:

- the settings window's "Restart Now" (shown once another language is
  picked) asks "Quit Vendrel?". Cancel keeps the same process and its
  connection, and a later quit ends it without a relaunch; Quit tears
  everything down (helper reaped) and the same process runs vendrel again,
  without the old arguments;
- the desktop session ends (a session manager speaking XSMP asks every
  client to save and quit, interaction allowed): with no connection vendrel
  quits; with one, the logout is cancelled and the question is up instead."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
import a11y_bus  # noqa: E402
from app_profile import private_env, updates_off, wait_until  # noqa: E402
import sshd_peer  # noqa: E402
import xvfb_session  # noqa: E402

VENDREL = None
LOGGING = "vendrel.graph.debug=true;vendrel.shell.debug=true"
XSMP_MANAGER = None
DEADLINE = 30.0
STATE = os.environ.get("VN_TEST_STATE") or tempfile.mkdtemp(prefix="vendrel-restart-")
os.makedirs(STATE, exist_ok=True)
PICTURES = os.path.join(STATE, "pictures")


class Log:
    """A process's standard error, read into lines as it comes."""

    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            with self.cond:
                self.lines.append(raw.decode("utf-8", errors="replace").rstrip("\n"))
                self.cond.notify_all()

    def text(self):
        with self.cond:
            return "\n".join(self.lines)

    def count(self, pattern):
        with self.cond:
            return sum(1 for l in self.lines if re.search(pattern, l))

    def wait_count(self, pattern, n, timeout=DEADLINE):
        end = time.monotonic() + timeout
        with self.cond:
            while sum(1 for l in self.lines if re.search(pattern, l)) < n:
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("%r not seen %d time(s) within %ss:\n%s"
                                         % (pattern, n, timeout, "\n".join(self.lines)))
                self.cond.wait(left)


def helpers_of(pid):
    out = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                children = [int(p) for p in f.read().split()]
        except OSError:
            continue
        for child in children:
            try:
                with open("/proc/%d/cmdline" % child, "rb") as f:
                    if b"vendrel-session" in f.read():
                        out.append(child)
            except OSError:
                pass
    return out


def window_of(node):
    """The window that holds `node`: its answers are looked for there, not
    in the library window's host-key sheet, which has buttons of the same
    names."""
    while True:
        parent = node.get_parent()
        if parent is None or parent.get_role_name() == "application":
            return node
        node = parent


def cmdline(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return [a.decode() for a in f.read().split(b"\0") if a]


class RestartNow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = xvfb_session.Xvfb()
        root = tempfile.mkdtemp(prefix="bus-", dir=STATE)
        cls.base = updates_off(private_env(cls.x.env(), root, QT_LOGGING_RULES=LOGGING))
        cls.bus = a11y_bus.A11yBus(cls.base)
        cls.sshd = sshd_peer.Sshd()

    @classmethod
    def tearDownClass(cls):
        cls.sshd.cleanup()
        cls.bus.close()
        cls.x.close()

    def setUp(self):
        root = tempfile.mkdtemp(prefix="r-", dir=STATE)
        self.env = updates_off(private_env(self.bus.env, root, QT_LOGGING_RULES=LOGGING))
        self.proc = None

    def start(self, connect=True, **extra):
        args = ["-ssh", "-P", str(self.sshd.port), "user@127.0.0.1"] if connect else []
        self.proc = subprocess.Popen([VENDREL, *args], env=dict(self.env, **extra), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.log = Log(self.proc.stderr)
        self.addCleanup(self._stop)
        self.log.wait_count(r"created MonitorService", 1)
        if connect:
            self.log.wait_count(r"connections: 1 user@127\.0\.0\.1$", 1)
            self.assertTrue(wait_until(lambda: len(helpers_of(self.proc.pid)) == 1), self.log.text())
            self.helper = helpers_of(self.proc.pid)[0]

    def _stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(DEADLINE)
        self.proc.stderr.close()

    def ask_restart(self):
        """Opens the settings window, picks Русский (the running language
        is English) and presses "Restart Now": the question is up."""
        self.start()
        app = self.bus.application("Vendrel", pid=self.proc.pid)
        self.bus.press(self.bus.wait_for(app, "menu item", "Settings…", showing=False))
        settings = self.bus.wait_window(app, "Settings")
        self.assertEqual(self.bus.find(settings, "push button", "Restart Now"), [])
        # A switch is named by its row for a screen reader.
        self.assertTrue(self.bus.find(settings, "check box", "Lock Vendrel with your password"))
        # The language picker: its menu opened, then the keyboard, as a
        # user would (End: the last language, Return: take it).
        window = self.x.xdotool("search", "--sync", "--onlyvisible", "--name", "^Settings").split()[0]
        pickers = [c for c in self.bus.walk(settings)
                   if c.get_role_name() == "combo box" and "Русский" in self._items(c)]
        self.assertEqual(len(pickers), 1, "no one language picker")
        self.bus.press(pickers[0])
        popup = lambda: [l for l in self.bus.find(pickers[0], "list", "") if self.bus.showing(l)]
        self.assertTrue(wait_until(popup), "the picker's menu did not open")
        self.x.xdotool("key", "End", "Return")
        restart = self.bus.wait_for(settings, "push button", "Restart Now")
        os.makedirs(PICTURES, exist_ok=True)
        self.x.screenshot(os.path.join(PICTURES, "%s-settings.png" % self._testMethodName), window=window)
        self.bus.press(restart)
        alert = window_of(self.bus.wait_for(app, "label", "Quit Vendrel?"))
        self.assertTrue(self.bus.find(alert, "label", "1 connection(s) will be disconnected."))
        self.x.screenshot(os.path.join(PICTURES, "%s-question.png" % self._testMethodName))
        return app, alert

    def _items(self, combo):
        names = []
        for node in self.bus.walk(combo):
            try:
                names.append(node.get_name())
            except Exception:
                pass
        return names

    def test_cancel_keeps_vendrel_and_a_later_quit_does_not_relaunch(self):
        app, alert = self.ask_restart()
        self.bus.press(self.bus.wait_for(alert, "push button", "Cancel"))
        self.assertTrue(wait_until(lambda: not self.bus.find(app, "label", "Quit Vendrel?")))
        # Still the same process, its connection and helper alive.
        self.assertIsNone(self.proc.poll())
        self.assertEqual(helpers_of(self.proc.pid), [self.helper], self.log.text())
        # An ordinary quit now, answered with Quit: the process ends.
        self.bus.press(self.bus.wait_for(app, "menu item", "Quit Vendrel", showing=False))
        question = window_of(self.bus.wait_for(app, "label", "Quit Vendrel?"))
        self.bus.press(self.bus.wait_for(question, "push button", "Quit"))
        self.assertEqual(self.proc.wait(DEADLINE), 0, self.log.text())
        self.assertEqual(self.log.count(r"created Preferences"), 1, self.log.text())
        self.assertFalse(os.path.exists("/proc/%d" % self.helper), "the helper outlived the quit")

    def test_quit_relaunches_the_same_process_without_its_arguments(self):
        app, alert = self.ask_restart()
        self.assertEqual(cmdline(self.proc.pid)[1:], ["-ssh", "-P", str(self.sshd.port), "user@127.0.0.1"])
        self.bus.press(self.bus.wait_for(alert, "push button", "Quit"))
        # The graph is built a second time in the same process.
        self.log.wait_count(r"created MonitorService", 2)
        self.assertIsNone(self.proc.poll(), self.log.text())
        self.assertTrue(wait_until(lambda: cmdline(self.proc.pid) == [VENDREL]),
                        "relaunched as %r" % cmdline(self.proc.pid))
        # The old connection's helper was reaped; the new run opens none.
        self.assertFalse(os.path.exists("/proc/%d" % self.helper), "the helper outlived the relaunch")
        self.assertEqual(helpers_of(self.proc.pid), [])
        self.assertEqual(self.log.count(r"connections: 1"), 1, self.log.text())
        self.assertNotIn("Relaunch failed", self.log.text())
        # The relaunched program takes the instance socket again and shows
        # its window in the language picked before the restart.
        self.assertTrue(wait_until(lambda: os.path.exists(
            os.path.join(self.env["XDG_RUNTIME_DIR"], "vendrel", "instance"))))
        # (The accessible of the ended program may linger a moment under
        # the same process id.)
        def russian_menus():
            for candidate in self.bus.applications("Vendrel"):
                try:
                    if candidate.get_process_id() == self.proc.pid and \
                            self.bus.find(candidate, "menu item", "Файл", showing=False):
                        return True
                except Exception:
                    pass
            return False
        self.assertTrue(wait_until(russian_menus), "the relaunched window is not in Russian")
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(DEADLINE), 0, self.log.text())

    # --- the desktop session ends ----------------------------------------------

    def session_manager(self):
        sm = subprocess.Popen([XSMP_MANAGER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=self.env)
        self.addCleanup(lambda: (sm.stdin.close(), sm.wait(DEADLINE), sm.stdout.close()))
        sm.events = Log(sm.stdout)
        sm.events.wait_count(r"^SESSION_MANAGER=", 1)
        address = [l for l in sm.events.lines if l.startswith("SESSION_MANAGER=")][0].split("=", 1)[1]
        return sm, address

    def logout(self, sm):
        sm.stdin.write(b"logout\n")
        sm.stdin.flush()

    def test_logout_without_connections_quits(self):
        sm, address = self.session_manager()
        self.start(connect=False, SESSION_MANAGER=address)
        sm.events.wait_count(r"^registered ", 1)
        self.logout(sm)
        self.assertEqual(self.proc.wait(DEADLINE), 0, self.log.text())
        sm.events.wait_count(r"^closed$", 1)
        self.assertEqual(sm.events.count(r"^interact-request$"), 0, sm.events.text())

    def test_logout_with_a_connection_is_cancelled_and_asks(self):
        sm, address = self.session_manager()
        self.start(SESSION_MANAGER=address)
        sm.events.wait_count(r"^registered ", 1)
        self.logout(sm)
        # Vendrel asks to interact, then cancels the logout and asks its
        # own question (not inside the session manager's turn). (Qt's xcb
        # session manager releases the first interaction as it is and asks
        # again to hand over the cancel.)
        sm.events.wait_count(r"^interact-done cancel=1$", 1)
        sm.events.wait_count(r"^save-yourself-done success=0$", 1)
        self.assertGreaterEqual(sm.events.count(r"^interact-request$"), 1, sm.events.text())
        app = self.bus.application("Vendrel", pid=self.proc.pid)
        question = window_of(self.bus.wait_for(app, "label", "Quit Vendrel?"))
        self.assertTrue(self.bus.find(question, "label", "1 connection(s) will be disconnected."))
        self.assertIsNone(self.proc.poll())
        self.assertEqual(helpers_of(self.proc.pid), [self.helper])
        # Quit there ends it; the user logs out again.
        self.bus.press(self.bus.wait_for(question, "push button", "Quit"))
        self.assertEqual(self.proc.wait(DEADLINE), 0, self.log.text())
        self.assertFalse(os.path.exists("/proc/%d" % self.helper), "the helper outlived the quit")


if __name__ == "__main__":
    VENDREL = os.path.abspath(sys.argv.pop(1))
    XSMP_MANAGER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
