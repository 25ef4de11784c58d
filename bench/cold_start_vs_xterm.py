"""Cold start of the real vendrel under Xvfb, with 0 and 1,000 saved
sessions (written by seed_sessions through the library), beside xterm
started the same way: the time from exec to the first window mapped, and
to it drawn (its centre no longer black: an upper bound, a screenshot per
look). Each in fresh private HOME/XDG folders; the median of a few runs.
Goal: vendrel's window drawn in under 1 s.

    /usr/bin/python3 bench/cold_start_vs_xterm.py BIN_DIR [RUNS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import xvfb_session  # noqa: E402
import app_profile  # noqa: E402

DEADLINE = 30.0


def private_env(x, root):
    env = app_profile.updates_off(app_profile.private_env(x.env(), root))
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def visible(x, title):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=x.env(),
                       capture_output=True, text=True)
    return r.stdout.split() if r.returncode == 0 else []


def drawn(x, window, path):
    _, _, w, h = x.geometry(window)
    x.screenshot(path, window)
    return x.pixel(path, w // 2, h // 2) not in ("black", "srgb(0,0,0)", "gray(0)")


def one_start(x, argv, env, title, shot):
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        while True:
            shown = visible(x, title)
            if shown:
                break
            if time.monotonic() - start > DEADLINE or proc.poll() is not None:
                raise RuntimeError("%s showed no window" % argv[0])
            time.sleep(0.002)  # a benchmark's poll of the X server
        mapped = time.monotonic() - start
        while not drawn(x, shown[0], shot):
            if time.monotonic() - start > DEADLINE:
                raise RuntimeError("%s did not draw" % argv[0])
        painted = time.monotonic() - start
    finally:
        proc.terminate()
        try:
            proc.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return mapped, painted


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/default/bin")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    vendrel = os.path.join(bin_dir, "vendrel")
    seed = os.path.join(bin_dir, "seed_sessions")
    for tool in (vendrel, seed):
        if not os.access(tool, os.X_OK):
            print("skipped: %s not built" % tool)
            return 0
    for tool in ("Xvfb", "xdotool", "xterm"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return 0
    work = tempfile.mkdtemp(prefix="vendrel-cold-")
    try:
        with xvfb_session.Xvfb() as x:
            rows = []
            for sessions in (0, 1000):
                times = []
                for i in range(runs):
                    env = private_env(x, os.path.join(work, "v%d-%d" % (sessions, i)))
                    if sessions:
                        subprocess.run([seed, str(sessions)], env=dict(env, QT_QPA_PLATFORM="offscreen"),
                                       check=True, capture_output=True, timeout=120)
                    times.append(one_start(x, [vendrel], env, "^Vendrel$", os.path.join(work, "shot.png")))
                rows.append(("vendrel, %d sessions" % sessions, times))
            times = []
            for i in range(runs):
                env = private_env(x, os.path.join(work, "x%d" % i))
                times.append(one_start(x, ["xterm", "-T", "peer-xterm", "-e", "sleep", "30"], env,
                                       "^peer-xterm$", os.path.join(work, "shot.png")))
            rows.append(("xterm -e sleep", times))
        print("%-24s %12s %12s" % ("", "mapped (s)", "drawn (s)"))
        for name, times in rows:
            print("%-24s %12.3f %12.3f" % (name, statistics.median(t[0] for t in times),
                                          statistics.median(t[1] for t in times)))
        worst = max(statistics.median(t[1] for t in times) for name, times in rows if name.startswith("vendrel"))
        print("goal: vendrel drawn < 1.000 s: %s (%.3f s)" % ("met" if worst < 1.0 else "NOT met", worst))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
