"""pam_env.py COMMAND [ARGS...]: runs COMMAND under libpam-wrapper with a
PAM service "vendrel" whose auth and account stacks are pam_matrix over a
password file holding one test user: the current user, with this run's
test password (test_secrets "pam-user"). A program that calls
pam_start("vendrel", ...) then authenticates against that file and never
against the system.

COMMAND sees:
  VN_PAM_SERVICE          "vendrel"
  VN_PAM_USER             the test user (the current login name)
  VN_PAM_PASSWORD_FILE    a 0600 file holding the right password
  VN_PAM_WRONG_FILE       a 0600 file holding a wrong one
The service folder and the files live in a private temporary folder outside
the test-state tree (the password file is in the clear) and are removed
afterwards. Exits with COMMAND's status.

As root, COMMAND runs in a private mount namespace with a /tmp of its own:
a fresh folder holding a link to every entry of the machine's /tmp (sockets
and folders made before the command starts are reached through them) but
none of pam_wrapper's. pam_wrapper keeps each process's copy of the service
folder in /tmp/pam.X, where X is one of 62 characters claimed by a racy
check-then-mkdir; tests (and other checkouts' runs) starting together on a
loaded machine claimed the same folder, read each other's service and
password files or found them removed, and the right password was refused.
What the command creates in /tmp stays its own. Without root the namespace
is not made.

Python tests can use `PamService()` directly (a context manager giving the
same environment in `.env`, and `.command(argv)`, the command line that
runs `argv` with it: `.env` alone lacks the preload then, which is set
inside the namespace).
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_secrets  # noqa: E402

WRAPPER = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so"
MATRIX = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"
SERVICE = "vendrel"


class PamService:
    def __init__(self):
        for path in (WRAPPER, MATRIX):
            if not os.path.exists(path):
                raise RuntimeError("needs %s (libpam-wrapper)" % path)
        self.dir = tempfile.mkdtemp(prefix="vendrel-pam-")
        self.layers = None
        self.user = pwd.getpwuid(os.getuid()).pw_name
        passdb = os.path.join(self.dir, "passdb")
        self._write(passdb, "%s:%s:%s\n" % (self.user, test_secrets.get("pam-user"), SERVICE))
        services = os.path.join(self.dir, "services")
        os.mkdir(services)
        self._write(os.path.join(services, SERVICE),
                    "auth required %s passdb=%s\naccount required %s passdb=%s\n"
                    % (MATRIX, passdb, MATRIX, passdb))
        self._write(os.path.join(self.dir, "password"), test_secrets.get("pam-user"))
        self._write(os.path.join(self.dir, "wrong"), test_secrets.get("pam-wrong"))
        preload = " ".join(p for p in (os.environ.get("LD_PRELOAD", ""), WRAPPER) if p)
        asan = os.environ.get("ASAN_OPTIONS", "")
        self.env = dict(os.environ,
                        LD_PRELOAD=preload, PAM_WRAPPER="1", PAM_WRAPPER_SERVICE_DIR=services,
                        # Under ASan: the wrapper comes before the sanitizer
                        # runtime in the load order, and it must not load
                        # libpam with RTLD_DEEPBIND (which ASan refuses).
                        ASAN_OPTIONS=(asan + ":" if asan else "") + "verify_asan_link_order=0",
                        UID_WRAPPER_DISABLE_DEEPBIND="1",
                        VN_PAM_SERVICE=SERVICE, VN_PAM_USER=self.user,
                        VN_PAM_PASSWORD_FILE=os.path.join(self.dir, "password"),
                        VN_PAM_WRONG_FILE=os.path.join(self.dir, "wrong"))
        self.preload = preload
        self._private_tmp()

    @staticmethod
    def _write(path, text):
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(text)

    def _private_tmp(self):
        """The namespace's folders, kept when a probe command runs in it.
        Every process started with the wrapper in its environment claims a
        folder in the /tmp it sees, so the wrapper is set only inside."""
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            return
        # Outside /tmp, which the namespace replaces.
        self.layers = tempfile.mkdtemp(prefix="vendrel-pam-tmp-", dir="/var/tmp")
        os.mkdir(os.path.join(self.layers, "real"))
        own = os.path.join(self.layers, "tmp")
        os.mkdir(own)
        os.chmod(own, 0o1777)
        if subprocess.run(self.command(["true"]), capture_output=True).returncode != 0:
            shutil.rmtree(self.layers, ignore_errors=True)
            self.layers = None
            return
        del self.env["LD_PRELOAD"], self.env["PAM_WRAPPER"]
        if os.environ.get("LD_PRELOAD"):
            self.env["LD_PRELOAD"] = os.environ["LD_PRELOAD"]

    def command(self, argv):
        """`argv` to run with this service: inside the private /tmp when
        there is one."""
        if self.layers is None:
            return list(argv)
        return ["unshare", "--mount", "--propagation", "private", "/usr/bin/python3",
                os.path.abspath(__file__), "--private-tmp", self.layers, self.preload,
                "--"] + list(argv)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        if self.layers:
            shutil.rmtree(self.layers, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def enter_private_tmp(layers, preload, argv):
    """Inside the new mount namespace: /tmp becomes `layers`/tmp with links
    to the machine's entries, then `argv` runs with the wrapper."""
    real, own = os.path.join(layers, "real"), os.path.join(layers, "tmp")
    for mount in (["mount", "--bind", "/tmp", real], ["mount", "--bind", own, "/tmp"]):
        if subprocess.run(mount).returncode != 0:
            return 1
    for name in os.listdir(real):
        link = os.path.join("/tmp", name)
        # Links an earlier command of this service made stay.
        if not (name.startswith("pam.") and len(name) == 5) and not os.path.lexists(link):
            os.symlink(os.path.join(real, name), link)
    os.environ["LD_PRELOAD"] = preload
    os.environ["PAM_WRAPPER"] = "1"
    os.execvp(argv[0], argv)


def main(argv):
    if len(argv) >= 4 and argv[0] == "--private-tmp" and argv[3] == "--":
        return enter_private_tmp(argv[1], argv[2], argv[4:])
    if not argv:
        sys.exit("usage: pam_env.py COMMAND [ARGS...]")
    with PamService() as pam:
        return subprocess.run(pam.command(argv), env=pam.env).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
