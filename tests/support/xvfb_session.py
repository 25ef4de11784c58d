"""An X server of its own for end-to-end tests: Xvfb on a display number
it picks itself and reports through -displayfd (so parallel tests never
collide), with xdotool to find windows, type and click, and ImageMagick's
`import` for screenshots.

    with Xvfb() as x:
        proc = subprocess.Popen([...], env=x.env())
        win = x.wait_window("Vendrel")          # window id, by exact title
        x.xdotool("windowfocus", "--sync", win)
        x.xdotool("type", "--delay", "20", "ls")
        x.wait_painted(win, path)                # once it has drawn itself
        x.screenshot(path)                       # the whole screen
        x.screenshot(path, window=win)           # one window

`xvfb_session.py run -- COMMAND [ARGS...]` runs COMMAND with DISPLAY set
(QT_QPA_PLATFORM removed so Qt uses the X server) and exits with its status.
"""

import os
import select
import shutil
import subprocess
import sys
import time

DEADLINE = 30.0
# Debian's ImageMagick, whatever else is first on PATH.
IMPORT = "/usr/bin/import"
CONVERT = "/usr/bin/convert"
SCREEN = "1280x800x24"


class Xvfb:
    def __init__(self, screen=SCREEN):
        for tool in ("Xvfb", "xdotool", IMPORT, CONVERT):
            if not shutil.which(tool):
                raise RuntimeError("needs %s (xvfb, xdotool, imagemagick)" % tool)
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                                      "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + DEADLINE
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                r, _, _ = select.select([read_end], [], [], max(left, 0))
                if not r:
                    raise RuntimeError("Xvfb named no display in time")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise RuntimeError("Xvfb ended: %s" % self.proc.stderr.read().decode(errors="replace"))
                number += chunk
        except BaseException:
            self.close()
            raise
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()

    def env(self, base=None):
        env = dict(os.environ if base is None else base, DISPLAY=self.display)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def xdotool(self, *args, timeout=DEADLINE):
        """xdotool's standard output; raises on failure."""
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(), check=True,
                              capture_output=True, text=True, timeout=timeout).stdout

    def wait_window(self, title, timeout=DEADLINE):
        """The id of the first mapped window whose title is exactly `title`,
        waiting for it up to `timeout` seconds."""
        try:
            out = self.xdotool("search", "--sync", "--onlyvisible", "--name",
                               "^%s$" % title, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise RuntimeError("no window titled %r within %s s" % (title, timeout))
        return out.split()[0]

    def geometry(self, window):
        """(x, y, width, height) of a window."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        v = dict(line.split("=", 1) for line in out.split())
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def screenshot(self, path, window="root"):
        """Saves the whole screen (or one window) as a PNG file."""
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        subprocess.run([IMPORT, "-window", str(window), path], env=self.env(), check=True,
                       capture_output=True, timeout=DEADLINE)
        return path

    def pixel(self, path, x, y):
        """The colour at (x, y) of a picture, as ImageMagick names it."""
        return subprocess.run([CONVERT, path, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:"],
                              capture_output=True, text=True, check=True, timeout=DEADLINE).stdout

    def wait_painted(self, window, path, timeout=DEADLINE):
        """Screenshots `window` into `path` until its centre is no longer
        the black of an undrawn window, up to `timeout` seconds (X tells
        no one when a client has finished drawing)."""
        _, _, w, h = self.geometry(window)
        deadline = time.monotonic() + timeout
        while True:
            self.screenshot(path, window)
            if self.pixel(path, w // 2, h // 2) not in ("black", "srgb(0,0,0)", "gray(0)"):
                return path
            if time.monotonic() > deadline:
                raise RuntimeError("window %s was not drawn within %s s" % (window, timeout))
            time.sleep(0.05)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main(argv):
    if len(argv) < 3 or argv[0] != "run" or argv[1] != "--":
        sys.exit("usage: xvfb_session.py run -- COMMAND [ARGS...]")
    with Xvfb() as x:
        return subprocess.run(argv[2:], env=x.env()).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
