"""The desktop a journey runs on: a private D-Bus session bus (which starts
the accessibility bus on demand, as a desktop does), gnome-keyring's Secret
Service on it unlocked with this run's keyring password, and readers of the
accessibility tree over AT-SPI.

    with Desktop(env) as d:             # env: HOME, XDG_* and DISPLAY set
        d.env                            # env plus DBUS_SESSION_BUS_ADDRESS
        app = d.application("vendrel")   # the program's root accessible
        d.find(app, role="push button", name="Connect")
"""

import os
import select
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import test_secrets  # noqa: E402

DEADLINE = 30.0


class Desktop:
    def __init__(self, env):
        self.procs = []
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.procs.append(self.bus)
        r, _, _ = select.select([self.bus.stdout], [], [], DEADLINE)
        address = os.read(self.bus.stdout.fileno(), 4096).decode().strip() if r else ""
        if not address:
            self.close()
            raise RuntimeError("dbus-daemon named no address")
        self.env = dict(env, DBUS_SESSION_BUS_ADDRESS=address,
                        # Qt's AT-SPI bridge on without a screen reader asking.
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                        NO_AT_BRIDGE="0")
        os.makedirs(os.path.join(env["XDG_DATA_HOME"], "keyrings"), exist_ok=True)
        self.keyring_log = open(os.path.join(env["XDG_RUNTIME_DIR"], "gnome-keyring.log"), "wb")
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                    "--components=secrets"], stdin=subprocess.PIPE,
                                   stdout=self.keyring_log, stderr=subprocess.STDOUT, env=self.env)
        self.procs.append(keyring)
        keyring.stdin.write(test_secrets.get("keyring").encode())
        keyring.stdin.close()
        r = subprocess.run(["gdbus", "wait", "--session", "--timeout", "30", "org.freedesktop.secrets"],
                           env=self.env, capture_output=True, timeout=DEADLINE + 5)
        if r.returncode != 0:
            self.close()
            raise RuntimeError("the Secret Service did not appear on the bus")
        self._atspi = None

    # -- the accessibility tree -------------------------------------------------

    def atspi(self):
        """Atspi, connected to this bus (it reads DBUS_SESSION_BUS_ADDRESS
        and DISPLAY when it is first initialised)."""
        if self._atspi is None:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
            os.environ["DISPLAY"] = self.env["DISPLAY"]
            # The accessibility bus's address, from the launcher the session
            # bus starts (as a desktop's screen reader finds it).
            r = subprocess.run(["gdbus", "call", "--session", "-d", "org.a11y.Bus", "-o",
                                "/org/a11y/bus", "-m", "org.a11y.Bus.GetAddress"], env=self.env,
                               capture_output=True, text=True, timeout=DEADLINE, check=True)
            os.environ["AT_SPI_BUS_ADDRESS"] = r.stdout.strip()[2:-3]
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi
            Atspi.init()
            self._atspi = Atspi
        return self._atspi

    def application(self, name, timeout=DEADLINE):
        Atspi = self.atspi()
        deadline = time.monotonic() + timeout
        while True:
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_name() == name:
                    return app
            if time.monotonic() > deadline:
                raise RuntimeError("no application %r on the accessibility bus" % name)
            time.sleep(0.1)  # polling the registry against a deadline

    @staticmethod
    def walk(node, depth=0, limit=40):
        """(depth, accessible) for node and everything below it, visible or not."""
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
            yield from Desktop.walk(child, depth + 1, limit)

    def describe(self, node):
        """One line per accessible: role, name, description, extents."""
        lines = []
        for depth, a in self.walk(node):
            try:
                role = a.get_role_name()
                name = a.get_name()
                ext = a.get_extents(self.atspi().CoordType.SCREEN)
                states = a.get_state_set()
                showing = states.contains(self.atspi().StateType.SHOWING)
                lines.append("%s%s %r [%d,%d %dx%d]%s" % ("  " * depth, role, name, ext.x, ext.y,
                                                         ext.width, ext.height,
                                                         "" if showing else " hidden"))
            except Exception as e:
                lines.append("%s? %s" % ("  " * depth, e))
        return "\n".join(lines)

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(DEADLINE)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if getattr(self, "keyring_log", None):
            self.keyring_log.close()
        if self.bus.stdout:
            self.bus.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
