"""A private D-Bus session bus with the accessibility bus behind it, and a
reader of programs' accessibility trees over AT-SPI, so that a test can
press the real program's buttons and menu items by their names, as a screen
reader would, instead of guessing where they are drawn.

    with A11yBus(env) as bus:               # env: HOME, XDG_* and DISPLAY
        bus.start_keyring(password)         # gnome-keyring's Secret Service, if needed
        proc = subprocess.Popen([...], env=bus.env)
        app = bus.application("Vendrel", pid=proc.pid)
        bus.press(bus.wait_for(app, "push button", "Restart Now"))
        print(bus.describe(app))            # the tree, one line per accessible

Qt's bridge is switched on by QT_LINUX_ACCESSIBILITY_ALWAYS_ON in bus.env.
Needs dbus-daemon, at-spi2-core and python3-gi (gir1.2-atspi-2.0); run it
with /usr/bin/python3.
"""

import os
import select
import subprocess
import time

DEADLINE = 30.0


class A11yBus:
    def __init__(self, env):
        self.procs = []
        self.keyring_log = None
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        r, _, _ = select.select([self.bus.stdout], [], [], DEADLINE)
        address = os.read(self.bus.stdout.fileno(), 4096).decode().strip() if r else ""
        if not address:
            self.close()
            raise RuntimeError("dbus-daemon named no address")
        self.env = dict(env, DBUS_SESSION_BUS_ADDRESS=address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # The accessibility bus, from the launcher the session bus starts.
        r = subprocess.run(["gdbus", "call", "--session", "-d", "org.a11y.Bus", "-o", "/org/a11y/bus",
                            "-m", "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True,
                           text=True, timeout=DEADLINE)
        if r.returncode != 0:
            self.close()
            raise RuntimeError("no accessibility bus: %s" % r.stderr)
        # libatspi reads these when it first connects (once per process).
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DISPLAY"] = env.get("DISPLAY", "")
        os.environ["AT_SPI_BUS_ADDRESS"] = r.stdout.strip()[2:-3]
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        Atspi.init()
        self.atspi = Atspi

    def start_keyring(self, password, log_path=None):
        """gnome-keyring's Secret Service on this bus, its login keyring
        (under env's XDG_DATA_HOME) unlocked with `password`."""
        os.makedirs(os.path.join(self.env["XDG_DATA_HOME"], "keyrings"), exist_ok=True)
        self.keyring_log = open(log_path or os.devnull, "wb")
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                    "--components=secrets"], stdin=subprocess.PIPE,
                                   stdout=self.keyring_log, stderr=subprocess.STDOUT, env=self.env)
        self.procs.append(keyring)
        keyring.stdin.write(password.encode())
        keyring.stdin.close()
        r = subprocess.run(["gdbus", "wait", "--session", "--timeout", str(int(DEADLINE)),
                            "org.freedesktop.secrets"], env=self.env, capture_output=True,
                           timeout=DEADLINE + 5)
        if r.returncode != 0:
            raise RuntimeError("the Secret Service did not appear on the bus")

    def applications(self, name):
        desktop = self.atspi.get_desktop(0)
        found = []
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_name() == name:
                    found.append(app)
            except Exception:
                pass  # an application that went away while we looked
        return found

    def application(self, name, pid=None, timeout=DEADLINE):
        """The root of the program called `name` (of process `pid` when given)."""
        deadline = time.monotonic() + timeout
        while True:
            for app in self.applications(name):
                try:
                    if pid is None or app.get_process_id() == pid:
                        return app
                except Exception:
                    pass
            if time.monotonic() > deadline:
                raise AssertionError("no application %r on the accessibility bus" % name)
            time.sleep(0.05)  # polling the registry against a deadline

    @staticmethod
    def walk(node, limit=40):
        """node and every accessible below it, visible or not."""
        for _, a in A11yBus.walk_depth(node, 0, limit):
            yield a

    @staticmethod
    def walk_depth(node, depth=0, limit=40):
        """(depth, accessible) for node and everything below it."""
        if node is None or depth > limit:
            return
        yield depth, node
        try:
            n = node.get_child_count()
        except Exception:
            return
        for i in range(n):
            try:
                child = node.get_child_at_index(i)
            except Exception:
                continue
            yield from A11yBus.walk_depth(child, depth + 1, limit)

    def describe(self, node):
        """One line per accessible: role, name, extents on screen, and
        "hidden" for those not showing (for whoever reads a failure)."""
        lines = []
        for depth, a in self.walk_depth(node):
            try:
                ext = a.get_extents(self.atspi.CoordType.SCREEN)
                lines.append("%s%s %r [%d,%d %dx%d]%s" % (
                    "  " * depth, a.get_role_name(), a.get_name(), ext.x, ext.y, ext.width,
                    ext.height, "" if self.showing(a) else " hidden"))
            except Exception as e:
                lines.append("%s? %s" % ("  " * depth, e))
        return "\n".join(lines)

    def showing(self, node):
        try:
            return node.get_state_set().contains(self.atspi.StateType.SHOWING)
        except Exception:
            return False

    def find(self, root, role, name, showing=True):
        """Every accessible under `root` with this role (any when None) and
        name (only those on screen unless `showing` is False)."""
        out = []
        for node in self.walk(root):
            try:
                if (role is None or node.get_role_name() == role) and node.get_name() == name:
                    if not showing or self.showing(node):
                        out.append(node)
            except Exception:
                continue
        return out

    def wait_for(self, root, role, name, showing=True, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while True:
            found = self.find(root, role, name, showing)
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise AssertionError("no %s %r within %ss" % (role, name, timeout))
            time.sleep(0.05)  # polling the tree against a deadline

    def wait_window(self, app, name, timeout=DEADLINE):
        """The top-level accessible (a window of `app`) called `name`."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                for i in range(app.get_child_count()):
                    child = app.get_child_at_index(i)
                    if child is not None and child.get_name() == name and self.showing(child):
                        return child
            except Exception:
                pass
            if time.monotonic() > deadline:
                raise AssertionError("no window %r within %ss" % (name, timeout))
            time.sleep(0.05)  # polling the tree against a deadline

    def press(self, node):
        """The accessible's first action (Press, for buttons and menu items)."""
        if not node.do_action(0):
            raise AssertionError("%s %r refused its action" % (node.get_role_name(), node.get_name()))

    def focus(self, node):
        if not node.grab_focus():
            raise AssertionError("%s %r took no focus" % (node.get_role_name(), node.get_name()))

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(DEADLINE)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.keyring_log:
            self.keyring_log.close()
            self.keyring_log = None
        if self.bus.poll() is None:
            self.bus.terminate()
            try:
                self.bus.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                self.bus.kill()
                self.bus.wait()
        if self.bus.stdout:
            self.bus.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
