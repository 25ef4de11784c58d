"""What the tests that start the real vendrel share: a private profile (HOME
and the XDG folders in a folder of the test's), the update check turned
off, waiting for a condition with a deadline, and a pixel's brightness."""

import os
import time


def private_env(base, root, **extra):
    """`base` with HOME and the XDG folders made under `root` (the runtime
    folder 0700) and English texts; `extra` on top."""
    env = dict(base)
    for key, name in {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data",
                      "XDG_CACHE_HOME": "cache", "XDG_RUNTIME_DIR": "runtime"}.items():
        path = os.path.join(root, name)
        os.makedirs(path, exist_ok=True)
        env[key] = path
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    env["LANGUAGE"] = "en"
    env["LC_ALL"] = "C.UTF-8"
    env.update(extra)
    return env


def updates_off(env):
    """The profile's preferences say never to check for updates (the check
    would reach for the network)."""
    folder = os.path.join(env["XDG_CONFIG_HOME"], "Vendrel")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "Vendrel.conf"), "w") as f:
        f.write("[General]\nupdatePolicy=off\n")
    return env


def wait_until(predicate, timeout=30.0):
    """Polls `predicate` until it holds or `timeout` seconds have passed."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)  # polling a condition against a deadline
    return predicate()


def luminance(colour):
    """0-255 from ImageMagick's "srgb(r,g,b)" (or "gray(v)") text."""
    inner = colour[colour.index("(") + 1:colour.index(")")]
    parts = [float(p.rstrip("%")) for p in inner.split(",")[:3]]
    if len(parts) == 1:
        parts *= 3
    r, g, b = parts
    return 0.299 * r + 0.587 * g + 0.114 * b
