"""Proof of the Xvfb launcher: the built vendrel opens its window titled
"Vendrel" on the launcher's own X server, the screenshot of the whole
screen shows it where X says it is, xdotool's typing and clicking reach a
window (xev reports them), and two servers side by side get two displays.
Pictures are kept in $VN_TEST_STATE/pictures/."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import xvfb_session  # noqa: E402

VENDREL = None
DEADLINE = 30
STATE = os.environ.get("VN_TEST_STATE") or "/tmp/vendrel-xvfb-check"


def size(path):
    out = subprocess.run(["/usr/bin/identify", "-format", "%w %h", path], capture_output=True, text=True,
                         check=True, timeout=DEADLINE).stdout
    return tuple(int(v) for v in out.split())


def make_private_folders():
    """The test's HOME and XDG folders (CTest names them; nobody makes them
    for a script). Without its XDG_RUNTIME_DIR the application keeps its
    single-instance socket in /tmp/vendrel-UID, shared with every other
    vendrel of this user on the machine, and handed its start over to
    whichever other test's window was open then: no window of its own."""
    state = os.environ.get("VN_TEST_STATE")
    for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
        path = os.environ.get(key, "")
        if state and path.startswith(state + os.sep):
            os.makedirs(path, mode=0o700, exist_ok=True)
            os.chmod(path, 0o700)


class XvfbFixture(unittest.TestCase):
    def setUp(self):
        make_private_folders()
        self.x = xvfb_session.Xvfb()
        self.addCleanup(self.x.close)

    def test_vendrel_window_on_the_screenshot(self):
        proc = subprocess.Popen([VENDREL], env=self.x.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        self.addCleanup(lambda: (proc.terminate(), proc.wait(DEADLINE), proc.stderr.close()))
        win = self.x.wait_window("Vendrel")
        x, y, w, h = self.x.geometry(win)
        self.assertEqual((w, h), (900, 600))
        pictures = os.path.join(STATE, "pictures")
        window = self.x.wait_painted(win, os.path.join(pictures, "xvfb_vendrel.png"))
        screen = self.x.screenshot(os.path.join(pictures, "xvfb_screen.png"))
        self.assertEqual(size(screen), (1280, 800))
        self.assertEqual(size(window), (900, 600))
        # The window's face shows on the screen inside its geometry and
        # not outside it (Xvfb's root is black).
        inside = self.x.pixel(screen, x + w // 2, y + h // 2)
        self.assertEqual(inside, self.x.pixel(window, w // 2, h // 2))
        self.assertNotEqual(inside, self.x.pixel(screen, 1275, 795))
        self.assertIn(self.x.pixel(screen, 1275, 795), ("black", "srgb(0,0,0)", "gray(0)"))
        self.assertIsNone(proc.poll())

    def test_typing_and_clicking_reach_a_window(self):
        xev = subprocess.Popen(["xev", "-name", "vendrel-xev", "-event", "keyboard",
                                "-event", "button"], env=self.x.env(), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (xev.kill(), xev.wait(DEADLINE), xev.stdout.close()))
        win = self.x.wait_window("vendrel-xev")
        self.x.xdotool("windowfocus", "--sync", win)
        self.x.xdotool("type", "--delay", "10", "vn")
        self.x.xdotool("mousemove", "--window", win, "20", "20", "click", "1")
        # Stop xev to read everything it printed.
        self.x.xdotool("key", "Escape")
        xev.terminate()
        out = xev.communicate(timeout=DEADLINE)[0]
        self.assertIn("(keysym 0x76, v)", out)
        self.assertIn("(keysym 0x6e, n)", out)
        self.assertIn("ButtonPress event", out)
        self.assertIn("button 1,", out)

    def test_two_servers_get_two_displays(self):
        with xvfb_session.Xvfb() as other:
            self.assertNotEqual(other.display, self.x.display)
            out = subprocess.run(["xdpyinfo"], env=other.env(), capture_output=True, text=True,
                                 timeout=DEADLINE).stdout
            self.assertIn("dimensions:    1280x800 pixels", out)


if __name__ == "__main__":
    VENDREL = sys.argv.pop(1)
    unittest.main()
