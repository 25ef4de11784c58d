"""The real vendrel under an X server of its own (Xvfb), started with the
application lock on and "Lock when Vendrel launches": the screen shows the
lock panel and nothing else, in the light and in the dark look. PAM is
libpam-wrapper's pam_matrix (the lock needs an owner check to lock at all).
The screenshots are kept in the test's state folder."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
import pam_env  # noqa: E402
from app_profile import luminance, private_env  # noqa: E402
import xvfb_session  # noqa: E402

VENDREL = None
DEADLINE = 30.0
STATE = os.environ.get("VN_TEST_STATE") or tempfile.mkdtemp(prefix="vendrel-locked-")
os.makedirs(STATE, exist_ok=True)
PICTURES = os.path.join(STATE, "pictures")


class LockedScreen(unittest.TestCase):
    def setUp(self):
        self.pam = pam_env.PamService()
        self.addCleanup(self.pam.close)

    def locked_screen(self, mode):
        with xvfb_session.Xvfb() as x:
            root = tempfile.mkdtemp(prefix="l-", dir=STATE)
            env = private_env(x.env(self.pam.env), root)
            # No desktop here: no Secret Service and no portal to wait for.
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            config = os.path.join(env["XDG_CONFIG_HOME"], "Vendrel")
            os.makedirs(config, mode=0o700, exist_ok=True)
            with open(os.path.join(config, "Vendrel.conf"), "w") as f:
                f.write("[General]\nAppLock.Enabled=true\nAppLock.LockOnLaunch=true\n"
                        "themeMode=%s\n" % mode)
            proc = subprocess.Popen(self.pam.command([VENDREL]), env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            try:
                # Two windows carry the title: the panel (340 × 220) and the
                # library window, which the lock hides before it is drawn.
                deadline = time.monotonic() + DEADLINE
                while True:
                    shown = x.xdotool("search", "--onlyvisible", "--name", "^Vendrel$").split() \
                        if self._any_visible(x) else []
                    sizes = [x.geometry(w)[2:] for w in shown]
                    if sizes == [(340, 220)]:
                        break
                    self.assertLess(time.monotonic(), deadline,
                                    "the screen shows %r, not the panel alone" % sizes)
                    time.sleep(0.05)  # polling the X server against a deadline
                panel = shown[0]
                path = os.path.join(PICTURES, "locked-%s.png" % mode)
                x.wait_painted(panel, os.path.join(PICTURES, "locked-panel-%s.png" % mode))
                x.screenshot(path)
                px, py, pw, ph = x.geometry(panel)
                # Everything outside the panel is the bare root window.
                for cx, cy in ((5, 5), (1270, 790), (px - 20, py + ph // 2), (px + pw + 20, py + ph // 2)):
                    self.assertEqual(luminance(x.pixel(path, cx, cy)), 0, (cx, cy))
                # The panel's background follows the chosen look.
                background = luminance(x.pixel(path, px + 8, py + ph - 8))
                if mode == "light":
                    self.assertGreater(background, 200)
                else:
                    self.assertLess(background, 80)
            finally:
                proc.terminate()
                try:
                    proc.wait(DEADLINE)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
                err = proc.stderr.read().decode(errors="replace")
                proc.stderr.close()
            self.assertEqual(proc.returncode, 0, err)

    @staticmethod
    def _any_visible(x):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vendrel$"],
                              env=x.env(), capture_output=True).returncode == 0

    def test_light(self):
        self.locked_screen("light")

    def test_dark(self):
        self.locked_screen("dark")


if __name__ == "__main__":
    VENDREL = sys.argv.pop(1)
    unittest.main()
