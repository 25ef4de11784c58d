"""Driving a program only through the screen: the accessibility tree (over
AT-SPI) says where things are and what they show; xdotool moves the mouse,
clicks and types. Nothing here calls into the program."""

import subprocess
import time

DEADLINE = 30.0


class Screen:
    def __init__(self, xvfb, bus, app_name, pid=None):
        """`bus`: an a11y_bus.A11yBus; `pid`: the program's process (there
        may be two of the same name), set later when it is started later."""
        self.x = xvfb
        self.d = bus
        self.Atspi = bus.atspi
        self.app_name = app_name
        self.pid = pid

    # -- finding ---------------------------------------------------------------

    def app(self):
        return self.d.application(self.app_name, pid=self.pid)

    def _showing(self, a):
        try:
            return a.get_state_set().contains(self.Atspi.StateType.SHOWING)
        except Exception:
            return False

    def all(self, role=None, name=None, contains=None, within=None, showing=True):
        """Every accessible below `within` (the program) that matches."""
        out = []
        root = within if within is not None else self.app()
        for a in self.d.walk(root):
            try:
                if role is not None and a.get_role_name() != role:
                    continue
                n = a.get_name() or ""
                if name is not None and n != name:
                    continue
                if contains is not None and contains not in n:
                    continue
                if showing and not self._showing(a):
                    continue
            except Exception:
                continue
            out.append(a)
        return out

    def wait(self, what, role=None, name=None, contains=None, within=None, timeout=DEADLINE,
             test=None):
        """The first showing accessible that matches (and passes `test`),
        waiting for it up to `timeout` seconds; raises naming `what`."""
        deadline = time.monotonic() + timeout
        while True:
            for a in self.all(role, name, contains, within):
                try:
                    if test is None or test(a):
                        return a
                except Exception:
                    pass  # gone while we looked (a list rebuilt): look again
            if time.monotonic() > deadline:
                raise AssertionError("%s did not appear within %d s" % (what, timeout))
            time.sleep(0.1)  # polling the accessibility tree against a deadline

    def gone(self, what, role=None, name=None, contains=None, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while self.all(role, name, contains):
            if time.monotonic() > deadline:
                raise AssertionError("%s did not go within %d s" % (what, timeout))
            time.sleep(0.1)  # polling the accessibility tree against a deadline

    def extents(self, a):
        e = a.get_extents(self.Atspi.CoordType.SCREEN)
        return e.x, e.y, e.width, e.height

    def text_of(self, a):
        """The whole text of an accessible with a text interface."""
        n = self.Atspi.Text.get_character_count(a)
        return self.Atspi.Text.get_text(a, 0, n)

    # -- acting ----------------------------------------------------------------

    def click(self, a, button=1, dx=None, dy=None):
        x, y, w, h = self.extents(a)
        px = x + (w // 2 if dx is None else dx)
        py = y + (h // 2 if dy is None else dy)
        self.click_at(px, py, button)

    def press(self, what, **find):
        """Clicks the first showing accessible that matches (as `wait` finds
        it), finding it again if it is destroyed before the click lands."""
        self.again_if_gone(lambda: self.click(self.wait(what, **find)))

    def click_at(self, px, py, button=1):
        self.x.xdotool("mousemove", "--sync", px, py)
        self.x.xdotool("click", button)

    def drag(self, a, b, above=True):
        """Drags accessible `a` onto the top (or bottom) edge of `b`, in
        small moves as a hand would, so the toolkit sees a drag start."""
        ax, ay, aw, ah = self.extents(a)
        bx, by, bw, bh = self.extents(b)
        sx, sy = ax + aw // 3, ay + ah // 2
        tx, ty = bx + bw // 3, (by + 2) if above else (by + bh - 2)
        self.x.xdotool("mousemove", "--sync", sx, sy)
        self.x.xdotool("mousedown", 1)
        steps = 12
        for i in range(1, steps + 1):
            self.x.xdotool("mousemove", "--sync", sx + (tx - sx) * i // steps,
                           sy + (ty - sy) * i // steps)
        self.x.xdotool("mouseup", 1)

    def key(self, *keys):
        self.x.xdotool("key", "--clearmodifiers", "--delay", "30", *keys)

    def type(self, text):
        """Types `text` (given on xdotool's standard input, so a password
        never appears on a command line)."""
        subprocess.run(["xdotool", "type", "--delay", "15", "--file", "-"], input=text.encode(),
                       env=self.x.env(), check=True, timeout=DEADLINE + len(text))

    def enter(self, text):
        """Types a line and presses Return."""
        self.type(text)
        self.key("Return")

    def windows(self):
        """(id, title, geometry) of every mapped top-level window."""
        try:
            ids = self.x.xdotool("search", "--onlyvisible", "--name", ".").split()
        except subprocess.CalledProcessError:
            return []
        out = []
        for w in ids:
            try:
                out.append((w, self.x.xdotool("getwindowname", w).strip(), self.x.geometry(w)))
            except subprocess.CalledProcessError:
                pass
        return out

    def mapped(self):
        """The ids of every mapped top-level window, titled or not (popups)."""
        try:
            return self.x.xdotool("search", "--onlyvisible", "--maxdepth", "1", "--class", "").split()
        except subprocess.CalledProcessError:
            return []

    def raise_window(self, title):
        """Brings the program's window titled `title` to the front, as a
        click on its title bar would (there is no window manager here)."""
        args = ["search", "--onlyvisible"] + (["--pid", self.pid] if self.pid else []) + [
            "--name", "^%s$" % title]
        # The search also matches other names of a window (its icon's).
        ids = [w for w in self.x.xdotool(*args).split()
               if self.x.xdotool("getwindowname", w).strip() == title]
        assert ids, "no window %r to raise" % title
        for w in ids:
            self.x.xdotool("windowraise", w)

    def wait_title(self, title, timeout=DEADLINE):
        return self.x.wait_window(title, timeout)

    def again_if_gone(self, fn, timeout=DEADLINE):
        """fn()'s result, calling it again (up to `timeout`) each time an
        accessible it used was destroyed under it: a page the program
        rebuilt between our finding a control and acting on it."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return fn()
            except Exception as e:
                if "No such object path" not in str(e) or time.monotonic() > deadline:
                    raise
            time.sleep(0.1)  # the program rebuilding the page: look again

    def until(self, what, fn, timeout=DEADLINE):
        """fn()'s first true value, trying until `timeout`; raises naming `what`."""
        deadline = time.monotonic() + timeout
        last = None
        while True:
            try:
                v = fn()
                if v:
                    return v
            except Exception as e:  # not there yet
                last = e
            if time.monotonic() > deadline:
                raise AssertionError("%s: not within %d s%s" % (what, timeout,
                                                               " (%s)" % last if last else ""))
            time.sleep(0.1)  # polling what the screen shows against a deadline
