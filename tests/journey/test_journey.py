"""One user's day with Vendrel, end to end, as a person uses it.

The built .deb is unpacked with dpkg-deb -x into a temporary root and its
`vendrel` started with a fresh HOME and XDG folders, on an X server of its
own (Xvfb), with a private D-Bus session holding gnome-keyring's Secret
Service and the accessibility bus, PAM through pam_wrapper, OpenSSH's sshd
on loopback for a throwaway user with a password and a second sshd as a
jump host, and Apache WebDAV. The program is driven only through the
screen: xdotool presses keys, types and clicks where the accessibility
tree (AT-SPI) says a control is; every step is checked by what a user sees
(window titles, the terminal's text through its accessible text) and by
its effects (files, the servers' logs, the keyring).

A screenshot is taken after every step into the state folder
(build/<preset>/test-state/journey/), and index.html there shows them in
order with each step's text. A step that does not hold fails the journey
with the step's name and its last screenshot.

Usage: test_journey.py PACKAGE_DIR   (the folder the .deb was built into)
"""

import glob
import html
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")
sys.path.insert(0, SUPPORT)
sys.path.insert(0, HERE)
import a11y_bus  # noqa: E402
import pam_env  # noqa: E402
import screen  # noqa: E402
import sshd_peer  # noqa: E402
import test_secrets  # noqa: E402
import webdav_server  # noqa: E402
import xvfb_session  # noqa: E402

DEADLINE = 30.0
# The whole journey's bound: a step that hangs ends it, named.
JOURNEY_BOUND = 420.0


class StepFailed(AssertionError):
    pass


class Journey:
    def __init__(self, package_dir, state):
        self.package_dir = package_dir
        self.state = state
        self.shots = os.path.join(state, "shots")
        self.records = []  # (number, title, text, status, picture, detail)
        self.cleanups = []
        self.started = time.monotonic()
        self.last_shot = None

    # -- the world the journey runs in -----------------------------------------

    def later(self, fn):
        self.cleanups.append(fn)

    def unpack(self):
        debs = sorted(glob.glob(os.path.join(self.package_dir, "vendrel_*_amd64.deb")))
        if not debs:
            raise RuntimeError("no vendrel_*_amd64.deb in %s" % self.package_dir)
        self.root = tempfile.mkdtemp(prefix="vendrel-journey-root-")
        self.later(lambda: shutil.rmtree(self.root, ignore_errors=True))
        subprocess.run(["dpkg-deb", "-x", debs[-1], self.root], check=True, timeout=DEADLINE)
        self.vendrel = os.path.join(self.root, "usr", "bin", "vendrel")

    def profile(self, name):
        """A fresh HOME and XDG folders under the state folder."""
        base = os.path.join(self.state, name)
        env = {}
        for key, sub in {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data",
                         "XDG_CACHE_HOME": "cache", "XDG_STATE_HOME": "state",
                         "XDG_RUNTIME_DIR": "runtime"}.items():
            path = os.path.join(base, sub)
            os.makedirs(path, exist_ok=True)
            env[key] = path
        os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
        return base, env

    def start_services(self):
        self.pam = pam_env.PamService()
        self.later(self.pam.close)
        self.xvfb = xvfb_session.Xvfb()
        self.later(self.xvfb.close)
        self.home_dir, profile = self.profile("profile")
        env = {k: v for k, v in self.pam.env.items()
               if k not in ("VENDREL_HELPER_DIR", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                            "WAYLAND_DISPLAY", "SSH_AUTH_SOCK")}
        env.update(profile)
        env.update(LANGUAGE="en", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env = self.xvfb.env(env)
        self.desk = a11y_bus.A11yBus(env)
        self.later(self.desk.close)
        self.desk.start_keyring(test_secrets.get("keyring"),
                                os.path.join(env["XDG_RUNTIME_DIR"], "gnome-keyring.log"))
        self.env = self.desk.env
        self.user = sshd_peer.TestUser()
        self.later(self.user.remove)
        self.sshd = sshd_peer.Sshd("PasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                                   "PrintMotd no\n")
        self.later(self.sshd.cleanup)
        self.jump = sshd_peer.Sshd("PasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                                   "PrintMotd no\nAllowTcpForwarding yes\n")
        self.later(self.jump.cleanup)
        self.dav = webdav_server.WebDav()
        self.later(self.dav.close)
        self.ui = screen.Screen(self.xvfb, self.desk, "Vendrel")

    def start_vendrel(self):
        self.vendrel_log = open(os.path.join(self.state, "vendrel.log"), "wb")
        self.later(self.vendrel_log.close)
        self.proc = subprocess.Popen(self.pam.command([self.vendrel]), env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self.vendrel_log, stderr=subprocess.STDOUT)
        self.ui.pid = self.proc.pid
        self.later(self.stop_vendrel)

    def stop_vendrel(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def close(self):
        for fn in reversed(self.cleanups):
            try:
                fn()
            except Exception:
                traceback.print_exc()

    # -- steps -----------------------------------------------------------------

    def shot(self, label):
        n = getattr(self, "current", 0)
        self.shot_count = getattr(self, "shot_count", 0) + 1
        path = os.path.join(self.shots, "%02d-%02d-%s.png" % (n, self.shot_count, label))
        try:
            self.xvfb.screenshot(path)
            self.last_shot = path
        except Exception:
            return None
        return path

    def run_step(self, number, fn):
        title = fn.__name__.replace("_", " ").strip()
        text = (fn.__doc__ or "").strip()
        if getattr(fn, "not_yet", None):
            self.records.append((number, title, text, "not yet", None, fn.not_yet))
            print("step %s %s: not yet (%s)" % (number, title, fn.not_yet), flush=True)
            return True
        t0 = time.monotonic()
        self.current = number
        try:
            fn(self)
        except Exception as e:
            picture = self.shot("step%s-failed" % number)
            try:
                with open(os.path.join(self.state, "tree-step%s.txt" % number), "w") as f:
                    f.write(self.desk.describe(self.ui.app()))
            except Exception:
                pass
            self.keep_logs()
            detail = "".join(traceback.format_exception(type(e), e, e.__traceback__))
            self.records.append((number, title, text, "failed", picture, detail))
            print("step %s %s FAILED after %.1f s: %s\n%slast screenshot: %s"
                  % (number, title, time.monotonic() - t0, e, detail, picture), flush=True)
            return False
        picture = self.shot("step%s" % number)
        self.records.append((number, title, text, "passed", picture,
                             "%.1f s" % (time.monotonic() - t0)))
        print("step %s %s: passed in %.1f s" % (number, title, time.monotonic() - t0), flush=True)
        return True

    def keep_logs(self):
        """The servers' logs beside the pictures, for whoever reads a failure."""
        for name, server in (("sshd.log", getattr(self, "sshd", None)),
                             ("sshd-jump.log", getattr(self, "jump", None))):
            if server is not None:
                with open(os.path.join(self.state, name), "w") as f:
                    f.write(server.log_text())

    def write_index(self):
        rows = []
        for number, title, text, status, picture, detail in self.records:
            # Every picture of the step, in the order taken.
            pictures = sorted(p for p in (os.listdir(self.shots) if os.path.isdir(self.shots) else [])
                              if p.startswith("%02d-" % number))
            img = "".join('<figure><a href="shots/%s"><img src="shots/%s" width="640"></a>'
                          '<figcaption>%s</figcaption></figure>'
                          % (html.escape(p), html.escape(p), html.escape(p[6:-4]))
                          for p in pictures)
            rows.append('<section class="%s"><h2>%s. %s — %s</h2><p>%s</p><pre>%s</pre>%s</section>'
                        % (status.replace(" ", "-"), html.escape(str(number)), html.escape(title),
                           html.escape(status), html.escape(text).replace("\n", "<br>"),
                           html.escape(detail or ""), img))
        with open(os.path.join(self.state, "index.html"), "w") as f:
            f.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vendrel journey</title>"
                    "<style>body{font-family:sans-serif;max-width:60em;margin:auto}"
                    ".failed h2{color:#b00}.not-yet h2{color:#888}.passed h2{color:#070}"
                    "pre{white-space:pre-wrap;font-size:small}</style></head><body>"
                    "<h1>One user's day with Vendrel</h1>%s</body></html>" % "\n".join(rows))


import journey_steps  # noqa: E402


def main(argv):
    if len(argv) != 1:
        sys.exit("usage: test_journey.py PACKAGE_DIR")
    state = os.environ.get("VN_TEST_STATE") or tempfile.mkdtemp(prefix="vendrel-journey-")
    # Each run starts as a first launch: nothing left from an earlier run
    # (its profiles, with the application lock it set, or its pictures).
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state, exist_ok=True)
    j = Journey(argv[0], state)
    ok = True
    try:
        j.unpack()
        j.start_services()
        import signal

        def bound(*_):
            raise StepFailed("the journey took longer than %d s" % JOURNEY_BOUND)
        signal.signal(signal.SIGALRM, bound)
        signal.alarm(int(JOURNEY_BOUND))
        for number, fn in journey_steps.STEPS:
            if not j.run_step(number, fn):
                ok = False
                break
        signal.alarm(0)
    finally:
        j.write_index()
        j.close()
    print("journey %s in %.0f s; pictures and index.html in %s"
          % ("passed" if ok else "FAILED", time.monotonic() - j.started, state), flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
